"""The fixed cost of a call from Python against the same plug-in's in Octave,
side by side in one run: tramsim at K = 21 (n = 3, p = 2) with T = 200 and
with T = 2, one output, unseeded, on the same inputs in both hosts.
Rounds alternate the hosts (Python, then an octave-cli that times its own
loop after its start-up), and each prints its seconds per call; the ratios
are per round, the summary the median.

usage: python bench/python_call_cost.py BUILD/mex [ROUNDS] [REPS]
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
from conftest import inputs, model  # noqa: E402

CASES = [("tramsim K=21 T=200", 200), ("tramsim K=21 T=2", 2)]


def python_seconds(args, reps):
    f = tvpmex.tramsim
    f(*args)
    started = time.perf_counter()
    for _ in range(reps):
        f(*args)
    return (time.perf_counter() - started) / reps


def octave_seconds(mex, folder, reps):
    code = "addpath('%s'); addpath('%s'); addpath('%s'); call_cost('%s', %d);" % (
        mex, os.path.join(TOP, "tests", "python", "octave"), os.path.join(TOP, "bench", "octave"), folder, reps)
    out = subprocess.run(["octave-cli", "--norc", "--no-history", "--eval", code], capture_output=True, text=True,
                         timeout=600, check=True).stdout
    return [float(line.split()[2]) for line in out.splitlines() if line.startswith("octave ")]


def main():
    mex = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    reps = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
    calls = [inputs("tramsim", model(3, 2, T, seed=T)) for _, T in CASES]
    with tempfile.TemporaryDirectory() as folder:
        write_calls(folder, [Call("tramsim", [np.int32(a) if isinstance(a, int) else a for a in args], 1, label)
                             for (label, _), args in zip(CASES, calls)])
        print("The fixed cost of a call, tramsim, one output, %d calls a round, threads: %d (TVP_THREADS %s)" % (
            reps, tvpmex.thread_count(), os.environ.get("TVP_THREADS", "unset")))
        print("%-22s %5s %14s %14s %8s" % ("call", "round", "Python us", "Octave us", "Py/Oct"))
        ratios = {label: [] for label, _ in CASES}
        for r in range(rounds):
            mine = [python_seconds(args, reps) for args in calls]
            theirs = octave_seconds(mex, folder, reps)
            for (label, _), p, o in zip(CASES, mine, theirs):
                ratios[label].append(p / o)
                print("%-22s %5d %14.2f %14.2f %8.3f" % (label, r + 1, p * 1e6, o * 1e6, p / o))
        for label, values in ratios.items():
            print("%-22s median Python/Octave time per call: %.3f" % (label, statistics.median(values)))


if __name__ == "__main__":
    main()
