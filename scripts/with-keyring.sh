#!/usr/bin/env bash
# Runs a command with an unlocked gnome-keyring on the current D-Bus session
# bus, so that the credential store talks to a real Secret Service. Meant to
# run inside `dbus-run-session`; the keyring files live in a temporary folder
# that is removed afterwards.
set -euo pipefail

if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "with-keyring: no D-Bus session bus; run inside dbus-run-session" >&2
    exit 2
fi

keyring_root=$(mktemp -d "${TMPDIR:-/tmp}/kykeyring.XXXXXX")
cleanup() {
    if [ -n "${GNOME_KEYRING_PID:-}" ]; then
        kill "$GNOME_KEYRING_PID" 2>/dev/null || true
    fi
    rm -rf "$keyring_root"
}
trap cleanup EXIT

mkdir -p "$keyring_root/data" "$keyring_root/runtime"
chmod 700 "$keyring_root/runtime"

# The daemon keeps its keyrings below XDG_DATA_HOME; --unlock creates the
# "login" keyring with this password, which becomes the default collection.
keyring_env=$(printf '%s' "kyrona-test" |
    XDG_DATA_HOME="$keyring_root/data" XDG_RUNTIME_DIR="$keyring_root/runtime" \
    gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)
eval "$(printf '%s\n' "$keyring_env" | sed -n 's/^\(GNOME_KEYRING_[A-Z_]*=.*\)$/export \1/p')"
XDG_DATA_HOME="$keyring_root/data" XDG_RUNTIME_DIR="$keyring_root/runtime" \
    gnome-keyring-daemon --start --components=secrets >/dev/null

# Tests that write the program's own keyring items check for this mark, so
# they never run against a developer's real login keyring.
export KY_TEST_KEYRING_DIR="$keyring_root"

"$@"
