#!/usr/bin/env bash
# Builds and runs the benchmark of the program's start-up against a bare Qt window, on a private
# PulseAudio daemon and a private virtual display.
#   scripts/bench-startup.sh [--rounds N]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${LINUX_BUILD_PACKAGES[@]}" "${SOUND_SERVER_PACKAGES[@]}" "${DISPLAY_PACKAGES[@]}" \
    libxcb1-dev
cmake --preset linux >/dev/null
cmake --build --preset linux --target startup_bench
build/linux/bench/startup_bench "$@"
