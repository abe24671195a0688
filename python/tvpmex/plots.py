"""Plots of a tvp_var posterior, its impulse responses and its forecasts
(the toolbox's tvp_plot_paths, tvp_plot_irf, tvp_plot_forecast) with
matplotlib.

Each function builds a matplotlib Figure of its own, without pyplot, so it
works without a display (the figure renders with Agg) and leaves pyplot's
current figure alone; it returns the Figure (a notebook shows it) and, given
a file, saves it there first (the format from the file's extension).
"""

import numpy as np

from ._errors import TvpError

BAND = (0.80, 0.86, 1.00)
LINE = (0.00, 0.30, 0.75)


def _figure(size):
    from matplotlib.figure import Figure
    return Figure(figsize=size, layout="constrained")


def _finish(fig, file):
    if file is not None:
        fig.savefig(file, dpi=100)
    return fig


def _axis_values(dates):
    """Dates matplotlib can place: Periods as their start, numbers as they are."""
    try:
        import pandas as pd
        if isinstance(dates, pd.PeriodIndex):
            return dates.to_timestamp()
        if isinstance(dates, (list, tuple)) and dates and isinstance(dates[0], pd.Period):
            return pd.PeriodIndex(dates).to_timestamp()
    except ImportError:  # pragma: no cover
        pass
    return np.asarray(dates)


def plot_paths(post, quantity="logh", file=None, *, elements=None, bands=(0.16, 0.84), transform=None,
               columns=None, size=(12, 8), xlabel="date", ylabel="", title=None):
    """The posterior median of a quantity's path over time and its band, a
    panel per element (tvp_plot_paths).

        post.plot_paths('logh', 'vol.png', transform=lambda x: np.exp(x / 2))

    quantity is a stored quantity with a value per period (beta, logh);
    elements picks its elements by label or 0-based index (default: every
    element, at most 12); transform is applied to the draws first (the
    standard deviations exp(logh/2), say). Returns the Figure."""
    from .diagnostics import quantiles

    if quantity not in post.draws:
        raise TvpError("tvp_plot_paths:notStored", "the draws of %s were not stored" % quantity)
    da = post.draws[quantity]
    if "date" not in da.dims:
        raise TvpError("tvp_plot_paths:notPath", "%s has no value per period: it has no path to plot" % quantity)
    other = [d for d in da.dims if d not in ("chain", "draw", "date")]
    stacked = da.stack(element=other) if other else da.expand_dims(element=[quantity])
    labels = [", ".join(str(v) for v in (e if isinstance(e, tuple) else (e,))) for e in stacked.element.values]
    if elements is None:
        chosen = list(range(min(len(labels), 12)))
    else:
        chosen = []
        for e in ([elements] if isinstance(elements, (str, int, np.integer)) else elements):
            if isinstance(e, (int, np.integer)) and 0 <= e < len(labels):
                chosen.append(int(e))
            elif e in labels:
                chosen.append(labels.index(e))
            else:
                raise TvpError("tvp_plot_paths:badElement", "%s has no element %r" % (quantity, e))
    values = stacked.transpose("chain", "draw", "date", "element").values
    values = values.reshape(-1, values.shape[2], values.shape[3])[:, :, chosen]
    if transform is not None:
        values = transform(values)
    q = quantiles(values, [bands[0], 0.5, bands[-1]], axis=0)
    x = _axis_values(post.dates)
    m = len(chosen)
    cols = columns or min(2, m)
    rows = -(-m // cols)
    fig = _figure(size)
    axes = fig.subplots(rows, cols, squeeze=False)
    for k in range(rows * cols):
        ax = axes[k // cols][k % cols]
        if k >= m:
            ax.set_visible(False)
            continue
        ax.fill_between(x, q[0, :, k], q[2, :, k], color=BAND, linewidth=0, label="%g%% band"
                        % (100 * (bands[-1] - bands[0])))
        ax.plot(x, q[1, :, k], color=LINE, linewidth=1.5, label="posterior median")
        ax.set_title(labels[chosen[k]], fontsize=10)
        ax.set_xlim(x[0], x[-1])
        if k >= m - cols:
            ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        if k == 0:
            ax.legend(loc="upper left", frameon=False)
    if title is not None:
        fig.suptitle(title)
    return _finish(fig, file)


def plot_irf(irf, shock=0, file=None, *, labels=None, ylabel="response", size=None):
    """The responses to one shock (its 0-based index or its variable's name)
    at each date of an Irf, one row per variable and one column per date,
    the median over its band; the panels of a row share their axis
    (tvp_plot_irf). Returns the Figure."""
    names = irf.names
    n = len(names)
    if isinstance(shock, str):
        if shock not in names:
            raise TvpError("tvp_plot_irf:badShock", "shock must be one of %s, not %r" % (", ".join(names), shock))
        shock = names.index(shock)
    if not isinstance(shock, (int, np.integer)) or isinstance(shock, bool) or not 0 <= shock < n:
        raise TvpError("tvp_plot_irf:badShock", "shock must be a variable's number, 0 to n - 1 = %d (%s), or its "
                       "name; got %r" % (n - 1, ", ".join(names), shock))
    nd = len(irf.dates)
    labels = [str(d) for d in irf.dates] if labels is None else list(labels)
    if len(labels) != nd:
        raise TvpError("tvp_plot_irf:badLabels", "labels must be %d texts, one per date of irf" % nd)
    size = size or (max(8, 4.5 * nd), 2.8 * n + 1.6)
    s = np.arange(irf.horizon + 1)
    fig = _figure(size)
    axes = fig.subplots(n, nd, squeeze=False, sharey="row")
    lo = irf.lo.isel(shock=shock).values          # date, horizon, variable
    hi = irf.hi.isel(shock=shock).values
    med = irf.median.isel(shock=shock).values
    band = "%g%% band" % (100 * (max(irf.bands) - min(irf.bands)))
    for i in range(n):
        for k in range(nd):
            ax = axes[i][k]
            ax.fill_between(s, lo[k, :, i], hi[k, :, i], color=BAND, linewidth=0, label=band)
            ax.plot(s, med[k, :, i], color=LINE, linewidth=2, label="posterior median")
            ax.axhline(0, color="k", linestyle=":", linewidth=1)
            ax.set_xlim(0, irf.horizon)
            ax.set_title("response of %s to a %s shock" % (names[i], names[shock]), fontsize=9)
            if i == 0:
                ax.annotate(labels[k], xy=(0.5, 1.18), xycoords="axes fraction", ha="center", fontsize=12,
                            fontweight="bold")
            if i == n - 1:
                ax.set_xlabel("periods after the shock")
            if k == 0:
                ax.set_ylabel(ylabel)
            if i == 0 and k == 0:
                ax.legend(loc="upper right", frameon=False, fontsize=8)
    what = ("a %s shock that moves %s by 1 on impact" % (names[shock], names[shock]) if irf.shock_size == "unit"
            else "a one-standard-deviation %s shock" % names[shock])
    fig.suptitle("Responses to %s\nidentified recursively, in the order %s\nline: posterior median; shaded: %s "
                 "(posterior %g%% to %g%% quantiles)" % (what, ", ".join(names), band, 100 * min(irf.bands),
                                                         100 * max(irf.bands)), fontsize=10)
    return _finish(fig, file)


def plot_forecast(fc, file=None, *, history=20, size=None):
    """The fan chart of each variable of a Forecast: the last ``history``
    periods of the data as a line, then the forecast's bands, the widest
    pair of probabilities lightest, the median (or the mean, without 0.5
    among the probabilities) as a line, the conditions of a conditional
    forecast marked (tvp_plot_forecast). Returns the Figure."""
    from .model import _is_whole
    if not _is_whole(history) or history < 1:
        raise TvpError("tvp_plot_forecast:badOption", "history must be a whole number of at least 1")
    n = len(fc.names)
    T = fc.history.shape[1]
    past = np.arange(max(0, T - int(history)), T)
    dates = _axis_values(fc.dates)
    future = _axis_values(fc.future)
    x_past = np.asarray(dates)[past]
    x = np.concatenate([np.asarray(dates)[-1:], np.asarray(future)])
    order = np.argsort(fc.probs)
    probs = np.asarray(fc.probs)[order]
    q = fc.quantile_array[:, :, order]
    pairs = len(probs) // 2
    centre = np.flatnonzero(np.abs(probs - 0.5) < 1e-12)
    fig = _figure(size or (8, 2.6 * n + 0.8))
    axes = fig.subplots(n, 1, squeeze=False)
    for i in range(n):
        ax = axes[i][0]
        last = fc.history[i, T - 1]
        for k in range(pairs):
            shade = 0.92 - 0.5 * k / max(pairs, 1) * np.array([0.45, 0.35, 0.1])
            lo = np.concatenate([[last], q[i, :, k]])
            hi = np.concatenate([[last], q[i, :, -k - 1]])
            ax.fill_between(x, lo, hi, color=tuple(shade), linewidth=0,
                            label="%g%% to %g%%" % (100 * probs[k], 100 * probs[-k - 1]))
        middle = q[i, :, centre[0]] if centre.size else fc.mean_array[i]
        ax.plot(x_past, fc.history[i, past], color="k", linewidth=1.5, label="data")
        ax.plot(x, np.concatenate([[last], middle]), color=LINE, linewidth=2,
                label="median" if centre.size else "mean")
        if fc.conditions is not None:
            held = ~np.isnan(fc.conditions[:, i])
            if held.any():
                ax.plot(np.asarray(future)[held], fc.conditions[held, i], "o", color="r", label="condition")
        ax.set_xlim(x_past[0], x[-1])
        ax.set_title(fc.names[i], fontsize=10)
        if i == 0:
            ax.legend(loc="upper left", frameon=False, fontsize=8)
    return _finish(fig, file)
