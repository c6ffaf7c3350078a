#!/usr/bin/env bash
# Builds quibbet and starts its main job on the staged device root (or on
# $QUIBBET_ROOT). Arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/build.sh"
exec "$top/build/bin/widget-host" "$@"
