"""A value out of range raises ValueError with the batch tool's words, the option named as the
keyword; a wrong type raises TypeError."""

import pytest

import zorvane

# (function, keywords, the options the tool refuses in the same words)
REFUSALS = [
    ("row", {"length": 9}, ["--length", "9"]),
    ("row", {"length": 10**30}, ["--length", str(10**30)]),
    ("row", {"noise": 10000.5}, ["--noise", "10000.5"]),
    ("row", {"seed_price": float("inf")}, ["--seed-price", "inf"]),
    ("row", {"lambda_": float("nan")}, ["--lambda", "nan"]),
    ("row", {"optimization": "best"}, ["--optimization", "best"]),
    ("row", {"seed": 2**31}, ["--seed", str(2**31)]),
    ("sample", {"sample_volume": 0}, ["--sample-volume", "0"]),
    ("sample", {"hist_size": 114}, ["--hist-size", "114"]),
    ("sample", {"threads": 0}, ["--threads", "0"]),
    ("sample", {"show": "Test"}, ["--show", "Test"]),
    ("sample", {"windows": (5, 3)}, ["--windows", "5:3"]),
    ("sample", {"levels": 65}, ["--levels", "65"]),
    ("sample", {"level_list": [0.5, 1.5]}, ["--level-list", "0.5,1.5"]),
    # An empty value is the option's own refusal, not the next argument taken in its place.
    ("sample", {"level_list": []}, ["--level-list", ""]),
    ("sample", {"level_list": ""}, ["--level-list", ""]),
    ("sample", {"windows": ()}, ["--windows", ""]),
    ("sample", {"windows": ""}, ["--windows", ""]),
    # Another rule's or model's field, at its default too, and the grid beside another rule.
    ("sample", {"fast": 5, "rule": "momentum"}, ["--fast", "5", "--rule", "momentum"]),
    ("sample", {"garch_a": 0.1}, ["--garch-a", "0.1"]),
    ("sample", {"windows": (3, 20), "rule": "ma-cross"}, ["--windows", "3:20", "--rule", "ma-cross"]),
]


@pytest.mark.parametrize("function,keywords,options", REFUSALS)
def test_value_error_has_the_tools_words(function, keywords, options, tool):
    status, _, err = tool(function, *options)
    assert status == 2
    option = options[0]
    name = option.lstrip("-").replace("-", "_")
    expected = err.strip().replace(option, name + ("_" if name == "lambda" else ""), 1)
    with pytest.raises(ValueError) as raised:
        getattr(zorvane, function)(**keywords, progress=False) if function == "sample" else \
            getattr(zorvane, function)(**keywords)
    assert str(raised.value) == expected


TYPE_ERRORS = [
    ({"length": 100.0}, "length: expected a whole number"),
    ({"length": "100"}, "length: expected a whole number"),
    ({"seed": True}, "seed: expected a whole number"),
    ({"noise": "0.1"}, "noise: expected a number"),
    ({"noise": False}, "noise: expected a number"),
    ({"optimization": 1}, "optimization: expected a string"),
    ({"report": "yes"}, "report: expected True or False"),
    ({"lenght": 100}, "unexpected keyword argument 'lenght'"),
    ({"csv": "pairs.csv"}, "unexpected keyword argument 'csv'"),
    ({"progress": "yes"}, "progress: expected True, False or None"),
    ({"windows": 3}, "windows: expected a string or a list of numbers"),
    ({"level_list": ["0.1"]}, "level_list: expected a string or a list of numbers"),
    ({"levels": 2.0}, "levels: expected a whole number"),
]


@pytest.mark.parametrize("keywords,words", TYPE_ERRORS)
def test_type_error(keywords, words):
    with pytest.raises(TypeError, match=words):
        zorvane.sample(sample_volume=1, **keywords)


def test_keywords_and_values_python_accepts():
    # numpy numbers, an int for a double, the reserved word's own spelling in a dict, None for
    # the tool's default: all as the tool takes them.
    import numpy as np
    first = zorvane.row(seed=np.int32(4), noise=np.float64(0.2), **{"lambda": 1}, length=None)
    second = zorvane.row(seed=4, noise=0.2, lambda_=1.0)
    assert first.to_dict().keys() == second.to_dict().keys()
    assert first.base.income == second.base.income and first.parameters == second.parameters
    with pytest.raises(TypeError):
        zorvane.row(1)
