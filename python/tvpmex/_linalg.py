"""The few matrix operations of the training-sample prior, made as Octave
makes them, so that the prior (and with it every draw of a seeded run) has
Octave's bits.

Octave hands a product or a solve to the BLAS and LAPACK the process has
loaded (Debian's libblas.so.3 and liblapack.so.3, OpenBLAS or the reference
libraries), choosing the routine by the operands: ``X' * X`` of one array is
DSYRK with its upper triangle copied below, a product with one column DGEMV,
a row times a column DDOT, any other product DGEMM; ``A \\ B`` and ``inv(A)``
look at A first (triangular; symmetric with a positive diagonal, tried by
Cholesky; else LU). These functions load the same two libraries and call the
same routines with the same arguments. Where the libraries cannot be loaded
(another system), numpy's operations stand in: the prior is then the same to
rounding, not to the bit.

Arrays go in and come out as float64 in Fortran order; a 1 x 1 result of a
product stays a 1 x 1 array (the callers treat it as the scalar Octave
makes of it).
"""

import contextlib
import ctypes
import ctypes.util
import threading

import numpy as np

_int = ctypes.c_int
_dbl = ctypes.c_double
_len = ctypes.c_size_t          # gfortran's hidden length of a character argument


def _load(names):
    for name in names:
        try:
            return ctypes.CDLL(name)
        except OSError:
            continue
    return None


_BLAS = _load(["libblas.so.3", ctypes.util.find_library("blas") or "libblas.so"])
_LAPACK = _load(["liblapack.so.3", ctypes.util.find_library("lapack") or "liblapack.so"])
AVAILABLE = _BLAS is not None and _LAPACK is not None
if AVAILABLE:
    _BLAS.ddot_.restype = _dbl

# OpenBLAS's own LAPACK routines (its triangular solve among them) may give
# other bits on more than one thread, and the toolbox's runs in Octave are on
# one (OPENBLAS_NUM_THREADS=1, as its guide says): the prior is computed on
# one BLAS thread too, the count of before put back afterwards. One prior at a
# time, so that two threads of Python do not undo each other's setting.
_GET_THREADS = getattr(_BLAS, "openblas_get_num_threads", None) if _BLAS is not None else None
_SET_THREADS = getattr(_BLAS, "openblas_set_num_threads", None) if _BLAS is not None else None
_ONE_AT_A_TIME = threading.Lock()


@contextlib.contextmanager
def one_blas_thread():
    """The BLAS on one thread (where it is OpenBLAS) inside the block."""
    with _ONE_AT_A_TIME:
        if _GET_THREADS is None or _SET_THREADS is None:
            yield
            return
        before = int(_GET_THREADS())
        _SET_THREADS(1)
        try:
            yield
        finally:
            _SET_THREADS(before)


def _ptr(a):
    return a.ctypes.data_as(ctypes.POINTER(_dbl))


def _i(v):
    return ctypes.byref(_int(v))


def _d(v):
    return ctypes.byref(_dbl(v))


def _c(ch):
    return ctypes.c_char_p(ch.encode())


def _f(a):
    """A float64 Fortran-order copy that the routines may overwrite."""
    return np.array(a, dtype=np.float64, order="F", ndmin=2, copy=True)


def _check(info, name):
    if info.value < 0:
        raise RuntimeError("%s: argument %d refused" % (name, -info.value))
    return info.value


def mtimes(a, b, trans_a=False, same=False):
    """Octave's ``a * b`` (``a' * b`` with trans_a); ``same`` says that both
    are one array (``E' * E``), which Octave computes by DSYRK."""
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    a = a.reshape(a.shape[0], -1) if a.ndim != 2 else a
    b = b.reshape(b.shape[0], -1) if b.ndim != 2 else b
    a_nr, a_nc = (a.shape[1], a.shape[0]) if trans_a else a.shape
    b_nr, b_nc = b.shape
    if a_nc != b_nr:
        raise ValueError("operator *: nonconformant arguments (%dx%d, %dx%d)" % (a_nr, a_nc, b_nr, b_nc))
    if not AVAILABLE:
        return np.asfortranarray((a.T if trans_a else a) @ b)
    c = np.zeros((a_nr, b_nc), order="F")
    if a_nr == 0 or a_nc == 0 or b_nc == 0:
        return c
    A = np.asfortranarray(a)
    lda = A.shape[0]
    if same and trans_a and a_nr == b_nc:
        _BLAS.dsyrk_(_c("U"), _c("T"), _i(a_nr), _i(a_nc), _d(1.0), _ptr(A), _i(lda), _d(0.0), _ptr(c),
                     _i(a_nr), _len(1), _len(1))
        upper = np.triu(c)
        return np.asfortranarray(upper + np.triu(c, 1).T)
    B = np.asfortranarray(b)
    ldb = B.shape[0]
    if b_nc == 1:
        if a_nr == 1:
            c[0, 0] = _BLAS.ddot_(_i(a_nc), _ptr(A), _i(1), _ptr(B), _i(1))
        else:
            _BLAS.dgemv_(_c("T" if trans_a else "N"), _i(A.shape[0]), _i(A.shape[1]), _d(1.0), _ptr(A), _i(lda),
                         _ptr(B), _i(1), _d(0.0), _ptr(c), _i(1), _len(1))
    elif a_nr == 1:
        # A row times a matrix: DGEMV with b transposed.
        _BLAS.dgemv_(_c("T"), _i(B.shape[0]), _i(B.shape[1]), _d(1.0), _ptr(B), _i(ldb), _ptr(A), _i(1), _d(0.0),
                     _ptr(c), _i(1), _len(1))
    else:
        _BLAS.dgemm_(_c("T" if trans_a else "N"), _c("N"), _i(a_nr), _i(b_nc), _i(a_nc), _d(1.0), _ptr(A), _i(lda),
                     _ptr(B), _i(ldb), _d(0.0), _ptr(c), _i(a_nr), _len(1), _len(1))
    return c


def matrix_type(a):
    """Octave's probe of a full square matrix: 'upper', 'lower', 'hermitian'
    (symmetric, a positive diagonal and each off-diagonal element's square
    below the product of its diagonal elements) or 'full'."""
    d = np.diag(a)
    upper = lower = bool(np.all(d != 0))
    hermitian = bool(np.all(d > 0))
    n = a.shape[0]
    for j in range(n):
        if not (upper or lower or hermitian):
            break
        for i in range(j):
            aij, aji = a[i, j], a[j, i]
            lower = lower and aij == 0
            upper = upper and aji == 0
            hermitian = hermitian and aij == aji and aij * aij < d[i] * d[j]
    if upper:
        return "upper"
    if lower:
        return "lower"
    return "hermitian" if hermitian else "full"


def _lu_solve(a, b):
    n = a.shape[0]
    lu = _f(a)
    x = _f(b)
    piv = np.zeros(n, dtype=np.intc)
    info = _int(0)
    _LAPACK.dgetrf_(_i(n), _i(n), _ptr(lu), _i(n), piv.ctypes.data_as(ctypes.POINTER(_int)), ctypes.byref(info))
    if _check(info, "dgetrf"):
        raise np.linalg.LinAlgError("warning: matrix singular to machine precision")
    _LAPACK.dgetrs_(_c("N"), _i(n), _i(x.shape[1]), _ptr(lu), _i(n), piv.ctypes.data_as(ctypes.POINTER(_int)),
                    _ptr(x), _i(n), ctypes.byref(info), _len(1))
    _check(info, "dgetrs")
    return x


def _triangular_solve(a, b, uplo):
    n = a.shape[0]
    t = _f(a)
    x = _f(b)
    info = _int(0)
    _LAPACK.dtrtrs_(_c(uplo), _c("N"), _c("N"), _i(n), _i(x.shape[1]), _ptr(t), _i(n), _ptr(x), _i(n),
                    ctypes.byref(info), _len(1), _len(1), _len(1))
    _check(info, "dtrtrs")
    return x


def mldivide(a, b):
    """Octave's ``a \\ b`` for a square a (a scalar a divides b)."""
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    if a.size == 1:
        return np.asfortranarray(b / a.reshape(()))
    if not AVAILABLE:
        return np.asfortranarray(np.linalg.solve(a, b.reshape(a.shape[0], -1)))
    kind = matrix_type(a)
    if kind in ("upper", "lower"):
        return _triangular_solve(a, b.reshape(a.shape[0], -1), "U" if kind == "upper" else "L")
    if kind == "hermitian":
        n = a.shape[0]
        c = _f(a)
        info = _int(0)
        _LAPACK.dpotrf_(_c("L"), _i(n), _ptr(c), _i(n), ctypes.byref(info), _len(1))
        if _check(info, "dpotrf") == 0:
            x = _f(b.reshape(n, -1))
            _LAPACK.dpotrs_(_c("L"), _i(n), _i(x.shape[1]), _ptr(c), _i(n), _ptr(x), _i(n), ctypes.byref(info),
                            _len(1))
            _check(info, "dpotrs")
            return x
    return _lu_solve(a, b.reshape(a.shape[0], -1))


def inv(a):
    """Octave's ``inv(a)``: by Cholesky for a symmetric matrix with a
    positive diagonal (the inverse's upper triangle copied below), else by
    LU; a triangular a by its triangular inverse."""
    a = np.asarray(a, dtype=np.float64)
    if a.size == 1:
        return np.asfortranarray(1.0 / a.reshape(1, 1))
    if not AVAILABLE:
        return np.asfortranarray(np.linalg.inv(a))
    n = a.shape[0]
    info = _int(0)
    kind = matrix_type(a)
    if kind in ("upper", "lower"):
        t = _f(a)
        _LAPACK.dtrtri_(_c("U" if kind == "upper" else "L"), _c("N"), _i(n), _ptr(t), _i(n), ctypes.byref(info),
                        _len(1), _len(1))
        _check(info, "dtrtri")
        return t
    if kind == "hermitian":
        c = _f(a)
        _LAPACK.dpotrf_(_c("U"), _i(n), _ptr(c), _i(n), ctypes.byref(info), _len(1))
        if _check(info, "dpotrf") == 0:
            c = np.asfortranarray(np.triu(c))
            _LAPACK.dpotri_(_c("U"), _i(n), _ptr(c), _i(n), ctypes.byref(info), _len(1))
            _check(info, "dpotri")
            return np.asfortranarray(np.triu(c) + np.triu(c, 1).T)
    lu = _f(a)
    piv = np.zeros(n, dtype=np.intc)
    pp = piv.ctypes.data_as(ctypes.POINTER(_int))
    _LAPACK.dgetrf_(_i(n), _i(n), _ptr(lu), _i(n), pp, ctypes.byref(info))
    if _check(info, "dgetrf"):
        return np.full((n, n), np.inf, order="F")
    work = np.zeros(max(1, 64 * n))
    _LAPACK.dgetri_(_i(n), _ptr(lu), _i(n), pp, _ptr(work), _i(work.size), ctypes.byref(info))
    _check(info, "dgetri")
    return lu


def chol_lower(a):
    """Octave's ``chol(a, 'lower')``; raises numpy's LinAlgError when a is
    not positive definite."""
    a = np.asarray(a, dtype=np.float64)
    if not AVAILABLE:
        return np.asfortranarray(np.linalg.cholesky(a))
    n = a.shape[0]
    c = _f(a)
    info = _int(0)
    _LAPACK.dpotrf_(_c("L"), _i(n), _ptr(c), _i(n), ctypes.byref(info), _len(1))
    if _check(info, "dpotrf"):
        raise np.linalg.LinAlgError("chol: input matrix must be positive definite")
    return np.asfortranarray(np.tril(c))
