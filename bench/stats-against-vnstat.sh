#!/usr/bin/env bash
# quibbet-stats' status-line runs beside `vnstat --oneline`, each on the
# same days of history (default ten years, 3650 days), in one run:
# --oneline, --waybar and --alert should each take at most twice vnstat's
# time, and the full --json --days DAYS at most 50 ms. Both databases are
# made afresh in a temporary folder: quibbet's by the real widget-host
# (then the rows added with sqlite3), vnstat's by `vnstatd --initdb` and
# `vnstat --add`, its day, month and year tables filled with sqlite3
# (vnstat 2 has no import), and its interface dated from the first day of
# that history: vnstat shows nothing for an interface whose `created` and
# `updated` times are equal ("Not enough data available yet").
#
#   bench/stats-against-vnstat.sh [BUILD_DIR [DAYS]]   (default: build 3650)
# Uses hyperfine when it is there, else a loop timed with date +%s%N.
# Exit status 1 when a goal is missed.
set -euo pipefail

build=${1:-build}
stats="$build/bin/quibbet-stats"
host="$build/bin/widget-host"
[ -x "$stats" ] && [ -x "$host" ] || { echo "stats-against-vnstat: build first ($stats, $host)" >&2; exit 1; }
for tool in vnstat vnstatd sqlite3 python3; do
  command -v "$tool" >/dev/null || { echo "stats-against-vnstat: needs $tool (tools/install-deps.sh bench)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
days=${2:-3650}
case $days in ''|*[!0-9]*|0) echo "stats-against-vnstat: DAYS must be a count of days" >&2; exit 2 ;; esac

# quibbet: the host's own database, then ten years of rows.
root="$work/quibbet"
mkdir -p "$root"
cp -r "$build/device/System" "$root/"
"$host" --root "$root" --no-view --ticks 1 >/dev/null 2>&1
db="$root/var/mobile/Library/Quibbet/quibbet.sqlite"
python3 - "$db" "$days" <<'PY'
import sqlite3, sys, time, datetime
db, days = sys.argv[1], int(sys.argv[2])
con = sqlite3.connect(db)
today = datetime.date.today()
rows = []
for back in range(days):
    d = today - datetime.timedelta(days=back)
    key = int(time.mktime((d.year, d.month, d.day, 0, 0, 0, 0, 0, -1)))
    rows.append((key, 300 + back % 977, 9000 + (back * 7919) % 40000))
con.executemany("INSERT OR REPLACE INTO entries (day, kbUpload, kbDownload) VALUES (?, ?, ?)", rows)
con.commit()
PY
mkdir -p "$root/var/mobile/Library/Preferences"
cat > "$root/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>MonthlyLimit</key><integer>5000</integer><key>MonthStart</key><integer>15</integer></dict></plist>
PLIST

# vnstat: its own empty database and interface, then the same ten years.
mkdir -p "$work/vnstat"
printf 'DatabaseDir "%s"\nUseLogging 0\n' "$work/vnstat" > "$work/vnstat.conf"
vnstatd --initdb --config "$work/vnstat.conf" >/dev/null
vnstat --config "$work/vnstat.conf" --add -i lo --force >/dev/null
python3 - "$work/vnstat/vnstat.db" "$days" <<'PY'
import sqlite3, sys, datetime
db, days = sys.argv[1], int(sys.argv[2])
con = sqlite3.connect(db)
iface = con.execute("SELECT id FROM interface WHERE name='lo'").fetchone()[0]
today = datetime.date.today()
daysrows, months, years = [], {}, {}
for back in range(days):
    d = today - datetime.timedelta(days=back)
    rx, tx = (9000 + (back * 7919) % 40000) * 1024, (300 + back % 977) * 1024
    daysrows.append((iface, d.isoformat(), rx, tx))
    m = d.replace(day=1).isoformat(); y = d.replace(month=1, day=1).isoformat()
    months[m] = [a + b for a, b in zip(months.get(m, [0, 0]), (rx, tx))]
    years[y] = [a + b for a, b in zip(years.get(y, [0, 0]), (rx, tx))]
con.executemany("INSERT OR REPLACE INTO day (interface, date, rx, tx) VALUES (?, ?, ?, ?)", daysrows)
con.executemany("INSERT OR REPLACE INTO month (interface, date, rx, tx) VALUES (?, ?, ?, ?)",
                [(iface, k, v[0], v[1]) for k, v in months.items()])
con.executemany("INSERT OR REPLACE INTO year (interface, date, rx, tx) VALUES (?, ?, ?, ?)",
                [(iface, k, v[0], v[1]) for k, v in years.items()])
total = [sum(v[0] for v in years.values()), sum(v[1] for v in years.values())]
# The interface was made on the first day of the history and updated now.
first = (today - datetime.timedelta(days=days - 1)).isoformat() + " 00:00:00"
now = datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")
con.execute("UPDATE interface SET rxtotal=?, txtotal=?, created=?, updated=? WHERE id=?",
            (total[0], total[1], first, now, iface))
con.commit()
PY

# Every command once by hand, so a failure shows before any timing.
"$stats" --root "$root" --oneline >/dev/null
peer=$(vnstat --config "$work/vnstat.conf" -i lo --oneline)
case $peer in
  "1;lo;"*) ;;
  *) echo "stats-against-vnstat: vnstat printed no data: $peer" >&2; exit 1 ;;
esac
rows=$("$stats" --root "$root" --json --days $days | python3 -c 'import json,sys; print(len(json.load(sys.stdin)["rows"]))')
[ "$rows" = "$days" ] || { echo "stats-against-vnstat: --json --days $days gave $rows rows" >&2; exit 1; }

names=(vnstat-oneline stats-oneline stats-waybar stats-alert stats-json-days)
commands=(
  "vnstat --config $work/vnstat.conf -i lo --oneline"
  "$stats --root $root --oneline"
  "$stats --root $root --waybar"
  "$stats --root $root --alert 200"
  "$stats --root $root --json --days $days"
)
results="$work/results.txt"
if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs 300 --export-json "$work/hyperfine.json" "${commands[@]}" >/dev/null 2>&1 || \
    hyperfine -N --warmup 20 --runs 300 -i --export-json "$work/hyperfine.json" "${commands[@]}" >/dev/null
  python3 - "$work/hyperfine.json" "${names[@]}" > "$results" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
for name, run in zip(sys.argv[2:], runs):
    print(name, "%.3f" % (run["mean"] * 1000), "%.3f" % (run["stddev"] * 1000), "%.3f" % (run["median"] * 1000),
          "%.3f" % ((run["user"] + run["system"]) * 1000))
PY
  method="hyperfine -N, 20 warm-up and 300 runs each, interleaved by command"
else
  : > "$results"
  for i in "${!commands[@]}"; do
    read -r -a argv <<< "${commands[$i]}"
    for _ in $(seq 20); do "${argv[@]}" >/dev/null 2>&1 || true; done
    start=$(date +%s%N)
    for _ in $(seq 300); do "${argv[@]}" >/dev/null 2>&1 || true; done
    end=$(date +%s%N)
    echo "${names[$i]} $(( (end - start) / 300000 )).$(( (end - start) / 300 % 1000 )) - - -" >> "$results"
  done
  method="a loop of 300 runs each, timed with date +%s%N"
fi

echo "stats-against-vnstat: $days day rows each; $method"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf '%-18s %10s %10s %10s %10s\n' command "mean ms" "stddev" "median" "cpu ms"
while read -r name mean dev median cpu; do printf '%-18s %10s %10s %10s %10s\n' "$name" "$mean" "$dev" "$median" "$cpu"; done < "$results"
python3 - "$results" <<'PY'
import sys
times = {line.split()[0]: float(line.split()[1]) for line in open(sys.argv[1])}
base = times["vnstat-oneline"]
ok = True
for name in ("stats-oneline", "stats-waybar", "stats-alert"):
    ratio = times[name] / base
    verdict = "ok" if ratio <= 2.0 else "MISSED (goal <= 2x)"
    ok &= ratio <= 2.0
    print("%-18s %.2fx vnstat --oneline  %s" % (name, ratio, verdict))
json_ms = times["stats-json-days"]
print("%-18s %.1f ms  %s" % ("stats-json-days", json_ms, "ok" if json_ms <= 50 else "MISSED (goal <= 50 ms)"))
ok &= json_ms <= 50
sys.exit(0 if ok else 1)
PY
