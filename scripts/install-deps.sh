#!/bin/sh
# Installs the Debian packages named on the command line that are missing.
# Without root it prints the command that would install them and fails.
set -eu
missing=""
for pkg in "$@"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $pkg"
  fi
done
if [ -z "$missing" ]; then
  echo "deps: all required packages are installed"
  exit 0
fi
echo "deps: missing packages:$missing"
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: run as root, or install them yourself:"
  echo "  sudo apt-get update && sudo apt-get install -y$missing"
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $missing
echo "deps: installed$missing"
