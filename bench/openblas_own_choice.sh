#!/bin/sh
# openblas_own_choice.sh COMMAND [ARG...]: runs COMMAND with OpenBLAS free to
# choose its kernels for this processor, for the processes of the benchmark
# whose figures are another library's (OpenBLAS dgemm and LAPACK, Octave code
# on the host's BLAS, statsmodels on NumPy's).
#
# An environment may pin OpenBLAS to an older core type and cache size
# (OPENBLAS_CORETYPE=Haswell, OPENBLAS_L2_SIZE), and it then runs AVX2
# kernels on an AVX-512 processor: a peer measured that way is slower than
# its users see it. Only the peer's process loses them; tests and CI keep
# whatever the environment sets. Every peer prints the core OpenBLAS chose.
exec env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$@"
