#!/usr/bin/env bash
# The Debian package as CPack makes it, checked without installing it on
# this machine: its control fields (the version is the project's, its
# Depends from the libraries the program links and opens), its files (those
# of an install, nothing of the tests), the unpacked program's --version and
# --help, and the validators a distribution runs: desktop-file-validate,
# appstreamcli and lintian.
#
#   package-test.sh <build folder> <app id> <command> <app name> <version> "<icon sizes>"
#
# ORVIK_PACKAGE_KEEP=<folder>: copy the package and the validators' output there.
set -euo pipefail

ORVIK_WORK_NAME=package
# shellcheck source=tests/packaging/packaging-common.sh
source "$(dirname "$0")/packaging-common.sh"

# ---------------------------------------------------------------- build it
(cd "$BUILD_DIR" && cpack -G DEB -B "$WORK/cpack") >"$WORK/cpack.log" 2>&1 \
    || { cat "$WORK/cpack.log" >&2; fail "cpack failed"; }
DEB="$WORK/cpack/${COMMAND}_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$DEB" ] || { ls "$WORK/cpack" >&2; fail "no $(basename "$DEB")"; }

# ---------------------------------------------------------------- control fields
field() { dpkg-deb -f "$DEB" "$1"; }
[ "$(field Package)" = "$COMMAND" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$VERSION" ] || fail "Version: $(field Version), the project's is $VERSION"
[ "$(field Section)" = sound ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends="$(field Depends)"
# Found by dpkg-shlibdeps (linked), and named for what JUCE opens at run time.
for library in libc6 libasound2 libcurl4 libfreetype6 libx11-6 libxext6 libxrandr2 libxinerama1 libxcursor1 libxss1; do
    [[ ", $depends," == *", $library"[\ ,]* ]] || fail "Depends has no $library: $depends"
done

# ---------------------------------------------------------------- files
actual="$(dpkg-deb -c "$DEB" | awk '$1 !~ /^d/ { sub(/^\.\/usr\//, "", $6); print $6 }' | LC_ALL=C sort)"
if [ "$actual" != "$(expected_files)" ]; then
    diff <(expected_files) <(echo "$actual") >&2 || true
    fail "the package's files differ from an install's (< expected, > packaged)"
fi

dpkg-deb -x "$DEB" "$WORK/root"
check_installed_tree "$WORK/root/usr"
if readelf -S "$WORK/root/usr/bin/$COMMAND" | grep -q '\.debug_info'; then
    fail "the packaged program is not stripped"
fi

# ---------------------------------------------------------------- the unpacked program
version="$("$WORK/root/usr/bin/$COMMAND" --version)" || fail "--version failed"
[ "$version" = "$APP_NAME $VERSION" ] || fail "--version says \"$version\""
"$WORK/root/usr/bin/$COMMAND" --help >"$WORK/help" || fail "--help failed"
grep -q "^Usage: $COMMAND " "$WORK/help" || fail "--help shows no usage line"

# ---------------------------------------------------------------- validators
desktop-file-validate "$WORK/root/usr/share/applications/$APP_ID.desktop" >"$WORK/desktop-file-validate.txt" 2>&1 \
    || { cat "$WORK/desktop-file-validate.txt" >&2; fail "desktop-file-validate"; }
[ ! -s "$WORK/desktop-file-validate.txt" ] || { cat "$WORK/desktop-file-validate.txt" >&2; fail "desktop-file-validate has remarks"; }

# --pedantic shows everything; --strict fails on warnings too, not only on errors.
appstreamcli validate --no-net --strict --pedantic "$WORK/root/usr/share/metainfo/$APP_ID.metainfo.xml" \
    >"$WORK/appstreamcli.txt" 2>&1 || { cat "$WORK/appstreamcli.txt" >&2; fail "appstreamcli validate"; }

# Errors and warnings fail; an overridden tag (each explained in the
# package's override file) is shown but does not.
lintian --fail-on error,warning --display-info --show-overrides "$DEB" >"$WORK/lintian.txt" 2>&1 \
    || { cat "$WORK/lintian.txt" >&2; fail "lintian"; }

for report in desktop-file-validate appstreamcli lintian; do
    echo "== $report"
    cat "$WORK/$report.txt"
done

if [ -n "${ORVIK_PACKAGE_KEEP:-}" ]; then
    mkdir -p "$ORVIK_PACKAGE_KEEP"
    cp "$DEB" "$WORK"/*.txt "$ORVIK_PACKAGE_KEEP/"
fi
echo "PASS: $(basename "$DEB")"
