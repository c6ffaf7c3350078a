#!/usr/bin/env bash
# Configures and builds quibbet into build/ (programs in build/bin, the
# staged device root in build/device). Extra arguments go to CMake.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$top/build" -j "$(nproc)"
