#!/bin/sh
# The browser page (web/): tevo's decoders, archive rule and encoders built
# to WebAssembly with Debian's emscripten, inlined into one script so that
# the page also works from file://.
#
#   scripts/web.sh [build] [DIR]   build the page into DIR (default build/web)
#   scripts/web.sh serve [PORT]    build it, then serve it on 127.0.0.1:PORT (default 8098)
#   scripts/web.sh test [DIR]      build it, then test it in headless Chromium
#                                  (TEVO names the tevo to compare with; default build/bin/tevo)
# Exit code 77: emscripten, Chromium or node is not installed (a test then counts as skipped).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
command=${1:-build}
[ $# -gt 0 ] && shift

# The core's sources: the in-memory decoder and what it stands on, the
# archive directory rule, the encoders. No machine file, console or host.
src=$root/src
sources="
    $src/decode/picture_core.cpp $src/decode/picture_sequence.cpp $src/decode/ask.cpp $src/decode/pd_decoder.cpp
    $src/decode/nk_decoder.cpp $src/decode/tg2.cpp $src/decode/source.cpp
    $src/video/plane_writer.cpp $src/video/palette_registers.cpp
    $src/state/picture.cpp
    $src/archive/flk.cpp $src/archive/flk_directory.cpp $src/host/dos_path.cpp
    $src/state/identity.cpp
    $src/pack/encoder.cpp $src/pack/png_input.cpp $src/pack/archive.cpp $src/pack/edit.cpp
    $root/web/core.cpp $root/web/platform.cpp"

build() {
    out=$1
    command -v emcc >/dev/null || { echo "scripts/web.sh: emcc not found (Debian's emscripten: scripts/setup.sh)" >&2; exit 77; }
    # Debian's emcc finds acorn and the other node modules it runs here.
    export NODE_PATH=/usr/share/nodejs
    mkdir -p "$out"
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    # png.h only for the reading of PNG files, which the page does itself:
    # those functions are never linked.
    flags="-std=c++20 -O2 -Wall -fno-exceptions -I$src -I/usr/include/libpng16"
    pids=
    for f in $sources; do
        o=$work/$(echo "$f" | sed "s|^$root/||; s|/|_|g").o
        em++ $flags -c "$f" -o "$o" &
        pids="$pids $!"
    done
    failed=0
    for p in $pids; do wait "$p" || failed=1; done
    [ $failed -eq 0 ] || { echo "scripts/web.sh: the core did not compile" >&2; exit 1; }
    link="-O2 -sMODULARIZE=1 -sEXPORT_NAME=createTevoCore -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1
          -sFILESYSTEM=0 -sINCOMING_MODULE_JS_API=[] -sEXPORTED_RUNTIME_METHODS=[]"
    # The wasm alone, for its size; then the same inlined into the script.
    em++ $link "$work"/*.o -o "$work/tevo-core.js"
    gzip -9 -n -c "$work/tevo-core.wasm" | wc -c | tr -d ' ' >"$out/wasm-gzip-bytes"
    em++ $link -sSINGLE_FILE=1 "$work"/*.o -o "$work/inlined.js"
    cp "$work/inlined.js" "$out/tevo-core.js"
    cp "$root/web/index.html" "$root/web/png.js" "$root/web/page.js" "$out/"
    rm -rf "$work"
    trap - EXIT
    echo "scripts/web.sh: the page is in $out (wasm $(cat "$out/wasm-gzip-bytes") bytes gzipped)"
}

case $command in
build)
    build "${1:-$root/build/web}"
    ;;
serve)
    port=${1:-8098}
    build "$root/build/web"
    echo "serving on http://127.0.0.1:$port/ (Ctrl-C ends it)"
    cd "$root/build/web" && exec python3 -m http.server --bind 127.0.0.1 "$port"
    ;;
test)
    out=${1:-$root/build/web}
    build "$out"
    tests=$root/tests/web
    for tool in chromium node npm; do
        command -v $tool >/dev/null || { echo "scripts/web.sh: $tool not found (scripts/setup.sh)" >&2; exit 77; }
    done
    # puppeteer-core as the lock file pins it; never a browser download.
    export PUPPETEER_SKIP_DOWNLOAD=1
    # Installed again only when the lock file changed since.
    if ! cmp -s "$tests/package-lock.json" "$tests/node_modules/.tevo-installed-lock" 2>/dev/null; then
        (cd "$tests" && npm ci --no-audit --no-fund --ignore-scripts >/dev/null)
        cp "$tests/package-lock.json" "$tests/node_modules/.tevo-installed-lock"
    fi
    TEVO_WEB_DIR=$out TEVO=${TEVO:-$root/build/bin/tevo} TEVO_SAMPLES=$root/samples \
        exec node "$tests/page_test.mjs"
    ;;
*)
    echo "usage: scripts/web.sh [build [DIR] | serve [PORT] | test [DIR]]" >&2
    exit 2
    ;;
esac
