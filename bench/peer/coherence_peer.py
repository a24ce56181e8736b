#!/usr/bin/python3
"""Our own numpy implementation of the coherence calculator's resampling and
scoring, the peer that the C++ core is measured against.

It reads a beat stream (one interval in ms a line, as bench/peer_stream
writes it), resamples it onto the 2 Hz grid and scores every grid point as
the calculator does when fed beat by beat: a score at the 40th point and
every 10th after it, over the last 128 points. With --check it compares its
score records with the C++ ones; it prints the time of the whole computation
(best and median of --repeat runs).

The resampling is vectorised for the streams the benchmark uses: every beat
valid and at least one grid step long, none marked by the live outlier
check. Then each beat yields at least one grid point, every beat is the
anchor of the next, and the calculator's sequential rules reduce to array
operations; the peer refuses other streams rather than resample them wrongly.
"""

import argparse
import json
import sys
import time

import numpy as np

GRID_STEP = 0.5
WINDOW = 128
FIRST_SCORE = 40
SCORE_EVERY = 10
LAST_BIN = 25
START_BIN, END_BIN = 2, 17
# Rows {low, high} of the calculator's thresholds by challenge level.
THRESHOLDS = {0: (0.0, 0.0), 1: (float(np.float32(0.6)), 1.5), 2: (float(np.float32(0.9)), 7.0),
              3: (5.0, 55.0), 4: (55.0, 400.0)}


def outlier_marks(beats):
    """The live outlier check (artifact policy on) over the whole stream:
    True where the calculator would mark a beat."""
    n = len(beats)
    count = np.arange(1, n + 1, dtype=np.float64)
    mean = np.cumsum(beats) / count
    dev = mean - beats
    squares = np.cumsum(np.where(np.arange(n) > 0, dev * dev, 0.0))
    deviation = np.sqrt(squares / count)
    marks = np.zeros(n, dtype=bool)
    if n < 6:
        return marks
    # Candidate i is checked when beat i + 1 arrives, with the history sum
    # and the deviation as they stand then.
    i = np.arange(4, n - 1)
    history_seconds = np.cumsum(beats)[i + 1] / 1000.0
    window_mean = (beats[i - 4] + beats[i - 3] + beats[i - 2] + beats[i - 1]) / 4.0
    c, p, nxt, s = beats[i], beats[i - 1], beats[i + 1], deviation[i + 1]
    extremum = ((c > p) & (c > nxt)) | ((c < p) & (c < nxt))
    hit = (history_seconds > 20.0) & (np.abs(c - window_mean) > 2 * s) & extremum & (
        np.abs(nxt - c) > s)
    marks[i] = hit
    return marks


def resample(beats):
    """Grid points (time, value) and, for each point, the time of the last
    point of its beat's batch, for beats fed one by one without a flush."""
    if np.any((beats < 500) | (beats > 2000)) or np.any(outlier_marks(beats)):
        raise ValueError("stream outside the peer's resampling domain")
    # Beat i is resampled when beat i + 1 arrives: all but the last.
    c = beats[:-1]
    ends = np.cumsum(c / 1000.0)  # T_i: elapsed after beat i, as the calculator adds it
    t0 = c[0] / 1000.0
    count = int(np.floor((ends[-1] - t0) / GRID_STEP)) + 2
    steps = np.full(count, GRID_STEP)
    steps[0] = t0
    grid = np.add.accumulate(steps)  # the calculator's chain of additions
    grid = grid[grid < ends[-1]]
    owner = np.searchsorted(ends, grid, side="right")  # first beat ending after the point
    values = np.empty(len(grid))
    values[0] = c[0]
    rest = owner[1:]
    start, end = ends[rest - 1], ends[rest]
    slope = (c[rest] - c[rest - 1]) / ((end - start) * 1000.0) * 1000.0
    values[1:] = (grid[1:] - start) * slope + c[rest - 1]
    last_of_owner = np.searchsorted(owner, owner, side="right") - 1
    return grid, values, grid[last_of_owner]


_hann = {}


def hann(m):
    if m not in _hann:
        k = np.arange(m)
        _hann[m] = 0.5 * (1.0 - np.cos(2.0 * np.pi * k / (m - 1))) if m > 1 else np.ones(1)
    return _hann[m]


def detrend(windows):
    """Residuals of the least-squares line, the abscissa starting at each
    window's first value and rising by 500 per point."""
    m = windows.shape[1]
    x = windows[:, :1] + 500.0 * np.arange(m)
    sx, sxx = x.sum(axis=1), (x * x).sum(axis=1)
    sy, sxy = windows.sum(axis=1), (x * windows).sum(axis=1)
    slope = (sxy * m - sy * sx) / (sxx * m - sx * sx)
    intercept = sy / m - slope * sx / m
    return windows - (slope[:, None] * x + intercept[:, None])


def centred(weighted):
    """The non-zero values of each row, in order, centred in 128 slots."""
    out = np.zeros((weighted.shape[0], WINDOW))
    nonzero = weighted != 0
    z = nonzero.sum(axis=1)
    for row in np.unique(z):
        rows = z == row
        out[rows, (WINDOW - row) // 2:(WINDOW - row) // 2 + row] = weighted[rows][nonzero[rows]].reshape(-1, row)
    return out


def spectra(points, ns):
    """Power spectra (bins 0 to 64, bin 0 cleared) of the windows that end
    at the given point counts."""
    full = ns >= WINDOW
    rows = []
    if np.any(~full):
        for n in ns[~full]:
            w = points[:n][None, :]
            rows.append(centred(hann(n) * detrend(w)))
    if np.any(full):
        idx = ns[full][:, None] - WINDOW + np.arange(WINDOW)
        rows.append(centred(hann(WINDOW) * detrend(points[idx])))
    x = np.vstack(rows)
    spectrum = np.abs(np.fft.rfft(x, axis=1)) ** 2 / (WINDOW / 2.0 * WINDOW)
    spectrum[:, 0] = 0
    return spectrum


def scores(spectrum, level):
    candidates = (spectrum[:, 1:-1] > spectrum[:, :-2]) & (spectrum[:, 1:-1] > spectrum[:, 2:])
    j = np.arange(1, spectrum.shape[1] - 1)
    candidates &= (j >= START_BIN) & (j <= END_BIN)
    masked = np.where(candidates, spectrum[:, 1:-1], -np.inf)
    peak = np.where(candidates.any(axis=1), masked.argmax(axis=1) + 1, 0)
    sums = np.concatenate([np.zeros((len(spectrum), 1)), np.cumsum(spectrum, axis=1)], axis=1)

    def band(first, last):  # sum of bins first..last, empty when last < first
        first = np.maximum(first, 0)
        return np.where(last >= first, sums[np.arange(len(sums)), last + 1] - sums[np.arange(len(sums)), first], 0.0)

    peak_power = band(peak - 1, np.minimum(peak + 1, LAST_BIN))
    below = np.where(peak > 2, peak_power / np.maximum(band(np.ones_like(peak), np.minimum(peak - 2, LAST_BIN)), 1.0), 1.0)
    above = band(peak + 2, np.full_like(peak, LAST_BIN))
    ratio = peak_power / np.maximum(above, 1.0) * below
    low, high = THRESHOLDS[level]
    levels = np.where(ratio < low, 0, np.where(ratio < high, 1, 2))
    accumulated = np.empty(len(levels), dtype=np.int64)
    acc = 0
    for k, lv in enumerate(levels.tolist()):
        acc = (acc - 1 if acc > 0 else acc) if lv == 0 else acc + lv
        accumulated[k] = acc
    score = np.log(1.0 + ratio).astype(np.float32).astype(np.float64)
    return levels, accumulated, score, ratio.astype(np.float32).astype(np.float64), np.cumsum(score)


def run(beats, level):
    grid, values, stamp = resample(beats)
    ns = np.arange(FIRST_SCORE, len(values) + 1, SCORE_EVERY)
    spectrum = spectra(values, ns)
    levels, accumulated, score, ratio, achievement = scores(spectrum, level)
    return {"time": stamp[ns - 1], "level": levels, "accumulated": accumulated, "score": score,
            "ratio": ratio, "achievement": achievement, "spectrum": spectrum[:, :65]}


def check(result, path):
    """Compares with the C++ records: integers exactly, doubles to 1e-9
    relative, the single-precision fields to one unit of their last place,
    spectra to 1e-9 of each record's largest bin."""
    rows = np.loadtxt(path, ndmin=2)
    if len(rows) != len(result["level"]):
        return "%d records instead of %d" % (len(result["level"]), len(rows))
    problems = []
    for name, col in (("level", 1), ("accumulated", 2)):
        if not np.array_equal(result[name], rows[:, col].astype(np.int64)):
            problems.append(name)
    for name, col, tol in (("time", 0, 1e-9), ("achievement", 5, 1e-6), ("score", 3, 2e-7),
                           ("ratio", 4, 2e-7)):
        if not np.allclose(result[name], rows[:, col], rtol=tol, atol=0):
            problems.append(name)
    ours, theirs = result["spectrum"], rows[:, 6:]
    scale = np.maximum(theirs.max(axis=1, keepdims=True), 1e-300)
    if np.max(np.abs(ours - theirs) / scale) > 1e-9:
        problems.append("spectrum")
    return ", ".join(problems)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--beats", required=True)
    parser.add_argument("--check")
    parser.add_argument("--level", type=int, default=2)
    parser.add_argument("--repeat", type=int, default=20)
    args = parser.parse_args()
    beats = np.loadtxt(args.beats)
    result = run(beats, args.level)
    if args.check:
        problem = check(result, args.check)
        if problem:
            print("peer: differs from the C++ scores: " + problem, file=sys.stderr)
            return 1
    times = []
    for _ in range(args.repeat):
        start = time.perf_counter()
        run(beats, args.level)
        times.append(time.perf_counter() - start)
    print(json.dumps({"beats": len(beats), "scores": int(len(result["level"])),
                      "best_ms": min(times) * 1e3, "median_ms": float(np.median(times)) * 1e3}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
