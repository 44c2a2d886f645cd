#!/usr/bin/env bash
# Builds and runs every test. With --sanitize the build is made with clang under
# AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan/); that build also holds
# the libFuzzer targets that tools/fuzz.sh runs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
dir=build
opts=()
if [ "${1:-}" = "--sanitize" ]; then
    dir=build-asan
    export CC=clang CXX=clang++
    # Line tables are enough for the sanitizers' reports and cost far less than full debug
    # information.
    opts=(-DBRACKWELL_SANITIZE=ON -DBRACKWELL_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 -DCMAKE_C_FLAGS=-O1
          -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only)
elif [ -n "${CI:-}" ]; then
    # CI needs no debug information in the normal build.
    opts=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG")
fi
# The test code itself is built without optimisation: the libraries under test keep their
# flags, and the tests compile in about half the time.
opts+=(-DBRACKWELL_TEST_OPT=-O0)
# In CI, warnings are errors.
[ -n "${CI:-}" ] && opts+=(-DBRACKWELL_WERROR=ON)
jobs=$(nproc)
cmake -S . -B "$dir" -G Ninja "${opts[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
