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


def _row_task(args, row):
    # Runs on a worker: the row function of the C++ library, nothing else.
    from zorvane import _core as core
    return core.sweep_row(args, row)


def on_cluster(client, args, plan, progress):
    """Every row of the sweep as one task on the client's workers, gathered in row order."""
    count = plan["rows"]
    token = hashlib.sha1(json.dumps(args).encode()).hexdigest()[:16]
    keys = [f"zorvane-sweep-{token}-{row}" for row in range(count)]
    futures = client.map(_row_task, [args] * count, range(count), key=keys)
    index = {future.key: row for row, future in enumerate(futures)}
    rows = [None] * count
    try:
        from distributed import as_completed
        if progress:
            progress("begin", count)
        for future in as_completed(futures):
            rows[index[future.key]] = future.result()
            if progress:
                progress("step", 1)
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
