"""tvpmex.tvp_forecast_study: each origin is tvp_var and its forecast on
the rows up to it with the origin's own seed; the table from the origins'
scores; a study stopped and resumed gives the table of one run straight
through, bit for bit; failures, refusals. (On a cluster:
test_distributed.py.)"""

import os

import numpy as np
import pytest

import tvpmex
from conftest import TOP, us_frame

US = us_frame()
T0 = len(US)
ORIGINS = list(range(T0 - 5, T0))
RUN = dict(sweeps=120, burnin=40)
BENCHMARK = dict(model="homoskedastic", seed=99)


def study(**kwargs):
    options = dict(RUN, benchmark=BENCHMARK, workers=2, print=False)
    options.update(kwargs)
    return tvpmex.tvp_forecast_study(US, 2, ORIGINS, [1, 3], **options)


@pytest.fixture(scope="module")
def straight(tmp_path_factory):
    """The study run straight through, its results written to a folder."""
    folder = tmp_path_factory.mktemp("straight")
    return study(folder=folder), folder


def test_the_seed_of_an_origin():
    # (seed mod 2^33) 2^20 + row, as the Octave toolbox's tvp_study_seed.
    assert tvpmex.study_seed(2026, 180) == 2026 * 2 ** 20 + 180
    assert tvpmex.study_seed(2 ** 33 + 5, 7) == 5 * 2 ** 20 + 7
    assert tvpmex.study_seed(2 ** 33 - 1, 2 ** 20 - 1) == 2 ** 53 - 1


def test_an_origin_is_tvp_var_and_its_forecast_with_the_origins_seed(straight):
    tab, _ = straight
    row = ORIGINS[1]
    seed = tvpmex.study_seed(99, row)
    post = tvpmex.tvp_var(US.iloc[:row], 2, model="homoskedastic", seed=seed, every=0,
                          store=["beta", "Q", "Sigma"], **RUN)
    realised = np.full((3, 3), np.nan)
    realised[:3] = US.to_numpy()[row:row + 3]
    fc = post.forecast(3, seed=seed, realised=realised)
    mean = fc.mean.transpose("variable", "horizon").values
    k = ORIGINS.index(row)
    # Horizons 1 and 3 of the table are steps 0 and 2 of the forecast.
    got = tab.benchmark
    assert got["error"][:, :, k].tobytes() == (realised.T - mean)[:, [0, 2]].tobytes()
    assert got["marginal"][:, :, k].tobytes() == fc.log_score["marginal"][:, [0, 2]].tobytes()
    assert got["joint_by_origin"][:, k].tobytes() == fc.log_score["joint"][[0, 2]].tobytes()


def test_the_table_from_the_origins_scores(straight):
    tab, _ = straight
    assert tab.complete and tab.done.all() and tab.computed.all() and tab.failed == []
    assert tab.horizons == [1, 3] and tab.names == ["infl", "unemp", "tbilrate"] and tab.origins == ORIGINS
    assert tab.dates == [US.index[r - 1] for r in ORIGINS]
    m, b = tab.model, tab.benchmark
    # Horizon 3 is scored at the origins with three rows after them.
    assert tab.count.tolist() == [[5, 3]] * 3
    assert np.isnan(m["error"][:, 1, 3:]).all() and not np.isnan(m["error"][:, 1, :3]).any()
    np.testing.assert_allclose(m["rmse"][:, 1], np.sqrt(np.mean(m["error"][:, 1, :3] ** 2, axis=-1)), rtol=1e-15)
    np.testing.assert_allclose(tab.log_score_diff, m["log_score"] - b["log_score"], rtol=0, atol=0)
    frame = tab.table
    assert list(frame.index) == [(v, s) for v in ["infl", "unemp", "tbilrate", "joint"] for s in (1, 3)]
    assert frame.loc[("unemp", 3), "rmse_ratio"] == m["rmse"][1, 1] / b["rmse"][1, 1]
    assert frame.loc[("joint", 1), "log_score_diff"] == tab.joint_diff[0]
    assert np.isnan(frame.loc[("joint", 1), "rmse"]) and frame.loc[("joint", 3), "count"] == 3


def table_bytes(tab):
    return [tab.table.to_numpy().tobytes()] + [
        s[k].tobytes() for s in (tab.model, tab.benchmark) for k in sorted(s)]


def test_a_stopped_study_resumes_with_the_same_table(straight, tmp_path):
    tab, folder = straight
    first = study(folder=tmp_path, stop_after=3)
    # Three jobs: origin 1's model and benchmark, origin 2's model.
    assert first.done.tolist() == [True, False, False, False, False] and not first.complete
    assert len([f for f in os.listdir(tmp_path) if f.endswith(".npz")]) == 3
    resumed = study(folder=tmp_path)
    assert resumed.computed.tolist() == [False, True, True, True, True]
    assert table_bytes(resumed) == table_bytes(tab)
    # The files of a folder are the jobs' results, whichever run wrote them.
    assert sorted(os.listdir(tmp_path)) == sorted(os.listdir(folder))
    again = study(folder=tmp_path)
    assert not again.computed.any() and table_bytes(again) == table_bytes(tab)
    # On one worker, in this order or another: the same bits.
    assert table_bytes(study(workers=1)) == table_bytes(tab)


def test_an_origin_that_fails():
    data = US.copy()
    data.iloc[T0 - 3, 1] = np.nan        # in the fit of the last two origins
    with pytest.raises(tvpmex.TvpError) as e:
        tvpmex.tvp_forecast_study(data, 2, ORIGINS, 1, workers=2, print=False, **RUN)
    assert e.value.identifier == "tvp_forecast_study:originFailed"
    assert "row %d" % (T0 - 2) in str(e.value) and "tvp_var_data:badData" in str(e.value)
    tab = tvpmex.tvp_forecast_study(data, 2, ORIGINS, 1, workers=2, print=False, errors="skip", **RUN)
    assert tab.done.tolist() == [True, True, True, False, False]
    assert [f.identifier for f in tab.failed] == ["tvp_var_data:badData"] * 2
    # The third origin is scored on the NaN: unemp is left out there, and the joint score.
    assert np.isnan(tab.model["joint_by_origin"][0, 2:]).all() and tab.count.tolist() == [[3], [2], [3]]


# (label, origins, h, options, identifier)
REFUSED = [
    ("an origin without rows after it", [T0 - 1, T0], 1, {}, "tvp_forecast_study:badOrigins"),
    ("origins not increasing", [190, 189], 1, {}, "tvp_forecast_study:badOrigins"),
    ("an origin inside the presample", [3], 1, {}, "tvp_forecast_study:badOrigins"),
    ("an origin not whole", [190.5], 1, {}, "tvp_forecast_study:badOrigins"),
    ("horizon 0", ORIGINS, 0, {}, "tvp_forecast_study:badHorizon"),
    ("horizons not increasing", ORIGINS, [4, 1], {}, "tvp_forecast_study:badHorizon"),
    ("store, set by the study", ORIGINS, 1, dict(store=["beta"]), "tvp_forecast_study:badOption"),
    ("every in the benchmark", ORIGINS, 1, dict(benchmark=dict(every=5)), "tvp_forecast_study:badOption"),
    ("an option of neither", ORIGINS, 1, dict(sweep=10), "tvp_forecast_study:badOption"),
    ("a negative seed", ORIGINS, 1, dict(seed=-1), "tvp_forecast_study:badOption"),
    ("the benchmark not a dict", ORIGINS, 1, dict(benchmark="homoskedastic"), "tvp_forecast_study:badOption"),
    ("dates of another length", ORIGINS, 1, dict(dates=list(range(10))), "tvp_forecast_study:badOption"),
    ("paths 0", ORIGINS, 1, dict(paths=0), "tvp_forecast_study:badOption"),
    ("errors neither", ORIGINS, 1, dict(errors="ignore"), "tvp_forecast_study:badOption"),
]


@pytest.mark.parametrize("label, origins, h, options, identifier", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_before_any_job(label, origins, h, options, identifier, tmp_path):
    with pytest.raises(tvpmex.TvpError) as e:
        tvpmex.tvp_forecast_study(US, 2, origins, h, folder=tmp_path, print=False, **dict(RUN, **options))
    assert e.value.identifier == identifier
    assert os.listdir(tmp_path) == []


def test_the_plot_and_the_printed_table(straight, tmp_path, capsys):
    tab, folder = straight
    file = tab.plot(str(tmp_path / "study.png"))
    assert os.path.getsize(file) > 10000
    study(folder=folder, print=True)
    out = capsys.readouterr().out
    assert "5 of 5 origins; model / benchmark RMSE" in out and "rmse_ratio" in out
    assert out.splitlines()[0] == "run_many: 10 of 10 jobs done (10 read from the folder), nothing to run"


@pytest.mark.parametrize("model", [dict(drifting_A=True), dict(coefficient_sv=True)],
                         ids=["drifting A_t", "drifting Q"])
def test_a_drifting_models_study_keeps_what_its_forecast_reads(model):
    tab = tvpmex.tvp_forecast_study(US, 2, ORIGINS[-2:], 1, workers=1, print=False,
                                    **dict(RUN, sweeps=40, burnin=10, **model))
    assert np.all(np.isfinite(np.asarray(tab.model["marginal"])))


def test_the_same_study_in_octave(tmp_path):
    """The Octave toolbox's tvp_forecast_study on the same data and options:
    the same origins' draws (the seeds per origin), so the same errors of
    the predictive mean bit for bit, and the log scores to rounding (the
    forecasts' scores are computed in each host's own code)."""
    from conftest import octave_setup

    if not os.path.exists(os.path.join(TOP, "toolbox", "tvp_forecast_study.m")):
        pytest.skip("the Octave toolbox has no tvp_forecast_study")
    octave, mex = octave_setup()
    origins = ORIGINS[-3:]
    code = """
        addpath('%s'); addpath('%s');
        ds = tvp_read_csv('%s');
        data = [ds.infl ds.unemp ds.tbilrate]; data = data(2:end, :);
        tab = tvp_forecast_study(data, 2, %s, [1 3], 'sweeps', %d, 'burnin', %d, ...
                                 'benchmark', {'model', 'homoskedastic', 'seed', 99}, 'workers', 1, 'print', false);
        f = fopen('%s', 'w');
        parts = {tab.model.error, tab.benchmark.error, tab.model.marginal, tab.benchmark.joint_by_origin};
        for k = 1:numel(parts)
          fprintf(f, '%%s\\n', strjoin(cellstr(num2hex(parts{k}(:)))', ' '));
        end
        fclose(f);
    """ % (mex, os.path.join(TOP, "toolbox"), os.path.join(TOP, "toolbox", "data", "us_macro_quarterly.csv"),
           "[%s]" % " ".join(map(str, origins)), RUN["sweeps"], RUN["burnin"], tmp_path / "octave.txt")
    import subprocess

    done = subprocess.run([octave, "--norc", "--no-history", "--eval", code], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert done.returncode == 0, done.stdout[-3000:] + done.stderr[-3000:]
    lines = (tmp_path / "octave.txt").read_text().splitlines()
    theirs = [np.array([np.frombuffer(bytes.fromhex(h), ">f8")[0] for h in line.split()]) for line in lines]
    tab = tvpmex.tvp_forecast_study(US.to_numpy(), 2, origins, [1, 3], workers=1, print=False,
                                    benchmark=BENCHMARK, **RUN)
    flat = lambda a: np.asarray(a).ravel(order="F")  # noqa: E731
    assert flat(tab.model["error"]).tobytes() == theirs[0].tobytes()
    assert flat(tab.benchmark["error"]).tobytes() == theirs[1].tobytes()
    np.testing.assert_allclose(flat(tab.model["marginal"]), theirs[2], rtol=1e-12, atol=0)
    np.testing.assert_allclose(flat(tab.benchmark["joint_by_origin"]), theirs[3], rtol=1e-12, atol=0)
