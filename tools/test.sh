#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
#   tools/test.sh                 the normal build (build/)
#   ORVIK_SANITIZE=address tools/test.sh   AddressSanitizer + UBSan (build-address/)
#   ORVIK_SANITIZE=thread  tools/test.sh   ThreadSanitizer (build-thread/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

SAN="${ORVIK_SANITIZE:-}"
BUILD_DIR="build${SAN:+-$SAN}"
BUILD_TYPE="RelWithDebInfo"
[ -n "$SAN" ] && BUILD_TYPE="Debug"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DORVIK_SANITIZE="$SAN"
cmake --build "$BUILD_DIR" -j"$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The suppressions (each explained in the file) apply whatever options are given.
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}:suppressions=$(pwd)/tests/tsan.supp"

cd "$BUILD_DIR"
# Some tests open windows or use the message loop: give them a display.
xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j"$(nproc)" ${ORVIK_CTEST_ARGS:-}
