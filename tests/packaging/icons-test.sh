#!/usr/bin/env bash
# The committed PNGs of the icon are the SVG's: rendered again from it, each
# size is the same, pixel for pixel. Fails when the SVG was edited and
# tools/make-icons.sh not run again.
set -euo pipefail
cd "$(dirname "$0")/../.."

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvik-icons.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

bash tools/make-icons.sh "$WORK"
failures=0
for rendered in "$WORK"/app-icon-*.png; do
    committed="resources/icon/$(basename "$rendered")"
    [ -f "$committed" ] || { echo "FAIL: $committed is missing" >&2; failures=$(( failures + 1 )); continue; }
    differing="$(compare -metric AE "$rendered" "$committed" null: 2>&1 || true)"
    if [ "$differing" != 0 ]; then
        echo "FAIL: $committed differs from the SVG's rendering in $differing pixels: run tools/make-icons.sh" >&2
        failures=$(( failures + 1 ))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS: $(ls "$WORK" | wc -l) sizes"
