"""A Dask cluster of real processes on 127.0.0.1 for the tests: one
`dask scheduler` and `dask worker` processes, each started by this Python
(the venv's, which has tvpmex) in a process group of its own, and every one
of them stopped by its pid and its group at the end, also when a test fails.
Every wait is bounded."""

import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# A worker's environment: one thread of the core and of the BLAS, and this
# folder on the path, for the tests' own job classes (cluster_jobs).
WORKER_ENV = {"TVP_THREADS": "1", "OPENBLAS_NUM_THREADS": "1", "OMP_NUM_THREADS": "1",
              "PYTHONPATH": os.pathsep.join(filter(None, [HERE, os.environ.get("PYTHONPATH")]))}


class ProcessCluster:
    """cluster = ProcessCluster(folder); cluster.start(workers=2); ...;
    cluster.stop(). ``scheduler_file`` names the scheduler for a Client
    (``Client(scheduler_file=...)``); ``workers`` maps each worker's name to
    its Popen."""

    def __init__(self, folder, timeout=60):
        self.folder = str(folder)
        self.timeout = timeout
        self.scheduler_file = os.path.join(self.folder, "scheduler.json")
        self.processes = []  # every process started, for stop()
        self.workers = {}
        self.scheduler = None
        self.count = 0
        self.ended = set()  # the workers ended on purpose

    def _start(self, name, args, env=None, cpus=None, command=None):
        # taskset execs the command: the pid is still the process's own.
        pin = ["taskset", "-c", ",".join(str(c) for c in cpus)] if cpus else []
        log = open(os.path.join(self.folder, name + ".log"), "w")
        try:
            process = subprocess.Popen(pin + (command or [sys.executable, "-m", "dask"]) + args, stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, cwd=self.folder, start_new_session=True,
                                       env=dict(os.environ, **(env or {})))
        finally:
            log.close()
        self.processes.append(process)
        return process

    def start(self, workers=2, scheduler_cpus=None):
        # Port 0: the scheduler takes a free port and writes its address to
        # the scheduler file, which the workers and the client read.
        self.scheduler = self._start("scheduler", ["scheduler", "--host", "127.0.0.1", "--port", "0",
                                                   "--no-dashboard", "--scheduler-file", self.scheduler_file],
                                     cpus=scheduler_cpus)
        deadline = time.monotonic() + self.timeout
        while not self._address():
            if self.scheduler.poll() is not None:
                raise RuntimeError("dask scheduler exited with %s:\n%s" % (self.scheduler.returncode, self.log("scheduler")))
            if time.monotonic() > deadline:
                raise TimeoutError("dask scheduler wrote no address in %s s:\n%s" % (self.timeout, self.log("scheduler")))
            time.sleep(0.05)
        for _ in range(workers):
            self.add_worker()

    def _address(self):
        try:
            with open(self.scheduler_file) as f:
                return json.load(f).get("address")
        except (OSError, ValueError):
            return None

    def add_worker(self, cpus=None):
        """Starts one more worker (one process, one thread, no nanny: its pid
        is the worker's), on the cores `cpus` if given (taskset); returns its
        name."""
        self.count += 1
        name = "w%d" % self.count
        self.workers[name] = self._start(name, [
            "worker", "--scheduler-file", self.scheduler_file, "--host", "127.0.0.1", "--nthreads", "1",
            "--nworkers", "1", "--no-nanny", "--no-dashboard", "--name", name, "--death-timeout", "60"],
            env=WORKER_ENV, cpus=cpus)
        return name

    def start_script(self, name, script, env):
        """Runs a shell script that starts a worker (the Slurm script of
        examples/, outside Slurm), in a group of its own, stopped with the
        rest."""
        self.workers[name] = self._start(name, [script], env=dict(WORKER_ENV, **env), command=["bash"])
        return name

    def wait_for_workers(self, client, count, exact=False):
        """Waits (bounded) until the scheduler has `count` workers (at
        least, or exactly)."""
        deadline = time.monotonic() + self.timeout

        def enough():
            have = len(client.scheduler_info()["workers"])
            return have == count if exact else have >= count

        while not enough():
            dead = [n for n, p in self.workers.items() if p.poll() is not None and n not in self.ended]
            if dead:
                raise RuntimeError("dask worker %s exited:\n%s" % (dead[0], self.log(dead[0])))
            if time.monotonic() > deadline:
                raise TimeoutError("%d workers, not %d, after %s s" % (len(client.scheduler_info()["workers"]),
                                                                     count, self.timeout))
            time.sleep(0.05)

    def kill_worker(self, name):
        """SIGKILL to the worker's process (by its pid): it dies at once,
        without a word to the scheduler."""
        self.ended.add(name)
        process = self.workers[name]
        os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=self.timeout)

    def stop_worker(self, name):
        """Stops one worker and whatever it started (its group): SIGTERM, a
        bounded wait, then SIGKILL."""
        self.ended.add(name)
        _stop_group(self.workers[name])

    def log(self, name):
        try:
            with open(os.path.join(self.folder, name + ".log")) as f:
                return f.read()[-3000:]
        except OSError:
            return ""

    def stop(self):
        """Stops every process started, workers first: SIGTERM to each one's
        group, a bounded wait, then SIGKILL to the group; each reaped."""
        for process in reversed(self.processes):
            if process.poll() is None:
                _signal_group(process.pid, signal.SIGTERM)
        for process in reversed(self.processes):
            _stop_group(process, wait=10)


def _stop_group(process, wait=10):
    # Each process leads its own group (start_new_session): its pid is the
    # group's id. The group too: a child the process started (a worker's
    # nanny's worker) outlives it otherwise.
    if process.poll() is None:
        _signal_group(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            pass
    _signal_group(process.pid, signal.SIGKILL)
    if process.poll() is None:
        process.wait(timeout=30)


def _signal_group(pid, sig):
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass
