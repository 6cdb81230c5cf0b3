"""A 200-row sweep on dask.distributed: 1, 2 and 4 single-thread workers (each its own process),
against the same sweep on one thread here. Prints the wall time of each run and the speed-up
over one worker; the rows are checked equal to the local ones.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_dask.py [--repeats 3]
        [--row-a-task]

Each worker imports the package before the clock starts (a worker does that once in its life).
The figure is the best of the repeats; on a machine shared with other work the load is printed
beside it.
"""

import argparse
import os
import time

import distributed

import zorvane
from zorvane import _sweep

# 20 points x 10 replicates; a row takes about 0.03 s on one core.
SWEEP = {"vary": {"noise": "0:0.2:10", "optimization": "profit,ratio"}, "replicates": 10,
         "seed": 11, "length": 500, "sample_volume": 500, "progress": False}


def timed(run, repeats):
    best, result = float("inf"), None
    for _ in range(repeats):
        start = time.perf_counter()
        result = run()
        best = min(best, time.perf_counter() - start)
    return best, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2, 4])
    parser.add_argument("--row-a-task", action="store_true",
                        help="one row a task, as sweeps ran before tasks of several rows")
    options = parser.parse_args()
    if options.row_a_task:
        _sweep.TASK_SECONDS = _sweep.MIN_TASK_SECONDS = 0.0

    local_seconds, local = timed(lambda: zorvane.sweep(threads=1, **SWEEP), 1)
    print(f"{len(local)} rows; here on one thread: {local_seconds:.2f} s "
          f"(load {os.getloadavg()[0]:.1f}, {os.cpu_count()} cores)")
    one = None
    for workers in options.workers:
        with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=50) as cluster, \
                distributed.Client(cluster) as client:
            client.run(lambda: __import__("zorvane") and None)
            seconds, rows = timed(lambda: zorvane.sweep(client=client, **SWEEP),
                                  options.repeats)
        assert rows.equals(local), "the cluster's rows differ from the local ones"
        one = one or seconds
        print(f"{workers} worker{'s' if workers > 1 else ' '}: {seconds:6.2f} s, "
              f"{one / seconds:4.2f} times one worker (load {os.getloadavg()[0]:.1f})")


if __name__ == "__main__":
    main()
