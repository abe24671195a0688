"""One draw of the coefficient path by statsmodels' simulation smoother, timed
on the benchmark's models, as a user of statsmodels would take it in a Gibbs
sweep: the model's covariances updated, then simulation_smoother(...)
.simulate(), the state alone asked for (its fastest call for the path).

    python3 statsmodels_smoother.py FOLDER BUDGET n,p,T ...

FOLDER holds export_models.m's files. Prints, per model and form,
    time <K> statsmodels-fixed <seconds>      (one Q, as tramsim)
    time <K> statsmodels-varying <seconds>    (Q_t of every period, as vexsim)
each the best of as many draws as fit in BUDGET seconds (at least 2, at most
50), after one untimed draw. Only statsmodels' public API is used; make bench
runs it with one BLAS thread.
"""
import sys
import time

import numpy as np
import scipy.io
from statsmodels.tsa.statespace.simulation_smoother import SIMULATION_STATE, SimulationSmoother


def load(folder, n, p, T):
    m = scipy.io.loadmat(f"{folder}/model_{n}_{p}_{T}.mat", squeeze_me=False)
    return {k: np.asarray(v, dtype=float) for k, v in m.items() if not k.startswith("__")}


def state_space(m, varying):
    """The model of the filters in statsmodels' form: alpha_t = beta_t,
    alpha_(t+1) = alpha_t + eta_t with cov(eta_t) = Q_(t+1), y_t = Z_t' alpha_t
    + e_t, alpha_1 ~ N(b0, P0 + Q_1). Returns the model and the covariances a
    sweep would hand it."""
    n, T, K = int(m["n"][0, 0]), int(m["T"][0, 0]), int(m["K"][0, 0])
    Y, Z, A, H = m["Y"], m["Z"].reshape(K, n, T, order="F"), m["A"], m["H"]
    Ainv = np.linalg.inv(A)
    R = np.empty((n, n, T))
    for t in range(T):
        R[:, :, t] = (Ainv * H[t + 1, :]) @ Ainv.T
    if varying:
        # state_cov[:, :, t] is the covariance of the step from the state of
        # period t+1 (1-based) to that of period t+2: Q_(t+2). The last one
        # is never used.
        Binv = np.linalg.inv(m["B"])
        Q_of = lambda period: (Binv * m["V"][period, :]) @ Binv.T  # row period+1 (1-based) of V
        state_cov = np.empty((K, K, T), order="F")
        for t in range(T):
            state_cov[:, :, t] = Q_of(min(t + 2, T))
        Q1 = Q_of(1)
    else:
        state_cov = m["Q"]
        Q1 = m["Q"]
    model = SimulationSmoother(n, K, K, nobs=T)
    model.bind(np.asfortranarray(Y))  # n x T, column t = y_t
    model["design"] = np.asfortranarray(np.transpose(Z, (1, 0, 2)))
    model["transition"] = np.eye(K)
    model["selection"] = np.eye(K)
    model["obs_cov"] = R
    model["state_cov"] = state_cov
    model.initialize_known(m["b0"].reshape(K), m["P0"] + Q1)
    return model, state_cov, R


def best_draw(model, state_cov, obs_cov, budget):
    def draw():
        model["state_cov"] = state_cov
        model["obs_cov"] = obs_cov
        smoother = model.simulation_smoother(simulation_output=SIMULATION_STATE)
        smoother.simulate()
        return smoother.simulated_state

    draw()
    best, spent, runs = float("inf"), 0.0, 0
    while runs < 2 or (spent < budget and runs < 50):
        t0 = time.perf_counter()
        draw()
        s = time.perf_counter() - t0
        best, spent, runs = min(best, s), spent + s, runs + 1
    return best


def main():
    folder, budget = sys.argv[1], float(sys.argv[2])
    for size in sys.argv[3:]:
        n, p, T = (int(x) for x in size.split(","))
        m = load(folder, n, p, T)
        K = int(m["K"][0, 0])
        for varying, label in ((False, "statsmodels-fixed"), (True, "statsmodels-varying")):
            model, state_cov, obs_cov = state_space(m, varying)
            print(f"time {K} {label} {best_draw(model, state_cov, obs_cov, budget):.6e}", flush=True)


if __name__ == "__main__":
    main()
