#!/bin/sh
# The memcheck log reader against a sample log: every record found, each
# given to the plug-ins only when a frame lies under the plug-in directory
# (/build/mex here, so /other/build/mex is not ours) or in a project source.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
folders=$(sh "$here/../../scripts/plugins.sh" folders | paste -sd '|' -)
got=$(awk -v mexdir=/build/mex -v folders="$folders" -f "$here/memcheck_records.awk" "$here/fixtures/memcheck_sample.log")
expected=$(cat "$here/fixtures/memcheck_sample.expected")
if [ "$got" != "$expected" ]; then
  echo "selftest: memcheck records read as"
  printf '%s\n' "$got"
  echo "selftest: expected"
  printf '%s\n' "$expected"
  exit 1
fi
echo "selftest: $(printf '%s\n' "$expected" | wc -l) memcheck records read as expected"
