#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need,
# and the sensors' udev rule.
# Safe to run again: only missing packages are installed, and the package
# lists are refreshed at most once per run, only when something is missing.
set -euo pipefail

PACKAGES=(
    locales
    # toolchain
    build-essential cmake ninja-build ccache pkg-config git
    # clang with libFuzzer and the sanitizer runtimes, for the fuzz targets
    clang libclang-rt-14-dev
    # Qt 5.15 and the modules the program uses
    qtbase5-dev qtbase5-dev-tools libqt5sql5-sqlite qtmultimedia5-dev
    libqt5svg5-dev libqt5xmlpatterns5-dev qttools5-dev-tools libqt5webkit5-dev
    # the media player service and the decoders behind it for every sound
    # format the preferences offer (AIFF, MIDI: -bad; WMA's container: -ugly;
    # AAC, WMA: libav), and gst-launch-1.0, with which the tests encode them
    libqt5multimedia5-plugins gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    gstreamer1.0-plugins-ugly gstreamer1.0-libav gstreamer1.0-tools
    # libraries
    libeigen3-dev libhidapi-dev qtkeychain-qt5-dev libbenchmark-dev libre2-dev
    # the benchmarks' numpy peer of the coherence scoring
    python3-numpy
    # fonts standing in for the macOS families
    fonts-liberation fonts-dejavu-core
    # test environment
    xvfb xauth dbus dbus-x11 gnome-keyring libsecret-tools sqlite3 poppler-utils openssl
    # a network namespace of its own for each test program (ip brings its loopback up)
    iproute2
    # the desktop MIME database the program and Uninstall register with and refresh
    shared-mime-info
)

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
    SUDO=(sudo)
fi

# The udev rule that gives the logged-in user the sensors' hidraw nodes, when
# udev has none yet. Without it the program still runs, and says so.
rule=70-kyrona-sensors.rules
if [ ! -e "/etc/udev/rules.d/$rule" ] && [ ! -e "/usr/lib/udev/rules.d/$rule" ]; then
    echo "install-deps: installing the sensors' udev rule into /etc/udev/rules.d" >&2
    "${SUDO[@]}" install -D -m 0644 "$(dirname "$0")/../driver/udev/$rule" \
        "/etc/udev/rules.d/$rule" ||
        echo "install-deps: could not install $rule; Repair System Extension... does it later" >&2
fi

missing=()
for p in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    "${SUDO[@]}" apt-get update -qq
    "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# A German locale: the tests check that text meant for other programs does
# not follow the user's locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    "${SUDO[@]}" sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'de_DE.UTF-8 UTF-8' | "${SUDO[@]}" tee -a /etc/locale.gen >/dev/null
    "${SUDO[@]}" locale-gen >/dev/null
fi
