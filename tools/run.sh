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
mkdir -p "$sys"
cd "$sys"
exec "$root/build/brackwell"
