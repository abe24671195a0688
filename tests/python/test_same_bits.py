"""The same bits in both hosts: every routine, on the same inputs, in Octave
(the plug-ins of build/mex, run by octave-cli) and in Python gives
byte-identical outputs, every output asked for, the samplers seeded."""

import numpy as np
import pytest

import tvpmex
from calls_io import Call, read_results, write_calls
from conftest import inputs, model, run_octave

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
        C = np.asfortranarray(Ptt1[:, :, -1] + 0.1 * np.eye(m["K"]))
        rows.append(Call("plindor", [C], 2, label))
        rows.append(Call("plindor", [np.asfortranarray(-Ptt1[:, :, 0])], 2, label + ", jittered"))
    return rows


CALLS = table()


@pytest.fixture(scope="module")
def octave_results(tmp_path_factory):
    folder = tmp_path_factory.mktemp("same_bits")
    # Dimensions as Octave's int32, as the plug-ins' callers pass them.
    as_octave = [Call(c.routine, [np.int32(a) if isinstance(a, int) else a for a in c.args], c.nout, c.label)
                 for c in CALLS]
    write_calls(str(folder), as_octave)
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
