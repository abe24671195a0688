"""The result of tvp_var: the kept draws as labelled arrays, and what the
toolbox computes from them (summary, diagnostics, impulse responses,
forecasts, plots)."""

import numpy as np

from .model import ONE_DRAW_DIMS


def coefficient_names(n, p, variables=None):
    """tvp_coefficient_names: 'eq: intercept' or 'eq: v(t-l)' for each of
    the K elements of beta_t, in the toolbox's layout (equation by
    equation, each its intercept, then lag 1's n coefficients, lag 2's...)."""
    if variables is None:
        variables = ["y%d" % (i + 1) for i in range(n)]
    names = []
    for i in range(n):
        names.append("%s: intercept" % variables[i])
        for lag in range(1, p + 1):
            for v in range(n):
                names.append("%s: %s(t-%d)" % (variables[i], variables[v], lag))
    return names


def _date_text(date):
    if isinstance(date, (float, np.floating)):
        return "%g" % date
    return str(date)


class Posterior:
    """The kept draws of a tvp_var run (tvpmex.tvp_var returns one).

    Attributes:
      draws     xarray Dataset of the stored quantities, each with dims
                (chain, draw, ...): beta (chain, draw, date, coefficient),
                beta0 (chain, draw, coefficient), Q (..., coefficient,
                coefficient2), Sigma and A (..., variable, variable2),
                logh (chain, draw, date, variable), logh0 and W (chain,
                draw, variable); coordinates the dates of the periods, the
                variables' names and the coefficients' labels
      raw       the dict of tvpgibbs: each quantity in Octave's layout, one
                draw's dimensions then the draw and the chain (beta
                K x T x N x C, Fortran order), the arrays the Dataset views
      d         the data of the model (Y n x T, X T x k, Z K x n x T, n, p,
                k, K, T, rows (1-based rows of data), dates, names)
      prior, settings   the prior (training_prior's dict) and the settings
                of the run (model, mixture, offset, sweeps, burnin, thin,
                seed, chains, every, store)
      kept      the kept draws of all chains (Octave's post.kept), chains,
                draws_per_chain, sweeps, engine ('compiled'), seconds (the
                run of tvpgibbs), seconds_total (the whole call of tvp_var,
                the prior included), jitter_periods and jitter_max (tvpgibbs's jittered
                factorisations and their largest jitter)
      dates, names, coefficients   the periods' dates, the variables' and
                the coefficients' names
    """

    def __init__(self, raw, store, d, prior, settings, kept, chains, seconds, sweeps):
        self.raw = raw
        self.d = d
        self.prior = prior
        self.settings = settings
        self.chains = chains
        self.draws_per_chain = kept
        self.kept = kept * chains
        self.sweeps = sweeps
        self.engine = "compiled"
        self.seconds = seconds
        self.jitter_periods = float(np.sum(raw["jittered"])) if "jittered" in raw else 0.0
        self.jitter_max = float(np.max(raw["jitter_max"])) if "jitter_max" in raw else 0.0
        self.dates = d.dates
        self.names = list(d.names)
        self.coefficients = coefficient_names(d.n, d.p, self.names)
        self.store = list(store)
        self._build_draws()

    def _build_draws(self):
        import xarray as xr

        d, raw, settings = self.d, self.raw, self.settings
        chains, kept = self.chains, self.draws_per_chain
        coords = {"chain": np.arange(chains), "draw": np.arange(kept), "date": d.dates,
                  "variable": self.names, "variable2": self.names,
                  "coefficient": self.coefficients, "coefficient2": self.coefficients}
        variables = {}
        for name in self.store:
            a = raw[name]
            one = self.one_draw_dims(name, a.shape[:-2])
            r = len(one)
            order = [r + 1, r] + [i for i in range(r) if one[i] == "date"] + [i for i in range(r) if one[i] != "date"]
            dims = ("chain", "draw") + tuple(one[i] for i in order[2:])
            variables[name] = (dims, np.transpose(a, order))
        used = {dim for dims, _ in variables.values() for dim in dims}
        self.draws = xr.Dataset(variables, coords={k: v for k, v in coords.items() if k in used or k in
                                                   ("chain", "draw")})
        self.draws.attrs.update(model=settings["model"], seed=settings.get("seed"), sweeps=self.sweeps,
                                burnin=settings.get("burnin"), thin=settings.get("thin"))

    # A pickle (a result sent between processes) holds the draws once: the
    # Dataset, which views them, is built again where it is read.
    def __getstate__(self):
        state = dict(self.__dict__)
        state.pop("draws", None)
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        self._build_draws()

    def one_draw_dims(self, name, shape):
        """The labelled dimensions of one draw of a quantity, in Octave's
        order (beta: coefficient, date)."""
        dims = ONE_DRAW_DIMS.get(name)
        if dims is not None and len(dims) == len(shape):
            return dims
        if dims is not None and len(shape) == len(dims) + 1 and shape[-1] == self.d.T:
            return dims + ("date",)           # the same quantity with a value per period
        sizes = {self.d.K: ["coefficient", "coefficient2"], self.d.n: ["variable", "variable2"]}
        out = []
        for i, s in enumerate(shape):
            if s == self.d.T and i == len(shape) - 1 and len(shape) > 1:
                out.append("date")
            elif s in sizes and sizes[s]:
                out.append(sizes[s].pop(0))
            else:
                out.append("%s_%d" % (name, i))
        return tuple(out)

    def __repr__(self):
        return ("<tvpmex.Posterior: %s model, n = %d, p = %d, T = %d; %d kept draws in %d chain(s) of %d sweeps; "
                "%s>" % (self.settings["model"], self.d.n, self.d.p, self.d.T, self.kept, self.chains, self.sweeps,
                         ", ".join(self.store)))

    def __getitem__(self, name):
        return self.draws[name]

    # -- the elements of each quantity, in Octave's order -------------------

    def element_labels(self, name):
        """A label of each element of one draw of a quantity, in Octave's
        (column-major) order of one draw: 'infl: unemp(t-1), 1975.25' for
        beta, 'infl, unemp' for A, and so on."""
        a = self.raw[name]
        one = self.one_draw_dims(name, a.shape[:-2])
        values = {"coefficient": self.coefficients, "coefficient2": self.coefficients, "variable": self.names,
                  "variable2": self.names, "date": [_date_text(t) for t in self.dates]}
        parts = []
        for dim, size in zip(one, a.shape[:-2]):
            parts.append(values.get(dim, [str(i + 1) for i in range(size)]))
        # Column-major: the first dimension varies fastest; the date goes last.
        grid = np.array(np.meshgrid(*[np.arange(len(p)) for p in parts], indexing="ij")).reshape(len(parts), -1,
                                                                                                  order="F")
        out = []
        for col in grid.T:
            pieces = [parts[k][col[k]] for k in range(len(parts))]
            if "date" in one:
                t = one.index("date")
                pieces = [p for k, p in enumerate(pieces) if k != t] + [pieces[t]]
            out.append(", ".join(pieces))
        return out

    def element_draws(self, name):
        """The draws of every element of a quantity, S x C x m (S draws of
        each of C chains; element j in Octave's order of one draw), as
        rhat_ess takes them."""
        a = self.raw[name]
        m = int(np.prod(a.shape[:-2], dtype=np.int64))
        return np.transpose(a.reshape(m, a.shape[-2], a.shape[-1], order="F"), (1, 2, 0))

    def summary(self, quantities=None, probs=(0.05, 0.5, 0.95)):
        """A pandas DataFrame of every element of the stored quantities (or
        of those named): the posterior mean, sd and quantiles (tvp_quantiles)
        over all kept draws, the rank-normalised split-R-hat and the bulk and
        tail ESS across the chains (rhat_ess). Rows (quantity, element), the
        element labelled as element_labels gives it."""
        import pandas as pd

        from .diagnostics import quantiles, rhat_ess

        names = self._rated(quantities)
        frames = []
        for name in names:
            x = self.element_draws(name)
            S, C, m = x.shape
            flat = x.reshape(S * C, m)
            cols = {"mean": flat.mean(axis=0), "sd": flat.std(axis=0, ddof=1) if S * C > 1 else np.full(m, np.nan)}
            q = quantiles(flat, probs, axis=0)
            for i, u in enumerate(probs):
                cols["q%g" % (100 * u)] = q[i]
            r, eb, et = _blocks(rhat_ess, x)
            cols.update(rhat=r, ess_bulk=eb, ess_tail=et)
            index = pd.MultiIndex.from_arrays([[name] * m, self.element_labels(name)], names=["quantity", "element"])
            frames.append(pd.DataFrame(cols, index=index))
        return pd.concat(frames) if frames else pd.DataFrame()

    def diagnostics(self, quantities=None, rhat_limit=1.01):
        """tvp_diagnostics as a pandas DataFrame: for every element of the
        stored quantities (or of those named), the inefficiency factor and
        ESS over all kept draws one chain after another (tvp_ineff), the
        rank-normalised split-R-hat and the bulk and tail ESS across the
        chains (tvp_rhat_ess; with one chain, across its halves). Elements
        that never vary get NaN. ``df.attrs`` holds kept, chains, rhat_limit
        and flagged (the elements with an R-hat above rhat_limit). A run
        that kept no draws is refused (tvp_diagnostics:noDraws), by summary()
        too."""
        import pandas as pd

        from .diagnostics import ineff, rhat_ess

        frames = []
        flagged = 0
        for name in self._rated(quantities):
            x = self.element_draws(name)
            S, C, m = x.shape
            f, e = ineff(np.transpose(x, (1, 0, 2)).reshape(S * C, m))
            r, eb, et = _blocks(rhat_ess, x)
            flagged += int(np.sum(r > rhat_limit))
            index = pd.MultiIndex.from_arrays([[name] * m, self.element_labels(name)], names=["quantity", "element"])
            frames.append(pd.DataFrame({"ineff": f, "ess": e, "rhat": r, "ess_bulk": eb, "ess_tail": et},
                                       index=index))
        df = pd.concat(frames) if frames else pd.DataFrame()
        df.attrs.update(kept=self.kept, chains=self.chains, rhat_limit=rhat_limit, flagged=flagged)
        return df

    def _rated(self, quantities):
        # The quantities to summarise or rate: a run that kept no draws has none.
        if self.kept == 0:
            from ._errors import TvpError
            raise TvpError("tvp_diagnostics:noDraws", "the run kept no draws (post.kept = 0): there is nothing to "
                           "rate; run more sweeps after the burn-in, or thin less")
        return self._names(quantities)

    def _names(self, quantities):
        if quantities is None:
            return [n for n in self.store if n in self.raw]
        if isinstance(quantities, str):
            quantities = [quantities]
        from ._errors import TvpError
        missing = [q for q in quantities if q not in self.raw or q in ("jittered", "jitter_max")]
        if missing:
            raise TvpError("tvp_var:notStored", "the draws of %s were not stored; the run has %s"
                           % (", ".join(missing), ", ".join(self.store)))
        return list(quantities)

    # -- impulse responses, forecasts, plots ---------------------------------

    def irf(self, dates, horizon, bands=(0.16, 0.84), shock_size="sd"):
        """Impulse responses at chosen dates, recursive identification
        (tvp_irf); see tvpmex.irf.irf."""
        from .irf import irf
        return irf(self, dates, horizon, bands=bands, shock_size=shock_size)

    def forecast(self, h, **options):
        """Predictive draws of y_(T+1..T+h) (tvp_forecast); see
        tvpmex.forecast.forecast."""
        from .forecast import forecast
        return forecast(self, h, **options)

    def plot_irf(self, dates, horizon, shock=0, file=None, *, bands=(0.16, 0.84), shock_size="sd", **options):
        """plot_irf of irf(dates, horizon, bands, shock_size): the responses
        to one shock at each date; returns the Figure."""
        return self.irf(dates, horizon, bands=bands, shock_size=shock_size).plot(shock, file=file, **options)

    def plot_forecast(self, h, file=None, *, history=20, size=None, **options):
        """plot_forecast of forecast(h, **options): the fan chart of each
        variable; returns the Figure."""
        from .plots import plot_forecast
        return plot_forecast(self.forecast(h, **options), file=file, history=history, size=size)

    def plot_paths(self, quantity="logh", file=None, **options):
        """The posterior median and band of a quantity's path over time, a
        panel per element (tvp_plot_paths); see tvpmex.plots.plot_paths."""
        from .plots import plot_paths
        return plot_paths(self, quantity, file=file, **options)


def _blocks(function, x, elements=None):
    """function(x[:, :, block]) over blocks of elements of x (S x C x m),
    so that a large quantity's copies stay a few tens of MB."""
    S, C, m = x.shape
    step = elements or max(1, (1 << 21) // max(1, S * C))
    outs = None
    for j in range(0, m, step):
        got = function(x[:, :, j:j + step])
        if outs is None:
            outs = [[] for _ in got]
        for o, g in zip(outs, got):
            o.append(g)
    if outs is None:
        return tuple(np.zeros(0) for _ in range(3))
    return tuple(np.concatenate(o) for o in outs)
