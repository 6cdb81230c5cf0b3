#!/usr/bin/python3
"""The Reality Check, the SPA and StepM in plain numpy, by the definitions of docs/estimators.md,
timed at T 1050, K 80, B 1000, L 32 beside bench_snooping (the library's RC + SPA + StepM on one
thread), with the ratio printed.

    /usr/bin/python3 bench/snooping_numpy.py [build/release/bench/bench_snooping]

Plain means what a researcher would write: each replicate's resampled series is built from its
stationary-bootstrap indices and averaged (d[idx].mean), not summed from prefix sums; each test
draws its own replicates, as the library does. numpy's own generator makes the draws, so the
p-values are not the library's, only their definitions.
"""
import json
import subprocess
import sys
import time

import numpy as np

T, K, B = 1050, 80, 1000
L = round(np.sqrt(T))
ALPHA = 0.05


def bootstrap_indices(rng, steps, length, replicates):
    """Stationary bootstrap: blocks of uniform start and geometric length of mean `length`,
    circular, cut at `steps`; one index row per replicate."""
    blocks = int(np.ceil(4 * steps / length)) + 20
    while True:
        starts = rng.integers(0, steps, (replicates, blocks))
        lengths = rng.geometric(1.0 / length, (replicates, blocks))
        ends = np.cumsum(lengths, axis=1)
        if (ends[:, -1] >= steps).all():
            break
    t = np.arange(steps)
    idx = np.empty((replicates, steps), dtype=np.int64)
    for r in range(replicates):
        j = np.searchsorted(ends[r], t, side="right")
        offset = t - (ends[r, j] - lengths[r, j])
        idx[r] = (starts[r, j] + offset) % steps
    return idx


def replicate_means(d, idx, batch=50):
    out = np.empty((idx.shape[0], d.shape[1]))
    for b in range(0, idx.shape[0], batch):
        out[b:b + batch] = d[idx[b:b + batch]].mean(axis=1)
    return out


def reality_check(d, rng):
    mean = d.mean(axis=0)
    root = np.sqrt(d.shape[0])
    v = (root * mean).max()
    boot = replicate_means(d, bootstrap_indices(rng, d.shape[0], L, B))
    return ((root * (boot - mean)).max(axis=1) >= v).mean()


def spa(d, rng):
    n = d.shape[0]
    mean = d.mean(axis=0)
    root = np.sqrt(n)
    boot = replicate_means(d, bootstrap_indices(rng, n, L, B))
    w = (root * boot).std(axis=0)
    use = w > 0
    mean, boot, w = mean[use], boot[:, use], w[use]
    stat = max(0.0, (root * mean / w).max())
    threshold = -np.sqrt(max(0.0, 2 * np.log(np.log(n))))
    centres = [np.maximum(mean, 0), np.where(root * mean / w >= threshold, mean, 0), mean]
    return [(np.maximum(0, (root * (boot - g) / w).max(axis=1)) >= stat).mean() for g in centres]


def stepm(d, rng, alpha=ALPHA):
    n = d.shape[0]
    mean = d.mean(axis=0)
    root = np.sqrt(n)
    centred = root * (replicate_means(d, bootstrap_indices(rng, n, L, B)) - mean)
    active = np.ones(d.shape[1], dtype=bool)
    found = []
    while active.any():
        maxima = np.sort(centred[:, active].max(axis=1))
        critical = maxima[B - 1 - min(int(np.floor(alpha * B + 1e-9)), B - 1)]
        now = active & (root * mean > critical)
        if not now.any():
            break
        found.extend(np.flatnonzero(now).tolist())
        active &= ~now
    return found


def library_ms(path):
    out = subprocess.run([path, "--benchmark_filter=BM_RcSpaStepM$", "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    for b in json.loads(out)["benchmarks"]:
        if b["name"].endswith("_median"):
            return b["cpu_time"] if b["time_unit"] == "ms" else b["cpu_time"] / 1e6
    raise RuntimeError("bench_snooping printed no median")


def main():
    rng = np.random.default_rng(1)
    d = rng.standard_normal((T, K))
    d[:, 3] += 0.2  # one column with an edge, so that StepM takes a step
    times = []
    for _ in range(3):
        start = time.process_time()
        rc = reality_check(d, rng)
        p = spa(d, rng)
        found = stepm(d, rng)
        times.append(time.process_time() - start)
    numpy_ms = 1000 * sorted(times)[1]
    print(f"numpy RC + SPA + StepM at T {T}, K {K}, B {B}, L {L}: {numpy_ms:.1f} ms a pair "
          f"(median of 3; RC p {rc:.3f}, SPA p {p[0]:.3f}/{p[1]:.3f}/{p[2]:.3f}, "
          f"StepM {len(found)} columns)")
    if len(sys.argv) > 1:
        lib = library_ms(sys.argv[1])
        print(f"library (bench_snooping, one thread): {lib:.2f} ms a pair")
        print(f"ratio numpy / library: {numpy_ms / lib:.0f}")


if __name__ == "__main__":
    main()
