"""zorvane.estimate and zorvane.backtest against the batch tool run as its own process: the same
figures to the bit, the ways as a DataFrame, the array read in place, the tool's refusals."""

import json
import tracemalloc

import numpy as np
import pandas as pd
import pytest

import zorvane
from conftest import assert_same
from zorvane._results import from_json


def _returns(rows=400, columns=20, seed=5):
    rng = np.random.default_rng(seed)
    x = rng.normal(0.0002, 0.01, (rows, columns))
    x[:, 4] = x[:, 1]  # a copy: equal values tie
    x[:, 6] = 0.0      # never trades
    x[:, 9] += 0.001
    dates = pd.date_range("2020-01-01", periods=rows, freq="D")
    return pd.DataFrame(x, index=pd.Index(dates, name="date"),
                        columns=[f"strategy {j}" for j in range(columns)])


@pytest.fixture
def returns_csv(tmp_path):
    frame = _returns()
    path = tmp_path / "returns.csv"
    frame.to_csv(path, float_format="%.17g")
    return frame, str(path)


@pytest.mark.parametrize("settings, options", [
    ({}, []),
    ({"metric": "sum", "blocks": 8}, ["--metric", "sum", "--blocks", "8"]),
    ({"metric": "ratio", "trials": "effective", "periods_per_year": 252},
     ["--metric", "ratio", "--trials", "effective", "--periods-per-year", "252"]),
    ({"trials": 7, "blocks": 10}, ["--trials", "7", "--blocks", "10"]),
])
def test_dataframe_equals_the_tool(tool, tmp_path, returns_csv, settings, options):
    frame, path = returns_csv
    ways_path = tmp_path / "ways.csv"
    status, out, err = tool("estimate", "--returns", path, "--json", "--ways", str(ways_path),
                            *options)
    assert status == 0, err
    result = zorvane.estimate(pd.read_csv(path, index_col=0, float_precision="round_trip"),
                              **settings)
    assert_same(result.to_dict(), from_json(json.loads(out)))
    assert result.names[0] == "strategy 0"
    ways = pd.read_csv(ways_path, keep_default_na=False, float_precision="round_trip")
    assert list(result.ways.columns) == list(ways.columns)
    assert (result.ways["chosen"].fillna("").to_numpy() == ways["chosen"].to_numpy()).all()
    for column in ("way", "in_sample_blocks"):
        assert (result.ways[column].to_numpy() == ways[column].to_numpy()).all()
    for column in ("in_sample", "held_out", "rank", "relative_rank", "logit"):
        np.testing.assert_array_equal(result.ways[column].to_numpy(),
                                      ways[column].to_numpy(dtype=float))
    np.testing.assert_array_equal(result.logit, result.ways["logit"].to_numpy())
    assert result.pbo == np.mean(result.logit[~np.isnan(result.logit)] <= 0)


def test_array_in_either_order_equals_the_npy_file(tool, tmp_path):
    x = _returns().to_numpy()
    path = tmp_path / "returns.npy"
    np.save(path, np.asfortranarray(x))
    status, out, err = tool("estimate", "--returns", str(path), "--json")
    assert status == 0, err
    expected = from_json(json.loads(out))
    for array in (x, np.asfortranarray(x), x[::-1][::-1]):
        assert_same(zorvane.estimate(array).to_dict(), expected)
    # A list of lists is converted: the same figures.
    assert_same(zorvane.estimate(x.tolist()).to_dict(), expected)


def test_float64_array_is_read_in_place():
    x = np.random.default_rng(2).normal(0, 0.01, (4000, 100))
    tracemalloc.start()
    try:
        zorvane.estimate(x, blocks=8)
        _, peak = tracemalloc.get_traced_memory()
        tracemalloc.reset_peak()
        zorvane.estimate(x.astype(np.float32), blocks=8)
        _, converted = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < x.nbytes / 4          # no copy of the matrix
    assert converted >= x.nbytes        # the float32 one was converted


@pytest.mark.parametrize("data, settings, words", [
    (None, {"blocks": 5}, "blocks: enter an even whole number from 2 to 20"),
    (None, {"metric": "mean"}, "metric: choose sum, sharpe or ratio"),
    (None, {"trials": 0}, "trials: enter a whole number from 1"),
    (None, {"trials": "some"}, "trials: enter a whole number from 1"),
    (None, {"periods_per_year": -1.0}, "periods_per_year: enter a number above 0"),
    ("nan", {}, "row 3, column 2: not a number"),
    ("short", {}, "rows: at least as many as blocks (16), not 10"),
    ("one", {}, "columns: at least 2 strategies, not 1"),
    ("flat", {}, "a 2-D array"),
    ("duplicate", {}, "column 2: \"a\" names column 1 as well"),
])
def test_refusals_in_the_tools_words(data, settings, words):
    x = np.random.default_rng(1).normal(0, 1, (40, 3))
    if data == "nan":
        x[2, 1] = np.nan
    value = {"short": x[:10], "one": x[:, :1], "flat": x[:, 0],
             "duplicate": pd.DataFrame(x, columns=["a", "a", "b"])}.get(data, x)
    with pytest.raises(ValueError) as raised:
        zorvane.estimate(value, **settings)
    assert words in str(raised.value)


@pytest.mark.parametrize("settings, options", [
    ({"tests": "all"}, ["--tests", "all"]),
    ({"tests": ["rc", "stepm"], "block_length": 5, "bootstrap": 300},
     ["--tests", "rc,stepm", "--block-length", "5", "--bootstrap", "300"]),
    ({"tests": "all", "benchmark": "strategy 1", "bootstrap": 200},
     ["--tests", "all", "--benchmark", "strategy 1", "--bootstrap", "200"]),
])
def test_tests_equal_the_tool(tool, returns_csv, settings, options):
    frame, path = returns_csv
    status, out, err = tool("estimate", "--returns", path, "--json", *options)
    assert status == 0, err
    expected = from_json(json.loads(out))
    result = zorvane.estimate(pd.read_csv(path, index_col=0, float_precision="round_trip"),
                              **settings)
    assert_same(result.to_dict(), expected)
    assert result.tests["columns"] == (19 if "benchmark" in settings else 20)
    # Without tests there is no "tests" at all, as the tool prints none.
    assert "tests" not in zorvane.estimate(frame).to_dict()


def test_tests_on_an_array_name_columns_by_number():
    x = _returns().to_numpy()
    by_number = zorvane.estimate(x, tests="stepm", benchmark=1, bootstrap=200).to_dict()
    by_name = zorvane.estimate(x, tests="stepm", benchmark="1", bootstrap=200).to_dict()
    assert_same(by_number, by_name)
    assert by_number["tests"]["benchmark"] == "1"
    assert all(isinstance(name, str) for name in by_number["tests"]["stepm"]["rejected"])


@pytest.mark.parametrize("settings, words", [
    ({"tests": "rc,white"}, "tests: give rc, spa, stepm and haircut separated by commas"),
    ({"tests": "all", "block_length": 0}, "block_length: enter a whole number from 1 to 1000000"),
    ({"tests": "all", "bootstrap": 100001}, "bootstrap: enter a whole number from 1 to 100000"),
    ({"tests": "all", "benchmark": "strategy 99"},
     "benchmark: the matrix has no column \"strategy 99\""),
    ({"block_length": 5}, "block_length: give it with tests"),
    ({"bootstrap": 5}, "bootstrap: give it with tests"),
    ({"benchmark": "strategy 1"}, "benchmark: give it with tests"),
])
def test_tests_refusals(settings, words):
    with pytest.raises(ValueError) as raised:
        zorvane.estimate(_returns(60, 10), blocks=4, **settings)
    assert words in str(raised.value)
    with pytest.raises(TypeError):
        zorvane.estimate(_returns(60, 10), blocks=4, tests="all", benchmark=1.5)


def test_wrong_types():
    x = np.zeros((40, 3))
    with pytest.raises(TypeError):
        zorvane.estimate(x, blocks=8.0)
    with pytest.raises(TypeError):
        zorvane.estimate(x, periods_per_year="252")


def test_backtest_on_a_series_equals_the_tool(tool, tmp_path):
    prices = pd.Series(100 + np.cumsum(np.random.default_rng(3).normal(0, 1, 600)))
    path = tmp_path / "prices.csv"
    path.write_text("".join(f"{v!r}\n" for v in prices))
    status, out, err = tool("backtest", "--prices", str(path), "--json", "--optimization",
                            "ratio")
    assert status == 0, err
    expected = from_json(json.loads(out))
    expected.pop("prices")
    assert_same(zorvane.backtest(prices, optimization="ratio"), expected)
    assert_same(zorvane.backtest(prices.to_numpy(), optimization="ratio"), expected)
    # Its incomes feed estimate, which gives backtest's own PBO.
    result = zorvane.backtest(prices, cscv_blocks=8, returns=True, windows="3:5", levels=4)
    assert list(result["returns"].columns)[:2] == ["m3_p0.005", "m3_p0.0171875"]
    assert result["returns"].shape == (599, 12)  # one row a step
    assert zorvane.estimate(result["returns"], blocks=8, metric="sum").pbo == \
        result["estimators"]["cscv"]["pbo"]
    with pytest.raises(ValueError) as raised:
        zorvane.backtest(prices[:5])
    assert "5 prices; give from 11" in str(raised.value)
    assert "zorvane-prices-" not in str(raised.value)
