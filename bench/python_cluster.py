"""run_many on a Dask cluster of real processes on this machine: a forecast
study of 16 jobs at the US example's size on 4 workers of one thread each
against 1 worker, and the scheduler's cost per job.

The study: tvp_forecast_study on the shipped US data, the stochastic-
volatility model (n = 3, p = 2, T = 145 to 160 periods, K = 21) with the US
example's run (SWEEPS sweeps, a third of them burn-in, every second kept),
fitted at each of the last 16 origins and forecast 4 quarters ahead, each
origin one job. Then the same clusters run 16 chains of the US example's
run (SamplerJobs, every quantity kept: 32 MB of draws a job at 3000
sweeps), whose results are large.

Every worker is a `dask worker` process (one thread, no nanny) pinned by
taskset to a core of its own, the cores the idlest of this process's over a
second before the run (the machine may be shared: the pick and each core's
busy share are printed); the schedulers and this client run on the other
cores, as they would on a login node.
The two cluster sizes alternate for ROUNDS rounds in one run; each round
prints the wall times and the ratios, the summary the medians.

  throughput ratio    wall(1 worker) / wall(4 workers), the same 16 jobs
  overhead per job    (wall(1 worker) - the sum of the jobs' own times) / 16,
                      against a job's mean time: what the scheduler, the
                      transfers and the client add to each job
  side by side        a job's mean time on 4 workers / on 1 worker: what
                      4 jobs at once cost each other (caches, memory)
  empty jobs          the wall time per job of 200 jobs that do nothing, on
                      1 worker: the fixed cost of a round trip

usage: python bench/python_cluster.py [ROUNDS] [SWEEPS]
"""

import os
import shutil
import statistics
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "python"))

import distributed  # noqa: E402

import tvpmex  # noqa: E402
from conftest import us_frame  # noqa: E402
from dask_cluster import ProcessCluster  # noqa: E402

JOBS = 16
WORKERS = 4


class EmptyJob(tvpmex.Job):
    label = "empty"

    def __init__(self, i):
        self.i = i

    def content(self):
        return [self.i]

    def run(self):
        return {}


def busy_shares(cores, seconds=1.0):
    """Each core's busy share of the last `seconds`, from /proc/stat."""
    def sample():
        times = {}
        with open("/proc/stat") as f:
            for line in f:
                name, *fields = line.split()
                if name.startswith("cpu") and name != "cpu":
                    values = [int(v) for v in fields]
                    times[int(name[3:])] = (sum(values), values[3] + values[4])  # all, idle + iowait
        return times

    before = sample()
    time.sleep(seconds)
    after = sample()
    shares = {}
    for c in cores:
        total = after[c][0] - before[c][0]
        idle = after[c][1] - before[c][1]
        shares[c] = 1.0 - idle / total if total else 1.0
    return shares


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    sweeps = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < WORKERS + 1:
        print("python_cluster: %d cores; the bench needs %d (4 workers, the scheduler and client)" % (
            len(cores), WORKERS + 1))
        return
    shares = busy_shares(cores)
    worker_cores = sorted(cores, key=lambda c: shares[c])[:WORKERS]
    # The scheduler and the client (as on a login node) on the other cores.
    others = sorted(set(cores) - set(worker_cores))
    os.sched_setaffinity(0, others)
    if not shutil.which("taskset"):
        print("python_cluster: no taskset; the workers share the cores")
        worker_cores = [None] * WORKERS
    print("run_many on a Dask cluster on this machine: %d jobs at the US example's size (n = 3, p = 2, K = 21, SV, "
          "%d sweeps a job), 1 worker against %d" % (JOBS, sweeps, WORKERS))
    print("cores: workers on %s (busy share before the run: %s), the scheduler and the client on the %d others" % (
        ",".join(map(str, worker_cores)), ", ".join("%d %.0f%%" % (c, 100 * shares[c]) for c in worker_cores),
        len(others)))

    data = us_frame()
    T0 = len(data)
    run = dict(sweeps=sweeps, burnin=sweeps // 3, thin=2)
    origins = list(range(T0 - JOBS, T0))
    chains = [tvpmex.SamplerJob(data, 2, run, seed=2026, chain=c) for c in range(JOBS)]
    empties = [EmptyJob(i) for i in range(200)]

    def study(client):
        tab = tvpmex.tvp_forecast_study(data, 2, origins, [1, 4], client=client, print=False, **run)
        assert tab.complete
        return tab, tab.jobs

    def measure(one, four):
        return (one.wall / four.wall, (one.wall - one.seconds.sum()) / JOBS / one.seconds.mean(),
                four.seconds.mean() / one.seconds.mean())

    rows = []
    with tempfile.TemporaryDirectory() as folder:
        clusters = {}
        clients = {}
        try:
            for size in (1, WORKERS):
                cluster = ProcessCluster(os.path.join(folder, "c%d" % size))
                os.makedirs(cluster.folder)
                clusters[size] = cluster
                cluster.start(workers=0, scheduler_cpus=others)
                for w in range(size):
                    cluster.add_worker(cpus=[worker_cores[w]] if worker_cores[w] is not None else None)
            for size, cluster in clusters.items():
                clients[size] = distributed.Client(scheduler_file=cluster.scheduler_file, timeout=60)
                cluster.wait_for_workers(clients[size], size)
            # A first study on each cluster, not timed: each worker's first
            # jobs import tvpmex, pandas and xarray.
            for size in clusters:
                study(clients[size])
            print("A study of %d origins, 4 quarters ahead (%d sweeps, %d burn-in, thin 2):" % (JOBS, sweeps,
                                                                                              sweeps // 3))
            print("%5s %10s %11s %8s %13s %13s %13s" % ("round", "1 worker s", "4 workers s", "ratio",
                                                         "overhead/job", "side by side", "empty job ms"))
            reference = None
            for r in range(rounds):
                tab1, one = study(clients[1])
                tab4, four = study(clients[WORKERS])
                started = time.perf_counter()
                tvpmex.run_many(empties, client=clients[1], progress=False)
                empty = (time.perf_counter() - started) / len(empties)
                for tab in (tab1, tab4):
                    got = tab.table.to_numpy().tobytes()
                    reference = reference or got
                    assert got == reference, "the table changed"
                ratio, overhead, side = measure(one, four)
                rows.append((ratio, overhead, side, empty))
                print("%5d %10.2f %11.2f %8.2f %12.2f%% %13.2f %13.2f" % (r + 1, one.wall, four.wall, ratio,
                                                                          100 * overhead, side, 1000 * empty))
            one = tvpmex.run_many(chains, client=clients[1], progress=False)
            four = tvpmex.run_many(chains, client=clients[WORKERS], progress=False)
            assert not one.failed and not four.failed
            assert all(a["beta"].tobytes() == b["beta"].tobytes() for a, b in zip(one, four))
            ratio, overhead, side = measure(one, four)
            print("%d chains of the US example's run, all draws kept (%.0f MB a job), one round: %.2f s on 1 worker, "
                  "%.2f s on 4, ratio %.2f, overhead per job %.2f%%, side by side %.2f" % (
                      JOBS, sum(a.nbytes for a in one[0].values()) / 1e6, one.wall, four.wall, ratio,
                      100 * overhead, side))
        finally:
            for client in clients.values():
                client.close()
            for cluster in clusters.values():
                cluster.stop()
    ratio, overhead, side, empty = (statistics.median(col) for col in zip(*rows))
    print("the study, median over %d rounds: throughput of 4 workers %.2f times 1 worker's (target >= 3.5); the "
          "scheduler's overhead per job %.2f%% of a job's time (target < 5%%); a job side by side %.2f times its time "
          "alone; an empty job %.2f ms" % (len(rows), ratio, 100 * overhead, side, 1000 * empty))


if __name__ == "__main__":
    main()
