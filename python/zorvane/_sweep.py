"""Sweeps: the rows of ``zorvane-cli sweep`` as a DataFrame, computed here or as tasks on a
dask.distributed cluster."""

import hashlib
import json
from collections.abc import Mapping

import numpy as np
import pandas as pd

from . import _core

_DTYPES = {"integer": np.int64, "real": np.float64, "text": object}


def vary_arguments(keywords, vary):
    """The --vary arguments of a dict {parameter: values}. Values are a list (or any iterable)
    of values, or the tool's own text: "0.05,0.1", "0:0.1:11", "log:0.001:0.1:5"."""
    if vary is None:
        return []
    if not isinstance(vary, Mapping):
        raise TypeError(f"vary: expected a dict of parameter to values, got "
                        f"{type(vary).__name__}")
    arguments = []
    for name, values in vary.items():
        if not isinstance(name, str):
            raise TypeError(f"vary: parameter names are strings, got {type(name).__name__}")
        keyword = keywords.parameter(name)
        tool_name = keyword.key if keyword else name
        if isinstance(values, str):
            text = values
        else:
            try:
                items = list(values)
            except TypeError:
                raise TypeError(f"vary: the values of {name} are a list or a string, got "
                                f"{type(values).__name__}") from None
            if keyword is None:  # the tool refuses the name
                text = ",".join(map(str, items))
            else:
                try:
                    text = ",".join(keyword.text(value) for value in items)
                except TypeError as error:
                    raise TypeError(f"vary: {error}") from None
        arguments.append(f"--vary={tool_name}={text}")
    return arguments


def frame(plan, rows):
    """The rows (lists in column order, or dicts) as a DataFrame with a dtype per column."""
    names = [name for name, _ in plan["columns"]]
    data = pd.DataFrame([list(row.values()) if isinstance(row, dict) else row for row in rows],
                        columns=names)
    for name, kind in plan["columns"]:
        data[name] = data[name].astype(_DTYPES[kind])
    return data


# Seconds of one row per unit of work (length x pairs x settings, see _core.sweep_work): 0.4 s
# for length 1050, 2006 pairs and 80 settings under the income criterion on one core.
SECONDS_PER_WORK = 0.4 / (1050 * 2006 * 80)
# A task holds rows of about this many seconds of work, ...
TASK_SECONDS = 1.0
# ... but the sweep makes at least this many tasks per worker thread, so that the last tasks do
# not leave most workers idle, ...
TASKS_PER_THREAD = 8
# ... unless the tasks would hold less than this: a task costs the cluster a millisecond or so.
MIN_TASK_SECONDS = 0.05


def tasks_of(work, threads):
    """Groups rows 0 .. len(work) - 1, of the given work each, into runs of consecutive rows:
    (first, count) pairs in row order. A run holds about TASK_SECONDS of work, less when that
    would make fewer than TASKS_PER_THREAD runs per thread, but not less than MIN_TASK_SECONDS;
    a row longer than that is a run of its own."""
    seconds = [SECONDS_PER_WORK * w for w in work]
    target = min(TASK_SECONDS, sum(seconds) / max(1, TASKS_PER_THREAD * threads))
    target = max(target, MIN_TASK_SECONDS)
    tasks = []
    first, held = 0, 0.0
    for row, cost in enumerate(seconds):
        if row > first and held + cost > target:
            tasks.append((first, row - first))
            first, held = row, 0.0
        held += cost
    if first < len(seconds):
        tasks.append((first, len(seconds) - first))
    return tasks


def _rows_task(args, first, count):
    # Runs on a worker: rows of the C++ library, nothing else.
    from zorvane import _core as core
    return core.sweep_rows(args, first, count)


def on_cluster(client, args, plan, progress):
    """The sweep's rows as tasks of several rows on the client's workers, gathered in row
    order."""
    count = plan["rows"]
    threads = sum(client.nthreads().values()) or 1
    tasks = tasks_of(_core.sweep_work(args), threads)
    token = hashlib.sha1(json.dumps(args).encode()).hexdigest()[:16]
    keys = [f"zorvane-sweep-{token}-{first}-{first + size - 1}" for first, size in tasks]
    futures = client.map(_rows_task, [args] * len(tasks), [first for first, _ in tasks],
                         [size for _, size in tasks], key=keys)
    where = {future.key: task for future, task in zip(futures, tasks)}
    rows = [None] * count
    try:
        from distributed import as_completed
        if progress:
            progress("begin", count)
        for future in as_completed(futures):
            first, size = where[future.key]
            rows[first:first + size] = future.result()
            if progress:
                progress("step", size)
        if progress:
            progress("end", 0)
    except BaseException:
        client.cancel(futures)
        raise
    return rows


def plan_of(keywords, args):
    """The sweep's plan; the tool's refusal as ValueError naming the keyword."""
    try:
        return _core.sweep_plan(args)
    except ValueError as error:
        raise ValueError(keywords.message(str(error))) from None
