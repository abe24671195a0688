"""Calls and their outcomes as files, the format both hosts read and write
(tests/python/octave/run_calls.m and export_sweep.m).

calls.txt has per call a line "call <nout> <nargs> <routine> <label>" and a
line per argument "arg <class> <complex 0|1> <rank> <d1> ... <dr>"; calls.bin
holds the arguments' elements in that order, column-major, real parts then
imaginary parts. A 1 x 1 struct (a dict in Python) is "arg struct <fields> 2
1 1" followed, per field, by a line "field <name>" and the field's value as
an argument; a cell (a list) is "arg cell 0 <rank> <d1> ... <dr>" followed
by its elements as arguments, column-major. Inside those, a char row is a
str in Python. results.txt has per call "result <index> <outcome>
<outputs>" (outcome "ok" or an error identifier) and a line "out <rank> <d1>
... <dr>" per output kept, whose doubles are in results.bin; a struct output
is "out struct <fields>" followed, per field, by "field <name>" and its
"out" line.
"""

import os
from dataclasses import dataclass, field

import numpy as np

# Octave's classes and the numpy dtypes their elements are stored as.
STORED = {
    "double": np.float64, "single": np.float32, "logical": np.uint8, "char": np.uint16,
    "int8": np.int8, "uint8": np.uint8, "int16": np.int16, "uint16": np.uint16,
    "int32": np.int32, "uint32": np.uint32, "int64": np.int64, "uint64": np.uint64,
}
# The numpy dtype a value of each Octave class becomes in Python.
AS_NUMPY = dict(STORED, logical=np.bool_, char=np.dtype("<U1"))


@dataclass
class Call:
    routine: str
    args: list
    nout: int = 1
    label: str = ""


@dataclass
class Outcome:
    outcome: str
    outputs: list = field(default_factory=list)


def octave_class(a):
    a = np.asarray(a)
    if a.dtype == np.bool_:
        return "logical", False
    if a.dtype.kind == "U":
        return "char", False
    if a.dtype.kind == "c":
        return ("single" if a.dtype == np.complex64 else "double"), True
    for name, dt in STORED.items():
        if name not in ("logical", "char") and a.dtype == dt:
            return name, False
    raise TypeError("no Octave class for %s" % a.dtype)


def write_arg(txt, bin_, a):
    """One argument: its line in calls.txt, its elements in calls.bin."""
    if isinstance(a, dict):
        txt.write("arg struct %d 2 1 1\n" % len(a))
        for name, value in a.items():
            txt.write("field %s\n" % name)
            write_arg(txt, bin_, value)
        return
    if isinstance(a, (list, tuple)):
        txt.write("arg cell 0 2 1 %d\n" % len(a))
        for value in a:
            write_arg(txt, bin_, value)
        return
    if isinstance(a, str):
        a = np.array(list(a), dtype="<U1").reshape(1, len(a))
    a = np.asarray(a)
    cls, is_complex = octave_class(a)
    dims = a.shape if a.ndim >= 2 else (a.shape + (1, 1))[:2] if a.ndim == 1 else (1, 1)
    txt.write("arg %s %d %d %s\n" % (cls, is_complex, len(dims), " ".join(str(d) for d in dims)))
    flat = a.reshape(-1, order="F")
    if cls == "char":
        flat = np.array([ord(ch) for ch in flat], dtype=np.uint16)
    stored = STORED[cls]
    bin_.write(np.ascontiguousarray(flat.real if is_complex else flat).astype(stored).tobytes())
    if is_complex:
        bin_.write(np.ascontiguousarray(flat.imag).astype(stored).tobytes())


def write_calls(folder, calls):
    with open(os.path.join(folder, "calls.txt"), "w") as txt, open(os.path.join(folder, "calls.bin"), "wb") as bin_:
        for c in calls:
            txt.write("call %d %d %s %s\n" % (c.nout, len(c.args), c.routine, c.label))
            for a in c.args:
                write_arg(txt, bin_, a)


def read_arg(txt, bin_, inside=False):
    """One argument of calls.txt and calls.bin; inside a struct or a cell, a
    char row is a str."""
    f = next(txt).split()
    cls, is_complex, rank = f[1], f[2] == "1", int(f[3])
    dims = tuple(int(d) for d in f[4:4 + rank])
    if cls == "struct":
        value = {}
        for _ in range(int(f[2])):
            name = next(txt).split()[1]
            value[name] = read_arg(txt, bin_, True)
        return value
    if cls == "cell":
        return [read_arg(txt, bin_, True) for _ in range(int(np.prod(dims)))]
    count = int(np.prod(dims))
    stored = np.dtype(STORED[cls])
    data = np.frombuffer(bin_.read(count * stored.itemsize), dtype=stored)
    if is_complex:
        data = data + 1j * np.frombuffer(bin_.read(count * stored.itemsize), dtype=stored)
    if cls == "char":
        if inside and len(dims) == 2 and dims[0] <= 1:
            return "".join(chr(v) for v in data)
        data = np.array([chr(v) for v in data], dtype="<U1")
    elif cls == "logical":
        data = data.astype(np.bool_)
    return np.asfortranarray(data.reshape(dims, order="F"))


def read_calls(folder):
    calls = []
    with open(os.path.join(folder, "calls.txt")) as txt, open(os.path.join(folder, "calls.bin"), "rb") as bin_:
        for line in txt:
            head = line.rstrip("\n").split(" ", 4)
            nout, nargs, routine, label = int(head[1]), int(head[2]), head[3], head[4] if len(head) > 4 else ""
            args = [read_arg(txt, bin_) for _ in range(nargs)]
            calls.append(Call(routine, args, nout, label))
    return calls


def read_output(line, txt, bin_):
    f = line.split()
    if f[1] == "struct":
        value = {}
        for _ in range(int(f[2])):
            name = next(txt).split()[1]
            value[name] = read_output(next(txt), txt, bin_)
        return value
    dims = tuple(int(d) for d in f[2:2 + int(f[1])])
    n = int(np.prod(dims))
    return np.frombuffer(bin_.read(8 * n), dtype=np.float64).reshape(dims, order="F")


def read_results(folder):
    results = []
    with open(os.path.join(folder, "results.txt")) as txt, open(os.path.join(folder, "results.bin"), "rb") as bin_:
        for line in txt:
            _, _, outcome, count = line.split()
            outputs = [read_output(next(txt), txt, bin_) for _ in range(int(count))]
            results.append(Outcome(outcome, outputs))
    return results
