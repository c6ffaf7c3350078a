#!/usr/bin/env bash
# Builds quibbet with warnings as errors and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh" -DQUIBBET_WERROR=ON
cd "$top/build"
ctest --output-on-failure -j "$(nproc)"
