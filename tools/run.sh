#!/usr/bin/env bash
# Builds the game and starts it. The game runs in the System folder of its data tree: by
# default data/System beside the checkout, a sample tree that the project's generator
# (tools/sample_data) writes there whenever it is missing or older than the generator; or
# the System folder given as $1.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)" --target brackwell sample_data
root=$(pwd)
if [ $# -ge 1 ]; then
    sys="$1"
else
    data="$root/data"
    stamp="$data/.sample_data"
    if [ ! -f "$stamp" ] || [ "$root/build/sample_data" -nt "$stamp" ]; then
        echo "writing the sample data tree into $data"
        "$root/build/sample_data" "$data"
        touch "$stamp"
    fi
    sys="$data/System"
    # A game run raises the detail level and saves it at exit, which would turn the start-up
    # videos on; the sample tree runs with them off.
    sed -i 's/^Detail=[^\r]*/Detail=0/' "$sys/Brackwell.ini"
    # The level chooser (F1 on the start menu) reaches every level of the tree, also those no
    # saved player starts on.
    grep -q '^DeveloperMenus=1' "$sys/Brackwell.ini" || printf '[Debug]\r\nDeveloperMenus=1\r\n' >>"$sys/Brackwell.ini"
    # The program finds its installation through a registry file of the tree's own, so a
    # user's own registry file is never touched.
    printf '[HKEY_LOCAL_MACHINE\\Software\\Harbrand\\Marrowfield]\nPath=C:%s\\\n' "${data//\//\\}" >"$data/registry.ini"
    export BRACKWELL_REGISTRY="$data/registry.ini"
fi
mkdir -p "$sys" "$sys/../Data"
cd "$sys"
status=0
"$root/build/brackwell" || status=$?
# The log says what started and how the run ended.
echo "log: $sys/Brackwell.log"
tail -n 5 "$sys/Brackwell.log" 2>/dev/null || true
exit $status
