#!/bin/sh
# Runs memory_limit_calls.m in an octave-cli under a virtual-memory limit
# (MEMORY_LIMIT KiB, default 3000000), so that the plug-ins' 8 GB outputs
# cannot be obtained and never touch the machine's memory.
# usage: memory_limit.sh MEXDIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mexdir=$(cd "$1" && pwd)
# One thread: the limit is for the outputs, not for the stacks of workers.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 TVP_THREADS=1
ulimit -v "${MEMORY_LIMIT:-3000000}"
exec "${OCTAVE_CLI:-octave-cli}" --norc --no-history --no-window-system \
  --eval "addpath('$here'); addpath('$here/../octave'); addpath('$here/../plugins'); run_octave_test('memory_limit_calls', '$mexdir')"
