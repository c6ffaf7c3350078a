#!/usr/bin/env bash
# Builds what quibbet's main job needs (no tests, benchmarks or fuzzers) into
# build/ and starts it on the staged device root with the user's own data
# folder (or on --root / $QUIBBET_ROOT). Arguments go to widget-host.
# Installs only the packages that building and running need; when nothing
# changed it neither re-checks them nor rebuilds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
mkdir -p "$build"
# Said here, not in the build's log: what is installed, or why it cannot be.
"$top/tools/install-deps.sh" --stamp "$build/.packages-run" build run
if ! "$top/tools/build.sh" --programs >"$build/run-build.log" 2>&1; then
  tail -40 "$build/run-build.log" >&2
  echo "run: the build failed (whole output in $build/run-build.log)" >&2
  exit 1
fi
exec "$build/bin/widget-host" "$@"
