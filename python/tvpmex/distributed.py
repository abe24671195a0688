"""Many runs at once: sampler runs, chains and forecast origins as jobs, on
this machine's cores or on a Dask cluster, with the same bits wherever each
job runs.

A job is a small picklable object with a stable ``key`` (a label and a
digest of everything the job reads) and a ``run()`` that returns its result,
a dict of numpy arrays (nested dicts allowed). Every deviate of a job comes
from the seed it carries and the core gives the same bits on any machine,
kernel path or thread count, so a job's result does not depend on where it
ran, beside what, or how often it was started.

``run_many(jobs)`` runs them on worker processes of this machine (started
with ``spawn``, one thread of the core and of the BLAS per job unless told
otherwise), ``run_many(jobs, client=client)`` on the workers of a
``dask.distributed.Client``; both return the results in the jobs' order.
With ``folder=``, each result is written to ``<folder>/<key>.npz`` as it
comes in (a temporary file renamed into place, so that a file present is
whole), and a later call with the same folder reads those instead of
running them again: a stopped study resumes with the jobs it lacks. A job
that fails gives a ``JobError`` in its place, the other jobs go on.
"""

import concurrent.futures
import contextlib
import hashlib
import multiprocessing
import os
import re
import struct
import sys
import threading
import time
import traceback
import uuid
import warnings
import zipfile

import numpy as np

__all__ = ["Job", "GibbsJob", "JobError", "RunResults", "run_many", "digest"]

# The variables that set the threads of one process: the core's count
# (TVP_THREADS, read at the first call that uses the pool) and the BLAS
# libraries' (read when they are loaded). One list, set by the parent for
# the processes it starts and by a worker for itself.
THREAD_VARIABLES = ("TVP_THREADS", "OPENBLAS_NUM_THREADS", "OMP_NUM_THREADS", "MKL_NUM_THREADS")


def digest(value):
    """A hex SHA-256 of a value made of numpy arrays, numbers, strings, None,
    lists, tuples and dicts (keys sorted), by content: the same content gives
    the same digest in any process, whatever the memory order of an array
    (its elements are taken in index order) or the order of a dict's keys."""
    h = hashlib.sha256()
    _feed(h, value)
    return h.hexdigest()


def _feed(h, value):
    if isinstance(value, dict):
        h.update(b"d%d:" % len(value))
        for k in sorted(value, key=str):
            _feed(h, str(k))
            _feed(h, value[k])
    elif isinstance(value, (list, tuple)):
        h.update(b"l%d:" % len(value))
        for v in value:
            _feed(h, v)
    elif isinstance(value, str):
        b = value.encode()
        h.update(b"s%d:" % len(b) + b)
    elif value is None:
        h.update(b"n")
    elif isinstance(value, (bool, np.bool_)):
        h.update(b"b1" if value else b"b0")
    elif isinstance(value, (int, np.integer)):
        h.update(b"i%d;" % int(value))
    elif isinstance(value, (float, np.floating)):
        h.update(b"f" + struct.pack("<d", float(value)))
    elif isinstance(value, np.ndarray):
        a = np.ascontiguousarray(value)
        h.update(b"a" + a.dtype.str.encode() + repr(a.shape).encode() + b":")
        h.update(a.tobytes())
    else:
        raise TypeError("a job's inputs are arrays, numbers, strings, None, lists and dicts; not %s"
                        % type(value).__name__)


def _safe_label(text):
    return re.sub(r"[^A-Za-z0-9._-]+", "_", str(text)).strip("._") or "job"


class Job:
    """The base of every job: ``label`` names it to a person, ``content()``
    holds everything its result depends on, ``run()`` computes the result.

    ``key`` is ``<label>-<first 16 hex digits of the content's digest>``: a
    file name, the same in every process and every session for the same
    job, and another one when anything the job reads changes, so a folder
    of results never hands back a result of other inputs.
    """

    label = "job"

    def content(self):
        raise NotImplementedError

    def run(self):
        raise NotImplementedError

    def pack(self, result):
        """The result as a dict of numpy arrays (nested dicts allowed): what
        is written to the folder and sent back from a worker."""
        return result

    def unpack(self, arrays):
        """The result from pack's dict, as read back (the inverse of pack)."""
        return arrays

    @property
    def key(self):
        return "%s-%s" % (_safe_label(self.label), digest([type(self).__name__, self.content()])[:16])

    def __repr__(self):
        return "<%s %s>" % (type(self).__name__, self.key)


class GibbsJob(Job):
    """One call of the compiled sampler on prepared arrays:
    ``tvpmex.tvpgibbs(Y, Z, prior, settings, T, n, p)``; the result is its
    dict of draws. ``settings`` should hold the seed (without one a run
    draws a fresh seed, and its result is not reproducible); progress lines
    are off unless ``settings`` asks for them (they would go to the
    worker's output)."""

    def __init__(self, Y, Z, prior, settings, T, n, p, label=None):
        self.Y, self.Z, self.prior, self.T, self.n, self.p = Y, Z, dict(prior), int(T), int(n), int(p)
        self.settings = dict(every=0, **dict(settings or {}))
        if label is None:
            s = self.settings
            label = "gibbs-seed%s-chain%s" % (s.get("seed", "none"), s.get("first_chain", 0))
        self.label = label

    def content(self):
        return [self.Y, self.Z, self.prior, self.settings, self.T, self.n, self.p]

    def run(self):
        from . import tvpgibbs

        return tvpgibbs(self.Y, self.Z, self.prior, self.settings, self.T, self.n, self.p)


class JobError:
    """The result of a job that failed, in its place: ``error_type`` (the
    exception's class name, "TvpError", "LinAlgError", "KilledWorker"),
    ``identifier`` (a TvpError's, "tvpgibbs:notFactorisable"; else None),
    ``message``, the job's ``key`` and the ``traceback`` text where the
    exception was raised. ``raise_()`` raises it again (a TvpError as a
    TvpError)."""

    __slots__ = ("key", "error_type", "identifier", "message", "traceback")

    def __init__(self, key, error_type, identifier, message, traceback=""):
        self.key, self.error_type, self.identifier, self.message, self.traceback = (
            key, error_type, identifier, message, traceback)

    @classmethod
    def of(cls, key, exception):
        return cls(key, type(exception).__name__, getattr(exception, "identifier", None), str(exception),
                   "".join(traceback.format_exception(type(exception), exception, exception.__traceback__)))

    def __getstate__(self):
        return {k: getattr(self, k) for k in self.__slots__}

    def __setstate__(self, state):
        for k in self.__slots__:
            setattr(self, k, state[k])

    def raise_(self):
        from ._errors import TvpError

        if self.identifier:
            raise TvpError(self.identifier, "%s (job %s)" % (self.message, self.key))
        raise RuntimeError("%s: %s (job %s)" % (self.error_type, self.message, self.key))

    def __repr__(self):
        what = self.identifier or self.error_type
        return "JobError(%s: %s: %s)" % (self.key, what, self.message)


class RunResults(list):
    """run_many's results, in the jobs' order, with what the call did:
    ``ran`` (indices of the jobs computed by this call), ``loaded`` (read
    from the folder), ``failed`` (a JobError in their place), ``seconds``
    (each job's own time where it ran, NaN for those loaded) and ``wall``
    (the call's time)."""

    ran = loaded = failed = ()
    seconds = None
    wall = 0.0


class _Outcome:
    # What a worker hands back: the result or the JobError, the job's time
    # and the warnings it raised (category name, identifier, message).
    __slots__ = ("result", "seconds", "warnings")

    def __init__(self, result, seconds, caught):
        self.result, self.seconds, self.warnings = result, seconds, caught

    def __getstate__(self):
        return (self.result, self.seconds, self.warnings)

    def __setstate__(self, state):
        self.result, self.seconds, self.warnings = state


_threads_set = False


def _set_threads(threads):
    # Before the first call of this process that uses the core's pool (and
    # before numpy loads its BLAS, where the process was started with them).
    global _threads_set
    if not _threads_set:
        for name in THREAD_VARIABLES:
            os.environ[name] = str(threads)
        _threads_set = True


def _worker_start(threads):
    _set_threads(threads)


def run_job(job, threads=None):
    """Runs one job here and returns an outcome: its packed result (the
    dict of arrays of job.pack, every value an array) or a JobError,
    the seconds it took, the warnings it raised. The function a worker
    runs; ``threads`` (if given) sets this process's thread variables when
    no job has run in it before."""
    if threads is not None:
        _set_threads(threads)
    key = job.key
    started = time.perf_counter()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = _unflatten(_flatten(job.pack(job.run())))
        except Exception as e:  # every failure is the job's result, reported in its place
            result = JobError.of(key, e)
    seconds = time.perf_counter() - started
    seen = [(type(w.message).__name__, getattr(w.message, "identifier", None), str(w.message)) for w in caught]
    return _Outcome(result, seconds, seen)


def _rewarn(key, seen):
    from ._errors import CATEGORIES, TvpWarning

    for name, identifier, message in seen:
        category = CATEGORIES.get(identifier.split(":", 1)[1], TvpWarning) if identifier else UserWarning
        w = category("%s (job %s)" % (message, key))
        if identifier:
            w.identifier = identifier
        warnings.warn(w, stacklevel=3)


# --- the folder of results -------------------------------------------------

KEY_FIELD = "__key__"


def _flatten(result, prefix=""):
    flat = {}
    for name, value in result.items():
        name = str(name)
        if "/" in name or name == KEY_FIELD:
            raise ValueError("a result's field may not be named %r" % name)
        if isinstance(value, dict):
            flat.update(_flatten(value, prefix + name + "/"))
        else:
            flat[prefix + name] = np.asarray(value)
    return flat


def _unflatten(flat):
    result = {}
    for path, value in flat.items():
        *parents, name = path.split("/")
        d = result
        for p in parents:
            d = d.setdefault(p, {})
        d[name] = value
    return result


def result_path(folder, key):
    return os.path.join(folder, key + ".npz")


def save_result(folder, key, result):
    """Writes a result (a dict of arrays, nested dicts allowed) to
    ``<folder>/<key>.npz``: a temporary file of the same folder first,
    flushed to disk, then renamed into place, so that a reader or a rerun
    finds either nothing or the whole file. The arrays keep their dtype,
    shape, memory order (C or Fortran) and every bit."""
    flat = _flatten(result)
    flat[KEY_FIELD] = np.array(key)
    temporary = os.path.join(folder, ".%s.%d.%s.tmp" % (key, os.getpid(), uuid.uuid4().hex[:8]))
    try:
        with open(temporary, "wb") as f:
            np.savez(f, **flat)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, result_path(folder, key))
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise


def load_result(folder, key):
    """The result saved under key, or None when the folder has none (or a
    file that is not one: it is then run again)."""
    path = result_path(folder, key)
    if not os.path.exists(path):
        return None
    try:
        with np.load(path, allow_pickle=False) as z:
            flat = {name: z[name] for name in z.files}
    except (OSError, ValueError, EOFError, zipfile.BadZipFile) as e:
        warnings.warn("run_many: %s is not a whole result (%s); running its job again" % (path, e), stacklevel=3)
        return None
    if flat.pop(KEY_FIELD, np.array("")).item() != key:
        return None
    return _unflatten(flat)


# --- progress --------------------------------------------------------------


class _Progress:
    # One line per finished job, at most one a second (and the last one),
    # to sys.stdout of the moment: done, failed, loaded, time and time to go.
    def __init__(self, total, loaded, enabled, every=1.0):
        self.total, self.loaded, self.enabled, self.every = total, loaded, enabled, every
        self.done = self.failed = 0
        self.started = time.monotonic()
        self.last = -float("inf")

    def finished(self, ok):
        self.done += 1
        self.failed += 0 if ok else 1
        now = time.monotonic()
        last = self.done == self.total
        if self.enabled and (last or now - self.last >= self.every):
            self.last = now
            elapsed = now - self.started
            left = self.total - self.done
            line = "run_many: %d of %d jobs done" % (self.done + self.loaded, self.total + self.loaded)
            extras = []
            if self.loaded:
                extras.append("%d read from the folder" % self.loaded)
            if self.failed:
                extras.append("%d failed" % self.failed)
            if extras:
                line += " (%s)" % ", ".join(extras)
            line += ", %.1f s" % elapsed
            if left:
                line += ", about %s to go" % _duration(elapsed / self.done * left)
            print(line, file=sys.stdout, flush=True)


def _duration(seconds):
    if seconds < 90:
        return "%.0f s" % seconds
    if seconds < 5400:
        return "%.0f min" % (seconds / 60)
    return "%.1f h" % (seconds / 3600)


# --- running ---------------------------------------------------------------

_environ_lock = threading.Lock()


@contextlib.contextmanager
def _thread_environment(threads):
    # The processes started inside take these variables from the parent's
    # environment as their own from their first instruction on.
    with _environ_lock:
        saved = {name: os.environ.get(name) for name in THREAD_VARIABLES}
        try:
            for name in THREAD_VARIABLES:
                os.environ[name] = str(threads)
            yield
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value


def local_workers(threads_per_job=1):
    """The worker processes run_many starts here by default: the cores this
    process may run on, divided by the threads of a job."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    return max(1, cores // max(1, threads_per_job))


# The times a job is started on a process of its own after its process
# died under it, before its place gets a JobError.
LOCAL_ATTEMPTS = 3


def _pool(count, threads):
    return concurrent.futures.ProcessPoolExecutor(count, mp_context=multiprocessing.get_context("spawn"),
                                                  initializer=_worker_start, initargs=(threads,))


def _end_pool(pool):
    # After an interruption: the queued jobs cancelled, the workers ended.
    pool.shutdown(wait=False, cancel_futures=True)
    for process in list((getattr(pool, "_processes", None) or {}).values()):
        with contextlib.suppress(Exception):
            process.terminate()


def _run_local(todo, threads, workers, finished):
    # todo: [(index, job)]. All jobs go to one pool of `workers` processes.
    # A worker process that dies (a crash or a kill of the process, not an
    # exception of a job) breaks the whole pool, and which job killed it is
    # not known: the jobs left then run each in a process of its own,
    # `workers` at a time, so that a job that kills its process fails alone.
    broken = []
    with _thread_environment(threads):
        pool = _pool(min(workers, len(todo)), threads)
        try:
            futures = {pool.submit(run_job, job, threads): (i, job) for i, job in todo}
        except BaseException:
            _end_pool(pool)
            raise
    try:
        for future in concurrent.futures.as_completed(futures):
            i, job = futures[future]
            try:
                outcome = future.result()
            except concurrent.futures.process.BrokenProcessPool:
                broken.append((i, job))
                continue
            except Exception as e:  # the job could not be sent or its outcome not read
                outcome = _Outcome(JobError.of(job.key, e), float("nan"), [])
            finished(i, job, outcome)
    except BaseException:
        _end_pool(pool)
        raise
    pool.shutdown(wait=True)
    if broken:
        _run_isolated(sorted(broken, key=lambda item: item[0]), threads, workers, finished)


def _run_isolated(todo, threads, workers, finished):
    def alone(job):
        for attempt in range(LOCAL_ATTEMPTS):
            with _thread_environment(threads):
                pool = _pool(1, threads)
                future = pool.submit(run_job, job, threads)
            try:
                return future.result()
            except concurrent.futures.process.BrokenProcessPool as e:
                if attempt + 1 == LOCAL_ATTEMPTS:
                    return _Outcome(JobError(job.key, "BrokenProcessPool", None,
                                             "the worker process running the job died, %d times" % LOCAL_ATTEMPTS,
                                             "".join(traceback.format_exception_only(type(e), e))),
                                    float("nan"), [])
            except Exception as e:
                return _Outcome(JobError.of(job.key, e), float("nan"), [])
            finally:
                pool.shutdown(wait=True)

    with concurrent.futures.ThreadPoolExecutor(min(workers, len(todo))) as runners:
        futures = {runners.submit(alone, job): (i, job) for i, job in todo}
        try:
            for future in concurrent.futures.as_completed(futures):
                i, job = futures[future]
                finished(i, job, future.result())
        except BaseException:
            for future in futures:
                future.cancel()
            raise


def _run_dask(todo, threads, client, finished):
    from distributed import as_completed

    token = uuid.uuid4().hex[:12]
    futures = {}
    for i, job in todo:
        # A key of this call's own: a rerun never meets the futures of
        # another call, and the scheduler never takes two jobs for one.
        future = client.submit(run_job, job, threads, key="tvpmex-%s-%s" % (job.key, token), pure=False)
        futures[future] = (i, job)
    try:
        # The client's own loop: as_completed takes the default client's
        # otherwise, which is another client's in a session of several.
        for future in as_completed(list(futures), loop=client.loop):
            i, job = futures.pop(future)
            try:
                outcome = future.result()
            except Exception as e:  # KilledWorker, a job its worker cannot unpickle, a cancelled future
                outcome = _Outcome(JobError.of(job.key, e), float("nan"), [])
            future.release()
            finished(i, job, outcome)
    finally:
        if futures:
            client.cancel(list(futures))


def run_many(jobs, client=None, folder=None, progress=True, threads_per_job=1, workers=None):
    """Runs jobs and returns their results in the jobs' order (a RunResults,
    a list).

    jobs: Job objects (GibbsJob, SamplerJob, OriginJob or one's own
    subclass of Job). Jobs of the same key run once and share the result.

    client: None runs them on this machine, in ``workers`` worker processes
    (default: the cores this process may run on, divided by
    threads_per_job) started with ``spawn``; a ``dask.distributed.Client``
    runs them on its cluster, each as one task of a unique key, so that
    the scheduler reruns the jobs of a worker that dies on the others.

    folder: a folder (made if missing) where each result is written as
    ``<key>.npz`` when it comes in; the jobs whose file is there already
    are read, not run. Failures are not written: a rerun tries them again.

    progress: a line on sys.stdout as jobs finish (at most one a second):
    how many are done, read, failed, the time taken and the time to go.

    threads_per_job: the threads of the core (TVP_THREADS) and of the BLAS
    of each worker process this call starts. A Dask worker takes the core's
    at its first job, where tvpmex has not run yet; its BLAS keeps the
    threads it was started with (start workers with OPENBLAS_NUM_THREADS=1,
    as examples/dask_workers.slurm does). The threads never change a
    result's bits, only its speed.

    workers: the worker processes of a run without a client.

    Each result is the same bits as ``job.run()`` here. A job that raises
    gives a ``JobError`` (its type, identifier, message) in its place, the
    other jobs go on; the warnings jobs raise are raised here with the
    job's key appended.
    """
    jobs = list(jobs)
    if not all(isinstance(job, Job) for job in jobs):
        raise TypeError("run_many takes Job objects (GibbsJob, SamplerJob, OriginJob, a subclass of Job)")
    threads_per_job = int(threads_per_job)
    if threads_per_job < 1:
        raise ValueError("threads_per_job must be at least 1")
    started = time.perf_counter()
    keys = [job.key for job in jobs]
    first = {}
    for i, key in enumerate(keys):
        first.setdefault(key, i)
    results = {}
    seconds = {}
    loaded = []
    if folder is not None:
        folder = os.fspath(folder)
        os.makedirs(folder, exist_ok=True)
        for key, i in first.items():
            result = load_result(folder, key)
            if result is not None:
                results[key] = jobs[i].unpack(result)
                loaded.append(key)
    todo = [(i, jobs[i]) for key, i in first.items() if key not in results]
    meter = _Progress(len(todo), len(loaded), progress)

    def finished(i, job, outcome):
        key = keys[i]
        seconds[key] = outcome.seconds
        ok = not isinstance(outcome.result, JobError)
        if ok and folder is not None:
            save_result(folder, key, outcome.result)
        results[key] = job.unpack(outcome.result) if ok else outcome.result
        _rewarn(key, outcome.warnings)
        meter.finished(ok)

    if not todo and progress and jobs:
        print("run_many: %d of %d jobs done (%d read from the folder), nothing to run" % (
            len(first), len(first), len(loaded)), file=sys.stdout, flush=True)
    if todo:
        if client is None:
            _run_local(todo, threads_per_job, workers or local_workers(threads_per_job), finished)
        else:
            _run_dask(todo, threads_per_job, client, finished)

    out = RunResults(results[key] for key in keys)
    loaded_keys = set(loaded)
    out.loaded = [i for i, key in enumerate(keys) if key in loaded_keys]
    out.ran = [i for i, key in enumerate(keys) if key not in loaded_keys]
    out.failed = [i for i, r in enumerate(out) if isinstance(r, JobError)]
    out.seconds = np.array([seconds.get(key, np.nan) for key in keys])
    out.wall = time.perf_counter() - started
    return out
