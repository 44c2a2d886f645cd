#!/usr/bin/env bash
# Fails when the program leaves a function of app/ or game/ unreached: a function that is
# built and tested but that nothing the program runs ever calls.
#
# The program is built in its own folder (default build-reach/, CMake option BRACKWELL_REACH)
# without optimisation or inlining, with one section per function, every member of the app/
# and game/ libraries linked in, and the linker dropping what nothing reaches; the linker's
# list of dropped sections is read back here. Listed are the global functions of app/ and
# game/, demangled and grouped by source file. Left out, because they fall only with a listed
# caller: template instantiations, lambdas, std:: helpers and inline functions (sections the
# compiler emits only where something uses them), and file-local functions (static or in an
# anonymous namespace), and the deleting destructor of an abstract class; `--all` shows them
# too. Left out as well are test hooks, which only the tests call: a function declared right
# after a comment starting "// Test hook" in a header of app/ or game/, or named *TestHook*.
# Virtual functions stay reached through their class's table while the class is made
# anywhere, so an unreached override is not seen here; the whole-game tests cover those.
#
# Every listed function must be in the allow list (default tools/reach_allow_list.txt), one
# a line: the function's name as listed (the parameter list may be left out), then `#` and
# the reason it stays unreached. Lines of the allow list that no longer match a dropped
# function are reported as warnings.
#
# Usage: tools/check_reach.sh [--list] [--all] [--no-build] [--allow FILE] [BUILD_DIR]
#   --list      print the list and exit 0 whatever it holds (for a tree still being wired)
#   --all       also list the template copies, inline and file-local functions
#   --no-build  read BUILD_DIR's last link without configuring or building
#   BRACKWELL_REACH_JOBS sets the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."

list_only=0
show_all=0
build=1
allow=tools/reach_allow_list.txt
dir=build-reach
while [ $# -gt 0 ]; do
    case "$1" in
    --list) list_only=1 ;;
    --all) show_all=1 ;;
    --no-build) build=0 ;;
    --allow)
        allow="$2"
        shift
        ;;
    -*)
        echo "check_reach: unknown option $1" >&2
        exit 2
        ;;
    *) dir="$1" ;;
    esac
    shift
done

gc="$dir/brackwell.gc-sections.txt"
if [ $build -eq 1 ]; then
    # The program as CI builds it (NDEBUG) but with no optimisation or debug information: the
    # option adds -O0, no inlining and the section flags.
    cmake -S . -B "$dir" -G Ninja -DBRACKWELL_REACH=ON -DBRACKWELL_TESTS=OFF -DBRACKWELL_BENCH=OFF \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG >/dev/null
    cmake --build "$dir" -j "${BRACKWELL_REACH_JOBS:-$(nproc)}" --target brackwell
fi
if [ ! -s "$gc" ]; then
    echo "check_reach: $gc is missing or empty: is $dir configured with -DBRACKWELL_REACH=ON?" >&2
    exit 2
fi
if [ ! -f "$allow" ]; then
    echo "check_reach: no allow list $allow" >&2
    exit 2
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Object files of the build by library: "<library> <member> <source path>", from the
# objects' own paths, CMakeFiles/<library>.dir/<source path>.o.
(cd "$dir/CMakeFiles" && find . -path './*.dir/*' -name '*.o') |
    awk '{ p = substr($0, 3); lib = substr(p, 1, index(p, ".dir/") - 1); src = substr(p, length(lib) + 6);
           n = split(src, parts, "/"); member = parts[n]; sub(/\.o$/, "", src); print lib, member, src }' \
        >"$work/objects"

# The dropped function sections: "<library or -> <member> <source path> <symbol>". lld writes
# "removing unused section FILE:(SECTION)", GNU ld "removing unused section 'SECTION' in file
# 'FILE'"; FILE is "[path/]lib<library>.a(<member>)" or "CMakeFiles/<target>.dir/<source>.o".
awk -v mapped="$work/mapped" '
    FILENAME == ARGV[1] { source[$1 " " $2] = $3; next }
    /removing unused section/ {
        line = $0
        if (match(line, /removing unused section '\''[^'\'']*'\'' in file '\''[^'\'']*'\''/)) {
            s = substr(line, RSTART + 25, RLENGTH - 26)
            section = substr(s, 1, index(s, "'\''") - 1)
            file = substr(s, length(section) + 12)
        } else {
            s = substr(line, index(line, "removing unused section ") + 24)
            k = index(s, ":(")
            if (k == 0) next
            file = substr(s, 1, k - 1)
            section = substr(s, k + 2); sub(/\)$/, "", section)
        }
        if (match(file, /lib[A-Za-z0-9_]+\.a\([^()]*\)$/)) {
            f = substr(file, RSTART + 3, RLENGTH - 4)
            lib = substr(f, 1, index(f, ".a(") - 1)
            member = substr(f, length(lib) + 4)
            src = source[lib " " member]
        } else if (match(file, /CMakeFiles\/[^\/]+\.dir\/.*\.o$/)) {
            f = substr(file, RSTART + 11, RLENGTH - 11)
            lib = substr(f, 1, index(f, ".dir/") - 1)
            src = substr(f, length(lib) + 6); sub(/\.o$/, "", src)
            n = split(src, parts, "/"); member = parts[n] ".o"
        } else next
        if (src !~ /^(app|game)\//) next
        # Every object of app/ and game/ loses at least its empty .text section: a list
        # without any of them was not read right.
        print src >mapped
        if (section !~ /^\.text\./) next
        print lib, member, src, substr(section, 7)
    }' "$work/objects" "$gc" | sort -u >"$work/dropped"

if [ ! -s "$work/mapped" ]; then
    echo "check_reach: no section of app/ or game/ found in $gc: the linker's list was not read" >&2
    exit 2
fi

# The binding of each dropped symbol in its own object: weak (W, V: inline functions and
# template instantiations, emitted where used) or local (t: static and anonymous-namespace).
: >"$work/bindings"
for lib in $(cut -d' ' -f1 "$work/dropped" | sort -u); do
    if [ -f "$dir/lib$lib.a" ]; then
        nm -A --defined-only "$dir/lib$lib.a" 2>/dev/null |
            awk -v lib="$lib" '{ split($1, f, ":"); print lib, f[2], $2, $3 }' >>"$work/bindings"
    fi
done
for obj in $(awk '$1 !~ /^(app|game)/ { print $1 ".dir/" $3 ".o" }' "$work/dropped" | sort -u); do
    nm -A --defined-only "$dir/CMakeFiles/$obj" 2>/dev/null |
        awk -v obj="$obj" '{ lib = substr(obj, 1, index(obj, ".dir/") - 1); n = split(obj, p, "/");
                             print lib, p[n], $2, $3 }' >>"$work/bindings"
done

# The name a line of the allow list may give: the listed name without its parameter list
# (and the qualifiers after it).
cat >"$work/base.awk" <<'EOF'
function basename_of(sig,    s, depth, i, c) {
    s = sig
    while (s ~ /( const| volatile| &&| &)$/) sub(/( const| volatile| &&| &)$/, "", s)
    if (s !~ /\)$/) return s
    depth = 0
    for (i = length(s); i > 0; i--) {
        c = substr(s, i, 1)
        if (c == ")") depth++
        else if (c == "(") { depth--; if (depth == 0) return substr(s, 1, i - 1) }
    }
    return s
}
EOF

# Test hooks, as the code marks them: the function declared after a comment that starts
# "// Test hook" in a header of app/ or game/, and any function named *TestHook*.
find app game -name '*.h' -exec awk '
    /^[ \t]*\/\/ Test hook/ { marked = 1; next }
    marked && /^[ \t]*\/\// { next }
    marked {
        marked = 0
        line = $0
        if (match(line, /[A-Za-z_][A-Za-z0-9_]*[ \t]*\(/)) {
            name = substr(line, RSTART, RLENGTH); sub(/[ \t]*\($/, "", name); print name
        }
    }' {} + | sort -u >"$work/hooks"

cut -d' ' -f4 "$work/dropped" | c++filt >"$work/demangled"
cat "$work/base.awk" - >"$work/classify.awk" <<'EOF'
FILENAME == ARGV[1] { hook[$0] = 1; next }
FILENAME == ARGV[2] { kind[$1 " " $2 " " $4] = $3; next }
FILENAME == ARGV[3] { demangled[FNR] = $0; next }
FILENAME == ARGV[4] { dropped[$4] = 1; next }
{
    name = demangled[FNR]
    t = kind[$1 " " $2 " " $4]
    short = basename_of(name); sub(/^.*::/, "", short)
    # The deleting destructor of an abstract class: only its own class table would name it,
    # and no object is ever of that class alone; its other destructors are reached.
    base = $4
    abstract = sub(/D0Ev$/, "", base) && !((base "D1Ev") in dropped) && !((base "D2Ev") in dropped)
    if (t == "W" || t == "V" || t == "w" || t == "v") {
        # Weak: emitted in every object that uses it (template instantiations, inline functions).
        plain = basename_of(name)
        class = (plain ~ /</ || name ~ /[{]lambda/ || name ~ /^(std|__gnu_cxx)::/) ? "template" : "inline"
    } else if (t == "t") class = "local"
    else if (abstract) class = "abstract"
    else if (name ~ /TestHook/ || (short in hook)) class = "hook"
    else class = "global"
    # The tab-separated record: class, source, name.
    printf "%s\t%s\t%s\n", class, $3, name
}
EOF
cp "$work/dropped" "$work/dropped_set"
awk -f "$work/classify.awk" "$work/hooks" "$work/bindings" "$work/demangled" "$work/dropped_set" "$work/dropped" |
    sort -t "$(printf '\t')" -k2,2 -k3,3 -u >"$work/classified"


# The list, by file.
awk -F '\t' -v all="$show_all" '
    $1 == "global" || (all == 1 && $1 != "hook") {
        if ($2 != last) { print $2; last = $2 }
        tag = ($1 == "global") ? "" : "  [" $1 "]"
        print "    " $3 tag
    }' "$work/classified"
globals=$(awk -F '\t' '$1 == "global"' "$work/classified" | wc -l)
echo "check_reach: $globals unreached functions of app/ and game/ (template copies, inline and file-local functions and test hooks left out)"

# The allow list against the list.
cat "$work/base.awk" - >"$work/allow.awk" <<'EOF'
FILENAME == ARGV[1] {
    line = $0
    sub(/[ \t]*#.*$/, "", line); sub(/^[ \t]+/, "", line); sub(/[ \t]+$/, "", line)
    if (line == "") next
    allowed[line] = FNR
    next
}
$1 == "global" {
    base = basename_of($3)
    if ($3 in allowed) used[$3] = 1
    else if (base in allowed) used[base] = 1
    else print "missing\t" $2 "\t" $3
}
END { for (a in allowed) if (!(a in used)) print "stale\t" allowed[a] "\t" a }
EOF
awk -F '\t' -f "$work/allow.awk" "$allow" "$work/classified" | sort >"$work/verdict"

awk -F '\t' -v allow="$allow" '$1 == "stale" {
    printf "check_reach: warning: %s:%s: %s is no longer dropped\n", allow, $2, $3 }' "$work/verdict" >&2
missing=$(awk -F '\t' '$1 == "missing"' "$work/verdict" | wc -l)
if [ "$missing" -gt 0 ]; then
    echo "check_reach: $missing unreached functions are not in $allow:"
    awk -F '\t' '$1 == "missing" { print "    " $2 ": " $3 }' "$work/verdict"
    if [ $list_only -eq 0 ]; then
        echo "check_reach: failed (call each where the game needs it, or allow-list it with its reason)"
        exit 1
    fi
fi
echo "check_reach: passed"
