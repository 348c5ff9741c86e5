#!/usr/bin/env bash
# Renders the application's icon at the sizes the desktop asks for, from its
# one source, resources/icon/app-icon.svg: resources/icon/app-icon-<N>.png.
# The PNGs are committed (the build and the window icon use them, so neither
# needs an SVG renderer); run this again after editing the SVG, which a test
# checks by rendering into a scratch folder and comparing.
#
#   tools/make-icons.sh [output folder]        default: resources/icon
set -euo pipefail
cd "$(dirname "$0")/.."

SOURCE=resources/icon/app-icon.svg
OUT="${1:-resources/icon}"
SIZES=(16 24 32 48 64 128 256)

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: bash tools/install-deps.sh" >&2; exit 1; }
mkdir -p "$OUT"

for size in "${SIZES[@]}"; do
    rsvg-convert --width "$size" --height "$size" --format png --output "$OUT/app-icon-$size.png" "$SOURCE"
done
