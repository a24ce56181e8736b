#!/usr/bin/env bash
# Builds the benchmarks in an optimised build (build-bench/) and runs them.
# Arguments are passed to every benchmark (for example --benchmark_filter=Spectrum).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKY_BUILD_TESTS=OFF \
    -DKY_BUILD_BENCHMARKS=ON
cmake --build build-bench --parallel "$(nproc)" --target benchmarks
for b in build-bench/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done
