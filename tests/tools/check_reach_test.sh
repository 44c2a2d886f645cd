#!/usr/bin/env bash
# tools/check_reach.sh on a made-up build folder: two small objects of game/play in an archive
# and the linker's list of dropped sections, written once as lld writes it and once as GNU ld
# does. Checks what is listed, what is left out (a template copy, an inline function, a
# file-local function, an abstract class's deleting destructor), the allow list by name
# and the exit codes. Usage: check_reach_test.sh [C++ compiler]
set -euo pipefail
cxx="${1:-c++}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: $*"
    cat "$work/out" "$work/err" 2>/dev/null
    exit 1
}

dir="$work/build"
objdir="$dir/CMakeFiles/game_play.dir/game/play"
mkdir -p "$objdir"
cat >"$work/shots.cpp" <<'EOF'
template <typename T> T Twice(T v) { return v + v; }
inline int Half(int v) { return v / 2; }
static int Local(int v) { return v - 1; }
struct Page {
    virtual ~Page();
    virtual int Build() = 0;
};
Page::~Page() {}
int FireAt(int v, const char* why) { return Twice(v) + Half(v) + Local(v) + (why ? 1 : 0); }
int Reload() { return 1; }
EOF
cat >"$work/load.cpp" <<'EOF'
int LoadTable() { return 3; }
EOF
"$cxx" -O0 -ffunction-sections -c "$work/shots.cpp" -o "$objdir/shots.cpp.o"
"$cxx" -O0 -ffunction-sections -c "$work/load.cpp" -o "$objdir/load.cpp.o"
ar rcs "$dir/libgame_play.a" "$objdir/shots.cpp.o" "$objdir/load.cpp.o"

# The dropped sections: everything of shots.cpp except Reload, and nothing of load.cpp but
# its empty .text section.
dropped=(_Z6FireAtiPKc _Z5TwiceIiET_S0_ _Z4Halfi _ZL5Locali _ZN4PageD0Ev)
{
    for s in "${dropped[@]}"; do
        echo "removing unused section $dir/libgame_play.a(shots.cpp.o):(.text.$s)"
    done
    echo "removing unused section $dir/libgame_play.a(load.cpp.o):(.text)"
    echo "removing unused section /usr/lib/x86_64-linux-gnu/crtn.o:(.text)"
} >"$dir/brackwell.gc-sections.txt"

echo "FireAt  # no caller yet" >"$work/allow.txt"
echo "Reload  # reached, so stale" >>"$work/allow.txt"
: >"$work/empty.txt"

run() { "$root/tools/check_reach.sh" --no-build "$@" "$dir" >"$work/out" 2>"$work/err"; }
for format in lld gnu; do
    if [ $format = gnu ]; then
        sed -E -i "s#^removing unused section (.*):\((.*)\)\$#/usr/bin/ld: removing unused section '\2' in file '\1'#" \
            "$dir/brackwell.gc-sections.txt"
    fi
    # Only the global function is listed, under its source file.
    set +e
    run --allow "$work/empty.txt"
    status=$?
    set -e
    [ $status -eq 1 ] || fail "$format: exit $status without an allow list, expected 1"
    grep -qx "game/play/shots.cpp" "$work/out" || fail "$format: no source file heading"
    grep -qx "    FireAt(int, char const\*)" "$work/out" || fail "$format: FireAt not listed"
    for s in Twice Half Local Page Reload LoadTable; do
        if grep -q "^    .*$s" "$work/out"; then fail "$format: $s listed"; fi
    done
    # --list prints the same and succeeds; --all adds the left-out ones with their kind.
    run --list --allow "$work/empty.txt" || fail "$format: --list failed"
    run --list --all --allow "$work/empty.txt"
    grep -q "Twice<int>(int)  \[template\]" "$work/out" || fail "$format: template copy not tagged"
    grep -q "Half(int)  \[inline\]" "$work/out" || fail "$format: inline function not tagged"
    grep -q "Local(int)  \[local\]" "$work/out" || fail "$format: file-local function not tagged"
    grep -q "Page::~Page()  \[abstract\]" "$work/out" || fail "$format: abstract destructor not tagged"
    # The allow list matches the name without its parameters and warns about stale lines.
    run --allow "$work/allow.txt" || fail "$format: allow-listed FireAt still fails"
    grep -q "allow.txt:2: Reload is no longer dropped" "$work/err" || fail "$format: no stale warning"
done

# A list that names no object of app/ or game/ was not read right: an error, not a pass.
grep -v game_play "$dir/brackwell.gc-sections.txt" >"$work/gc" && mv "$work/gc" "$dir/brackwell.gc-sections.txt"
set +e
run --allow "$work/empty.txt"
status=$?
set -e
[ $status -eq 2 ] || fail "exit $status on a list without app/ or game/, expected 2"
echo "check_reach test: passed"
