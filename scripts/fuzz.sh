#!/bin/sh
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
# Builds the libFuzzer targets (clang, ASan, UBSan) in build-fuzz/ and runs
# every target, or the named ones, for SECONDS each, all at the same time.
# Each starts from its seeds (fuzz/corpus/TARGET and tests/crashers/TARGET)
# and keeps what it learns in build-fuzz/corpus/TARGET; a crash or a broken
# invariant is saved to fuzz/findings/ and makes the script fail.
# FUZZ_FORK=N runs N processes per target.
set -eu
cd "$(dirname "$0")/.."
[ $# -ge 1 ] || { echo "usage: $0 SECONDS [TARGET...]" >&2; exit 2; }
seconds=$1
shift
# Absolute paths: the archive target works in a directory of its own.
root=$(pwd)
build=$root/build-fuzz

cmake --preset fuzz >/dev/null
targets=$*
if [ -z "$targets" ]; then
    # Every target the build knows (some wait for parts of the core).
    known=$(cmake --build "$build" --target help)
    for f in fuzz/*_fuzz.cpp; do
        t=$(basename "$f" _fuzz.cpp)
        echo "$known" | grep -q "fuzz_$t\b" && targets="$targets $t"
    done
fi
set --
for t in $targets; do set -- "$@" "fuzz_$t"; done
cmake --build "$build" -j "$(nproc)" --target "$@" >"$build/build.log" || { cat "$build/build.log"; exit 1; }

mkdir -p "$root/fuzz/findings" "$build/logs"
# The archive target writes and renames many small files: on a memory file
# system when there is one.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
pids=
for t in $targets; do
    mkdir -p "$build/corpus/$t"
    seeds=
    for d in "$root/fuzz/corpus/$t" "$root/tests/crashers/$t"; do [ -d "$d" ] && seeds="$seeds $d"; done
    fork=
    [ -n "${FUZZ_FORK:-}" ] && fork="-fork=$FUZZ_FORK -ignore_crashes=0"
    # shellcheck disable=SC2086
    "$build/bin/fuzz_$t" "$build/corpus/$t" $seeds $fork \
        -max_total_time="$seconds" -max_len=131072 -timeout=20 -rss_limit_mb=4096 \
        -artifact_prefix="$root/fuzz/findings/$t-" -print_final_stats=1 \
        >"$build/logs/$t.log" 2>&1 &
    pids="$pids $!:$t"
done

failed=
for entry in $pids; do
    pid=${entry%%:*}
    t=${entry#*:}
    if wait "$pid"; then status=clean; else status=FINDING; failed="$failed $t"; fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
    # Fork mode prints no final stats: take the last progress line's count.
    [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$build/logs/$t.log" | tail -1)
    echo "fuzz $t: $status after ${seconds}s, ${runs:-?} runs (log: $build/logs/$t.log)"
done
if [ -n "$failed" ]; then
    echo "findings in:$failed (see fuzz/findings/)" >&2
    exit 1
fi
