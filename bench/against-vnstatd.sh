#!/usr/bin/env bash
# Runs widget-host (headless, views off) and Debian's vnstatd side by side
# for SECS seconds, both polling every 5 seconds and watching the same veth
# interface pdp_ip0 with traffic on it, and reports each one's resident
# memory at the end and CPU time (user + system) per 5-second poll after the
# first 10 seconds (start-up left out).
#
#   bench/against-vnstatd.sh [SECS]     (default 60)
#
# The veth pair lies in two network namespaces of the script's own; the
# traffic is raw Ethernet frames between them (no IP). Needs root for the
# namespaces; without it both watch this machine's own interfaces instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-60}
command -v vnstatd >/dev/null || { echo "against-vnstatd: needs vnstat (apt-get install vnstat)" >&2; exit 1; }
work=$(mktemp -d)
ns=qb-bench-$$ peer=qb-peer-$$
host='' vnstat='' traffic=()
cleanup() {
  kill $host $vnstat "${traffic[@]}" 2>/dev/null || true
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

inside=()
if [ "$(id -u)" -eq 0 ]; then
  ip netns add "$ns"
  ip netns add "$peer"
  ip link add pdp_ip0 netns "$ns" type veth peer name peer0 netns "$peer"
  ip -n "$ns" link set lo up
  ip -n "$ns" link set pdp_ip0 up
  ip -n "$peer" link set peer0 up
  inside=(ip netns exec "$ns")
  # About 100 kB/s down and 20 kB/s up, frames of an experimental EtherType.
  send='import socket, sys, time
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW)
s.bind((sys.argv[1], 0))
frame = b"\xff" * 6 + b"\x02\x00\x00\x00\x00\x01" + b"\x88\xb5" + bytes(int(sys.argv[2]))
while True:
    s.send(frame)
    time.sleep(0.01)'
  ip netns exec "$peer" /usr/bin/python3 -c "$send" peer0 1000 & traffic+=($!)
  ip netns exec "$ns" /usr/bin/python3 -c "$send" pdp_ip0 200 & traffic+=($!)
else
  echo "against-vnstatd: not root, so no veth: both watch this machine's own interfaces" >&2
fi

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
# `ip netns exec` runs the program in its own place: $! is the program.
"${inside[@]}" "$top/build/bin/widget-host" --root "$work" --headless --no-view & host=$!
"${inside[@]}" vnstatd --nodaemon --config "$work/vnstat.conf" >/dev/null 2>&1 & vnstat=$!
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
if [ ${#inside[@]} -gt 0 ]; then
  kb=$(sqlite3 "$work/var/mobile/Library/Quibbet/quibbet.sqlite" 'SELECT sum(kbDownload), sum(kbUpload) FROM entries' 2>/dev/null || true)
  watched=$(sqlite3 "$work/vnstat/vnstat.db" 'SELECT group_concat(name) FROM interface' 2>/dev/null || true)
  echo "widget-host counted (down|up kB): ${kb:-?}; kernel: $(ip netns exec "$ns" cat /sys/class/net/pdp_ip0/statistics/rx_bytes) B down; vnstatd watches: ${watched:-?}"
fi
