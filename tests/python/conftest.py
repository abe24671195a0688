"""Fixtures of the Python host's tests: the models, the Octave side of the
cross-host tests, and child interpreters for the calls that might crash one.

TVP_MEX_DIR names the folder of the Octave plug-ins (default build/mex);
with TVP_REQUIRE_OCTAVE=1 (make test sets it) a missing octave-cli or
plug-in folder fails the tests that need them instead of skipping them.
"""

import os
import shutil
import subprocess
import sys
import textwrap

import numpy as np
import pytest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)


def model(n, p, T, seed):
    """The arrays of a well-posed call of either filter or smoother, in the
    Octave shapes, Fortran order: Y n x T, Z K x n x T, B K x K, V (T+1) x K,
    Q K x K, A n x n, H (T+1) x n, b0 K x 1, P0 K x K. The values are drawn,
    so that another order of summation or a fused multiply-add would change
    the outputs' bits."""
    rng = np.random.default_rng(seed)
    K = n * (n * p + 1)
    F = np.asfortranarray
    m = dict(T=T, n=n, p=p, K=K)
    m["Y"] = F(rng.standard_normal((n, T)))
    m["Z"] = F(rng.standard_normal((K, n, T)) / np.sqrt(K))
    m["B"] = F(np.eye(K) + 0.05 * np.triu(rng.standard_normal((K, K)), 1))
    m["V"] = F(0.01 * (0.5 + rng.random((T + 1, K))))
    m["Q"] = F(0.01 * np.eye(K) + 0.001 * np.ones((K, K)))
    m["A"] = F(np.eye(n) + np.tril(0.3 * rng.standard_normal((n, n)), -1))
    m["H"] = F(0.5 + rng.random((T + 1, n)))
    m["b0"] = F(rng.standard_normal((K, 1)) * 0.1)
    m["P0"] = F(np.eye(K))
    return m


def gibbs_prior(K, n):
    """A prior of every field any model of tvpgibbs reads, as the Octave
    tests' (tests/plugins/tvpgibbs_calls.m): a0 and Va0 lists of n arrays,
    element 0 empty as Octave's cell is."""
    F = np.asfortranarray
    prior = dict(b0=F(np.zeros((K, 1))), P0=F(np.eye(K)), S_Q=F(0.01 * np.eye(K)), nu_Q=float(K + 2),
                 S_S=F(np.eye(n)), nu_S=float(n + 2), logh_mean=F(np.zeros((n, 1))), logh_var=F(np.ones((n, 1))),
                 S_W=F(0.02 * np.ones((n, 1))), nu_W=2.0, B=F(np.eye(K) - 0.2 * np.eye(K, k=-1)),
                 logv_mean=F(np.log(1e-3) * np.ones((K, 1))), logv_var=F(np.ones((K, 1))),
                 S_Wv=F(0.02 * np.ones((K, 1))), nu_Wv=2.0)
    prior["a0"] = [np.zeros((0, 0))] + [F(0.1 * np.ones((i, 1))) for i in range(1, n)]
    prior["Va0"] = [np.zeros((0, 0))] + [F(np.eye(i)) for i in range(1, n)]
    prior["S_A"] = [np.zeros((0, 0))] + [F(0.01 * np.eye(i)) for i in range(1, n)]  # drifting A_t
    prior["nu_A"] = F(np.arange(1.0, n + 1).reshape(n, 1))
    return prior


def inputs(routine, m, seed=None):
    """The argument list of a routine on model m, in its order."""
    dims = [m["T"], m["n"], m["p"]]
    if routine in ("vexlo", "vexsim"):
        args = [m[k] for k in ("Y", "Z", "B", "V", "A", "H", "b0", "P0")] + dims
    elif routine in ("tramid", "tramsim"):
        args = [m[k] for k in ("Y", "Z", "Q", "A", "H", "b0", "P0")] + dims
    elif routine == "tvpforecast":
        args = forecast_inputs(m)
    else:
        raise ValueError(routine)
    drawing = routine.endswith("sim") or routine == "tvpforecast"
    return args + ([seed] if seed is not None and drawing else [])


def forecast_inputs(m, draws=2, h=3, paths=2):
    """tvpforecast's arguments from model m: `draws` draws of the
    stochastic-volatility model's state at T (b0 shifted per draw, Q, A),
    the last p columns of Y as the lags, drifting."""
    n, p, K = m["n"], m["p"], m["K"]
    F = np.asfortranarray
    beta = F(np.hstack([m["b0"] * (1 + 0.1 * j) for j in range(draws)]))
    Q = F(np.dstack([m["Q"]] * draws))
    A = F(np.dstack([m["A"]] * draws))
    logh = F(np.log(m["H"][-1:, :].T) * np.ones((1, draws)))
    W = F(0.01 * np.ones((n, draws)))
    lags = F(m["Y"][:, ::-1][:, :p]) if p > 0 else np.zeros((n, 0), order="F")
    return [beta, Q, A, logh, W, lags, n, p, draws, h, paths, 1, 0]


def forecast_relation_steps(n, draws=2):
    """tvpforecast's SA for the drifting A_t model: the blocks S_i of each
    draw, i = 2..n, each (i-1) x (i-1) column-major, packed (m x draws)."""
    columns = []
    for j in range(draws):
        blocks = []
        for i in range(1, n):
            R = 0.05 * np.cos(np.add.outer(np.arange(i), 2 * np.arange(i)) + j + 0.3)
            blocks.append((0.01 * np.eye(i) + R @ R.T).reshape(-1, order="F"))
        columns.append(np.concatenate(blocks) if blocks else np.zeros(0))
    return np.asfortranarray(np.column_stack(columns))


def forecast_coefficient_variances(K, draws=2, shared=False):
    """tvpforecast's B, logv and Wv for drifting coefficient variances: B
    unit lower triangular with irregular elements below the diagonal (one
    for all draws when shared, else K x K x draws), log v_T about log(1e-3)
    and small Wv, each K x draws."""
    r, c = np.meshgrid(np.arange(K), np.arange(K), indexing="ij")
    Bs = [np.eye(K) + np.tril(0.2 * np.sin(3 * r + c + 5 * j + 0.7), -1) for j in range(1 if shared else draws)]
    B = np.asfortranarray(Bs[0] if shared else np.dstack(Bs))
    e = np.arange(K * draws).reshape(K, draws, order="F")
    logv = np.asfortranarray(-6.9 + 0.3 * np.cos(1.3 * e + 0.2))
    Wv = np.asfortranarray(0.02 + 0.01 * np.sin(e))
    return [B, logv, Wv]


def octave_setup():
    mex = os.environ.get("TVP_MEX_DIR", os.path.join(TOP, "build", "mex"))
    octave = shutil.which("octave-cli")
    missing = None
    if octave is None:
        missing = "octave-cli is not on PATH"
    elif not os.path.exists(os.path.join(mex, "vexlo.mex")):
        missing = "no plug-ins in %s (make build)" % mex
    if missing:
        if os.environ.get("TVP_REQUIRE_OCTAVE") == "1":
            pytest.fail(missing)
        pytest.skip(missing)
    return octave, mex


def run_octave(folder, keep_outputs, *, sweep_plugin=None, timeout=600):
    """Runs run_calls (and export_sweep first, for a plug-in) in octave-cli
    on the plug-ins of TVP_MEX_DIR, in a child bounded in time."""
    octave, mex = octave_setup()
    paths = [mex, os.path.join(HERE, "octave"), os.path.join(TOP, "tests", "plugins"),
             os.path.join(TOP, "tests", "reliability")]
    code = "".join("addpath('%s');" % p for p in paths)
    if sweep_plugin:
        code += "export_sweep('%s', '%s');" % (sweep_plugin, folder)
    code += "run_calls('%s', %s);" % (folder, "true" if keep_outputs else "false")
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([octave, "--norc", "--no-history", "--eval", code], env=env, capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, "octave-cli failed:\n" + done.stdout[-3000:] + done.stderr[-3000:]


def run_child(code, *, timeout=120, env=None, **kwargs):
    """Runs code in a child interpreter of this Python, bounded in time."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout, env=full_env, cwd=HERE, **kwargs)


@pytest.fixture
def small():
    return model(2, 1, 9, 11)


def octave_literal(value):
    """An Octave expression of a Python value: numbers, str, bools, None
    ([]), lists of str (cells), other lists and arrays (matrices, by rows),
    dicts (1 x 1 structs)."""
    if value is None:
        return "[]"
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float, np.integer, np.floating)):
        return repr(float(value)) if np.isfinite(value) else ("NaN" if np.isnan(value) else
                                                               ("Inf" if value > 0 else "-Inf"))
    if isinstance(value, str):
        return "'%s'" % value.replace("'", "''")
    if isinstance(value, dict):
        return "struct(%s)" % ", ".join("'%s', %s" % (k, "{%s}" % octave_literal(v) if isinstance(v, (list, tuple))
                                                     and v and all(isinstance(s, str) for s in v) else
                                                     octave_literal(v)) for k, v in value.items())
    if isinstance(value, (list, tuple)) and value and all(isinstance(s, str) for s in value):
        return "{%s}" % ", ".join(octave_literal(s) for s in value)
    a = np.atleast_2d(np.asarray(value, dtype=np.float64))
    return "[%s]" % "; ".join(" ".join(octave_literal(float(x)) for x in row) for row in a)


def run_octave_script(code, folder, *, timeout=300):
    """Runs Octave code in octave-cli with the plug-ins of TVP_MEX_DIR, the
    toolbox and tests/python/octave on the path, in folder, one BLAS
    thread (as the toolbox's guide says to run it), bounded in time."""
    octave, mex = octave_setup()
    paths = [mex, os.path.join(TOP, "toolbox"), os.path.join(HERE, "octave")]
    full = "".join("addpath('%s');" % p for p in paths) + "cd('%s');" % folder + code
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1")
    done = subprocess.run([octave, "--norc", "--no-history", "--eval", full], env=env, capture_output=True,
                          text=True, timeout=timeout)
    assert done.returncode == 0, "octave-cli failed:\n" + done.stdout[-3000:] + done.stderr[-3000:]
    return done.stdout


def read_octave_arrays(folder):
    """The arrays write_arrays.m wrote to folder: a dict name -> float64
    array of its Octave shape, Fortran order."""
    out = {}
    with open(os.path.join(folder, "arrays.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    data = np.fromfile(os.path.join(folder, "arrays.bin"), dtype=np.float64)
    offset = 0
    for line in lines:
        name, *dims = line.split()
        shape = tuple(int(s) for s in dims)
        count = int(np.prod(shape, dtype=np.int64))
        out[name] = data[offset:offset + count].reshape(shape, order="F")
        offset += count
    return out


US_DATA = os.path.join(TOP, "toolbox", "data", "us_macro_quarterly.csv")


def us_frame():
    """The shipped US data as the toolbox's example takes them: infl, unemp
    and tbilrate from 1959Q2 (1959Q1's inflation is a placeholder), indexed
    by quarter."""
    import pandas as pd
    df = pd.read_csv(US_DATA)
    df.index = pd.PeriodIndex(year=df["year"], quarter=df["quarter"], freq="Q")
    return df[["infl", "unemp", "tbilrate"]].iloc[1:]


def write_octave_arrays(folder, arrays):
    """Writes a dict name -> array in the format of write_arrays.m, for
    read_arrays.m in Octave (each array column-major, its shape on a line)."""
    with open(os.path.join(folder, "in.txt"), "w", encoding="utf-8") as txt, \
            open(os.path.join(folder, "in.bin"), "wb") as bin_:
        for name, a in arrays.items():
            a = np.asarray(a, dtype=np.float64)
            txt.write("%s %s\n" % (name, " ".join(str(s) for s in (a.shape if a.ndim >= 2 else (a.size, 1)))))
            bin_.write(a.tobytes(order="F"))
