"""run_many on this machine's cores and on a Dask cluster of real processes
(a `dask scheduler` and two `dask worker` processes on 127.0.0.1): the same
bytes as each job run alone here, results in the jobs' order, failures in
their place, a resumed run that runs only the missing jobs, a worker killed
in the middle of a run."""

import os
import sys
import threading
import time
import warnings

import numpy as np
import pytest

import tvpmex
from tvpmex.distributed import load_result, result_path
from cluster_jobs import CountedJob, CrashingJob, SingularJob
from conftest import TOP, gibbs_prior, model, run_child, us_frame

distributed = pytest.importorskip("distributed")

from dask_cluster import ProcessCluster  # noqa: E402

# Debian's distributed 2022.12 on its tornado: a deprecation of the client's
# event loop, none of ours.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

# Jobs at the US example's order (n = 3, p = 2, K = 21): a few hundred
# sweeps each, long enough that two workers take turns.
M = model(3, 2, 60, 31)
PRIOR = gibbs_prior(M["K"], M["n"])


def gibbs(sweeps=200, **settings):
    return tvpmex.GibbsJob(M["Y"], M["Z"], PRIOR, dict(sweeps=sweeps, seed=20270103, **settings), M["T"], M["n"],
                           M["p"])


# (label, job): the jobs of a small study, each of its own seed or chain;
# either model, a thinned one, some quantities kept.
JOBS = [
    ("sv chain 0", gibbs(first_chain=0)),
    ("sv chain 1", gibbs(first_chain=1)),
    ("sv chain 2", gibbs(first_chain=2)),
    ("homoskedastic", gibbs(model="homoskedastic")),
    ("sv, 7 components, thinned, some kept", gibbs(mixture=7, thin=3, store=["beta", "logh"])),
    ("another seed", tvpmex.GibbsJob(M["Y"], M["Z"], PRIOR, dict(sweeps=200, seed=5), M["T"], M["n"], M["p"])),
]

# A failing job: P0 NaN stops the run with a TvpError.
BAD = tvpmex.GibbsJob(M["Y"], M["Z"], dict(PRIOR, P0=np.full((M["K"], M["K"]), np.nan)), dict(sweeps=50, seed=1),
                      M["T"], M["n"], M["p"])


@pytest.fixture(scope="module")
def alone():
    """Each job of JOBS run alone, in this process."""
    return [job.run() for _, job in JOBS]


def assert_same_bytes(got, expected, what=""):
    assert list(got) == list(expected), what
    for name in expected:
        a, b = got[name], expected[name]
        assert (a.dtype, a.shape, a.flags.f_contiguous) == (b.dtype, b.shape, b.flags.f_contiguous), (what, name)
        assert a.tobytes(order="A") == b.tobytes(order="A"), (what, name)


def test_keys_are_stable_and_follow_the_inputs():
    job = JOBS[0][1]
    assert job.key == gibbs(first_chain=0).key
    assert job.key.startswith("gibbs-seed20270103-chain0-")
    # Another order in memory, the same content: the same key.
    same = tvpmex.GibbsJob(np.ascontiguousarray(M["Y"]), M["Z"], dict(reversed(list(PRIOR.items()))),
                           dict(first_chain=0, seed=20270103, sweeps=200), M["T"], M["n"], M["p"])
    assert same.key == job.key
    Y = np.array(M["Y"], order="F")
    Y[0, 0] = np.nextafter(Y[0, 0], 1)
    changed = [tvpmex.GibbsJob(Y, M["Z"], PRIOR, dict(sweeps=200, seed=20270103), M["T"], M["n"], M["p"]),
               gibbs(sweeps=201), gibbs(first_chain=1)]
    assert len({job.key} | {c.key for c in changed}) == 4


def test_local_pool_gives_each_jobs_bytes_in_order(alone, tmp_path):
    results = tvpmex.run_many([job for _, job in JOBS], workers=2, progress=False)
    assert isinstance(results, tvpmex.RunResults) and len(results) == len(JOBS)
    for (label, _), got, expected in zip(JOBS, results, alone):
        assert_same_bytes(got, expected, label)
    # The chains of jobs are the chains of one run.
    together = gibbs(chains=3).run()
    for name in together:
        assembled = np.concatenate([results[c][name] for c in range(3)], axis=-1)
        assert assembled.tobytes() == together[name].tobytes(), name


def test_a_failing_job_reports_its_error_in_its_place():
    jobs = [JOBS[0][1], BAD, SingularJob(), JOBS[3][1]]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        results = tvpmex.run_many(jobs, workers=2, progress=False)
    assert results.failed == [1, 2]
    bad, singular = results[1], results[2]
    assert isinstance(bad, tvpmex.JobError) and isinstance(singular, tvpmex.JobError)
    assert (bad.error_type, bad.identifier, bad.key) == ("TvpError", "tvpgibbs:notFactorisable", BAD.key)
    assert (singular.error_type, singular.identifier) == ("LinAlgError", None)
    assert "Singular matrix" in singular.message and "inv" in singular.traceback
    with pytest.raises(tvpmex.TvpError) as e:
        bad.raise_()
    assert e.value.identifier == "tvpgibbs:notFactorisable"
    assert_same_bytes(results[0], JOBS[0][1].run())
    assert_same_bytes(results[3], JOBS[3][1].run())


def test_a_jobs_warnings_are_raised_here():
    # Y transposed: tvpgibbs warns of the shape and reads it flat.
    job = tvpmex.GibbsJob(np.asfortranarray(M["Y"].T), M["Z"], PRIOR, dict(sweeps=20, seed=1), M["T"], M["n"], M["p"])
    with pytest.warns(tvpmex.ShapeWarning) as seen:
        results = tvpmex.run_many([job], workers=1, progress=False)
    (w,) = [w.message for w in seen if isinstance(w.message, tvpmex.ShapeWarning)]
    assert w.identifier == "tvpgibbs:shape" and str(w).endswith("(job %s)" % job.key)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert_same_bytes(results[0], job.run())


def test_a_job_that_kills_its_worker_process(tmp_path):
    """A worker process that dies breaks the local pool: the jobs left run
    each in a process of its own, so a job that kills its process every
    time fails alone (after three tries) and one that did it once runs
    again; the others give their bytes."""
    jobs = [JOBS[0][1], CrashingJob(1, 99, tmp_path), CrashingJob(2, 1, tmp_path), JOBS[3][1]]
    results = tvpmex.run_many(jobs, workers=2, progress=False)
    assert results.failed == [1]
    assert (results[1].error_type, results[1].identifier) == ("BrokenProcessPool", None)
    assert "died, 3 times" in results[1].message
    assert results[2]["number"].tolist() == [2.0]
    # Three tries on a process of its own (and one in the pool, unless the
    # other crashing job broke it first).
    assert len([f for f in os.listdir(tmp_path) if f.startswith("crashing1-")]) in (3, 4)
    assert_same_bytes(results[0], JOBS[0][1].run())
    assert_same_bytes(results[3], JOBS[3][1].run())


def test_a_resumed_run_runs_only_the_missing_jobs(tmp_path, alone):
    folder, runs = tmp_path / "results", tmp_path / "runs"
    runs.mkdir()
    jobs = [CountedJob(job, runs) for _, job in JOBS]
    first = tvpmex.run_many(jobs[:2] + jobs[4:5], folder=folder, workers=2, progress=False)
    assert first.ran == [0, 1, 2] and len(os.listdir(runs)) == 3
    # A stopped run leaves only whole files: a temporary one is not a result.
    (folder / (".%s.123.tmp" % jobs[3].key)).write_bytes(b"partial")
    results = tvpmex.run_many(jobs, folder=folder, workers=2, progress=False)
    assert results.loaded == [0, 1, 4] and results.ran == [2, 3, 5]
    assert len(os.listdir(runs)) == 6
    for (label, _), got, expected in zip(JOBS, results, alone):
        assert_same_bytes(got, expected, label)
    # Every job's file holds its bytes; a third run runs nothing.
    for job, expected in zip(jobs, alone):
        assert_same_bytes(load_result(str(folder), job.key), expected)
    again = tvpmex.run_many(jobs, folder=folder, workers=2, progress=False)
    assert again.ran == [] and len(os.listdir(runs)) == 6
    # A file that is not a whole result (written by something else) is run
    # again, with a warning, and replaced.
    result_file = result_path(str(folder), jobs[2].key)
    with open(result_file, "wb") as f:
        f.write(b"PK\x03\x04 not a whole archive")
    with pytest.warns(UserWarning, match="is not a whole result"):
        mended = tvpmex.run_many(jobs, folder=folder, workers=2, progress=False)
    assert mended.ran == [2] and len(os.listdir(runs)) == 7
    assert_same_bytes(load_result(str(folder), jobs[2].key), alone[2])
    # A failure is not written: the next run tries it again.
    failed = tvpmex.run_many([BAD], folder=folder, workers=1, progress=False)
    assert failed.failed == [0] and not os.path.exists(result_path(str(folder), BAD.key))


def test_progress_lines(capsys):
    tvpmex.run_many([job for _, job in JOBS[:3]], workers=1)
    lines = capsys.readouterr().out.splitlines()
    assert lines[-1].startswith("run_many: 3 of 3 jobs done, ")
    assert all("to go" in line for line in lines[:-1])


US = us_frame()
CHAIN_OPTIONS = dict(sweeps=160, burnin=60, thin=2)


@pytest.fixture(scope="module")
def four_chains():
    """tvp_var's run of four chains on the US data, here."""
    return tvpmex.tvp_var(US, 2, chains=4, seed=11, every=0, **CHAIN_OPTIONS)


def assert_same_posterior(got, expected):
    assert (got.chains, got.kept, got.store) == (expected.chains, expected.kept, expected.store)
    assert_same_bytes(got.raw, expected.raw)
    assert list(got.dates) == list(expected.dates) and got.names == expected.names


def test_chains_as_jobs_are_the_draws_of_one_run(four_chains, tmp_path):
    post = tvpmex.run_chains(US, 2, 4, seed=11, workers=2, folder=tmp_path, **CHAIN_OPTIONS)
    assert_same_posterior(post, four_chains)
    # A chain is the same job in a run of any number of chains.
    two = tvpmex.run_chains(US, 2, 2, seed=11, workers=2, folder=tmp_path, **CHAIN_OPTIONS)
    assert two.raw["beta"].tobytes() == four_chains.raw["beta"][..., :2].tobytes()
    assert len(os.listdir(tmp_path)) == 4
    job = tvpmex.SamplerJob(US, 2, CHAIN_OPTIONS, seed=11, chain=3)
    assert_same_bytes(job.run(), {k: np.asfortranarray(a[..., 3:]) for k, a in four_chains.raw.items()})
    # The sampler's own function is back in its place, and answers as before.
    assert tvpmex.tvpgibbs.__module__ == "tvpmex"
    with pytest.raises(tvpmex.TvpError) as e:
        tvpmex.run_chains(US, 2, 2, seed=11, workers=1, sweeps=10, burnin=20)
    assert e.value.identifier == "tvp_var:badSweeps"


# --- on a cluster ------------------------------------------------------------


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    cluster = ProcessCluster(tmp_path_factory.mktemp("cluster"))
    try:
        cluster.start(workers=2)
        with distributed.Client(scheduler_file=cluster.scheduler_file, timeout=60) as client:
            cluster.wait_for_workers(client, 2)
            cluster.client = client
            yield cluster
    finally:
        cluster.stop()


def test_on_the_cluster_the_same_bytes_as_here(cluster, alone):
    client = cluster.client
    jobs = [job for _, job in JOBS]
    results = tvpmex.run_many(jobs, client=client, progress=False)
    local = tvpmex.run_many(jobs, workers=2, progress=False)
    for (label, _), got, here, expected in zip(JOBS, results, local, alone):
        assert_same_bytes(got, expected, label)
        assert_same_bytes(here, expected, label)
    # Both workers ran jobs: the bytes do not depend on which one.
    assert len(client.scheduler_info()["workers"]) == 2


def test_a_client_that_is_not_the_default_one(cluster):
    """run_many waits on the futures of the client it was given, not on the
    session's default client: in a child with no default client at all."""
    code = """
        import distributed, tvpmex
        from test_distributed import JOBS
        with distributed.Client(scheduler_file=%r, timeout=60, set_as_default=False) as client:
            results = tvpmex.run_many([JOBS[1][1]], client=client, progress=False)
        print(results.failed, results[0]["beta"].tobytes() == JOBS[1][1].run()["beta"].tobytes())
    """ % cluster.scheduler_file
    child = run_child(code, timeout=120)
    assert child.returncode == 0, child.stderr[-3000:]
    assert child.stdout.split()[-2:] == ["[]", "True"]


def test_on_the_cluster_a_failing_job_reports_its_error_in_its_place(cluster, tmp_path):
    jobs = [JOBS[0][1], BAD, SingularJob(), JOBS[1][1]]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        results = tvpmex.run_many(jobs, client=cluster.client, folder=tmp_path, progress=False)
    assert results.failed == [1, 2]
    assert (results[1].error_type, results[1].identifier) == ("TvpError", "tvpgibbs:notFactorisable")
    assert results[2].error_type == "LinAlgError"
    assert_same_bytes(results[0], JOBS[0][1].run())
    assert sorted(os.listdir(tmp_path)) == sorted([jobs[0].key + ".npz", jobs[3].key + ".npz"])


@pytest.mark.parametrize("run", [
    lambda client: tvpmex.run_chains(US, 2, 4, seed=11, client=client, **CHAIN_OPTIONS),
    lambda client: tvpmex.tvp_var(US, 2, chains=4, seed=11, client=client, **CHAIN_OPTIONS),
], ids=["run_chains", "tvp_var"])
def test_on_the_cluster_chains_are_the_draws_of_one_run(cluster, four_chains, run):
    assert_same_posterior(run(cluster.client), four_chains)


def test_on_the_cluster_a_study_is_the_study_here(cluster, tmp_path):
    """A small study (4 origins, the model and a benchmark, 120 sweeps) on
    the cluster and on the local pool: every byte of every origin's result
    and of the table."""
    origins = list(range(len(US) - 4, len(US)))
    options = dict(sweeps=120, burnin=40, benchmark=dict(model="homoskedastic"), print=False)
    here = tvpmex.tvp_forecast_study(US, 2, origins, [1, 2], workers=2, folder=tmp_path / "here", **options)
    there = tvpmex.tvp_forecast_study(US, 2, origins, [1, 2], client=cluster.client, folder=tmp_path / "there",
                                      **options)
    assert there.complete and there.computed.all()
    assert there.table.to_numpy().tobytes() == here.table.to_numpy().tobytes()
    for which in ("model", "benchmark"):
        assert_same_bytes(getattr(there, which), getattr(here, which), which)
    files = sorted(os.listdir(tmp_path / "here"))
    assert len(files) == 8 and sorted(os.listdir(tmp_path / "there")) == files
    for name in files:
        key = name[:-len(".npz")]
        assert_same_bytes(load_result(str(tmp_path / "there"), key), load_result(str(tmp_path / "here"), key), key)


def executing(client, address):
    """The keys of the tasks the worker is executing now (asked of it)."""
    try:
        keys = client.run(lambda dask_worker: sorted(ts.key for ts in dask_worker.state.executing),
                          workers=[address], on_error="return").get(address, [])
    except (OSError, distributed.comm.CommClosedError):
        return []
    return keys if isinstance(keys, list) else []


def test_a_worker_killed_in_the_middle_of_a_study(cluster, tmp_path):
    """SIGKILL to one worker while it runs an origin of a study: the
    scheduler gives its jobs to the other worker and the study ends with
    the bytes of the same study run here; then a replacement worker joins."""
    client = cluster.client
    # Origins of about half a second each, so that the kill meets one running.
    origins = list(range(len(US) - 3, len(US)))
    options = dict(sweeps=1000, burnin=200, benchmark=dict(model="homoskedastic"), print=False)
    here = tvpmex.tvp_forecast_study(US, 2, origins, [1, 2], workers=2, **options)
    pids = client.run(os.getpid)
    victim = next(name for name, p in cluster.workers.items() if p.poll() is None and name not in cluster.ended)
    address = next(a for a, pid in pids.items() if pid == cluster.workers[victim].pid)
    outcome = {}

    def run():
        try:
            outcome["study"] = tvpmex.tvp_forecast_study(US, 2, origins, [1, 2], client=client,
                                                         folder=tmp_path / "there", **options)
        except BaseException as e:
            outcome["error"] = e

    runner = threading.Thread(target=run, daemon=True)
    runner.start()
    # The kill comes while the worker executes a job, a quarter of the way in.
    deadline = time.monotonic() + 60
    while not executing(client, address) and time.monotonic() < deadline:
        time.sleep(0.01)
    running = executing(client, address)
    assert running, "the worker never ran a job"
    time.sleep(0.1)
    cluster.kill_worker(victim)
    runner.join(timeout=120)
    assert not runner.is_alive(), "the study did not finish after the worker was killed"
    assert "error" not in outcome, outcome.get("error")
    there = outcome["study"]
    assert there.complete and there.failed == [] and len(client.scheduler_info()["workers"]) == 1
    assert there.table.to_numpy().tobytes() == here.table.to_numpy().tobytes()
    for which in ("model", "benchmark"):
        assert_same_bytes(getattr(there, which), getattr(here, which), which)
    # The killed worker's job ran again on the other one.
    assert there.jobs.ran == list(range(len(origins) * 2))
    # (A task's key is tvpmex-<the job's key>-<the call's token>.)
    killed = {key[len("tvpmex-"):key.rindex("-")] for key in running}
    assert killed and all(os.path.exists(result_path(str(tmp_path / "there"), k)) for k in killed)
    # A replacement, for whatever runs next.
    cluster.add_worker()
    cluster.wait_for_workers(client, 2)


def test_the_slurm_scripts_worker_joins_and_runs_jobs(cluster):
    """examples/dask_workers.slurm, run outside Slurm, starts a worker (with
    its nanny) that joins the scheduler and runs jobs; stopped by its group."""
    client = cluster.client
    before = set(client.scheduler_info()["workers"])
    name = cluster.start_script("slurm", os.path.join(TOP, "examples", "dask_workers.slurm"),
                                {"TVP_ENV": sys.prefix, "SCHEDULER_FILE": cluster.scheduler_file,
                                 "SLURM_ARRAY_JOB_ID": "7", "SLURM_ARRAY_TASK_ID": "1", "TMPDIR": cluster.folder})
    try:
        cluster.wait_for_workers(client, len(before) + 1)
        (address,) = set(client.scheduler_info()["workers"]) - before
        assert client.scheduler_info()["workers"][address]["name"] == "tvp-7-1"
        job = JOBS[0][1]
        future = client.submit(tvpmex.distributed.run_job, job, workers=[address], pure=False)
        assert_same_bytes(future.result(timeout=60).result, job.run())
        assert client.run(lambda: os.environ["TVP_THREADS"], workers=[address]) == {address: "1"}
    finally:
        cluster.stop_worker(name)
    cluster.wait_for_workers(client, len(before), exact=True)
