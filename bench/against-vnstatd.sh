#!/usr/bin/env bash
# Runs widget-host (headless, views off) and Debian's vnstatd side by side
# for SECS seconds, both polling every 5 seconds, and reports each one's
# resident memory at the end and CPU time (user + system) per 5-second poll
# after the first 10 seconds (start-up left out).
#
#   bench/against-vnstatd.sh [SECS]     (default 60)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
command -v vnstatd >/dev/null || { echo "against-vnstatd: needs vnstat (apt-get install vnstat)" >&2; exit 1; }
work=$(mktemp -d)
trap 'kill $host $vnstat 2>/dev/null || true; rm -rf "$work"' EXIT
cp -r "$top/build/device/System" "$work/"
mkdir -p "$work/vnstat"
cat > "$work/vnstat.conf" <<CONF
DatabaseDir "$work/vnstat"
PollInterval 5
SaveInterval 5
UpdateInterval 5
AlwaysAddNewInterfaces 1
UseLogging 0
CONF
"$top/build/bin/widget-host" --root "$work" --headless --no-view & host=$!
vnstatd --nodaemon --config "$work/vnstat.conf" >/dev/null 2>&1 & vnstat=$!
# On-CPU time in nanoseconds, finer than the clock ticks of /proc/PID/stat.
cpu_ns() { awk '{ print $1 }' "/proc/$1/schedstat"; }
# Start-up is left out: the polls are counted from the 10th second on.
sleep 10
host_start=$(cpu_ns "$host") vnstat_start=$(cpu_ns "$vnstat")
sleep "$secs"
report() {  # name pid cpu-at-start
  local rss cpu
  rss=$(awk '/VmRSS/ { print $2 }' "/proc/$2/status")
  cpu=$(( $(cpu_ns "$2") - $3 ))
  awk -v n="$1" -v r="$rss" -v c="$cpu" -v s="$secs" \
    'BEGIN { printf "%-12s RSS %6.1f MB   CPU %.4f s in %d s: %.3f ms per 5-second poll\n", n, r / 1024, c / 1e9, s, c / 1e6 / (s / 5) }'
}
report widget-host "$host" "$host_start"
report vnstatd "$vnstat" "$vnstat_start"
