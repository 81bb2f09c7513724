#!/usr/bin/env bash
# The quick loop for daily work (./test quick): builds the Linux preset and runs the suites that
# the change touches. A suite is touched when a program or file it runs with (its test program,
# the tool it starts, the library it loads, its script) is newer than the last quick run that
# passed; the first run, and one after a failure, runs what has not passed since. Every suite is
# labelled with the program it tests (ctest --print-labels).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/ensure-packages.sh
ensure_packages "${LINUX_BUILD_PACKAGES[@]}" "${SOUND_TEST_PACKAGES[@]}" "${ATSPI_PACKAGES[@]}"

stamp=build/linux/quick-test.passed
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"

touched=$(ctest --preset linux --show-only=json-v1 | /usr/bin/python3 -c '
import json, os, sys
stamp = sys.argv[1]
last = os.path.getmtime(stamp) if os.path.exists(stamp) else None
touched = set()
for test in json.load(sys.stdin)["tests"]:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    files = [f for f in test.get("command", []) + properties.get("REQUIRED_FILES", [])
             if os.path.isfile(f)]
    if last is None or any(os.path.getmtime(f) > last for f in files):
        touched.update(properties.get("LABELS", []))
print("|".join(sorted(touched)))
' "$stamp")

if [ -z "$touched" ]; then
    echo "Nothing the suites run with has changed since the last quick run passed."
    exit 0
fi
echo "Suites touched: ${touched//|/, }"
started=$(date +%s)
QT_QPA_PLATFORM=offscreen ctest --preset linux -j "$(nproc)" -L "^($touched)\$"
# Marks the build as it was when these started, so that what changed meanwhile runs next time.
touch -d "@$started" "$stamp"
