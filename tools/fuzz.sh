#!/usr/bin/env bash
# Runs every libFuzzer target for a fixed time (default 20 s), one per CPU, starting from the corpus kept
# in the repository (tests/fuzz/corpus/<target>/) and the seeds that the unit tests write
# to build-asan/fuzz-corpus/<target>/. Every input has a time limit; a single allocation
# above 512 MB fails the run (without the flag the 2 GB memory limit would also be the
# allocation limit, and a reader sizing a buffer from a corrupt length would pass); and any
# undefined behaviour stops the run (the build does not recover from it). New inputs go to
# build-asan/fuzz-work/<target>/. The targets come from the sanitizer build
# (tools/test.sh --sanitize), which is made with clang and carries the fuzzers' coverage
# instrumentation; run that first.
set -euo pipefail
cd "$(dirname "$0")/.."
# "--budget N" shares N CPU-seconds among the targets instead (at least 5 s each), so that
# CI's fuzzing time stays the same as targets are added.
budget=
if [ "${1:-}" = "--budget" ]; then
    budget="${2:?--budget needs a number of seconds}"
else
    seconds="${1:-20}"
fi
dir=build-asan
ls tests/fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets"; exit 0; }
[ -f "$dir/build.ninja" ] || { echo "no sanitizer build: run tools/test.sh --sanitize first"; exit 1; }
targets=$(ninja -C "$dir" -t targets all | grep -o '^fuzz_[A-Za-z0-9_]*' | sort -u)
[ -n "$targets" ] || { echo "the sanitizer build has no fuzz targets (it needs clang)"; exit 1; }
cmake --build "$dir" -j "$(nproc)" --target $targets
if [ -n "$budget" ]; then
    count=$(echo "$targets" | wc -w)
    seconds=$(( budget / count ))
    [ "$seconds" -ge 5 ] || seconds=5
fi
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export dir seconds
# One target: its own seeds, work folder and log; a failure prints the log's tail.
fuzz_one() {
    local bin=$1 name
    name=$(basename "$bin"); name=${name#fuzz_}
    local seeds="$dir/fuzz-corpus/$name" work="$dir/fuzz-work/$name" kept=()
    mkdir -p "$seeds" "$work"
    [ -d "tests/fuzz/corpus/$name" ] && kept=("tests/fuzz/corpus/$name")
    echo "fuzzing $name for ${seconds}s"
    "$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=0 \
        -artifact_prefix="$work/" \
        "$work" "${kept[@]}" "$seeds" > "$dir/fuzz-$name.log" 2>&1 || {
        echo "fuzz target $name failed:"; tail -50 "$dir/fuzz-$name.log"; return 1; }
}
export -f fuzz_one
# The targets run side by side, one per CPU.
ls "$dir"/fuzz_* | xargs -P "$(nproc)" -n 1 bash -c 'fuzz_one "$0"'
