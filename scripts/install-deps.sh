#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Safe to run again: only missing packages are installed, and the package
# lists are refreshed at most once per run, only when something is missing.
set -euo pipefail

PACKAGES=(
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # clang with libFuzzer and the sanitizer runtimes, for the fuzz targets
    clang libclang-rt-14-dev
    # Qt 5.15 and the modules the program uses
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite qtmultimedia5-dev
    libqt5svg5-dev libqt5xmlpatterns5-dev qttools5-dev-tools libqt5webkit5-dev
    # libraries
    libeigen3-dev libhidapi-dev qtkeychain-qt5-dev libbenchmark-dev libre2-dev
    # the benchmarks' numpy peer of the coherence scoring
    python3-numpy
    # fonts standing in for the macOS families
    fonts-liberation fonts-dejavu-core
    # test environment
    xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools sqlite3 poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
