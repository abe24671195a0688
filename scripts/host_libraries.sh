#!/bin/sh
# The two BLAS and LAPACK builds a Debian user of Octave has, as folders for
# LD_LIBRARY_PATH: the reference ones (libblas3, liblapack3: what Octave
# loads unless another is chosen) and OpenBLAS (libopenblas0-pthread, which
# on installation also becomes the system's default). Sourced, it sets
#   ref_dirs       "<lapack dir>:<blas dir>" of the reference builds, or ""
#   openblas_dir   the OpenBLAS folder, or ""
# whichever the system's default is.
ref_dirs="" openblas_dir=""
for triplet in x86_64-linux-gnu aarch64-linux-gnu; do
  lib=/usr/lib/$triplet
  if [ -z "$ref_dirs" ] && [ -e "$lib/blas/libblas.so.3" ] && [ -e "$lib/lapack/liblapack.so.3" ]; then
    ref_dirs="$lib/lapack:$lib/blas"
  fi
  if [ -z "$openblas_dir" ] && [ -e "$lib/openblas-pthread/libblas.so.3" ]; then
    openblas_dir=$lib/openblas-pthread
  fi
done
