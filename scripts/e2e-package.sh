#!/usr/bin/env bash
# Checks the Debian package as a user meets it:
#   scripts/e2e-package.sh build/linux/packages/audiodiag_<version>_amd64.deb
#
# 1. The package's files: lintian finds no error; the desktop entry and the AppStream metadata
#    validate; every ELF file passes hardening-check.
# 2. Installed with apt-get, as root (through sudo otherwise): the desktop entry's Exec line,
#    started with no Windir set, on a private sound server and a virtual display, shows the
#    server's sinks, and its report names the installed endpoint audio library; read from
#    outside over AT-SPI (tests/atspi/read_window.py), its line follows a change that pactl
#    makes, and SIGTERM ends it with status 0. So on an X display, where the window's WM_CLASS
#    must be the entry's StartupWMClass and its icon the entry's, and on a Wayland compositor
#    without an X server, where the app_id the compositor is sent must be the entry's name.
#    Removed again, it leaves no file behind.
# 3. Unpacked anywhere (dpkg-deb -x into a scratch folder): the same on the X display, its report
#    naming the library of that folder, its icon the one built into the program.
# It prints PASS or FAIL for each check and ends with "package: N passed, M failed".
set -uo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "$1")
reader=tests/atspi/read_window.py
passed=0
failed=0
scratch=$(mktemp -d /tmp/audiodiag-package-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

result() {
    if [ "$1" -eq 0 ]; then
        echo "PASS $2"
        passed=$((passed + 1))
    else
        echo "FAIL $2"
        failed=$((failed + 1))
    fi
}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
name=$(dpkg-deb -f "$package" Package)
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$name
library=$libdir/Windows/System32/MMDevAPI.dll

echo "== The package's files"
dpkg-deb -x "$package" "$scratch/files"
lintian --fail-on error "$package" 2>&1 | grep -v "running with root privileges"
result "${PIPESTATUS[0]}" "lintian: no error"
desktop_entries=("$scratch"/files/usr/share/applications/*.desktop)
desktop-file-validate "${desktop_entries[@]}"
result $? "desktop-file-validate ${desktop_entries[*]##*/}"
appstreamcli validate --no-net "$scratch"/files/usr/share/metainfo/*.metainfo.xml
result $? "appstreamcli validate --no-net"
# A mark that the release's own C start files lack cannot be had: every program and library is
# linked with them, and the linker marks only what all its inputs carry, so no program of the
# release has it, Debian's own included. Such marks are left out of the check, and only those.
mapfile -t elf_files < <(find "$scratch/files" -type f \
    -exec sh -c 'readelf -h "$1" >/dev/null 2>&1' _ {} \; -print | sort)
unmarkable_options() {
    local start_files=() file
    for file in Scrt1.o crti.o crtn.o; do
        start_files+=("$(gcc -print-file-name="$file")")
    done
    # Each mark as hardening-check reads it from the notes, with the option that skips it; an
    # option this hardening-check does not know is a test it does not make. The help and the
    # notes are read whole before they are searched: grep -q leaves a pipe early, which pipefail
    # would take for the writer's failure.
    local help mark option notes
    help=$(hardening-check --help 2>&1 || true)
    while IFS='|' read -r mark option; do
        grep -q -- "$option" <<<"$help" || continue
        for file in "${start_files[@]}"; do
            notes=$(readelf -n "$file" 2>/dev/null || true)
            if ! grep -q "Properties: $mark" <<<"$notes"; then
                echo "$option"
                break
            fi
        done
    done <<<"x86 feature: IBT, SHSTK|--nocfprotection
AArch64 feature: BTI, PAC|--nobranchprotection"
}
mapfile -t unmarkable < <(unmarkable_options)
echo "    left out, as the release's start files lack the mark: ${unmarkable[*]:-none}"
hardening-check "${unmarkable[@]}" "${elf_files[@]}" >"$scratch/hardening.txt"
result $? "hardening-check on ${#elf_files[@]} ELF files: ${elf_files[*]#"$scratch/files"}"
grep -v ": yes" "$scratch/hardening.txt" | sed 's/^/    /'

echo "== Installed with apt-get, started from its desktop entry"
if dpkg -s "$name" >/dev/null 2>&1; then
    $sudo apt-get remove --purge -y -qq "$name" >/dev/null
fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$package" >/dev/null
result $? "apt-get install $(basename "$package")"
entry=$(dpkg -L "$name" | grep '^/usr/share/applications/.*\.desktop$')
exec_line=$(sed -n 's/^Exec=//p' "$entry")
read -r -a command <<<"$exec_line"
installed_files=$(dpkg -L "$name")
for display in x11 wayland; do
    /usr/bin/python3 "$reader" --library "$library" --display "$display" \
        --desktop-entry "$entry" "${command[@]}"
    result $? "on $display, the desktop entry's Exec line ($exec_line) shows the sinks, names \
$library and is tied to ${entry##*/}"
done
$sudo apt-get remove --purge -y -qq "$name" >/dev/null
result $? "apt-get remove --purge $name"
left=()
while read -r path; do
    # The shared folders (/usr, /usr/share/man, ...) belong to the system as well.
    [ -e "$path" ] && ! dpkg -S "$path" >/dev/null 2>&1 && left+=("$path")
done <<<"$installed_files"
[ ${#left[@]} -eq 0 ]
result $? "nothing of the package left behind${left:+: ${left[*]}}"

echo "== Unpacked into a folder of its own"
unpacked="$scratch/unpacked/somewhere else"
mkdir -p "$unpacked"
dpkg-deb -x "$package" "$unpacked"
/usr/bin/python3 "$reader" --library "$unpacked$library" --desktop-entry "$unpacked$entry" \
    "$unpacked/usr/bin/$(basename "${command[0]}")"
result $? "run from $unpacked, it names the library there and shows its icon"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
