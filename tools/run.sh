#!/usr/bin/env bash
# Builds the game and starts it. The game runs in the System folder of its data
# tree: by default data/System beside the checkout, or the folder given as $1.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target brackwell
root=$(pwd)
sys="${1:-$root/data/System}"
mkdir -p "$sys" "$sys/../Data"
cd "$sys"
status=0
"$root/build/brackwell" || status=$?
# The log says what started and how the run ended.
echo "log: $sys/Brackwell.log"
tail -n 5 "$sys/Brackwell.log" 2>/dev/null || true
exit $status
