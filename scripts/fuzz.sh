#!/usr/bin/env bash
# Builds the libFuzzer targets under fuzz/ with clang and runs each for the
# given time, starting from its seed corpus, then prints each target's
# executions and findings. Exits 1 when any target found something.
#
#   scripts/fuzz.sh [seconds] [--jobs N] [--only NAME]
#
#   seconds      time per target (default 60)
#   --jobs N     targets run at once (default and most 4)
#   --only NAME  one target, e.g. fuzz_handhelddump
#
# The build lives in build-fuzz/; the corpus each run grows and the inputs
# that failed (crash-*, leak-*, timeout-*, oom-*) stay under
# build-fuzz/fuzz-runs/<target>/, never in the tree. Replay a finding with
#   build-fuzz/fuzz/<target> build-fuzz/fuzz-runs/<target>/findings/<file>
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=4
only=""
while [ $# -gt 0 ]; do
    case "$1" in
        --jobs) jobs="${2:?--jobs needs a number}"; shift 2 ;;
        --only) only="${2:?--only needs a target name}"; shift 2 ;;
        [0-9]*) seconds="$1"; shift ;;
        *) echo "fuzz.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
if [ "$jobs" -gt 4 ]; then jobs=4; fi
if [ "$jobs" -lt 1 ]; then jobs=1; fi

bash scripts/install-deps.sh

build_dir=build-fuzz
# Warnings stay errors in the ordinary builds; clang warns of other things
# than gcc, and the fuzz build must not stop on those.
CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DKY_FUZZ=ON \
    -DKY_BUILD_TESTS=OFF -DKY_BUILD_BENCHMARKS=OFF -DKY_WARNINGS_FATAL=OFF >/dev/null
mapfile -t targets < "$build_dir/fuzz-targets.txt"
if [ -n "$only" ]; then
    targets=("$only")
fi
cmake --build "$build_dir" --parallel "$(nproc)" --target "${targets[@]}"

runs="$build_dir/fuzz-runs"
mkdir -p "$runs"

run_one() {
    local target="$1"
    local dir="$runs/$target"
    local name="${target#fuzz_}"
    mkdir -p "$dir/corpus" "$dir/findings"
    rm -f "$dir/findings"/*
    # Without a display or keyring the Qt targets stay on their own.
    env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
        ASAN_OPTIONS=detect_leaks=1 \
        LSAN_OPTIONS=suppressions="$PWD/fuzz/lsan.supp" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build_dir/fuzz/$target" -max_total_time="$seconds" -timeout=25 \
        -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$dir/findings/" \
        "$dir/corpus" "fuzz/corpus/$name" >"$dir/log" 2>&1 || true
}
export -f run_one
export build_dir runs seconds

printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
total=0
printf '%-24s %14s %9s\n' target executions findings
for target in "${targets[@]}"; do
    dir="$runs/$target"
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    findings=$(find "$dir/findings" -type f | wc -l)
    if [ -z "$executions" ]; then
        # No final statistics: the target died before or outside a run.
        executions=0
        findings=$((findings > 0 ? findings : 1))
    fi
    printf '%-24s %14s %9s\n' "$target" "$executions" "$findings"
    total=$((total + executions))
    if [ "$findings" -gt 0 ]; then
        status=1
        echo "  $dir/log:" >&2
        grep -m 5 -E 'ERROR|runtime error|SUMMARY' "$dir/log" | sed 's/^/    /' >&2 || true
    fi
done
printf '%-24s %14s\n' total "$total"
exit "$status"
