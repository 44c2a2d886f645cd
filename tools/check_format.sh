#!/usr/bin/env bash
# Fails when a tracked C++ file differs from what clang-format makes of it (.clang-format).
# With --fix, formats them in place instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2> /tmp/brackwell-format.$$; then
    grep -E '^[^ ].*: (error|warning):' /tmp/brackwell-format.$$ | cut -d: -f1 | sort -u | sed 's/^/format check: not formatted: /'
    rm -f /tmp/brackwell-format.$$
    exit 1
fi
rm -f /tmp/brackwell-format.$$
echo "format check: passed"
