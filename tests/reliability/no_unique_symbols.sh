#!/bin/sh
# No plug-in exports an STB_GNU_UNIQUE symbol: the dynamic loader never
# unloads an object whose unique symbol another object has bound to, so
# clear mex would leave the plug-in loaded (a rebuilt one unseen, quorvel's
# stream continued). GCC makes the standard library's static locals
# unique unless built with -fno-gnu-unique (sources.list).
# usage: no_unique_symbols.sh MEXDIR PLUGIN...
set -eu
mexdir=$1
shift
status=0
for plugin in "$@"; do
  unique=$(readelf --dyn-syms -W "$mexdir/$plugin.mex" | awk '$5 == "UNIQUE"')
  if [ -n "$unique" ]; then
    echo "no_unique_symbols: $plugin.mex exports unique symbols:"
    printf '%s\n' "$unique"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "no_unique_symbols: none in $*"
exit "$status"
