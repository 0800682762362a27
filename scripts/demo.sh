#!/bin/sh
# Sets everything up, builds the programs (not the tests and benchmarks),
# and shows the bundled sample pictures, writing each as a PNG into out/.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset release
targets="tevo magdsave"
if cmake -L -N build | grep -q '^TEVO_MONITOR:BOOL=ON'; then targets="$targets tevo-monitor"; fi
cmake --build --preset release -j "$(nproc)" --target $targets
./build/bin/tevo -I --png=out samples/*
