#!/usr/bin/env bash
# Installs the Debian packages that the build, the app and the tests need.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config
    juce-modules-source
    libasound2-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libfreetype-dev libfontconfig1-dev libcurl4-openssl-dev zlib1g-dev libpng-dev libjpeg-dev
    libgtest-dev
    libxss1
    xvfb xauth
    unzip
    libdbus-1-dev dbus
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y "${missing[@]}"
fi
