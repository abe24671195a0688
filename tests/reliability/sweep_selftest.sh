#!/bin/sh
# The sweep's classifier against a stand-in plug-in that crashes, hangs,
# exits and errors in every way: each case must get the outcome its label
# names, the cases after a crash or a hang must still run, and the sweep
# must fail.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(mktemp -d "${TMPDIR:-/tmp}/sweep-selftest.XXXXXX")
status=0
SWEEP_CASES="$here/fixtures" SWEEP_LIMIT=10 SWEEP_OUT="$out" SWEEP_BATCH=100 \
  sh "$here/sweep.sh" "$here/fixtures" fixture >"$out/report" 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  cat "$out/report"
  echo "selftest: the sweep exited with $status on a plug-in that crashes; expected 1"
  exit 1
fi
wrong=$(awk -F '\t' '$3 != $5' "$out/cases.tsv")
count=$(wc -l <"$out/cases.tsv")
if [ -n "$wrong" ] || [ "$count" -ne 13 ]; then
  cat "$out/report"
  echo "selftest: misclassified cases (plug-in, case, outcome, detail, expected):"
  printf '%s\n' "$wrong"
  echo "selftest: $count of 13 cases classified"
  exit 1
fi
echo "selftest: all 13 outcomes classified as expected"
rm -rf "$out"
