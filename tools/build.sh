#!/usr/bin/env bash
# Configures and builds quibbet into build/ (programs in build/bin, the
# staged device root in build/device), the one build that tools/run.sh and
# tools/test.sh share: optimised with debug information, unity sources,
# warnings as errors, Debian's hardening flags.
#   tools/build.sh [--programs] [CMAKE_ARGUMENT...]
# --programs builds only what running needs (no tests or benchmarks) and
# installs only the build and run packages; without it everything is built
# and the test tools are installed too. Other arguments go to CMake.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
programs=false
if [ "${1:-}" = --programs ]; then
  programs=true
  shift
fi
configure=("$@")
if $programs; then
  "$top/tools/install-deps.sh" --stamp "$build/.packages-run" build run
  # A first build for running only leaves the tests out; a build that has
  # them keeps them (its next test run then builds only what changed).
  [ -f "$build/CMakeCache.txt" ] || configure+=(-DQUIBBET_BUILD_TESTS=OFF)
  target=(--target programs)
else
  "$top/tools/install-deps.sh" --stamp "$build/.packages-test" build run test
  grep -q '^QUIBBET_BUILD_TESTS:BOOL=ON$' "$build/CMakeCache.txt" 2>/dev/null ||
    configure+=(-DQUIBBET_BUILD_TESTS=ON)
  target=()
fi
if [ ! -f "$build/CMakeCache.txt" ] || [ ${#configure[@]} -gt 0 ]; then
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DQUIBBET_WERROR=ON -DCMAKE_UNITY_BUILD="${QUIBBET_UNITY:-ON}" "${configure[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" "${target[@]}"
