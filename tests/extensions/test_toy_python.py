"""The toy rule and model of toy_extensions.cpp, linked into the Python module from that file
alone, through the package's sample and sweep."""

import zorvane

TOY_RULE = "toy-breakout"
TOY_MODEL = "toy-geometric"


def test_the_sample_runs_the_toy_rule_and_model_by_name():
    toy = zorvane.sample(rule=TOY_RULE, model=TOY_MODEL, seed=11, sample_volume=25, length=60)
    default = zorvane.sample(seed=11, sample_volume=25, length=60)
    assert toy["parameters"]["rule"] == TOY_RULE
    assert toy["parameters"]["model"] == TOY_MODEL
    assert "rule" not in default["parameters"]
    assert len(toy.pairs) == 25
    # Another rule on other series: other results.
    assert toy["test"]["income"]["mean"] != default["test"]["income"]["mean"]
    # The same study twice: the same bits.
    again = zorvane.sample(rule=TOY_RULE, model=TOY_MODEL, seed=11, sample_volume=25, length=60)
    assert again.summary() == toy.summary()


def test_a_sweep_varies_the_toy_rule_and_model_as_axes():
    rows = zorvane.sweep(vary={"rule": ["ttest", TOY_RULE], "model": ["additive", TOY_MODEL]},
                         seed=11, sample_volume=25, length=60)
    assert len(rows) == 4
    assert sorted(set(rows["rule"])) == sorted(["ttest", TOY_RULE])
    assert sorted(set(rows["model"])) == sorted(["additive", TOY_MODEL])
    toy = zorvane.sample(rule=TOY_RULE, model=TOY_MODEL, seed=11, sample_volume=25, length=60)
    row = rows[(rows["rule"] == TOY_RULE) & (rows["model"] == TOY_MODEL)].iloc[0]
    assert row["test_income_mean"] == toy["test"]["income"]["mean"]
    assert row["settings"] == 6
