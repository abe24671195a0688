#!/bin/sh
# Memcheck run of the plug-ins: one octave-cli under valgrind calls each
# plug-in with every case of its sweep table (the valid calls and every
# failing path: wrong counts, classes, sizes, dimensions, singular and
# non-factorisable matrices), then the leak check runs at exit.
#
# Counts the errors and leak records valgrind reports, split into those with
# a frame in a plug-in (the project's code) and the rest (Octave's own, after
# the suppressions in octave.supp). Exits 1 on any invalid read or write,
# use of an uninitialised value, bad free or leak from the project's code.
#
# usage: valgrind.sh MEXDIR [PLUGIN...]   (default: every plug-in of sources.list)
#   VALGRIND_OUT   directory for the log (default: a temporary one)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mexdir=$(cd "$1" && pwd)
shift
[ $# -gt 0 ] || set -- $(sh "$here/../../scripts/plugins.sh" names)
out=${VALGRIND_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/valgrind.XXXXXX")}
mkdir -p "$out"
log=$out/memcheck.log
octave=${OCTAVE_CLI:-octave-cli}
# One thread: valgrind runs a program's threads one at a time anyway.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 TVP_THREADS=1

plugins=$(printf "'%s', " "$@")
start=$(date +%s)
set +e
(cd "$out" && valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect,possible \
   --errors-for-leak-kinds=definite,indirect,possible --num-callers=60 --fullpath-after= \
   --suppressions="$here/octave.supp" --log-file="$log" \
   "$octave" --norc --no-history --no-window-system \
   --eval "addpath('$mexdir'); addpath('$here'); addpath('$here/../plugins'); valgrind_calls({${plugins%, }})" >"$out/stdout" 2>"$out/stderr")
rc=$?
set -e
seconds=$(( $(date +%s) - start ))
if [ "$rc" -ne 0 ] || ! grep -q '^VALGRIND done' "$out/stdout"; then
  cat "$out/stderr"
  echo "valgrind: octave-cli ended with status $rc before all calls were made (log: $log)"
  exit 1
fi

# One line per error or loss record: its kind, and whether a frame lies in a
# plug-in.
folders=$(sh "$here/../../scripts/plugins.sh" folders | paste -sd '|' -)
awk -v mexdir="$mexdir" -v folders="$folders" -f "$here/memcheck_records.awk" "$log" >"$out/records.tsv"

calls=$(grep -c '^SWEEP ' "$out/stdout" || true)
echo "valgrind memcheck: $calls calls of $* in one octave-cli, ${seconds}s (log: $log)"
printf '%-18s %8s %8s\n' "record" "project" "other"
for kind in "invalid read" "invalid write" "uninitialised" "bad free" "overlap" \
            "definitely lost" "indirectly lost" "possibly lost"; do
  printf '%-18s %8d %8d\n' "$kind" \
    "$(awk -F '\t' -v k="$kind" '$1 == k && $2 == "project"' "$out/records.tsv" | wc -l)" \
    "$(awk -F '\t' -v k="$kind" '$1 == k && $2 == "other"' "$out/records.tsv" | wc -l)"
done
grep -E 'ERROR SUMMARY|definitely lost:|indirectly lost:|possibly lost:' "$log" | sed 's/^==[0-9]*== */  /'
if awk -F '\t' '$2 == "project"' "$out/records.tsv" | grep -q .; then
  echo "valgrind: errors or leaks with a frame in a plug-in; see $log"
  exit 1
fi
echo "valgrind: no invalid access, no uninitialised use and no leak from the plug-ins"
