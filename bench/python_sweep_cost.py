"""A sweep of the compiled sampler from Python against the same plug-in's in
Octave, side by side in one run: tvpgibbs on the model of order K = 21 (n =
3, p = 2, T = 160, simulated data, stochastic volatility), one chain, nothing
stored, the same inputs in both hosts. Rounds alternate the hosts (Python,
then an octave-cli that times its own call after an untimed one, so its
start-up is not counted); each prints its milliseconds per sweep, the ratio
is per round, the summary the median. Run it with TVP_THREADS=1 (make
bench-python does) so that the hosts' runs have one core each.

usage: python bench/python_sweep_cost.py BUILD/mex [ROUNDS] [SWEEPS]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "tests", "python"))

import numpy as np  # noqa: E402

import tvpmex  # noqa: E402
from calls_io import Call, write_calls  # noqa: E402
from conftest import gibbs_prior, model  # noqa: E402


def octave_seconds(mex, folder):
    code = ("addpath('%s'); addpath('%s'); c = read_calls('%s'); a = c(1).args; tvpgibbs(a{:}); "
            "t = tic; tvpgibbs(a{:}); printf('octave %%.6f\\n', toc(t));" % (
                mex, os.path.join(TOP, "tests", "python", "octave"), folder))
    out = subprocess.run(["octave-cli", "--norc", "--no-history", "--eval", code], capture_output=True, text=True,
                         timeout=600, check=True).stdout
    return float([line for line in out.splitlines() if line.startswith("octave ")][-1].split()[1])


def main():
    mex = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    sweeps = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    m = model(3, 2, 160, seed=160)
    prior = gibbs_prior(m["K"], m["n"])
    settings = dict(sweeps=sweeps, burnin=sweeps // 4, seed=1, store=[])
    args = [m["Y"], m["Z"], prior, settings, m["T"], m["n"], m["p"]]
    with tempfile.TemporaryDirectory() as folder:
        octave_settings = {k: float(v) if isinstance(v, int) else v for k, v in settings.items()}
        write_calls(folder, [Call("tvpgibbs", args[:3] + [octave_settings] + [np.int32(d) for d in args[4:]])])
        print("A sweep of tvpgibbs, K = 21, T = 160, SV, one chain, %d sweeps a call, threads: %d (TVP_THREADS %s)"
              % (sweeps, tvpmex.thread_count(), os.environ.get("TVP_THREADS", "unset")))
        print("%5s %14s %14s %8s" % ("round", "Python ms", "Octave ms", "Py/Oct"))
        ratios = []
        tvpmex.tvpgibbs(*args)
        for r in range(rounds):
            started = time.perf_counter()
            tvpmex.tvpgibbs(*args)
            mine = (time.perf_counter() - started) / sweeps
            theirs = octave_seconds(mex, folder) / sweeps
            ratios.append(mine / theirs)
            print("%5d %14.4f %14.4f %8.3f" % (r + 1, mine * 1e3, theirs * 1e3, mine / theirs))
        print("median Python/Octave time per sweep: %.3f" % statistics.median(ratios))


if __name__ == "__main__":
    main()
