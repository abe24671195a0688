"""One draw of the coefficient path by statsmodels' simulation smoother, timed
on the benchmark's models as a user of statsmodels takes it in a Gibbs sweep:
the model and its simulation smoother built once, then per draw the period
covariances rebuilt from the sweep's current parameters, assigned to the
model, and simulate() called, the state alone asked for (its fastest call for
the path).

    python3 statsmodels_smoother.py FOLDER n,p,T ...

FOLDER holds export_models.m's files. Prints first
    openblas-core <name>                         (the kernels NumPy's OpenBLAS chose)
then per model and form
    time <K> statsmodels-fixed <seconds>         (one Q, as tramsim)
    time <K> statsmodels-varying <seconds>       (Q_t of every period, as vexsim)
    time <K> statsmodels-fixed-best <seconds>    (the same, the fastest draw)
    time <K> statsmodels-varying-best <seconds>
each the median (and the fastest) of DRAWS draws after one untimed draw.
Before timing, each form checks that the reused smoother draws what a freshly
built one draws from the same variates after the covariances changed, so that
reuse measures the same work. Only statsmodels' public API is used; make bench
runs it with one BLAS thread.
"""
import ctypes
import statistics
import sys
import time

import numpy as np
import scipy.io
from statsmodels.tsa.statespace.simulation_smoother import SIMULATION_STATE, SimulationSmoother

DRAWS = 9


def openblas_core():
    """The core type the OpenBLAS loaded in this process chose (or was told
    to use), or a note that NumPy's BLAS is not OpenBLAS."""
    with open("/proc/self/maps") as maps:
        paths = {line.split()[-1] for line in maps if "libopenblas" in line and "/" in line}
    for path in sorted(paths):
        try:
            lib = ctypes.CDLL(path)
            lib.openblas_get_corename.restype = ctypes.c_char_p
            return lib.openblas_get_corename().decode()
        except (OSError, AttributeError):
            continue
    return "none (NumPy's BLAS is not OpenBLAS)"


def load(folder, n, p, T):
    m = scipy.io.loadmat(f"{folder}/model_{n}_{p}_{T}.mat", squeeze_me=False)
    return {k: np.asarray(v, dtype=float) for k, v in m.items() if not k.startswith("__")}


class Sweep:
    """The model of the filters in statsmodels' form: alpha_t = beta_t,
    alpha_(t+1) = alpha_t + eta_t with cov(eta_t) = Q_(t+1), y_t = Z_t' alpha_t
    + e_t, alpha_1 ~ N(b0, P0 + Q_1), and the period covariances a sweep
    rebuilds from its parameters (A, H; Q, or B, V) before every draw."""

    def __init__(self, m, varying):
        self.m, self.varying = m, varying
        self.n, self.T, self.K = (int(m[k][0, 0]) for k in ("n", "T", "K"))
        n, T, K = self.n, self.T, self.K
        Z = m["Z"].reshape(K, n, T, order="F")
        self.model = SimulationSmoother(n, K, K, nobs=T)
        self.model.bind(np.asfortranarray(m["Y"]))  # n x T, column t = y_t
        self.model["design"] = np.asfortranarray(np.transpose(Z, (1, 0, 2)))
        self.model["transition"] = np.eye(K)
        self.model["selection"] = np.eye(K)
        self.assign(1.0)
        self.model.initialize_known(m["b0"].reshape(K), m["P0"] + self.Q1)
        self.smoother = self.model.simulation_smoother(simulation_output=SIMULATION_STATE)

    def assign(self, scale):
        """Rebuilds obs_cov (n x n x T) and state_cov (K x K, or K x K x T)
        from the parameters, scaled by `scale` (1 in the timed draws), and
        assigns them to the model."""
        m, T = self.m, self.T
        # Each period's matrix by one product of the whole stack (periods
        # first), handed over as (rows, columns, periods) in Fortran order:
        # the transpose of the stack, which is the stack itself for these
        # symmetric matrices, up to rounding.
        Ainv = np.linalg.inv(m["A"])
        R = ((Ainv * (scale * m["H"][1 : T + 1, :, None].transpose(0, 2, 1))) @ Ainv.T).transpose(2, 1, 0)
        if self.varying:
            # state_cov[:, :, t] is the covariance of the step from the state
            # of period t+1 (1-based) to that of period t+2: Q_(t+2), that is
            # row t+3 (1-based) of V; the last one is never used and repeats
            # Q_T. Q_1 comes from row 2.
            Binv = np.linalg.inv(m["B"])
            rows = np.minimum(np.arange(T) + 2, T)
            V = scale * m["V"][rows, :]
            state_cov = ((Binv * V[:, None, :]) @ Binv.T).transpose(2, 1, 0)
            self.Q1 = (Binv * (scale * m["V"][1, :])) @ Binv.T
        else:
            state_cov = scale * m["Q"]
            self.Q1 = state_cov
        self.model["obs_cov"] = R
        self.model["state_cov"] = state_cov

    def draw(self, variates=None):
        self.assign(1.0)
        if variates is None:
            self.smoother.simulate()
        else:
            self.smoother.simulate(disturbance_variates=variates[0], initial_state_variates=variates[1])
        return self.smoother.simulated_state

    def check_reuse(self):
        """The smoother built once, after the covariances changed, draws from
        given variates what a smoother built afresh for them draws (and not
        what it drew before the change)."""
        rng = np.random.default_rng(1)
        variates = (rng.standard_normal((self.n + self.K) * self.T), rng.standard_normal(self.K))
        before = np.array(self.draw(variates), copy=True)
        self.assign(2.0)
        self.smoother.simulate(disturbance_variates=variates[0], initial_state_variates=variates[1])
        reused = np.array(self.smoother.simulated_state, copy=True)
        fresh = self.model.simulation_smoother(simulation_output=SIMULATION_STATE)
        fresh.simulate(disturbance_variates=variates[0], initial_state_variates=variates[1])
        self.assign(1.0)
        if not np.array_equal(reused, fresh.simulated_state) or np.array_equal(reused, before):
            sys.exit(f"statsmodels_smoother.py: K = {self.K}: the reused smoother does not follow new covariances")


def times(sweep):
    sweep.draw()
    spent = []
    for _ in range(DRAWS):
        t0 = time.perf_counter()
        sweep.draw()
        spent.append(time.perf_counter() - t0)
    return statistics.median(spent), min(spent)


def main():
    folder = sys.argv[1]
    print(f"openblas-core {openblas_core()}", flush=True)
    for size in sys.argv[2:]:
        n, p, T = (int(x) for x in size.split(","))
        m = load(folder, n, p, T)
        K = int(m["K"][0, 0])
        for varying, label in ((False, "statsmodels-fixed"), (True, "statsmodels-varying")):
            sweep = Sweep(m, varying)
            sweep.check_reuse()
            median, best = times(sweep)
            print(f"time {K} {label} {median:.6e}", flush=True)
            print(f"time {K} {label}-best {best:.6e}", flush=True)


if __name__ == "__main__":
    main()
