#!/usr/bin/env bash
# Builds and runs the benchmark of the program's start-up against the floor (a bare PulseAudio
# client with a bare Qt list), on private PulseAudio daemons of 1, 8, 64 and 256 sinks and a
# private virtual display.
#   scripts/bench-startup.sh [--rounds N] [--sinks 1,8,64,256] [--program PATH]...
#                            [--windir PATH | --no-windir]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${LINUX_BUILD_PACKAGES[@]}" "${SOUND_SERVER_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" \
    libxcb1-dev libxcb-damage0-dev
cmake --preset linux >/dev/null
cmake --build --preset linux --target startup_bench
build/linux/bench/startup_bench "$@"
