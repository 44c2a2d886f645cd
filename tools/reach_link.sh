#!/bin/sh
# Link launcher of the reachability build (CMake option BRACKWELL_REACH): runs the link
# command given after the output file, writes the linker's list of removed sections to that
# file (tools/check_reach.sh reads it) and passes every other line of the linker through.
out="$1"
shift
"$@" >"$out.tmp" 2>&1
rc=$?
grep -v 'removing unused section' "$out.tmp" >&2
grep 'removing unused section' "$out.tmp" >"$out"
rm -f "$out.tmp"
exit $rc
