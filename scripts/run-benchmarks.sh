#!/usr/bin/env bash
# Builds the benchmarks in an optimised build (build-bench/) and runs them,
# then scores the one-hour benchmark stream with the C++ core and with its
# numpy peer (bench/peer) in the same run, checks that both give the same
# scores and prints the ratio of their times.
# Arguments are passed to every benchmark (for example --benchmark_filter=Spectrum).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Some benchmarks use the test fixtures (virtual devices, dumps), which the
# tests' build defines; only the benchmarks are built.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKY_BUILD_TESTS=ON \
    -DKY_BUILD_BENCHMARKS=ON
cmake --build build-bench --parallel "$(nproc)" --target benchmarks
for b in build-bench/bench/bench_*; do
    [ -x "$b" ] || continue
    echo "== $(basename "$b")"
    "$b" "$@"
done

# The peer runs under the distribution's Python, where python3-numpy lives.
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "== C++ core against the numpy peer, one hour of beats"
build-bench/bench/peer_stream "$work"
build-bench/bench/bench_coherence --benchmark_filter='^scoreOneHour(BatchPerBeat)?$' \
    --benchmark_repetitions=20 --benchmark_format=json >"$work/cxx.json"
"$python" bench/peer/coherence_peer.py --beats "$work/beats.txt" --check "$work/scores.txt" \
    --repeat 20 >"$work/peer.json"
"$python" - "$work/cxx.json" "$work/peer.json" <<'EOF'
import json
import statistics
import sys

cxx = json.load(open(sys.argv[1]))
unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[cxx["benchmarks"][0]["time_unit"]]
runs = {}
for b in cxx["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["real_time"] * unit)
peer = json.load(open(sys.argv[2]))
print("scores equal: %d score records of %d beats" % (peer["scores"], peer["beats"]))
print("numpy peer:        best %.3f ms, median %.3f ms" % (peer["best_ms"], peer["median_ms"]))
# scoreOneHour keeps one batch and one result for the hour, as rescoring
# does; the other takes a new batch per beat and a new result per point, as
# the live handler does.
for name in ("scoreOneHour", "scoreOneHourBatchPerBeat"):
    best, median = min(runs[name]), statistics.median(runs[name])
    print("C++ %s: best %.3f ms, median %.3f ms; ratio numpy / C++: best %.1f, median %.1f"
          % (name, best, median, peer["best_ms"] / best, peer["median_ms"] / median))
EOF
