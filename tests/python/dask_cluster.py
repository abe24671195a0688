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

    def _start(self, name, args, env=None):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        try:
            process = subprocess.Popen([sys.executable, "-m", "dask"] + args, stdout=log, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL, cwd=self.folder, start_new_session=True,
                                       env=dict(os.environ, **(env or {})))
        finally:
            log.close()
        self.processes.append(process)
        return process

    def start(self, workers=2):
        # Port 0: the scheduler takes a free port and writes its address to
        # the scheduler file, which the workers and the client read.
        self.scheduler = self._start("scheduler", ["scheduler", "--host", "127.0.0.1", "--port", "0",
                                                   "--no-dashboard", "--scheduler-file", self.scheduler_file])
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

    def add_worker(self):
        """Starts one more worker (one process, one thread, no nanny: its pid
        is the worker's); returns its name."""
        self.count += 1
        name = "w%d" % self.count
        self.workers[name] = self._start(name, [
            "worker", "--scheduler-file", self.scheduler_file, "--host", "127.0.0.1", "--nthreads", "1",
            "--nworkers", "1", "--no-nanny", "--no-dashboard", "--name", name, "--death-timeout", "60"],
            env=WORKER_ENV)
        return name

    def wait_for_workers(self, client, count):
        """Waits (bounded) until the scheduler has `count` workers."""
        deadline = time.monotonic() + self.timeout
        while len(client.scheduler_info()["workers"]) < count:
            dead = [n for n, p in self.workers.items() if p.poll() is not None and n not in getattr(self, "killed", ())]
            if dead:
                raise RuntimeError("dask worker %s exited:\n%s" % (dead[0], self.log(dead[0])))
            if time.monotonic() > deadline:
                raise TimeoutError("%d of %d workers in %s s" % (len(client.scheduler_info()["workers"]), count,
                                                                  self.timeout))
            time.sleep(0.05)

    def kill_worker(self, name):
        """SIGKILL to the worker's process (by its pid): it dies at once,
        without a word to the scheduler."""
        self.killed = getattr(self, "killed", set()) | {name}
        process = self.workers[name]
        os.kill(process.pid, signal.SIGKILL)
        process.wait(timeout=self.timeout)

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
        deadline = time.monotonic() + 10
        for process in reversed(self.processes):
            try:
                process.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        for process in self.processes:
            # The group too: a child the process started outlives it otherwise.
            _signal_group(process.pid, signal.SIGKILL)
            if process.poll() is None:
                process.wait(timeout=30)


def _signal_group(pid, sig):
    # Each process leads its own group (start_new_session): its pid is the
    # group's id.
    try:
        os.killpg(pid, sig)
    except (ProcessLookupError, PermissionError):
        pass
