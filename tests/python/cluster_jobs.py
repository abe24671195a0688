"""Job classes of the runner's tests, importable by the tests' worker
processes (the local pool's and the Dask workers', which have this folder on
their path)."""

import os
import uuid

import numpy as np

from tvpmex.distributed import Job


class CountedJob(Job):
    """Another job, run as it is, that leaves a file in `runs` each time it
    runs, wherever it runs: the tests count the files."""

    def __init__(self, inner, runs):
        self.inner, self.runs = inner, str(runs)
        self.label = inner.label

    def content(self):
        return [type(self.inner).__name__, self.inner.content()]

    def run(self):
        open(os.path.join(self.runs, "%s-%s" % (self.inner.key, uuid.uuid4().hex)), "w").close()
        return self.inner.run()


class SingularJob(Job):
    """A job whose own code meets a singular matrix (numpy's LinAlgError)."""

    label = "singular"

    def content(self):
        return []

    def run(self):
        return {"x": np.linalg.inv(np.ones((2, 2)))}


class CrashingJob(Job):
    """A job that kills its own process (as a crash or the kernel's OOM
    killer would) the first `crashes` times it runs, counted by the files
    it leaves in `runs`; then returns its number."""

    def __init__(self, number, crashes, runs):
        self.number, self.crashes, self.runs = number, crashes, str(runs)
        self.label = "crashing%d" % number

    def content(self):
        return [self.number, self.crashes]

    def run(self):
        mine = [f for f in os.listdir(self.runs) if f.startswith(self.label + "-")]
        open(os.path.join(self.runs, "%s-%s" % (self.label, uuid.uuid4().hex)), "w").close()
        if len(mine) < self.crashes:
            os._exit(3)
        return {"number": np.array([float(self.number)])}
