"""Forecasts of a tvp_var posterior over the compiled tvpforecast (the
toolbox's tvp_forecast): predictive draws, their mean and quantiles,
conditional forecasts and log predictive scores."""

import math

import numpy as np

from ._errors import TvpError
from .diagnostics import quantiles as _quantiles
from .irf import A_at

DEFAULTS = {"paths": 1, "hold": False, "seed": 2026, "quantiles": (0.05, 0.16, 0.5, 0.84, 0.95),
            "conditions": None, "realised": None}


class Forecast:
    """Predictive draws of y_(T+1)..y_(T+h) (tvp_forecast's output).

      draws      xarray DataArray (chain, draw, path, horizon, variable):
                 y_(T+s) of path m of a kept draw (horizon s = 1..h)
      mean       DataArray (horizon, variable), the mean of the draws
      quantiles  DataArray (quantile, horizon, variable), their quantiles
                 (tvp_quantiles) at probs
      raw        tvpforecast's outputs in Octave's layout (Y, mean, logh:
                 n x h x (N*M), slice j + N*m path m of draw j), and draws
                 n x h x N x M as Octave's fc.draws
      probs, horizon, paths, hold, conditions (h x n or None), names,
      history (n x T, the data of the model), dates (the periods'),
      future (the dates of T+1..T+h), log_score (with realised: marginal
      n x h and joint h, as Octave's; also as log_score_frame)
    """

    def plot(self, file=None, **options):
        """The fan chart of each variable (tvp_plot_forecast); see
        tvpmex.plots.plot_forecast."""
        from .plots import plot_forecast
        return plot_forecast(self, file=file, **options)


def _future_dates(dates, h):
    try:
        import pandas as pd
        if isinstance(dates, pd.PeriodIndex):
            return [dates[-1] + s for s in range(1, h + 1)]
        if isinstance(dates, pd.DatetimeIndex):
            step = dates[-1] - dates[-2] if len(dates) > 1 else pd.Timedelta(days=1)
            return [dates[-1] + s * step for s in range(1, h + 1)]
    except ImportError:  # pragma: no cover
        pass
    values = np.asarray(dates, dtype=np.float64)
    step = values[-1] - values[-2] if values.size > 1 else 1.0
    return list(values[-1] + step * np.arange(1, h + 1))


def _whole(x):
    from .model import _is_whole
    return _is_whole(x)


def _check_targets(x, h, n, identifier, name):
    if x is None:
        return None
    a = np.asarray(x)
    if a.dtype.kind not in "iuf" or a.shape != (h, n) or np.any(np.isinf(a)):
        raise TvpError(identifier, "%s must be a real h x n = %d x %d matrix, NaN where free" % (name, h, n))
    return np.asarray(a, dtype=np.float64)


def forecast(post, h, **options):
    """Predictive draws of y_(T+1)..y_(T+h) from a tvp_var posterior: the
    toolbox's tvp_forecast over the compiled tvpforecast.

        fc = post.forecast(8, paths=5)

    For each kept draw, ``paths`` paths of the next h periods are simulated
    by tvpforecast from the draw's state at the last period T: the
    coefficients drift by their random walk with the draw's Q, the
    log-volatilities by theirs with its W and, with drifting_A, each free
    row of A_t by its own with the draw's S_i (tvpforecast's model 2), over
    the horizon; with hold=True they stay at their period-T values. The
    same seed gives Octave's draws bit for bit. For a coefficient_sv
    posterior (Q_t = inv(B) diag(v_t) inv(B)', B = post.prior["B"]) the
    coefficients' variances drift too: log v from the draw's logv at T by
    its random walk with Wv, then beta by inv(B) (exp(log v/2) z); Q is
    then not needed. Held or conditioned, every draw stays at period T.

    Options (defaults): paths (1), hold (False), seed (2026), quantiles
    ((0.05, 0.16, 0.5, 0.84, 0.95)), conditions (h x n, the values the
    variables take at T+1..T+h, NaN where free: a conditional forecast, the
    coefficients and covariance held at period T), realised (h x n realised
    values, NaN where unknown: the log predictive scores). Returns a
    Forecast.

    Errors: tvp_forecast:badHorizon, :badOption, :badConditions,
    :badRealised, :notStored, and those of tvpforecast.
    """
    for name in options:
        if name not in DEFAULTS:
            raise TvpError("tvp_forecast:badOption", "unknown option '%s'; the options are %s"
                           % (name, ", ".join(DEFAULTS)))
    opt = dict(DEFAULTS, **options)
    if not _whole(h) or h < 1:
        raise TvpError("tvp_forecast:badHorizon", "the horizon must be a whole number of at least 1")
    h = int(h)
    if not _whole(opt["paths"]) or opt["paths"] < 1:
        raise TvpError("tvp_forecast:badOption", "paths must be a whole number of at least 1")
    hold = opt["hold"]
    if np.size(hold) != 1 or np.asarray(hold).dtype.kind not in "biuf":
        raise TvpError("tvp_forecast:badOption", "hold must be true or false")
    n, p, T, K = post.d.n, post.d.p, post.d.T, post.d.K
    conditions = _check_targets(opt["conditions"], h, n, "tvp_forecast:badConditions", "conditions")
    realised = _check_targets(opt["realised"], h, n, "tvp_forecast:badRealised", "realised")
    conditioned = conditions is not None
    scored = realised is not None
    hold_state = bool(np.asarray(hold).reshape(())) or conditioned
    if conditioned and scored:
        raise TvpError("tvp_forecast:badOption", "realised and conditions together: score the unconditional forecast")
    if conditioned and np.all(np.isnan(conditions)):
        raise TvpError("tvp_forecast:badConditions", "conditions has no condition (every element NaN)")
    sv = post.settings["model"] == "sv"
    drifting_A = sv and bool(post.settings.get("drifting_A"))
    varying = bool(post.settings.get("coefficient_sv")) and not hold_state   # the coefficients' variances drift
    needed = ["beta"] + ([] if hold_state else (["logv", "Wv"] if varying else ["Q"]))
    needed += (["A", "logh"] + ([] if hold_state else ["W"] + (["S"] if drifting_A else []))) if sv else ["Sigma"]
    missing = [q for q in needed if q not in post.raw]
    if missing:
        raise TvpError("tvp_forecast:notStored", "the draws of %s were not stored" % ", ".join(missing))

    raw = post.raw
    N = post.kept
    M = int(opt["paths"])
    F = np.asfortranarray
    empty = np.zeros((0, 0), order="F")
    beta = F(raw["beta"][:, T - 1].reshape(K, N, order="F"))
    Q = F(raw["Q"].reshape(K, K, N, order="F")) if not hold_state and not varying else empty
    logh = W = empty
    SA = None                                # the blocks S_i of each draw, packed (drifting A_t)
    model = 2 if drifting_A else int(sv)
    if drifting_A and not hold_state:
        SA = F(raw["S"].reshape(-1, N, order="F"))
    if sv:
        S = F(A_at(post, T - 1))
        logh = F(raw["logh"][:, T - 1].reshape(n, N, order="F"))
        if not hold_state:
            W = F(raw["W"].reshape(n, N, order="F"))
    else:
        S = F(raw["Sigma"].reshape(n, n, N, order="F"))
    coefficient = {}                         # B, log v_T and Wv (after SA)
    if varying:
        coefficient = {"B": F(np.asarray(post.prior["B"], dtype=np.float64)),
                       "logv": F(raw["logv"][:, T - 1].reshape(K, N, order="F")),
                       "Wv": F(raw["Wv"].reshape(K, N, order="F"))}
    lags = np.zeros((n, p), order="F")       # column l is y_(T+1-l)
    if p > 0:
        lags[:, 0] = post.d.Y[:, T - 1]
        for lag in range(2, p + 1):          # lag l-1 of period T: X(T, 1 + (l-2)*n + (1:n))
            lags[:, lag - 1] = post.d.X[T - 1, 1 + (lag - 2) * n:1 + (lag - 1) * n]
    from . import tvpforecast
    path_A = None
    if scored and not hold_state and drifting_A:     # each step's A_(T+s), for the path scores
        Y, cond_mean, path_logh, path_A = tvpforecast(beta, Q, S, logh, W, lags, n, p, N, h, M, model,
                                                      int(hold_state), opt["seed"], SA, nout=4, **coefficient)
    else:
        Y, cond_mean, path_logh = tvpforecast(beta, Q, S, logh, W, lags, n, p, N, h, M, model, int(hold_state),
                                              opt["seed"], SA, nout=3, **coefficient)
    draws = np.array(Y.reshape(n, h, N, M, order="F"), order="F")    # slice j + N*m is path m of draw j

    if conditioned or (scored and hold_state):
        Sigmas = _covariances(post, sv, T, n, N)
        Bt = beta.reshape(post.d.k, n, N, order="F")
    if conditioned:
        target = conditions.reshape(-1)                        # stacked index i + n*s (s 0-based)
        c = np.flatnonzero(~np.isnan(target))
        for j in range(N):
            _, Omega = _held_moments(Bt[:, :, j], Sigmas[j], lags, n, p, h)
            G = np.linalg.solve(Omega[np.ix_(c, c)].T, Omega[:, c].T).T
            for m in range(M):
                y0 = draws[:, :, j, m].reshape(-1, order="F")
                y = y0 + G @ (target[c] - y0[c])
                y[c] = target[c]
                draws[:, :, j, m] = y.reshape(n, h, order="F")

    fc = Forecast()
    flat = draws.reshape(n, h, N * M, order="F")
    probs = tuple(float(u) for u in np.atleast_1d(opt["quantiles"]))
    fc.raw = {"Y": Y, "mean": cond_mean, "logh": path_logh, "draws": draws}
    fc.probs = probs
    fc.horizon = h
    fc.paths = M
    fc.hold = hold_state
    fc.conditions = conditions
    fc.names = list(post.names)
    fc.history = post.d.Y
    fc.dates = post.dates
    fc.future = _future_dates(post.dates, h)
    mean = flat.mean(axis=2)
    q = _quantiles(flat, probs, axis=2)
    _label(fc, post, draws, mean, q)
    if scored:
        realised_t = realised.T                                # n x h
        if hold_state:
            fc.log_score = _held_scores(Bt, Sigmas, lags, n, p, h, N, realised_t)
        else:
            fc.log_score = _path_scores(cond_mean, path_logh, path_A, post, sv, n, h, N, M, realised_t)
        import pandas as pd
        frame = pd.DataFrame(fc.log_score["marginal"].T, columns=fc.names, index=pd.Index(range(1, h + 1),
                                                                                            name="horizon"))
        frame["joint"] = fc.log_score["joint"]
        fc.log_score_frame = frame
    return fc


def _label(fc, post, draws, mean, q):
    import xarray as xr

    n, h, N, M = draws.shape
    C = post.chains
    coords = {"chain": np.arange(C), "draw": np.arange(N // C), "path": np.arange(M), "horizon": np.arange(1, h + 1),
              "variable": fc.names}
    # draws[i, s, c*N/C + j, m] -> (chain c, draw j, path m, horizon s, variable i)
    fc.draws = xr.DataArray(np.transpose(draws.reshape(n, h, N // C, C, M, order="F"), (3, 2, 4, 1, 0)),
                            dims=("chain", "draw", "path", "horizon", "variable"), coords=coords)
    fc.mean = xr.DataArray(mean.T, dims=("horizon", "variable"),
                           coords={"horizon": coords["horizon"], "variable": fc.names})
    fc.quantiles = xr.DataArray(np.transpose(q, (2, 1, 0)), dims=("quantile", "horizon", "variable"),
                                coords={"quantile": list(fc.probs), "horizon": coords["horizon"],
                                        "variable": fc.names})
    fc.quantile_array = q                     # n x h x len(probs), as Octave's fc.quantiles
    fc.mean_array = mean                      # n x h, as Octave's fc.mean


def _covariances(post, sv, T, n, N):
    # Sigma_T of each draw (N x n x n): Sigma, or inv(A) diag(h_T) inv(A)'.
    if not sv:
        return post.raw["Sigma"].reshape(n, n, N, order="F").transpose(2, 0, 1)
    A = A_at(post, T - 1).transpose(2, 0, 1)
    s = np.exp(post.raw["logh"][:, T - 1].reshape(n, N, order="F").T / 2)
    P = np.linalg.solve(A, s[:, :, None] * np.eye(n))
    return P @ np.transpose(P, (0, 2, 1))


def _held_moments(B, Sigma, lags, n, p, h):
    # The h-step predictive of the VAR y = B'x + e, cov(e) = Sigma, from the
    # lags: mu (n x h) and Omega (n h x n h), element (i + n s, i2 + n t)
    # that of y_i,T+s+1 and y_i2,T+t+1. With Psi_0 = I and Psi_s = sum_l
    # A_l Psi_(s-l), y_(T+s) - mu_s = sum_(r=1..s) Psi_(s-r) e_r.
    A = np.zeros((max(p, 1), n, n))
    for lag in range(1, p + 1):
        A[lag - 1] = B[1 + (lag - 1) * n:1 + lag * n, :].T
    c = B[0, :]
    mu = np.zeros((n, h))
    window = lags.copy()
    for s in range(h):
        m = c.copy()
        for lag in range(p):
            m = m + A[lag] @ window[:, lag]
        mu[:, s] = m
        if p > 0:
            window = np.column_stack([m, window[:, :-1]])
    Psi = np.zeros((h, n, n))
    Psi[0] = np.eye(n)
    for s in range(1, h):
        for lag in range(1, min(s, p) + 1):
            Psi[s] += A[lag - 1] @ Psi[s - lag]
    R = np.zeros((n * h, n * h))             # block (s, r) = Psi_(s-r), r <= s
    for s in range(h):
        for r in range(s + 1):
            R[s * n:(s + 1) * n, r * n:(r + 1) * n] = Psi[s - r]
    Omega = R @ np.kron(np.eye(h), Sigma) @ R.T
    return mu, (Omega + Omega.T) / 2


def _gaussian_logs(r, Sigma):
    # Log densities of the residual r under N(0, Sigma): each element alone,
    # and all jointly (NaN if any element is NaN).
    v = np.diag(Sigma)
    marginal = -0.5 * (math.log(2 * math.pi) + np.log(v) + r ** 2 / v)
    if np.any(np.isnan(r)):
        return marginal, np.nan
    L = np.linalg.cholesky(Sigma)
    u = np.linalg.solve(L, r)
    return marginal, -0.5 * (r.size * math.log(2 * math.pi) + 2 * np.sum(np.log(np.diag(L))) + u @ u)


def _log_mean_exp(x, axis):
    # log(mean(exp(x))) along axis, the largest term taken out first; NaN stays NaN.
    with np.errstate(invalid="ignore"):
        top = np.max(x, axis=axis)
    safe = np.where(np.isfinite(top), top, 0.0)
    with np.errstate(divide="ignore", invalid="ignore"):
        y = safe + np.log(np.mean(np.exp(x - np.expand_dims(safe, axis)), axis=axis))
    y[np.isnan(top)] = np.nan
    return y


def _held_scores(Bt, Sigmas, lags, n, p, h, N, realised):
    marginal = np.zeros((n, h, N))
    joint = np.zeros((h, N))
    for j in range(N):
        mu, Omega = _held_moments(Bt[:, :, j], Sigmas[j], lags, n, p, h)
        for s in range(h):
            block = slice(s * n, (s + 1) * n)
            marginal[:, s, j], joint[s, j] = _gaussian_logs(realised[:, s] - mu[:, s], Omega[block, block])
    return {"marginal": _log_mean_exp(marginal, 2), "joint": _log_mean_exp(joint, 1)}


def _path_scores(cond_mean, path_logh, path_A, post, sv, n, h, N, M, realised):
    # Each step's Gaussian given the path before it; A the path's A_(T+s)
    # (path_A, drifting A_t) or the draw's A_T.
    marginal = np.zeros((n, h, N * M))
    joint = np.zeros((h, N * M))
    A = A_at(post, post.d.T - 1) if sv else None
    Sig = post.raw["Sigma"].reshape(n, n, N, order="F") if not sv else None
    for q in range(N * M):
        j = q % N                                  # slice j + N*m
        for s in range(h):
            if sv:
                At = path_A[:, :, s, q] if path_A is not None else A[:, :, j]
                P = np.linalg.solve(At, np.diag(np.exp(path_logh[:, s, q] / 2)))
                Sigma = P @ P.T
            else:
                Sigma = Sig[:, :, j]
            marginal[:, s, q], joint[s, q] = _gaussian_logs(realised[:, s] - cond_mean[:, s, q], Sigma)
    return {"marginal": _log_mean_exp(marginal, 2), "joint": _log_mean_exp(joint, 1)}
