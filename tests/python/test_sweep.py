"""The bad-input table of the reliability sweep (tests/reliability/
sweep_cases.m: every input slot against every mutation of its kind, the
counts, and each plug-in's own cases of tests/plugins/<name>_calls.m),
through Python: Octave exports the calls and runs them with the plug-ins;
a child interpreter runs them through tvpmex, and every call must end the
same way in both: a result, or an error with the same identifier. None may
crash the child.

Where the hosts differ by design, the table below says how."""

import re
import subprocess
import sys

import pytest

from calls_io import read_calls, read_results
from conftest import HERE, TOP, run_octave

import tvpmex

ROUTINES = sorted(tvpmex.ROUTINES)

# (what Octave gives, the case's label, what Python gives instead, why).
DIFFERENCES = [
    (r":inputCount$", r".", r"^TypeError$", "a call with the wrong count of arguments is Python's TypeError"),
    (r":badDimension$", r"^(T|n|p|N|h|M|model|hold): class (int8|uint8|int16|uint16|uint32|int64|uint64)$", r".",
     "dimensions may be any numpy integer, not only int32"),
    (r"^tvpgibbs:outputCount$", r"^valid inputs, \d outputs$", r"^ok$",
     "tvpgibbs returns one dict and has no nout: a count of outputs has no Python counterpart"),
    (r"^tvpgibbs:bad(Prior|Setting)$", r"^(prior|settings): \w+ as value 6$", r".",
     "a field holding {1}: a list of numbers is an array in Python (numpy.asarray reads it, as for every array "
     "argument), a cell is not one in Octave"),
    (r"^ok$", r"^settings(: empty double| \[\])$", r"^tvpgibbs:badSetting$",
     "no settings is None in Python, [] in Octave; an empty array is not a mapping"),
]


def allowed(octave, label, python):
    return any(re.search(o, octave) and re.search(lbl, label) and re.search(p, python)
               for o, lbl, p, _ in DIFFERENCES)


@pytest.mark.parametrize("routine", ROUTINES)
def test_every_case_ends_as_in_octave(routine, tmp_path):
    folder = str(tmp_path)
    run_octave(folder, keep_outputs=False, sweep_plugin=routine)
    calls = read_calls(folder)
    octave = [r.outcome for r in read_results(folder)]
    assert len(calls) == len(octave) > 50
    child = subprocess.run([sys.executable, "sweep_child.py", folder], cwd=HERE, capture_output=True, text=True,
                           timeout=600)
    ended = {}
    started = None
    for line in child.stdout.splitlines():
        f = line.split()
        if f[0] == "start":
            started = int(f[1])
        elif f[0] == "end":
            ended[int(f[1])] = f[2]
    assert child.returncode == 0, "the child ended with %d at call %s (%s):\n%s" % (
        child.returncode, started, calls[started].label if started is not None else "", child.stderr[-2000:])
    assert len(ended) == len(calls)
    mismatches = ["%s: Octave %s, Python %s" % (c.label, o, ended[i]) for i, (c, o) in enumerate(zip(calls, octave))
                  if o != ended[i] and not allowed(o, c.label, ended[i])]
    assert not mismatches, "\n".join(mismatches)


def test_every_plugin_of_the_list_is_a_function():
    with open(TOP + "/sources.list") as f:
        plugins = [line.split()[1] for line in f if line.split()[:1] == ["plugin"]]
    assert sorted(plugins) == ROUTINES
    assert all(callable(getattr(tvpmex, name)) and callable(getattr(tvpmex._core, name)) for name in plugins)
