"""Zorvane from Python: how much of what a strategy optimiser finds on one price series carries
over to another.

The functions compute exactly what the batch tool ``zorvane-cli`` computes, in-process and by
the same code, and take its options as keywords (``--seed-price`` is ``seed_price=``):

- :func:`row`: one base/test run, with its series as numpy arrays;
- :func:`sample`: a sample study, its summary as a dict of the same keys as the tool's JSON,
  its pairs as a pandas DataFrame, and the carry-over report when asked.

A value out of range raises ValueError with the tool's words; a value of the wrong type raises
TypeError. The computations release the GIL, so threads run studies side by side.
"""

import json

import pandas as pd

from . import _core, _progress
from ._options import Keywords
from ._results import Row, RowSide, Sample, from_json

__all__ = ["row", "sample", "Row", "RowSide", "Sample"]

_PROGRESS_DOC = """progress : bool, optional
    Show a progress bar (tqdm): None shows one when tqdm is installed and the output is a
    terminal or a notebook, True whenever tqdm is installed, False never."""


def _run(keywords, args, progress=None):
    """Runs the tool with `args` and returns its JSON output as Python objects."""
    status, out, err = _core.run(args, progress)
    message = err.strip().splitlines()[0] if err.strip() else f"zorvane-cli exited with {status}"
    if status == 2:
        raise ValueError(keywords.message(message))
    if status != 0:
        raise OSError(keywords.message(message))
    return from_json(json.loads(out))


_ROW = Keywords("row")
_SAMPLE = Keywords("sample", {"progress": (None, _PROGRESS_DOC)})


def row(**kwargs):
    args, _ = _ROW.split("row", kwargs)
    return Row(_run(_ROW, args + ["--json", "--series"]))


def sample(**kwargs):
    args, own = _SAMPLE.split("sample", kwargs)
    progress = _progress.bar(own["progress"], "sample")
    data = _run(_SAMPLE, args + ["--json", "--pairs"], progress)
    data["pairs"] = pd.DataFrame(data["pairs"], columns=_pair_columns(data["pairs"]))
    return Sample(data)


def _pair_columns(pairs):
    # The columns of the pair objects, also for a sample whose pairs are not there.
    return list(pairs[0]) if pairs else ["base_income", "base_drawdown", "test_income",
                                         "test_drawdown", "window", "level"]


row.__doc__ = """One base/test run: the search on a base series and its setting traded unchanged
on an independent test series, as ``zorvane-cli row --json --series`` computes it.

Parameters
----------
{parameters}

Returns
-------
Row
    The chosen ``window`` and ``level``, ``best_value``, ``parameters``, ``seed`` and per side
    (``base``, ``test``) income, drawdown, its start and end, entries and the numpy arrays
    ``prices``, ``trend``, ``equity`` and ``signals``.

Raises
------
ValueError
    A value out of range, with the batch tool's words ("length: Length row: enter a whole
    number from 10 to 1050").
TypeError
    A value of the wrong type or an unknown keyword.

Examples
--------
>>> import zorvane
>>> r = zorvane.row(seed=1)
>>> r.window, r.level, r.test.income
>>> r.base.prices[:5]
""".format(parameters=_ROW.doc())
row.__signature__ = _ROW.signature()

sample.__doc__ = """A sample study: many base/test pairs, each optimised on its base series and
traded on its test series, as ``zorvane-cli sample --json --pairs [--report]`` computes it.

The computation releases the GIL and shows a progress bar (see `progress`).

Parameters
----------
{parameters}

Returns
-------
Sample
    A dict with the keys of the tool's JSON: ``seed``, ``parameters``, ``base`` and ``test``
    (min, max, mean, variance and histogram counts of income, drawdown and ratio), ``pairs``
    (a pandas DataFrame: base_income, base_drawdown, test_income, test_drawdown, window,
    level) and, with ``report=True``, ``carry_over`` (pbo, premium, rank correlation, ...).

Raises
------
ValueError
    A value out of range, with the batch tool's words ("sample_volume: Sample volume: enter
    a whole number from 1 to 2006").
TypeError
    A value of the wrong type or an unknown keyword.

Examples
--------
>>> import zorvane
>>> s = zorvane.sample(seed=1, sample_volume=200, report=True)
>>> s["carry_over"]["pbo"], s["carry_over"]["premium"]
>>> s["pairs"].describe()
""".format(parameters=_SAMPLE.doc())
sample.__signature__ = _SAMPLE.signature()
