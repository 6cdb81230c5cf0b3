"""The computation releases the GIL (two threads inside it at once) and reports its progress
through the GIL."""

import io
import sys
import threading

import pytest

from zorvane import _core, _progress


def test_two_threads_compute_at_once():
    # Two samples, each on one worker thread, meet at the beginning of their computations, where
    # each waits outside Python until the other is there too. Only calls that compute with the
    # GIL released can both get there; a call holding it would keep the other thread out of
    # Python until its wait timed out. The time-out only ends a failing run.
    meeting = _core.Meeting(parties=2, timeout=60)
    results, events = {}, {11: [], 12: []}

    def args(seed, threads):
        return ["sample", f"--seed={seed}", "--length=400", "--sample-volume=400",
                f"--threads={threads}", "--json", "--pairs"]

    def study(seed):
        results[seed] = _core.run(args(seed, 1), lambda event, value: events[seed].append(event),
                                  meeting)

    workers = [threading.Thread(target=study, args=(seed,)) for seed in (11, 12)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert meeting.arrived == 2
    assert meeting.met, "the two calls did not compute at once"
    for seed in (11, 12):
        status, out, err = results[seed]
        assert status == 0, err
        # Both report their progress through the GIL, from their own computation.
        assert events[seed][0] == "begin" and events[seed][-1] == "end"
    # Side by side they compute what each computes alone.
    assert results[12][1] == _core.run(args(12, 3))[1]


def test_a_meeting_that_is_missed_times_out():
    # One call alone at a meeting of two: it waits for the time-out, then computes as usual.
    meeting = _core.Meeting(parties=2, timeout=0.05)
    status, _, err = _core.run(["sample", "--seed=1", "--sample-volume=5"], None, meeting)
    assert status == 0, err
    assert meeting.arrived == 1 and not meeting.met
    with pytest.raises(ValueError):
        _core.Meeting(parties=0, timeout=1)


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


def test_two_direct_studies_compute_at_once():
    # The same meeting for the direct path: two threads' samples inside RunStudy at once, each
    # waiting for the other outside Python, then equal to the same study alone.
    meeting = _core.Meeting(parties=2, timeout=60)
    results = {}

    def given(seed, threads):
        return [("seed", str(seed)), ("length", "400"), ("sample_volume", "400"),
                ("threads", str(threads))]

    def study(seed):
        results[seed] = _core.sample(given(seed, 1), report=True, meeting=meeting)

    workers = [threading.Thread(target=study, args=(seed,)) for seed in (11, 12)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    assert meeting.arrived == 2 and meeting.met, "the two studies did not compute at once"
    alone = _core.sample(given(12, 3), report=True)
    assert results[12]["carry_over"]["pbo"] == alone["carry_over"]["pbo"]
    assert (results[12]["pairs"]["test_income"] == alone["pairs"]["test_income"]).all()
