#!/bin/bash
# The Windows build's unit tests (those that need no pseudo-terminal) under
# Wine, run by CTest as any Qt Test run: Wine is the build's emulator.
#
#   test-wine.sh [BUILD_DIR [CTEST_ARGS...]]      (build-win by default)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-build-win}
shift || true
. "$here/wine-prefix.sh"
ctest --test-dir "$build" --output-on-failure -j "${JOBS:-$(nproc)}" "$@"
