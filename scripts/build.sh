#!/bin/sh
# Builds the programs into build/bin (Release).
set -eu
cd "$(dirname "$0")/.."
cmake --preset release
cmake --build --preset release -j "$(nproc)"
