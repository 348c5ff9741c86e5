#!/usr/bin/env bash
# Prints the app's start-up figures, measured under an X server of its own:
#   - time from launch to the window first mapped, and to its first paint
#     (the start screen drawn, start-up over, the message loop running);
#   - resident memory once painted and settled (VmRSS), and the peak so far
#     (VmHWM, what /usr/bin/time -v reports as the maximum resident set size
#     when the run ends).
# The window is found by the project's X11 probe, which looks every 20 ms;
# "xdotool search --sync" looks every 500 ms, too coarse for these figures.
# With --all also the clean build time (in a scratch build folder) and the
# test count and time of a full ctest run.
#
#   tools/measure-startup.sh [--runs N] [--all]
#
#   ORVIK_BUILD_DIR   build folder to measure (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

RUNS=5
ALL=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) RUNS="$2"; shift 2 ;;
        --all)  ALL=1; shift ;;
        *) echo "usage: $0 [--runs N] [--all]" >&2; exit 2 ;;
    esac
done

BUILD_DIR="${ORVIK_BUILD_DIR:-build}"
APP="$ROOT/$BUILD_DIR/src/OrvikFirmwareUpdater_artefacts/RelWithDebInfo/Orvik Firmware Updater"
PROBE="$ROOT/$BUILD_DIR/tests/app/bin/orvik_x11_probe"
TITLE="Orvik Firmware Updater"
SETTLE_SECONDS=2

bash tools/install-deps.sh

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# min / median / max of numbers, one per line on standard input.
spread() {
    sort -n | awk '{ v[NR] = $1 } END { printf "min %s, median %s, max %s", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

if [ -n "$ALL" ]; then
    echo "== clean build"
    scratch="$(mktemp -d "$ROOT/build-measure.XXXXXX")"
    start=$(now_ms)
    cmake -S . -B "$scratch" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$scratch" -j"$(nproc)" >/dev/null
    end=$(now_ms)
    rm -rf "$scratch"
    echo "clean build (configure + build, -j$(nproc)): $(( (end - start) / 1000 )) s"
fi

cmake --build "$BUILD_DIR" -j"$(nproc)" >/dev/null

# shellcheck source=tests/app/xsession.sh
source "$ROOT/tests/app/xsession.sh"
xsession_start "$PROBE"

echo "== start-up of $APP ($RUNS runs, Xvfb $DISPLAY)"
mapped=()
painted=()
rss=()
peak=()
for run in $(seq "$RUNS"); do
    start=$(now_ms)
    xsession_launch "$APP"
    window="$("$PROBE" find-window "$TITLE" 30000)" || xsession_fail "no window"
    mapped+=($(( $(now_ms) - start )))
    "$PROBE" wait-painted "$window" 30000 || xsession_fail "the window was never painted"
    painted+=($(( $(now_ms) - start )))

    sleep "$SETTLE_SECONDS"
    rss+=("$(awk '/^VmRSS:/ { print int($2 / 1024) }' "/proc/$APP_PID/status")")
    peak+=("$(awk '/^VmHWM:/ { print int($2 / 1024) }' "/proc/$APP_PID/status")")

    "$PROBE" close "$window"
    xsession_wait_app 20
    [ "$APP_RC" -eq 0 ] || { xsession_show_app_output; xsession_fail "the app did not end cleanly (exit $APP_RC)"; }
    echo "run $run: mapped ${mapped[-1]} ms, painted ${painted[-1]} ms, VmRSS ${rss[-1]} MiB, peak ${peak[-1]} MiB"
done

echo "window first mapped after launch:   $(printf '%s\n' "${mapped[@]}" | spread) ms"
echo "window painted (start-up over):     $(printf '%s\n' "${painted[@]}" | spread) ms"
echo "resident memory ${SETTLE_SECONDS} s after paint:    $(printf '%s\n' "${rss[@]}" | spread) MiB"
echo "peak resident memory (VmHWM):       $(printf '%s\n' "${peak[@]}" | spread) MiB"

if [ -n "$ALL" ]; then
    echo "== tests"
    cd "$BUILD_DIR"
    count="$(ctest -N | sed -n 's/^Total Tests: //p')"
    start=$(now_ms)
    rc=0
    ctest -j"$(nproc)" >"$XSESSION_DIR/ctest.log" 2>&1 || rc=$?
    end=$(now_ms)
    tail -n 3 "$XSESSION_DIR/ctest.log" | grep -E "tests passed|Total Test time" || true
    echo "tests: $count, full run (ctest -j$(nproc)): $(( (end - start) / 1000 )) s, exit $rc"
fi
