"""How many threads a computation takes when `threads` is not given: every core, except inside a
task on a dask.distributed worker, where the worker's own thread count (its ``--nthreads``), so
that a worker started for one thread a task is not oversubscribed."""

import sys


def worker_threads():
    """The thread count of the dask.distributed worker whose task runs on this thread, or None
    outside such a task (also in a process that holds workers, such as a LocalCluster without
    processes, on any thread that is not running one of their tasks)."""
    if "distributed" not in sys.modules:  # no worker without the package loaded
        return None
    try:
        from distributed.worker import thread_state
        worker = thread_state.execution_state["worker"]
    except (ImportError, AttributeError, KeyError, TypeError):
        return None
    state = getattr(worker, "state", None)  # distributed 2023 and later keep it there
    threads = getattr(state, "nthreads", None) or getattr(worker, "nthreads", None)
    return threads if isinstance(threads, int) and threads > 0 else None


def argument(kwargs):
    """The --threads argument to add for a call whose keywords are `kwargs`: the worker's
    thread count inside a worker's task when `threads` is not given, else None."""
    if kwargs.get("threads") is not None:
        return None
    threads = worker_threads()
    return None if threads is None else f"--threads={threads}"


def text(kwargs):
    """The thread count for a direct call whose keywords are `kwargs`, as text: the worker's
    thread count inside a worker's task when `threads` is not given, else None (the given
    count, or one per core as far as the work gains from them)."""
    if kwargs.get("threads") is not None:
        return None
    threads = worker_threads()
    return None if threads is None else str(threads)
