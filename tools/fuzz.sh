#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short fixed time
# on the seed corpus that the unit tests write to build/fuzz-corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
ls tests/fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DBRACKWELL_FUZZ=ON -DBRACKWELL_TESTS=OFF \
  -DBRACKWELL_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=$(ninja -C build-fuzz -t targets all | grep -o '^fuzz_[A-Za-z0-9_]*' | sort -u)
cmake --build build-fuzz -j "$(nproc)" --target $targets
shopt -s nullglob
for bin in build-fuzz/fuzz_*; do
  name=$(basename "$bin"); name=${name#fuzz_}
  corpus="build/fuzz-corpus/$name"
  mkdir -p "$corpus" "build-fuzz/work/$name"
  echo "fuzzing $name for ${seconds}s"
  "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=0 \
    "build-fuzz/work/$name" "$corpus" > "build-fuzz/$name.log" 2>&1 || { tail -50 "build-fuzz/$name.log"; exit 1; }
done
