"""The Python host's own rules: warnings by category, arrays read in place or
converted, the arguments' types, the outputs, the streams, the GIL and the
threads."""

import os
import shutil
import subprocess
import threading
import time
import tracemalloc
import warnings

import numpy as np
import pytest

import tvpmex
from conftest import TOP, inputs, model, run_child


def with_(m, **changes):
    m = dict(m)
    m.update({k: np.asfortranarray(v) for k, v in changes.items()})
    return m


def at(a, index, value):
    a = np.array(a, order="F")
    a[index] = value
    return a


def tramid_series(m):
    return tvpmex.tramid(*inputs("tramid", m), nout=3)


# The warnings of tests/octave/test_mistakes.m, through Python: (label,
# routine, model change -> arguments, category, identifier, text it holds).
M = model(2, 1, 7, 31)
WARNINGS = [
    ("a NaN in Y (a data gap)", "tramid", lambda m: inputs("tramid", with_(m, Y=at(m["Y"], (1, 3), np.nan))),
     tvpmex.NonFiniteWarning, "tramid:nonFinite", "Y holds a NaN in period 4, at Y(2, 4)"),
    ("Y given as T x n", "tramid", lambda m: inputs("tramid", with_(m, Y=m["Y"].T)),
     tvpmex.ShapeWarning, "tramid:shape", "Y is 7 x 2 where 2 x 7 (n*T) is expected"),
    ("Z given as K x T x n", "vexsim", lambda m: inputs("vexsim", with_(m, Z=m["Z"].transpose(0, 2, 1))),
     tvpmex.ShapeWarning, "vexsim:shape", "Z is 6 x 7 x 2 where 6 x 2 x 7 (K*n*T)"),
    ("A = [0 1; NaN 1]", "tramid", lambda m: inputs("tramid", with_(m, A=np.array([[0, 1], [np.nan, 1.0]]))),
     tvpmex.IllConditionedWarning, "tramid:illConditioned", "(A, not finite"),
    ("P0 = -4*eye(K)", "vexlo", lambda m: inputs("vexlo", with_(m, P0=-4 * np.eye(6))),
     tvpmex.NotPositiveDefiniteWarning, "vexlo:notPositiveDefinite", "P0 is not positive semidefinite"),
    ("Q = -eye(K): a jitter of 1e17", "quorvel",
     lambda m: list(tramid_series(with_(m, Q=-np.eye(6)))) + [7, 2, 1, 1],
     tvpmex.LargeJitterWarning, "quorvel:largeJitter", "needed a jitter of"),
    ("Q = -1e-3*eye(K) in tramsim", "tramsim", lambda m: inputs("tramsim", with_(m, Q=-1e-3 * np.eye(6)), seed=1),
     tvpmex.LargeJitterWarning, "tramsim:largeJitter", "Q needed a jitter of"),
    ("minus identity", "plindor", lambda m: [-np.eye(3)], tvpmex.LargeJitterWarning, "plindor:largeJitter", "jitter"),
]


@pytest.mark.parametrize("label, routine, make, category, identifier, text", WARNINGS, ids=[w[0] for w in WARNINGS])
def test_warning_by_category(label, routine, make, category, identifier, text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # what making the arguments warns of
        args = make(M)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        getattr(tvpmex, routine)(*args)
    assert all(issubclass(w.category, tvpmex.TvpWarning) for w in caught)
    mine = [w for w in caught if w.category is category]
    assert len(mine) == 1, [str(w.message) for w in caught]
    w = mine[0]
    assert issubclass(category, UserWarning)
    assert w.message.identifier == identifier
    assert text in str(w.message)
    assert w.filename == __file__  # the warning names the caller's line
    # Silenced by its category, as warning('off', id) silences it in Octave.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        warnings.filterwarnings("ignore", category=category)
        getattr(tvpmex, routine)(*args)
    assert not [w for w in caught if w.category is category]
    # Turned into an error: raised as the warning itself, the outputs dropped.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        warnings.filterwarnings("error", category=category)
        with pytest.raises(category):
            getattr(tvpmex, routine)(*args)


def test_warnings_come_before_the_error():
    args = inputs("tramid", with_(M, Y=at(M["Y"], (0, 0), np.nan), A=np.ones((2, 2))))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(tvpmex.TvpError) as e:
            tvpmex.tramid(*args)
    assert e.value.identifier == "tramid:singularMatrix" and e.value.mnemonic == "singularMatrix"
    assert isinstance(e.value, ValueError)
    assert "close to zero. (A)" in str(e.value)
    assert [w.message.identifier for w in caught] == ["tramid:nonFinite"]


def test_fortran_arrays_are_read_in_place_others_copied():
    m = model(3, 2, 400, 5)
    Z = m["Z"]
    tracemalloc.start()
    try:
        tracemalloc.reset_peak()
        base = tracemalloc.get_traced_memory()[0]
        in_place = tvpmex.tramid(*inputs("tramid", m))
        peak_in_place = tracemalloc.get_traced_memory()[1] - base
        del in_place
        c_order = with_(m)
        c_order["Z"] = np.ascontiguousarray(Z)
        base = tracemalloc.get_traced_memory()[0]
        tracemalloc.reset_peak()
        copied = tvpmex.tramid(*inputs("tramid", c_order))
        peak_copied = tracemalloc.get_traced_memory()[1] - base
    finally:
        tracemalloc.stop()
    assert peak_in_place < Z.nbytes / 2 < Z.nbytes <= peak_copied
    assert copied.tobytes() == tvpmex.tramid(*inputs("tramid", m)).tobytes()


# Inputs in other layouts: the same values at the same indices, so the same bits.
LAYOUTS = [
    ("C order", lambda a: np.ascontiguousarray(a)),
    ("a strided view", lambda a: np.repeat(a, 2, axis=0)[::2]),
    ("byte-swapped", lambda a: a.astype(a.dtype.newbyteorder())),
    ("nested lists", lambda a: a.tolist()),
]


@pytest.mark.parametrize("label, change", LAYOUTS, ids=[lay[0] for lay in LAYOUTS])
def test_other_layouts_give_the_same_bits(label, change):
    m = model(2, 2, 12, 8)
    expected = tvpmex.tramsim(*inputs("tramsim", m, seed=3), nout=5)
    changed = dict(m, Z=change(m["Z"]), P0=change(m["P0"]), Y=change(m["Y"]))
    got = tvpmex.tramsim(*inputs("tramsim", changed, seed=3), nout=5)
    for a, b in zip(expected, got):
        assert a.tobytes() == b.tobytes()


# Arguments refused, each with its identifier: (label, slot, value, identifier).
REFUSED = [
    ("Y float32", 0, lambda m: m["Y"].astype(np.float32), "tramid:notRealDouble"),
    ("Y int64", 0, lambda m: m["Y"].astype(np.int64), "tramid:notRealDouble"),
    ("Y bool", 0, lambda m: m["Y"] > 0, "tramid:notRealDouble"),
    ("Y complex", 0, lambda m: m["Y"] + 0j, "tramid:notRealDouble"),
    ("Y strings", 0, lambda m: np.full(m["Y"].shape, "a"), "tramid:notRealDouble"),
    ("Y None", 0, lambda m: None, "tramid:notRealDouble"),
    ("Y ragged lists", 0, lambda m: [[1.0, 2.0], [3.0]], "tramid:notRealDouble"),
    ("Y a dict", 0, lambda m: {"Y": m["Y"]}, "tramid:notRealDouble"),
    ("Y one element short", 0, lambda m: m["Y"].ravel(order="F")[:-1], "tramid:tooFewElements"),
    ("T 2.5", 7, lambda m: 2.5, "tramid:badDimension"),
    ("T True", 7, lambda m: True, "tramid:badDimension"),
    ("T numpy bool", 7, lambda m: np.bool_(True), "tramid:badDimension"),
    ("T a string", 7, lambda m: "7", "tramid:badDimension"),
    ("T float32", 7, lambda m: np.float32(7), "tramid:badDimension"),
    ("T 2**31", 7, lambda m: 2**31, "tramid:badDimension"),
    ("T 2**80", 7, lambda m: 2**80, "tramid:badDimension"),
    ("T zero", 7, lambda m: 0, "tramid:badDimension"),
    ("n a pair", 8, lambda m: np.array([2, 2]), "tramid:badDimension"),
    ("p -1", 9, lambda m: -1, "tramid:badDimension"),
]


@pytest.mark.parametrize("label, slot, value, identifier", REFUSED, ids=[r[0] for r in REFUSED])
def test_refused_with_its_identifier(label, slot, value, identifier):
    args = inputs("tramid", M)
    args[slot] = value(M)
    with pytest.raises(tvpmex.TvpError) as e:
        tvpmex.tramid(*args)
    assert e.value.identifier == identifier


DIMENSIONS = [("int", 7), ("numpy int64", np.int64(7)), ("numpy int32", np.int32(7)), ("numpy uint8", np.uint8(7)),
              ("float holding 7", 7.0), ("0-d array", np.array(7)), ("1 x 1 int32 array", np.array([[7]], np.int32))]


@pytest.mark.parametrize("label, T", DIMENSIONS, ids=[d[0] for d in DIMENSIONS])
def test_dimensions_taken(label, T):
    args = inputs("tramid", M)
    expected = tvpmex.tramid(*args)
    args[7] = T
    assert tvpmex.tramid(*args).tobytes() == expected.tobytes()


SEEDS = [("-1", -1, "badSeed"), ("7.5", 7.5, "badSeed"), ("2**64", 2**64, "badSeed"), ("2.0**53 + 2", 2.0**54, "badSeed"),
         ("int8 -1", np.int8(-1), "badSeed"), ("a string", "7", "badSeed"), ("True", True, "badSeed"),
         ("2**64 - 1", 2**64 - 1, None), ("numpy uint64 max", np.uint64(2**64 - 1), None), ("0", 0, None),
         ("float 2**53", 2.0**53, None)]


@pytest.mark.parametrize("label, seed, mnemonic", SEEDS, ids=[s[0] for s in SEEDS])
def test_seeds(label, seed, mnemonic):
    args = inputs("vexsim", M, seed=seed)
    if mnemonic is None:
        tvpmex.vexsim(*args)
    else:
        with pytest.raises(tvpmex.TvpError) as e:
            tvpmex.vexsim(*args)
        assert e.value.identifier == "vexsim:" + mnemonic


@pytest.mark.parametrize("routine", sorted(tvpmex.OUTPUTS))
def test_outputs_by_nout(routine):
    if routine == "quorvel":
        args = list(tramid_series(M)) + [7, 2, 1, 5]
    elif routine == "plindor":
        args = [np.eye(3)]
    else:
        args = inputs(routine, M, seed=5)
    fn = getattr(tvpmex, routine)
    fields = tvpmex.OUTPUTS[routine]
    first = fn(*args)
    assert isinstance(first, np.ndarray) and first.flags.f_contiguous and first.dtype == np.float64
    every = fn(*args, nout=len(fields))
    assert every._fields == fields
    assert every[0].tobytes() == first.tobytes()  # seeded: the same draw
    a, b = fn(*args, nout=2)
    assert a.tobytes() == first.tobytes() and b.shape == every[1].shape
    for bad in (0, len(fields) + 1):
        with pytest.raises(tvpmex.TvpError) as e:
            fn(*args, nout=bad)
        assert e.value.identifier == routine + ":outputCount"


def test_output_shapes_are_octaves():
    m = model(2, 1, 9, 1)
    K, T = m["K"], m["T"]
    f = tvpmex.vexlo(*inputs("vexlo", m), nout=5)
    assert [a.shape for a in f] == [(K, T), (K, K, T), (K, K, T), (T, 1), (T, 1)]
    q = tvpmex.quorvel(f.Btt, f.Ptt, f.Ptt1, T, 2, 1, 1, nout=4)
    assert [a.shape for a in q] == [(K, T), (T, 1), (T, 1), (T, 1)]
    s = tvpmex.tramsim(*inputs("tramsim", m, seed=1), nout=5)
    assert [a.shape for a in s] == [(K, T), (T, 1), (T, 1), (1, 1), (1, 1)]
    assert [a.shape for a in tvpmex.plindor(np.eye(4)[:, :3].T.copy(order="F"), nout=2)] == [(3, 3), (1, 1)]


def test_streams_one_per_routine():
    m = model(2, 1, 9, 2)
    smoother = inputs("tramsim", m)
    series = list(tramid_series(m)) + [9, 2, 1]
    first = tvpmex.tramsim(*smoother, 42)
    assert tvpmex.tramsim(*smoother, 42).tobytes() == first.tobytes()
    following = tvpmex.tramsim(*smoother)
    assert following.tobytes() != first.tobytes()  # the stream goes on
    # The stream of tramsim is its own: quorvel and vexsim draw from theirs.
    tvpmex.tramsim(*smoother, 42)
    tvpmex.quorvel(*series, 1)
    tvpmex.quorvel(*series)
    tvpmex.vexsim(*inputs("vexsim", m))
    assert tvpmex.tramsim(*smoother).tobytes() == following.tobytes()


def test_the_gil_is_released_while_computing():
    # The main thread keeps running while another thread is inside one long
    # call: its longest pause is a small part of the call. Were the GIL held,
    # it would pause for the whole call.
    args = inputs("vexlo", model(4, 20, 1200, 3))
    span = {}
    done = threading.Event()

    def call():
        span["start"] = time.perf_counter()
        tvpmex.vexlo(*args)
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


THREADS = [("1", None), ("2", None), ("15", None), ("abc", "badThreadCount"), ("0", "badThreadCount")]


@pytest.mark.parametrize("setting, warned", THREADS, ids=["TVP_THREADS=" + t[0] for t in THREADS])
def test_thread_rules_change_no_bit(setting, warned):
    code = """
        import hashlib, warnings
        import tvpmex
        from conftest import inputs, model
        m = model(3, 2, 300, 4)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            out = tvpmex.tramid(*inputs("tramid", m), nout=5)
            tvpmex.tramid(*inputs("tramid", m))
        series = list(out[:3]) + [300, 3, 2, 9]
        draw = tvpmex.quorvel(*series, nout=4)
        digest = hashlib.sha256(b"".join(a.tobytes() for a in list(out) + list(draw))).hexdigest()
        print(tvpmex.thread_count(), digest, *[w.message.identifier for w in caught])
    """
    reference = run_child(code, env={"TVP_THREADS": "1"})
    child = run_child(code, env={"TVP_THREADS": setting})
    assert child.returncode == 0, child.stderr
    threads, digest, *warned_ids = child.stdout.split()
    assert digest == reference.stdout.split()[1]
    if warned:
        assert threads == "1" and warned_ids == ["tramid:" + warned]  # once, at the first call
    else:
        assert threads == setting and not warned_ids


def test_calls_from_several_threads_at_once_give_the_serial_bits():
    m = model(3, 2, 120, 6)
    calls = [("tramsim", inputs("tramsim", m, seed=s)) for s in range(4)] + \
            [("vexlo", inputs("vexlo", m)), ("tramid", inputs("tramid", m))]
    serial = [getattr(tvpmex, r)(*a).tobytes() for r, a in calls]
    results = [[None] * len(calls) for _ in range(4)]

    def run(k):
        for _ in range(5):
            for i, (r, a) in enumerate(calls):
                results[k][i] = getattr(tvpmex, r)(*a).tobytes()

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=120)
    assert all(r == serial for r in results)


def test_no_fused_multiply_add_in_the_module():
    objdump = shutil.which("objdump")
    if objdump is None:
        pytest.skip("no objdump")
    check = os.path.join(TOP, "tests", "cpp", "no_fused_instructions.sh")
    done = subprocess.run(["sh", check, objdump, tvpmex._core.__file__], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stdout[-3000:]
