"""What tvpmex computes from a tvp_var posterior, against the Octave
toolbox on the same draws: the diagnostics (tvp_rhat_ess, tvp_ineff,
tvp_diagnostics) to 1e-12, the impulse responses (tvp_irf) and forecasts
(tvp_forecast: the predictive draws byte for byte, the rest to rounding);
the summary table; the plots, written without a display."""

import os

import numpy as np
import pytest

import tvpmex
from conftest import (octave_literal, read_octave_arrays, run_child, run_octave_script, us_frame,
                      write_octave_arrays)

FRAME = us_frame()
DATA = FRAME.to_numpy()

# The posteriors of the comparisons: (label, p, options).
POSTERIORS = [
    ("sv", 2, dict(sweeps=60, burnin=20, chains=2, seed=7)),
    ("homoskedastic", 1, dict(model="homoskedastic", sweeps=40, burnin=10, chains=2, seed=9)),
    ("sv, drifting A_t", 2, dict(drifting_A=True, sweeps=60, burnin=20, chains=2, seed=5)),
]
IRF_DATES = [50, 120]                   # rows of the data (the array's dates)
HORIZON = 6
CONDITIONS = [[np.nan, np.nan, 1.0], [np.nan, 5.0, 1.5], [np.nan, np.nan, np.nan]]
REALISED = [[2.0, 9.0, np.nan], [2.5, 8.5, 0.5], [3.0, 8.0, 0.7]]
# (label, tvp_forecast's options as keywords)
FORECASTS = [
    ("drifting, 2 paths", dict(paths=2, seed=5)),
    ("held", dict(hold=True, seed=6, quantiles=[0.1, 0.9])),
    ("conditional", dict(conditions=CONDITIONS, seed=8)),
    ("scored, drifting", dict(realised=REALISED, paths=3, seed=9)),
    ("scored, held", dict(realised=REALISED, hold=True, seed=10)),
]


def _draws(kind, rng):
    S, C, m = 40, 4, 3
    if kind == "normal":
        return rng.standard_normal((S, C, m))
    if kind == "odd S, one chain":
        return rng.standard_normal((51, 1, 2))
    if kind == "ties":
        return rng.integers(0, 3, (S, C, m)).astype(float)
    if kind == "a chain elsewhere":
        x = rng.standard_normal((S, C, m))
        x[:, 0] += 2
        return x
    if kind == "Cauchy":
        return rng.standard_cauchy((S, C, m))
    if kind == "antithetic":
        x = np.zeros((S, C, m))
        x[0] = rng.standard_normal((C, m))
        for s in range(1, S):
            x[s] = -0.8 * x[s - 1] + rng.standard_normal((C, m))
        return x
    if kind == "constant, NaN and varying elements":
        x = rng.standard_normal((S, C, m))
        x[:, :, 0] = 1.5
        x[3, 1, 1] = np.nan
        return x
    if kind == "S = 3":
        return rng.standard_normal((3, C, m))
    raise ValueError(kind)


RHAT_CASES = ["normal", "odd S, one chain", "ties", "a chain elsewhere", "Cauchy", "antithetic",
              "constant, NaN and varying elements", "S = 3"]
RHAT_DRAWS = {"c%d" % i: _draws(kind, np.random.default_rng(i)) for i, kind in enumerate(RHAT_CASES)}


def octave_options(options):
    return "".join(", '%s', %s" % (k, octave_literal(v)) for k, v in options.items())


@pytest.fixture(scope="module")
def octave(tmp_path_factory):
    """One Octave session: each posterior, its tvp_diagnostics, tvp_irf
    and tvp_forecast outputs, and tvp_rhat_ess of RHAT_DRAWS."""
    folder = str(tmp_path_factory.mktemp("posterior"))
    write_octave_arrays(folder, dict(RHAT_DRAWS, data=DATA))
    code = "in = read_arrays('.'); data = in.data;"
    for name in RHAT_DRAWS:
        code += "[r, eb, et] = tvp_rhat_ess(in.%s); write_arrays('.', '%s_rhat', r, '%s_bulk', eb, '%s_tail', et);" \
            % (name, name, name, name)
    code += "[f, e] = tvp_ineff(reshape(in.c0, 40, [])); write_arrays('.', 'ineff', f, 'ineff_ess', e);"
    for i, (label, p, options) in enumerate(POSTERIORS):
        code += "post = tvp_var(data, %d, 'every', 0%s);" % (p, octave_options(options))
        code += "dg = tvp_diagnostics(post, 'print', false); q = fieldnames(dg.rhat);"
        code += ("for k = 1:numel(q), for m = {'ineff', 'ess', 'rhat', 'ess_bulk', 'ess_tail'}, "
                 "write_arrays('.', sprintf('%d_dg_%%s_%%s', m{1}, q{k}), dg.(m{1}).(q{k})); end; end;" % i)
        shock = "'unit'" if i == 1 else "'sd'"
        code += ("r = tvp_irf(post, %s, %d, 'shock_size', %s); write_arrays('.', '%d_irf_draws', r.draws, "
                 "'%d_irf_median', r.median, '%d_irf_lo', r.lo, '%d_irf_hi', r.hi);"
                 % (octave_literal(IRF_DATES), HORIZON, shock, i, i, i, i))
        for j, (flabel, fopts) in enumerate(FORECASTS):
            code += "fc = tvp_forecast(post, 3%s);" % octave_options(fopts)
            code += ("write_arrays('.', '%d_fc%d_draws', fc.draws, '%d_fc%d_mean', fc.mean, '%d_fc%d_q', fc.quantiles);"
                     % (i, j, i, j, i, j))
            if "realised" in fopts:
                code += ("write_arrays('.', '%d_fc%d_marginal', fc.log_score.marginal, '%d_fc%d_joint', "
                         "fc.log_score.joint);" % (i, j, i, j))
    run_octave_script(code, folder)
    return read_octave_arrays(folder)


@pytest.fixture(scope="module")
def posteriors():
    return [tvpmex.tvp_var(DATA, p, every=0, **options) for _, p, options in POSTERIORS]


def close(ours, theirs, rtol=1e-12):
    """Equal to rtol, NaN where the other is NaN; elements near zero to rtol
    of the array's largest."""
    ours = np.asarray(ours, dtype=np.float64)
    theirs = np.asarray(theirs, dtype=np.float64).reshape(ours.shape, order="F")
    assert np.array_equal(np.isnan(ours), np.isnan(theirs))
    finite = ~np.isnan(ours)
    scale = np.max(np.abs(theirs[finite])) if finite.any() else 0.0
    np.testing.assert_allclose(ours[finite], theirs[finite], rtol=rtol, atol=rtol * scale)


@pytest.mark.parametrize("name, kind", list(zip(RHAT_DRAWS, RHAT_CASES)), ids=RHAT_CASES)
def test_rhat_ess_is_octaves(octave, name, kind):
    r, eb, et = tvpmex.rhat_ess(RHAT_DRAWS[name])
    for ours, key in ((r, "rhat"), (eb, "bulk"), (et, "tail")):
        close(ours, octave["%s_%s" % (name, key)].reshape(-1))


def test_the_measures_see_what_they_should():
    rng = np.random.default_rng(3)
    r, eb, _ = tvpmex.rhat_ess(RHAT_DRAWS["c3"])       # a chain elsewhere
    assert np.all(r > 1.1)
    r, eb, et = tvpmex.rhat_ess(rng.standard_normal((400, 4, 2)))
    assert np.all(np.abs(r - 1) < 0.02) and np.all(eb > 800) and np.all(et > 500)
    r, eb, et = tvpmex.rhat_ess(RHAT_DRAWS["c6"])      # constant, NaN, varying
    assert np.isnan(r[:2]).all() and np.isfinite(r[2])


def test_ineff_is_octaves(octave):
    f, e = tvpmex.ineff(RHAT_DRAWS["c0"].reshape(40, -1, order="F"))
    close(f, octave["ineff"].reshape(-1))
    close(e, octave["ineff_ess"].reshape(-1))


@pytest.mark.parametrize("i", range(len(POSTERIORS)), ids=[p[0] for p in POSTERIORS])
def test_diagnostics_are_octaves(octave, posteriors, i):
    dg = posteriors[i].diagnostics()
    # (tvp_diagnostics leaves logh0 out; ours has every stored quantity)
    rated = [name for name in posteriors[i].store if "%d_dg_rhat_%s" % (i, name) in octave]
    assert set(posteriors[i].store) - set(rated) <= {"logh0"}
    for name in rated:
        for measure in ("ineff", "ess", "rhat", "ess_bulk", "ess_tail"):
            close(dg.loc[name][measure].to_numpy(), octave["%d_dg_%s_%s" % (i, measure, name)].reshape(-1, order="F"))
    assert dg.attrs["flagged"] == int(np.sum(dg["rhat"] > 1.01))


@pytest.mark.parametrize("i", range(len(POSTERIORS)), ids=[p[0] for p in POSTERIORS])
def test_irf_is_octaves(octave, posteriors, i):
    post = posteriors[i]
    r = post.irf(IRF_DATES, HORIZON, shock_size="unit" if i == 1 else "sd")
    # Octave's draws are n x n x H x dates x N; ours (chain, draw, date, horizon, variable, shock).
    ours = r.draws.transpose("variable", "shock", "horizon", "date", "chain", "draw").values
    n = post.d.n
    close(ours.reshape(n, n, HORIZON + 1, len(IRF_DATES), -1), octave["%d_irf_draws" % i])
    for key in ("median", "lo", "hi"):
        close(getattr(r, key).transpose("variable", "shock", "horizon", "date").values, octave["%d_irf_%s" % (i, key)])
    assert r.periods == [d - post.d.rows[0] for d in IRF_DATES]


def test_irf_by_the_frames_dates():
    post = tvpmex.tvp_var(FRAME, 1, sweeps=8, burnin=2, every=0, seed=3)
    r = post.irf(["1975Q1", FRAME.index[150]], 2)
    assert r.dates == [FRAME.index[FRAME.index.get_loc("1975Q1")], FRAME.index[150]]
    assert r.median.sel(date="1975Q1").shape == (3, 3, 3)
    with pytest.raises(tvpmex.TvpError) as e:
        post.irf(["1901Q1"], 2)
    assert e.value.identifier == "tvp_irf:badDate"


@pytest.mark.parametrize("i", range(len(POSTERIORS)), ids=[p[0] for p in POSTERIORS])
@pytest.mark.parametrize("j", range(len(FORECASTS)), ids=[f[0] for f in FORECASTS])
def test_forecast_is_octaves(octave, posteriors, i, j):
    options = dict(FORECASTS[j][1])
    for key in ("conditions", "realised"):
        if key in options:
            options[key] = np.array(options[key])
    fc = posteriors[i].forecast(3, **options)
    theirs = octave["%d_fc%d_draws" % (i, j)]
    if "conditions" in options:
        close(fc.raw["draws"], theirs)
    else:
        assert fc.raw["draws"].tobytes(order="F") == theirs.reshape(fc.raw["draws"].shape, order="F").tobytes(order="F")
    close(fc.mean_array, octave["%d_fc%d_mean" % (i, j)])
    close(fc.quantile_array, octave["%d_fc%d_q" % (i, j)])
    if "realised" in options:
        close(fc.log_score["marginal"], octave["%d_fc%d_marginal" % (i, j)])
        close(fc.log_score["joint"], octave["%d_fc%d_joint" % (i, j)].reshape(-1))
    # The labelled draws are the same numbers: chain c's draw d is Octave's draw c*N + d.
    N = posteriors[i].draws_per_chain
    assert np.array_equal(fc.draws.isel(chain=1, draw=2, path=0).values.T, fc.raw["draws"][:, :, N + 2, 0])


# (label, options, identifier)
FORECAST_REFUSED = [
    ("horizon 0", dict(h=0), "tvp_forecast:badHorizon"),
    ("paths 0", dict(paths=0), "tvp_forecast:badOption"),
    ("an unknown option", dict(path=2), "tvp_forecast:badOption"),
    ("conditions of another shape", dict(conditions=np.zeros((2, 3))), "tvp_forecast:badConditions"),
    ("conditions all NaN", dict(conditions=np.full((3, 3), np.nan)), "tvp_forecast:badConditions"),
    ("realised with an Inf", dict(realised=np.full((3, 3), np.inf)), "tvp_forecast:badRealised"),
    ("conditions and realised", dict(conditions=np.ones((3, 3)), realised=np.ones((3, 3))), "tvp_forecast:badOption"),
    ("Q not stored", dict(post=dict(store=["beta", "A", "logh", "W"])), "tvp_forecast:notStored"),
]


@pytest.mark.parametrize("label, options, identifier", FORECAST_REFUSED, ids=[r[0] for r in FORECAST_REFUSED])
def test_forecast_refusals(posteriors, label, options, identifier):
    options = dict(options)
    post = posteriors[0]
    if "post" in options:
        post = tvpmex.tvp_var(DATA, 1, sweeps=4, burnin=1, every=0, **options.pop("post"))
    h = options.pop("h", 3)
    with pytest.raises(tvpmex.TvpError) as e:
        post.forecast(h, **options)
    assert e.value.identifier == identifier


def test_summary(posteriors):
    post = posteriors[0]
    s = post.summary()
    assert list(s.columns) == ["mean", "sd", "q5", "q50", "q95", "rhat", "ess_bulk", "ess_tail"]
    sizes = {name: post.raw[name][..., 0, 0].size for name in post.store}
    assert s.index.get_level_values("quantity").value_counts().to_dict() == sizes
    # beta's rows in Octave's order of one draw: the coefficient fastest, then the date.
    beta = s.loc["beta"]
    assert beta.index[0] == "y1: intercept, %d" % post.d.rows[0]
    assert beta.index[1] == "y1: y1(t-1), %d" % post.d.rows[0]
    draws = post.element_draws("beta")
    np.testing.assert_array_equal(beta["mean"].to_numpy(), draws.reshape(-1, draws.shape[2]).mean(axis=0))
    np.testing.assert_array_equal(beta["q50"].to_numpy(),
                                  tvpmex.quantiles(draws.reshape(-1, draws.shape[2]), [0.5], axis=0)[0])
    r, _, _ = tvpmex.rhat_ess(post.element_draws("W"))
    np.testing.assert_array_equal(s.loc["W"]["rhat"].to_numpy(), r)
    assert list(post.summary("W", probs=[0.25]).columns)[2] == "q25"
    with pytest.raises(tvpmex.TvpError) as e:
        post.summary("Sigma")
    assert e.value.identifier == "tvp_var:notStored"


@pytest.mark.parametrize("rate", [lambda post: post.summary(), lambda post: post.diagnostics()],
                         ids=["summary", "diagnostics"])
def test_a_run_without_draws_is_refused(rate):
    post = tvpmex.tvp_var(DATA, 1, sweeps=3, burnin=2, thin=2, every=0)
    assert post.kept == 0
    with pytest.raises(tvpmex.TvpError) as e:
        rate(post)
    assert e.value.identifier == "tvp_diagnostics:noDraws"


def test_plots_without_a_display(tmp_path):
    """In a child interpreter with no display and no backend chosen: each
    plot is written and returned as a Figure; pyplot is never loaded."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND")}
    code = """
        import sys, numpy as np, tvpmex
        from conftest import us_frame
        post = tvpmex.tvp_var(us_frame(), 1, sweeps=12, burnin=4, chains=2, every=0, seed=1)
        figs = [post.plot_paths("logh", sys.argv[1] + "/paths.png", transform=lambda x: np.exp(x / 2)),
                post.plot_paths("beta", sys.argv[1] + "/beta.pdf", elements=["infl: unemp(t-1)", 0]),
                post.irf(["1975Q1", "2005Q1"], 8).plot("tbilrate", sys.argv[1] + "/irf.png"),
                post.plot_irf(["1980Q1"], 4, 1, sys.argv[1] + "/irf1.png", shock_size="unit"),
                post.plot_forecast(4, sys.argv[1] + "/fan.png", history=8, paths=2, hold=True),
                tvpmex.plot_forecast(post.forecast(6, paths=2), sys.argv[1] + "/forecast.png"),
                post.forecast(3, conditions=np.array([[np.nan, np.nan, 1.0]] * 3)).plot(sys.argv[1] + "/cond.svg")]
        print(all(type(f).__name__ == "Figure" for f in figs), "matplotlib.pyplot" in sys.modules)
    """
    done = run_child(code.replace("sys.argv[1]", repr(str(tmp_path))), env=env, timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    assert done.stdout.split() == ["True", "False"]
    png = b"\x89PNG"
    heads = {"paths.png": png, "irf.png": png, "irf1.png": png, "fan.png": png, "forecast.png": png,
             "beta.pdf": b"%PDF", "cond.svg": b"<?xml"}
    for name, head in heads.items():
        with open(tmp_path / name, "rb") as f:
            assert f.read(len(head)) == head, name


# (label, call, identifier)
PLOT_REFUSED = [
    ("a quantity with no path", lambda post: post.plot_paths("W"), "tvp_plot_paths:notPath"),
    ("a quantity not stored", lambda post: post.plot_paths("Sigma"), "tvp_plot_paths:notStored"),
    ("an element it lacks", lambda post: post.plot_paths("beta", elements=["x"]), "tvp_plot_paths:badElement"),
    ("shock 3 of 3", lambda post: post.irf([50], 2).plot(3), "tvp_plot_irf:badShock"),
    ("a shock by a name it lacks", lambda post: post.irf([50], 2).plot("gdp"), "tvp_plot_irf:badShock"),
    ("labels of another count", lambda post: post.irf([50], 2).plot(0, labels=["a", "b"]), "tvp_plot_irf:badLabels"),
    ("history 0", lambda post: post.forecast(2).plot(history=0), "tvp_plot_forecast:badOption"),
]


@pytest.mark.parametrize("label, call, identifier", PLOT_REFUSED, ids=[r[0] for r in PLOT_REFUSED])
def test_plot_refusals(posteriors, label, call, identifier):
    with pytest.raises(tvpmex.TvpError) as e:
        call(posteriors[0])
    assert e.value.identifier == identifier


def test_an_A_with_a_value_per_period_is_read_at_its_period(posteriors):
    """A stored per period (n x n x T x N x C) is read at the date of each
    response and at period T for a forecast, no other period."""
    import copy
    post = posteriors[0]
    drifting = copy.copy(post)
    drifting.raw = dict(post.raw)
    periods = [d - post.d.rows[0] for d in IRF_DATES] + [post.d.T - 1]
    A = np.full(post.raw["A"].shape[:2] + (post.d.T,) + post.raw["A"].shape[2:], np.nan, order="F")
    A[:, :, periods] = post.raw["A"][:, :, None]
    drifting.raw["A"] = A
    ours, theirs = drifting.irf(IRF_DATES, 3), post.irf(IRF_DATES, 3)
    for key in ("median", "lo", "hi"):
        assert np.array_equal(getattr(ours, key).values, getattr(theirs, key).values)
    for options in (dict(seed=1), dict(seed=2, hold=True, realised=np.ones((2, 3)))):
        ours, theirs = drifting.forecast(2, **options), post.forecast(2, **options)
        assert ours.raw["draws"].tobytes() == theirs.raw["draws"].tobytes()
    assert np.array_equal(ours.log_score["joint"], theirs.log_score["joint"])


def _coefficient_sv(post):
    """post made a coefficient_sv posterior: prior B, logv (K x T per draw,
    its period T apart from the others) and Wv (Q kept: it is not read)."""
    import copy
    varying = copy.copy(post)
    varying.raw = dict(post.raw)
    varying.store = list(post.store) + ["logv", "Wv"]
    varying.prior = dict(post.prior)
    varying.settings = dict(post.settings, coefficient_sv=True)
    K, T = post.d.K, post.d.T
    draws = post.raw["beta"].shape[-2:]
    r, c = np.meshgrid(np.arange(K), np.arange(K), indexing="ij")
    varying.prior["B"] = np.eye(K) + np.tril(0.2 * np.sin(3 * r + c + 0.7), -1)
    logv = np.log(1e-3) + 0.3 * np.cos(np.arange(K))[:, None, None, None] * np.ones((K, T) + draws)
    logv[:, T - 1] += 0.5
    varying.raw["logv"] = np.asfortranarray(logv)
    varying.raw["Wv"] = np.asfortranarray(0.05 + 0.01 * np.arange(K)[:, None, None] * np.ones((K,) + draws))
    return varying


def test_a_coefficient_sv_posterior_drifts_its_coefficients_variances(posteriors):
    """Drifting, the draws are tvpforecast's with prior B, logv at T and Wv
    (Octave's tvp_forecast is checked against the same call, and the call's
    bits against Octave's in test_same_bits); held or conditioned, those of
    the posterior without drifting variances; scored, finite."""
    post = posteriors[0]
    varying = _coefficient_sv(post)
    n, p, K, T, N = post.d.n, post.d.p, post.d.K, post.d.T, post.kept
    fc = varying.forecast(3, paths=2, seed=12)
    F = np.asfortranarray
    lags = np.zeros((n, p), order="F")       # column l is y_(T+1-l)
    lags[:, 0] = post.d.Y[:, T - 1]
    for lag in range(2, p + 1):
        lags[:, lag - 1] = post.d.X[T - 1, 1 + (lag - 2) * n:1 + (lag - 1) * n]
    A = F(tvpmex.irf.A_at(post, T - 1))
    Y = tvpmex.tvpforecast(F(post.raw["beta"][:, T - 1].reshape(K, N, order="F")), np.zeros((0, 0)), A,
                           F(post.raw["logh"][:, T - 1].reshape(n, N, order="F")),
                           F(post.raw["W"].reshape(n, N, order="F")), lags, n, p, N, 3, 2, 1, 0, 12, None,
                           B=F(varying.prior["B"]), logv=F(varying.raw["logv"][:, T - 1].reshape(K, N, order="F")),
                           Wv=F(varying.raw["Wv"].reshape(K, N, order="F")))
    assert fc.raw["Y"].tobytes(order="F") == Y.tobytes(order="F")
    assert fc.raw["Y"].tobytes() != post.forecast(3, paths=2, seed=12).raw["Y"].tobytes()
    for options in (dict(hold=True), dict(conditions=np.array(CONDITIONS))):
        ours, theirs = varying.forecast(3, seed=4, **options), post.forecast(3, seed=4, **options)
        assert ours.raw["draws"].tobytes() == theirs.raw["draws"].tobytes()
    scored = varying.forecast(3, paths=2, seed=5, realised=np.array(REALISED))
    assert np.all(np.isfinite(scored.log_score["marginal"][~np.isnan(np.array(REALISED).T)]))
    stored = copy_without(varying, "Wv")
    with pytest.raises(tvpmex.TvpError) as e:
        stored.forecast(3)
    assert e.value.identifier == "tvp_forecast:notStored"


def copy_without(post, name):
    import copy
    other = copy.copy(post)
    other.raw = {k: v for k, v in post.raw.items() if k != name}
    other.store = [k for k in post.store if k != name]
    return other


def test_the_readmes_python_lines(tmp_path):
    """The Python lines of the README's quick start, as they stand, in a
    child without a display, in a folder that holds the sources' toolbox/."""
    from conftest import TOP
    with open(os.path.join(TOP, "README.md"), encoding="utf-8") as f:
        text = f.read()
    block = text.split("/bin/python - <<'EOF'\n", 1)[1].split("    EOF\n", 1)[0]
    code = "\n".join(line[4:] for line in block.splitlines())
    os.symlink(os.path.join(TOP, "toolbox"), tmp_path / "toolbox")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "MPLBACKEND")}
    import subprocess
    import sys
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    rows = [line.split()[-9] for line in done.stdout.splitlines()[-3:]]
    assert rows == ["infl", "unemp", "tbilrate"]
    with open(tmp_path / "volatility.png", "rb") as f:
        assert f.read(4) == b"\x89PNG"
