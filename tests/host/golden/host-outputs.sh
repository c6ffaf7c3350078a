#!/usr/bin/env bash
# Golden outputs of widget-host: runs the built host on a device root with
# fixed database rows, settings, signal and clock, with --headless --print
# and --dump-views, and compares what it wrote byte for byte with the
# outputs stored beside this script. Reworking the code inside the plug-in
# or the host must leave these outputs exactly as they were.
#
#   host-outputs.sh HOST STAGED_DEVICE TELEPHONY_LIB SCENARIO           check
#   QUIBBET_GOLDEN_UPDATE=1 host-outputs.sh ...                         store
#
# SCENARIO: normal (320-point pages), compact (space-saving layout, inverse
# bars, landscape 480-point pages) or action (the info button tapped and
# "Cancel" chosen on the sheet).
#
# Views may carry names (the "name" member of a dump entry) that older
# dumps do not have: the check strips every "name" line from the dump
# before comparing, so that naming views changes no stored output.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 HOST STAGED_DEVICE TELEPHONY_LIB SCENARIO" >&2
  exit 2
fi
host=$1 staged=$2 telephony=$3 scenario=$4
here=$(cd "$(dirname "$0")" && pwd)

command -v faketime >/dev/null || { echo "host-outputs: faketime is missing (tools/install-deps.sh)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "host-outputs: sqlite3 is missing (tools/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root/var/mobile/Library/Quibbet" "$root/var/mobile/Library/Preferences"
cp -a "$staged/System" "$root/System"
# The signal comes from a telephony library that answers a fixed reading.
cp "$telephony" "$root/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony"

# All dates are local days in Berlin; the clock stands still at noon on
# 15 March 2026 (monotonic time runs, so the host's timer fires).
export TZ=Europe/Berlin
now='2026-03-15 12:00:00'
day() { date -d "$1 00:00:00" +%s; }

database=$root/var/mobile/Library/Quibbet/quibbet.sqlite
cp "$staged/System/Library/WeeAppPlugins/quibbet.bundle/quibbet_template.sqlite" "$database"
sqlite3 "$database" <<SQL
INSERT INTO entries (day, kbUpload, kbDownload) VALUES
  ($(day 2026-03-15), 40, 300),
  ($(day 2026-03-14), 10240, 51200),
  ($(day 2026-03-12), 3333, 77777),
  ($(day 2026-03-10), 1, 1023),
  ($(day 2026-03-09), 20480, 102400),
  ($(day 2026-03-01), 500, 9000),
  ($(day 2026-02-20), 123456, 654321);
SQL

write_plist() {  # FILE KEY=INT...
  local file=$1; shift
  python3 - "$file" "$@" <<'PY'
import plistlib, sys
values = {}
for pair in sys.argv[2:]:
    key, value = pair.split("=", 1)
    values[key] = int(value)
with open(sys.argv[1], "wb") as f:
    plistlib.dump(values, f, fmt=plistlib.FMT_XML)
PY
}

prefs=$root/var/mobile/Library/Preferences
# The host's defaults: the clean-up of old rows done, the first start done
# (the template's baseline stands), and a strongest signal of 100 seen before.
write_plist "$prefs/org.quibbet.widget-host.plist" asdasds=1 3423423141=1 signalMax=100

args=(--root "$root" --headless --print --ticks 2 --dump-views "$work/views.json")
case $scenario in
  normal)
    write_plist "$prefs/com.vorlanzi.quibbet.plist" MonthlyLimit=1000 MonthStart=10 MoreData=20
    ;;
  compact)
    write_plist "$prefs/com.vorlanzi.quibbet.plist" MonthlyLimit=2000 MonthStart=31 MoreData=0 \
      InverseBar=1 SpaceSavingOption=1
    args+=(--orientation 3)
    ;;
  action)
    write_plist "$prefs/com.vorlanzi.quibbet.plist" MonthlyLimit=0 MonthStart=0
    args=(--root "$root" --headless --print --ticks 3 --dump-views "$work/views.json" --action 4)
    ;;
  *)
    echo "host-outputs: unknown scenario $scenario" >&2
    exit 2
    ;;
esac

# The host's own network namespace when root, so that no cellular link of
# the machine adds to the figures.
isolate=()
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  isolate=(unshare --net)
fi

status=0
FAKETIME_DONT_FAKE_MONOTONIC=1 QUIBBET_TEST_SIGNAL=75 \
  timeout -k 5 60 "${isolate[@]}" faketime -f "$now" "$host" "${args[@]}" \
  </dev/null >"$work/print.txt" 2>"$work/stderr.txt" || status=$?
if [ "$status" -ne 0 ]; then
  echo "host-outputs: widget-host ended with status $status" >&2
  cat "$work/stderr.txt" >&2
  exit 1
fi

strip_names() { sed -E '/^[[:space:]]*"name" : "[^"]*",?$/d' "$1"; }
strip_names "$work/views.json" >"$work/views.stripped.json"

expected_print=$here/$scenario.print.txt
expected_views=$here/$scenario.views.json
if [ "${QUIBBET_GOLDEN_UPDATE:-}" = 1 ]; then
  cp "$work/print.txt" "$expected_print"
  cp "$work/views.stripped.json" "$expected_views"
  echo "host-outputs: stored $scenario"
  exit 0
fi

failed=0
if ! cmp -s "$work/print.txt" "$expected_print"; then
  echo "host-outputs: --print output of $scenario differs:" >&2
  diff -u "$expected_print" "$work/print.txt" >&2 || true
  failed=1
fi
if ! cmp -s "$work/views.stripped.json" "$expected_views"; then
  echo "host-outputs: --dump-views output of $scenario differs:" >&2
  diff -u "$expected_views" "$work/views.stripped.json" >&2 || true
  failed=1
fi
[ "$failed" -eq 0 ] && echo "host-outputs: $scenario matches"
exit "$failed"
