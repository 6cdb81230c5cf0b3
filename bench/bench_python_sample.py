"""zorvane.sample against zorvane-cli sample on the same study: wall time and peak memory, each
run in a fresh process (so that its peak resident size is its own), best of the repeats.

    PYTHONPATH=build/release/python /usr/bin/python3 bench/bench_python_sample.py \
        --cli build/release/cli/zorvane-cli [--repeats 3] [--report]

The call alone is timed; the tool's run is its whole process. The study is that of the note: a million pairs of length 1050 from the counter generator. The
package keeps every pair (its pairs DataFrame); the tool prints its summary only (--json), with
--report the carry-over too on both sides. The load average is printed beside the figures, as
the machine may be shared.
"""

import argparse
import json
import os
import resource
import subprocess
import sys
import time

STUDY = {"seed": 1, "sample_volume": 1_000_000, "length": 1050, "generator": "counter"}

# The call alone is timed (the import of numpy, pandas and the package, about 0.3 s, is not);
# the peak is the whole process's.
PYTHON_RUN = r"""
import json, resource, sys, time
import pandas as pd
import zorvane
from zorvane import _core, _results
keywords = json.loads(sys.argv[1])
start = time.perf_counter()
if sys.argv[2] == "json":
    # The package's earlier way: the tool's command line in-process, its JSON text, a DataFrame
    # from the parsed pair objects.
    args = ["sample"] + [f"--{k.replace('_', '-')}={v}" for k, v in keywords.items()
                         if k != "report"] + ["--json", "--pairs"]
    args += ["--report"] if keywords.get("report") else []
    status, out, err = _core.run(args)
    data = _results.from_json(json.loads(out))
    data["pairs"] = pd.DataFrame(data["pairs"])
    study = data
else:
    study = zorvane.sample(progress=False, **keywords)
seconds = time.perf_counter() - start
assert len(study["pairs"]) == keywords["sample_volume"]
usage = resource.getrusage(resource.RUSAGE_SELF)
print(json.dumps({"seconds": seconds, "peak_mb": usage.ru_maxrss / 1024,
                  "cpu": usage.ru_utime + usage.ru_stime}))
"""


def python_once(keywords, way="direct"):
    done = subprocess.run([sys.executable, "-c", PYTHON_RUN, json.dumps(keywords), way],
                          capture_output=True, text=True, check=True)
    figures = json.loads(done.stdout)
    return figures["seconds"], figures["peak_mb"], figures["cpu"]


def cli_once(path, keywords):
    args = [path, "sample", "--json"]
    for key, value in keywords.items():
        if key == "report":
            args += ["--report"] if value else []
        else:
            args.append(f"--{key.replace('_', '-')}={value}")
    # A wrapper process whose only child is the tool, so that its children's peak is the tool's.
    wrapper = (
        "import resource, subprocess, sys, time\n"
        "start = time.perf_counter()\n"
        "subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
        "usage = resource.getrusage(resource.RUSAGE_CHILDREN)\n"
        "print(time.perf_counter() - start, usage.ru_maxrss / 1024, "
        "usage.ru_utime + usage.ru_stime)\n")
    done = subprocess.run([sys.executable, "-c", wrapper, *args], capture_output=True,
                          text=True, check=True)
    seconds, peak, cpu = map(float, done.stdout.split())
    return seconds, peak, cpu


def best(runs):
    """Best wall time, largest peak and least processor time of the runs."""
    return (min(run[0] for run in runs), max(run[1] for run in runs),
            min(run[2] for run in runs))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True, help="the zorvane-cli to compare with")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--report", action="store_true", help="the carry-over report too")
    parser.add_argument("--json-too", action="store_true",
                        help="also the earlier way: the tool's command line and its JSON text")
    options = parser.parse_args()
    keywords = dict(STUDY, report=options.report)
    # Taken in turns, so that load from other work falls on both alike.
    ways = {"tool": lambda: cli_once(options.cli, keywords),
            "python": lambda: python_once(keywords)}
    if options.json_too:
        ways["json"] = lambda: python_once(keywords, "json")
    runs = {name: [] for name in ways}
    for _ in range(options.repeats):
        for name, run in ways.items():
            runs[name].append(run())
    tool_seconds, tool_peak, tool_cpu = best(runs["tool"])
    print(f"{os.cpu_count()} cores, load {os.getloadavg()[0]:.1f}; "
          f"{'with' if options.report else 'without'} the report; best of {options.repeats}")
    print(f"zorvane-cli sample (summary): {tool_seconds:6.2f} s, peak {tool_peak:6.0f} MB, "
          f"processor {tool_cpu:6.1f} s")
    names = {"python": "zorvane.sample (pairs):      ", "json": "through the tool's JSON:     "}
    for name in [n for n in ("python", "json") if n in runs]:
        seconds, peak, cpu = best(runs[name])
        print(f"{names[name]} {seconds:6.2f} s, peak {peak:6.0f} MB, processor {cpu:6.1f} s; "
              f"{seconds / tool_seconds:.2f} times the tool's time, "
              f"{cpu / tool_cpu:.2f} times its processor time")

if __name__ == "__main__":
    main()
