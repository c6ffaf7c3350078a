#!/usr/bin/env bash
# Instructions per steady reading of CTGetSignalStrength, counted by
# callgrind inside the entry point (the bus daemon and ModemManager not
# included): runs of 1000 and of 3000 readings against the ModemManager
# stand-in, the difference divided by 2000, so that the first reading
# (connecting, reading every object) drops out.
#   bench/telephony-instructions.sh [LIBRARY]
# LIBRARY: another build's telephony library (default: this build's).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench=$top/build/bench/telephony_benchmark
[ -x "$bench" ] || { echo "telephony-instructions: build first (tools/build.sh)" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "telephony-instructions: needs valgrind" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
instructions() {
  QUIBBET_TELEPHONY_LIBRARY=$1 valgrind --tool=callgrind --toggle-collect=CTGetSignalStrength \
    --callgrind-out-file="$out/run-$2" "$bench" \
    --benchmark_filter="BM_SignalStrengthReadingRun/$2/" >/dev/null 2>&1
  awk '/^summary:/ { print $2 }' "$out/run-$2"
}
library=${1:-}
[ -z "$library" ] || library=$(realpath "$library")
few=$(instructions "$library" 1000)
many=$(instructions "$library" 3000)
echo "instructions per reading: $(( (many - few) / 2000 )) (1000 readings: $few, 3000: $many)"
