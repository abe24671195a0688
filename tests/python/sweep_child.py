"""Runs the calls of a folder (calls_io format) in this interpreter, one
line of outcome per call as it ends: "end <index> <outcome>", where the
outcome is "ok", a TvpError's identifier or another exception's class name.
A "start <index>" line comes before each call, so that a crash names its
call. usage: python sweep_child.py FOLDER"""

import sys
import warnings

import tvpmex
from calls_io import read_calls

warnings.simplefilter("ignore")
for index, call in enumerate(read_calls(sys.argv[1])):
    print("start", index, flush=True)
    try:
        if call.routine in tvpmex.OUTPUTS:
            getattr(tvpmex, call.routine)(*call.args, nout=max(call.nout, 1))
        else:  # one output, no nout
            getattr(tvpmex, call.routine)(*call.args)
        outcome = "ok"
    except tvpmex.TvpError as e:
        outcome = e.identifier
    except Exception as e:  # noqa: BLE001 - every other kind is an outcome to compare
        outcome = type(e).__name__
    print("end", index, outcome, flush=True)
