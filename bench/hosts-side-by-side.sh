#!/usr/bin/env bash
# CPU per 5-second tick of widget-host --no-view from several builds, run
# side by side in one run so that they share the machine's state (its idle
# depth, its disk): K hosts of each build, each in network namespaces of its
# own with about 100 kB/s down and 20 kB/s up on its veth link pdp_ip0, each
# on a device root of its own. After 10 s of start-up it sums the on-CPU
# time of each host's threads (/proc/PID/task/*/schedstat) over SECS
# seconds and prints the ms per tick of each host (and the MB it wrote an
# hour, from /proc/PID/io), and per build their
# min / median / max, mean and the median against the first build's.
#
#   bench/hosts-side-by-side.sh SECS K BUILD...   (e.g. 120 3 build-old build)
#
# A BUILD is a build tree with bin/widget-host and device/System (any of
# build/, build-sanitize/, or one of an older checkout). BUILD+modem-manager
# runs that build's hosts with ModemManager present: a private system bus
# where the stand-in of tests/support serves a registered modem with a SIM
# and a connected bearer on pdp_ip0; every other build's hosts then get a
# private system bus with no ModemManager, so that none reads the machine's
# own bus (e.g. 120 3 build build+modem-manager). BUILD+links=N gives
# each of that build's hosts N-1 more cellular links beside pdp_ip0:
# veth links wwan1... that are up and carry nothing (no IPv6), their peers
# idle1... in the host's namespace too (e.g. 120 3 build
# build+links=16 build+links=64). Needs root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 3 ] || { sed -n '2,15p' "$0" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "hosts-side-by-side: needs root for the network namespaces" >&2; exit 1; }
secs=$1 k=$2
shift 2
builds=("$@")
modem_manager=false
# The tree of a BUILD argument, and what follows its first "+".
tree_of() { echo "${1%%+*}"; }
extra_links_of() { case $1 in *+links=*) echo $(( ${1##*+links=} - 1 )) ;; *) echo 0 ;; esac; }
for build in "${builds[@]}"; do
  [ "${build%+modem-manager}" = "$build" ] || modem_manager=true
  [ "$(extra_links_of "$build")" -ge 0 ] 2>/dev/null ||
    { echo "hosts-side-by-side: $build: links=N needs N of at least 1" >&2; exit 2; }
  build=$(tree_of "$build")
  [ -x "$build/bin/widget-host" ] && [ -d "$build/device/System" ] ||
    { echo "hosts-side-by-side: $build has no bin/widget-host and device/System" >&2; exit 1; }
done
work=$(mktemp -d)
pids=() namespaces=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
. "$top/bench/veth-traffic.sh"

# A private bus in $work/NAME; its address in $bus_address.
private_bus() {
  local dir=$work/$1
  mkdir -p "$dir"
  printf '<busconfig><listen>unix:path=%s/socket</listen><auth>EXTERNAL</auth><policy context="default"><allow send_destination="*"/><allow receive_sender="*"/><allow own="*"/></policy></busconfig>\n' \
    "$dir" >"$dir/bus.conf"
  dbus-daemon --nofork --config-file="$dir/bus.conf" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 500); do [ -S "$dir/socket" ] && break; sleep 0.01; done
  bus_address=unix:path=$dir/socket
}
if $modem_manager; then
  private_bus bus-without
  bus_without=$bus_address
  private_bus bus-with
  bus_with=$bus_address
  /usr/bin/python3 "$top/tests/support/modem-manager-stand-in.py" "$bus_with" >/dev/null 2>&1 &
  pids+=($!)
  control=(gdbus call --address "$bus_with" --dest org.freedesktop.ModemManager1
    --object-path /org/quibbet/ModemManagerStandIn)
  for _ in $(seq 500); do
    "${control[@]}" --method org.quibbet.ModemManagerStandIn.MethodCalls >/dev/null 2>&1 && break
    sleep 0.02
  done
  # Modem 0 on pdp_ip0, registered at home (MMModem3gppRegistrationState 1), 80 %.
  "${control[@]}" --method org.quibbet.ModemManagerStandIn.AddModem \
    0 "['pdp_ip0']" 8944200000000000001 Operator 1 80 >/dev/null
  "${control[@]}" --method org.quibbet.ModemManagerStandIn.ConnectBearer 0 pdp_ip0 >/dev/null
fi
declare -A host
for b in "${!builds[@]}"; do
  build=$(tree_of "${builds[$b]}") bus=() extra=$(extra_links_of "${builds[$b]}")
  if $modem_manager; then
    [ "${builds[$b]%+modem-manager}" = "${builds[$b]}" ] && bus=(DBUS_SYSTEM_BUS_ADDRESS="$bus_without") ||
      bus=(DBUS_SYSTEM_BUS_ADDRESS="$bus_with")
  fi
  for j in $(seq "$k"); do
    id=$b-$j ns=qb-side-$$-$b-$j peer=qb-sidep-$$-$b-$j
    namespaces+=("$ns" "$peer")
    veth_with_traffic "$ns" "$peer"
    # Without IPv6 they stay silent from the start (no address
    # configuration, no router solicitations).
    [ "$extra" -eq 0 ] || ip netns exec "$ns" sysctl -q -w net.ipv6.conf.default.disable_ipv6=1
    for l in $(seq "$extra"); do
      { ip -n "$ns" link add "wwan$l" type veth peer name "idle$l" &&
        ip -n "$ns" link set "wwan$l" up && ip -n "$ns" link set "idle$l" up; } ||
        { echo "hosts-side-by-side: no link wwan$l" >&2; exit 1; }
    done
    mkdir -p "$work/$id"
    cp -r "$build/device/System" "$work/$id/"
    # `ip netns exec` runs the program in its own process, under its own pid.
    ip netns exec "$ns" env -u QUIBBET_TICK_SECS "${bus[@]}" "$build/bin/widget-host" --root "$work/$id" --no-view >/dev/null 2>&1 &
    pids+=($!)
    host[$id]=$!
  done
done
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f", n }'; }
written() { awk '$1 == "write_bytes:" { print $2 }' /proc/"$1"/io; }
sleep 10
declare -A cpu0 written0
for id in "${!host[@]}"; do cpu0[$id]=$(cpu_ns "${host[$id]}") written0[$id]=$(written "${host[$id]}"); done
sleep "$secs"
declare -A used wrote
for id in "${!host[@]}"; do
  used[$id]=$(( $(cpu_ns "${host[$id]}") - ${cpu0[$id]} ))
  wrote[$id]=$(( $(written "${host[$id]}") - ${written0[$id]} ))
done
echo "Run: bench/hosts-side-by-side.sh $secs $k ${builds[*]}, $(date -u +%Y-%m-%d), $(nproc) cores," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
first=
for b in "${!builds[@]}"; do
  figures=()
  for j in $(seq "$k"); do
    figures+=("$(awk -v c="${used[$b-$j]}" -v s="$secs" 'BEGIN { printf "%.3f", c / 1e6 / (s / 5) }')")
  done
  # The median, then the hosts' min / median / max and mean, with the
  # median against the first build's.
  read -r median summary < <(printf '%s\n' "${figures[@]}" | sort -g | awk -v first="$first" '
    { v[NR] = $1; sum += $1 }
    END { median = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          printf "%.6f %.3f / %.3f / %.3f, mean %.3f", median, v[1], median, v[NR], sum / NR
          if (first != "") printf "; median %.3f of the first build", median / first
          printf "\n" }')
  first=${first:-$median}
  echo "${builds[$b]}: ${figures[*]}; min / median / max $summary (ms per tick)"
  written_mb=()
  for j in $(seq "$k"); do
    written_mb+=("$(awk -v w="${wrote[$b-$j]}" -v s="$secs" 'BEGIN { printf "%.2f", w / 1e6 * 3600 / s }')")
  done
  echo "${builds[$b]}: written ${written_mb[*]} (MB an hour)"
done
# A ModemManager host that never read the modem measured nothing of it.
if $modem_manager; then
  for b in "${!builds[@]}"; do
    [ "${builds[$b]%+modem-manager}" = "${builds[$b]}" ] && continue
    for j in $(seq "$k"); do
      row=$("$(tree_of "${builds[$b]}")/bin/quibbet-stats" --root "$work/$b-$j" --sims -d 1 2>&1 |
        grep 0001) || { echo "hosts-side-by-side: host $b-$j never counted the stand-in's SIM" >&2; continue; }
      echo "host $b-$j, its SIM's row: $(echo "$row" | tr -s ' ')"
    done
  done
fi
