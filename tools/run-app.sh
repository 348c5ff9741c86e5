#!/usr/bin/env bash
# Installs what is missing, builds the app and launches it (arguments are passed on).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target OrvikFirmwareUpdater

exec "build/src/OrvikFirmwareUpdater_artefacts/RelWithDebInfo/Orvik Firmware Updater" "$@"
