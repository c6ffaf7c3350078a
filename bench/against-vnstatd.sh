#!/usr/bin/env bash
# The background service's cost against Debian's vnstatd and against the
# floor (bench/floor-daemon: one counter read, one page written, one
# fdatasync a poll, asleep on one timerfd) and against the SQLite floor
# (bench/sqlite-floor-daemon: the same with its totals in one row of a
# SQLite database, one UPDATE a poll synced at its commit), the four side
# by side in each of RUNS runs: widget-host --no-view from the build (a
# device root of its own), vnstatd saving every minute (PollInterval and
# UpdateInterval 5) and the two floor daemons, all polling every 5 seconds
# in one network namespace of the run's own and watching its veth link
# pdp_ip0, which carries about 100 kB/s down and 20 kB/s up
# (bench/veth-traffic.sh). Each run starts the four afresh; after a start-up of 10 s and half a poll (so that the
# window opens and closes between polls) it measures over SECS seconds, per
# process:
#   - CPU per 5-second poll: on-CPU time of all threads, summed from
#     /proc/PID/task/*/schedstat (nanoseconds, from the scheduler's clock;
#     utime+stime come in 10 ms clock ticks that a poll of under 1 ms
#     mostly slips between, so they are printed only as a check);
#   - resident, proportional and private memory (Rss, Pss and
#     Private_Clean + Private_Dirty of /proc/PID/smaps_rollup at the
#     window's end: Pss moves with what else maps the same libraries, the
#     private part does not) and the largest mappings (/proc/PID/smaps);
#   - wake-ups per minute: context switches of all threads, voluntary and
#     not (/proc/PID/task/*/status);
#   - bytes written to disk per hour: write_bytes of /proc/PID/io;
#   - syncs per hour: `perf stat -p PID` counting ext4:ext4_sync_file_enter,
#     which fires only for a sync of a file on ext4 (the syscall
#     tracepoints would slow every system call of every process). When the
#     work folder is not on ext4 it counts the fsync and fdatasync syscall
#     tracepoints instead, and says so.
# It prints min / median / max over the runs for each figure and process,
# the ratios host / vnstatd, host / floor, host / SQLite floor and SQLite
# floor / floor (the ratio of the medians and the range of the runs' own
# ratios) as a markdown table, then each run's
# figures, the largest mappings, how busy the machine was and what each
# process counted against the link's own counter.
#
#   bench/against-vnstatd.sh [SECS] [RUNS]       (default 300 3: about 16 minutes)
#
# SECS is a multiple of 5 of at least 60. BUILD=DIR measures another build
# tree's widget-host (default: build/ of this checkout; the floor daemons
# always come from it); TMPDIR chooses the file system the four write to;
# STARTUP_SECS=N lengthens the start-up left out (default 10). Needs root
# (namespaces, perf), perf and vnstat (installed here when missing), and a
# built tree (tools/build.sh).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-300} runs=${2:-3}
startup=${STARTUP_SECS:-10}
build=$(cd "${BUILD:-$top/build}" && pwd)
floor=$top/build/bench/floor-daemon
sqlite_floor=$top/build/bench/sqlite-floor-daemon
interval=5
[[ $secs =~ ^[0-9]+$ && $secs -ge 60 && $((secs % interval)) -eq 0 ]] ||
  { echo "against-vnstatd: SECS must be a multiple of $interval of at least 60, not '$secs'" >&2; exit 2; }
[[ $runs =~ ^[0-9]+$ && $runs -ge 1 ]] || { echo "against-vnstatd: RUNS must be 1 or more, not '$runs'" >&2; exit 2; }
[[ $startup =~ ^[0-9]+$ ]] || { echo "against-vnstatd: STARTUP_SECS must be whole seconds" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "against-vnstatd: needs root for the network namespaces and perf" >&2; exit 1; }
[ -x "$build/bin/widget-host" ] && [ -d "$build/device/System" ] ||
  { echo "against-vnstatd: $build has no bin/widget-host and device/System (tools/build.sh)" >&2; exit 1; }
for daemon in "$floor" "$sqlite_floor"; do
  [ -x "$daemon" ] || { echo "against-vnstatd: no $daemon (tools/build.sh builds it)" >&2; exit 1; }
done
for tool in vnstatd:vnstat perf:linux-perf sqlite3:sqlite3 python3:python3; do
  command -v "${tool%%:*}" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends "${tool##*:}" >/dev/null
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

fs=$(findmnt -n -o FSTYPE -T "$work")
if [ "$fs" = ext4 ]; then
  sync_events=ext4:ext4_sync_file_enter
else
  sync_events=syscalls:sys_enter_fsync,syscalls:sys_enter_fdatasync
  echo "against-vnstatd: WARNING: $work is on $fs, not ext4: counting syncs at the syscall" \
    "tracepoints, which slow every system call of every process while they count" >&2
fi
names=(host vnstatd floor sqlite-floor)

# Sleeps until the wall-clock second $1 (fractional).
sleep_until() { sleep "$(awk -v t="$1" -v now="$(date +%s.%N)" 'BEGIN { d = t - now; print (d > 0 ? d : 0) }')"; }
# One line of a process's counters: on-CPU ns (all threads), utime+stime in
# clock ticks, context switches (all threads), write_bytes, threads, the
# involuntary part of the switches.
counters() {
  local pid=$1
  echo "$(cat /proc/"$pid"/task/*/schedstat | awk '{ n += $1 } END { printf "%.0f", n }')" \
    "$(awk '{ sub(/.*\) /, ""); printf "%.0f", $12 + $13 }' /proc/"$pid"/stat)" \
    "$(cat /proc/"$pid"/task/*/status | awk '/ctxt_switches/ { n += $2 } END { printf "%.0f", n }')" \
    "$(awk '/^write_bytes:/ { printf "%.0f", $2 }' /proc/"$pid"/io)" \
    "$(ls /proc/"$pid"/task | wc -l)" \
    "$(cat /proc/"$pid"/task/*/status | awk '/^nonvoluntary_ctxt_switches/ { n += $2 } END { printf "%.0f", n }')"
}
# The machine's busy and total CPU time so far, in clock ticks (/proc/stat).
machine_cpu() { awk '$1 == "cpu" { total = 0; for (i = 2; i <= 9; i++) total += $i; printf "%.0f %.0f", total - $5 - $6, total }' /proc/stat; }
# The largest mappings by resident memory, summed per file: "name MB, ...".
largest_mappings() {
  awk '/^[0-9a-f]+-/ { name = $6 == "" ? "[anon]" : $6 } /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) printf "%d %s\n", rss[n], n }' "/proc/$1/smaps" |
    sort -rn | head -8 | awk '{ n = $2; sub(".*/", "", n); printf "%s%s %.2f", (NR > 1 ? ", " : ""), n, $1 / 1024 }'
}

# One run: the four side by side; appends "run process figure value" lines
# to $work/figures and the run's notes to $work/notes.
one_run() {
  local run=$1 dir=$work/run-$1 ns=qb-vs-$$-$1 peer=qb-vsp-$$-$1 name pid start t0 t1
  local -A pid_of before after perf_of
  namespaces+=("$ns" "$peer")
  veth_with_traffic "$ns" "$peer"
  mkdir -p "$dir/host" "$dir/vnstat" "$dir/floor" "$dir/sqlite-floor"
  cp -r "$build/device/System" "$dir/host/"
  printf 'DatabaseDir "%s"\nPollInterval %d\nUpdateInterval %d\nSaveInterval 1\nAlwaysAddNewInterfaces 0\nUseLogging 0\n' \
    "$dir/vnstat" "$interval" "$interval" >"$dir/vnstat.conf"
  vnstatd --initdb --config "$dir/vnstat.conf" >/dev/null
  ip netns exec "$ns" vnstat --config "$dir/vnstat.conf" --add -i pdp_ip0 >/dev/null

  start=$(date +%s.%N)
  # `ip netns exec` and `env` exec the program: each keeps the pid $! gives.
  ip netns exec "$ns" env -u QUIBBET_TICK_SECS "$build/bin/widget-host" --root "$dir/host" --no-view \
    >"$dir/host.log" 2>&1 &
  pids+=($!) pid_of[host]=$!
  ip netns exec "$ns" vnstatd --nodaemon --config "$dir/vnstat.conf" >"$dir/vnstatd.log" 2>&1 &
  pids+=($!) pid_of[vnstatd]=$!
  ip netns exec "$ns" "$floor" --file "$dir/floor/floor.page" --link pdp_ip0 --secs "$interval" \
    >"$dir/floor.log" 2>&1 &
  pids+=($!) pid_of[floor]=$!
  ip netns exec "$ns" "$sqlite_floor" --file "$dir/sqlite-floor/floor.sqlite" --link pdp_ip0 --secs "$interval" \
    >"$dir/sqlite-floor.log" 2>&1 &
  pids+=($!) pid_of[sqlite-floor]=$!

  t0=$(awk -v s="$start" -v u="$startup" -v i="$interval" 'BEGIN { printf "%.3f", s + u + i / 2 }')
  sleep_until "$(awk -v t="$t0" 'BEGIN { printf "%.3f", t - 1 }')"
  for name in "${names[@]}"; do
    kill -0 "${pid_of[$name]}" 2>/dev/null ||
      { echo "against-vnstatd: $name ended in its start-up:" >&2; cat "$dir/$name.log" >&2; exit 1; }
    perf stat -x, -e "$sync_events" -p "${pid_of[$name]}" -o "$dir/$name.syncs" &
    pids+=($!) perf_of[$name]=$!
  done
  sleep_until "$t0"
  for name in "${names[@]}"; do before[$name]=$(counters "${pid_of[$name]}"); done
  local machine0 load0
  machine0=$(machine_cpu) load0=$(cut -d' ' -f1-3 /proc/loadavg)
  t1=$(awk -v t="$t0" -v s="$secs" 'BEGIN { printf "%.3f", t + s }')
  sleep_until "$t1"
  for name in "${names[@]}"; do
    pid=${pid_of[$name]}
    after[$name]=$(counters "$pid")
    awk -v r="$run" -v p="$name" '/^Rss:/ { printf "%s %s rss_mb %.3f\n", r, p, $2 / 1024 }
      /^Pss:/ { printf "%s %s pss_mb %.3f\n", r, p, $2 / 1024 } /^Private_(Clean|Dirty):/ { private += $2 }
      END { printf "%s %s private_mb %.3f\n", r, p, private / 1024 }' "/proc/$pid/smaps_rollup" >>"$work/figures"
    echo "run $run, $name: $(largest_mappings "$pid")" >>"$work/mappings"
  done
  awk -v r="$run" -v a="$machine0" -v b="$(machine_cpu)" -v n="$(nproc)" -v l0="$load0" -v l1="$(cut -d' ' -f1-3 /proc/loadavg)" \
    'BEGIN { split(a, x, " "); split(b, y, " "); busy = (y[1] - x[1]) / (y[2] - x[2])
             printf "run %s: the machine %.0f %% busy over the window (%.1f of %d cores); load average %s at the start, %s at the end\n",
               r, busy * 100, busy * n, n, l0, l1 }' >>"$work/notes"
  for name in "${names[@]}"; do kill -INT "${perf_of[$name]}"; done
  for name in "${names[@]}"; do wait "${perf_of[$name]}" || true; done

  for name in "${names[@]}"; do
    awk -v r="$run" -v p="$name" -v s="$secs" -v i="$interval" -v hz="$(getconf CLK_TCK)" \
      -v syncs="$(awk -F, '$3 ~ /sync/ { n += $1 } END { print n + 0 }' "$dir/$name.syncs")" \
      -v b="${before[$name]}" -v a="${after[$name]}" 'BEGIN {
        split(b, x, " "); split(a, y, " "); polls = s / i
        printf "%s %s cpu_ms %.4f\n", r, p, (y[1] - x[1]) / 1e6 / polls
        printf "%s %s ticks_cpu_ms %.4f\n", r, p, (y[2] - x[2]) * 1000 / hz / polls
        printf "%s %s wakeups_per_min %.2f\n", r, p, (y[3] - x[3]) * 60 / s
        printf "%s %s involuntary_per_min %.2f\n", r, p, (y[6] - x[6]) * 60 / s
        printf "%s %s written_mb_per_hour %.3f\n", r, p, (y[4] - x[4]) * 3600 / s / 1e6
        printf "%s %s syncs_per_hour %.1f\n", r, p, syncs * 3600 / s
        if (x[5] != y[5]) printf "%s %s threads_changed %d\n", r, p, y[5] - x[5]
      }' >>"$work/figures"
  done

  local kernel_rx
  kernel_rx=$(ip netns exec "$ns" cat /sys/class/net/pdp_ip0/statistics/rx_bytes)
  for name in "${names[@]}"; do kill "${pid_of[$name]}"; done
  for name in "${names[@]}"; do wait "${pid_of[$name]}" 2>/dev/null || true; done
  echo "run $run: received, counted by widget-host" \
    "$(sqlite3 "$dir/host/var/mobile/Library/Quibbet/quibbet.sqlite" 'SELECT sum(kbDownload) FROM entries' 2>/dev/null || echo '?') kB," \
    "by vnstatd $(vnstat --config "$dir/vnstat.conf" -i pdp_ip0 --json 2>/dev/null |
      python3 -c 'import json, sys; print(json.load(sys.stdin)["interfaces"][0]["traffic"]["total"]["rx"] // 1024)' 2>/dev/null || echo '?') kB," \
    "by the floor $(python3 -c 'import struct, sys; print(struct.unpack_from("=4Q", open(sys.argv[1], "rb").read(), 8)[1] // 1024)' \
      "$dir/floor/floor.page" 2>/dev/null || echo '?') kB," \
    "by the SQLite floor $(sqlite3 "$dir/sqlite-floor/floor.sqlite" 'SELECT rx_bytes / 1024 FROM totals' 2>/dev/null ||
      echo '?') kB; the link's counter $((kernel_rx / 1024)) kB" >>"$work/notes"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  pids=()
  ip netns del "$ns" && ip netns del "$peer"
  rm -rf "$dir"
}

for run in $(seq "$runs"); do
  echo "against-vnstatd: run $run of $runs ($((secs + startup + interval)) s)" >&2
  one_run "$run"
done

# The checkout the host was built from, when its build tree lies at its top.
checkout=$(git -C "$build/.." rev-parse --show-toplevel 2>/dev/null || true)
if [ -n "$checkout" ] && [ "$checkout" -ef "$build/.." ]; then
  built_from=$(git -C "$checkout" describe --always --dirty)
else
  built_from=$build
fi
echo "Run: bench/against-vnstatd.sh $secs $runs, $(date -u +%Y-%m-%d), $(nproc) cores," \
  "widget-host of $built_from," \
  "$(vnstatd --version | head -1 | cut -d' ' -f1-3), work folder on $fs; syncs counted at $sync_events"
echo
python3 - "$work/figures" <<'PY'
import collections, statistics, sys
values = collections.defaultdict(dict)  # (process, figure) -> {run: value}
for line in open(sys.argv[1]):
    run, process, figure, value = line.split()
    values[(process, figure)][run] = float(value)
columns = [("host", "widget-host --no-view"), ("vnstatd", "vnstatd, save every minute"),
           ("floor", "floor daemon"), ("sqlite-floor", "SQLite floor daemon")]
rows = [("cpu_ms", "CPU per 5-s poll (ms)", "%.3f"),
        ("rss_mb", "resident memory, Rss (MB)", "%.2f"),
        ("pss_mb", "proportional memory, Pss (MB)", "%.2f"),
        ("private_mb", "private memory (MB)", "%.2f"),
        ("wakeups_per_min", "wake-ups per minute", "%.1f"),
        ("written_mb_per_hour", "bytes written to disk per hour (MB)", "%.2f"),
        ("syncs_per_hour", "syncs per hour", "%.0f")]

def ratio(figure, top, bottom, form="%.2f"):
    """The ratio of the medians, and the range of the runs' own ratios."""
    a, b = values[(top, figure)], values[(bottom, figure)]
    if statistics.median(b.values()) == 0:
        return "-"
    own = [a[r] / b[r] for r in a if b.get(r)]
    text = form % (statistics.median(a.values()) / statistics.median(b.values()))
    return text + (" (%s–%s)" % (form % min(own), form % max(own)) if len(own) > 1 else "")

print("| figure (min / median / max of the runs) | " + " | ".join(c[1] for c in columns)
      + " | host / vnstatd | host / floor | host / SQLite floor | SQLite floor / floor |")
print("|---" * (len(columns) + 5) + "|")
for figure, label, form in rows:
    cells = []
    for process, _ in columns:
        v = sorted(values[(process, figure)].values())
        cells.append(" / ".join(form % x for x in (v[0], statistics.median(v), v[-1])))
    print("| %s | %s | %s | %s | %s | %s |" % (label, " | ".join(cells), ratio(figure, "host", "vnstatd"),
                                              ratio(figure, "host", "floor"), ratio(figure, "host", "sqlite-floor"),
                                              ratio(figure, "sqlite-floor", "floor")))
print()
print("Each run (CPU per poll in ms from schedstat, and from utime+stime as a check; Rss, Pss, private in MB;"
      " wake-ups a minute, the involuntary ones in brackets; MB written and syncs an hour):")
print()
for run in sorted({r for v in values.values() for r in v}, key=int):
    for process, label in columns:
        g = lambda f: values[(process, f)].get(run, float("nan"))
        changed = values.get((process, "threads_changed"), {}).get(run)
        print("- run %s, %s: CPU %.3f (%.2f), Rss %.2f, Pss %.2f, private %.2f, wake-ups %.1f (%.1f), written %.2f,"
              " syncs %.0f%s"
              % (run, label, g("cpu_ms"), g("ticks_cpu_ms"), g("rss_mb"), g("pss_mb"), g("private_mb"), g("wakeups_per_min"),
                 g("involuntary_per_min"), g("written_mb_per_hour"), g("syncs_per_hour"),
                 "; WARNING: %+d threads in the window, their CPU and switches lost" % changed if changed else ""))
PY
echo
echo "Largest mappings (resident MB, summed per file):"
echo
sed 's/^/- /' "$work/mappings"
echo
sed 's/^/- /' "$work/notes"
