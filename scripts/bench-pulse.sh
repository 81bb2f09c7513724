#!/usr/bin/env bash
# Builds and runs the benchmark of the same volume changes watched by this program, by pavucontrol
# and by the floor (a bare PulseAudio client with a bare Qt list), on a private PulseAudio daemon
# and a private virtual display.
#   scripts/bench-pulse.sh [changes, default 1000]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${LINUX_BUILD_PACKAGES[@]}" "${SOUND_SERVER_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" \
    pavucontrol
cmake --preset linux >/dev/null
cmake --build --preset linux --target pulse_volume_bench
build/linux/bench/pulse_volume_bench "$@"
