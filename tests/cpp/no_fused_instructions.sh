#!/bin/sh
# Reads the object code of the core and fails on any fused multiply-add
# instruction: a kernel compiled with a target that has them (avx512f lets
# the compiler use FMA) would give other bits, and -ffp-contract=off is what
# keeps them out. x86 (FMA3, FMA4) and Arm mnemonics.
# usage: no_fused_instructions.sh OBJDUMP OBJECT...   (an argument may be a
#        ';'-separated list, as CMake passes $<TARGET_OBJECTS:...>)
set -eu
objdump=$1
shift
objects=$(printf '%s;' "$@" | tr ';' '\n' | sed '/^$/d')
count=$(printf '%s\n' "$objects" | wc -l)
found=0
old_ifs=$IFS
IFS="
"
for object in $objects; do
  hits=$("$objdump" -d --no-show-raw-insn "$object" |
    grep -Ei '[[:space:]](v?fn?m(add|sub)[0-9a-z]*|fml[as][a-z0-9.]*)[[:space:]]' || true)
  if [ -n "$hits" ]; then
    echo "fused multiply-add instructions in $object:"
    printf '%s\n' "$hits" | head -20
    found=1
  fi
done
IFS=$old_ifs
[ "$found" -eq 0 ] && echo "no fused multiply-add instruction in the $count objects of the core"
exit "$found"
