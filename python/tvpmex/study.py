"""The recursive out-of-sample study of a TVP-VAR, its origins as jobs of
run_many (this machine's cores or a Dask cluster), and the chains of one
tvp_var run as jobs: the Octave toolbox's tvp_forecast_study from Python,
the same seeds per origin, the same table.
"""

import os
import time

import numpy as np

from ._errors import TvpError
from .distributed import Job, JobError, run_many

__all__ = ["study_seed", "OriginJob", "SamplerJob", "tvp_forecast_study", "run_chains", "StudyResult",
           "plot_study"]

# tvp_var's options the study sets itself.
SET_BY_THE_STUDY = ("store", "callback", "every")


def study_seed(seed, row):
    """The seed of the origin whose sample ends at row `row` (1-based: the
    fit takes the first `row` rows) of a study of seed `seed`:
    (seed mod 2^33) * 2^20 + row, below 2^53 and different for every row
    below 2^20, as the Octave toolbox's tvp_study_seed. It depends on the
    study's seed and the origin alone, so an origin's draws are the same
    bits in whatever process and beside whatever others it runs."""
    return (int(seed) % (1 << 33)) * (1 << 20) + int(row)


def _var_defaults():
    from .model import DEFAULTS

    return DEFAULTS


def _frame(data):
    """data as (values T0 x n float64, dates or None, names or None): a
    pandas DataFrame gives its index and columns."""
    if hasattr(data, "to_numpy") and hasattr(data, "columns"):
        return (np.asarray(data.to_numpy(dtype=float), dtype=float), data.index,
                [str(c) for c in data.columns])
    return np.asarray(data, dtype=float), None, None


def _as_text(values):
    return None if values is None else [str(v) for v in values]


def _model_options(options):
    """tvp_var's options as it reads them (its defaults filled in), for
    a job's key: the order of the options and a default given or left out
    make no other job. Options that are not data (a callback) are refused
    by the study before this."""
    out = dict(_var_defaults())
    out.update(options)
    for name in ("dates", "names", "callback"):
        out.pop(name, None)
    return out


class SamplerJob(Job):
    """Chain `chain` (0-based) of a tvp_var run of `data`, `p` and options
    (a dict of tvp_var's keywords) with seed `seed`: the draws of that chain
    of ``tvp_var(data, p, seed=seed, chains=C, **options)`` whatever C,
    bit for bit. The result is the chain's dict of draws in tvpgibbs's
    layout (each quantity's last dimension the chain, of length 1)."""

    def __init__(self, data, p, options=None, seed=2026, chain=0):
        self.data, self.p = data, p
        self.options = dict(options or {})
        for name in ("seed", "chains", "every", "callback"):
            if name in self.options:
                raise TvpError("tvp_var:badOption", "a SamplerJob sets '%s' itself" % name)
        self.seed, self.chain = int(seed), int(chain)
        self.label = "chain%d-seed%d" % (self.chain, self.seed)

    def content(self):
        values, dates, names = _frame(self.data)
        options = {k: v for k, v in self.options.items() if k not in ("dates", "names")}
        return [values, _as_text(dates), names, self.p, _model_options(options), _as_text(self.options.get("dates")),
                self.options.get("names"), self.seed, self.chain]

    def run(self):
        from . import tvpgibbs
        from .model import _tvp_var

        def chain_of_its_own(Y, Z, prior, settings, T, n, p):
            # Chain c of a run of C chains is the run of one chain from first_chain c.
            return tvpgibbs(Y, Z, prior, dict(settings, first_chain=self.chain), T, n, p)

        options = dict(self.options, seed=self.seed, chains=1, every=0)
        return _tvp_var(self.data, self.p, chain_of_its_own, options).raw


class OriginJob(Job):
    """One origin of a forecast study: the model fitted by tvp_var to the
    first `row` rows of data (an expanding window), forecast `steps` periods
    ahead by its forecast (paths, hold), both with seed
    study_seed(options' seed, row), and scored against rows row+1 ..
    row+steps (NaN past the data). `which` names the model in the key
    ("model" or "benchmark"). The result holds mean (n x steps, the
    predictive mean), error (realised - mean, n x steps), log_score
    (n x steps, each variable's log predictive density) and joint (steps,
    all variables jointly)."""

    def __init__(self, data, p, row, steps, options=None, paths=1, hold=False, which="model"):
        values, dates, names = _frame(data)
        T0 = values.shape[0]
        self.row, self.steps, self.p = int(row), int(steps), p
        last = min(self.row + self.steps, T0)
        # Only the rows the origin reads: those of its fit and those it is scored on.
        self.values = np.asfortranarray(values[:last])
        self.options = dict(options or {})
        if dates is not None and self.options.get("dates") is None:
            self.options["dates"] = dates
        if names is not None and self.options.get("names") is None:
            self.options["names"] = names
        if self.options.get("dates") is not None:
            self.options["dates"] = self.options["dates"][:last]  # a pandas index stays one
        self.paths, self.hold, self.which = int(paths), bool(hold), str(which)
        self.label = "origin%d-%s" % (self.row, self.which)

    @property
    def seed(self):
        return study_seed(self.options.get("seed", _var_defaults()["seed"]), self.row)

    def content(self):
        options = {k: v for k, v in self.options.items() if k not in ("dates", "names")}
        return [self.values, self.p, self.row, self.steps, _model_options(options), self.paths, self.hold,
                _as_text(self.options.get("dates")), self.options.get("names")]

    def realised(self):
        n = self.values.shape[1]
        realised = np.full((self.steps, n), np.nan)
        later = self.values[self.row:]
        realised[:later.shape[0]] = later
        return realised

    def run(self):
        from .model import available_quantities, tvp_var

        options = dict(self.options)
        settings = dict(_var_defaults(), **options)
        # What the forecast reads of this model, and no more.
        drifting_Q = bool(settings.get("coefficient_sv"))
        store = ["beta"] + ([] if self.hold else (["logv", "Wv"] if drifting_Q else ["Q"]))
        if "A" in available_quantities(**{k: settings[k] for k in ("model", "coefficient_sv") if k in settings}):
            store += ["A", "logh"] + ([] if self.hold else ["W"] + (["S"] if settings.get("drifting_A") else []))
        else:
            store += ["Sigma"]
        if options.get("dates") is not None:
            options["dates"] = options["dates"][:self.row]
        options.update(seed=self.seed, every=0, store=store)
        post = tvp_var(self.values[:self.row], self.p, **options)
        realised = self.realised()
        fc = post.forecast(self.steps, paths=self.paths, hold=self.hold, seed=self.seed, realised=realised)
        # The predictive mean n x steps (the Forecast labels it (horizon, variable)).
        mean = np.asarray(fc.mean.transpose("variable", "horizon").values, dtype=float)
        score = fc.log_score
        return {"mean": mean, "error": realised.T - mean, "log_score": np.asarray(score["marginal"], dtype=float),
                "joint": np.asarray(score["joint"], dtype=float).reshape(-1)}


class StudyResult:
    """What tvp_forecast_study returns.

      table       a pandas DataFrame, a row per variable and horizon (and
                  'joint' per horizon): rmse, log_score and, with a
                  benchmark, rmse_benchmark, rmse_ratio (model over
                  benchmark), log_score_benchmark and log_score_diff (model
                  minus benchmark: above 0 favours the model), and count
                  (the origins scored)
      horizons, names, origins (the rows), dates (of the origins)
      model, benchmark (None without one): dicts of rmse (n x H), log_score
                  (n x H), joint (H), and per origin error and marginal
                  (n x H x O) and joint_by_origin (H x O); NaN where an
                  origin was not done
      rmse_ratio, log_score_diff, joint_diff   with a benchmark
      count (n x H), done (O), complete, computed (O: run by this call, not
                  read from the folder), failed (the JobErrors of the
                  origins that failed, with errors='skip'), seconds (this
                  call), jobs (the RunResults of the origins' jobs)
      plot(file)  the plot of plot_study
    """

    def plot(self, file=None, **options):
        return plot_study(self, file, **options)

    def __repr__(self):
        return "StudyResult(%d of %d origins)\n%s" % (int(np.sum(self.done)), len(self.origins), self.table)


def _check_options(options, which):
    for name in options:
        if name in SET_BY_THE_STUDY:
            raise TvpError("tvp_forecast_study:badOption",
                           "the study sets tvp_var's '%s' itself: leave it out of the options of %s" % (name, which))
        if name not in _var_defaults():
            raise TvpError("tvp_forecast_study:badOption",
                           "%s is an option of neither the study nor tvp_var (in the options of %s)" % (name, which))
    if "seed" in options:
        seed = options["seed"]
        if isinstance(seed, bool) or not isinstance(seed, (int, np.integer, float)) or seed != int(seed) or seed < 0:
            raise TvpError("tvp_forecast_study:badOption", "the seed of %s must be a whole number of at least 0" % which)


def _with_training_prior(data, p, options):
    """tvp_var's options with the training-sample prior computed here,
    once, as a whole prior (tvp_var takes one as it is): the prior is the
    one product of a run that goes through the BLAS and LAPACK of the
    process (as Octave's does), so computed here it is the same bits for
    every job wherever the jobs run. Options with a whole prior, or with a
    prior that is not a dict (tvp_var refuses it in the job), are kept."""
    from .model import training_prior

    given = options.get("prior")
    if given is None or (isinstance(given, dict) and "b0" not in given):
        options = dict(options, prior=training_prior(_frame(data)[0], p,
                                                     tau=options.get("tau", _var_defaults()["tau"]),
                                                     **(given or {})))
    return options


def _whole(values):
    a = np.asarray(values, dtype=float)
    return a.size > 0 and np.all(np.isfinite(a)) and np.all(a == np.round(a))


def tvp_forecast_study(data, p, origins, h, client=None, folder=None, benchmark=None, paths=1, hold=False,
                       workers=None, stop_after=None, print=True, plot=None, threads_per_job=1, errors="raise",
                       **options):
    """The recursive out-of-sample forecast study of a TVP-VAR, scored.

        tab = tvpmex.tvp_forecast_study(data, 2, range(181, 201), [1, 4], sweeps=4000, burnin=1000,
                                        benchmark=dict(model="homoskedastic"), folder="study")
        tab.table

    For each origin r (a number of rows: the fit takes the first r rows of
    data, T0 x n, an expanding window; Octave's row r), the model is fitted
    by tvp_var (the prior from the training sample at the start, as tvp_var
    sets it), forecast max(h) steps ahead and scored against rows r+1 ..
    r+max(h) (NaN past the data): the error of the predictive mean and the
    log predictive density of each variable and of all jointly. h is the
    last horizon (horizons 1..h) or increasing horizons ([1, 4]).

    Options: tvp_var's keywords for the model, but store, callback and
    every, which the study sets (dates: one per row of data; a DataFrame's
    index serves). And:
      benchmark   tvp_var's keywords of the benchmark model, over the
                  model's (dict(model="homoskedastic") is the same run with
                  constant volatility) [None: no benchmark]
      paths, hold the forecast's [1, False]
      client      a dask.distributed.Client: the origins run on its
                  cluster [None: on this machine's cores]
      folder      each origin's result is written there as it finishes (a
                  temporary file renamed into place); a study started again
                  with the folder reads those and runs only the others
      workers     worker processes on this machine, without a client [the
                  cores]
      threads_per_job  [1]
      stop_after  run at most this many origins' jobs, then give the table
                  of those done [all]
      errors      'raise': an origin that fails raises TvpError
                  tvp_forecast_study:originFailed after every other job
                  has finished (and been written to the folder); 'skip':
                  its scores are NaN and its JobError in .failed ['raise']
      print       the table at the end and the progress of the jobs [True]
      plot        a PNG file of plot_study [None]

    Every origin's draws come from its own seed, study_seed(seed, r) (the
    model's seed [2026]; the benchmark's own, if it sets one), in the fit
    and in the forecast: Octave's seeds per origin, and the same bits
    whatever ran each origin, beside what, and whether the study was
    stopped and resumed. Each origin of each model is one job of run_many.

    Returns a StudyResult (its table a pandas DataFrame).

    Errors: TvpError tvp_forecast_study:badOrigins, :badHorizon,
    :badOption, :originFailed, and those of tvp_var's data checks.
    """
    started = time.perf_counter()
    from .model import check_data

    values, frame_dates, frame_names = _frame(data)
    checked, p = check_data("tvp_forecast_study", values, p)
    T0, n = values.shape
    origins_list = list(origins) if not np.isscalar(origins) else [origins]
    o = np.asarray(origins_list, dtype=float)
    if (not _whole(o) or o.ndim != 1 or np.any(o < p + 2) or np.any(o >= T0) or np.any(o >= 2 ** 20)
            or np.any(np.diff(o) <= 0)):
        raise TvpError("tvp_forecast_study:badOrigins",
                       "origins must be increasing rows of data, each with rows after it to score: from p + 2 = %d "
                       "to T0 - 1 = %d" % (p + 2, T0 - 1))
    rows = [int(r) for r in o]
    hs = np.atleast_1d(np.asarray(h, dtype=float))
    if not _whole(hs) or hs.ndim != 1 or np.any(hs < 1) or np.any(np.diff(hs) <= 0):
        raise TvpError("tvp_forecast_study:badHorizon", "h must be a horizon of at least 1 or increasing horizons")
    horizons = list(range(1, int(hs[0]) + 1)) if hs.size == 1 else [int(x) for x in hs]
    steps = horizons[-1]
    _check_options(options, "the model")
    if benchmark is not None and not isinstance(benchmark, dict):
        raise TvpError("tvp_forecast_study:badOption", "benchmark must be a dict of tvp_var's keywords")
    _check_options(benchmark or {}, "the benchmark")
    if errors not in ("raise", "skip"):
        raise TvpError("tvp_forecast_study:badOption", "errors must be 'raise' or 'skip'")
    if not _whole([paths]) or paths < 1:
        raise TvpError("tvp_forecast_study:badOption", "paths must be a whole number of at least 1")
    if stop_after is not None and (not _whole([stop_after]) or stop_after < 0):
        raise TvpError("tvp_forecast_study:badOption", "stop_after must be a whole number of at least 0, or None")
    dates = options.pop("dates", None)
    if dates is None:
        dates = frame_dates
    if dates is not None and len(dates) != T0:
        raise TvpError("tvp_forecast_study:badOption",
                       "dates must have one element per row of data (%d), not %d" % (T0, len(dates)))
    names = options.get("names") or frame_names or ["y%d" % (i + 1) for i in range(n)]
    model_options = dict(options, names=names)
    if dates is not None:
        model_options["dates"] = dates

    models = [("model", model_options)]
    if benchmark is not None:
        models.append(("benchmark", dict(model_options, **benchmark)))
    # The training sample is the same rows at every origin (an expanding
    # window keeps its start): its prior is computed once, here, and every
    # origin's fit takes it as it is, as tvp_var takes a whole prior. So the
    # prior's products (the BLAS of this session) are computed in one
    # process, whatever machines run the origins.
    for _, opts in models:
        opts.update(_with_training_prior(checked[:rows[0]], p, opts))
    jobs = [OriginJob(checked, p, r, steps, opts, paths=paths, hold=hold, which=which)
            for r in rows for which, opts in models]
    chosen = list(range(len(jobs)))
    if stop_after is not None:
        from .distributed import load_result

        present = [i for i, job in enumerate(jobs)
                   if folder is not None and load_result(os.fspath(folder), job.key) is not None]
        missing = [i for i in chosen if i not in present]
        chosen = sorted(present + missing[:int(stop_after)])
    ran = run_many([jobs[i] for i in chosen], client=client, folder=folder, progress=print,
                   threads_per_job=threads_per_job, workers=workers)
    results = [None] * len(jobs)
    failed = []
    for i, r in zip(chosen, ran):
        if isinstance(r, JobError):
            failed.append((i, r))
        else:
            results[i] = r
    if failed and errors == "raise":
        i, e = failed[0]
        job = jobs[i]
        raise TvpError("tvp_forecast_study:originFailed", "origin %d (row %d) of the %s failed: %s (%s)" % (
            rows.index(job.row) + 1, job.row, job.which, e.message, e.identifier or e.error_type))

    tab = StudyResult()
    tab.horizons, tab.names, tab.origins = horizons, list(names), rows
    tab.dates = [dates[r - 1] for r in rows] if dates is not None else list(rows)
    O, H = len(rows), len(horizons)
    per_model = len(models)
    tab.done = np.array([all(results[k * per_model + m] is not None for m in range(per_model)) for k in range(O)])
    tab.complete = bool(np.all(tab.done))
    computed = set(chosen[i] for i in ran.ran)
    tab.computed = np.array([any(k * per_model + m in computed for m in range(per_model)) for k in range(O)])
    tab.failed = [e for _, e in failed]
    tab.jobs = ran
    index = np.asarray(horizons) - 1
    scored = {}
    for m, (which, _) in enumerate(models):
        error = np.full((n, H, O), np.nan)
        marginal = np.full((n, H, O), np.nan)
        joint = np.full((H, O), np.nan)
        for k in range(O):
            r = results[k * per_model + m]
            if r is None or not tab.done[k]:
                continue
            error[:, :, k] = r["error"][:, index]
            marginal[:, :, k] = r["log_score"][:, index]
            joint[:, k] = r["joint"][index]
        scored[which] = {"error": error, "marginal": marginal, "joint_by_origin": joint,
                         "rmse": np.sqrt(_mean_known(error ** 2)), "log_score": _mean_known(marginal),
                         "joint": _mean_known(joint)}
    tab.model = scored["model"]
    tab.benchmark = scored.get("benchmark")
    tab.count = np.sum(~np.isnan(tab.model["error"]), axis=-1)
    if tab.benchmark is not None:
        tab.rmse_ratio = tab.model["rmse"] / tab.benchmark["rmse"]
        tab.log_score_diff = tab.model["log_score"] - tab.benchmark["log_score"]
        tab.joint_diff = tab.model["joint"] - tab.benchmark["joint"]
    tab.model_options, tab.benchmark_options = dict(options), benchmark
    tab.table = _table(tab)
    tab.seconds = time.perf_counter() - started
    if print:
        _print_table(tab)
    if plot:
        plot_study(tab, plot)
    return tab


def _mean_known(x):
    # The mean over the last axis (the origins, in their order) of the
    # elements scored; NaN where none was.
    known = ~np.isnan(x)
    total = np.where(known, x, 0.0).sum(axis=-1)
    count = known.sum(axis=-1)
    with np.errstate(invalid="ignore", divide="ignore"):
        return total / count


def _table(tab):
    import pandas as pd

    rows, records = [], []
    compared = tab.benchmark is not None
    for i, name in enumerate(tab.names + ["joint"]):
        for s, horizon in enumerate(tab.horizons):
            joint = i == len(tab.names)
            rec = {"rmse": np.nan if joint else tab.model["rmse"][i, s],
                   "log_score": tab.model["joint"][s] if joint else tab.model["log_score"][i, s]}
            if compared:
                rec["rmse_benchmark"] = np.nan if joint else tab.benchmark["rmse"][i, s]
                rec["rmse_ratio"] = np.nan if joint else tab.rmse_ratio[i, s]
                rec["log_score_benchmark"] = tab.benchmark["joint"][s] if joint else tab.benchmark["log_score"][i, s]
                rec["log_score_diff"] = tab.joint_diff[s] if joint else tab.log_score_diff[i, s]
            rec["count"] = int(np.sum(~np.isnan(tab.model["joint_by_origin"][s]))) if joint else int(tab.count[i, s])
            rows.append((name, horizon))
            records.append(rec)
    return pd.DataFrame.from_records(records, index=pd.MultiIndex.from_tuples(rows, names=["variable", "horizon"]))


def _print_table(tab):
    import builtins

    heading = "%d of %d origins" % (int(np.sum(tab.done)), len(tab.origins))
    if tab.benchmark is not None:
        heading += "; model / benchmark RMSE, and model - benchmark average log score"
    builtins.print("\n" + heading)
    builtins.print(tab.table.to_string(float_format=lambda x: "%.3f" % x))
    builtins.print("%.1f s" % tab.seconds, flush=True)


def plot_study(tab, file=None, size=None):
    """The scores of a study over its origins (the Octave toolbox's
    tvp_plot_study): a row of panels per variable and one for all jointly.
    With a benchmark, the left panel is the cumulative sum over the origins
    of the model's log predictive density minus the benchmark's, a line per
    horizon (rising where the model forecast better), the right one the
    average difference per horizon and the ratio of the RMSEs (below 1
    favours the model) as bars; without one, the model's log scores per
    origin and its RMSE and average log score per horizon. Writes a PNG
    file when given one (returns its name), else returns the figure."""
    import matplotlib

    if file is not None:
        matplotlib.use("Agg", force=False)
    import matplotlib.pyplot as plt

    n, H = len(tab.names), len(tab.horizons)
    compared = tab.benchmark is not None
    size = size or (10, 2.6 * (n + 1) + 0.8)
    fig, axes = plt.subplots(n + 1, 2, figsize=size, squeeze=False)
    x = np.arange(len(tab.origins))
    labels = ["h = %d" % s for s in tab.horizons]
    for i, name in enumerate(tab.names + ["joint"]):
        joint = i == n
        ls = tab.model["joint_by_origin"] if joint else tab.model["marginal"][i]
        if compared:
            ls = ls - (tab.benchmark["joint_by_origin"] if joint else tab.benchmark["marginal"][i])
        left, right = axes[i]
        for s in range(H):
            y = np.array(ls[s], dtype=float)
            if compared:
                known = ~np.isnan(y)
                y[known] = np.cumsum(y[known])
            left.plot(x, y, "-", lw=1.5, label=labels[s])
        if compared:
            left.axhline(0, color="k", ls=":")
            left.set_title("%s: cumulative log score difference" % name, fontsize=10)
        else:
            left.set_title("%s: log score per origin" % name, fontsize=10)
        ticks = x[:: max(1, len(x) // 6)]
        left.set_xticks(ticks)
        left.set_xticklabels([str(tab.dates[t]) for t in ticks], fontsize=8)
        if i == 0:
            left.legend(frameon=False, loc="upper left")
        if joint:
            left.set_xlabel("forecast origin")
        at = np.arange(H)
        if compared and not joint:
            right.bar(at - 0.2, tab.rmse_ratio[i], 0.4, label="RMSE ratio")
            right.bar(at + 0.2, tab.log_score_diff[i], 0.4, label="log score difference")
            right.set_title("%s: by horizon" % name, fontsize=10)
        elif compared:
            right.bar(at, tab.joint_diff, 0.6)
            right.set_title("joint: log score difference", fontsize=10)
        elif not joint:
            right.bar(at - 0.2, tab.model["rmse"][i], 0.4, label="RMSE")
            right.bar(at + 0.2, tab.model["log_score"][i], 0.4, label="average log score")
            right.set_title("%s: by horizon" % name, fontsize=10)
        else:
            right.bar(at, tab.model["joint"], 0.6)
            right.set_title("joint: average log score", fontsize=10)
        if i == 0 and not joint:
            right.legend(frameon=False, loc="best", fontsize=8)
        right.set_xticks(at)
        right.set_xticklabels(labels)
    fig.tight_layout()
    if file is None:
        return fig
    fig.savefig(file, dpi=100)
    plt.close(fig)
    return file


def run_chains(data, p, chains, client=None, folder=None, seed=2026, progress=False, threads_per_job=1,
               workers=None, **options):
    """A tvp_var run of `chains` chains, each chain one job of run_many (on
    this machine's worker processes or, with a client, on its cluster),
    assembled into the Posterior that ``tvp_var(data, p, chains=chains,
    seed=seed, **options)`` gives here, draw for draw and bit for bit.
    With folder=, each chain is written as it finishes and a rerun runs
    only the missing chains. A chain that fails raises its error (after
    the others have finished)."""
    from .model import _tvp_var, check_data

    if isinstance(chains, bool) or not _whole([chains]) or chains < 1:
        raise TvpError("tvp_var:badChains", "chains must be a whole number of at least 1")
    chains = int(chains)
    check_data("tvp_var", _frame(data)[0], p)    # tvp_var's refusals first, as tvp_var makes them
    options = _with_training_prior(data, p, dict(options))
    jobs = [SamplerJob(data, p, options, seed=seed, chain=c) for c in range(chains)]
    ran = run_many(jobs, client=client, folder=folder, progress=progress, threads_per_job=threads_per_job,
                   workers=workers)
    for r in ran:
        if isinstance(r, JobError):
            r.raise_()
    # Each chain's arrays end in a chain dimension of 1: side by side along
    # it, they are the arrays of the run of all chains.
    raw = {name: np.asfortranarray(np.concatenate([r[name] for r in ran], axis=-1)) for name in ran[0]}

    def the_chains_run(Y, Z, prior, settings, T, n, p):
        # tvp_var's run of all chains at once: the chains' draws, which are its draws.
        return raw

    post = _tvp_var(data, p, the_chains_run, dict(options, seed=seed, chains=chains, every=0))
    post.seconds = ran.wall
    return post
