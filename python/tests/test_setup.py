"""Set-up as a newcomer meets it: under an interpreter without numpy or pandas (a pyenv python3
first on PATH, say) `import zorvane` fails with a message that names the missing module and the
interpreter the package is built for."""

import os
import shutil
import subprocess
import sys

import pytest

import zorvane
from zorvane._built_for import INTERPRETER

PACKAGE = os.path.dirname(os.path.dirname(os.path.abspath(zorvane.__file__)))

# Makes `import pandas` fail as it does where pandas is not installed.
WITHOUT_PANDAS = """
import sys
class NoPandas:
    def find_spec(self, name, path=None, target=None):
        if name == "pandas" or name.startswith("pandas."):
            raise ModuleNotFoundError("No module named 'pandas'", name="pandas")
sys.meta_path.insert(0, NoPandas())
"""


def import_error(interpreter, prelude=""):
    code = prelude + "\ntry:\n    import zorvane\nexcept ImportError as e:\n" \
        "    print(e.name); print(e)\nelse:\n    print('imported')"
    done = subprocess.run([interpreter, "-c", code], capture_output=True, text=True, timeout=120,
                          env=dict(os.environ, PYTHONPATH=PACKAGE))
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_a_missing_module_names_the_interpreter_to_use():
    name, message = import_error(sys.executable, WITHOUT_PANDAS)
    assert name == "pandas"
    assert message.startswith("zorvane: No module named 'pandas'. The package is built for "
                              f"{INTERPRETER}")
    assert f"this is {sys.executable}. Run it as {INTERPRETER}" in message
    assert INTERPRETER == sys.executable or os.path.realpath(INTERPRETER) == \
        os.path.realpath(sys.executable)


def test_the_python3_on_path_when_it_is_another_interpreter():
    on_path = shutil.which("python3")
    if not on_path or os.path.realpath(on_path) == os.path.realpath(sys.executable):
        pytest.skip("python3 on PATH is the interpreter the package is built for")
    lines = import_error(on_path)
    if lines == ["imported"]:
        pytest.skip(f"{on_path} has numpy, pandas and this Python's ABI")
    assert f"The package is built for {INTERPRETER}" in lines[-1], lines
