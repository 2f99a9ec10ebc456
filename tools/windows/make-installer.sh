#!/bin/bash
# Builds the NSIS installer of a deployed folder (deploy.sh).
#
#   make-installer.sh DEPLOY_DIR VERSION FILE_VERSION OUT_FILE.exe
# (VERSION as the programs show it, FILE_VERSION its four numbers)
set -euo pipefail
[ $# -eq 4 ] || {
    echo "usage: make-installer.sh DEPLOY_DIR VERSION FILE_VERSION OUT_FILE.exe" >&2
    exit 2
}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
deploy=$(cd "$1" && pwd)
version=$2
file_version=$3
out=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")

# The uninstaller's list: every file, then the folders deepest first.
list=$(mktemp --suffix=.nsh)
trap 'rm -f "$list"' EXIT
(cd "$deploy" &&
    find . -type f | sed 's|^\./||; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|' &&
    find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|') >"$list"

makensis -V2 -DVERSION="$version" -DFILE_VERSION="$file_version" -DDEPLOY_DIR="$deploy" -DOUT_FILE="$out" \
    -DSIZE_KB="$(du -sk "$deploy" | cut -f1)" -DUNINSTALL_LIST="$list" "$here/installer.nsi"
echo "installer: $out ($(du -h "$out" | cut -f1))"
