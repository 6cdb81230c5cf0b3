"""The study's table of options as _core.study_fields() gives it: one row per option of a study,
with the keywords, defaults, ranges and help the package reads."""

import json
import keyword

import pytest

import zorvane

from zorvane import _core

FIELDS = _core.study_fields()
BY_NAME = {row["name"]: row for row in FIELDS}


def test_every_row_is_complete_and_its_names_are_its_own():
    assert list(BY_NAME)[:10] == ["length", "noise", "seed_price", "lambda", "angle_average",
                                  "angle_variation", "optimization", "show", "sample_volume",
                                  "hist_size"]
    assert [name for name in ["seed", "windows", "levels", "level_list", "cscv_blocks",
                              "generator", "rule", "model"] if name not in BY_NAME] == []
    for key in ("keyword", "option"):
        values = [row[key] for row in FIELDS]
        assert len(set(values)) == len(values), key
    for row in FIELDS:
        assert row["kind"] in ("whole", "number", "choice", "text"), row
        assert row["keyword"].isidentifier() and not keyword.iskeyword(row["keyword"]), row
        assert row["help"] and row["value"], row
        assert (row["kind"] == "choice") == bool(row["choices"]), row
        # Help in the model's terms, not the dialogs' labels.
        assert "row:" not in row["help"] and "Length row" not in row["help"], row
    assert BY_NAME["lambda"]["keyword"] == "lambda_"
    assert BY_NAME["seed"]["document_key"] is None
    assert BY_NAME["noise"]["document_key"] == "noise"


def test_ranges_and_defaults_are_the_tools():
    assert BY_NAME["length"]["batch_range"] == (10, 100000)
    assert BY_NAME["length"]["dialog_range"] == (10, 1050)
    assert BY_NAME["sample_volume"]["batch_range"] == (1, 10000000)
    assert BY_NAME["sample_volume"]["dialog_range"] == (1, 2006)
    assert BY_NAME["noise"]["batch_range"] == (-1.0, 10000.0)
    assert BY_NAME["seed_price"]["batch_range"] is None
    assert BY_NAME["cscv_blocks"]["batch_range"] == (2, 20)
    assert BY_NAME["rule"]["default"] == BY_NAME["rule"]["choices"][0]
    assert BY_NAME["model"]["default"] == BY_NAME["model"]["choices"][0]
    assert BY_NAME["windows"]["default"] == "3:7" and BY_NAME["levels"]["default"] == 16
    # The records' defaults as the tool's JSON shows a sample of them.
    status, out, err = _core.run(["sample", "--json", "--seed", "1", "--sample-volume", "80"])
    assert status == 0, err
    parameters = json.loads(out)["parameters"]
    for row in FIELDS[:10]:
        assert parameters[row["name"]] == row["default"], row["name"]
        assert type(parameters[row["name"]]) is type(row["default"]), row["name"]


def test_every_row_is_an_option_of_sample_and_sweep():
    for command in ("sample", "sweep"):
        options = {option["option"]: option for option in _core.options(command)}
        for row in FIELDS:
            assert row["option"] in options, (command, row["option"])
            assert options[row["option"]]["type_name"] == row["value"], (command, row["option"])


def test_the_fields_of_rules_and_models_take_numbers_lists_and_words():
    # The same study from Python values and from the texts the tool takes.
    common = dict(seed=3, sample_volume=30, rule="ma-cross", model="garch")
    typed = zorvane.sample(garch_a=0.05, garch_b=0.9, innovations="student", dof=6,
                           fast=[2, 3, 4], slow=(10, 20), **common)
    texts = zorvane.sample(garch_a="0.05", garch_b="0.9", innovations="student", dof="6",
                           fast="2,3,4", slow="10,20", **common)
    assert typed.summary() == texts.summary()
    with pytest.raises(TypeError, match="dof"):
        zorvane.sample(dof=True, **common)
    with pytest.raises(ValueError, match="innovations: choose normal or student"):
        zorvane.sample(innovations="cauchy", **common)
