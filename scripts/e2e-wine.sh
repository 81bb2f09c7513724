#!/usr/bin/env bash
# End-to-end checks of the Windows build under Wine, on a private X display, PulseAudio daemon
# and Wine prefix, all started here and ended again on exit. Two cases, each version set in the
# prefix: Windows 7 (modern mode) and Windows XP (legacy mixer mode). Each one reads the window
# from outside with wininspect.exe and compares what it shows with exact texts. The program's icon is checked in its file
# (wrestool) and on the X window that Wine makes for the window (_NET_WM_ICON, what a task bar
# shows), against the project's drawing.
#
# usage: scripts/e2e-wine.sh <AudioDiag.exe> <wininspect.exe> [output dir, default build/e2e]
set -uo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 <AudioDiag.exe> <wininspect.exe> [output dir]" >&2
    exit 2
fi
tool=$(realpath "$1")
inspector=$(realpath "$2")
source_dir=$(realpath "$(dirname "$0")/..")
out=$(realpath -m "${3:-$(dirname "$0")/../build/e2e}")
for file in "$tool" "$inspector"; do
    [ -f "$file" ] || { echo "e2e: no such file: $file" >&2; exit 2; }
done

source "$(dirname "$0")/ensure-packages.sh"
source "$(dirname "$0")/private-pulse.sh"
ensure_packages "${E2E_PACKAGES[@]}"

rm -rf "$out/prefix" "$out/home" "$out/xvfb.display"
mkdir -p "$out/home"
export HOME="$out/home" XDG_RUNTIME_DIR="$out/home" XDG_CONFIG_HOME="$out/home/.config"
export WINEPREFIX="$out/prefix" WINEDEBUG=-all,err+virtual WINEDLLOVERRIDES="mscoree,mshtml="
# Wine reads file names in the character set of the Unix locale: without one (no LANG, as under
# cron or env -i) a name beyond ASCII would not be found. The run takes its own.
export LC_ALL=C.UTF-8
# Every Windows program starts through wine-start, which tries again when Wine could not start it.
wine_start=$(realpath "$(dirname "$0")/wine-start")
wine() { "$wine_start" wine "$@"; }
# The tool must see the Windows folder that Wine gives it, not one inherited from this shell.
unset Windir WINDIR

xvfb_pid="" tool_pid=""
cleanup() {
    [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
    [ -d "$WINEPREFIX" ] && wineserver -k 2>/dev/null && wineserver -w 2>/dev/null
    stop_private_pulse
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$out/prefix" "$out/home"
}
trap cleanup EXIT

passed=0 failed=0
pass() { passed=$((passed + 1)); echo "PASS $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; }
die() { fail "$1"; echo "e2e: $passed passed, $failed failed"; exit 1; }

# check NAME EXPECTED ACTUAL: exact comparison, with a diff when they differ.
check() {
    if [ "$2" == "$3" ]; then
        pass "$1"
    else
        fail "$1"
        diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | sed 's/^/    /'
    fi
}

inspect() { timeout 60 "$wine_start" wine "$inspector" "$@" 2>>"$out/wininspect.log"; }

# until_true SECONDS COMMAND...: runs COMMAND every half second until it succeeds.
until_true() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.5
    done
}

# --- the program's file -----------------------------------------------------------------------

# Explorer shows a program's first icon group; its images are the sizes Windows asks for at 100 to
# 200 per cent: bitmaps at 16, 24, 32 and 48 pixels, which Windows before 6.0 reads, and PNG
# images at 20, 40, 64 and 256.
check "exe: its first icon group" "--type=14 --name='MAINICON'" \
    "$(wrestool -l --type=14 "$tool" | head -n 1 | grep -o -- "--type=14 --name='[^']*'")"
mkdir -p "$out"
wrestool -x --type=14 "$tool" >"$out/AudioDiag.ico"
check "exe: the icon's images" "$(printf '%s\n' 16 20 24 32 40 48 64 256)" \
    "$(icotool -l "$out/AudioDiag.ico" | grep -o -- '--width=[0-9]*' | cut -d= -f2)"

# --- the private display, sound server and prefix ------------------------------------------

# -noreset: no reset when the last client leaves, which refuses clients that come meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$out/xvfb.display" >"$out/xvfb.log" 2>&1 &
xvfb_pid=$!
until_true 30 test -s "$out/xvfb.display" || die "Xvfb starts"
export DISPLAY=":$(cat "$out/xvfb.display")"

start_private_pulse "$out/home/pulse" "stereo48|Speakers|s16le|48000|2" \
    "surround44|Surround|s16le|44100|6" || die "PulseAudio starts"

wineboot -i >"$out/wineboot.log" 2>&1 && wineserver -w || die "Wine prefix is created"
wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d pulse /f >/dev/null || die "Wine uses PulseAudio"
# A crash then ends the process with its code instead of waiting in a dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
# There is no window manager on the display: Wine then draws the frames and captions itself.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
echo "display $DISPLAY, $PULSE_SERVER, prefix $WINEPREFIX"
check "prefix: %Windir% as Windows programs see it" 'C:\windows' \
    "$(wine cmd /c echo %Windir% | tr -d '\r')"

# --- one run of the tool ---------------------------------------------------------------------

start_tool() {
    "$wine_start" wine "$tool" >"$out/$1.log" 2>&1 &
    tool_pid=$!
    inspect wait Form1 60 || die "$1: the window or a message box appears"
}

no_box() { [ -z "$(inspect boxes)" ]; }

# Closes the window and waits for the process; a box that shows on the way out (the leak
# report) is recorded and dismissed so that the process can end.
close_tool() {
    local name=$1 late_boxes=""
    inspect close Form1 >/dev/null
    local deadline=$((SECONDS + 60))
    while kill -0 "$tool_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do
        local boxes
        boxes=$(inspect boxes)
        if [ -n "$boxes" ]; then
            late_boxes+="$boxes"$'\n'
            inspect dismiss >/dev/null
        fi
        sleep 0.5
    done
    if kill -0 "$tool_pid" 2>/dev/null; then
        fail "$name: the tool ends after WM_CLOSE"
        kill "$tool_pid"
        tool_pid=""
        return
    fi
    wait "$tool_pid"
    local code=$?
    tool_pid=""
    check "$name: exit code" "0" "$code"
    check "$name: no box on the way out (leak report)" "" "${late_boxes%$'\n'}"
}

screenshot() { import -display "$DISPLAY" -window root "$out/$1" && echo "screenshot $out/$1"; }

# The search below %Windir% (C:\windows here) finds Wine's own file name, in lower case. Each
# line the memo gets ends in CRLF, as the class library's Lines.Add leaves it, so the edit
# control's text has an empty last line.
memo_lines() {
    printf '%s\n' "memo: WinVersion: $1" 'memo: MMDevAPI: C:\windows\system32\mmdevapi.dll' \
        'memo: ----' 'memo: '
}

# The window's client area is named by its caption; each control has a name and a description
# that say what it holds.
accessible=$(printf '%s\n' 'accessible: Form1 | client' \
    'accessible: Output devices | list | One line per active output device: name, channel layout, mix format, volume in percent, muted mark' \
    'accessible: System report | text | Windows version and where the endpoint audio library lies')

# --- Windows 7: modern mode ------------------------------------------------------------------

# Set in the prefix rather than taken from Wine: Wine 8's default is Windows 7, Wine 10's
# Windows 10, which reports 6.2 to a program whose manifest names no later system.
echo "== Windows 7 (win7)"
wine reg add 'HKCU\Software\Wine' /v Version /d win7 /f >/dev/null || die "Wine reports Windows 7"
start_tool win7
# Wine lists the null sinks as active endpoints, but its IMMDevice::Activate refuses
# IAudioMeterInformation (E_NOINTERFACE): the first component fails, no device line is written.
win7_memo=$(memo_lines 6.1)
check "win7: message box" "box: AudioDiag | Error : Unable to get AudioMeterInformation Interface." \
    "$(inspect boxes)"
check "win7: window while the box is up" "$win7_memo" "$(inspect dump Form1)"
screenshot e2e-win7.png
inspect dismiss >/dev/null
until_true 30 no_box || fail "win7: the box goes away"
inspect wait Form1 60 || fail "win7: the window shows after the box"
check "win7: window after the box" "$win7_memo" "$(inspect dump Form1)"
screenshot e2e-win7-window.png
# From another process, line by line as the edit control breaks its text, as a screen reader reads
# it. (Not with EM_GETLINE: Wine 8 packs its reply to another process from memory past the copied
# line, and after this error that reply grows too long for Wine's server, which ends the tool.)
check "win7: memo read line by line" "$win7_memo" "$(inspect lines Form1)"
kill -0 "$tool_pid" 2>/dev/null || fail "win7: the tool still runs after its memo was read"
check "win7: names, roles and descriptions for a screen reader" "$accessible" "$(inspect accessible Form1)"
close_tool win7

# --- Windows XP: legacy mixer mode -----------------------------------------------------------

echo "== Windows XP (winxp64)"
wine reg add 'HKCU\Software\Wine' /v Version /d winxp64 /f >/dev/null || die "Wine reports XP"
start_tool winxp
# Wine's mixer 0: a two-channel speakers line "Master Volume" at 65535 of 65535, no headphones.
winxp_window=$(memo_lines 5.2; echo "list: Master Volume, Stereo - 100")
check "winxp: no message box" "" "$(inspect boxes)"
check "winxp: window" "$winxp_window" "$(inspect dump Form1)"
check "winxp: memo and list read line by line" "$winxp_window" "$(inspect lines Form1)"
screenshot e2e-winxp.png
# The class library gives the window the program's icon, which Wine draws in the caption and
# hands to the display.
if /usr/bin/python3 "$source_dir/tests/atspi/window_icon.py" Form1 "$source_dir/app/icon.svg"; then
    pass "winxp: the window's icon (_NET_WM_ICON) is the program's drawing"
else
    fail "winxp: the window's icon (_NET_WM_ICON) is the program's drawing"
fi

# Wine (8 and 10 alike) keeps the mixer's master volume per process, apart from the PulseAudio
# sink, and posts no MM_MIXM_CONTROL_CHANGE: a change made outside the tool does not reach its
# line.
pactl set-sink-volume @DEFAULT_SINK@ 40% || fail "winxp: pactl sets the sink volume"
line_changed() { [ "$(inspect dump Form1)" != "$winxp_window" ]; }
until_true 5 line_changed
check "winxp: window after 'pactl set-sink-volume @DEFAULT_SINK@ 40%' (unchanged under Wine)" \
    "$winxp_window" "$(inspect dump Form1)"
close_tool winxp

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
