# Shared by the install and package tests: their arguments, their work
# folder, what an install under a prefix holds, and checks on it.
#
# Sourced with the test's own arguments:
#   <build folder> <app id> <command> <app name> <version> "<icon sizes>"
# and the name of its work folder, as ORVIK_WORK_NAME, set before.

BUILD_DIR="$1"
APP_ID="$2"
COMMAND="$3"
APP_NAME="$4"
VERSION="$5"
ICON_SIZES="$6"

fail() { echo "FAIL: $*" >&2; exit 1; }

WORK="$(mktemp -d "${TMPDIR:-/tmp}/orvik-$ORVIK_WORK_NAME.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT

# The files an install holds, relative to its prefix, sorted.
expected_files() {
    {
        echo "bin/$COMMAND"
        echo "share/applications/$APP_ID.desktop"
        echo "share/metainfo/$APP_ID.metainfo.xml"
        echo "share/icons/hicolor/scalable/apps/$APP_ID.svg"
        local size
        for size in $ICON_SIZES; do echo "share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"; done
        echo "share/man/man1/$COMMAND.1.gz"
        echo "share/doc/$COMMAND/copyright"
        echo "share/doc/$COMMAND/changelog.gz"
    } | LC_ALL=C sort
}

# check_installed_tree <root of the prefix>: exactly the expected files, each
# what it should be.
check_installed_tree() {
    local root="$1" actual
    actual="$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)"
    if [ "$actual" != "$(expected_files)" ]; then
        diff <(expected_files) <(echo "$actual") >&2 || true
        fail "the installed files differ from the expected ones (< expected, > installed)"
    fi

    [ -x "$root/bin/$COMMAND" ] || fail "bin/$COMMAND is not executable"

    local size
    for size in $ICON_SIZES; do
        local png="$root/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
        [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "$png is not ${size}x${size}"
    done

    local desktop="$root/share/applications/$APP_ID.desktop"
    entry() { sed -n "s/^$1=//p" "$desktop"; }
    [ "$(entry Exec)" = "$COMMAND" ] || fail "the desktop entry's Exec is \"$(entry Exec)\""
    [ "$(entry Icon)" = "$APP_ID" ] || fail "the desktop entry's Icon is \"$(entry Icon)\""
    [ "$(entry StartupWMClass)" = "$APP_NAME" ] || fail "the desktop entry's StartupWMClass is \"$(entry StartupWMClass)\""

    local metainfo="$root/share/metainfo/$APP_ID.metainfo.xml"
    grep -qF "<id>$APP_ID</id>" "$metainfo" || fail "the metadata's id is not $APP_ID"
    grep -qF "<launchable type=\"desktop-id\">$APP_ID.desktop</launchable>" "$metainfo" \
        || fail "the metadata does not launch $APP_ID.desktop"
    [ "$(grep -c '<release ' "$metainfo")" -eq 1 ] && grep -qF "<release version=\"$VERSION\"" "$metainfo" \
        || fail "the metadata's release is not $VERSION alone"
}
