#!/bin/sh
# Runs each stage of make test as a make of its own, in order, whatever the
# ones before it gave, then names every stage that failed. Exits 1 if any did.
# usage: run_stages.sh MAKE STAGE...
set -u
make_command=$1
shift
passed=0 failed=0 failures=""
for stage in "$@"; do
  echo "==== make $stage"
  started=$(date +%s)
  if $make_command "$stage"; then
    passed=$((passed + 1))
    outcome=passed
  else
    failed=$((failed + 1))
    failures="$failures $stage"
    outcome=FAILED
  fi
  echo "==== make $stage: $outcome in $(($(date +%s) - started)) s"
done
echo
if [ "$failed" -gt 0 ]; then
  echo "make test: these stages failed:$failures (their output is above)"
fi
echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
