#!/usr/bin/env bash
# Builds what quibbet's main job needs (no tests, benchmarks or fuzzers) into
# build-run/ and starts it on the staged device root with the user's own
# data folder (or on --root / $QUIBBET_ROOT). Arguments go to widget-host.
# When nothing changed it neither re-checks the packages nor rebuilds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build-run
"$top/tools/install-deps.sh" --stamp "$build/.packages-checked"
if [ ! -f "$build/CMakeCache.txt" ]; then
  # Optimised as the tested build, without its debug information and in
  # unity sources: a fresh clone starts counting in about a minute.
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DQUIBBET_BUILD_TESTS=OFF -DQUIBBET_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
fi
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  echo "run: the build failed (whole output in $build/build.log)" >&2
  exit 1
fi
exec "$build/bin/widget-host" "$@"
