"""tvpmex: the filters, samplers and smoothers of time-varying-parameter VARs
with stochastic volatility, from Python, with the same bits as in Octave.

The routines take the arguments of the Octave plug-ins, in the same
order, and give the same outputs bit for bit::

    Btt = tvpmex.tramid(Y, Z, Q, A, H, b0, P0, T, n, p)
    Btt, Ptt, Ptt1, rcondF, loglik = tvpmex.tramid(Y, Z, Q, A, H, b0, P0, T, n, p, nout=5)

Arrays are numpy arrays of the Octave shapes (Y is n x T, Z is K x n x T,
...). float64 arrays in Fortran order are read in place, without a copy;
float64 arrays in another order (C order, strided views) are copied into
Fortran order first, keeping every element at its index; Python numbers and
lists are converted; arrays of other dtypes (float32, integers, complex,
bool) are refused with ``TvpError`` "<routine>:notRealDouble". Dimensions
(T, n, p) are Python ints or numpy integers (a float holding an integer is
taken too, as Octave passes them); seeds are non-negative integers.

Outputs are new float64 arrays in Fortran order, of the shapes Octave's have.
``nout`` says how many of them are wanted, as nargout does in Octave, and
only those are computed: ``nout=1`` (the default) returns the first output
itself, a larger ``nout`` a named tuple of the first ``nout`` outputs, named
as in Octave (``r.Btt``, ``r.loglik``), that unpacks like a tuple.

Errors are ``TvpError`` (a ``ValueError``) with ``.identifier`` the Octave
identifier ("vexlo:tooFewElements"). Warnings go through ``warnings.warn``,
one category per kind (``IllConditionedWarning``, ``NonFiniteWarning``,
``ShapeWarning``, ``LargeJitterWarning``, ``NotPositiveDefiniteWarning``,
``BadThreadCountWarning``, all ``TvpWarning``), so that
``warnings.filterwarnings("ignore", category=tvpmex.ShapeWarning)`` does what
``warning('off', 'vexlo:shape')`` does in Octave; each warning carries its
identifier as ``.identifier``.

A call releases the GIL while it computes. Ctrl-C stops it at the next
period and raises KeyboardInterrupt; the next call works as usual. The
threads follow the rules of the plug-ins: TVP_THREADS, else OMP_NUM_THREADS,
else the cores the process may run on, read once per process. quorvel,
vexsim and tramsim each draw from a normal stream of their own, continued
from call to call; a seed reseeds it first, and the same seed gives the same
draw as the plug-in with that seed in Octave.

Above the routines, the toolbox's TVP-VAR in plain Python (pandas and
xarray; matplotlib for the plots)::

    post = tvpmex.tvp_var(df, 2, sweeps=2000, burnin=500, chains=2)
    post.draws; post.summary(); post.diagnostics()
    post.irf(['1975Q1'], 20); post.forecast(8); post.plot_paths('logh', 'vol.png')

with the options and defaults of Octave's tvp_var; a seeded run gives
Octave's draws bit for bit (help(tvpmex.tvp_var), docs/user-guide.md).
"""

import atexit as _atexit
from collections import namedtuple as _namedtuple

from ._errors import (
    BadThreadCountWarning,
    FewPeriodsWarning,
    IllConditionedWarning,
    LargeJitterWarning,
    NonFiniteWarning,
    NotPositiveDefiniteWarning,
    ShapeWarning,
    TvpError,
    TvpWarning,
)
from . import _core
from .diagnostics import ineff, quantiles, rhat_ess
from .model import tvp_var, training_prior, var_data
from .result import Posterior, coefficient_names
from .irf import Irf, irf as tvp_irf
from .forecast import Forecast, forecast as tvp_forecast
from .plots import plot_forecast, plot_irf, plot_paths

__all__ = [
    "vexlo", "tramid", "quorvel", "plindor", "vexsim", "tramsim", "tvpforecast", "tvpgibbs", "thread_count",
    "TvpError", "TvpWarning", "IllConditionedWarning", "NonFiniteWarning", "ShapeWarning",
    "LargeJitterWarning", "NotPositiveDefiniteWarning", "BadThreadCountWarning", "FewPeriodsWarning",
    "tvp_var", "Posterior", "training_prior", "var_data", "coefficient_names", "rhat_ess", "ineff", "quantiles",
    "tvp_irf", "Irf", "tvp_forecast", "Forecast", "plot_paths", "plot_irf", "plot_forecast",
]

# Many runs as jobs, on this machine's cores or a Dask cluster
# (docs/cluster.md), and the forecast study and chains on them.
from .distributed import GibbsJob, Job, JobError, RunResults, run_many  # noqa: E402
from .study import (  # noqa: E402
    OriginJob, SamplerJob, StudyResult, plot_study, run_chains, study_seed, tvp_forecast_study,
)

__all__ += [
    "run_many", "Job", "GibbsJob", "JobError", "RunResults",
    "tvp_forecast_study", "OriginJob", "SamplerJob", "StudyResult", "plot_study", "run_chains", "study_seed",
]

# The pool's workers end with the interpreter, as they end with the plug-in.
_atexit.register(_core.stop_thread_pool)

# Each routine's outputs, in Octave's order (tvpgibbs, with one output, a
# dict of its draws, has no nout).
OUTPUTS = {
    "vexlo": ("Btt", "Ptt", "Ptt1", "rcondF", "loglik"),
    "tramid": ("Btt", "Ptt", "Ptt1", "rcondF", "loglik"),
    "quorvel": ("Bdraw", "Jflag", "Jval", "rcond"),
    "plindor": ("W", "E"),
    "vexsim": ("Bdraw", "loglik", "rcondF", "jitterP0"),
    "tramsim": ("Bdraw", "loglik", "rcondF", "jitterP0", "jitterQ"),
    "tvpforecast": ("Y", "mean", "logh", "A"),
}

# The routines, one per plug-in.
ROUTINES = tuple(sorted(OUTPUTS)) + ("tvpgibbs",)

# The named tuple of the first k outputs of each routine, k >= 2.
_RESULTS = {
    (name, k): _namedtuple(name.capitalize() + "Result", fields[:k])
    for name, fields in OUTPUTS.items()
    for k in range(2, len(fields) + 1)
}


def _result(name, nout, outputs):
    return outputs if nout == 1 else _RESULTS[name, nout](*outputs)


def thread_count():
    """The number of threads a call works on (TVP_THREADS, OMP_NUM_THREADS or the cores)."""
    return _core.thread_count()


def vexlo(Y, Z, B, V, A, H, b0, P0, T, n, p, *, nout=1):
    """The forward filter with Q_t = B^-1 diag(V(t+1, :)) B^-T.

    vexlo(Y, Z, B, V, A, H, b0, P0, T, n, p, nout=1)
      -> Btt [, Ptt, Ptt1, rcondF, loglik]

    Y n x T, Z K x n x T, B K x K, V (T+1) x K, A n x n, H (T+1) x n,
    b0 K x 1, P0 K x K, with K = n (n p + 1). Returns Btt (K x T), and with
    nout up to 5 a named tuple (Btt, Ptt K x K x T, Ptt1 K x K x T,
    rcondF T x 1, loglik T x 1). Without Ptt and Ptt1 the filter keeps one
    period's covariances, not T.
    """
    return _result("vexlo", nout, _core.vexlo(Y, Z, B, V, A, H, b0, P0, T, n, p, nout))


def tramid(Y, Z, Q, A, H, b0, P0, T, n, p, *, nout=1):
    """The forward filter with one state innovation covariance Q (K x K).

    tramid(Y, Z, Q, A, H, b0, P0, T, n, p, nout=1)
      -> Btt [, Ptt, Ptt1, rcondF, loglik]

    The arguments and outputs are vexlo's, with Q in place of B and V.
    """
    return _result("tramid", nout, _core.tramid(Y, Z, Q, A, H, b0, P0, T, n, p, nout))


def quorvel(Btt, Ptt, Ptt1, T, n, p, seed=None, *, nout=1):
    """The backward sampler: one draw of the states from the filter's series.

    quorvel(Btt, Ptt, Ptt1, T, n, p, seed=None, nout=1)
      -> Bdraw [, Jflag, Jval, rcond]

    Btt K x T, Ptt and Ptt1 K x K x T. Bdraw is K x T; Jflag, Jval and rcond
    are T x 1 (the jitter flag and value of each period's factorisation, and
    the reciprocal condition estimate of each inversion). The deviates come
    from quorvel's stream; a seed reseeds it before the first deviate.
    """
    return _result("quorvel", nout, _core.quorvel(Btt, Ptt, Ptt1, T, n, p, seed, nout))


def plindor(C, *, nout=1):
    """The jittered lower Cholesky factor of the m x m matrix in the first m
    columns of C (m = rows of C).

    plindor(C, nout=1) -> W [, E]

    W is m x m, E (1 x 1) the jitter added to the diagonal.
    """
    return _result("plindor", nout, _core.plindor(C, nout))


def vexsim(Y, Z, B, V, A, H, b0, P0, T, n, p, seed=None, *, nout=1):
    """The simulation smoother with Q_t = B^-1 diag(V(t+1, :)) B^-T.

    vexsim(Y, Z, B, V, A, H, b0, P0, T, n, p, seed=None, nout=1)
      -> Bdraw [, loglik, rcondF, jitterP0]

    The arguments are vexlo's and a seed. Bdraw is K x T, loglik and rcondF
    T x 1, jitterP0 1 x 1. The log densities are computed only when asked for.
    """
    return _result("vexsim", nout, _core.vexsim(Y, Z, B, V, A, H, b0, P0, T, n, p, seed, nout))


def tramsim(Y, Z, Q, A, H, b0, P0, T, n, p, seed=None, *, nout=1):
    """The simulation smoother with one state innovation covariance Q.

    tramsim(Y, Z, Q, A, H, b0, P0, T, n, p, seed=None, nout=1)
      -> Bdraw [, loglik, rcondF, jitterP0, jitterQ]

    The arguments are tramid's and a seed; the outputs vexsim's and jitterQ
    (1 x 1), the jitter Q's factorisation needed.
    """
    return _result("tramsim", nout, _core.tramsim(Y, Z, Q, A, H, b0, P0, T, n, p, seed, nout))


def tvpforecast(beta, Q, S, logh, W, lags, n, p, N, h, M, model, hold, seed=None, SA=None, B=None, logv=None,
                Wv=None, *, nout=1):
    """Predictive paths of a TVP-VAR from N draws of its state at period T.

    tvpforecast(beta, Q, S, logh, W, lags, n, p, N, h, M, model, hold,
                seed=None, SA=None, B=None, logv=None, Wv=None, nout=1)
        -> Y [, mean, logh, A]

    The arguments are those of the Octave plug-in (help tvpforecast): model
    0 homoskedastic (S is Sigma), 1 stochastic volatility (S is A), 2
    stochastic volatility with drifting A_t (S is A_T, SA the blocks S_i of
    A's steps packed, m x N); hold 1 keeps the coefficients, log-volatilities
    and A at period T. Y, mean and logh are n x h x (N*M), slice j + N*m path
    m of draw j (0-based); A is n x n x h x (N*M). B (K x K, or K x K x N),
    logv (K x N, log v_T) and Wv (K x N), given together, make the
    coefficients' variances drift as in a coefficient_sv model, Q_t =
    inv(B) diag(v_t) inv(B)', in place of Q, whatever the model.
    """
    return _result("tvpforecast", nout,
                   _core.tvpforecast(beta, Q, S, logh, W, lags, n, p, N, h, M, model, hold, seed, SA, B, logv, Wv,
                                     nout))


def tvpgibbs(Y, Z, prior, settings, T, n, p):
    """A whole run of the compiled Gibbs sampler of the TVP-VAR: its chains,
    burn-in and thinning; the kept draws.

    tvpgibbs(Y, Z, prior, settings, T, n, p) -> dict of draws

    Y n x T and Z K x n x T as the filters take them. ``prior`` is a mapping
    (a dict) with the fields of the toolbox's prior (tvp_training_prior),
    those the model reads: b0 (K), P0 (K x K); for a constant Q S_Q (K x K)
    and nu_Q, for a drifting one B (K x K), logv_mean, logv_var and S_Wv (K
    each) and nu_Wv; for the homoskedastic model S_S (n x n) and nu_S; for
    stochastic volatility a0
    and Va0 (lists of n arrays, element i (0-based, i >= 1) row i+1 of A's
    prior mean, i elements, and its i x i covariance; element 0 is not read),
    logh_mean, logh_var and S_W (n each) and nu_W; with drifting A_t also
    S_A (a list like Va0: element i the i x i scale of row i+1's S) and nu_A
    (n, element 0 not read). ``settings`` is a mapping
    or None, every field optional, with the names and defaults of Octave's
    tvpgibbs: model ('sv' or 'homoskedastic'), state_covariance ('constant'
    or 'drifting'), path ('smoother' or 'filter'), drifting_A (a bool, or 0 or 1),
    mixture (10 or 7), offset, sweeps (2000), burnin (sweeps // 4), thin
    (1), thin_path (1), seed, chains (1), first_chain (0), every (0: no
    progress lines), store (a list of names, or one name). Counts are
    Python ints, numpy integers or floats holding one; texts are str.

    Returns a dict of float64 arrays in Fortran order, as Octave's struct:
    each kept quantity (beta K x T x Np x C, beta0 K x N x C, Q K x K x N x C,
    Sigma or A n x n x N x C (A n x n x T x N x C and S with drifting A_t),
    logh n x T x Np x C, logh0 and W n x N x C, logv K x T x Np x C, logv0
    and Wv K x N x C; N the kept draws of a chain, Np = N // thin_path those
    of the paths, C the chains), then jittered and jitter_max (1 x C). With
    a seed the draws are Octave's bit for bit.

    Errors are TvpError "tvpgibbs:badPrior", "tvpgibbs:badSetting", ... as
    in Octave. Every ``every`` sweeps a progress line goes to sys.stdout.
    The GIL is released during the run; Ctrl-C stops it before the next
    sweep and raises KeyboardInterrupt.
    """
    return _core.tvpgibbs(Y, Z, prior, settings, T, n, p)
