#!/bin/sh
# tools/check_floors.sh on a copy of the tree: it passes as the tree is, and
# fails on an include planted against the floors and on a folder it has no
# line for.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tools"
cp "$root/tools/check_floors.sh" "$work/tools/"
cp -R "$root/src" "$work/src"
fail() { echo "check_floors_test.sh: $1" >&2; exit 1; }

sh "$work/tools/check_floors.sh" 2>"$work/out" || fail "the tree as it is fails: $(cat "$work/out")"

printf '#include "driver/driver.h"\n' >"$work/src/state/planted.h"
if sh "$work/tools/check_floors.sh" 2>"$work/out"; then fail "an include of driver/ from state/ passed"; fi
grep -q 'src/state/ includes driver/' "$work/out" || fail "the message names no crossing: $(cat "$work/out")"
grep -q 'planted.h' "$work/out" || fail "the message names no file: $(cat "$work/out")"
rm "$work/src/state/planted.h"

mkdir "$work/src/newfloor"
if sh "$work/tools/check_floors.sh" 2>"$work/out"; then fail "a folder with no line passed"; fi
grep -q 'src/newfloor/ has no line' "$work/out" || fail "the message names no folder: $(cat "$work/out")"
exit 0
