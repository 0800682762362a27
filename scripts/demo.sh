#!/bin/sh
# Sets everything up, builds, and shows the bundled sample pictures, writing
# each as a PNG into out/.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
./build/bin/tevo -I --png=out samples/*
