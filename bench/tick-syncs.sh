#!/usr/bin/env bash
# Syncs (fsync + fdatasync) per accounting tick, the store's checkpoints
# included: runs the controller's real tick 1 time and 3001 times on a
# database of its own under strace, and divides the difference by 3000.
# Start-up work (the template copy, the host's defaults) cancels out.
#
#   bench/tick-syncs.sh            (build first: cmake --build build --target tick_benchmark)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bench=$top/build/bench/tick_benchmark
command -v strace >/dev/null || { echo "tick-syncs: needs strace (tools/install-deps.sh bench)" >&2; exit 1; }
[ -x "$bench" ] || { echo "tick-syncs: build tick_benchmark first" >&2; exit 1; }

syncs() {  # the syncs of a run of $1 ticks
  strace -f -qq -c -e trace=fsync,fdatasync "$bench" \
    --benchmark_filter="BM_AccountingTickRun/$1/" 2>&1 >/dev/null |
    awk '$NF == "fdatasync" || $NF == "fsync" { sum += $4 } END { print sum + 0 }'
}
one=$(syncs 1)
many=$(syncs 3001)
awk -v one="$one" -v many="$many" \
  'BEGIN { printf "fsync+fdatasync: %d for 1 tick, %d for 3001 ticks: %.3f per tick\n", one, many, (many - one) / 3000 }'
