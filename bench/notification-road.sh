#!/usr/bin/env bash
# Runs notification_road_bench on Qt's offscreen platform, then on X11 on a private Xvfb display
# started here and ended on exit. Options after the program are passed on to it.
#
# usage: bench/notification-road.sh [notification_road_bench [options...]]
set -euo pipefail

bench=${1:-build/linux/bench/notification_road_bench}
[ $# -gt 0 ] && shift
[ -x "$bench" ] || { echo "no such program: $bench" >&2; exit 2; }

source "$(dirname "$0")/../scripts/ensure-packages.sh"
ensure_packages "${DISPLAY_PACKAGES[@]}"

display_file=$(mktemp)
xvfb_pid=""
stop() {
    [ -z "$xvfb_pid" ] || kill -TERM "$xvfb_pid" 2>/dev/null || true
    [ -z "$xvfb_pid" ] || wait "$xvfb_pid" 2>/dev/null || true
    rm -f "$display_file"
}
trap stop EXIT

echo "== offscreen"
env -u DISPLAY QT_QPA_PLATFORM=offscreen "$bench" "$@"

# Xvfb picks a free display itself and writes its number to the descriptor; -noreset keeps it
# from resetting whenever its last client leaves, when it refuses clients that come meanwhile.
Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for ((try = 0; try < 150; try++)); do
    [ -s "$display_file" ] && break
    sleep 0.2
done
[ -s "$display_file" ] || { echo "Xvfb did not start" >&2; exit 1; }

echo "== xcb"
DISPLAY=":$(head -n1 "$display_file")" QT_QPA_PLATFORM=xcb "$bench" "$@"
