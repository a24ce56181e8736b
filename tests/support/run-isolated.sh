#!/bin/sh
# Runs one test program with its own empty HOME and XDG folders, removed
# afterwards. The D-Bus session is inherited, unless KY_OWN_KEYRING names the
# keyring script: then the program gets a D-Bus session and an unlocked
# keyring of its own, so tests that write keyring items never share them and
# may run side by side.
#
# Run as root (as CI runs), the program also gets a network namespace of its
# own with only a loopback: the live-data server's fixed port and the
# stand-in servers then never meet another test's, so tests run side by side.
#
# A call that names its target in a string finds nothing without failing:
# Qt only warns. Any such warning in the program's output fails the test.
if [ -z "${KY_OWN_NETWORK:-}" ] && [ "$(id -u)" = 0 ] && command -v ip >/dev/null &&
    unshare -n true 2>/dev/null; then
    KY_OWN_NETWORK=1 exec unshare -n sh -c 'ip link set lo up && exec sh "$0" "$@"' "$0" "$@"
fi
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
# KY_TEST_EXCEPT names test functions that run as tests of their own: this
# run takes every other function of the program.
if [ -n "${KY_TEST_EXCEPT:-}" ]; then
    program="$1"
    shift
    functions=$("$program" -functions) || exit 1
    set -- "$program" "$@"
    for function in $functions; do
        function="${function%()}"
        case " $KY_TEST_EXCEPT " in
            *" $function "*) ;;
            *) set -- "$@" "$function" ;;
        esac
    done
fi
if [ -n "${KY_OWN_KEYRING:-}" ]; then
    set -- dbus-run-session -- bash "$KY_OWN_KEYRING" "$@"
fi
{
    "$@" 2>&1
    echo $? >"$root/rc"
} | tee "$root/output"
rc=$(cat "$root/rc" 2>/dev/null || echo 1)
if grep -E -e 'QObject::(dis)?connect: No such' -e 'No such (slot|signal)' \
    -e 'QMetaObject::invokeMethod: No such method' \
    -e 'QMetaObject::connectSlotsByName: No matching signal' \
    -e 'QObject::(dis)?connect: Parentheses expected' "$root/output" >"$root/unfound"; then
    echo "FAIL!  : a connection, slot, signal or method named in a string was not found:"
    cat "$root/unfound"
    [ "$rc" -eq 0 ] && rc=1
fi
rm -rf "$root"
exit "$rc"
