#!/usr/bin/env bash
# Builds everything again with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize/, runs the whole test suite
# there (any report fails it), then gives each libFuzzer target a short run
# from its seed inputs. FUZZ_SECS sets the run per target (default 12).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh" --stamp "$top/build-sanitize/.packages-test" build run test
build=$top/build-sanitize
# -O1 with line tables only: the sanitizers' reports keep file and line,
# the build takes a fraction of a -O0 -g one, and the checked tests run
# faster. Assertions stay on (no NDEBUG).
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE= \
  -DCMAKE_C_FLAGS="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS="-O1 -gline-tables-only" \
  -DQUIBBET_SANITIZE=ON -DQUIBBET_FUZZ=ON -DQUIBBET_ALLOW_DEBUGGER=ON -DQUIBBET_BUILD_BENCH=OFF \
  -DCMAKE_UNITY_BUILD="${QUIBBET_UNITY:-ON}" >/dev/null
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1:detect_odr_violation=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0
(cd "$build" && ctest --output-on-failure --timeout 240 -j "$("$top/tools/test-parallelism.sh")")

secs=${FUZZ_SECS:-12}
for fuzzer in PropertyListFuzzer StringTableFuzzer RowListFuzzer ViewBuildingFuzzer ModemManagerReplyFuzzer \
    ModemManagerSignalFuzzer LinkMessageFuzzer; do
  seeds=$top/tests/fuzz/corpus/$fuzzer
  found=$(mktemp -d)
  echo "fuzzing $fuzzer for ${secs}s"
  "$build/fuzz/$fuzzer" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz/$fuzzer-" "$found" "$seeds" 2>"$build/fuzz/$fuzzer.log" ||
    { tail -40 "$build/fuzz/$fuzzer.log"; echo "$fuzzer found a fault (input in $build/fuzz/)"; exit 1; }
  tail -1 "$build/fuzz/$fuzzer.log"
  rm -rf "$found"
done
echo "sanitizers and fuzzers: clean"
