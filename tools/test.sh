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
# The shared build (warnings as errors, unity sources: on CI's two cores
# the build is most of the run), with the tests and their tools.
"$top/tools/build.sh"
# Every test is bounded, so that a hung one fails the run instead of
# stalling it.
(cd "$top/build" && ctest --output-on-failure --timeout 240 -j "$("$top/tools/test-parallelism.sh")")
if ! $quick; then
  "$top/tools/test-sanitizers.sh"
fi
