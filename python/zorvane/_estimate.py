"""The over-fitting estimators on a matrix of returns of one's own strategies, computed by the
batch tool's own code (``zorvane-cli estimate``) on the array in place."""

import numbers

import numpy as np
import pandas as pd

from . import _core
from ._results import Record


class Estimate(Record):
    """The estimate of a matrix of returns: the figures of ``zorvane-cli estimate --json`` as
    attributes (``pbo``, ``probability_of_loss``, ``logit``'s quartiles in ``logit_summary``,
    ``degradation``, ``dominance``, ``sharpe``, ``tests`` when asked for, ...), ``ways`` as a DataFrame (one row a way:
    way, in_sample_blocks, chosen, in_sample, held_out, rank, relative_rank, logit) and
    ``logit`` as an ndarray of the ways' L. ``to_dict()`` equals the tool's JSON.
    """

    def __init__(self, data, ways):
        super().__init__(data)
        object.__setattr__(self, "_ways", ways)

    @property
    def ways(self):
        return self._ways

    @property
    def logit(self):
        return self._ways["logit"].to_numpy()

    @property
    def logit_summary(self):
        """The quartiles and histogram of L (the JSON's ``logit``)."""
        return self._data["logit"]

    def __repr__(self):
        return (f"Estimate(rows={self._data['rows']}, columns={self._data['columns']}, "
                f"metric={self._data['metric']!r}, pbo={self._data['pbo']:.4g}, "
                f"dsr={self._data['sharpe']['dsr']:.4g})")


def _text(name, value, kind):
    """A keyword as the tool's text; TypeError for the wrong type."""
    if value is None:
        return ""
    if kind == "whole":
        if isinstance(value, bool) or not isinstance(value, numbers.Integral):
            raise TypeError(f"{name}: a whole number, not {type(value).__name__}")
        return str(int(value))
    if kind == "number":
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"{name}: a number, not {type(value).__name__}")
        return repr(float(value))
    if not isinstance(value, str):
        raise TypeError(f"{name}: a string, not {type(value).__name__}")
    return value


def _matrix(data):
    """The float64 array of `data` (in place when it is one already) and its column names."""
    if isinstance(data, pd.DataFrame):
        names = [str(c) for c in data.columns]
        try:
            array = data.to_numpy(dtype=np.float64, copy=False)
        except (TypeError, ValueError) as error:
            raise ValueError(f"data: every column must hold numbers ({error})") from None
    else:
        array = data if isinstance(data, np.ndarray) else np.asarray(data)
        if array.ndim != 2:
            raise ValueError(f"data: a 2-D array (steps x strategies), not {array.ndim}-D")
        if array.dtype != np.float64:
            try:
                array = array.astype(np.float64)
            except (TypeError, ValueError) as error:
                raise ValueError(f"data: every value must be a number ({error})") from None
        names = [str(j) for j in range(array.shape[1])]
    for j, name in enumerate(names):
        if not name.strip():
            raise ValueError(f"column {j + 1}: the name is empty; every column needs a name")
        if name in names[:j]:
            raise ValueError(f"column {j + 1}: \"{name}\" names column "
                             f"{names.index(name) + 1} as well; names must differ")
    return array, names


def estimate(data, blocks=16, metric="sharpe", trials=None, periods_per_year=None, tests=None,
             block_length=None, bootstrap=None, benchmark=None):
    """The over-fitting estimators on a matrix of per-step returns or incomes, as
    ``zorvane-cli estimate`` computes them (docs/estimators.md has the definitions).

    Parameters
    ----------
    data : pandas.DataFrame or numpy.ndarray
        T rows (steps, oldest first) by N columns (strategies, N >= 2). A DataFrame keeps its
        column names; an array's columns are named 0 .. N-1. A float64 array (or a DataFrame of
        float64 columns that numpy can view as one) is read in place, without a copy.
    blocks : int
        Blocks of the CSCV estimate: even, 2 to 20, at most T.
    metric : {"sharpe", "sum", "ratio"}
        The score of a column over joined blocks.
    trials : int or "effective", optional
        Trials of the deflated Sharpe ratio; None one per column.
    periods_per_year : float, optional
        Steps a year, for annualised figures beside the per-step ones.
    tests : str or list of str, optional
        The data-snooping tests: "rc", "spa", "stepm", "haircut" (comma-separated or a list) or
        "all"; their figures are the result's ``tests``, as ``zorvane-cli estimate --tests``
        prints them. None runs none.
    block_length : int, optional
        Mean block length L of the stationary bootstrap (default round(sqrt(T))); with tests.
    bootstrap : int, optional
        Bootstrap replicates B, 1 to 100000 (default 1000); with tests.
    benchmark : str or int, optional
        With tests: the column (by its name; an array's columns are named 0 .. N-1) every other
        column is measured against, and which is then not tested. None: holding nothing.

    Returns
    -------
    Estimate

    Raises
    ------
    ValueError
        Bad data or settings, with the batch tool's words ("blocks: enter an even whole
        number from 2 to 20 (default 16)", "row 6, column 3: not a number; ...").
    TypeError
        A setting of the wrong type.

    Examples
    --------
    >>> import numpy as np, pandas as pd, zorvane
    >>> r = pd.DataFrame(np.random.default_rng(1).normal(0, 0.01, (1000, 20)))
    >>> e = zorvane.estimate(r, periods_per_year=252)
    >>> e.pbo, e.sharpe["dsr"], e.ways.head()
    """
    array, names = _matrix(data)
    trials_text = trials if isinstance(trials, str) else _text("trials", trials, "whole")
    if isinstance(tests, (list, tuple)):
        if not all(isinstance(name, str) for name in tests):
            raise TypeError("tests: a string or a list of strings")
        tests = ",".join(tests)
    if benchmark is not None and not isinstance(benchmark, str):
        if isinstance(benchmark, bool) or not isinstance(benchmark, numbers.Integral):
            raise TypeError(f"benchmark: a column's name, not {type(benchmark).__name__}")
        benchmark = str(int(benchmark))
    given = {"tests": None if tests is None else _text("tests", tests, "text"),
             "block_length": None if block_length is None
             else _text("block_length", block_length, "whole"),
             "bootstrap": None if bootstrap is None else _text("bootstrap", bootstrap, "whole"),
             "benchmark": benchmark}
    data, ways = _core.estimate(array, names, _text("blocks", blocks, "whole"),
                                _text("metric", metric, "text"), trials_text,
                                _text("periods_per_year", periods_per_year, "number"), **given)
    frame = pd.DataFrame(ways)
    chosen = frame["chosen"].to_numpy()
    labels = np.asarray(names, dtype=object)
    frame["chosen"] = np.where(chosen >= 0, labels[np.clip(chosen, 0, None)], None)
    return Estimate(data, frame)
