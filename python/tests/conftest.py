"""What the tests of the Python package share: the batch tool run as its own process, and an
exact comparison of its JSON with what the package returns."""

import json
import math
import os
import shutil
import subprocess

import numpy as np
import pandas as pd
import pytest

from zorvane._results import from_json


def _tool_path():
    path = os.environ.get("ZORVANE_CLI") or shutil.which("zorvane-cli")
    if not path:
        pytest.skip("zorvane-cli not found (set ZORVANE_CLI)")
    return path


@pytest.fixture(scope="session")
def tool():
    """Runs zorvane-cli with the given arguments; returns (status, stdout, stderr)."""
    path = _tool_path()

    def run(*args):
        done = subprocess.run([path, *args], capture_output=True, text=True, timeout=300)
        return done.returncode, done.stdout, done.stderr

    return run


@pytest.fixture(scope="session")
def tool_json(tool):
    """The JSON zorvane-cli prints for the arguments, as the package reads it."""

    def run(*args):
        status, out, err = tool(*args, "--json")
        assert status == 0, err
        return from_json(json.loads(out))

    return run


def plain(value):
    """A result with numpy arrays, DataFrames and records turned into lists and dicts."""
    if hasattr(value, "to_dict") and not isinstance(value, (dict, pd.DataFrame)):
        value = value.to_dict()
    if isinstance(value, pd.DataFrame):
        return [plain(row) for row in value.to_dict(orient="records")]
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, np.generic):
        return value.item()
    if isinstance(value, dict):
        return {key: plain(item) for key, item in value.items()}
    if isinstance(value, list):
        return [plain(item) for item in value]
    return value


def assert_same(actual, expected, where="result"):
    """Equal key for key, in the same order, and every double equal bit for bit."""
    actual, expected = plain(actual), plain(expected)
    if isinstance(expected, dict):
        assert isinstance(actual, dict), where
        assert list(actual) == list(expected), where
        for key in expected:
            assert_same(actual[key], expected[key], f"{where}.{key}")
    elif isinstance(expected, list):
        assert isinstance(actual, list) and len(actual) == len(expected), where
        for index, (a, e) in enumerate(zip(actual, expected)):
            assert_same(a, e, f"{where}[{index}]")
    elif isinstance(expected, float):
        assert isinstance(actual, float), f"{where}: {actual!r} is not a float"
        if math.isnan(expected):
            assert math.isnan(actual), f"{where}: {actual!r} is not nan"
        else:
            assert actual.hex() == expected.hex(), f"{where}: {actual!r} != {expected!r}"
    else:
        assert type(actual) is type(expected) and actual == expected, \
            f"{where}: {actual!r} != {expected!r}"
