#!/usr/bin/env bash
# Counts the durable writes of the accounting: runs widget-host headless
# for N ticks under strace and reports fdatasync and fsync calls per tick
# (start-up work subtracted by a one-tick run).
#
#   bench/tick-syscalls.sh [TICKS]     (default 5; a tick is 5 seconds)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ticks=${1:-5}
host=$top/build/bin/widget-host
command -v strace >/dev/null || { echo "tick-syscalls: needs strace" >&2; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp -r "$top/build/device/System" "$root/"
"$host" --root "$root" --ticks 1 --no-view   # first start: baseline and flags

count() {  # syscalls of a run of $1 ticks
  strace -f -qq -c -e trace=fdatasync,fsync "$host" --root "$root" --headless --no-view --ticks "$1" 2>&1 >/dev/null |
    awk '$NF == "fdatasync" || $NF == "fsync" { sum += $4 } END { print sum + 0 }'
}
one=$(count 1)
many=$(count "$ticks")
awk -v one="$one" -v many="$many" -v n="$ticks" \
  'BEGIN { printf "fdatasync+fsync: %d for 1 tick, %d for %d ticks: %.1f per tick\n", one, many, n, (many - one) / (n - 1) }'
