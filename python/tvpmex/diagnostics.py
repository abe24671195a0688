"""Convergence and efficiency of MCMC draws, as the toolbox computes them:
rank-normalised split-R-hat and bulk and tail effective sample sizes across
chains (tvp_rhat_ess), inefficiency factors (tvp_ineff) and the sample
quantiles of the toolbox (tvp_quantiles), on numpy arrays.
"""

import math

import numpy as np

from ._errors import TvpError


def quantiles(x, probs, axis=-1):
    """tvp_quantiles: for each probability u, the quantile of the values of
    x along ``axis`` by linear interpolation between order statistics (with
    the N values sorted, u falls at position 1 + u (N - 1), 1-based). The
    result has the shape of x with that axis of len(probs), in their order.
    NaNs are not removed (they sort last)."""
    x = np.asarray(x, dtype=np.float64)
    probs = np.atleast_1d(np.asarray(probs, dtype=np.float64))
    if np.any((probs < 0) | (probs > 1)):
        raise TvpError("tvp_quantiles:badProb", "probabilities must lie in [0, 1]")
    sorted_ = np.sort(np.moveaxis(x, axis, 0), axis=0)
    N = sorted_.shape[0]
    if N == 0:
        raise TvpError("tvp_quantiles:empty", "no values along axis %d" % axis)
    pos = 1 + probs * (N - 1)
    lo = np.floor(pos).astype(np.intp)
    hi = np.minimum(lo + 1, N)
    w = pos - lo
    shape = (-1,) + (1,) * (sorted_.ndim - 1)
    wl = w.reshape(shape)
    q = (1 - wl) * sorted_[lo - 1] + wl * sorted_[hi - 1]
    exact = w == 0
    q[exact] = sorted_[lo[exact] - 1]
    return np.moveaxis(q, 0, axis)


def _norm_ppf(p):
    """Phi^-1(p), elementwise, by Wichura's AS241 (PPND16): relative error
    about 1e-16."""
    p = np.asarray(p, dtype=np.float64)
    q = p - 0.5
    out = np.empty_like(p)
    central = np.abs(q) <= 0.425
    qc = q[central]
    r = 0.180625 - qc * qc
    num = (((((((2.5090809287301226727e+3 * r + 3.3430575583588128105e+4) * r + 6.7265770927008700853e+4) * r
                + 4.5921953931549871457e+4) * r + 1.3731693765509461125e+4) * r + 1.9715909503065514427e+3) * r
            + 1.3314166789178437745e+2) * r + 3.3871328727963666080e+0) * qc
    den = (((((((5.2264952788528545610e+3 * r + 2.8729085735721942674e+4) * r + 3.9307895800092710610e+4) * r
                + 2.1213794301586595867e+4) * r + 5.3941960214247511077e+3) * r + 6.8718700749205790830e+2) * r
            + 4.2313330701600911252e+1) * r + 1.0)
    out[central] = num / den
    qt = q[~central]
    pt = p[~central]
    r = np.sqrt(-np.log(np.where(qt <= 0, pt, 1.0 - pt)))
    x = np.empty_like(r)
    near = r <= 5.0
    s = r[near] - 1.6
    num = (((((((7.74545014278341407640e-4 * s + 2.27238449892691845833e-2) * s + 2.41780725177450611770e-1) * s
                + 1.27045825245236838258e+0) * s + 3.64784832476320460504e+0) * s + 5.76949722146069140550e+0) * s
            + 4.63033784615654529590e+0) * s + 1.42343711074968357734e+0)
    den = (((((((1.05075007164441684324e-9 * s + 5.47593808499534494600e-4) * s + 1.51986665636164571966e-2) * s
                + 1.48103976427480074590e-1) * s + 6.89767334985100004550e-1) * s + 1.67638483018380384940e+0) * s
            + 2.05319162663775882187e+0) * s + 1.0)
    x[near] = num / den
    s = r[~near] - 5.0
    num = (((((((2.01033439929228813265e-7 * s + 2.71155556874348757815e-5) * s + 1.24266094738807843860e-3) * s
                + 2.65321895265761230930e-2) * s + 2.96560571828504891230e-1) * s + 1.78482653991729133580e+0) * s
            + 5.46378491116411436990e+0) * s + 6.65790464350110377720e+0)
    den = (((((((2.04426310338993978564e-15 * s + 1.42151175831644588870e-7) * s + 1.84631831751005468180e-5) * s
                + 7.86869131145613259100e-4) * s + 1.48753612908506148525e-2) * s + 1.36929880922735805310e-1) * s
            + 5.99832206555887937690e-1) * s + 1.0)
    x[~near] = num / den
    out[~central] = np.where(qt < 0, -x, x)
    return out


def _rank_normal(v):
    # v is N x M x k: the fractional ranks over the N M draws of each of the
    # k scalars (ties get the mean of their ranks), then Phi^-1 of
    # (r - 3/8) / (N M + 1/4).
    N, M, k = v.shape
    S = N * M
    flat = v.reshape(S, k)
    order = np.argsort(flat, axis=0, kind="stable")
    sorted_ = np.take_along_axis(flat, order, axis=0)
    position = np.arange(1, S + 1, dtype=np.float64)[:, None] * np.ones((1, k))
    starts = np.vstack([np.ones((1, k), bool), np.diff(sorted_, axis=0) != 0])
    ends = np.vstack([starts[1:], np.ones((1, k), bool)])
    first = np.maximum.accumulate(np.where(starts, position, 0.0), axis=0)
    last = np.where(ends, position, np.inf)
    last = np.minimum.accumulate(last[::-1], axis=0)[::-1]
    r = np.empty((S, k))
    np.put_along_axis(r, order, (first + last) / 2, axis=0)
    return _norm_ppf((r - 3.0 / 8.0) / (S + 1.0 / 4.0)).reshape(N, M, k)


def _variances(v):
    # v is N x M x k: W, var+ (k) and the chains' variances (M x k).
    N = v.shape[0]
    s2 = np.var(v, axis=0, ddof=1)
    W = s2.mean(axis=0)
    means = v.mean(axis=0)
    varplus = (N - 1) / N * W + np.var(means, axis=0, ddof=1)    # B/N is the variance of the means
    return W, varplus, s2


def _split_rhat(v):
    W, varplus, _ = _variances(v)
    with np.errstate(divide="ignore", invalid="ignore"):
        r = np.sqrt(varplus / W)
    r[~(varplus > 0)] = np.nan
    return r


def fft_length(least):
    """The smallest 2^a 3^b 5^c of at least ``least`` (b, c at most 4)."""
    best = 1 << max(0, math.ceil(math.log2(least))) if least > 1 else 1
    while best < least:
        best <<= 1
    for three in (1, 3, 9, 27, 81):
        for five in (1, 5, 25, 125, 625):
            m = three * five
            while m < least:
                m *= 2
            best = min(best, m)
    return best


def _ess(v):
    N, M, k = v.shape
    W, varplus, _ = _variances(v)
    c = v - v.mean(axis=0)
    nfft = fft_length(2 * N)               # padded against wrap-around
    f = np.fft.fft(c, nfft, axis=0)
    acov = np.real(np.fft.ifft(f.real ** 2 + f.imag ** 2, axis=0))[:N] / (N - 1)   # s_m^2 rho_tm
    with np.errstate(divide="ignore", invalid="ignore"):
        rho = 1 - (W - acov.mean(axis=1)) / varplus
    rho[0] = 1
    pairs = N // 2
    P = rho[0:2 * pairs:2] + rho[1:2 * pairs:2]
    positive = np.cumprod(P > 0, axis=0)   # up to the first pair that is not positive
    tau = -1 + 2 * np.sum(np.minimum.accumulate(P, axis=0) * positive, axis=0)
    tau = np.maximum(tau, 1 / math.log10(N * M))
    e = N * M / tau
    e[~(varplus > 0)] = np.nan
    return e


def rhat_ess(draws):
    """tvp_rhat_ess: the rank-normalised split-R-hat and the bulk and tail
    effective sample sizes across chains.

        rhat, ess_bulk, ess_tail = rhat_ess(draws)

    draws is S x C (S draws in sweep order of each of C chains of one
    scalar) or S x C x m (m scalars at once); each output has m elements.
    Each chain is split into its halves (the middle draw left out when S is
    odd); R-hat is the larger of that of the rank-normalised split chains
    and that of the folded draws |x - median|; ess_bulk is the ESS of the
    rank-normalised split chains (Geyer's initial monotone sequence), and
    ess_tail the smaller ESS of the split indicators of x <= q05 and x <=
    q95. A scalar that never varies, any draw that is not finite, or S < 4
    gives NaN. The measures of Vehtari, Gelman, Simpson, Carpenter and
    Buerkner (2021), as help tvp_rhat_ess gives them.
    """
    x = np.asarray(draws)
    if x.dtype.kind not in "iuf" or x.ndim > 3:
        raise TvpError("tvp_rhat_ess:badDraws", "draws must be a real S x C or S x C x m array")
    x = np.asarray(x, dtype=np.float64)
    while x.ndim < 3:
        x = x[..., None]
    S, C, m = x.shape
    rhat = np.full(m, np.nan)
    ess_bulk = rhat.copy()
    ess_tail = rhat.copy()
    if S < 4 or C < 1 or m == 0:
        return rhat, ess_bulk, ess_tail
    N = S // 2
    finite = np.all(np.isfinite(x), axis=0)
    with np.errstate(invalid="ignore"):
        ok = np.all(finite & (x.max(axis=0) > x.min(axis=0)), axis=0)
    if not ok.any():
        return rhat, ess_bulk, ess_tail
    xk = x[:, :, ok]
    k = xk.shape[2]

    def split(v):
        # split chain 2c is chain c's first half, 2c + 1 its second
        return np.stack([v[:N], v[S - N:]], axis=2).reshape(N, 2 * C, k)

    z = _rank_normal(split(xk))
    q = quantiles(xk.reshape(S * C, k), [0.05, 0.5, 0.95], axis=0)   # (its 0.5 is the median)
    folded = _rank_normal(split(np.abs(xk - q[1][None, None, :])))
    rhat[ok] = np.fmax(_split_rhat(z), _split_rhat(folded))
    ess_bulk[ok] = _ess(z)
    low = (xk <= q[0][None, None, :]).astype(np.float64)
    high = (xk <= q[2][None, None, :]).astype(np.float64)
    ess_tail[ok] = np.fmin(_ess(split(low)), _ess(split(high)))
    return rhat, ess_bulk, ess_tail


def ineff(x):
    """tvp_ineff: the inefficiency factors and effective sample sizes of m
    chains of N draws (x N x m, column j the draws of quantity j in sweep
    order), by Geyer's initial monotone sequence; a chain with no variation
    gets NaN. Returns (ineff, ess), m each."""
    x = np.asarray(x, dtype=np.float64)
    if x.ndim == 1:
        x = x[:, None]
    N, m = x.shape
    out = np.full(m, np.nan)
    if N < 4:
        return out, out.copy()
    nfft = 1 << math.ceil(math.log2(2 * N))
    # A block of columns at a time, so that the transforms hold at most 2^22
    # complex numbers each whatever m is (tvp_ineff does the same).
    block = max(1, (1 << 22) // nfft)
    for first in range(0, m, block):
        cols = slice(first, min(m, first + block))
        xb = x[:, cols]
        xc = xb - xb.mean(axis=0)
        f = np.fft.fft(xc, nfft, axis=0)
        acov = np.real(np.fft.ifft(f * np.conj(f), axis=0))[:N] / N
        del f
        good = (acov[0] > 0) & np.all(np.isfinite(xb), axis=0)
        with np.errstate(divide="ignore", invalid="ignore"):
            rho = acov / acov[0]
        pairs = N // 2
        G = rho[0:2 * pairs:2] + rho[1:2 * pairs:2]
        G = np.minimum.accumulate(G, axis=0)
        positive = np.cumprod(G > 0, axis=0).astype(bool)
        total = np.sum(np.where(positive, G, 0.0), axis=0)
        value = np.maximum(-1 + 2 * total, 1 / N)
        out[cols] = np.where(good, value, np.nan)
    return out, N / out
