#!/bin/sh
# Builds the Debian packages from the committed tree, installs them with
# apt-get, checks that every program, page, loader, thumbnailer and MIME
# type works as the system's own (no private cache, no environment
# variable), removes them and checks that nothing of them is left.
#
# It changes the system-wide loaders cache and MIME database, so the test
# run calls it last; it needs root (or sudo) and the packages of
# packages.txt. DEB_BUILD_OPTIONS defaults to 'nocheck parallel=N': the
# suite has already run.
set -eu
cd "$(dirname "$0")/.."
if [ "$(id -u)" -eq 0 ]; then SUDO=; elif command -v sudo >/dev/null; then SUDO=sudo; else
    echo "package-test: needs root or sudo to install the packages; skipped" >&2
    exit 0
fi

work=$(mktemp -d /tmp/tevo-package.XXXXXXXXXX)
installed=
cleanup() {
    if [ -n "$installed" ]; then
        DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y --purge $installed >/dev/null 2>&1 || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT INT TERM

fail() {
    echo "package-test: $*" >&2
    exit 1
}

# What is committed, nothing of a build tree.
mkdir "$work/src"
git archive HEAD | tar -x -C "$work/src"
(cd "$work/src" && DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-"nocheck parallel=$(nproc)"} \
    dpkg-buildpackage -us -uc -b >"$work/build.log" 2>&1) || {
    tail -40 "$work/build.log" >&2
    fail "dpkg-buildpackage failed"
}

debs=$(ls "$work"/*.deb | grep -v -- '-dbgsym_')
echo "package-test: built $(echo "$debs" | xargs -n1 basename | tr '\n' ' ')"
lintian --fail-on error,warning "$work"/*.changes || fail "lintian reports errors or warnings"
appstreamcli validate --no-net "$work"/src/src/desktop/*.metainfo.xml || fail "the AppStream metainfo does not validate"

packages=$(for deb in $debs; do dpkg-deb -f "$deb" Package; done | tr '\n' ' ')
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $debs \
    >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "apt-get install failed"
}
installed=$packages

# As a user would find them: a plain environment, the system's paths only.
run() { env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 "$@"; }
mkdir -p "$work/home"
samples=$PWD/samples

version=$(sed -n 's/^tevo (\([^)]*\)).*/\1/p; q' debian/changelog)
[ "$(run /usr/bin/tevo --version)" = "tevo $version" ] || fail "tevo --version does not say tevo $version"
run man -P cat tevo 2>/dev/null | grep -q "tevo" || fail "man tevo shows no page"
run man -w tevo-pack >/dev/null || fail "no manual page for tevo-pack"
run man -w tevo-view >/dev/null || fail "no manual page for tevo-view"
run man -w 7 tevo-desktop >/dev/null || fail "no manual page tevo-desktop(7)"
[ "$(run /usr/bin/tevo-view --version)" = "tevo-view $version" ] || fail "tevo-view --version does not say tevo-view $version"
grep -q '^Exec=tevo-view' /usr/share/applications/tevo.desktop || fail "tevo.desktop does not open tevo-view"
[ -f /usr/share/bash-completion/completions/tevo ] || fail "no bash completion for tevo"

loaders=$(ls /usr/lib/*/gdk-pixbuf-2.0/2.10.0/loaders.cache)
grep -q pixbufloader-pc98-ask "$loaders" || fail "the loaders cache does not list the ASK loader"
query=$(ls /usr/lib/*/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders)
run "$query" | grep -q 'image/x-pc98-tg2' || fail "gdk-pixbuf-query-loaders does not list the TG2 loader"

[ "$(run xdg-mime query filetype "$samples/LINES.ASK")" = "image/x-pc98-ask" ] ||
    fail "xdg-mime does not know LINES.ASK"
run gio info -a standard::content-type "$samples/BUNDLE.FLK" | grep -q 'application/x-pc98-flk' ||
    fail "gio does not know BUNDLE.FLK"

run gdk-pixbuf-thumbnailer -s 128 "file://$samples/LINES.ASK" "$work/thumb.png" || fail "the thumbnailer failed"
[ "$(head -c 8 "$work/thumb.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "the thumbnail is no PNG"

qtplugins=$(ls /usr/lib/*/qt5/plugins/imageformats/libqtevo.so /usr/lib/*/qt6/plugins/imageformats/libqtevo.so) ||
    fail "the Qt image plug-in is not in Qt's plug-in folders"
# Found by Qt itself, with no QT_PLUGIN_PATH (the suite's reader, where built).
if [ -x build/bin/qt5-read ]; then
    run build/bin/qt5-read "$samples/LINES.ASK" "$samples/PORTRAIT.TG2" >/dev/null || fail "Qt does not read the samples"
fi

[ -x /usr/lib/gimp/2.0/plug-ins/tevo/tevo ] || fail "the GIMP plug-in is not in GIMP's plug-in folder"

# The library as a C program links it through its pkg-config file, and
# Python finds the Pillow plug-in and the library under it.
cat >"$work/version.c" <<'PROGRAM'
#include <stdio.h>
#include <tevo.h>
int main(void) { return printf("%s\n", tevo_version_string()) < 0; }
PROGRAM
# shellcheck disable=SC2046
run cc -o "$work/version" "$work/version.c" $(run pkg-config --cflags --libs tevo) || fail "no C program links libtevo"
run "$work/version" | grep -q '^[0-9]' || fail "libtevo says no version"
run python3 -c "
import sys, PIL.Image, tevo.pillow
im = PIL.Image.open(sys.argv[1])
assert im.mode == 'P' and im.info['tevo']['variant'] == 'PD2', im.info
" "$samples/LINES.ASK" || fail "Python with Pillow does not open LINES.ASK through tevo.pillow"

# Away again, and nothing of it left.
files=$(for p in $packages; do dpkg -L "$p"; done | sort -u)
DEBIAN_FRONTEND=noninteractive $SUDO apt-get remove -y --purge $packages >"$work/remove.log" 2>&1 || {
    cat "$work/remove.log" >&2
    fail "apt-get remove failed"
}
installed=
for f in $files; do
    [ -d "$f" ] && continue
    [ -e "$f" ] && fail "$f is left after removal"
done
! grep -q pixbufloader-pc98 "$loaders" || fail "the loaders cache still lists tevo's loaders"
[ "$(run xdg-mime query filetype "$samples/LINES.ASK")" != "image/x-pc98-ask" ] ||
    fail "the MIME database still knows LINES.ASK"
echo "package-test: built, installed, used and removed $packages"
