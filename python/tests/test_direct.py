"""The direct path: the package calls the study itself, never the tool's parser and JSON, and
hands over the study's own buffers."""

import tracemalloc

import numpy as np
import pandas as pd
import pytest

import zorvane
from conftest import assert_same
from zorvane import _core, _sweep


@pytest.fixture
def no_tool(monkeypatch):
    """Any call of the batch tool's command line in-process fails the test."""
    def refused(*args, **kwargs):
        raise AssertionError(f"the tool's command line was called: {args}")
    monkeypatch.setattr(_core, "run", refused)


def test_row_sample_sweep_and_estimate_call_the_study_directly(no_tool, tool_json):
    assert_same(zorvane.row(seed=3, length=120).to_dict(),
                tool_json("row", "--seed", "3", "--length", "120", "--series"))
    assert_same(dict(zorvane.sample(seed=3, sample_volume=25, estimators=True, report=True,
                                    progress=False)),
                tool_json("sample", "--seed", "3", "--sample-volume", "25", "--estimators",
                          "--report", "--pairs"))
    rows = zorvane.sweep(vary={"noise": [0.1, 0.2]}, sample_volume=10, progress=False)
    options = ["--vary=noise=0.1,0.2", "--sample-volume=10"]
    expected = _sweep.frame(_core.sweep_plan(["sweep", *options]),
                            tool_json("sweep", *options, "--out", "-"))
    pd.testing.assert_frame_equal(rows, expected, check_exact=True)
    zorvane.estimate(np.random.default_rng(1).normal(0, 0.01, (64, 4)), blocks=4)
    zorvane.backtest(PRICES, returns=True)


def test_pairs_are_the_studys_buffers_not_copies():
    # Each column is a numpy array over a buffer the study filled (kept alive by a capsule),
    # and the DataFrame's columns are those arrays.
    raw = _core.sample([("seed", "2"), ("sample_volume", "50")])
    for name, column in raw["pairs"].items():
        assert type(column.base).__name__ == "PyCapsule", name
        assert not column.flags.owndata
    pairs = zorvane.sample(seed=2, sample_volume=50, progress=False).pairs
    assert list(pairs.dtypes) == [np.float64] * 4 + [np.int32, np.float64]
    # Python allocates next to nothing for 40000 pairs (1.6 MB of results): neither numpy nor
    # pandas copies them, and no JSON is read.
    tracemalloc.start()
    try:
        study = zorvane.sample(seed=2, length=20, sample_volume=40000, progress=False)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert len(study.pairs) == 40000
    assert peak < 200_000, peak


def test_pairs_false_keeps_the_summary_and_no_pairs():
    keywords = {"seed": 8, "sample_volume": 40, "report": True, "estimators": True,
                "progress": False}
    both = zorvane.sample(**keywords)
    summary = zorvane.sample(**keywords, pairs=False)
    assert "pairs" not in summary and "pairs" in both
    assert_same(dict(summary), both.summary())
    assert "pairs=" not in repr(summary)
    with pytest.raises(TypeError, match="pairs: expected True or False"):
        zorvane.sample(sample_volume=1, pairs="no")


@pytest.mark.parametrize("keywords,windows,levels", [
    ({}, list(range(3, 8)), 16),
    ({"windows": "2:9", "levels": 5}, list(range(2, 10)), 5),
    ({"windows": (4, 6), "level_list": [0.2, 0.01]}, [4, 5, 6], 2),
])
def test_carry_over_tables_are_labelled_2d_arrays(keywords, windows, levels, tool_json):
    figures = zorvane.sample(seed=5, sample_volume=30, report=True, progress=False,
                             **keywords)["carry_over"]
    counts, base = figures["choice_counts"], figures["surface"]["base"]
    assert counts.shape == base.shape == figures["surface"]["test"].shape == \
        (len(windows), levels)
    assert counts.dtype.kind == "i" and base.dtype == np.float64
    assert counts.sum() == 30
    # Labelled with the rule's axes: a row a window, a column a level, as the JSON lists them.
    (row_axis, row_labels), (column_axis, column_labels) = counts.axes
    assert (row_axis, column_axis) == ("window", "level")
    assert list(row_labels) == figures["windows"] == windows
    assert list(column_labels) == figures["levels"]
    frame = base.frame()
    assert frame.index.name == "window" and frame.columns.name == "level"
    assert frame.loc[row_labels[-1], column_labels[0]] == base[-1, 0]
    # Equal to the tool's nested lists, bit for bit.
    options = [f"--{key.replace('_', '-')}={zorvane._SAMPLE.tool[key].text(value)}"
               for key, value in keywords.items()]
    expected = tool_json("sample", "--seed=5", "--sample-volume=30", "--report", *options)
    assert_same(base.tolist(), expected["carry_over"]["surface"]["base"])
    assert_same(counts.tolist(), expected["carry_over"]["choice_counts"])


PRICES = 100 + np.cumsum(np.random.default_rng(4).normal(0, 1, 300))


@pytest.fixture
def price_file(tmp_path):
    path = tmp_path / "prices.csv"
    path.write_text("".join(f"{v!r}\n" for v in PRICES))
    return str(path)


def test_backtest_directly_equals_the_tool_with_its_returns(no_tool, tool, tool_json, price_file,
                                                            tmp_path):
    returns_path = tmp_path / "returns.csv"
    status, _, err = tool("backtest", "--prices", price_file, "--windows=3:6", "--levels=3",
                          "--returns-out", str(returns_path))
    assert status == 0, err
    expected = tool_json("backtest", "--prices", price_file, "--windows=3:6", "--levels=3")
    expected.pop("prices")
    result = zorvane.backtest(PRICES, windows="3:6", levels=3, returns=True)
    returns = result.pop("returns")
    assert_same(result, expected)
    pd.testing.assert_frame_equal(
        returns, pd.read_csv(returns_path, float_precision="round_trip"), check_exact=True)


# Another rule, its grid, long-short positions and a cost, as the tool's backtest takes them.
@pytest.mark.parametrize("keywords,options", [
    ({"rule": "ma-cross", "fast": [3, 5, 8], "slow": "20,30", "positions": "long-short",
      "cost": 0.01},
     ["--rule=ma-cross", "--fast=3,5,8", "--slow=20,30", "--positions=long-short",
      "--cost=0.01"]),
    ({"rule": "bollinger", "width": [1, 2.5], "optimization": "ratio", "tests": "rc,stepm",
      "bootstrap": 50, "block_length": 6},
     ["--rule=bollinger", "--width=1,2.5", "--optimization=ratio", "--tests=rc,stepm",
      "--bootstrap=50", "--block-length=6"]),
    ({"positions": "long-short", "windows": "3:5"}, ["--positions=long-short", "--windows=3:5"]),
])
def test_backtest_of_any_rule_directly_equals_the_tool(keywords, options, no_tool, tool,
                                                       tool_json, price_file, tmp_path):
    returns_path = tmp_path / "returns.csv"
    status, _, err = tool("backtest", "--prices", price_file, *options,
                          "--returns-out", str(returns_path))
    assert status == 0, err
    expected = tool_json("backtest", "--prices", price_file, *options)
    expected.pop("prices")
    result = zorvane.backtest(PRICES, **keywords, returns=True)
    returns = result.pop("returns")
    assert_same(result, expected)
    assert result["rule"] == keywords.get("rule", "ttest")
    assert list(result["setting"]) == list(result["grid"])
    # (A setting that never trades has a column of zeros, which pandas would read as int64.)
    pd.testing.assert_frame_equal(
        returns, pd.read_csv(returns_path, float_precision="round_trip", dtype=np.float64),
        check_exact=True)


# (keywords, the same as options): refused in the tool's words, the option as the keyword.
BACKTEST_REFUSALS = [
    ({"optimization": "best"}, ["--optimization", "best"]),
    ({"cscv_blocks": 3}, ["--cscv-blocks", "3"]),
    ({"windows": "9:3"}, ["--windows", "9:3"]),
    ({"levels": 2, "level_list": [0.1]}, ["--levels", "2", "--level-list", "0.1"]),
    ({"tests": "xyz"}, ["--tests", "xyz"]),
    ({"windows": "3:400"}, ["--windows", "3:400"]),
    ({"rule": "nothing"}, ["--rule", "nothing"]),
    ({"rule": "momentum", "fast": 3}, ["--rule", "momentum", "--fast", "3"]),
    ({"rule": "ma-cross", "windows": "3:5"}, ["--rule", "ma-cross", "--windows", "3:5"]),
    ({"rule": "breakout", "exit": "3,,4"}, ["--rule", "breakout", "--exit", "3,,4"]),
    ({"rule": "bollinger", "window": [5, 400]}, ["--rule", "bollinger", "--window", "5,400"]),
    ({"positions": "short"}, ["--positions", "short"]),
]


@pytest.mark.parametrize("keywords,options", BACKTEST_REFUSALS)
def test_backtest_refusals_are_the_tools(keywords, options, tool, price_file):
    status, _, err = tool("backtest", "--prices", price_file, *options)
    assert status == 2
    # The refused option leads the message; there it is the keyword.
    words = err.strip().splitlines()[0]
    option, rest = words.split(":", 1)
    assert option.startswith("--")
    words = option[2:].replace("-", "_") + ":" + rest
    with pytest.raises(ValueError) as raised:
        zorvane.backtest(PRICES, **keywords)
    assert str(raised.value) == words


@pytest.mark.parametrize("prices,words", [
    (PRICES[:10], "prices: 10 prices; give from 11 to 100001"),
    (np.r_[PRICES[:20], np.nan, PRICES[:20]], "prices[20]: a price must be a finite number of 0 "
                                              "or more, not nan"),
    (np.r_[PRICES[:20], -1.5], "prices[20]: a price must be a finite number of 0 or more, "
                               "not -1.5"),
    (np.ones(100002), "prices: more than 100001 prices"),
])
def test_backtest_refuses_a_bad_series(prices, words):
    with pytest.raises(ValueError, match=words.replace("[", r"\[").replace("]", r"\]")):
        zorvane.backtest(prices)


def test_keywords_defaults_ranges_and_docs_come_from_the_field_table():
    import inspect
    signature = inspect.signature(zorvane.sample).parameters
    doc = " ".join(zorvane.sample.__doc__.split())  # the lines joined
    for row in _core.study_fields():
        keyword = signature[row["keyword"]]
        if row["name"] not in ("seed", "level_list", "cscv_blocks"):
            assert keyword.default == row["default"], row["name"]
        assert " ".join(row["help"].rstrip(".").split()) in doc, row["name"]
    assert signature["seed"].default is None and signature["cscv_blocks"].default == 16
    # In the model's terms, with the tool's ranges and the dialogs' where they are narrower (the
    # refusals, quoted under Raises, keep the tool's words).
    parameters = doc[doc.index("Parameters"):doc.index("Returns")]
    assert "Length row" not in parameters and "Sample volume:" not in parameters
    assert "takes 10 to 100000 (the window's dialog: 10 to 1050)" in doc
    assert "takes 1 to 10000000 (the window's dialog: 1 to 2006)" in doc
    # Defaults in the tool's prose are shown, not taken for values.
    assert signature["block_length"].default is None
    assert "(default: round(sqrt(T)))" in doc


def test_a_table_of_a_rule_of_one_or_three_axes_labels_its_frame():
    # The tables' shape for other rules: one row for one axis, the others' product as columns.
    from zorvane import SettingTable
    one = SettingTable(np.arange(3.0).reshape(1, 3), [("span", ["a", "b", "c"])]).frame()
    assert list(one.columns) == ["a", "b", "c"] and one.columns.name == "span"
    three = SettingTable(np.arange(12).reshape(2, 6),
                         [("m", [1, 2]), ("p", [0.1, 0.2, 0.3]), ("side", ["long", "short"])])
    frame = three.frame()
    assert frame.index.name == "m" and list(frame.columns.names) == ["p", "side"]
    # The first axis slowest: setting (m 2, p 0.2, short) is index 1 * 6 + 1 * 2 + 1 = 9.
    assert frame.loc[2, (0.2, "short")] == 9
    assert three[1:].axes == three.axes  # slices keep the labels
