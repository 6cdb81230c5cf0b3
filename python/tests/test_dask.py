"""Sweeps and studies on dask.distributed: rows grouped into tasks and gathered in row order, the
threads rule inside a worker, and a cluster of separate processes (a scheduler and two workers on
127.0.0.1, started and ended here) besides LocalCluster."""

import os
import signal
import subprocess
import sys

import pytest

import zorvane
from zorvane import _core, _sweep, _threads

distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")
# The workers cannot import this file: its functions travel by value.
cloudpickle.register_pickle_by_value(sys.modules[__name__])

# 24 short rows (about 0.01 s each): several to a task, several tasks, on two workers.
SWEEP = {"vary": {"noise": [0.05, 0.1, 0.2], "optimization": "profit,ratio"}, "replicates": 4,
         "seed": 3, "length": 400, "sample_volume": 100}
SWEEP_ARGUMENTS = ["sweep", "--vary=noise=0.05,0.1,0.2", "--vary=optimization=profit,ratio",
                   "--replicates=4", "--seed=3", "--length=400", "--sample-volume=100"]


@pytest.fixture(scope="module")
def local_rows():
    return zorvane.sweep(**SWEEP, progress=False)


@pytest.mark.parametrize("work,threads,expected", [
    # Short rows: a task a few rows, at least TASKS_PER_THREAD tasks a thread.
    ([1.0] * 32, 1, [(0, 4), (4, 4), (8, 4), (12, 4), (16, 4), (20, 4), (24, 4), (28, 4)]),
    ([1.0] * 32, 2, [(k, 2) for k in range(0, 32, 2)]),
    # Fewer rows than that many tasks: a row a task.
    ([1.0] * 5, 4, [(k, 1) for k in range(5)]),
    # A long row stands alone, the short ones around it are grouped.
    ([1.0, 1.0, 1.0, 1.0, 40.0, 1.0, 1.0], 1, [(0, 4), (4, 1), (5, 2)]),
])
def test_tasks_of_groups_consecutive_rows(monkeypatch, work, threads, expected):
    monkeypatch.setattr(_sweep, "SECONDS_PER_WORK", 1.0)  # one second a unit of work
    monkeypatch.setattr(_sweep, "TASK_SECONDS", 1e9)
    monkeypatch.setattr(_sweep, "MIN_TASK_SECONDS", 0.0)
    assert _sweep.tasks_of(work, threads) == expected


def test_tasks_of_keeps_to_about_a_second_a_task():
    # A sweep of little work is one task.
    assert _sweep.tasks_of([1000.0] * 50, threads=8) == [(0, 50)]
    # 2000 rows of the pictured sweep's size (0.4 s a row): about two rows a task, every row once
    # and in order.
    work = [1050 * 2006 * 80] * 2000
    tasks = _sweep.tasks_of(work, threads=4)
    assert [first for first, _ in tasks] == [sum(n for _, n in tasks[:k]) for k in range(len(tasks))]
    assert sum(n for _, n in tasks) == 2000
    assert {n for _, n in tasks} == {2}
    # The plan's work follows each row's own sizes.
    work = _core.sweep_work(["sweep", "--vary=length=100,200", "--vary=optimization=profit,ratio",
                             "--replicates=2", "--sample-volume=10", "--levels=5"])
    assert work == [100 * 10 * 25] * 2 + [100 * 10 * 25 * 1.4] * 2 + \
        [200 * 10 * 25] * 2 + [200 * 10 * 25 * 1.4] * 2


def _threads_seen():
    # Run on a worker by client.run: records the threads every _core.sample call there was given.
    from zorvane import _core as core
    if not hasattr(core, "seen"):
        original = core.sample
        core.seen = []

        def recording(given, *args, **kwargs):
            core.seen += [f"--threads={text}" for key, text in given if key == "threads"]
            return original(given, *args, **kwargs)

        core.sample = recording
    return core.seen


def _threads_in_task():
    return _threads.worker_threads(), _threads.argument({})


def _sample_in_task(**keywords):
    return zorvane.sample(progress=False, **keywords)["pairs"]


def check_threads_rule(client, nthreads):
    """Inside a task the worker's thread count is taken; given threads win."""
    assert client.submit(_threads_in_task, pure=False).result() == \
        (nthreads, f"--threads={nthreads}")
    client.run(_threads_seen)
    alone = zorvane.sample(seed=5, length=200, sample_volume=40, progress=False)["pairs"]
    assert client.submit(_sample_in_task, seed=5, length=200, sample_volume=40).result() \
        .equals(alone)
    client.submit(_sample_in_task, seed=5, length=200, sample_volume=40, threads=3).result()
    threads = sorted(arg for seen in client.run(_threads_seen).values() for arg in seen)
    assert threads == sorted([f"--threads={nthreads}", "--threads=3"])


def test_threads_outside_a_worker():
    assert _threads.argument({}) is None
    # A process that holds workers (threads, not processes): the caller's thread is not a task.
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert _threads.argument({}) is None
        assert client.submit(_threads_in_task, pure=False).result() == (2, "--threads=2")


def test_local_cluster_threads_and_tasks_of_several_rows(local_rows):
    with distributed.LocalCluster(n_workers=2, threads_per_worker=2, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster, \
            distributed.Client(cluster) as client:
        check_threads_rule(client, 2)
        remote = zorvane.sweep(**SWEEP, client=client, progress=False)
    assert remote.equals(local_rows)


def _command(module):
    return [sys.executable, "-m", f"distributed.cli.{module}"]


@pytest.fixture
def process_cluster(tmp_path):
    """A scheduler and two one-thread workers, each its own process, on 127.0.0.1 with free
    ports (each takes port 0; the scheduler writes where it listens) and no dashboards (their
    HTTP servers, which run all the same, on loopback too); a client of theirs, once the
    scheduler reports both workers. Every process is ended afterwards."""
    scheduler_file = tmp_path / "scheduler.json"
    processes = []

    def start(name, command):
        log = open(tmp_path / f"{name}.log", "wb")
        processes.append((name, subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT,
                                                 stdin=subprocess.DEVNULL, cwd=tmp_path)))
        log.close()

    client = None
    try:
        start("scheduler", _command("dask_scheduler") + [
            "--host", "127.0.0.1", "--port", "0", "--no-dashboard", "--no-show",
            "--dashboard-address", "127.0.0.1:0",
            "--scheduler-file", str(scheduler_file)])
        for k in (1, 2):
            start(f"worker{k}", _command("dask_worker") + [
                "--scheduler-file", str(scheduler_file), "--host", "127.0.0.1",
                "--nthreads", "1", "--no-nanny", "--no-dashboard",
                "--dashboard-address", "127.0.0.1:0", "--death-timeout", "60",
                "--local-directory", str(tmp_path / f"worker{k}")])
        # The client waits for the scheduler's file, then for both workers, each up to a minute;
        # either wait fails the test with TimeoutError.
        client = distributed.Client(scheduler_file=str(scheduler_file), timeout=60)
        client.wait_for_workers(2, timeout=60)
        yield client
    finally:
        if client is not None:
            client.close()
        for name, process in reversed(processes):
            process.send_signal(signal.SIGTERM)
        for name, process in processes:
            try:
                process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        print({name: (tmp_path / f"{name}.log").read_text(errors="replace")[-2000:]
               for name, _ in processes})


def test_cluster_of_separate_processes(process_cluster, local_rows):
    client = process_cluster
    workers = client.scheduler_info()["workers"]
    assert len(workers) == 2
    assert all(address.startswith("tcp://127.0.0.1:") for address in workers)
    assert sorted(info["nthreads"] for info in workers.values()) == [1, 1]
    pids = client.run(os.getpid)
    assert len(set(pids.values()) | {os.getpid()}) == 3
    # Tasks of several rows (fewer tasks than rows), gathered in row order.
    tasks = _sweep.tasks_of(_core.sweep_work(SWEEP_ARGUMENTS), threads=2)
    assert sum(n for _, n in tasks) == 24 and 2 < len(tasks) < 12
    remote = zorvane.sweep(**SWEEP, client=client, progress=False)
    assert remote["row"].tolist() == list(range(24))
    assert remote.equals(local_rows)
    check_threads_rule(client, 1)
