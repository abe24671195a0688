"""tvpgibbs's rules in the Python host: the prior and the settings as
mappings (the Python forms that read as Octave's, the refusals), the dict
of draws, the progress lines on sys.stdout, the warnings, the GIL."""

import collections
import contextlib
import io
import threading
import time
import types
import warnings

import numpy as np
import pytest

import tvpmex
from conftest import gibbs_prior, model

M = model(2, 1, 9, 11)
PRIOR = gibbs_prior(M["K"], M["n"])
SETTINGS = dict(sweeps=12, burnin=4, seed=3, chains=2)


def run(prior=PRIOR, settings=SETTINGS, Y=None):
    return tvpmex.tvpgibbs(M["Y"] if Y is None else Y, M["Z"], prior, settings, M["T"], M["n"], M["p"])


def changed(base, **changes):
    d = dict(base)
    for k, v in changes.items():
        if v is KeyError:
            del d[k]
        else:
            d[k] = v
    return d


REFERENCE = run()

# Python forms of the same prior and settings: each run gives the
# reference's draws bit for bit. (label, prior, settings)
SAME = [
    ("counts as floats", PRIOR, changed(SETTINGS, sweeps=12.0, burnin=4.0, seed=3.0, chains=2.0)),
    ("counts as numpy integers and 0-d arrays", PRIOR,
     changed(SETTINGS, sweeps=np.int64(12), burnin=np.uint8(4), seed=np.array(3), chains=np.array([[2.0]]))),
    ("store as one name, as a tuple of names", PRIOR, changed(SETTINGS, store=("beta", "beta0", "Q", "A", "logh",
                                                                             "logh0", "W"))),
    ("the defaults given", PRIOR, changed(SETTINGS, model="sv", mixture=10, thin=1, first_chain=0, every=0,
                                          offset=1e-6)),
    ("prior as a read-only mapping", types.MappingProxyType(PRIOR), SETTINGS),
    ("prior as an OrderedDict, reversed", collections.OrderedDict(reversed(list(PRIOR.items()))), SETTINGS),
    ("a0 and Va0 as tuples, element 0 None", changed(PRIOR, a0=(None, [0.1]), Va0=(None, [[1.0]])), SETTINGS),
    ("b0 a list, P0 in C order, nu_Q an int", changed(PRIOR, b0=[0.0] * 6, P0=np.ascontiguousarray(np.eye(6)),
                                                      nu_Q=8), SETTINGS),
    ("settings in a mapping proxy", PRIOR, types.MappingProxyType(SETTINGS)),
    ("a switch at its default as a bool", PRIOR, changed(SETTINGS, drifting_A=np.bool_(False))),
]


def test_a_switch_given_as_a_bool_is_the_number():
    prior = PRIOR
    by_number = run(prior, changed(SETTINGS, drifting_A=1))
    assert by_number["A"].tobytes() == run(prior, changed(SETTINGS, drifting_A=True))["A"].tobytes()
    with pytest.raises(tvpmex.TvpError) as e:
        run(prior, changed(SETTINGS, drifting_A=np.array([True, False])))   # arrays of bools stay refused
    assert e.value.identifier == "tvpgibbs:badSetting"


@pytest.mark.parametrize("label, prior, settings", SAME, ids=[s[0] for s in SAME])
def test_python_forms_read_as_octaves(label, prior, settings):
    got = run(prior, settings)
    assert list(got) == list(REFERENCE)
    for name, a in got.items():
        assert a.tobytes() == REFERENCE[name].tobytes(), name


def test_store_as_one_name():
    got = run(settings=changed(SETTINGS, store="logh"))
    assert list(got) == ["logh", "jittered", "jitter_max"]
    assert got["logh"].tobytes() == REFERENCE["logh"].tobytes()


def test_the_draws_are_a_dict_of_octaves_shapes():
    K, n, T, N, C = M["K"], M["n"], M["T"], 8, 2
    shapes = {"beta": (K, T, N, C), "beta0": (K, N, C), "Q": (K, K, N, C), "A": (n, n, N, C),
              "logh": (n, T, N, C), "logh0": (n, N, C), "W": (n, N, C), "jittered": (1, C), "jitter_max": (1, C)}
    assert {k: a.shape for k, a in REFERENCE.items()} == shapes
    assert all(a.flags.f_contiguous and a.dtype == np.float64 for a in REFERENCE.values())
    homo = run(settings=changed(SETTINGS, model="homoskedastic"))
    assert list(homo) == ["beta", "beta0", "Q", "Sigma", "jittered", "jitter_max"]
    assert homo["Sigma"].shape == (n, n, N, C)
    # No settings: the defaults and a fresh seed; 2000 sweeps, 500 burn-in.
    assert run(settings=None)["beta"].shape == (K, T, 1500, 1)


# (label, prior, settings, identifier): refused before any sweep, or
# stopped in the run.
REFUSED = [
    ("prior a list", [PRIOR], SETTINGS, "tvpgibbs:badPrior"),
    ("prior None", None, SETTINGS, "tvpgibbs:badPrior"),
    ("settings a list of pairs", PRIOR, list(SETTINGS.items()), "tvpgibbs:badSetting"),
    ("settings an empty array", PRIOR, np.zeros((0, 0)), "tvpgibbs:badSetting"),
    ("no b0", changed(PRIOR, b0=KeyError), SETTINGS, "tvpgibbs:badPrior"),
    ("b0 one short", changed(PRIOR, b0=np.zeros(5)), SETTINGS, "tvpgibbs:badPrior"),
    ("b0 float32", changed(PRIOR, b0=np.zeros(6, dtype=np.float32)), SETTINGS, "tvpgibbs:badPrior"),
    ("b0 complex", changed(PRIOR, b0=np.zeros(6, dtype=complex)), SETTINGS, "tvpgibbs:badPrior"),
    ("nu_Q a str", changed(PRIOR, nu_Q="8"), SETTINGS, "tvpgibbs:badPrior"),
    ("nu_Q NaN", changed(PRIOR, nu_Q=np.nan), SETTINGS, "tvpgibbs:badPrior"),
    ("nu_Q True", changed(PRIOR, nu_Q=True), SETTINGS, "tvpgibbs:badPrior"),
    ("a0 a str", changed(PRIOR, a0="ab"), SETTINGS, "tvpgibbs:badPrior"),
    ("a0 a numpy array", changed(PRIOR, a0=np.zeros((2, 1))), SETTINGS, "tvpgibbs:badPrior"),
    ("a0 one element", changed(PRIOR, a0=[None]), SETTINGS, "tvpgibbs:badPrior"),
    ("Va0 row 2 of the wrong count", changed(PRIOR, Va0=[None, np.eye(2)]), SETTINGS, "tvpgibbs:badPrior"),
    ("an unknown setting", PRIOR, changed(SETTINGS, sweep=3), "tvpgibbs:badSetting"),
    ("a setting's key not a str", PRIOR, {1: 2}, "tvpgibbs:badSetting"),
    ("model bytes", PRIOR, changed(SETTINGS, model=b"sv"), "tvpgibbs:badSetting"),
    ("sweeps True", PRIOR, changed(SETTINGS, sweeps=True), "tvpgibbs:badSetting"),
    ("sweeps 12.5", PRIOR, changed(SETTINGS, sweeps=12.5), "tvpgibbs:badSetting"),
    ("chains 4097", PRIOR, changed(SETTINGS, chains=4097), "tvpgibbs:badSetting"),
    ("store a set", PRIOR, changed(SETTINGS, store={"beta"}), "tvpgibbs:badSetting"),
    ("store of a name the model lacks", PRIOR, changed(SETTINGS, store=["Sigma"]), "tvpgibbs:badSetting"),
    ("store holding a number", PRIOR, changed(SETTINGS, store=["beta", 1]), "tvpgibbs:badSetting"),
    ("seed -1", PRIOR, changed(SETTINGS, seed=-1), "tvpgibbs:badSeed"),
    ("seed a str", PRIOR, changed(SETTINGS, seed="3"), "tvpgibbs:badSeed"),
    ("nu_Q + T below K (no inverse-Wishart)", changed(PRIOR, nu_Q=-4), SETTINGS, "tvpgibbs:badDegreesOfFreedom"),
    ("P0 NaN (stopped in the run)", changed(PRIOR, P0=np.full((6, 6), np.nan)), SETTINGS,
     "tvpgibbs:notFactorisable"),
]


@pytest.mark.filterwarnings("ignore::tvpmex.TvpWarning")
@pytest.mark.parametrize("label, prior, settings, identifier", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_with_its_identifier(label, prior, settings, identifier):
    with pytest.raises(tvpmex.TvpError) as e:
        run(prior, settings)
    assert e.value.identifier == identifier


def test_the_message_names_the_field():
    with pytest.raises(tvpmex.TvpError, match=r"prior\.S_W must be a real double array of n = 2 elements"):
        run(changed(PRIOR, S_W=[1.0]))
    with pytest.raises(tvpmex.TvpError, match=r"settings\.seed must be a non-negative integer"):
        run(settings=changed(SETTINGS, seed=-1))


def test_progress_lines_go_to_sys_stdout(capsys):
    run(settings=changed(SETTINGS, every=5))
    lines = capsys.readouterr().out.splitlines()
    assert [line.split()[:4] for line in lines] == [["sweep", "4", "of", "12"], ["sweep", "5", "of", "12"],
                                                    ["sweep", "10", "of", "12"], ["sweep", "12", "of", "12"]]
    assert "end of the burn-in" in lines[0] and "s to go" in lines[1]
    run()  # every 0: silent
    assert capsys.readouterr().out == ""
    # The sys.stdout of the moment: a redirection sees them.
    buffer = io.StringIO()
    with contextlib.redirect_stdout(buffer):
        run(settings=changed(SETTINGS, every=6))
    assert len(buffer.getvalue().splitlines()) == 3


class _Refusing(io.StringIO):
    def write(self, text):
        raise OSError("the stream is closed")


def test_an_exception_of_the_progress_line_ends_the_run():
    with contextlib.redirect_stdout(_Refusing()):
        with pytest.raises(OSError, match="the stream is closed"):
            run(settings=changed(SETTINGS, every=2))
    assert run()["beta"].tobytes() == REFERENCE["beta"].tobytes()


def test_warnings_by_category():
    Y = np.array(M["Y"], order="F")
    Y[1, 3] = np.nan
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        try:
            run(Y=Y)
        except tvpmex.TvpError:
            pass
    first = [w.message for w in seen if isinstance(w.message, tvpmex.TvpWarning)][0]
    assert isinstance(first, tvpmex.NonFiniteWarning) and first.identifier == "tvpgibbs:nonFinite"
    assert "Y holds a NaN" in str(first)
    with warnings.catch_warnings():
        warnings.filterwarnings("error", category=tvpmex.ShapeWarning)
        with pytest.raises(tvpmex.ShapeWarning):
            tvpmex.tvpgibbs(M["Y"].T, M["Z"], PRIOR, SETTINGS, M["T"], M["n"], M["p"])


def test_the_gil_is_released_during_a_run():
    m = model(3, 2, 200, 5)
    args = (m["Y"], m["Z"], gibbs_prior(m["K"], m["n"]), dict(sweeps=300, seed=1, store=[]), m["T"], m["n"],
            m["p"])
    span = {}
    done = threading.Event()

    def call():
        span["start"] = time.perf_counter()
        tvpmex.tvpgibbs(*args)
        span["end"] = time.perf_counter()
        done.set()

    worker = threading.Thread(target=call)
    ticks = []
    worker.start()
    while not done.is_set():
        ticks.append(time.perf_counter())
    worker.join()
    inside = [t for t in ticks if span["start"] <= t <= span["end"]]
    duration = span["end"] - span["start"]
    assert duration > 0.05 and len(inside) > 1
    assert max(b - a for a, b in zip(inside, inside[1:])) < duration / 4
