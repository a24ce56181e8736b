#!/bin/sh
# Runs one test program with its own empty HOME and XDG folders, removed
# afterwards. The D-Bus session (and with it the keyring) is inherited.
root=$(mktemp -d "${TMPDIR:-/tmp}/kytest.XXXXXX") || exit 1
trap 'rm -rf "$root"; exit 130' INT TERM
mkdir -p "$root/home" "$root/config" "$root/data" "$root/cache" "$root/runtime" "$root/tmp"
chmod 700 "$root/runtime"
HOME="$root/home"
XDG_CONFIG_HOME="$root/config"
XDG_DATA_HOME="$root/data"
XDG_CACHE_HOME="$root/cache"
XDG_RUNTIME_DIR="$root/runtime"
TMPDIR="$root/tmp"
export HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_RUNTIME_DIR TMPDIR
cd "$root/home" || exit 1
"$@"
rc=$?
rm -rf "$root"
exit $rc
