#!/bin/sh
# Runs the search from "/" (the program given) under strace and fails when it touched any path
# below /proc or /sys: the kernel's virtual file systems are not walked. The folders themselves
# are opened, to learn their file system's type; the mount table is the one file below them that
# may be read, on kernels that tell a mount's type no other way.
set -eu
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# LeakSanitizer cannot work under ptrace; the sanitizer builds run the probe without it.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    strace -f -qq -e trace=%file -o "$log" "$1"
sed -n '/audiodiag-search-begins/,/audiodiag-search-ends/p' "$log" >"$log.search"
mv "$log.search" "$log"
grep -q audiodiag-search-ends "$log" || { echo "FAIL: the search did not end"; exit 1; }
touched=$(grep -oE '"/(proc|sys)/[^"]+"' "$log" | grep -v '"/proc/self/mountinfo"' | sort -u || true)
if [ -n "$touched" ]; then
    echo "FAIL: the search touched $(echo "$touched" | wc -l) paths below /proc or /sys:"
    echo "$touched" | head -20
    exit 1
fi
echo "PASS: $(grep -c . "$log") file system calls, none below /proc or /sys"
