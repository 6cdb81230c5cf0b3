"""The package returns what the batch tool prints for the same seeds and options, bit for bit."""

import pytest

import zorvane
from conftest import assert_same

# (keywords, the same as options)
CASES = [
    ({"seed": 1}, ["--seed", "1"]),
    ({"seed": -7, "length": 250, "noise": 0.3, "lambda_": 0.2, "angle_variation": 0.05},
     ["--seed", "-7", "--length", "250", "--noise", "0.3", "--lambda", "0.2",
      "--angle-variation", "0.05"]),
    ({"seed": 2147483647, "optimization": "ratio", "seed_price": 1e-3, "angle_average": -0.02},
     ["--seed", "2147483647", "--optimization", "ratio", "--seed-price", "0.001",
      "--angle-average", "-0.02"]),
    ({"seed": 5, "noise": -1, "length": 10}, ["--seed", "5", "--noise=-1", "--length", "10"]),
]


@pytest.mark.parametrize("keywords,options", CASES)
def test_row_equals_the_tool(keywords, options, tool_json):
    run = zorvane.row(**keywords)
    assert_same(run.to_dict(), tool_json("row", *options, "--series"))
    # The attributes are the JSON's, the series numpy arrays.
    assert run.base.prices.dtype == float and len(run.base.prices) == run.parameters["length"] + 1
    assert run.test.signals.dtype.kind == "i"
    assert run["window"] == run.window and "level" in run


@pytest.mark.parametrize("keywords,options", CASES)
def test_sample_equals_the_tool(keywords, options, tool_json):
    extra = {"sample_volume": 60, "hist_size": 7}
    result = zorvane.sample(**keywords, **extra, report=True, progress=False)
    expected = tool_json("sample", *options, "--sample-volume", "60", "--hist-size", "7",
                         "--pairs", "--report")
    assert_same(dict(result), expected)
    assert list(result.pairs.columns) == list(expected["pairs"][0])
    assert result.pairs["window"].dtype.kind == "i"


# The grid of settings: as text or as numbers, the same as the tool's options.
GRIDS = [
    ({"windows": "2:9", "levels": 5}, ["--windows", "2:9", "--levels", "5"]),
    ({"windows": (4, 6), "level_list": [0.01, 0.2, 1]}, ["--windows", "4:6", "--level-list",
                                                          "0.01,0.2,1"]),
]


@pytest.mark.parametrize("keywords,options", GRIDS)
def test_sample_on_a_grid_equals_the_tool(keywords, options, tool_json):
    result = zorvane.sample(seed=9, sample_volume=30, report=True, progress=False, **keywords)
    expected = tool_json("sample", "--seed", "9", "--sample-volume", "30", *options, "--pairs",
                         "--report")
    assert_same(dict(result), expected)


# The estimators and the counter generator (a 64-bit seed), as the tool computes them.
STUDIES = [
    ({"estimators": True, "cscv_blocks": 8}, ["--estimators", "--cscv-blocks", "8"]),
    ({"generator": "counter", "seed": 2**40 + 3}, ["--generator", "counter", "--seed",
                                                   str(2**40 + 3)]),
]


@pytest.mark.parametrize("keywords,options", STUDIES)
def test_sample_estimators_and_generators_equal_the_tool(keywords, options, tool_json):
    extra = {"seed": 4, **keywords}
    result = zorvane.sample(sample_volume=30, report=True, progress=False, **extra)
    seed = [] if "seed" in keywords else ["--seed", "4"]
    expected = tool_json("sample", *seed, "--sample-volume", "30", *options, "--pairs",
                         "--report")
    assert_same(dict(result), expected)


def test_sample_keys_and_threads():
    # Without report there is no carry_over; the thread count changes nothing.
    one = zorvane.sample(seed=3, sample_volume=40, threads=1, progress=False)
    many = zorvane.sample(seed=3, sample_volume=40, threads=5, progress=False)
    assert list(one) == ["seed", "parameters", "start_price", "base", "test", "pairs"]
    assert_same(dict(many), dict(one))
    assert one.summary().keys() == {"seed", "parameters", "start_price", "base", "test"}


def test_done_when_command():
    pbo = zorvane.sample(seed=1, report=True)["carry_over"]["pbo"]
    assert 0.0 <= pbo <= 1.0
