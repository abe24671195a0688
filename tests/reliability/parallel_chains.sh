#!/bin/sh
# Parallel chains: CHAINS (default 16) octave-cli processes load quorvel and
# are released at the same moment to make their first call. Unseeded, the
# first blocks drawn must all differ; with one seed, every process must draw
# the same Bdraw, bit for bit.
# usage: parallel_chains.sh MEXDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mexdir=$(cd "$1" && pwd)
chains=${CHAINS:-16}
octave=${OCTAVE_CLI:-octave-cli}
# One thread per chain: sixteen processes share the cores.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 TVP_THREADS=1
out=$(mktemp -d "${TMPDIR:-/tmp}/chains.XXXXXX")
trap 'rm -rf "$out"' EXIT

# round NAME SEED: runs the chains of one round in $out/NAME.
round() {
  dir=$out/$1
  mkdir -p "$dir"
  pids=""
  i=1
  while [ "$i" -le "$chains" ]; do
    "$octave" --norc --no-history --no-window-system \
      --eval "addpath('$mexdir'); addpath('$here'); parallel_chain('$dir', $i, [$2])" \
      >"$dir/log.$i" 2>&1 &
    pids="$pids $!"
    i=$((i + 1))
  done
  # Release them together once every one has loaded and is waiting.
  waited=0
  while [ "$(find "$dir" -name 'ready.*' | wc -l)" -lt "$chains" ]; do
    sleep 0.05
    waited=$((waited + 1))
    if [ "$waited" -gt 2400 ]; then
      echo "chains: not every process got ready within 120 s"
      cat "$dir"/log.*
      exit 1
    fi
  done
  touch "$dir/go"
  status=0
  for pid in $pids; do wait "$pid" || status=1; done
  if [ "$status" -ne 0 ] || [ "$(find "$dir" -name 'draw.*' | wc -l)" -ne "$chains" ]; then
    echo "chains: a process of round $1 failed"
    cat "$dir"/log.*
    exit 1
  fi
}

round unseeded ""
round seeded 20240601

distinct_first=$(for f in "$out"/unseeded/draw.*; do sed -n 1p "$f"; done | sort -u | wc -l)
distinct_seeded=$(for f in "$out"/seeded/draw.*; do sed -n 2p "$f"; done | sort -u | wc -l)
echo "chains: $chains unseeded processes drew $distinct_first different first blocks"
echo "chains: $chains processes with one seed drew $distinct_seeded different Bdraw"
if [ "$distinct_first" -ne "$chains" ] || [ "$distinct_seeded" -ne 1 ]; then
  echo "chains: expected $chains different first blocks unseeded and one Bdraw seeded"
  exit 1
fi
