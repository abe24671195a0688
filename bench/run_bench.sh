#!/bin/sh
# One sweep (vexlo + quorvel, tramid + quorvel) at K = 21, 39, 105, 203,
# timed in child octave-cli processes, and printed as ratios measured in
# this one run:
#   - the plug-ins against the same plug-ins built with the plain reference
#     kernels,



#   - a whole quorvel call against the floating-point work it must do
#     (6.3·K³ per period) at the peak measured by kernel_bench --peak,
#   - one draw of the path by the simulation smoothers vexsim and tramsim
#     against statsmodels' simulation smoother on the same models
#     (bench/statsmodels_smoother.py, Debian's python3-statsmodels: built
#     once, the covariances updated and simulate() called per draw) and
#     against the sweeps vexlo + quorvel and tramid + quorvel,
#   - a sweep of the toolbox's stochastic-volatility sampler on the shipped
#     US data against the same sampler with the filter and draw in plain
#     Octave (octave/toolbox_sweep.m), alternated in one process,
#   - a sweep of tvp_var's m-code engine against its compiled engine
#     (tvpgibbs) on one core, on the US example's model and at n = 5, p = 4,
#     T = 200, each with a constant and a drifting Q (octave/engine_sweep.m),
#     alternated in one process,
#   - tvpgibbs's sweeps per second with 8 chains on every core against one
#     chain (octave/chain_scaling.m).
#
#   run_bench.sh FAST_MEX_DIR REFERENCE_MEX_DIR KERNEL_BENCH
#
# With BENCH_SMOOTHERS_ONLY=1 only the simulation smoothers' comparison is
# measured and printed (make bench-smoothers).
#
# The processes whose figures are another library's (the Octave sweeps,
# statsmodels, the plain-Octave toolbox sampler) run with OpenBLAS's own
# kernel choice (openblas_own_choice.sh), and each prints the core it chose.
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
# Every configuration is timed once per round, the rounds one after the
# other, and the best of all its rounds is kept: a slow spell of the
# machine then costs one round of one configuration, not a ratio.
rounds=${BENCH_ROUNDS:-3}

# Each process is pointed at the reference BLAS and LAPACK or at OpenBLAS
# (bench-deps installs it) through LD_LIBRARY_PATH, whichever the system's
# default is.
. "$here/../scripts/host_libraries.sh"

out=$(mktemp)
kernels=$(mktemp)
models=$(mktemp -d)
trap 'rm -rf "$out" "$kernels" "$models"' EXIT
peer="sh $here/openblas_own_choice.sh"

# collect LABEL: the "time " lines of a timed process, relabelled, to $out;
# its "blas " line (the BLAS the process runs, with OpenBLAS's core) to
# $kernels.
collect() {
  awk -v label="$1" -v kernels="$kernels" '
    /^blas / { sub(/^blas /, ""); print label ": " $0 >>kernels; next }
    /^time / { sub(/^time /, label " "); print }' >>"$out"
}

# statsmodels runs in Debian's Python (the one python3-statsmodels is for),
# on the very arrays of bench_model.m, written out once.
python=${PYTHON:-/usr/bin/python3}
statsmodels=""
if [ -n "$openblas_dir" ] && "$python" -c 'import statsmodels, scipy' 2>/dev/null; then
  statsmodels=yes
  $octave --eval "addpath('$here/octave'); export_models('$models', $sizes)"
fi
smsizes=$(echo "$sizes" | tr -d '[]' | tr ';' '\n' | awk 'NF == 3 { printf "%s,%s,%s ", $1, $2, $3 }')

# run LABEL MODE MEX_DIR [ENV=VALUE ...]
# Mode user (the sweep in Octave code, a peer) runs with OpenBLAS's own
# kernel choice and reports its BLAS.
run() {
  label=$1 mode=$2 mex=$3
  shift 3
  path="addpath('$here/octave');"
  [ -n "$mex" ] && path="$path addpath('$mex');"
  if [ "$mode" = user ]; then
    $peer env "$@" $octave --eval "$path printf('blas %s\\n', version('-blas')); sweep_times('$mode', $sizes, $budget)"
  else
    env "$@" $octave --eval "$path sweep_times('$mode', $sizes, $budget)"
  fi | collect "$label"
}

one="OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1"
echo
echo "Sweeps: (n, p, T) = (3,2,200) (3,4,200) (5,4,200) (7,4,200), K = 21 39 105 203"
echo "measuring: $rounds rounds over every configuration in turn, the best sweep of each kept ..."
# The peak is measured before every round and after the last, the largest
# kept, for the same reason.
# BENCH_PEAK, when set, is a peak measured earlier in the same run (make
# bench passes the one of the kernel table) and counts among them.
peaks=$("$kernel_bench" --peak | awk '{print $2}')
[ -n "${BENCH_PEAK:-}" ] && peaks="$peaks $BENCH_PEAK"
only=${BENCH_SMOOTHERS_ONLY:-}
for round in $(seq "$rounds"); do
  [ "$round" -gt 1 ] && peaks="$peaks $("$kernel_bench" --peak | awk '{print $2}')"
  if [ -n "$only" ] && [ -n "$openblas_dir" ]; then
    run plugO  plugins "$fast_mex" LD_LIBRARY_PATH="$openblas_dir" TVP_THREADS=1 $one
  elif [ -n "$only" ]; then
    :
  elif [ -n "$ref_dirs" ]; then
    run plugR plugins "$fast_mex" LD_LIBRARY_PATH="$ref_dirs" TVP_THREADS=1 $one
    run refR  plugins "$ref_mex"  LD_LIBRARY_PATH="$ref_dirs" TVP_THREADS=1 $one
    run userR user    ""          LD_LIBRARY_PATH="$ref_dirs" $one
  fi
  if [ -z "$only" ] && [ -n "$openblas_dir" ]; then
    run plugO  plugins "$fast_mex" LD_LIBRARY_PATH="$openblas_dir" TVP_THREADS=1 $one
    run plugOT plugins "$fast_mex" LD_LIBRARY_PATH="$openblas_dir" TVP_THREADS="$cores" $one
    run refO   plugins "$ref_mex"  LD_LIBRARY_PATH="$openblas_dir" TVP_THREADS=1 $one
    run userO1 user    ""          LD_LIBRARY_PATH="$openblas_dir" $one
    run userON user    ""          LD_LIBRARY_PATH="$openblas_dir" OMP_NUM_THREADS="$cores" OPENBLAS_NUM_THREADS="$cores"
  fi
  if [ -n "$statsmodels" ]; then
    # shellcheck disable=SC2086  # one argument per model
    $peer env LD_LIBRARY_PATH="$openblas_dir" $one "$python" "$here/statsmodels_smoother.py" "$models" $smsizes |
      sed 's/^openblas-core /blas OpenBLAS core /' | collect smO
  fi
done
peaks="$peaks $("$kernel_bench" --peak | awk '{print $2}')"
peak=$(echo "$peaks" | tr ' ' '\n' | sort -g | tail -1)

if [ -s "$kernels" ]; then
  echo
  echo "The peers' BLAS, with OpenBLAS's own kernel choice (OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE"
  echo "lifted in their processes only; here they are ${OPENBLAS_CORETYPE:-unset} and ${OPENBLAS_L2_SIZE:-unset}):"
  sort -u "$kernels" | sed -e 's/^smO:/statsmodels (NumPy):/' -e 's/^userR:/Octave sweeps, reference BLAS:/' \
    -e 's/^userO1:/Octave sweeps, OpenBLAS, 1 thread:/' -e "s/^userON:/Octave sweeps, OpenBLAS, $cores threads:/" \
    -e 's/^/   /'
fi

awk -v peak="$peak" -v cores="$cores" -v ref="$ref_dirs" -v ob="$openblas_dir" -v sm="$statsmodels" -v only="$only" '
  { k = $1 SUBSEP $2 SUBSEP $3; if (!(k in t) || $4 < t[k]) t[k] = $4
    if (!($2 in seenK)) { seenK[$2] = 1; Ks[++nK] = $2 } }
  function r(a, b) { return (a > 0 && b > 0) ? sprintf("%9.2f", a / b) : sprintf("%9s", "-") }
  function sweep(s) { return s ? "tramid+quorvel" : "vexlo+quorvel" }
  END {
    if (only != "") { ref = ""; skipB = 1 }
    if (ref != "") {
      printf "\nA. Every process with the reference BLAS and LAPACK (%s)\n", ref
      printf "   plug-ins: seconds per sweep, one thread; the other columns: how many times longer\n"
      printf "%5s %-16s %10s %9s %9s\n", "K", "sweep", "plug-ins", "ref-kern", "Octave"
      for (i = 1; i <= nK; ++i) for (s = 0; s < 2; ++s) {
        K = Ks[i]; w = sweep(s)
        printf "%5d %-16s %10.4f %s %s\n", K, w, t["plugR", K, w], r(t["refR", K, w], t["plugR", K, w]),
               r(t["userR", K, w], t["plugR", K, w])
      }
    }
    if (ob != "" && !skipB) {
      printf "\nB. Every process with OpenBLAS as BLAS and LAPACK (%s)\n", ob
      printf "%5s %-16s %10s %9s %12s %12s %12s\n", "K", "sweep", "plug-ins", "ref-kern", "Octave 1thr",
             "Octave " cores "thr", "plug/threads"
      for (i = 1; i <= nK; ++i) for (s = 0; s < 2; ++s) {
        K = Ks[i]; w = sweep(s)
        printf "%5d %-16s %10.4f %s    %s    %s    %s\n", K, w, t["plugO", K, w], r(t["refO", K, w], t["plugO", K, w]),
               r(t["userO1", K, w], t["plugO", K, w]), r(t["userON", K, w], t["plugO", K, w]),
               r(t["plugO", K, w], t["plugOT", K, w])
      }
    }
    if (only == "") {
    printf "\n   ref-kern: the same plug-ins built with TVP_REFERENCE_KERNELS (plain loops);\n"
    printf "   Octave: the sweep in vectorised Octave code (bench/octave/user_*.m) on one BLAS thread\n"
    printf "   (and on %d); plug/threads: one thread against TVP_THREADS=%d (above 1: threads help).\n", cores, cores
    printf "\nC. A whole quorvel call (T = 200) against 6.3*K^3 flops per period at the peak (%.1f GFLOPS)\n", peak
    printf "%5s %12s %14s %14s %14s\n", "K", "ideal [s]", "quorvel [s]", "ref LAPACK", "OpenBLAS"
    printf "%5s %12s %14s %14s %14s\n", "", "", "(OpenBLAS)", "/ideal", "/ideal"
    for (i = 1; i <= nK; ++i) {
      K = Ks[i]; ideal = 6.3 * K * K * K * 200 / (peak * 1e9)
      printf "%5d %12.4f %14.4f %14s %14s\n", K, ideal, t["plugO", K, "quorvel"], r(t["plugR", K, "quorvel"], ideal),
             r(t["plugO", K, "quorvel"], ideal)
    }
    }
    if (ob != "") {
      printf "\nD. One draw of the whole path (T = 200), one thread, OpenBLAS in every process:\n"
      printf "   the simulation smoothers in seconds, the others how many times longer\n"
      printf "%5s %-8s %10s %13s %12s %16s\n", "K", "form", "smoother", "statsmodels", "(best draw)", "filter+quorvel"
      for (i = 1; i <= nK; ++i) for (s = 0; s < 2; ++s) {
        K = Ks[i]; w = s ? "tramsim" : "vexsim"; form = s ? "statsmodels-fixed" : "statsmodels-varying"
        other = sm != "" ? t["smO", K, form] : 0
        fastest = sm != "" ? t["smO", K, form "-best"] : 0
        printf "%5d %-8s %10.4f %13s %12s %16s\n", K, w, t["plugO", K, w], r(other, t["plugO", K, w]),
               r(fastest, t["plugO", K, w]), r(t["plugO", K, sweep(s)], t["plugO", K, w])
      }
      printf "\n   smoother: the best call of each round, the best round kept;\n"
      printf "   statsmodels: its SimulationSmoother on the same arrays, built once with\n"
      printf "   simulation_smoother(simulation_output=SIMULATION_STATE); per draw the period\n"
      printf "   covariances rebuilt in NumPy and assigned, then simulate(): the median of 9 draws\n"
      printf "   after one untimed, the best round kept (best draw: the fastest of the 9 instead)\n"
      printf "   (bench/statsmodels_smoother.py%s);\n", sm != "" ? "" : "; not installed here"
      printf "   filter+quorvel: the sweep vexlo + quorvel (vexsim) or tramid + quorvel (tramsim).\n"
    }
  }' "$out"

[ -n "$only" ] && exit 0
echo
echo "E. The toolbox's stochastic-volatility sampler on the shipped US data (the system's BLAS, one thread)"
echo "   (both samplers in one process, with OpenBLAS's own kernel choice: the plain-Octave one is a peer)"
$peer env $one $octave --eval "addpath('$here/octave'); addpath('$fast_mex'); addpath('$here/../examples'); \
  addpath('$here/../toolbox'); printf('   BLAS: %s\\n', version('-blas')); toolbox_sweep()"

echo
echo "F. tvp_var's two engines, one core (OPENBLAS_NUM_THREADS=1, TVP_THREADS=1): the m-code engine's sweep"
echo "   (tvp_var_sweep with the plug-ins) against the compiled one's (tvpgibbs), alternated in one process;"
echo "   OpenBLAS's own kernel choice: the m-code engine is a peer"
$peer env $one TVP_THREADS=1 $octave --eval "addpath('$here/octave'); addpath('$fast_mex'); \
  addpath('$here/../toolbox'); printf('   BLAS: %s\\n', version('-blas')); engine_sweep()"

echo
echo "G. tvpgibbs's chains side by side: 8 chains on the plug-in's threads (TVP_THREADS=$cores) against one chain"
echo "   (sweeps per second; the host's BLAS on one thread)"
env $one TVP_THREADS=$cores $octave --eval "addpath('$here/octave'); addpath('$fast_mex'); \
  addpath('$here/../toolbox'); chain_scaling()"
