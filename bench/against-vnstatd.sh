#!/usr/bin/env bash
# Runs widget-host without views and two Debian vnstatd side by side in one
# run, all polling every 5 seconds and watching the same veth link pdp_ip0
# (in network namespaces of the script's own) with traffic on it: one
# vnstatd saves every minute, the other every 5 minutes. After a start-up
# of 10 seconds it measures, over SECS seconds, for each process:
#   - CPU per 5-second poll (on-CPU time of all threads, from
#     /proc/PID/task/*/schedstat), in ms;
#   - resident memory (VmRSS) in MB and its largest mappings (smaps);
#   - wake-ups per minute: context switches of all threads, voluntary and
#     not (/proc/PID/task/*/status);
#   - syncs per hour: fsync and fdatasync calls, counted at the kernel's
#     syscall tracepoints by `perf stat`, which never stops a process (an
#     earlier version ran each under strace, whose two stops at every sync
#     added about 0.1 ms per sync to the CPU of whoever syncs most).
# It prints a markdown table and the mapping breakdown.
#
#   bench/against-vnstatd.sh [SECS]     (default 360: more than one 5-minute save)
#
# QUIBBET_TICK_SECS=1 bench/against-vnstatd.sh 60 shortens the host's
# interval (vnstatd stays at 5 s) to average checkpoints over many ticks.
# Needs root (namespaces and tracepoints), perf and vnstat (installed here
# when missing).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-360}
[ "$(id -u)" -eq 0 ] || { echo "against-vnstatd: needs root for the network namespaces" >&2; exit 1; }
for tool in vnstatd:vnstat perf:linux-perf; do
  command -v "${tool%%:*}" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${tool##*:}" >/dev/null
done
work=$(mktemp -d)
ns=qb-bench-$$ peer=qb-peer-$$
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

. "$top/bench/veth-traffic.sh"
veth_with_traffic "$ns" "$peer"

cp -r "$top/build/device/System" "$work/"
vnstat_conf() {  # dir save-minutes
  mkdir -p "$work/$1"
  cat > "$work/$1.conf" <<CONF
DatabaseDir "$work/$1"
PollInterval 5
SaveInterval $2
UpdateInterval 5
AlwaysAddNewInterfaces 1
UseLogging 0
CONF
}
vnstat_conf vnstat1 1
vnstat_conf vnstat5 5
started() {  # name command...
  local name=$1; shift
  ip netns exec "$ns" "$@" >/dev/null 2>&1 &
  pids+=($!)
}
started host "$top/build/bin/widget-host" --root "$work" --no-view
started vnstat1 vnstatd --nodaemon --config "$work/vnstat1.conf"
started vnstat5 vnstatd --nodaemon --config "$work/vnstat5.conf"
sleep 1
# `ip netns exec` runs the program in its own process, under its own pid.
host=${pids[2]} vnstat1=${pids[3]} vnstat5=${pids[4]}

# Summed over the process's threads (a GLib main loop has a worker thread).
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { print n }'; }
switches() { cat /proc/"$1"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { print n }'; }
# Start-up is left out: the polls are counted from the 10th second on.
sleep 9
declare -A cpu0 sw0
# The syncs inside the window, counted at the kernel's tracepoints.
for name in host vnstat1 vnstat5; do
  perf stat -x, -e syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync -p "${!name}" \
    -o "$work/$name.syncs" -- sleep "$secs" &
  pids+=($!)
done
t0=$(date +%s.%N)
for name in host vnstat1 vnstat5; do
  cpu0[$name]=$(cpu_ns "${!name}") sw0[$name]=$(switches "${!name}")
done
sleep "$secs"
wait "${pids[@]:5}"
t1=$(date +%s.%N)
declare -A cpu sw rss maps
for name in host vnstat1 vnstat5; do
  pid=${!name}
  cpu[$name]=$(( $(cpu_ns "$pid") - ${cpu0[$name]} ))
  sw[$name]=$(( $(switches "$pid") - ${sw0[$name]} ))
  rss[$name]=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
  maps[$name]=$(awk '/^[0-9a-f]+-/ { name = $6 == "" ? "[anon]" : $6 } /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) printf "%d %s\n", rss[n], n }' "/proc/$pid/smaps" |
    sort -rn | head -8 | awk '{ n = $2; sub(".*/", "", n); printf "%s %.2f, ", n, $1 / 1024 }')
done
kb=$(sqlite3 "$work/var/mobile/Library/Quibbet/quibbet.sqlite" \
  'SELECT sum(kbDownload) || " down, " || sum(kbUpload) || " up" FROM entries' 2>/dev/null || echo '?')
for name in host vnstat1 vnstat5; do kill "${!name}"; done
wait "${pids[2]}" "${pids[3]}" "${pids[4]}" 2>/dev/null || true
syncs() { awk -F, '$3 ~ /sys_enter_f/ { n += $1 } END { print n + 0 }' "$work/$1.syncs"; }

tick=${QUIBBET_TICK_SECS:-5}
echo "Run: bench/against-vnstatd.sh $secs${QUIBBET_TICK_SECS:+ (QUIBBET_TICK_SECS=$tick)}, $(date -u +%Y-%m-%d), $(nproc) cores"
echo
echo "| process | poll | CPU per poll (ms) | resident (MB) | wake-ups per minute | syncs per hour |"
echo "|---|---|---|---|---|---|"
row() {  # name label interval
  awk -v l="$2" -v p="$3" -v c="${cpu[$1]}" -v s="$secs" -v r="${rss[$1]}" -v w="${sw[$1]}" -v y="$(syncs "$1")" \
    'BEGIN { printf "| %s | %s s | %.3f | %.2f | %.1f | %.0f |\n", l, p, c / 1e6 / (s / p), r / 1024, w * 60 / s, y * 3600 / s }'
}
row host "widget-host --no-view" "$tick"
row vnstat1 "vnstatd, save every minute" 5
row vnstat5 "vnstatd, save every 5 minutes" 5
echo
echo "Largest mappings (resident MB):"
echo "- widget-host: ${maps[host]%, }"
echo "- vnstatd (1 min): ${maps[vnstat1]%, }"
echo "- vnstatd (5 min): ${maps[vnstat5]%, }"
echo
echo "widget-host counted (kB): $kb; kernel: $(ip netns exec "$ns" cat /sys/class/net/pdp_ip0/statistics/rx_bytes) B received"
