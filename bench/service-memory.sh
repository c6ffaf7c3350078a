#!/usr/bin/env bash
# Resident and proportional memory of the background service as the user
# unit runs it (widget-host --no-view), from /proc/PID/smaps_rollup after
# a few ticks, on a device root of its own; one line per build, with
# vnstatd's beside it when it is installed.
#   bench/service-memory.sh [BUILD_DIR...]    (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -gt 0 ] || set -- "$top/build"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT

# Waits for the process's Nth tick's database (or vnstatd's) and reads its figures.
figures() {
  awk '/^Rss:/ { rss = $2 } /^Pss:/ { pss = $2 } /^Private_Clean:/ { pc = $2 } /^Private_Dirty:/ { pd = $2 }
       END { printf "RSS %5d kB  PSS %5d kB  private %5d kB\n", rss, pss, pc + pd }' "/proc/$1/smaps_rollup"
}
for build in "$@"; do
  root=$work/$(basename "$build")
  mkdir -p "$root" && cp -r "$build/device/System" "$root/"
  QUIBBET_TICK_SECS=0.2 "$build/bin/widget-host" --root "$root" --no-view >"$root.log" 2>&1 &
  pids+=($!)
  sleep 3
  printf '%-40s %s\n' "widget-host --no-view ($build)" "$(figures "${pids[-1]}")"
done
if command -v vnstatd >/dev/null; then
  mkdir -p "$work/vnstat"
  printf 'DatabaseDir "%s"\nUpdateInterval 5\nPollInterval 5\nSaveInterval 1\nUseLogging 0\n' "$work/vnstat" >"$work/vnstat.conf"
  vnstatd -n --config "$work/vnstat.conf" >/dev/null 2>&1 &
  pids+=($!)
  sleep 3
  printf '%-40s %s\n' "vnstatd -n" "$(figures "${pids[-1]}")"
fi
