#!/bin/sh
# The same bits in every host: all four plug-ins run in octave-cli once with
# the reference BLAS and LAPACK loaded, and with OpenBLAS on one thread and
# on four, each selected through LD_LIBRARY_PATH; every output must be the
# same bits in all three. Octave's own inv() of the same matrix is compared
# too and only reported: the plug-ins do not share its dependence on the
# library.
# usage: host_libraries.sh MEXDIR   (exit 77, skipped, without OpenBLAS)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mexdir=$(cd "$1" && pwd)
octave=${OCTAVE_CLI:-octave-cli}
. "$here/../../scripts/host_libraries.sh"
if [ -z "$ref_dirs" ] || [ -z "$openblas_dir" ]; then
  echo "host_libraries: needs the reference BLAS and LAPACK and OpenBLAS (libopenblas0-pthread); skipped"
  exit 77
fi
out=$(mktemp -d "${TMPDIR:-/tmp}/host_libraries.XXXXXX")
trap 'rm -rf "$out"' EXIT

# run NAME LIBRARY DIRS THREADS
run() {
  env LD_LIBRARY_PATH="$3" OPENBLAS_NUM_THREADS="$4" OMP_NUM_THREADS="$4" \
    "$octave" --norc --no-history --no-window-system \
    --eval "addpath('$mexdir'); addpath('$here'); host_library_outputs('$out/$1', '$2')"
}
run reference reference "$ref_dirs" 1
run openblas1 openblas "$openblas_dir" 1
run openblas4 openblas "$openblas_dir" 4

status=0
for other in openblas1 openblas4; do
  if cmp -s "$out/reference" "$out/$other"; then
    echo "host_libraries: reference LAPACK and $other give the same bits in every output"
  else
    echo "host_libraries: reference LAPACK and $other give other bits: $(cmp "$out/reference" "$out/$other" || true)"
    status=1
  fi
  if cmp -s "$out/reference.inv" "$out/$other.inv"; then
    echo "host_libraries: (Octave's own inv() gives the same bits with $other)"
  else
    echo "host_libraries: (Octave's own inv() gives other bits with $other, as expected of the host's LAPACK)"
  fi
done
exit $status
