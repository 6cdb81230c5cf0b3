"""The matrix estimate's definitions (docs/estimators.md) written plainly with numpy, timed beside
zorvane.estimate on the same matrices, the ratio printed.

    PYTHONPATH=build/release/python python3 bench/matrix_estimate_numpy.py

Exact like zorvane for the sum metric (whole units of 2^k in int64); the Sharpe metric here takes
the squares' sums in float64 (numpy has no 128-bit integers), so a score can differ in its last
bits. Both PBOs are printed.
"""

import itertools
import math
import statistics
import sys
import time

import numpy as np

try:
    import zorvane
except ImportError:  # pragma: no cover
    zorvane = None

EULER = 0.5772156649015329


def units(x):
    """Whole units of 2^k, k the least with every column's sum of |x| within 2^62 units;
    rounded to the nearest, halves away from zero."""
    greatest = np.abs(x).sum(axis=0).max()
    k = 0 if greatest == 0 else math.frexp(greatest)[1] - 62
    while True:
        y = np.ldexp(x, -k)
        a = np.abs(y)
        r = np.floor(a)
        r += (a - r) >= 0.5
        q = (np.sign(y) * r).astype(np.int64)
        if np.abs(q).sum(axis=0, dtype=np.uint64).max() <= 2**62:
            if k > -1100:
                y2 = np.ldexp(x, -(k - 1))
                a2 = np.abs(y2)
                r2 = np.floor(a2)
                r2 += (a2 - r2) >= 0.5
                if r2.max() <= 2**62 and r2.sum(axis=0).max() <= 2**62 and \
                        int(np.abs(r2).astype(np.uint64).sum(axis=0).max()) <= 2**62:
                    k -= 1
                    continue
            return q, k
        k += 1


def estimate(x, blocks=16, metric="sharpe"):
    T, N = x.shape
    S = blocks
    L = T // S
    q, k = units(x)
    q = q[T % S:].reshape(S, L, N)
    b1 = q.sum(axis=1)                                   # S x N
    b2 = (q.astype(np.float64) ** 2).sum(axis=1)         # S x N
    ways = np.array(list(itertools.combinations(range(S), S // 2)))
    m = np.zeros((len(ways), S), dtype=np.int64)
    m[np.arange(len(ways))[:, None], ways] = 1
    in1 = m @ b1
    out1 = b1.sum(axis=0) - in1
    n = (S // 2) * L
    if metric == "sum":
        ins, outs = in1.astype(np.float64), out1.astype(np.float64)
        comparable_in, comparable_out = in1, out1
    else:
        in2 = m.astype(np.float64) @ b2
        out2 = b2.sum(axis=0) - in2

        def sharpe(s1, s2):
            s1 = s1.astype(np.float64)
            d = n * s2 - s1 * s1
            with np.errstate(divide="ignore", invalid="ignore"):
                v = (s1 / n) / np.sqrt(d / (n * (n - 1)))
            return np.where(d > 0, v, -100000.0)

        ins, outs = sharpe(in1, in2), sharpe(out1, out2)
        comparable_in, comparable_out = ins, outs
    chosen = np.argmax(comparable_in, axis=1)
    rows = np.arange(len(ways))
    target = comparable_out[rows, chosen]
    below = (comparable_out < target[:, None]).sum(axis=1)
    equal = (comparable_out == target[:, None]).sum(axis=1)
    r = below + (equal + 1) / 2
    w = r / (N + 1)
    logit = np.log(w / (1 - w))
    pbo = np.mean(logit <= 0)
    # Beside PBO: degradation, loss, dominance.
    xi, yo = ins[rows, chosen], outs[rows, chosen]
    slope, intercept = np.polyfit(xi, yo, 1)
    r2 = np.corrcoef(xi, yo)[0, 1] ** 2
    loss = np.mean(yo < 0)
    a = np.sort(yo)
    pool = np.sort(outs.ravel())
    grid = np.unique(np.concatenate([a, pool]))
    fa = np.searchsorted(a, grid, side="right") / len(a)
    fb = np.searchsorted(pool, grid, side="right") / len(pool)
    first = max(0.0, float(np.max(fa - fb)))
    dx = np.diff(grid, prepend=grid[0])
    ga = np.cumsum(np.concatenate([[0.0], fa[:-1]]) * dx)
    gb = np.cumsum(np.concatenate([[0.0], fb[:-1]]) * dx)
    second = max(0.0, float(np.max(ga - gb)))
    # PSR, DSR, MinTRL of the greatest full-sample Sharpe ratio.
    mean = x.mean(axis=0)
    dev = x - mean
    m2 = (dev ** 2).sum(axis=0)
    sr = np.where(m2 > 0, mean / np.sqrt(m2 / (T - 1)), np.nan)
    best = int(np.nanargmax(sr))
    pm2 = m2[best] / T
    g3 = (dev[:, best] ** 3).sum() / T / pm2 ** 1.5
    g4 = (dev[:, best] ** 4).sum() / T / pm2 ** 2
    s = sr[best]
    spread = 1 - g3 * s + (g4 - 1) / 4 * s * s
    normal = statistics.NormalDist()
    K = N
    sr0 = math.sqrt(np.nanvar(sr, ddof=1)) * ((1 - EULER) * normal.inv_cdf(1 - 1 / K) +
                                              EULER * normal.inv_cdf(1 - 1 / (K * math.e)))
    psr = normal.cdf(s * math.sqrt(T - 1) / math.sqrt(spread))
    dsr = normal.cdf((s - sr0) * math.sqrt(T - 1) / math.sqrt(spread))
    min_trl = 1 + spread * (normal.inv_cdf(0.95) / s) ** 2
    varying = x[:, m2 > 0]
    eig = np.linalg.eigvalsh(np.corrcoef(varying, rowvar=False))
    effective = eig.sum() ** 2 / (eig ** 2).sum()
    return {"pbo": pbo, "slope": slope, "intercept": intercept, "r2": r2, "loss": loss,
            "first": first, "second": second, "psr": psr, "dsr": dsr, "min_trl": min_trl,
            "effective": effective}


def timed(function, repeats):
    best = math.inf
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    rng = np.random.default_rng(7)
    for T, N, repeats in ((1050, 80, 5), (5000, 1000, 1)):
        x = rng.normal(0.0002, 0.01, (T, N))
        for metric in ("sum", "sharpe"):
            plain, ours = timed(lambda: estimate(x, 16, metric), repeats)
            line = f"T {T} x N {N}, S 16, {metric}: numpy {plain:.3f} s, PBO {ours['pbo']:.6f}"
            if zorvane is not None:
                fast, result = timed(lambda: zorvane.estimate(x, 16, metric), repeats)
                line += (f"; zorvane {fast:.3f} s, PBO {result.pbo:.6f}; "
                         f"numpy / zorvane {plain / fast:.1f}")
            print(line)
            sys.stdout.flush()


if __name__ == "__main__":
    main()
