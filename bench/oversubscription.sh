#!/bin/sh
# Chains side by side: PROCS (default 4) octave-cli processes each run a
# chain of sweeps (vexlo + quorvel) for SECONDS (default 20) at the same
# time, once with one thread each (TVP_THREADS=1) and once with every core
# each (TVP_THREADS unset: the cores of the affinity mask), for (n, p, T) =
# (3, 2, 200), (5, 4, 200), (7, 4, 200), that is K = 21, 105, 203. Prints
# the sweeps per second of all processes together, and their ratio: what it
# costs (below 1) or gains (above 1) to let every process use every core.
# For comparison, one process alone on one thread and on every core. Every
# configuration runs once per round (ROUNDS, default 3), the rounds one after
# the other, and the best round of each is kept: a slow spell of a shared
# machine then costs one round, not a ratio.
#
#   oversubscription.sh MEXDIR
#
# Prints ratios measured in this one run; nothing here passes or fails.
set -eu
mexdir=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
procs=${PROCS:-4}
seconds=${SECONDS_PER_RUN:-20}
rounds=${ROUNDS:-3}
octave=${OCTAVE:-octave-cli --norc --no-history}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cores=$(nproc 2>/dev/null || echo 1)  # before OMP_NUM_THREADS is set: nproc reads it
# One BLAS thread everywhere: only the plug-ins' own threads are compared.
# OMP_NUM_THREADS is not set, so that TVP_THREADS unset means every core.
unset OMP_NUM_THREADS TVP_THREADS
export OPENBLAS_NUM_THREADS=1

# run NAME COUNT THREADS n p T: COUNT processes started together; prints the
# total sweeps per second.
run() {
  name=$1 count=$2 threads=$3
  shift 3
  dir=$out/$name
  mkdir -p "$dir"
  i=1
  pids=""
  while [ "$i" -le "$count" ]; do
    env ${threads:+TVP_THREADS=$threads} $octave \
      --eval "addpath('$here/octave'); addpath('$mexdir'); chain_sweeps($1, $2, $3, $seconds, '$dir/go')" \
      >"$dir/$i" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
  done
  sleep 3  # every process loads and makes its untimed sweep
  touch "$dir/go"
  for pid in $pids; do wait "$pid"; done
  cat "$dir"/[0-9]* | awk '/^sweeps/ { rate += $2 / $3 } END { printf "%.3f", rate }'
  rm -rf "$dir"
}

# best NAME COUNT THREADS n p T: the best total rate of `rounds` runs, the
# runs of every configuration taken in turn by the caller.
best() {
  file=$out/best.$1
  rate=$(run "$@")
  if [ ! -f "$file" ] || awk -v r="$rate" -v b="$(cat "$file")" 'BEGIN { exit !(r > b) }'; then
    echo "$rate" >"$file"
  fi
}

echo "Chains side by side: $procs processes of vexlo + quorvel sweeps for ${seconds} s each, T = 200"
echo "(total sweeps per second of all processes; every-core = TVP_THREADS unset, $cores cores here)"
printf '%5s %14s %14s %10s %14s %14s %10s\n' K "$procs x 1 thr" "$procs x all" ratio "1 x 1 thr" "1 x all" ratio
sizes="3,2,200 5,4,200 7,4,200"
for round in $(seq "$rounds"); do
  for size in $sizes; do
    set -- $(echo "$size" | tr ',' ' ')
    K=$(($1 * ($1 * $2 + 1)))
    best "one.$K" "$procs" 1 "$@"
    best "all.$K" "$procs" "" "$@"
    best "single_one.$K" 1 1 "$@"
    best "single_all.$K" 1 "" "$@"
  done
done
for size in $sizes; do
  set -- $(echo "$size" | tr ',' ' ')
  K=$(($1 * ($1 * $2 + 1)))
  one=$(cat "$out/best.one.$K") all=$(cat "$out/best.all.$K")
  single_one=$(cat "$out/best.single_one.$K") single_all=$(cat "$out/best.single_all.$K")
  awk -v K="$K" -v a="$one" -v b="$all" -v c="$single_one" -v d="$single_all" \
    'BEGIN { printf "%5d %14.2f %14.2f %10.2f %14.2f %14.2f %10.2f\n", K, a, b, b / a, c, d, d / c }'
done
echo "(ratio above 1: every core per process helps; below 1: it costs that share)"
