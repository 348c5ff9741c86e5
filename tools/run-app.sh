#!/usr/bin/env bash
# Installs what is missing, builds the app and launches it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"

APP="build/src/OrvikFirmwareUpdater_artefacts/RelWithDebInfo/Orvik Firmware Updater"
if [ -x "$APP" ]; then
    exec "$APP" "$@"
else
    echo "The application window is not built yet: only the libraries and the tests are."
fi
