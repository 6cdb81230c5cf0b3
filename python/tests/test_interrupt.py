"""Ctrl-C stops a running study, sweep or estimate: the call raises KeyboardInterrupt and leaves no
thread running. The child process says when it is computing (from the study's own first
progress call); only then is it sent SIGINT, so nothing races with a timer."""

import os
import signal
import subprocess
import sys

import pytest

CHILD = r"""
import os, sys
import zorvane
from zorvane import _progress

def marker(event, value):
    if event == "begin":
        print("computing", flush=True)

def threads():
    return len(os.listdir("/proc/self/task"))

_progress.bar = lambda *args, **kwargs: marker
before = threads()  # numpy's own, say
try:
    if sys.argv[1] == "estimate":
        import numpy as np
        # About a second of work on one thread: the signal comes while it runs, or before it
        # begins; either way the call raises and leaves no thread behind.
        data = np.random.default_rng(1).normal(size=(8000, 1500))
        print("computing", flush=True)
        zorvane.estimate(data, metric="ratio", trials="effective")
    elif sys.argv[1] == "sample":
        # Some minutes of work on every core: only a cancelled study ends soon.
        zorvane.sample(seed=1, length=1050, sample_volume=10_000_000, report=True,
                       progress=True)
    else:
        zorvane.sweep(vary={"noise": "0.1:0.2:2000"}, length=1050, sample_volume=2006,
                      progress=True)
except KeyboardInterrupt:
    print("interrupted, threads left", threads() - before, flush=True)
else:
    print("finished", flush=True)
"""


@pytest.mark.parametrize("call", ["sample", "sweep", "estimate"])
def test_ctrl_c_cancels_and_raises_keyboard_interrupt(call):
    child = subprocess.Popen([sys.executable, "-c", CHILD, call], stdout=subprocess.PIPE,
                             text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "computing\n"
        child.send_signal(signal.SIGINT)
        # The interrupt, and the process back to the threads it had: the study's are gone.
        assert child.stdout.readline() == "interrupted, threads left 0\n"
        assert child.wait(timeout=120) == 0
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
