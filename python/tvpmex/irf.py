"""Impulse responses of a tvp_var posterior at chosen dates, recursive
identification (the toolbox's tvp_irf)."""

import numpy as np

from ._errors import TvpError
from .diagnostics import quantiles


def period_index(post, date, caller):
    """The 0-based period of a date among post.dates: a number within 1e-9
    (Octave's rule), or a label of the dates' index (a Period, a Timestamp,
    or a text such as '1975Q1' that the index reads)."""
    dates = post.dates
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover
        pd = None
    if pd is not None and isinstance(dates, pd.Index) and not pd.api.types.is_numeric_dtype(dates):
        try:
            hit = dates.get_loc(date)
            if isinstance(hit, (int, np.integer)):
                return int(hit)
        except (KeyError, TypeError, ValueError):
            pass
    else:
        values = np.asarray(dates, dtype=np.float64)
        try:
            hits = np.flatnonzero(np.abs(values - float(date)) < 1e-9)
        except (TypeError, ValueError):
            hits = []
        if len(hits):
            return int(hits[0])
    raise TvpError(caller + ":badDate", "the date %s is not one of the sample's (%s to %s)"
                   % (date, dates[0], dates[-1]))


def _lag_matrices(beta, n, p):
    # beta K x m (the layout of tvp_var_data) -> A (m, p, n, n): A[j, l-1, i, v]
    # is the coefficient of y_v(t-l) in equation i of draw j.
    k = n * p + 1
    m = beta.shape[1]
    Bt = beta.reshape(k, n, m, order="F")               # Bt[:, i, j]: equation i of draw j
    A = np.empty((m, max(p, 1), n, n))
    for lag in range(1, p + 1):
        # Rows 1 + (l-1)*n + (0..n-1) of Bt are the coefficients of y_(t-l).
        A[:, lag - 1] = np.transpose(Bt[1 + (lag - 1) * n:1 + lag * n], (2, 1, 0))
    return A


def A_at(post, t):
    """A of every kept draw at period t (0-based), n x n x N*C: the stored A
    itself, or its period t where A has a value per period."""
    A = post.raw["A"]
    n = post.d.n
    if A.ndim == 5:                                     # n x n x T x N x C
        A = A[:, :, t]
    return A.reshape(n, n, -1, order="F")


def impact_matrices(post, t):
    """P_t of every kept draw (N*C x n x n, Octave's draw order: chain by
    chain): the lower Cholesky factor of Sigma_t, inv(A) diag(exp(logh_t/2))
    for the stochastic-volatility model."""
    n = post.d.n
    if post.settings["model"] == "sv":
        A = A_at(post, t).transpose(2, 0, 1)
        s = np.exp(post.raw["logh"][:, t].reshape(n, -1, order="F").T / 2)      # N*C x n
        return np.linalg.solve(A, s[:, :, None] * np.eye(n))
    Sigma = post.raw["Sigma"].reshape(n, n, -1, order="F").transpose(2, 0, 1)
    return np.linalg.cholesky(Sigma)


class Irf:
    """Impulse responses (tvp_irf's output).

      draws    xarray DataArray (chain, draw, date, horizon, variable, shock):
               the response of variable i to shock j, s periods after it
      median, lo, hi   DataArrays (date, horizon, variable, shock): the
               posterior median and band over all kept draws
      dates, periods (their 0-based indices among the posterior's dates),
      horizon, bands, names, shock_size
    """

    def __init__(self, post, dates, periods, horizon, bands, shock_size, draws):
        import xarray as xr

        C, N = post.chains, post.draws_per_chain
        nd, n = len(periods), post.d.n
        coords = {"chain": np.arange(C), "draw": np.arange(N), "date": dates, "horizon": np.arange(horizon + 1),
                  "variable": post.names, "shock": post.names}
        # draws is (N*C, nd, H, n, n), chain by chain along the first axis.
        self.draws = xr.DataArray(draws.reshape(C, N, nd, horizon + 1, n, n),
                                  dims=("chain", "draw", "date", "horizon", "variable", "shock"), coords=coords)
        flat = draws
        self.median = self._summary(quantiles(flat, [0.5], axis=0)[0], coords)
        band = quantiles(flat, list(bands), axis=0)
        self.lo = self._summary(band[0], coords)
        self.hi = self._summary(band[-1], coords)
        self.dates = list(dates)
        self.periods = list(periods)
        self.horizon = horizon
        self.bands = tuple(bands)
        self.names = list(post.names)
        self.shock_size = shock_size

    @staticmethod
    def _summary(values, coords):
        import xarray as xr
        return xr.DataArray(values, dims=("date", "horizon", "variable", "shock"),
                            coords={k: coords[k] for k in ("date", "horizon", "variable", "shock")})

    def plot(self, shock=0, file=None, **options):
        """The responses to one shock (its index or name) at each date
        (tvp_plot_irf); see tvpmex.plots.plot_irf."""
        from .plots import plot_irf
        return plot_irf(self, shock, file=file, **options)


def irf(post, dates, horizon, bands=(0.16, 0.84), shock_size="sd"):
    """Impulse responses at chosen dates, recursive identification: the
    toolbox's tvp_irf on a tvp_var posterior.

        r = post.irf(['1975Q1', '2005Q1'], 20)

    At each date t and each kept draw, the VAR of that period is identified
    recursively: shocks e = P_t w, P_t the lower Cholesky factor of Sigma_t
    (inv(A) diag(sqrt(h_t)) for 'sv'), so the variables' order is the
    shocks'. With Psi_0 = I and Psi_s = sum_(l <= min(s, p)) A_l,t Psi_(s-l),
    the response at horizon s is Psi_s P_t; the coefficients are those of
    the date, held over the horizon. shock_size 'unit' scales each shock to
    move its own variable by 1 on impact. Returns an Irf.

    Errors: tvp_irf:badOption, :badHorizon, :notStored, :badDate.
    """
    if shock_size not in ("sd", "unit"):
        raise TvpError("tvp_irf:badOption", "shock_size is 'sd' or 'unit'")
    from .model import _is_whole
    if not _is_whole(horizon) or horizon < 0:
        raise TvpError("tvp_irf:badHorizon", "the horizon must be a whole number of at least 0")
    horizon = int(horizon)
    sv = post.settings["model"] == "sv"
    needed = ["beta"] + (["A", "logh"] if sv else ["Sigma"])
    missing = [q for q in needed if q not in post.raw]
    if missing:
        raise TvpError("tvp_irf:notStored", "the draws of %s were not stored" % ", ".join(missing))
    if np.ndim(dates) == 0 or isinstance(dates, str):
        dates = [dates]
    dates = list(dates)
    periods = [period_index(post, date, "tvp_irf") for date in dates]
    n, p, K = post.d.n, post.d.p, post.d.K
    H = horizon + 1
    NC = post.kept
    out = np.empty((NC, len(periods), H, n, n))
    for k, t in enumerate(periods):
        Alag = _lag_matrices(post.raw["beta"][:, t].reshape(K, NC, order="F"), n, p)
        P = impact_matrices(post, t)
        if shock_size == "unit":
            P = P / np.diagonal(P, axis1=1, axis2=2)[:, None, :]
        Psi = np.zeros((NC, H, n, n))
        Psi[:, 0] = np.eye(n)
        for s in range(1, H):
            for lag in range(1, min(s, p) + 1):
                Psi[:, s] += Alag[:, lag - 1] @ Psi[:, s - lag]
        out[:, k] = Psi @ P[:, None]
    # The dates as the posterior's index holds them (a PeriodIndex stays one,
    # so that r.median.sel(date='1975Q1') reads).
    labels = post.dates[periods] if hasattr(post.dates, "take") and not isinstance(post.dates, np.ndarray) \
        else [post.dates[t] for t in periods]
    return Irf(post, labels, periods, horizon, bands, shock_size, out)
