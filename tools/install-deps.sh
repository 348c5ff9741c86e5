#!/usr/bin/env bash
# Installs the Debian packages that the build, the app and the tests need.
# Quick when everything is there: one dpkg query, no apt at all.
set -euo pipefail

PACKAGES=(
    # build
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev zlib1g-dev libpng-dev libjpeg-dev
    libgtest-dev
    # the app at run time
    libxss1
    # tests: an X server of their own; unzip for the archive fixtures
    xvfb xauth
    unzip
    # synthesised clicks and window captures (window tests, tools/screenshots.sh)
    xdotool imagemagick
    # keeping the machine awake over D-Bus; a private bus for its tests
    libdbus-1-dev dbus
    # the icon's PNGs made from its SVG (tools/make-icons.sh, and its test)
    librsvg2-bin
    # the package's validators: its desktop entry, its AppStream metadata, the .deb
    desktop-file-utils appstream lintian
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Status "installed" only: a package that is unpacked but not configured, or
# removed with its configuration kept, still needs installing.
installed="$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)"

missing=()
for p in "${PACKAGES[@]}"; do
    grep -qxF "$p installed" <<<"$installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    # Only what the packages need: their recommendations would bring in
    # hundreds more (documentation tools, desktop data, speech data).
    $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
