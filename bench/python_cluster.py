"""run_many on a Dask cluster of real processes on this machine: a study of
16 jobs at the US example's size (n = 3, p = 2, T = 160, K = 21, stochastic
volatility, SWEEPS sweeps a job, a third of them burn-in, thinned by 2, every
quantity kept, as the US example's run; each job its own chain) on 4 workers of one
thread each against 1 worker, and the scheduler's cost per job.

Every worker is a `dask worker` process (one thread, no nanny) pinned by
taskset to a core of its own, the cores the idlest of this process's over a
second before the run (the machine may be shared: the pick and each core's
busy share are printed); the scheduler and this client share one more core.
The two cluster sizes alternate for ROUNDS rounds in one run; each round
prints the wall times and the ratios, the summary the medians.

  throughput ratio    wall(1 worker) / wall(4 workers), the same 16 jobs
  overhead per job    (wall(1 worker) - the sum of the jobs' own times) / 16,
                      against a job's mean time: what the scheduler, the
                      transfer of the job's draws (32 MB a job at 3000
                      sweeps) and the client add to each job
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
from conftest import gibbs_prior, model  # noqa: E402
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
        print("python_cluster: %d cores; the bench needs %d" % (len(cores), WORKERS + 1))
        return
    shares = busy_shares(cores)
    idlest = sorted(cores, key=lambda c: shares[c])[:WORKERS + 1]
    client_core, worker_cores = idlest[0], idlest[1:]
    os.sched_setaffinity(0, {client_core})
    if not shutil.which("taskset"):
        print("python_cluster: no taskset; the workers share the cores")
        worker_cores = [None] * WORKERS
    print("run_many on a Dask cluster on this machine: %d jobs, n = 3, p = 2, T = 160 (K = 21), SV, %d sweeps a job"
          % (JOBS, sweeps))
    print("cores: scheduler and client on %d, workers on %s (busy share before the run: %s)" % (
        client_core, ",".join(map(str, worker_cores)),
        ", ".join("%d %.0f%%" % (c, 100 * shares[c]) for c in idlest)))

    m = model(3, 2, 160, seed=160)
    prior = gibbs_prior(m["K"], m["n"])
    jobs = [tvpmex.GibbsJob(m["Y"], m["Z"], prior, dict(sweeps=sweeps, burnin=sweeps // 3, thin=2, seed=2026,
                                                       first_chain=c), m["T"], m["n"], m["p"])
            for c in range(JOBS)]
    empties = [EmptyJob(i) for i in range(200)]
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        clusters = {}
        try:
            for size in (1, WORKERS):
                cluster = ProcessCluster(os.path.join(folder, "c%d" % size))
                os.makedirs(cluster.folder)
                clusters[size] = cluster
                cluster.start(workers=0, scheduler_cpus=[client_core])
                for w in range(size):
                    cluster.add_worker(cpus=[worker_cores[w]] if worker_cores[w] is not None else None)
            clients = {size: distributed.Client(scheduler_file=c.scheduler_file, timeout=60)
                       for size, c in clusters.items()}
            for size, client in clients.items():
                clusters[size].wait_for_workers(client, size)
                client.run(lambda: __import__("tvpmex").thread_count())
                tvpmex.run_many(jobs[:size], client=client, progress=False)  # the first job of each worker
            reference = tvpmex.run_many(jobs[:2], progress=False, workers=1)
            print("%5s %10s %10s %10s %12s %12s %12s" % ("round", "1 worker s", "4 workers s", "ratio", "overhead/job",
                                                        "side by side", "empty job ms"))
            for r in range(rounds):
                one = tvpmex.run_many(jobs, client=clients[1], progress=False)
                four = tvpmex.run_many(jobs, client=clients[WORKERS], progress=False)
                started = time.perf_counter()
                tvpmex.run_many(empties, client=clients[1], progress=False)
                empty = (time.perf_counter() - started) / len(empties)
                for got in (one, four):
                    assert not got.failed and all(
                        got[i]["beta"].tobytes() == reference[i]["beta"].tobytes() for i in range(2))
                ratio = one.wall / four.wall
                overhead = (one.wall - one.seconds.sum()) / JOBS / one.seconds.mean()
                side = four.seconds.mean() / one.seconds.mean()
                rows.append((ratio, overhead, side, empty))
                print("%5d %10.2f %10.2f %10.2f %11.2f%% %12.2f %12.2f" % (r + 1, one.wall, four.wall, ratio,
                                                                          100 * overhead, side, 1000 * empty))
            for client in clients.values():
                client.close()
        finally:
            for cluster in clusters.values():
                cluster.stop()
    ratio, overhead, side, empty = (statistics.median(col) for col in zip(*rows))
    print("median over %d rounds: throughput of 4 workers %.2f times 1 worker's (target >= 3.5); the scheduler's "
          "overhead per job %.2f%% of a job's time (target < 5%%); a job side by side %.2f times its time alone; "
          "an empty job %.2f ms" % (len(rows), ratio, 100 * overhead, side, 1000 * empty))


if __name__ == "__main__":
    main()
