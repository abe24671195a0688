#!/bin/sh
# make_package.sh TOP OUTDIR: writes OUTDIR/tvpmex-<version>.tar.gz, an
# Octave package that `pkg install` builds from source:
#   DESCRIPTION, INDEX, COPYING   from VERSION, sources.list, LICENSE
#   src/                          the sources of sources.list with the headers
#                                 beside them, the list itself and a Makefile
#   inst/                         the help texts, stamped with the version,
#                                 the examples (examples/*.m, if any) and
#                                 the toolbox (toolbox/*.m, its data/)
#   doc/                          the user guide, which pkg install copies
#                                 into the installed package's folder
set -eu
top=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
name=tvpmex
version=$(sed -n '1{s/[[:space:]]//g;p;}' "$top/VERSION")
# The date of the last commit, so that a tree packs the same on any day.
date=$(git -C "$top" log -1 --format=%cs 2>/dev/null || date -u +%Y-%m-%d)

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkg="$stage/$name-$version"
mkdir -p "$pkg/src" "$pkg/inst"

entries() {  # the lines of sources.list without comments and blank lines
  sed -e 's/#.*//' "$top/sources.list" | awk 'NF'
}
files=$(entries | awk '$1 == "core" || $1 == "host" { print $2 } $1 == "plugin" { print $3 }')
plugins=$(sh "$top/scripts/plugins.sh" names)

for f in $files; do
  d=$(dirname "$f")
  mkdir -p "$pkg/src/$d"
  cp "$top/$f" "$pkg/src/$f"
  for h in "$top/$d"/*.hpp "$top/$d"/*.h; do
    if [ -f "$h" ]; then cp "$h" "$pkg/src/$d/"; fi
  done
done
cp "$top/sources.list" "$pkg/src/sources.list"
cp "$top/package/src/Makefile" "$pkg/src/Makefile"

for p in $plugins; do
  if [ -f "$top/help/$p.m.in" ]; then
    sed "s/@VERSION@/$version/g" "$top/help/$p.m.in" > "$pkg/inst/$p.m"
  fi
done
examples=""
for e in "$top"/examples/*.m; do
  if [ ! -f "$e" ]; then continue; fi
  cp "$e" "$pkg/inst/"
  examples="$examples $(basename "$e" .m)"
done

toolbox=""
for t in "$top"/toolbox/*.m; do
  if [ ! -f "$t" ]; then continue; fi
  cp "$t" "$pkg/inst/"
  toolbox="$toolbox $(basename "$t" .m)"
done
if [ -d "$top/toolbox/data" ]; then
  cp -R "$top/toolbox/data" "$pkg/inst/data"
fi

if [ -f "$top/docs/user-guide.md" ]; then
  mkdir -p "$pkg/doc"
  cp "$top/docs/user-guide.md" "$pkg/doc/"
fi

cp "$top/LICENSE" "$pkg/COPYING"
cat > "$pkg/DESCRIPTION" <<DESC
Name: $name
Version: $version
Date: $date
Author: the tvpmex developers
Maintainer: the tvpmex developers
Title: Fast, bit-reproducible inner steps of a TVP-VAR Gibbs sampler
Description: Compiled plug-ins for the heavy inner steps of a Gibbs sampler
 for a vector autoregression with time-varying coefficients: forward Kalman
 filters (vexlo, with a state covariance rebuilt every period; tramid, with a
 fixed one), the backward sampler of the coefficient path (quorvel) and a
 jittered Cholesky factor (plindor). Every output is fixed to the last bit,
 the same whatever BLAS or LAPACK the host has loaded. The plug-ins are
 compiled at installation; a C++17 compiler is all they need.
Depends: octave (>= 7.1.0)
License: BSD-3-Clause
DESC

{
  echo "$name >> TVP-VAR Gibbs sampler steps"
  echo "Plug-ins"
  for p in $plugins; do echo " $p"; done
  if [ -n "$examples" ]; then
    echo "Examples"
    for e in $examples; do echo " $e"; done
  fi
  if [ -n "$toolbox" ]; then
    echo "TVP-VAR toolbox"
    for t in $toolbox; do echo " $t"; done
  fi
} > "$pkg/INDEX"

tarball="$out/$name-$version.tar.gz"
tar -C "$stage" -czf "$tarball" "$name-$version"
echo "package: wrote $tarball"
