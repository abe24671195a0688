#!/bin/sh
# Bad-input sweep: every case of every plug-in's table (sweep_cases.m) runs
# in a child octave-cli under a time limit. A child runs a batch of cases in
# order and reports each as it ends; when it dies or hangs, the case in
# flight is the crash or the hang and the rest of the batch starts again in
# a new child, so a crash can hide no other result (SWEEP_BATCH=1 gives one
# child per case). Each case is classified:
#   result    the call returned
#   error     the call raised an error with the plug-in's own identifier
#   noid      an error without an identifier                     (finding)
#   foreign   an error whose identifier is not the plug-in's     (finding)
#   internal  the plug-in's catch-all identifier <plugin>:internal (finding)
#   accepted  a result where the table says the call must fail   (finding)
#   refused   an error where the table says the call must succeed (finding)
#   crash     the child died from a signal or without a verdict  (finding)
#   hang      the child outlived the time limit                  (finding)
# Prints the counts per plug-in and exits 1 on any finding.
#
# usage: sweep.sh MEXDIR PLUGIN...
#   SWEEP_JOBS     parallel children (default: number of cores)
#   SWEEP_LIMIT    seconds per child before it counts as a hang (default 60)
#   SWEEP_MEMORY   virtual memory per child in KiB (default 3000000): the
#                  cases whose outputs cannot be allocated meet this limit
#                  rather than the machine's
#   SWEEP_BATCH    cases per child (default 20)
#   SWEEP_OUT      directory for the per-case log (default: a temporary one)
#   SWEEP_CASES    extra directory put first on the child's path (self-test)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
mexdir=$(cd "$1" && pwd)
shift
jobs=${SWEEP_JOBS:-$(nproc 2>/dev/null || echo 2)}
limit=${SWEEP_LIMIT:-60}
memory=${SWEEP_MEMORY:-3000000}
batch=${SWEEP_BATCH:-20}
out=${SWEEP_OUT:-$(mktemp -d "${TMPDIR:-/tmp}/sweep.XXXXXX")}
mkdir -p "$out"
octave=${OCTAVE_CLI:-octave-cli}
path_cmd="addpath('$mexdir'); addpath('$here'); addpath('$here/../plugins');"
if [ -n "${SWEEP_CASES:-}" ]; then path_cmd="$path_cmd addpath('$SWEEP_CASES');"; fi

# One BLAS thread and one plug-in thread per child: the children run side
# by side, as many as there are cores.
export OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 TVP_THREADS=1

# verdict PLUGIN INDEX LINE: prints the classification of one case from the
# child's line "SWEEP <index> result|error <id>|noid <message>".
verdict() {
  plugin=$1 index=$2
  line=$(awk -F '\t' -v i="$index" '$1 == i' "$out/$plugin.list")
  expect=$(printf '%s\n' "$line" | cut -f 2)
  label=$(printf '%s\n' "$line" | cut -f 3-)
  set -- $3
  case "$3" in
  result)
    outcome=result detail=-
    [ "$expect" = error ] && outcome=accepted ;;
  error)
    detail=$4
    case "$detail" in
    "$plugin:internal") outcome=internal ;;
    "$plugin":*) outcome=error ;;
    *) outcome=foreign ;;
    esac
    [ "$outcome" = error ] && [ "$expect" = result ] && outcome=refused ;;
  crash | hang)
    outcome=$3 detail=$(echo "$*" | cut -d ' ' -f 4-) ;;
  *)
    outcome=noid detail=$(echo "$*" | cut -d ' ' -f 4-) ;;
  esac
  printf '%s\t%s\t%s\t%s\t%s\n' "$plugin" "$index" "$outcome" "$detail" "$label"
}

# run_batch PLUGIN INDEX...: runs the cases in one child, in order. When the
# child dies or hangs, the case in flight (the first without a verdict) is
# the crash or the hang, and the cases after it start again in a new child.
run_batch() {
  plugin=$1
  shift
  pending="$*"
  while [ -n "$pending" ]; do
    dir="$out/$plugin.$(echo "$pending" | cut -d ' ' -f 1)"
    mkdir -p "$dir"
    list=$(echo "$pending" | tr ' ' ',')
    set +e
    # Own working directory: Octave may write files there when killed.
    (ulimit -v "$memory" && cd "$dir" && timeout -s KILL "$limit" "$octave" --norc --no-history --no-window-system \
        --eval "$path_cmd sweep_child('$plugin', [$list])" >stdout 2>stderr)
    rc=$?
    set -e
    grep '^SWEEP ' "$dir/stdout" >"$dir/verdicts" || true
    while read -r line; do
      verdict "$plugin" "$(echo "$line" | cut -d ' ' -f 2)" "$line"
    done <"$dir/verdicts"
    done_count=$(wc -l <"$dir/verdicts")
    set -- $pending
    [ "$done_count" -ge $# ] && break
    shift "$done_count"
    if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
      verdict "$plugin" "$1" "SWEEP $1 hang killed after ${limit}s"
    elif [ "$rc" -gt 128 ]; then
      verdict "$plugin" "$1" "SWEEP $1 crash signal $((rc - 128))"
    else
      verdict "$plugin" "$1" "SWEEP $1 crash exit status $rc before a verdict"
    fi
    shift
    pending="$*"
  done
}

# One batch, started by the loop below: sweep.sh MEXDIR --batch PLUGIN INDEX...
if [ "$1" = --batch ]; then
  shift
  run_batch "$@"
  exit 0
fi

log="$out/cases.tsv"
: >"$log"
for plugin in "$@"; do
  # The table, one line a case: index, expected outcome, label.
  "$octave" --norc --no-history --no-window-system --eval "$path_cmd sweep_list('$plugin')" \
    >"$out/$plugin.list"
  cut -f 1 "$out/$plugin.list" | \
    SWEEP_OUT=$out xargs -P "$jobs" -n "$batch" sh "$here/sweep.sh" "$mexdir" --batch "$plugin" >>"$log"
done

# Every case of every table has exactly one verdict: none skipped, none twice.
for plugin in "$@"; do
  listed=$(wc -l <"$out/$plugin.list")
  judged=$(awk -F '\t' -v p="$plugin" '$1 == p { n++ } END { print n + 0 }' "$log")
  distinct=$(awk -F '\t' -v p="$plugin" '$1 == p { seen[$2] = 1 } END { for (k in seen) d++; print d + 0 }' "$log")
  if [ "$listed" -eq 0 ] || [ "$judged" -ne "$listed" ] || [ "$distinct" -ne "$listed" ]; then
    echo "sweep: $plugin lists $listed cases; $judged verdicts for $distinct of them"
    exit 1
  fi
done

# Counts per plug-in, then every finding.
awk -F '\t' '
  { n[$1]++; c[$1, $3]++; if (!($1 in seen)) { seen[$1] = 1; order[++np] = $1 } }
  END {
    printf "%-8s %6s %7s %6s %6s %6s %8s %8s %8s %7s %6s\n", "plug-in", "cases", "result", "error",
           "crash", "hang", "noid", "foreign", "internal", "accepted", "refused"
    for (i = 1; i <= np; i++) {
      p = order[i]
      printf "%-8s %6d %7d %6d %6d %6d %8d %8d %8d %7d %6d\n", p, n[p], c[p, "result"], c[p, "error"],
             c[p, "crash"], c[p, "hang"], c[p, "noid"], c[p, "foreign"], c[p, "internal"],
             c[p, "accepted"], c[p, "refused"]
    }
  }' "$log"
awk -F '\t' '$3 == "error" { e[$1 " " $4]++ }
  END { for (k in e) printf "  %s\n", k " x" e[k] }' "$log" | sort >"$out/identifiers.txt"
echo "identifiers raised:"
cat "$out/identifiers.txt"
findings=$(awk -F '\t' '$3 != "result" && $3 != "error"' "$log")
if [ -n "$findings" ]; then
  echo "FINDINGS (plug-in, case, outcome, detail, call):"
  printf '%s\n' "$findings"
  echo "logs of each child: $out/<plug-in>.<case>/"
  exit 1
fi
echo "sweep: no crash, no hang, every error with the plug-in's identifier (log: $log)"
