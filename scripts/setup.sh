#!/bin/sh
# Installs the Debian packages of packages.txt (as root, or through sudo).
set -eu
cd "$(dirname "$0")/.."
packages=$(grep -v '^#' packages.txt | grep -v '^$' | tr '\n' ' ')
if [ "$(id -u)" -eq 0 ]; then SUDO=; else SUDO=sudo; fi
missing=
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    $SUDO apt-get update
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
fi
