#!/usr/bin/env bash
# Builds both programs and their packages:
#   build/linux/packages/audiodiag_<version>_amd64.deb
#   build/windows/packages/AudioDiag-<version>-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${LINUX_BUILD_PACKAGES[@]}" "${WINDOWS_BUILD_PACKAGES[@]}" "${PACKAGING_PACKAGES[@]}"
cmake --workflow --preset linux-package
cmake --workflow --preset windows-package
ls -1 build/linux/packages/*.deb build/windows/packages/*.zip
