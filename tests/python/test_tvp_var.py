"""tvpmex.tvp_var, the toolbox's TVP-VAR from Python: a seeded run gives the
draws of Octave's tvp_var (compiled engine) byte for byte, with the data,
the training-sample prior and every stored quantity; a DataFrame and an
array give the same run; each refused option raises its identifier, the one
Octave's tvp_var raises."""

import warnings

import numpy as np
import pandas as pd
import pytest

import tvpmex
from conftest import octave_literal, read_octave_arrays, run_octave_script, us_frame

FRAME = us_frame()
DATA = FRAME.to_numpy()

# (label, columns of the shipped US data, p, options): seeded runs, 2
# chains each; one variable and no lags take the products and solves of
# the prior through their vector and scalar forms.
RUNS = [
    ("sv", [0, 1, 2], 2, dict(sweeps=40, burnin=10, chains=2, seed=7)),
    ("homoskedastic, thinned, prior options", [0, 1, 2], 1,
     dict(model="homoskedastic", sweeps=15, burnin=5, thin=2, chains=2, seed=11, tau=30,
          prior=dict(k_Q=0.02, nu_S=6, k_P=2))),
    ("sv, 7 components, offset, some stored, a large seed", [0, 1, 2], 2,
     dict(mixture=7, offset=1e-4, sweeps=10, burnin=2, chains=2, seed=2 ** 40 + 3, store=["beta", "logh", "A"])),
    ("one variable, 3 lags, homoskedastic", [2], 3, dict(model="homoskedastic", sweeps=8, burnin=2, chains=2, seed=5)),
    ("one variable, no lags, sv", [1], 0, dict(sweeps=8, burnin=2, chains=2, seed=6, tau=20)),
    ("two variables, no lags", [0, 2], 0, dict(sweeps=8, burnin=2, chains=2, seed=8)),
    ("sv, drifting A_t", [0, 1, 2], 2, dict(drifting_A=True, sweeps=20, burnin=5, chains=2, seed=9)),
    ("sv, drifting Q", [0, 1, 2], 2, dict(coefficient_sv=True, sweeps=12, burnin=4, chains=2, seed=12)),
    ("homoskedastic, drifting Q, the path by the filter", [0, 2], 1,
     dict(model="homoskedastic", coefficient_sv=True, path="filter", sweeps=8, burnin=2, chains=2, seed=13)),
    ("sv, drifting A_t and Q, the path by the filter", [0, 1, 2], 1,
     dict(drifting_A=True, coefficient_sv=True, path="filter", sweeps=8, burnin=2, chains=2, seed=14)),
]

PRIOR_FIELDS = ["b0", "P0", "S_Q", "nu_Q", "S_S", "nu_S", "A0", "logh_mean", "logh_var", "S_W", "nu_W", "B",
                "logv_mean", "logv_var", "S_Wv", "nu_Wv", "first", "b_ols", "Sigma_ols", "Var_ols"]


def octave_options(options):
    return "".join(", '%s', %s" % (k, octave_literal(v)) for k, v in options.items())


@pytest.fixture(scope="module")
def octave_runs(tmp_path_factory):
    """Octave's tvp_var on each run of RUNS: every stored quantity, the
    prior's fields, d.Y and d.Z."""
    folder = str(tmp_path_factory.mktemp("tvp_var"))
    np.ascontiguousarray(DATA).tofile(folder + "/data.bin")    # row by row: read back as n x T0, transposed
    code = "f = fopen('data.bin'); data = fread(f, [%d, %d], 'double')'; fclose(f);" % (DATA.shape[1],
                                                                                        DATA.shape[0])
    for i, (label, columns, p, options) in enumerate(RUNS):
        code += "post = tvp_var(data(:, %s), %d, 'every', 0%s);" % (octave_literal([c + 1 for c in columns]), p,
                                                                      octave_options(options))
        code += "q = intersect(fieldnames(post), {'beta', 'beta0', 'Q', 'Sigma', 'A', 'logh0', 'logh', 'W', 'S', 'logv0', 'logv', 'Wv'});"
        code += "for k = 1:numel(q), write_arrays('.', sprintf('%d_%%s', q{k}), post.(q{k})); end;" % i
        for field in PRIOR_FIELDS:
            code += "write_arrays('.', '%d_prior_%s', post.prior.%s);" % (i, field, field)
        code += "for r = 2:post.d.n, write_arrays('.', sprintf('%d_prior_a0_%%d', r), post.prior.a0{r}, " \
                "sprintf('%d_prior_Va0_%%d', r), post.prior.Va0{r}, sprintf('%d_prior_S_A_%%d', r), " \
                "post.prior.S_A{r}); end;" % (i, i, i)
        code += "write_arrays('.', '%d_Y', post.d.Y, '%d_Z', post.d.Z, '%d_kept', post.kept);" % (i, i, i)
    run_octave_script(code, folder)
    return read_octave_arrays(folder)


@pytest.fixture(scope="module")
def python_runs():
    return [tvpmex.tvp_var(DATA[:, columns], p, every=0, **options) for _, columns, p, options in RUNS]


def same_bytes(a, b):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.size == b.size and a.tobytes(order="F") == b.tobytes(order="F")


@pytest.mark.parametrize("i", range(len(RUNS)), ids=[r[0] for r in RUNS])
def test_the_draws_are_octaves_byte_for_byte(octave_runs, python_runs, i):
    post = python_runs[i]
    oct_names = sorted(k.split("_", 1)[1] for k in octave_runs if k.startswith("%d_" % i)
                       and k.split("_", 1)[1] in tvpmex.model.ONE_DRAW_DIMS)
    assert sorted(post.store) == oct_names
    assert post.kept == int(octave_runs["%d_kept" % i])
    for name in post.store:
        ours = post.raw[name]
        theirs = octave_runs["%d_%s" % (i, name)]
        assert same_bytes(ours, theirs), name
        # The Dataset views the same draws: chain c's draw j is Octave's
        # draw c*N + j of the draw index.
        N = post.draws_per_chain
        da = post.draws[name]
        one = ours.shape[:-2]
        for c, j in ((0, 0), (1, N - 1)):
            want = theirs.reshape(one + (-1,), order="F")[..., c * N + j]
            got = da.isel(chain=c, draw=j).transpose(*post.one_draw_dims(name, one)).values
            assert same_bytes(got, want), name


@pytest.mark.parametrize("i", range(len(RUNS)), ids=[r[0] for r in RUNS])
def test_the_data_and_the_prior_are_octaves_byte_for_byte(octave_runs, python_runs, i):
    post = python_runs[i]
    assert same_bytes(post.d.Y, octave_runs["%d_Y" % i])
    assert same_bytes(post.d.Z, octave_runs["%d_Z" % i])
    # kron(eye(n), x_t): +0, not -0, off the diagonal blocks, as in Octave.
    assert np.signbit(post.d.Z).sum() == np.signbit(octave_runs["%d_Z" % i]).sum()
    for field in PRIOR_FIELDS:
        assert same_bytes(post.prior[field], octave_runs["%d_prior_%s" % (i, field)]), field
    for r in range(2, post.d.n + 1):
        assert same_bytes(post.prior["a0"][r - 1], octave_runs["%d_prior_a0_%d" % (i, r)])
        assert same_bytes(post.prior["Va0"][r - 1], octave_runs["%d_prior_Va0_%d" % (i, r)])
        assert same_bytes(post.prior["S_A"][r - 1], octave_runs["%d_prior_S_A_%d" % (i, r)])


def test_a_frame_and_an_array_give_the_same_run():
    options = dict(sweeps=8, burnin=2, chains=2, seed=3, every=0)
    from_frame = tvpmex.tvp_var(FRAME, 2, **options)
    from_array = tvpmex.tvp_var(DATA, 2, **options)
    for name in from_array.store:
        assert from_frame.raw[name].tobytes() == from_array.raw[name].tobytes(), name
    # The frame's dates and names label the draws; the array's are Octave's.
    T = from_array.d.T
    assert list(from_frame.draws.date.values) == list(FRAME.index[-T:])
    assert list(from_frame.draws.variable.values) == ["infl", "unemp", "tbilrate"]
    assert list(from_array.draws.date.values) == list(range(DATA.shape[0] - T + 1, DATA.shape[0] + 1))
    assert list(from_array.draws.variable.values) == ["y1", "y2", "y3"]
    assert from_frame.draws.beta.dims == ("chain", "draw", "date", "coefficient")
    assert from_frame.draws.beta.sizes == {"chain": 2, "draw": 6, "date": T, "coefficient": 21}
    assert from_frame.draws.coefficient.values[1] == "infl: infl(t-1)"
    assert from_frame.draws.A.dims == ("chain", "draw", "variable", "variable2")
    # Options name them too, over the frame's.
    named = tvpmex.tvp_var(DATA, 2, names=["a", "b", "c"], dates=np.arange(DATA.shape[0]) / 4.0, **options)
    assert list(named.draws.variable.values) == ["a", "b", "c"]
    assert named.draws.date.values[0] == (DATA.shape[0] - T) / 4.0


def test_a_callback_sees_every_kept_draw_in_octaves_order():
    seen = []
    post = tvpmex.tvp_var(DATA, 1, sweeps=6, burnin=2, chains=2, seed=5, every=0, store=["beta0", "W"],
                          callback=lambda draw, j: seen.append((j, draw["W"].copy())))
    assert [j for j, _ in seen] == list(range(8))
    flat = post.raw["W"].reshape(post.d.n, -1, order="F")
    assert all(w.tobytes() == flat[:, j].tobytes() for j, w in seen)


def test_progress_lines_and_the_header(capsys):
    tvpmex.tvp_var(DATA, 1, sweeps=10, burnin=5, seed=1)
    out = capsys.readouterr().out.splitlines()
    assert out[0].startswith("TVP-VAR (sv): n = 3, p = 1, T = ") and out[0].endswith("compiled engine")
    assert any("end of the burn-in" in line for line in out)


def test_few_periods_warn():
    with pytest.warns(tvpmex.FewPeriodsWarning) as seen:
        tvpmex.tvp_var(DATA[:70], 1, sweeps=4, burnin=1, every=0, tau=40)
    assert seen[0].message.identifier == "tvp_var:fewPeriods"


# (label, data, p, options, identifier): refused before any sweep; octave
# False for a case Octave reads otherwise (Python's own rules).
REFUSED = [
    ("p first", 2, DATA, {}, "tvp_var:swappedArguments", True),
    ("no p", DATA, None, {}, "tvp_var:badLag", False),
    ("p 1.5", DATA, 1.5, {}, "tvp_var:badLag", True),
    ("p -1", DATA, -1, {}, "tvp_var:badLag", True),
    ("data a str", "data", 2, {}, "tvp_var:badData", False),
    ("data 3-D", np.zeros((4, 3, 2)), 2, {}, "tvp_var:badData", False),
    ("data of texts", pd.DataFrame({"a": ["x"] * 80, "b": ["y"] * 80}), 1, {}, "tvp_var:badData", False),
    ("data transposed", DATA.T, 2, {}, "tvp_var:transposedData", True),
    ("an unknown option", DATA, 2, dict(sweep=10), "tvp_var:badOption", True),
    ("sweeps 0", DATA, 2, dict(sweeps=0), "tvp_var:badSweeps", True),
    ("burn-in past the sweeps", DATA, 2, dict(sweeps=10, burnin=10), "tvp_var:badSweeps", True),
    ("thin 0", DATA, 2, dict(thin=0), "tvp_var:badSweeps", True),
    ("sweeps 2.5", DATA, 2, dict(sweeps=2.5), "tvp_var:badSweeps", True),
    ("sweeps True", DATA, 2, dict(sweeps=True), "tvp_var:badSweeps", True),
    ("chains 0", DATA, 2, dict(chains=0), "tvp_var:badChains", True),
    ("engine mcode", DATA, 2, dict(engine="mcode"), "tvp_var:badEngine", False),
    ("engine other", DATA, 2, dict(engine="fast"), "tvp_var:badEngine", True),
    ("path other", DATA, 2, dict(path="kalman"), "tvp_var:badOption", True),
    ("seed -1", DATA, 2, dict(seed=-1), "tvp_var:badSeed", True),
    ("seed 2^53 + 2", DATA, 2, dict(seed=2.0 ** 53 + 2), "tvp_var:badSeed", True),
    ("seed a str", DATA, 2, dict(seed="1"), "tvp_var:badSeed", True),
    ("model other", DATA, 2, dict(model="garch"), "tvp_var_settings:badModel", True),
    ("drifting A_t, homoskedastic", DATA, 2, dict(model="homoskedastic", drifting_A=True),
     "tvp_var_settings:badDriftingA", True),
    ("drifting_A 2", DATA, 2, dict(drifting_A=2), "tvp_var_settings:badDriftingA", True),
    ("offset -1", DATA, 2, dict(offset=-1), "tvp_var_settings:badOffset", True),
    ("mixture 5", DATA, 2, dict(mixture=5), "tvp_mixture:badCount", True),
    ("tau at k", DATA, 2, dict(tau=7), "tvp_training_prior:tooShort", True),
    ("data shorter than the training sample", DATA[:40], 2, {}, "tvp_training_prior:tooShort", True),
    ("nu_Q below K", DATA, 2, dict(prior=dict(nu_Q=5)), "tvp_training_prior:badPrior", True),
    ("an unknown prior option", DATA, 2, dict(prior=dict(kQ=1)), "tvp_training_prior:badOption", True),
    ("a NaN in the data", np.where(np.arange(DATA.size).reshape(DATA.shape) == 300, np.nan, DATA), 2, {},
     "tvp_var_data:badData", True),
    ("dates of another length", DATA, 2, dict(dates=np.arange(10)), "tvp_var_data:badDates", True),
    ("names of another count", DATA, 2, dict(names=["a", "b"]), "tvp_var_data:badNames", True),
    ("store of a name the model lacks", DATA, 2, dict(store=["Sigma"]), "tvp_var:badStore", True),
    ("every a str (tvpgibbs refuses it)", DATA, 2, dict(every="x"), "tvpgibbs:badSetting", True),
    ("every -1", DATA, 2, dict(every=-1), "tvpgibbs:badSetting", True),
    ("a whole prior without first", DATA, 2, dict(prior=dict(b0=np.zeros(21))), "tvp_var:badPrior", False),
]


@pytest.mark.parametrize("label, data, p, options, identifier, octave", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_with_its_identifier(label, data, p, options, identifier, octave):
    options = dict(dict(sweeps=4, burnin=1, every=0), **options)
    with pytest.raises(tvpmex.TvpError) as e:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", tvpmex.TvpWarning)
            tvpmex.tvp_var(data, p, **options)
    assert e.value.identifier == identifier


def test_octave_refuses_the_same_calls_with_the_same_identifiers(tmp_path):
    """The cases of REFUSED that Octave reads as Python does, through
    Octave's tvp_var: the same identifier each."""
    shared = [r for r in REFUSED if r[5]]
    code = "ids = {};"
    for label, data, p, options, identifier, _ in shared:
        options = dict(dict(sweeps=4, burnin=1, every=0), **options)
        args = "%s, %s" % (octave_literal(data), octave_literal(p))
        code += ("try; tvp_var(%s%s); ids{end+1} = 'none'; catch e; ids{end+1} = e.identifier; end;"
                 % (args, octave_options(options)))
    code += "printf('identifier %s\\n', ids{:});"
    out = [line.split()[1] for line in run_octave_script(code, str(tmp_path)).splitlines()
           if line.startswith("identifier ")]
    assert dict(zip([r[0] for r in shared], out)) == {r[0]: r[4] for r in shared}


def test_a_model_option_the_engine_gains_is_one_line(monkeypatch):
    """An option of MODEL_OPTIONS that the compiled engine has goes to
    tvpgibbs's settings when it is not at its default, and only then; one
    it does not have is refused before the run."""
    monkeypatch.setattr(tvpmex.model, "MODEL_OPTIONS", tvpmex.model.MODEL_OPTIONS + [("drifting_X", False, True)])
    monkeypatch.setitem(tvpmex.model.DEFAULTS, "drifting_X", False)
    at_default = tvpmex.tvp_var(DATA, 1, sweeps=4, burnin=1, every=0, drifting_X=False)
    assert "drifting_X" not in at_default.settings or at_default.settings["drifting_X"] is False
    with pytest.raises(tvpmex.TvpError) as e:
        tvpmex.tvp_var(DATA, 1, sweeps=4, burnin=1, every=0, drifting_X=True)
    # (today's tvpgibbs has no such setting: it refuses it by name, so it got there)
    assert e.value.identifier == "tvpgibbs:badSetting" and "drifting_X" in str(e.value)
    assert tvpmex.model.run_settings(dict(model="sv", mixture=10, offset=1e-6, coefficient_sv=False,
                                          drifting_X=True), sweeps=4) == \
        dict(model="sv", mixture=10, offset=1e-6, drifting_X=True, sweeps=4)


def test_a_whole_prior_is_used_as_it_is():
    prior = tvpmex.training_prior(DATA, 1, tau=30)
    given = tvpmex.tvp_var(DATA, 1, prior=prior, sweeps=6, burnin=2, every=0, seed=4)
    fitted = tvpmex.tvp_var(DATA, 1, tau=30, sweeps=6, burnin=2, every=0, seed=4)
    assert given.raw["beta"].tobytes() == fitted.raw["beta"].tobytes()
    # The prior's own tau is the training sample's, as in Octave.
    assert tvpmex.tvp_var(DATA, 1, prior=dict(tau=30), sweeps=6, burnin=2, every=0, seed=4).raw["beta"].tobytes() \
        == fitted.raw["beta"].tobytes()
    later = dict(prior, first=prior["first"] + 10)
    assert tvpmex.tvp_var(DATA, 1, prior=later, sweeps=3, burnin=1, every=0).d.T == given.d.T - 10


def test_store_none_one_name_and_a_pickle():
    import pickle
    none = tvpmex.tvp_var(DATA, 1, sweeps=3, burnin=1, every=0, store=[])
    assert none.store == [] and list(none.draws.data_vars) == [] and none.kept == 2
    one = tvpmex.tvp_var(DATA, 1, sweeps=5, burnin=1, every=0, store="logh", chains=2, seed=2)
    assert list(one.draws.data_vars) == ["logh"]
    back = pickle.loads(pickle.dumps(one))
    assert back.draws.logh.values.tobytes() == one.draws.logh.values.tobytes()
    assert back.draws.logh.dims == one.draws.logh.dims and back.names == one.names
    # The pickle holds the draws once.
    assert len(pickle.dumps(one)) < 1.2 * one.raw["logh"].nbytes + 200000
