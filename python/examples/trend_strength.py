#!/usr/bin/python3
"""Over-fitting against trend strength: pbo and premium of the optimiser's choice as the trend
grows against the noise, for a short and a long series.

    python3 python/examples/trend_strength.py [--out trend_strength.png]
    python3 python/examples/trend_strength.py --local-cluster 4
    python3 python/examples/trend_strength.py --scheduler tcp://host:8786

Each point is a sample study of 2006 base/test pairs; its replicates share their seeds across
the points (common random numbers), and the error bars are 2 standard errors over them. With
--local-cluster or --scheduler the rows run as tasks on a dask.distributed cluster; the figures
are the same.
"""

import argparse
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import zorvane  # noqa: E402

GRID = {
    "vary": {"length": [250, 1050], "angle_variation": "0:0.08:17"},
    "replicates": 8,
    "sample_volume": 2006,
    "noise": 0.1,
    "seed": 1,
}


# A few seconds' worth of the same, for a check that the script runs and draws.
QUICK = dict(GRID, vary={"length": [250, 1050], "angle_variation": "0:0.08:3"}, replicates=2,
             sample_volume=50)


def run(grid, client=None):
    start = time.monotonic()
    rows = zorvane.sweep(**grid, client=client)
    print(f"{len(rows)} studies in {time.monotonic() - start:.1f} s")
    return rows


def plot(rows, path):
    figure, axes = plt.subplots(1, 2, figsize=(11, 4.2), constrained_layout=True)
    # The dashed lines: what a setting chosen at random gives (the pbo's null_pbo, 0.5 for the
    # 80 settings searched here).
    panels = [("pbo", "pbo (share of pairs at or below the test median)",
               rows["null_pbo"].iloc[0]),
              ("premium", "premium (test income over a random setting)", 0.0)]
    for axis, (column, label, neutral) in zip(axes, panels):
        for length, group in rows.groupby("length"):
            points = group.groupby("angle_variation")[column]
            mean = points.mean()
            error = 2 * points.std(ddof=1) / points.count() ** 0.5
            axis.errorbar(mean.index, mean.values, yerr=error.values, marker="o", capsize=3,
                          label=f"length {length}")
        axis.axhline(neutral, color="grey", linewidth=0.8, linestyle="--")
        axis.set_xlabel("angle variation (spread of the trend's slope; noise 0.1)")
        axis.set_ylabel(label)
        axis.grid(alpha=0.3)
        axis.legend()
    replicates = rows["replicate"].nunique()
    figure.suptitle(f"Carry-over against trend strength: {rows['sample_volume'].iloc[0]} pairs "
                    f"a study, {replicates} replicates, error bars 2 s.e.")
    figure.savefig(path, dpi=110)
    print(f"wrote {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default="trend_strength.png", help="the picture (PNG or SVG)")
    parser.add_argument("--quick", action="store_true", help="a small grid, to try the script")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--local-cluster", type=int, metavar="WORKERS",
                       help="run the rows on a local dask cluster of this many processes")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run the rows on the dask cluster of this scheduler")
    options = parser.parse_args()
    grid = QUICK if options.quick else GRID
    if options.scheduler:
        from distributed import Client
        with Client(options.scheduler) as client:
            rows = run(grid, client)
    elif options.local_cluster:
        from distributed import Client, LocalCluster
        with LocalCluster(n_workers=options.local_cluster, threads_per_worker=1) as cluster, \
                Client(cluster) as client:
            rows = run(grid, client)
    else:
        rows = run(grid)
    plot(rows, options.out)


if __name__ == "__main__":
    main()
