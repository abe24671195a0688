"""The toolbox's TVP-VAR in Python: ``tvp_var(data, p, **options)`` on the
compiled sampler (tvpgibbs), with the data layout and the training-sample
prior of the Octave toolbox (toolbox/tvp_var.m, tvp_var_data.m,
tvp_training_prior.m), computed as Octave computes them, so that a seeded
run gives Octave's draws bit for bit.
"""

import math
import numbers
import sys
import time
import types
import warnings

import numpy as np

from . import _linalg
from ._errors import FewPeriodsWarning, TvpError

# tvp_var's options and their defaults, in the order of Octave's tvp_var.
# None stands for Octave's empty value ([] or {}): "not given".
DEFAULTS = {
    "model": "sv", "coefficient_sv": False, "mixture": 10, "offset": 1e-6, "tau": 40, "prior": None,
    "sweeps": 2000, "burnin": 500, "thin": 1, "seed": 2026, "store": None, "callback": None, "every": None,
    "dates": None, "names": None, "engine": None, "chains": 1, "path": None,
}

# The model options beyond model, mixture and offset, each with its default
# and whether the compiled engine has it. One the engine has goes to the
# run's settings under its own name when it is not at its default (a run at
# every default is the run of before); one it does not have yet is refused
# with tvp_var:badEngine when given, as Octave's tvp_var refuses it. A model
# option the compiled engine gains is one line here: ("drifting_A", False,
# True) makes tvp_var take drifting_A=True and hand it to tvpgibbs.
MODEL_OPTIONS = [
    # name, default, the compiled engine has it[, tvpgibbs's setting of a value
    # when it is not the option itself]
    ("coefficient_sv", False, True, lambda v: ("state_covariance", "drifting" if v else "constant")),
    ("drifting_A", False, True),
]
for _name, _default, *_ in MODEL_OPTIONS:
    DEFAULTS.setdefault(_name, _default)

# The options of the training-sample prior (tvp_training_prior) and their
# defaults; nu_Q and nu_S default to tau + 1 and n + 2.
PRIOR_DEFAULTS = {
    "tau": 40, "k_P": 4, "k_Q": 0.01, "nu_Q": None, "nu_S": None, "k_A": 4, "logh_var": 4, "k_W": 0.01,
    "nu_W": 2, "logv_var": 4, "k_Wv": 0.01, "nu_Wv": 2, "k_S": 0.1,
}

# The quantities of one draw each model has (tvp_var_start's state, in its
# order), as labelled dimensions of one draw in Octave's order; the result
# puts the chain, the draw and then the date first.
ONE_DRAW_DIMS = {
    "beta": ("coefficient", "date"),
    "beta0": ("coefficient",),
    "Q": ("coefficient", "coefficient2"),
    "logv0": ("coefficient",),
    "logv": ("coefficient", "date"),
    "Wv": ("coefficient",),
    "Sigma": ("variable", "variable2"),
    "A": ("variable", "variable2"),
    "logh0": ("variable",),
    "logh": ("variable", "date"),
    "W": ("variable",),
    "S": ("relation_step",),                  # drifting A_t: the blocks S_i packed (tvp_step_A_drift)
}


def available_quantities(model, coefficient_sv=False, drifting_A=False, **_):
    """The quantities a run of this model can keep (tvp_var_start's state)."""
    names = ["beta", "beta0"] + (["logv0", "logv", "Wv"] if coefficient_sv else ["Q"])
    names += ["A", "logh0", "logh", "W"] if model == "sv" else ["Sigma"]
    if drifting_A:
        names += ["S"]                        # the blocks S_i of A_t's steps, packed
    return names


# ---------------------------------------------------------------------------
# Values and their texts


def _text(x):
    """tvp_value_text: a real scalar as '%g', anything else by its shape and kind."""
    if isinstance(x, (numbers.Real, np.number)) and not isinstance(x, complex) and np.ndim(x) == 0:
        return "%g" % float(x)
    a = np.asarray(x) if not isinstance(x, (str, dict)) else None
    if isinstance(x, str):
        return "the text '%s'" % x if len(x) < 40 else "a text of %d characters" % len(x)
    if a is not None and a.dtype != object:
        if a.ndim == 0 and np.isrealobj(a):
            return "%g" % float(a)
        return "a %s %s" % (" × ".join(str(s) for s in a.shape) or "1 × 1", a.dtype)
    return "a %s" % type(x).__name__


def _is_whole(x):
    """A real whole number (not a bool, not a text): Octave's isscalar &&
    isnumeric && isreal && x == round(x)."""
    if isinstance(x, (bool, np.bool_, str, bytes)) or x is None:
        return False
    try:
        a = np.asarray(x)
    except Exception:
        return False
    if a.size != 1 or a.dtype.kind not in "iuf":
        return False
    v = float(a.reshape(()))
    return math.isfinite(v) and v == round(v)


def _round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(-x + 0.5)


# ---------------------------------------------------------------------------
# The data: tvp_check_data and tvp_var_data


def _as_data(data):
    """The data as a float array T0 x n, with the dates and names a pandas
    object carries (None where it carries none)."""
    dates = names = None
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover - pandas is a dependency of the toolbox
        pd = None
    if pd is not None and isinstance(data, pd.Series):
        data = data.to_frame()
    if pd is not None and isinstance(data, pd.DataFrame):
        names = [str(c) for c in data.columns]
        dates = data.index
        kinds = [np.asarray(data[c]).dtype.kind for c in data.columns]
        if any(k not in "biuf" for k in kinds):
            return data, None, None
        data = data.to_numpy(dtype=np.float64)
    return data, dates, names


def check_data(caller, data, p):
    """tvp_check_data: refuse a data matrix and lag order that no VAR can be
    fitted to, with the caller's identifiers."""
    scalar_data = _is_number_array(data) and np.size(data) == 1
    if scalar_data and _is_number_array(p) and np.size(p) > 1:
        raise TvpError(caller + ":swappedArguments",
                       "%s(data, p) takes the data first, the lag order second; got %s, then %s: call %s(data, %s)"
                       % (caller, _text(data), _text(p), caller, _text(data)))
    if p is None or (_is_number_array(p) and np.size(p) == 0):
        raise TvpError(caller + ":badLag",
                       "%s(data, p) needs the lag order p, the number of lags, as its second input" % caller)
    if not _is_whole(p) or float(np.asarray(p).reshape(())) < 0:
        raise TvpError(caller + ":badLag", "the lag order p must be a whole number of at least 0; got %s" % _text(p))
    a = None
    if _is_number_array(data, logical=True):
        a = np.asarray(data)
        if a.ndim == 1:
            a = a.reshape(-1, 1)
    if a is None or a.ndim != 2 or a.size == 0:
        raise TvpError(caller + ":badData", "data must be a real T0 x n matrix, one row per period; got %s"
                       % _text(data))
    if a.shape[1] > a.shape[0]:
        raise TvpError(caller + ":transposedData",
                       "data is %d × %d: one row per period is expected; transpose it" % a.shape)
    return np.array(a, dtype=np.float64, order="F"), int(float(np.asarray(p).reshape(())))


def _is_number_array(x, logical=False):
    if isinstance(x, (str, bytes, dict)) or x is None:
        return False
    if isinstance(x, (bool, np.bool_)):
        return logical
    try:
        a = np.asarray(x)
    except Exception:
        return False
    return a.dtype.kind in ("iuf" + ("b" if logical else ""))


def var_data(data, p, first=None, last=None, dates=None, names=None):
    """tvp_var_data: the observations Y (n x T), regressors X (T x k) and
    Z (K x n x T) of a VAR(p) from rows first..last (1-based, as Octave's)
    of data (T0 x n), in the toolbox's coefficient layout: x_t = (1,
    y_(t-1)', ..., y_(t-p)')', Z_t = kron(eye(n), x_t), beta_t equation 1's
    k coefficients first. Returns a namespace with Y, X, Z, n, p, k, K, T,
    rows (1-based), dates (the periods'), names."""
    a = np.asarray(data)
    if a.dtype.kind not in "biuf" or a.ndim != 2 or a.size == 0:
        raise TvpError("tvp_var_data:badData", "data must be a real T0 x n matrix")
    if not _is_whole(p) or p < 0:
        raise TvpError("tvp_var_data:badLag", "the lag order p must be an integer of at least 0")
    data = np.array(a, dtype=np.float64, order="F")
    p = int(p)
    T0, n = data.shape
    f = p + 1 if first is None else first
    l = T0 if last is None else last
    if not (_is_whole(f) and _is_whole(l)) or f < p + 1 or l > T0 or l < f:
        raise TvpError("tvp_var_data:badRange",
                       "the periods must be rows f..l of the data with p = %d rows before f and l at most %d; "
                       "got f = %s, l = %s" % (p, T0, _text(f), _text(l)))
    f, l = int(f), int(l)
    used = data[f - p - 1:l, :]
    bad = ~np.isfinite(used)
    if bad.any():
        c = int(np.argmax(bad.any(axis=0)))      # Octave's find: column-major, the first column first
        r = int(np.argmax(bad[:, c]))
        raise TvpError("tvp_var_data:badData", "data(%d, %d) is not a finite number" % (r + f - p, c + 1))
    T = l - f + 1
    k = n * p + 1
    K = n * k
    d = types.SimpleNamespace()
    d.Y = np.asfortranarray(data[f - 1:l, :].T)
    X = np.ones((T, k), order="F")
    for lag in range(1, p + 1):
        X[:, 1 + (lag - 1) * n:1 + lag * n] = data[f - 1 - lag:l - lag, :]
    d.X = X
    # kron(eye(n), x_t): x_t in the diagonal blocks, +0 elsewhere (eye is a
    # diagonal matrix in Octave, whose kron writes only those blocks).
    Z = np.zeros((K, n, T), order="F")
    for i in range(n):
        Z[i * k:(i + 1) * k, i, :] = X.T
    d.Z = Z
    d.n, d.p, d.k, d.K, d.T = n, p, k, K, T
    d.rows = np.arange(f, l + 1)
    if dates is None:
        d.dates = d.rows.copy()
    else:
        if len(dates) != T0:
            raise TvpError("tvp_var_data:badDates",
                           "dates must have one element per row of data (%d), not %d" % (T0, len(dates)))
        d.dates = dates[f - 1:l] if hasattr(dates, "__getitem__") and not isinstance(dates, (list, tuple)) \
            else np.asarray(dates)[f - 1:l]
    if names is None:
        d.names = ["y%d" % (i + 1) for i in range(n)]
    else:
        if isinstance(names, str) or len(names) != n or not all(isinstance(s, str) for s in names):
            raise TvpError("tvp_var_data:badNames", "names must be a list of %d strings" % n)
        d.names = list(names)
    return d


# ---------------------------------------------------------------------------
# The training-sample prior


def ldl_factors(Sigma):
    """tvp_ldl_factors: A (unit lower triangular) and h with Sigma =
    inv(A) diag(h) inv(A)', from the lower Cholesky factor C = L diag(sqrt(h))."""
    C = _linalg.chol_lower(Sigma)
    d = np.diag(C).copy()
    L = np.asfortranarray(C / d[None, :])
    A = _linalg.mldivide(L, np.eye(Sigma.shape[0]))
    return A, d ** 2


def training_prior(data, p, *, caller="tvp_training_prior", **options):
    """tvp_training_prior: the training-sample prior of a TVP-VAR from the
    OLS fit of the VAR(p) on rows p+1..p+tau of data (T0 x n); the model is
    fitted from row ``first`` = p + tau + 1 on.

    Options (defaults): tau (40), k_P (4), k_Q (0.01), nu_Q (tau + 1), nu_S
    (n + 2), k_A (4), logh_var (4), k_W (0.01), nu_W (2), logv_var (4),
    k_Wv (0.01), nu_Wv (2), k_S (0.1), as in Octave (help tvp_training_prior).

    Returns a dict with the fields of Octave's prior: b0 (K), P0, S_Q
    (K x K), nu_Q, S_S (n x n), nu_S, a0 and Va0 (lists of n, element 0
    None, element i row i+1 of A's prior mean and its covariance), A0,
    logh_mean, logh_var, S_W (n), nu_W, B, logv_mean, logv_var, S_Wv, nu_Wv,
    first, tau, b_ols, Sigma_ols, Var_ols. Every operation is Octave's, on
    the BLAS and LAPACK Octave loads (tvpmex._linalg), so the prior has
    Octave's bits.
    """
    data, p = check_data(caller, data, p)
    for name in options:
        if name not in PRIOR_DEFAULTS:
            raise TvpError(caller + ":badOption", "unknown option '%s'; the options are %s"
                           % (name, ", ".join(PRIOR_DEFAULTS)))
    opt = dict(PRIOR_DEFAULTS, **options)
    tau = opt["tau"]
    n = data.shape[1]
    k = n * p + 1
    K = n * k
    if not _is_whole(tau) or tau <= k:
        raise TvpError(caller + ":tooShort", "the training sample must have more than k = %d periods, not %s"
                       % (k, _text(tau)))
    tau = int(tau)
    if data.shape[0] < p + tau + 1:
        raise TvpError(caller + ":tooShort",
                       "the data have %d rows: fewer than p + tau + 1 = %d (presample, training sample, one period)"
                       % (data.shape[0], p + tau + 1))
    nu_Q = tau + 1 if opt["nu_Q"] is None else opt["nu_Q"]
    nu_S = n + 2 if opt["nu_S"] is None else opt["nu_S"]
    if not (_is_whole(nu_Q) and _is_whole(nu_S)) or nu_Q < K or nu_S < n:
        raise TvpError(caller + ":badPrior",
                       "nu_Q must be an integer of at least K = %d and nu_S one of at least n = %d" % (K, n))
    nu_Q, nu_S = float(nu_Q), float(nu_S)
    with _linalg.one_blas_thread():
        return _training_prior(data, p, opt, n, k, K, tau, nu_Q, nu_S)


def _training_prior(data, p, opt, n, k, K, tau, nu_Q, nu_S):
    f = float
    train = var_data(data, p, first=p + 1, last=p + tau)
    X = train.X
    Yt = np.asfortranarray(train.Y.T)
    mm = _linalg.mtimes
    XtX = mm(X, X, trans_a=True, same=True)
    Bols = _linalg.mldivide(XtX, mm(X, Yt, trans_a=True))      # k x n, column i equation i
    E = np.asfortranarray(Yt - mm(X, Bols))
    Sigma_ols = mm(E, E, trans_a=True, same=True) / f(tau - k)
    Var = np.kron(Sigma_ols, _linalg.inv(XtX))
    Var = np.asfortranarray((Var + Var.T) / 2)

    prior = {}
    prior["b0"] = Bols.reshape(-1, order="F").copy()
    prior["P0"] = np.asfortranarray(f(opt["k_P"]) * Var)
    prior["S_Q"] = np.asfortranarray(math.pow(f(opt["k_Q"]), 2) * tau * Var)
    prior["nu_Q"] = nu_Q
    prior["S_S"] = np.asfortranarray((nu_S - n - 1) * Sigma_ols)
    if nu_S == n + 1:
        prior["S_S"] = Sigma_ols.copy()           # no prior mean: scale at Sigma_OLS
    prior["nu_S"] = nu_S

    # Rows of A from the equation-wise regressions on the OLS residuals.
    a0 = [None] * n
    Va0 = [None] * n
    S_A = [None] * n                              # drifting A_t: S_i's prior scale, k_S^2*(i+1)*V_i
    s2 = np.zeros(n)
    # Octave's E(:, 1) of a wider E views E's first column, so that
    # E(:, 1)' * E(:, 1) multiplies one array (DSYRK); of a one-column E it
    # is a new array each time it is read, and the product is DDOT.
    e1 = np.asfortranarray(E[:, 0:1])
    s2[0] = mm(e1, e1, trans_a=True, same=n > 1)[0, 0] / f(tau - k)
    A0 = np.eye(n, order="F")
    for i in range(1, n):                         # row i + 1 of A (Octave's i)
        R = np.asfortranarray(-E[:, :i])
        RtR = mm(R, R, trans_a=True, same=True)
        a = _linalg.mldivide(RtR, mm(R, E[:, i:i + 1], trans_a=True))
        Ra = R * a.reshape(()) if a.size == 1 else mm(R, a)
        u = np.asfortranarray(E[:, i:i + 1] - Ra.reshape(-1, 1))
        s2[i] = mm(u, u, trans_a=True, same=True)[0, 0] / f(tau - k - i)
        a0[i] = a.reshape(-1).copy()
        Va0[i] = np.asfortranarray((f(opt["k_A"]) * s2[i]) * _linalg.inv(RtR))
        S_A[i] = np.asfortranarray(((math.pow(f(opt["k_S"]), 2) * (i + 1)) * s2[i]) * _linalg.inv(RtR))
        A0[i, :i] = a.reshape(-1)
    prior["a0"] = a0
    prior["Va0"] = Va0
    prior["S_A"] = S_A
    prior["nu_A"] = np.arange(1.0, n + 1)
    prior["A0"] = A0
    prior["logh_mean"] = np.array([math.log(v) for v in s2])
    prior["logh_var"] = f(opt["logh_var"]) * np.ones(n)
    prior["S_W"] = (math.pow(f(opt["k_W"]), 2) * f(opt["nu_W"])) * np.ones(n)
    prior["nu_W"] = f(opt["nu_W"])

    B, dq = ldl_factors(np.asfortranarray(prior["S_Q"] / prior["nu_Q"]))
    prior["B"] = B
    prior["logv_mean"] = np.array([math.log(v) for v in dq])
    prior["logv_var"] = f(opt["logv_var"]) * np.ones(K)
    prior["S_Wv"] = (math.pow(f(opt["k_Wv"]), 2) * f(opt["nu_Wv"])) * np.ones(K)
    prior["nu_Wv"] = f(opt["nu_Wv"])

    prior["first"] = p + tau + 1
    prior["tau"] = tau
    prior["b_ols"] = prior["b0"].copy()
    prior["Sigma_ols"] = Sigma_ols
    prior["Var_ols"] = Var
    return prior


# ---------------------------------------------------------------------------
# tvp_var


def _check_seed(seed):
    # The plug-ins' rule of a seed: a whole number from 0 to 2^53.
    ok = _is_whole(seed) and 0 <= float(np.asarray(seed).reshape(())) <= 2.0 ** 53
    if not ok:
        raise TvpError("tvp_var:badSeed", "'seed' must be a whole number from 0 to 2^53; got %s" % _text(seed))
    return int(float(np.asarray(seed).reshape(())))


def _model_settings(opt):
    """tvp_var_settings' checks: the model, the offset, the mixture."""
    model = opt["model"]
    if not isinstance(model, str) or model not in ("sv", "homoskedastic"):
        raise TvpError("tvp_var_settings:badModel", "the model is 'sv' or 'homoskedastic'")
    offset = opt["offset"]
    if not _is_number_array(offset) or np.size(offset) != 1 or not (float(np.asarray(offset).reshape(())) >= 0):
        raise TvpError("tvp_var_settings:badOffset", "the offset must be a number of at least 0")
    mixture = opt["mixture"]
    if not _is_whole(mixture) or int(mixture) not in (7, 10):
        raise TvpError("tvp_mixture:badCount", "the mixture has 7 or 10 components, not %s" % _text(mixture))
    settings = {"model": model, "mixture": int(mixture), "offset": float(np.asarray(offset).reshape(()))}
    for name, default, *_ in MODEL_OPTIONS:
        settings[name] = opt[name]
    drifting = opt["drifting_A"]
    if isinstance(drifting, str) or np.size(drifting) != 1 or \
            np.asarray(drifting).dtype.kind not in "biuf" or float(np.asarray(drifting).reshape(())) not in (0, 1):
        raise TvpError("tvp_var_settings:badDriftingA", "drifting_A must be true or false")
    settings["drifting_A"] = bool(float(np.asarray(drifting).reshape(())))
    if settings["drifting_A"] and model != "sv":
        raise TvpError("tvp_var_settings:badDriftingA",
                       "drifting A_t ('drifting_A') needs the stochastic-volatility model 'sv'")
    return settings


def tvp_var(data, p=None, client=None, **options):
    """Posterior draws of a TVP-VAR from a data matrix and a lag order, on
    the compiled sampler: the Octave toolbox's tvp_var from Python.

        post = tvpmex.tvp_var(data, 2, sweeps=5000, burnin=1000, chains=2)

    data is a pandas DataFrame (one row per period: the dates from its
    index, the variables' names from its columns) or a 2-D array T0 x n
    (names y1..yn, dates the row numbers 1..T0, as in Octave). p is the
    number of lags. The first p + tau rows are the presample and the
    training sample of the prior (tvpmex.training_prior); the model

        beta_t = beta_(t-1) + u_t,   u_t ~ N(0, Q)
        y_t    = Z_t' beta_t + e_t,  e_t ~ N(0, Sigma_t)

    is fitted to the rows after them, with Sigma_t = Sigma ('homoskedastic')
    or inv(A) diag(h_t) inv(A)' with random-walk log-volatilities ('sv').

    Options (keywords; Octave's names and defaults):
      model           'sv' or 'homoskedastic' ['sv']
      mixture, offset the log chi-squared mixture (7 or 10) and the offset
                      of the squared residuals [10, 1e-6]
      tau             periods of the training sample [40]
      prior           a dict of options of training_prior (k_Q, nu_Q, ...),
                      or a whole prior (a dict with b0), used as it is, the
                      model fitted from row prior['first'] on [None]
      sweeps          sweeps in all, burn-in included [2000]
      burnin          sweeps discarded first [500]
      thin            keep every thin-th sweep after the burn-in [1]
      seed            the seed of every deviate of the run [2026]
      chains          chains, run side by side on the plug-ins' threads
                      (TVP_THREADS), chain c from its own stream of (seed, c) [1]
      store           the quantities to keep, from those the model has
                      (beta, beta0, Q, Sigma or A, logh0, logh, W) [all];
                      [] keeps none
      every           a progress line every so many sweeps; 0 for none
                      [sweeps/10]
      dates, names    the dates of the rows of data and the variables' names
                      [the DataFrame's index and columns; else 1..T0, y1..yn]
      callback        called as callback(draw, j) after the run for each
                      kept draw j (0-based, chain by chain) with a dict of
                      its stored quantities [None]
      engine          'compiled' (the only engine from Python) [compiled]
      coefficient_sv  drifting variances of the coefficients' steps,
                      Q_t = inv(B) diag(v_t) inv(B)' with random-walk log v:
                      logv0, logv and Wv are kept in place of Q [False]
      path            the draw of the path: 'smoother' (the simulation
                      smoother) or 'filter' (the filter and quorvel, with
                      their jitter counts) ['smoother']
      drifting_A      drifting contemporaneous relations A_t ('sv' only): A
                      then has a value per date, and S (the blocks S_i of
                      its steps, packed) is kept too [False]
      client          a dask.distributed.Client: the chains run as jobs on
                      its cluster (tvpmex.run_chains), the same draws bit for
                      bit [None: here, side by side on the plug-ins' threads]

    A seeded run gives the draws of Octave's tvp_var with the compiled
    engine, bit for bit. Returns a Posterior: the kept draws as an xarray
    Dataset (post.draws, dims chain, draw, date, coefficient or variable),
    summary(), irf(), diagnostics(), forecast() and the plots.

    Errors are TvpError with Octave's identifiers: tvp_var:swappedArguments,
    :badLag, :badData, :transposedData, :badOption, :badSweeps, :badChains,
    :badEngine, :badSeed, :badStore; tvp_var_settings:badModel, :badOffset,
    :badDriftingA;
    tvp_mixture:badCount; tvp_training_prior:tooShort, :badPrior,
    :badOption; tvp_var_data:badRange, :badData, :badDates, :badNames; and
    tvpgibbs's. Warning: FewPeriodsWarning (tvp_var:fewPeriods) when the
    model has fewer periods than the training sample.
    """
    if client is not None:
        from .study import run_chains

        options = dict(options)
        chains = options.pop("chains", DEFAULTS["chains"])
        return run_chains(data, p, chains, client=client, **options)
    return _tvp_var(data, p, None, options)


def _tvp_var(data, p, sampler, options):
    # tvp_var, with `sampler` (the arguments of tvpgibbs in, its draws out)
    # in tvpgibbs's place when given: a chain's job runs its own chain
    # through it, and run_chains hands over the draws of its jobs.
    started_call = time.perf_counter()
    data, frame_dates, frame_names = _as_data(data)
    data, p = check_data("tvp_var", data, p)
    for name in options:
        if name not in DEFAULTS:
            raise TvpError("tvp_var:badOption", "unknown option '%s'; the options are %s"
                           % (name, ", ".join(DEFAULTS)))
    opt = dict(DEFAULTS, **options)
    sweeps, burnin, thin = opt["sweeps"], opt["burnin"], opt["thin"]
    if not (_is_whole(sweeps) and sweeps >= 1 and _is_whole(burnin) and burnin >= 0 and burnin < sweeps
            and _is_whole(thin) and thin >= 1):
        raise TvpError("tvp_var:badSweeps",
                       "sweeps must be a whole number above the burn-in (at least 0), thin one of at least 1")
    sweeps, burnin, thin = int(sweeps), int(burnin), int(thin)
    if not _is_whole(opt["chains"]) or opt["chains"] < 1:
        raise TvpError("tvp_var:badChains", "chains must be a whole number of at least 1")
    chains = int(opt["chains"])
    engine = opt["engine"] if opt["engine"] not in (None, "") else "compiled"
    if engine == "mcode":
        raise TvpError("tvp_var:badEngine",
                       "the m-code engine runs in Octave only; from Python the engine is 'compiled' (tvpgibbs)")
    if engine != "compiled":
        raise TvpError("tvp_var:badEngine", "the engine is 'compiled' (the m-code engine runs in Octave only)")
    for name, default, compiled, *_ in MODEL_OPTIONS:
        if not compiled and _given(opt[name], default):
            raise TvpError("tvp_var:badEngine",
                           "tvpmex.tvp_var has no '%s' yet (Octave's tvp_var has it, in both engines)" % name)
    path = opt["path"] if opt["path"] not in (None, "") else None
    if path is not None and (not isinstance(path, str) or path not in ("smoother", "filter")):
        raise TvpError("tvp_var:badOption", "'path' is 'smoother' or 'filter' (the compiled engine); the m-code "
                       "engine draws the path by the filter")
    seed = _check_seed(opt["seed"])
    every = opt["every"]
    if every is None:
        every = max(1, _round_half_away(sweeps / 10))
    settings = _model_settings(opt)

    given_prior = opt["prior"]
    if given_prior is None:
        given_prior = {}
    if not isinstance(given_prior, dict):
        raise TvpError("tvp_training_prior:badOption",
                       "prior must be a dict of options of the training prior, or a whole prior (with b0)")
    if "b0" in given_prior:
        prior = dict(given_prior)
        if not _is_whole(prior.get("first")) or prior["first"] < p + 1:
            raise TvpError("tvp_var:badPrior", "a whole prior (a dict with b0) needs first, the row of the "
                           "model's period 1, a whole number of at least p + 1 = %d" % (p + 1))
        prior["first"] = int(prior["first"])
    else:
        # (as Octave's tvp_training_prior(data, p, 'tau', tau, prior): the
        # prior's own tau, if any, comes last and wins)
        prior = training_prior(data, p, **dict({"tau": opt["tau"]}, **given_prior))
    dates = opt["dates"] if opt["dates"] is not None else frame_dates
    names = opt["names"] if opt["names"] is not None else frame_names
    d = var_data(data, p, first=prior["first"], dates=dates, names=names)
    training = prior["first"] - p - 1
    if d.T < training:
        _warn_few_periods(d, data.shape[0], training)

    available = available_quantities(**settings)
    if opt["store"] is None:
        store = available
    else:
        store = [opt["store"]] if isinstance(opt["store"], str) else list(opt["store"])
        unknown = [s for s in store if s not in available]
        if unknown:
            raise TvpError("tvp_var:badStore", "this model has no %s to store; it has %s"
                           % (", ".join(map(str, unknown)), ", ".join(available)))
    kept = (sweeps - burnin) // thin

    if _is_number_array(every) and np.size(every) == 1 and float(np.asarray(every).reshape(())) > 0:
        print("TVP-VAR (%s%s): n = %d, p = %d, T = %d periods, K = %d; %d sweeps, %d burn-in, seed %d%s, "
              "compiled engine" % (settings["model"], (", drifting Q" if settings.get("coefficient_sv") else "") +
                                   (", drifting A_t" if settings.get("drifting_A") else ""),
                                   d.n, d.p, d.T, d.K, sweeps, burnin, seed,
                                   ", %d chains" % chains if chains > 1 else ""), file=sys.stdout, flush=True)
    run = run_settings(settings, sweeps=sweeps, burnin=burnin, thin=thin, seed=seed, chains=chains, every=every,
                       store=store)
    if path is not None:
        run["path"] = path
    if sampler is None:
        from . import tvpgibbs as sampler
    started = time.perf_counter()
    raw = sampler(d.Y, d.Z, prior, run, d.T, d.n, d.p)
    seconds = time.perf_counter() - started
    from .result import Posterior
    post = Posterior(raw=raw, store=store, d=d, prior=prior, settings=dict(settings, **run), kept=kept,
                     chains=chains, seconds=seconds, sweeps=sweeps)
    if opt["callback"] is not None:
        for j in range(kept * chains):
            c, i = divmod(j, kept)
            opt["callback"]({q: raw[q][..., i, c] for q in store}, j)
    post.seconds_total = time.perf_counter() - started_call
    return post


def _given(value, default):
    try:
        return bool(value != default)
    except Exception:
        return True


def run_settings(settings, **run):
    """tvpgibbs's settings of a run: the model, mixture and offset, each
    model option the engine has when it is not at its default, and the run
    (sweeps, burnin, thin, seed, chains, every, store)."""
    out = {"model": settings["model"], "mixture": settings["mixture"], "offset": settings["offset"]}
    for name, default, compiled, *setting in MODEL_OPTIONS:
        value = settings.get(name, default)
        if compiled and _given(value, default):
            if setting:
                key, value = setting[0](value)
                out[key] = value
            else:
                # a switch goes as tvpgibbs reads it, a number (0 or 1)
                out[name] = float(value) if isinstance(value, (bool, np.bool_)) else value
    out.update(run)
    return out


def _warn_few_periods(d, rows, training):
    message = ("the model has T = %d periods (rows %d to %d of %d), fewer than the %d of the training sample: "
               "give more rows of data or a shorter 'tau'" % (d.T, d.rows[0], d.rows[-1], rows, training))
    w = FewPeriodsWarning(message)
    w.identifier = "tvp_var:fewPeriods"
    warnings.warn(w, stacklevel=3)
