#!/bin/sh
# Reads sources.list, the one list of the build, for the shell scripts.
#   plugins.sh names     the plug-ins' names, one a line, in list order
#   plugins.sh folders   the folders of every listed source, one a line
# usage: sh scripts/plugins.sh names|folders   (from anywhere)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
entries() { sed -e 's/#.*//' "$top/sources.list" | awk 'NF'; }
case "${1:-names}" in
names) entries | awk '$1 == "plugin" { print $2 }' ;;
folders)
  entries | awk '$1 == "core" || $1 == "host" { print $2 } $1 == "plugin" { print $3 }' |
    sed 's|/[^/]*$||' | awk '!seen[$0]++' ;;
*) echo "usage: plugins.sh names|folders" >&2; exit 2 ;;
esac
