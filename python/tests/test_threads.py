"""The computation releases the GIL (two threads inside it at once) and reports its progress
through the GIL."""

import io
import sys
import threading

import pytest

import zorvane
from zorvane import _core, _progress


def test_two_threads_compute_at_once():
    # Each thread runs a sample of its own on one worker thread. With the GIL held during the
    # computation the main thread could not even look while one runs, and never two at once.
    barrier = threading.Barrier(3)
    results = {}

    def study(seed):
        barrier.wait()
        results[seed] = zorvane.sample(seed=seed, length=400, sample_volume=400, threads=1,
                                       progress=False)

    workers = [threading.Thread(target=study, args=(seed,)) for seed in (11, 12)]
    for worker in workers:
        worker.start()
    barrier.wait()
    most = 0
    while any(worker.is_alive() for worker in workers):
        most = max(most, _core.calls_in_flight())
        if most == 2:
            break
    for worker in workers:
        worker.join()
    assert most == 2
    # Side by side they compute what each computes alone.
    alone = zorvane.sample(seed=12, length=400, sample_volume=400, threads=3, progress=False)
    assert results[12]["pairs"].equals(alone["pairs"])


@pytest.mark.parametrize("args,steps", [
    (["sample", "--seed=1", "--sample-volume=300", "--threads=2"], 300),
    (["sweep", "--vary=noise=0.1,0.2,0.3", "--replicates=2", "--sample-volume=20",
      "--threads=2", "--json"], 6),
])
def test_progress_events(args, steps):
    # A pair (sample) or a row (sweep) a step, gathered; begin first and end last.
    events = []
    status, _, err = _core.run(args, lambda event, value: events.append((event, value)))
    assert status == 0, err
    assert events[0] == ("begin", steps) and events[-1] == ("end", 0)
    assert all(event == "step" for event, _ in events[1:-1])
    assert sum(value for _, value in events[1:-1]) == steps


def test_progress_callback_error_is_raised_after_the_computation():
    calls = []

    def failing(event, value):
        calls.append(event)
        raise KeyError("stop")

    with pytest.raises(KeyError, match="stop"):
        _core.run(["sample", "--seed=1", "--sample-volume=50"], failing)
    assert calls == ["begin"]


def test_progress_bar_choice(monkeypatch):
    # None: a bar only on a terminal (or in a notebook); True: whenever tqdm is there.
    monkeypatch.setattr("sys.stderr", io.StringIO())
    assert _progress.bar(None, "sample") is None
    assert _progress.bar(False, "sample") is None
    pytest.importorskip("tqdm")
    callback = _progress.bar(True, "sample")
    for event, value in [("begin", 3), ("step", 2), ("step", 1), ("end", 0)]:
        callback(event, value)
    assert "sample:" in sys.stderr.getvalue() and "/3 " in sys.stderr.getvalue()
    with pytest.raises(TypeError):
        _progress.bar("yes", "sample")
