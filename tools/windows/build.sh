#!/bin/bash
# The Windows build from a Debian machine: the Qt prefix (built once, see
# build-qt.sh), the programs and the tests cross-built into BUILD_DIR, the
# programs laid out with their DLLs (BUILD_DIR/deploy) and the installer
# BUILD_DIR/RFLinkSetup-setup-VERSION.exe.
#
#   build.sh [BUILD_DIR]      (build-win by default; JOBS parallel jobs)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-build-win}
jobs=${JOBS:-$(nproc)}
cd "$here"

prefix=$(tools/windows/build-qt.sh)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DRFLINK_BENCH=OFF
cmake --build "$build" --parallel "$jobs"

programs=()
# The alignment tone's module lies beside the wizard, which looks for it there.
for exe in RFLinkSetup.exe rflinksetup-tone.dll cli/rflink.exe; do
    [ -f "$build/$exe" ] && programs+=("$build/$exe")
done
[ ${#programs[@]} -gt 0 ] || { echo "build: no Windows program was built" >&2; exit 1; }
tools/windows/deploy.sh "$prefix" "$build/deploy" "${programs[@]}"

# The version as the programs say it (rflink --version, the About box): the
# four numbers less trailing ".0" parts, at most two.
file_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
version=${file_version%.0}
version=${version%.0}
rm -f "$build"/RFLinkSetup-setup-*.exe
tools/windows/make-installer.sh "$build/deploy" "$version" "$file_version" \
    "$build/RFLinkSetup-setup-$version.exe"
