#!/bin/sh
# Sets everything up, builds, and runs every test; then the same suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (with the fuzz corpora and
# crashers replayed), and every fuzz target for a short while.
# FUZZ_SECONDS (default 30) sets how long each fuzz target runs; 0 skips
# the fuzzing.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/format.sh --check
./scripts/build.sh
ctest --test-dir build --output-on-failure -j "$(nproc)"

# The sanitizer build: gcc, ASan + UBSan, every test and the replay programs.
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$(nproc)"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    ctest --test-dir build-sanitize --output-on-failure -j "$(nproc)"

# The fuzz targets (clang, libFuzzer), all at once, then a replay of every
# crasher fixture and seed by the libFuzzer builds.
seconds=${FUZZ_SECONDS:-30}
if [ "$seconds" -gt 0 ]; then
    ./scripts/fuzz.sh "$seconds"
    ctest --test-dir build-fuzz/fuzz --output-on-failure -j "$(nproc)"
fi

# Last, as it changes the system's loaders cache and MIME database: the
# Debian packages built, installed, used and removed.
./scripts/package-test.sh
