"""The sweep returns the rows of ``zorvane-cli sweep``; on a dask.distributed cluster the same,
row for row."""

import json
import math

import numpy as np
import pytest

import zorvane

# A small grid: two trend strengths, both criteria, two replicates.
GRID = {"vary": {"angle_variation": [0.0, 0.05], "optimization": "profit,ratio"},
        "replicates": 2, "seed": 7, "length": 120, "sample_volume": 40}
GRID_OPTIONS = ["--vary", "angle_variation=0,0.05", "--vary", "optimization=profit,ratio",
                "--replicates", "2", "--seed", "7", "--length", "120", "--sample-volume", "40"]


def assert_same_cell(actual, expected, where):
    if isinstance(actual, float):
        expected = float(expected) if expected is not None else math.nan
        if math.isnan(expected):
            assert math.isnan(actual), where
        else:
            assert actual.hex() == expected.hex(), f"{where}: {actual!r} != {expected!r}"
    else:
        assert actual == expected, f"{where}: {actual!r} != {expected!r}"


@pytest.fixture(scope="module")
def local():
    return zorvane.sweep(**GRID, progress=False)


def test_sweep_equals_the_tool(local, tool):
    status, out, err = tool("sweep", *GRID_OPTIONS, "--json")
    assert status == 0, err
    expected = json.loads(out)
    assert len(local) == len(expected) == 8
    assert list(local.columns) == list(expected[0])
    for index, (actual, wanted) in enumerate(zip(local.to_dict(orient="records"), expected)):
        for name, value in wanted.items():
            cell = actual[name]
            cell = cell.item() if isinstance(cell, np.generic) else cell
            assert_same_cell(cell, value, f"row {index} {name}")
    # Row order: the first axis slowest, replicates innermost, the seed shared by a replicate.
    assert local["row"].tolist() == list(range(8))
    assert local["angle_variation"].tolist() == [0.0] * 4 + [0.05] * 4
    assert local["optimization"].tolist() == ["profit", "profit", "ratio", "ratio"] * 2
    assert local.groupby("replicate")["seed"].nunique().tolist() == [1, 1]


def test_sweep_on_a_dask_cluster_equals_the_local_one(local):
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        remote = zorvane.sweep(**GRID, client=client, progress=False)
        # The workers import the module only to compute rows: the rows were computed there (as
        # one task: the eight rows are short).
        computed = client.run(lambda: "zorvane._core" in __import__("sys").modules)
    assert sorted(computed.values()) == [False, True]
    assert list(remote.columns) == list(local.columns)
    assert (remote.dtypes == local.dtypes).all()
    assert remote.equals(local)


VARY_REFUSALS = [
    ({"vary": {"noise": [-5]}}, ValueError, "vary noise: -5 is not accepted; Noise variation"),
    ({"vary": {"nois": [1]}}, ValueError, "vary 'nois': not a parameter to vary"),
    ({"vary": {"noise": "0:1:0"}}, ValueError, "vary noise: COUNT of START:STOP:COUNT"),
    ({"vary": {"noise": []}}, ValueError, "vary"),
    ({"replicates": 0}, ValueError, "replicates: enter a whole number from 1 to 128"),
    ({"vary": ["noise"]}, TypeError, "vary: expected a dict"),
    ({"vary": {"noise": 0.1}}, TypeError, "vary: the values of noise are a list or a string"),
    ({"vary": {"length": [100.5]}}, TypeError, "vary: length: expected a whole number"),
    ({"shard": "1/2"}, TypeError, "sweep() got an unexpected keyword argument 'shard'"),
]


@pytest.mark.parametrize("keywords,error,words", VARY_REFUSALS)
def test_sweep_refusals(keywords, error, words):
    with pytest.raises(error) as raised:
        zorvane.sweep(sample_volume=1, **keywords)
    assert str(raised.value).startswith(words)


def test_vary_takes_keyword_names_and_arrays():
    by_keyword = zorvane.sweep(vary={"lambda_": np.array([0.05, 0.2])}, sample_volume=5,
                               progress=False)
    by_tool_name = zorvane.sweep(vary={"lambda": "0.05,0.2"}, sample_volume=5, progress=False)
    assert by_keyword.equals(by_tool_name)
    assert by_keyword["lambda"].tolist() == [0.05, 0.2]


def test_settings_and_random_choice_pbo_columns():
    # K settings searched and the pbo of a random choice among them, beside the measured pbo;
    # the sample's report has the same two figures.
    rows = zorvane.sweep(vary={"levels": [5, 16]}, windows="3:3", sample_volume=20, seed=2,
                         progress=False)
    names = list(rows.columns)
    assert names.index("settings") == names.index("no_choice") + 1
    assert names.index("null_pbo") == names.index("pbo") + 1
    assert rows["settings"].dtype == np.int64 and rows["null_pbo"].dtype == np.float64
    assert rows["settings"].tolist() == [5, 16]
    assert rows["null_pbo"].tolist() == [0.6, 0.5]
    report = zorvane.sample(levels=5, windows="3:3", sample_volume=20, seed=2, report=True,
                            progress=False)["carry_over"]
    assert (report["settings"], report["null_pbo"]) == (5, 0.6)
    assert report["pbo"] == rows["pbo"][0]
