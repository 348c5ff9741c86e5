#!/usr/bin/env bash
# "cmake --install" into a temporary DESTDIR, under the system's prefix and
# under a user's: exactly the files a desktop needs land where it looks for
# them (nothing of the tests or the rig), and the installed program answers
# under its command name.
#
#   install-test.sh <build folder> <app id> <command> <app name> <version> "<icon sizes>"
set -euo pipefail

ORVIK_WORK_NAME=install
# shellcheck source=tests/packaging/packaging-common.sh
source "$(dirname "$0")/packaging-common.sh"

for prefix in /usr /home/someone/.local; do
    stage="$WORK/stage$(echo "$prefix" | tr / _)"
    DESTDIR="$stage" cmake --install "$BUILD_DIR" --prefix "$prefix" >"$WORK/install.log" \
        || { cat "$WORK/install.log" >&2; fail "cmake --install --prefix $prefix failed"; }
    [ "$(ls -A "$stage")" = "$(echo "$prefix" | cut -d/ -f2)" ] || fail "files outside $prefix: $(ls -A "$stage")"
    check_installed_tree "$stage$prefix"

    out="$(LD_PRELOAD="${ORVIK_APP_PRELOAD:-}" "$stage$prefix/bin/$COMMAND" --version)" \
        || fail "the installed $COMMAND --version failed"
    [ "$out" = "$APP_NAME $VERSION" ] || fail "the installed $COMMAND --version says \"$out\""
    echo "ok   --prefix $prefix: $(expected_files | wc -l) files"
done

echo "PASS"
