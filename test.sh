#!/usr/bin/env bash
# Builds the project and runs every test.
#
#   ./test.sh                      build in build/ and run the whole suite
#   ./test.sh --sanitize thread    the same under a sanitizer (address, thread,
#                                  undefined) in build-<name>/
#   ./test.sh -- -L sdk            further arguments after -- go to ctest
set -euo pipefail
cd "$(dirname "$0")"

sanitize=""
ctest_extra=()
while [ $# -gt 0 ]; do
    case "$1" in
        --sanitize) sanitize="${2:?--sanitize needs address, thread or undefined}"; shift 2 ;;
        --sanitize=*) sanitize="${1#--sanitize=}"; shift ;;
        --) shift; ctest_extra=("$@"); break ;;
        *) echo "test.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done

case "$sanitize" in
    "") build_dir=build ;;
    address|thread|undefined) build_dir="build-$sanitize" ;;
    *) echo "test.sh: --sanitize takes address, thread or undefined" >&2; exit 2 ;;
esac

bash scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B "$build_dir" -G Ninja -DKY_SANITIZE="$sanitize" -DKY_BUILD_BENCHMARKS=OFF
# A run of chosen tests (a label, a name) builds only the programs they run.
targets=()
if [ ${#ctest_extra[@]} -gt 0 ]; then
    mapfile -t targets < <(python3 scripts/test-targets.py "$build_dir" "${ctest_extra[@]}")
fi
if [ ${#targets[@]} -gt 0 ] && [ -n "${targets[0]}" ]; then
    cmake --build "$build_dir" --parallel "$jobs" --target "${targets[@]}"
else
    cmake --build "$build_dir" --parallel "$jobs"
fi

dbus-run-session -- bash scripts/with-keyring.sh \
    ctest --test-dir "$build_dir" --parallel "$jobs" --output-on-failure \
    --no-tests=error "${ctest_extra[@]}"
