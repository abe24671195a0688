#!/bin/sh
# report.sh RAW...: writes to standard output the page docs/benchmarks.md,
# the figures of one make bench run (the RAW files, in order, as printed)
# under a header that says when and on what machine they were measured.
set -eu
cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo 2>/dev/null | head -1)
flags=$(grep -m1 '^flags' /proc/cpuinfo 2>/dev/null | tr ' ' '\n' | grep -E '^(avx2|avx512f|fma)$' | paste -sd ' ' -)
cat <<HEAD
# Benchmark figures

Written by \`make bench\` (bench/report.sh) from the run of $(date -u +%Y-%m-%d); every
ratio below was measured in that one run. docs/performance.md says what the
tables measure and how to read them.

- machine: ${cpu:-unknown processor}, $(nproc 2>/dev/null || echo '?') cores visible (${flags:-no avx2}), $(uname -sr)
- compiler: $(${CXX:-c++} --version 2>/dev/null | head -1)
- Octave: $(octave-cli --version 2>/dev/null | head -1)
- sources: $(git -C "$(dirname "$0")/.." describe --always --dirty 2>/dev/null || echo unknown)

HEAD
for f in "$@"; do
  echo '```text'
  cat "$f"
  echo '```'
  echo
done
