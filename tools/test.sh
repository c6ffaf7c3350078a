#!/usr/bin/env bash
# Builds quibbet with warnings as errors and runs every test; then builds it
# again with clang's AddressSanitizer and UndefinedBehaviorSanitizer, runs
# the suite there and gives each fuzzer a short run (tools/test-sanitizers.sh).
#   tools/test.sh            everything
#   tools/test.sh --quick    the plain build's tests only
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
quick=false
case "${1:-}" in
  --quick) quick=true ;;
  "") ;;
  *) echo "usage: tools/test.sh [--quick]" >&2; exit 2 ;;
esac
"$top/tools/build.sh" -DQUIBBET_WERROR=ON
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)")
if ! $quick; then
  "$top/tools/test-sanitizers.sh"
fi
