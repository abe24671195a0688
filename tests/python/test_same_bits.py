"""The same bits in both hosts: every routine, on the same inputs, in Octave
(the plug-ins of build/mex, run by octave-cli) and in Python gives
byte-identical outputs, every output asked for, the samplers seeded; and a
seeded run of tvpgibbs gives the same draws, every array of its struct."""

import numpy as np
import pytest

import tvpmex
from calls_io import Call, read_results, write_calls
from conftest import (forecast_coefficient_variances, forecast_inputs, forecast_relation_steps, gibbs_prior, inputs,
                      model, run_octave)

MAX_OUTPUTS = {name: len(fields) for name, fields in tvpmex.OUTPUTS.items()}

# (label, n, p, T): a small model, the K = 21 of the benchmarks, and one
# long enough for the period pipeline to run on the pool.
MODELS = [("n2 p1 T9", 2, 1, 9), ("n3 p2 T30 (K=21)", 3, 2, 30), ("n2 p2 T400", 2, 2, 400)]


def table():
    """The calls of the test, each with its Python outcome: (label, call, outputs)."""
    rows = []
    for label, n, p, T in MODELS:
        m = model(n, p, T, seed=T)
        for routine in ("vexlo", "tramid"):
            rows.append(Call(routine, inputs(routine, m), MAX_OUTPUTS[routine], label))
        Btt, Ptt, Ptt1 = tvpmex.tramid(*inputs("tramid", m), nout=3)
        rows.append(Call("quorvel", [Btt, Ptt, Ptt1, T, n, p, 20260103], MAX_OUTPUTS["quorvel"], label))
        for routine in ("vexsim", "tramsim"):
            rows.append(Call(routine, inputs(routine, m, seed=987654321), MAX_OUTPUTS[routine], label))
        rows.append(Call("tvpforecast", inputs("tvpforecast", m, seed=987654321), MAX_OUTPUTS["tvpforecast"], label))
        drifting_A = forecast_inputs(m)[:11] + [2, 0, 987654321, forecast_relation_steps(n)]
        rows.append(Call("tvpforecast", drifting_A, MAX_OUTPUTS["tvpforecast"], label + ", drifting A_t"))
        # Drifting coefficient variances on each model (B, logv, Wv after SA).
        no_steps = np.zeros((0, 0), order="F")
        for model_code, steps, shared, tail in ((0, no_steps, False, "homoskedastic"), (1, no_steps, True, "one B"),
                                                (2, forecast_relation_steps(n), False, "drifting A_t")):
            args = forecast_inputs(m)[:11] + [model_code, 0, 987654321, steps]
            if model_code == 0:
                args[2] = np.asfortranarray(np.dstack([np.eye(n) + 0.1] * 2))     # Sigma
            args += forecast_coefficient_variances(m["K"], shared=shared)
            rows.append(Call("tvpforecast", args, MAX_OUTPUTS["tvpforecast"],
                             label + ", drifting variances of beta, " + tail))
        C = np.asfortranarray(Ptt1[:, :, -1] + 0.1 * np.eye(m["K"]))
        rows.append(Call("plindor", [C], 2, label))
        rows.append(Call("plindor", [np.asfortranarray(-Ptt1[:, :, 0])], 2, label + ", jittered"))
    return rows


# tvpgibbs on a model of order K = 21: a few hundred sweeps of 2 chains of
# either model, and one with the other mixture, thinned, from a later
# chain, keeping some quantities only; a drifting Q with thinned paths; the
# path by the filter.
GIBBS_SETTINGS = [
    ("sv, 2 chains", dict(sweeps=300, burnin=100, seed=20260103, chains=2)),
    ("homoskedastic, 2 chains", dict(model="homoskedastic", sweeps=300, burnin=100, seed=7, chains=2)),
    ("sv, 7 components, thinned, chains 5-6, some kept",
     dict(mixture=7, sweeps=240, burnin=60, thin=3, seed=11, chains=2, first_chain=5, store=["beta", "A", "logh"])),
    ("sv, drifting Q, 2 chains, paths thinned",
     dict(state_covariance="drifting", sweeps=200, burnin=50, thin_path=3, seed=5, chains=2)),
    ("sv, the filter's path, 2 chains", dict(path="filter", sweeps=100, burnin=20, seed=9, chains=2)),
    ("sv, drifting A_t, 2 chains", dict(drifting_A=1, sweeps=200, burnin=50, seed=9, chains=2)),
    ("sv, drifting A_t and Q, the filter's path, paths thinned",
     dict(drifting_A=1, state_covariance="drifting", path="filter", sweeps=100, burnin=20, thin_path=2, seed=3,
          chains=2)),
]


def gibbs_table():
    m = model(3, 2, 40, seed=40)
    prior = gibbs_prior(m["K"], m["n"])
    return [Call("tvpgibbs", [m["Y"], m["Z"], prior, settings, m["T"], m["n"], m["p"]], 1, label)
            for label, settings in GIBBS_SETTINGS]


CALLS = table()
GIBBS_CALLS = gibbs_table()


def as_octave(value):
    """An argument as Octave's callers pass it: dimensions int32, the
    numbers of a struct double."""
    if isinstance(value, bool):
        return value
    if isinstance(value, int):
        return np.int32(value)
    if isinstance(value, dict):
        return {k: float(v) if isinstance(v, int) and not isinstance(v, bool) else v for k, v in value.items()}
    return value


@pytest.fixture(scope="module")
def octave_results(tmp_path_factory):
    folder = tmp_path_factory.mktemp("same_bits")
    write_calls(str(folder), [Call(c.routine, [as_octave(a) for a in c.args], c.nout, c.label)
                              for c in CALLS + GIBBS_CALLS])
    run_octave(str(folder), keep_outputs=True)
    return read_results(str(folder))


@pytest.mark.filterwarnings("ignore::tvpmex.TvpWarning")
@pytest.mark.parametrize("index", range(len(CALLS)), ids=["%s %s" % (c.routine, c.label) for c in CALLS])
def test_same_bits_as_octave(index, octave_results):
    call = CALLS[index]
    expected = octave_results[index]
    assert expected.outcome == "ok"
    got = getattr(tvpmex, call.routine)(*call.args, nout=call.nout)
    assert len(got) == len(expected.outputs) == call.nout
    for name, mine, theirs in zip(tvpmex.OUTPUTS[call.routine], got, expected.outputs):
        assert mine.shape == theirs.shape, name
        assert mine.flags.f_contiguous and mine.dtype == np.float64, name
        assert mine.tobytes(order="F") == theirs.tobytes(order="F"), "%s differs from Octave's" % name


@pytest.mark.filterwarnings("ignore::tvpmex.TvpWarning")
@pytest.mark.parametrize("index", range(len(GIBBS_CALLS)), ids=[c.label for c in GIBBS_CALLS])
def test_tvpgibbs_same_draws_as_octave(index, octave_results):
    call = GIBBS_CALLS[index]
    expected = octave_results[len(CALLS) + index]
    assert expected.outcome == "ok"
    (theirs,) = expected.outputs
    mine = tvpmex.tvpgibbs(*call.args)
    assert list(mine) == list(theirs), "the fields and their order"
    chains = call.args[3]["chains"]
    for name, a in mine.items():
        assert a.shape == theirs[name].shape and a.shape[-1] == chains, name
        assert a.flags.f_contiguous and a.dtype == np.float64, name
        assert a.tobytes(order="F") == theirs[name].tobytes(order="F"), "%s differs from Octave's" % name
    # The draws are a run's, not a constant: the chains differ.
    assert mine["beta"][..., 0].tobytes() != mine["beta"][..., 1].tobytes()
