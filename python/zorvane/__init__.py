"""Zorvane from Python: how much of what a strategy optimiser finds on one price series carries
over to another.

The functions compute exactly what the batch tool ``zorvane-cli`` computes, in-process and by
the same code, and take its options as keywords (``--seed-price`` is ``seed_price=``):

- :func:`row`: one base/test run, with its series as numpy arrays;
- :func:`sample`: a sample study, its summary as a dict of the same keys as the tool's JSON,
  its pairs as a pandas DataFrame, and the carry-over report when asked;
- :func:`sweep`: a grid of sample studies as a pandas DataFrame of the rows of
  ``zorvane-cli sweep``, computed here or as tasks on a dask.distributed cluster;
- :func:`estimate`: the over-fitting estimators on a matrix of returns of one's own strategies
  (``zorvane-cli estimate``);
- :func:`backtest`: the search of any rule's settings and the estimators on a price series of
  one's own (``zorvane-cli backtest``).

A value out of range raises ValueError with the tool's words; a value of the wrong type raises
TypeError. The computations release the GIL, so threads run studies side by side.
"""

import inspect
import sys

try:
    import numpy as np
    import pandas as pd

    from . import _core
except ImportError as missing:
    try:
        from ._built_for import INTERPRETER
    except ImportError:
        INTERPRETER = "/usr/bin/python3"
    debian = " (Debian's, with python3-numpy and python3-pandas)" \
        if INTERPRETER == "/usr/bin/python3" else ""
    raise ImportError(
        f"zorvane: {missing}. The package is built for {INTERPRETER}{debian}; this is "
        f"{sys.executable}. Run it as {INTERPRETER}, or see docs/python.md to build it for "
        f"this interpreter.", name=getattr(missing, "name", None)) from missing

from . import _progress, _results, _sweep, _threads
from ._estimate import Estimate, estimate
from ._options import Keywords
from ._results import Row, RowSide, Sample, SettingTable

__all__ = ["row", "sample", "sweep", "estimate", "backtest", "Row", "RowSide", "Sample",
           "SettingTable", "Estimate"]

_PROGRESS_DOC = """progress : bool, optional
    Show a progress bar (tqdm): None shows one when tqdm is installed and the output is a
    terminal or a notebook, True whenever tqdm is installed, False never."""


_CLIENT_DOC = """client : distributed.Client, optional
    Run the rows as tasks on the client's workers (other machines too, each with zorvane
    installed); the rows are the same, row for row. Short rows go several to a task, of about
    a second of work each (estimated from each row's length, sample volume, settings and
    criterion), and the results come back in row order. Each task computes on one thread
    unless `threads` is given (a worker runs as many tasks at once as it has threads). None
    computes here."""

_THREADS_DOC = """
Threads: ``threads=None`` (the default) uses every core, except inside a task on a
dask.distributed worker, where it uses the worker's own thread count (``dask worker --nthreads
1`` gives one), so that workers are not oversubscribed. The results do not depend on it.
"""

_ROW = Keywords("row")
_PAIRS_DOC = """pairs : bool, default True
    Keep the results of every pair (the ``pairs`` DataFrame); False keeps none, for studies of
    millions of pairs whose summary is enough."""
_SAMPLE = Keywords("sample", {"pairs": (True, _PAIRS_DOC), "progress": (None, _PROGRESS_DOC)})
_RETURNS_DOC = """returns : bool, default False
    Also return the settings' per-step incomes (``zorvane-cli backtest --returns-out``) as a
    DataFrame under ``"returns"``, one column a setting, one row a step: what
    :func:`estimate` takes."""
_BACKTEST = Keywords("backtest", {"returns": (False, _RETURNS_DOC)},
                     own={"prices", "column", "returns_out"})
_SWEEP = Keywords("sweep", {"client": (None, _CLIENT_DOC), "progress": (None, _PROGRESS_DOC)},
                  own={"vary"})
# The sample's series start from a fixed price, whatever seed_price says.
for _keywords in (_SAMPLE, _SWEEP):
    if "seed_price" in _keywords.tool:
        _keywords.tool["seed_price"].description += (
            ". A sample starts every series from the price 10.7 (its start_price), so here "
            "seed_price is recorded but changes nothing")
del _keywords


def row(**kwargs):
    given, _, _ = _ROW.texts("row", kwargs)
    try:
        return Row(_core.row(given))
    except ValueError as error:
        raise ValueError(_ROW.message(str(error))) from None


def sample(**kwargs):
    given, flags, own = _SAMPLE.texts("sample", kwargs)
    threads = _threads.text(kwargs)
    if threads is not None:
        given.append(("threads", threads))
    pairs = own["pairs"]
    if not isinstance(pairs, (bool, np.bool_)):
        raise TypeError(f"pairs: expected True or False, got {type(pairs).__name__}")
    progress = _progress.bar(own["progress"], "sample")
    try:
        data = _core.sample(given, report="report" in flags, estimators="estimators" in flags,
                            pairs=bool(pairs), progress=progress)
    except ValueError as error:
        raise ValueError(_SAMPLE.message(str(error))) from None
    if "pairs" in data:
        data["pairs"] = _results.pair_frame(data["pairs"])
    if "carry_over" in data:
        _results.label_tables(data["carry_over"])
    return Sample(data)


def sweep(**kwargs):
    vary = kwargs.pop("vary", None)
    args, own = _SWEEP.split("sweep", kwargs)
    args += _sweep.vary_arguments(_SWEEP, vary)
    client = own["client"]
    if client is not None and kwargs.get("threads") is None:
        args.append("--threads=1")  # a task a worker thread: the worker runs nthreads of them
    elif client is None:
        args += filter(None, [_threads.argument(kwargs)])
    plan = _sweep.plan_of(_SWEEP, args)
    progress = _progress.bar(own["progress"], "sweep", unit="row")
    if client is None:
        try:
            rows = _core.sweep(args, progress)
        except ValueError as error:
            raise ValueError(_SWEEP.message(str(error))) from None
    else:
        rows = _sweep.on_cluster(client, args, plan, progress)
    return _sweep.frame(plan, rows)


def backtest(prices, **kwargs):
    values = prices.to_numpy() if isinstance(prices, pd.Series) else np.asarray(prices)
    if values.ndim != 1:
        raise ValueError(f"prices: one series of prices, not a {values.ndim}-D array")
    try:
        values = values.astype(np.float64)
    except (TypeError, ValueError) as error:
        raise ValueError(f"prices: every price must be a number ({error})") from None
    given, _, own = _BACKTEST.texts("backtest", kwargs)
    try:
        data = _core.backtest(values, given, returns=bool(own["returns"]))
    except ValueError as error:
        raise ValueError(_BACKTEST.message(str(error))) from None
    if "returns" in data:
        incomes, labels = data["returns"]
        data["returns"] = pd.DataFrame(incomes.T, columns=labels, copy=False)
    return data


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
    number from 10 to 100000"; the window's dialog takes 10 to 1050).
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

The computation releases the GIL, shows a progress bar (see `progress`) and stops on Ctrl-C
(KeyboardInterrupt, within a pair).
{threads}
Parameters
----------
{parameters}

Returns
-------
Sample
    A dict with the keys of the tool's JSON: ``seed``, ``parameters``, ``base`` and ``test``
    (min, max, mean, variance and histogram counts of income, drawdown and ratio), ``pairs``
    (a pandas DataFrame: base_income, base_drawdown, test_income, test_drawdown, window,
    level; its columns the study's own buffers; left out with ``pairs=False``) and, with
    ``report=True``, ``carry_over`` (pbo, premium, rank correlation, ..., ``settings``, the
    number K of settings searched, and ``null_pbo``, the pbo of a random choice among them,
    floor((K + 1) / 2) / K; ``choice_counts`` and ``surface`` as 2-D arrays over the settings,
    labelled with the rule's axes: see :class:`zorvane.SettingTable`).

Raises
------
ValueError
    A value out of range, with the batch tool's words ("sample_volume: Sample volume: enter
    a whole number from 1 to 10000000"; the window's dialog takes 1 to 2006).
TypeError
    A value of the wrong type or an unknown keyword.

Examples
--------
>>> import zorvane
>>> s = zorvane.sample(seed=1, sample_volume=200, report=True)
>>> s["carry_over"]["pbo"], s["carry_over"]["premium"]
>>> s["pairs"].describe()
""".format(parameters=_SAMPLE.doc(), threads=_THREADS_DOC)
sample.__signature__ = _SAMPLE.signature()

backtest.__doc__ = """The search of a rule's settings (``rule``, default the t-test rule, with
its grid, ``positions`` and ``cost``) and the over-fitting estimators on a price series of one's
own, as ``zorvane-cli backtest --json`` computes them.

Parameters
----------
prices : numpy.ndarray, pandas.Series or sequence of float
    The price series, oldest first.
{parameters}

Returns
-------
dict
    The keys of the tool's JSON without ``prices``: ``length``, ``criterion``, the setting
    found (the t-test rule's ``window`` and ``level``; with another rule, positions or cost,
    ``rule``, ``positions``, ``cost``, ``grid`` and ``setting``, the setting by the rule's
    axes), its ``income``, ``drawdown`` and ``entries``, ``estimators`` (the CSCV estimate and
    the deflated Sharpe ratio) and, with ``returns=True``, ``returns`` (a column a setting,
    labelled by the rule's axes: ``m5_p0.0171875``, ``fast5_slow20``).

Raises
------
ValueError
    A bad series or value, with the batch tool's words.

Examples
--------
>>> import numpy as np, zorvane
>>> zorvane.backtest(100 + np.cumsum(np.random.default_rng(1).normal(0, 1, 5001)), returns=True)
""".format(parameters=_BACKTEST.doc())
backtest.__signature__ = inspect.Signature(
    [inspect.Parameter("prices", inspect.Parameter.POSITIONAL_OR_KEYWORD),
     *_BACKTEST.signature().parameters.values()])

sweep.__doc__ = """A grid of sample studies: one row per grid point and replicate, as
``zorvane-cli sweep --json`` computes it (docs/sweeps.md lists the columns).
{threads}
Parameters
----------
vary : dict, optional
    The parameters to vary and their values, the first varying slowest: a list of values
    (``{{"angle_variation": [0, 0.01, 0.02]}}``, numpy arrays too) or the tool's own text
    (``"0:0.1:11"``, ``"log:0.001:0.1:5"``, ``"profit,ratio"``). A parameter is named as its
    keyword (``"lambda_"`` or ``"lambda"``). Without it the sweep is one point.
{parameters}

Returns
-------
pandas.DataFrame
    One row per point and replicate, in row order: sweep_id, row, the varied parameters,
    every other parameter, generator, seed, replicate, the summary of both sides and the
    carry-over figures.

Raises
------
ValueError
    A value out of range or a bad `vary`, with the batch tool's words.
TypeError
    A value of the wrong type or an unknown keyword.

Examples
--------
>>> import zorvane
>>> rows = zorvane.sweep(vary={{"angle_variation": "0:0.05:6"}}, replicates=3,
...                      length=500, sample_volume=500)
>>> rows.groupby("angle_variation")[["pbo", "premium"]].mean()

On a dask.distributed cluster:

>>> from distributed import Client
>>> rows = zorvane.sweep(vary={{"angle_variation": "0:0.05:6"}}, client=Client(address))
""".format(parameters=_SWEEP.doc(), threads=_THREADS_DOC)
sweep.__signature__ = _SWEEP.signature().replace(parameters=[
    inspect.Parameter("vary", inspect.Parameter.KEYWORD_ONLY, default=None),
    *_SWEEP.signature().parameters.values()])
