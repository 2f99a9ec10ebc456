#!/bin/sh
# Installs the Debian packages of a list (packages.txt unless another is
# named) when any is missing.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
missing=""
list=${1:-packages.txt}
for p in $(grep -v '^#' "$here/$list"); do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    echo "Installing:$missing"
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
else
    echo "Missing packages:$missing"
    echo "Run: sudo apt-get install -y$missing"
    exit 1
fi
