"""Keywords of the Python functions, made from the batch tool's own options.

Every keyword is an option of ``zorvane-cli`` with the leading dashes dropped and the inner ones
turned into underscores (``--seed-price`` -> ``seed_price``); a name that Python reserves gets a
trailing underscore (``--lambda`` -> ``lambda_``, and ``**{"lambda": ...}`` works too). The
study's options take their keyword, type, default, range and description from the study's
table of fields (``_core.study_fields()``), the others from the tool's options, so that the
Python functions take exactly what the tool takes and refuse it with the tool's words.
"""

import inspect
import keyword as python_keywords
import numbers
import os
import re
import textwrap

from . import _core

# Options that name output files or formats: the Python functions return their results instead.
OUTPUT_OPTIONS = frozenset({"json", "series", "pairs", "csv", "png", "svg", "pdf", "heatmap",
                            "out", "plot", "shard", "merge", "partial", "scores",
                            "estimators_plot"})

_DEFAULT = re.compile(r"\s*\(default:?\s*")
_WHOLE_TYPE_NAMES = frozenset({"N", "S", "T", "R", "K"})
# Counts of the tests that the keywords have taken as text (--block-length L, --bootstrap B):
# a whole number is taken too.
_COUNT_TYPE_NAMES = frozenset({"L", "B"})


# Rows of the study's table whose default the keyword does not show: the seed is the current
# time, the level list the levels' own, and the blocks are the estimators' (16), not the table's
# "no estimate".
_TOOL_DEFAULTS = frozenset({"seed", "level_list", "cscv_blocks"})


def _closing(text, start):
    """The index of the parenthesis that closes the one open before `start`, or None."""
    depth = 1
    for index in range(start, len(text)):
        depth += {"(": 1, ")": -1}.get(text[index], 0)
        if depth == 0:
            return index
    return None


def _range_text(low, high):
    return f"{low:g} to {high:g}" if isinstance(low, float) else f"{low} to {high}"


def field_description(field):
    """A row of the study's table described in the model's terms: its help, its unit and the
    values the tool and Python take (and the window's dialogs, where they take fewer)."""
    text = field["help"].rstrip(".")
    if field["unit"] and field["unit"].lower() not in text.lower():
        text += f" ({field['unit']})"
    batch, dialog = field["batch_range"], field["dialog_range"]
    if field["kind"] in ("whole", "number") and batch and " from " not in text:
        text += f"; takes {_range_text(*batch)}"
        if dialog and dialog != batch:
            text += f" (the window's dialog: {_range_text(*dialog)})"
    return text


class Keyword:
    """One keyword: its option, kind ('flag', 'whole', 'number', 'choice', 'text'), default
    (None when the tool's default is not a fixed value) and description. A row of the study's
    table (`field`) gives the keyword, kind, default and description of its option; the other
    options are read from the tool's help."""

    def __init__(self, entry, field=None):
        self.option = entry["option"]
        self.key = self.option.lstrip("-").replace("-", "_")
        self.name = self.key + "_" if python_keywords.iskeyword(self.key) else self.key
        if entry["flag"]:
            self.kind = "flag"
        elif entry["field_kind"]:
            self.kind = entry["field_kind"]
        elif "|" in entry["type_name"]:
            self.kind = "choice"
        elif entry["type_name"] in _WHOLE_TYPE_NAMES:
            self.kind = "whole"
        elif entry["type_name"] == "X":
            self.kind = "number"
        else:
            self.kind = "text"
        self.choices = entry["type_name"].split("|") if self.kind == "choice" else []
        self.type_name = entry["type_name"]
        self.separator = None
        if self.kind == "text":
            self.separator = ":" if ":" in self.type_name else "," if "," in self.type_name \
                else None
        description = entry["description"]
        found = _DEFAULT.search(description)
        self.default = False if self.kind == "flag" else None
        self.default_text = ""
        end = _closing(description, found.end()) if found else None
        if end is not None:
            self.default_text = description[found.end():end].strip()
            self.default = self._parse_default(self.default_text)
            description = (description[:found.start()] + description[end + 1:]).strip()
        self.description = description
        self.number_too = self.kind == "text" and self.type_name in _COUNT_TYPE_NAMES
        if field is not None:
            self.key = field["name"]
            self.name = field["keyword"]
            self.kind = field["kind"]
            self.choices = list(field["choices"])
            if self.key not in _TOOL_DEFAULTS:
                self.default = field["default"]
                self.default_text = ""
            self.description = field_description(field)
            self.number_too = False
            if self.kind == "text" and field["value"]:
                if "|" in field["value"]:
                    # A rule's or a model's choice of words.
                    self.kind = "choice"
                    self.choices = field["value"].split("|")
                elif ":" not in field["value"]:
                    # A rule's or a model's number or list of numbers: also a Python number or
                    # a list of them.
                    self.separator = self.separator or ","
                    self.number_too = True

    def _parse_default(self, text):
        try:
            if self.kind == "whole":
                return int(text)
            if self.kind == "number":
                return float(text)
        except ValueError:
            return None
        if self.kind == "choice" and text in self.choices:
            return text
        if self.kind == "text" and self.separator:
            return text  # "3:7", a value the option takes; other texts describe the default
        return None

    def argument(self, value):
        """The command-line argument for `value`, or None for a flag that is off. Raises
        TypeError for a value of the wrong type; the tool itself checks the range."""
        if self.kind == "flag":
            if not isinstance(value, (bool, _numpy_bool())):
                raise TypeError(f"{self.name}: expected True or False, got {_type_name(value)}")
            return self.option if value else None
        return f"{self.option}={self.text(value)}"

    def text(self, value):
        """`value` as the tool reads it: whole numbers in decimal, doubles in the shortest text
        that reads back to the same double. Raises TypeError for a value of the wrong type."""
        if self.kind == "whole":
            if isinstance(value, bool) or not isinstance(value, numbers.Integral):
                raise TypeError(f"{self.name}: expected a whole number (int), got "
                                f"{_type_name(value)}")
            text = str(int(value))
        elif self.kind == "number":
            if isinstance(value, bool) or not isinstance(value, numbers.Real):
                raise TypeError(f"{self.name}: expected a number (int or float), got "
                                f"{_type_name(value)}")
            text = str(int(value)) if isinstance(value, numbers.Integral) else repr(float(value))
        elif self.kind == "choice":
            if not isinstance(value, str):
                raise TypeError(f"{self.name}: expected a string ({' or '.join(self.choices)}), "
                                f"got {_type_name(value)}")
            text = value
        elif isinstance(value, (str, os.PathLike)):
            text = os.fspath(value)
        elif getattr(self, "number_too", False) and isinstance(value, numbers.Real) \
                and not isinstance(value, bool):
            text = str(int(value)) if isinstance(value, numbers.Integral) else repr(float(value))
        elif self.separator and isinstance(value, (list, tuple)) and all(
                isinstance(item, numbers.Real) and not isinstance(item, bool) for item in value):
            # "A:B" from a pair, "P,..." from a list of numbers.
            text = self.separator.join(str(int(item)) if isinstance(item, numbers.Integral)
                                       else repr(float(item)) for item in value)
        else:
            wanted = f"a string or a list of numbers ({self.type_name})" if self.separator \
                else "a string"
            raise TypeError(f"{self.name}: expected {wanted}, got {_type_name(value)}")
        return text

    def doc(self):
        """The numpydoc entry of the keyword."""
        text = "str or sequence of numbers" if self.separator else "str"
        types = {"flag": "bool", "whole": "int", "number": "float", "text": text,
                 "choice": " or ".join(repr(c) for c in self.choices) if self.choices else "str"}
        default = "optional" if self.default is None else f"default {self.default!r}"
        description = self.description
        if self.default is None and self.default_text:
            description += f" (default: {self.default_text})"
        body = textwrap.fill(description, width=92, initial_indent="    ",
                             subsequent_indent="    ", break_on_hyphens=False)
        return f"{self.name} : {types[self.kind]}, {default}\n{body}"


def _numpy_bool():
    try:
        import numpy
        return numpy.bool_
    except ImportError:  # pragma: no cover - numpy is a dependency
        return bool


def _type_name(value):
    return type(value).__name__


def keywords(command):
    """The keywords of a command of the tool, without its output options, in --help order."""
    fields = {row["option"]: row for row in _core.study_fields()}
    every = [Keyword(entry, fields.get(entry["option"])) for entry in _core.options(command)]
    return [keyword for keyword in every if keyword.key not in OUTPUT_OPTIONS]


class Keywords:
    """The keywords one Python function takes: the tool's options of `command` and the
    function's own Python-only keywords (`extra`: name -> (default, numpydoc entry))."""

    def __init__(self, command, extra=None, own=()):
        self.command = command
        every = keywords(command)
        # Options the function takes in a form of its own (sweep's vary as a dict).
        self.own = {keyword.name: keyword for keyword in every if keyword.name in own}
        self.tool = {keyword.name: keyword for keyword in every if keyword.name not in own}
        self.aliases = {k.key: k.name for k in self.tool.values() if k.key != k.name}
        self.extra = dict(extra or {})

    def signature(self):
        parameters = [inspect.Parameter(k.name, inspect.Parameter.KEYWORD_ONLY, default=k.default)
                      for k in self.tool.values()]
        parameters += [inspect.Parameter(name, inspect.Parameter.KEYWORD_ONLY, default=default)
                       for name, (default, _) in self.extra.items()]
        return inspect.Signature(parameters)

    def doc(self):
        entries = [keyword.doc() for keyword in self.tool.values()]
        entries += [entry for _, entry in self.extra.values()]
        return "\n".join(entries)

    def split(self, function, kwargs):
        """Checks the keywords of a call of `function`: returns the tool's arguments and the
        Python-only values. Unknown keywords raise TypeError as Python does; None means the
        tool's default."""
        args = [self.command]
        own = {name: default for name, (default, _) in self.extra.items()}
        for name, value in kwargs.items():
            name = self.aliases.get(name, name)
            if name in self.extra:
                own[name] = value
            elif name in self.tool:
                if value is not None:
                    argument = self.tool[name].argument(value)
                    if argument is not None:
                        args.append(argument)
            else:
                raise TypeError(f"{function}() got an unexpected keyword argument '{name}'")
        return args, own

    def texts(self, function, kwargs):
        """Checks the keywords of a call of `function` as `split` does: returns the tool's
        keywords as (key, text) pairs (texts as the tool reads them; flags as the names of
        those that are on) and the Python-only values."""
        given, flags = [], []
        own = {name: default for name, (default, _) in self.extra.items()}
        for name, value in kwargs.items():
            name = self.aliases.get(name, name)
            if name in self.extra:
                own[name] = value
            elif name in self.tool:
                keyword = self.tool[name]
                if value is None:
                    continue
                if keyword.kind == "flag":
                    if keyword.argument(value) is not None:
                        flags.append(keyword.key)
                else:
                    given.append((keyword.key, keyword.text(value)))
            else:
                raise TypeError(f"{function}() got an unexpected keyword argument '{name}'")
        return given, flags, own

    def message(self, text):
        """The tool's refusal with the option named as the keyword: "--seed-price: ..." reads
        "seed_price: ..."."""
        for keyword in [*self.tool.values(), *self.own.values()]:
            if text.startswith(keyword.option + ":") or text.startswith(keyword.option + " "):
                return keyword.name + text[len(keyword.option):]
        return text

    def parameter(self, name):
        """The keyword of a parameter named as a keyword ("lambda_"), as the tool names it
        ("lambda") or as its option ("--seed-price"); None when there is none."""
        name = name.lstrip("-").replace("-", "_")
        return self.tool.get(self.aliases.get(name, name))
