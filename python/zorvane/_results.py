"""The results of the tool's JSON as Python objects: numbers as floats (NaN for the JSON's
null, infinities for its "inf" and "-inf"), series as numpy arrays, pairs as a DataFrame."""

import math

import numpy as np
import pandas as pd


def from_json(value):
    """The JSON's not-a-number and infinities back as floats, everything else unchanged."""
    if value is None:
        return math.nan
    if isinstance(value, str):
        return {"inf": math.inf, "-inf": -math.inf}.get(value, value)
    if isinstance(value, list):
        return [from_json(item) for item in value]
    if isinstance(value, dict):
        return {key: from_json(item) for key, item in value.items()}
    return value


class Record:
    """Read-only attribute and item access to a JSON object of the tool; ``to_dict()`` gives
    the object itself."""

    _arrays = {}

    def __init__(self, data):
        object.__setattr__(self, "_data", dict(data))
        for key, dtype in self._arrays.items():
            if key in self._data:
                self._data[key] = np.asarray(self._data[key], dtype=dtype)

    def __getattr__(self, name):
        try:
            return self._data[name]
        except KeyError:
            raise AttributeError(f"{type(self).__name__} has no attribute '{name}'") from None

    def __setattr__(self, name, value):
        raise AttributeError(f"{type(self).__name__} is read-only")

    def __getitem__(self, key):
        return self._data[key]

    def __contains__(self, key):
        return key in self._data

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._data))

    def keys(self):
        return self._data.keys()

    def to_dict(self):
        """The JSON object as a dict (arrays as numpy arrays, nested records as dicts)."""
        return {key: value.to_dict() if isinstance(value, Record) else value
                for key, value in self._data.items()}

    def __repr__(self):
        scalars = ", ".join(f"{key}={value!r}" for key, value in self._data.items()
                            if isinstance(value, (int, float, str)))
        return f"{type(self).__name__}({scalars})"


class RowSide(Record):
    """One side (base or test) of a single run.

    Attributes
    ----------
    income, final_equity, drawdown : float
        Income of the traded setting, the last point of the equity curve, the largest drawdown.
    drawdown_start, drawdown_end : int
        The points where the largest drawdown starts and ends.
    entries : int
        How many times the rule enters the market.
    prices, trend, equity : numpy.ndarray of float
        The price series, the trend line on the start price and the equity curve (N + 1 each).
    signals : numpy.ndarray of int
        The rule's signals, N - window of them.
    """

    _arrays = {"prices": np.float64, "trend": np.float64, "equity": np.float64,
               "signals": np.int64}


class Row(Record):
    """A single run: the setting found on the base series, traded unchanged on the test series.

    Attributes
    ----------
    seed : int
        The seed the run was computed from.
    parameters : dict
        Every parameter of the run, keyed as the keywords.
    window, level : int, float
        The setting the search chose (or the first of the grid when it chose none).
    best_value : float
        The search's best value on the base series.
    base, test : RowSide
        Income, drawdown and series of each side.
    """

    def __init__(self, data):
        data = dict(data)
        for side in ("base", "test"):
            data[side] = RowSide(data[side])
        super().__init__(data)


class Sample(dict):
    """A sample study: a dict of the same keys as ``zorvane-cli sample --json --pairs``
    (``seed``, ``parameters``, ``base``, ``test``, ``pairs`` unless ``pairs=False`` and, when
    asked, ``carry_over``), with the pairs as a pandas DataFrame, one row a pair, and the
    carry-over's ``choice_counts`` and ``surface`` tables as 2-D arrays over the settings
    (:class:`SettingTable`, labelled with the rule's axes).

    The keys read as attributes too: ``s.pairs``, ``s.carry_over``.
    """

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(f"Sample has no attribute '{name}'") from None

    def summary(self):
        """The statistics without the pairs, as a plain dict."""
        return {key: value for key, value in self.items() if key != "pairs"}

    def __repr__(self):
        base, test = self["base"]["income"]["mean"], self["test"]["income"]["mean"]
        pairs = f"pairs={len(self['pairs'])}, " if "pairs" in self else ""
        text = (f"Sample(seed={self['seed']}, {pairs}"
                f"mean income base {base:.4g}, test {test:.4g}")
        if "carry_over" in self:
            text += f", pbo {self['carry_over']['pbo']:.4g}"
        return text + ")"


def pair_frame(columns):
    """The pairs' DataFrame from the study's columns (numpy arrays over its own buffers), taken
    as they are."""
    return pd.DataFrame(columns, copy=False)


class SettingTable(np.ndarray):
    """A table over the settings of a rule, as the tool's JSON has it: a row per value of the
    rule's first axis and a column per combination of the others (the trend rule: a row a
    window, a column a level; a rule of one axis: one row), with ``axes``, the rule's axes as
    (name, values) pairs, the values as the JSON lists them (numbers, else labels).
    ``frame()`` gives it as a DataFrame labelled with them."""

    def __new__(cls, values, axes):
        table = np.asarray(values).view(cls)
        table.axes = tuple((name, tuple(labels)) for name, labels in axes)
        return table

    def __array_finalize__(self, source):
        self.axes = getattr(source, "axes", ())

    def frame(self):
        """The table as a DataFrame: the index the first axis, the columns the others (a
        MultiIndex for more than one); a rule of one axis gives one row, its columns the axis."""
        values = np.asarray(self)
        if not self.axes or values.ndim != 2:
            return pd.DataFrame(values)
        if len(self.axes) == 1:
            name, labels = self.axes[0]
            return pd.DataFrame(values, columns=pd.Index(labels, name=name))
        (name, labels), *rest = self.axes
        if len(rest) == 1:
            columns = pd.Index(rest[0][1], name=rest[0][0])
        else:
            columns = pd.MultiIndex.from_product([values_ for _, values_ in rest],
                                                 names=[axis for axis, _ in rest])
        return pd.DataFrame(values, index=pd.Index(labels, name=name), columns=columns)


def label_tables(carry_over):
    """The carry-over's tables over the settings (choice counts, the mean surfaces) as
    SettingTable, labelled with the rule's axes."""
    axes = carry_over.pop("axes")
    carry_over["choice_counts"] = SettingTable(carry_over["choice_counts"], axes)
    surface = carry_over["surface"]
    for side in list(surface):
        surface[side] = SettingTable(surface[side], axes)
