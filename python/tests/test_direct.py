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
    assert [int(label) for label in row_labels] == figures["windows"] == windows
    assert [float(label) for label in column_labels] == figures["levels"]
    frame = base.frame()
    assert frame.index.name == "window" and frame.columns.name == "level"
    assert frame.loc[row_labels[-1], column_labels[0]] == base[-1, 0]
    # Equal to the tool's nested lists, bit for bit.
    options = [f"--{key.replace('_', '-')}={zorvane._SAMPLE.tool[key].text(value)}"
               for key, value in keywords.items()]
    expected = tool_json("sample", "--seed=5", "--sample-volume=30", "--report", *options)
    assert_same(base.tolist(), expected["carry_over"]["surface"]["base"])
    assert_same(counts.tolist(), expected["carry_over"]["choice_counts"])
