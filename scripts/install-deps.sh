#!/usr/bin/env bash
# Installs the Debian packages Korvane needs to build, run and test. Safe to run again.
set -euo pipefail

packages=(cmake g++ ninja-build pkg-config ccache qt6-base-dev libqt6opengl6-dev
    libqt6sql6-sqlite qt6-charts-dev qt6-httpserver-dev qcoro-qt6-dev qtkeychain-qt6-dev
    libsecret-1-0 libbenchmark-dev xvfb xauth gnome-keyring dbus poppler-utils fonts-inter
    fonts-liberation2 fonts-noto-color-emoji curl xdg-utils
    libqt6sql6-psql postgresql postgresql-client python3)
# `make package` and its tests: dpkg-shlibdeps for the packages' dependencies, the check of the
# menu entry, and a small Debian system booted in a container to run the service.
packages+=(dpkg-dev desktop-file-utils debootstrap systemd-container)
# The packages' manual pages are made from --help; Debian's checker reads the packages.
packages+=(help2man lintian)
# The server's journal export is checked against an independent accounting engine.
packages+=(hledger)
# The layout check of the C++ sources (tests/lint/check_format.sh).
packages+=(clang-format)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
