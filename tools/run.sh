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
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
    -DQUIBBET_BUILD_TESTS=OFF -DQUIBBET_BUILD_BENCH=OFF -DCMAKE_UNITY_BUILD=ON >/dev/null
fi
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  tail -40 "$build/build.log" >&2
  echo "run: the build failed (whole output in $build/build.log)" >&2
  exit 1
fi
exec "$build/bin/widget-host" "$@"
