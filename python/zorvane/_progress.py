"""The progress bar of a long computation: tqdm, when it is installed and the output is a
terminal or a notebook."""

import sys


def _in_notebook():
    shell = sys.modules.get("IPython")
    if shell is None or "ipykernel" not in sys.modules:
        return False
    try:
        return type(shell.get_ipython()).__name__ == "ZMQInteractiveShell"
    except Exception:  # any odd IPython state: no notebook
        return False


def _tqdm_class(notebook):
    try:
        if notebook:
            from tqdm.auto import tqdm
        else:
            from tqdm import tqdm
    except ImportError:
        return None
    return tqdm


def bar(progress, description, unit="pair"):
    """The callable for ``_core.run``'s progress, or None. `progress` is True (a bar whenever
    tqdm is installed), False (none) or None (a bar on a terminal or in a notebook)."""
    if progress is False:
        return None
    notebook = _in_notebook()
    if progress is None:
        stream = sys.stderr
        terminal = stream is not None and hasattr(stream, "isatty") and stream.isatty()
        if not (terminal or notebook):
            return None
    elif progress is not True:
        raise TypeError(f"progress: expected True, False or None, got {type(progress).__name__}")
    tqdm = _tqdm_class(notebook)
    if tqdm is None:
        return None
    state = {}

    def callback(event, value):
        if event == "begin":
            state["bar"] = tqdm(total=value, desc=description, unit=unit, leave=False)
        elif event == "step" and "bar" in state:
            state["bar"].update(value)
        elif event == "end" and "bar" in state:
            state.pop("bar").close()

    return callback
