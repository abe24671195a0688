#!/bin/sh
# One sweep (vexlo + quorvel, tramid + quorvel) at K = 21, 39, 105, 203,
# timed in child octave-cli processes, and printed as ratios measured in
# this one run:
#   - the plug-ins against the same plug-ins built with the plain reference
#     kernels,
#   - the plug-ins against the same sweep in vectorised Octave code, with
#     the BLAS and LAPACK Octave loads by default and with OpenBLAS on one
#     thread and on every core,
#   - a whole quorvel call against the floating-point work it must do
#     (6.3·K³ per period) at the peak measured by kernel_bench --peak.
#
#   run_bench.sh FAST_MEX_DIR REFERENCE_MEX_DIR KERNEL_BENCH
#
# Nothing here passes or fails on a figure.
set -eu
fast_mex=$1
ref_mex=$2
kernel_bench=$3
here=$(cd "$(dirname "$0")" && pwd)
octave=${OCTAVE:-octave-cli --norc --no-history}
cores=$(nproc 2>/dev/null || echo 1)
sizes='[3 2 200; 3 4 200; 5 4 200; 7 4 200]'
budget=${BENCH_BUDGET:-1.0}

# OpenBLAS as Debian installs it, for the processes that load it in place
# of the default BLAS and LAPACK (LD_LIBRARY_PATH, so that the machine's
# default is left alone).
openblas_dir=""
for d in /usr/lib/x86_64-linux-gnu/openblas-pthread /usr/lib/aarch64-linux-gnu/openblas-pthread; do
  if [ -e "$d/libblas.so.3" ]; then openblas_dir=$d; break; fi
done

out=$(mktemp)
trap 'rm -f "$out"' EXIT

# run LABEL MODE MEX_DIR [ENV=VALUE ...]
run() {
  label=$1 mode=$2 mex=$3
  shift 3
  path="addpath('$here/octave');"
  [ -n "$mex" ] && path="$path addpath('$mex');"
  env "$@" $octave --eval "$path sweep_times('$mode', $sizes, $budget)" | sed "s/^time /$label /" >>"$out"
}

echo
echo "Sweeps: (n, p, T) = (3,2,200) (3,4,200) (5,4,200) (7,4,200), K = 21 39 105 203"
echo "measuring (best of at least two sweeps each) ..."
peak=$("$kernel_bench" --peak | awk '{print $2}')
run plug  plugins "$fast_mex" TVP_THREADS=1 OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
run plugT plugins "$fast_mex" TVP_THREADS="$cores" OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
run ref   plugins "$ref_mex"  TVP_THREADS=1 OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
run user  user    ""          OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
if [ -n "$openblas_dir" ]; then
  run plugOB plugins "$fast_mex" LD_LIBRARY_PATH="$openblas_dir" TVP_THREADS=1 OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
  run userOB1 user "" LD_LIBRARY_PATH="$openblas_dir" OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1
  run userOBN user "" LD_LIBRARY_PATH="$openblas_dir" OMP_NUM_THREADS="$cores" OPENBLAS_NUM_THREADS="$cores"
fi
peak_after=$("$kernel_bench" --peak | awk '{print $2}')

awk -v peak="$peak" -v peak_after="$peak_after" -v cores="$cores" -v ob="$openblas_dir" '
  { t[$1, $2, $3] = $4; if (!($2 in seenK)) { seenK[$2] = 1; Ks[++nK] = $2 } }
  function r(a, b) { return (a > 0 && b > 0) ? sprintf("%9.2f", a / b) : sprintf("%9s", "-") }
  END {
    if (peak_after > peak) peak = peak_after
    printf "\nA. Processes with the BLAS and LAPACK the system loads by default\n"
    printf "   plug-ins: seconds per sweep, one thread; the other columns: how many times longer\n"
    printf "%5s %-16s %10s %9s %9s %12s\n", "K", "sweep", "plug-ins", "ref-kern", "Octave", "plug/threads"
    for (i = 1; i <= nK; ++i) for (s = 0; s < 2; ++s) {
      K = Ks[i]; w = s ? "tramid+quorvel" : "vexlo+quorvel"
      printf "%5d %-16s %10.4f %s %s %12s\n", K, w, t["plug", K, w], r(t["ref", K, w], t["plug", K, w]),
             r(t["user", K, w], t["plug", K, w]), r(t["plug", K, w], t["plugT", K, w])
    }
    printf "   ref-kern: the same plug-ins built with TVP_REFERENCE_KERNELS (plain loops);\n"
    printf "   Octave: the sweep in vectorised Octave code (bench/octave/user_*.m), one BLAS thread;\n"
    printf "   plug/threads: time on one thread / time with TVP_THREADS=%d (above 1: threads help).\n", cores
    if (ob != "") {
      printf "\nB. Processes with OpenBLAS as BLAS and LAPACK (%s)\n", ob
      printf "%5s %-16s %10s %12s %12s\n", "K", "sweep", "plug-ins", "Octave 1thr", "Octave " cores "thr"
      for (i = 1; i <= nK; ++i) for (s = 0; s < 2; ++s) {
        K = Ks[i]; w = s ? "tramid+quorvel" : "vexlo+quorvel"
        printf "%5d %-16s %10.4f    %s    %s\n", K, w, t["plugOB", K, w], r(t["userOB1", K, w], t["plugOB", K, w]),
               r(t["userOBN", K, w], t["plugOB", K, w])
      }
    }
    printf "\nC. A whole quorvel call (T = 200) against 6.3*K^3 flops per period at the peak (%.1f GFLOPS)\n", peak
    printf "%5s %12s %12s %14s %14s\n", "K", "ideal [s]", "quorvel [s]", "quorvel/ideal", "OpenBLAS LAPACK"
    for (i = 1; i <= nK; ++i) {
      K = Ks[i]; ideal = 6.3 * K * K * K * 200 / (peak * 1e9)
      printf "%5d %12.4f %12.4f %s %s\n", K, ideal, t["plug", K, "quorvel"], "    " r(t["plug", K, "quorvel"], ideal),
             "     " r(t["plugOB", K, "quorvel"], ideal)
    }
  }' "$out"
