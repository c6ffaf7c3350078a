#!/usr/bin/env bash
# The texts the real widget-host prints (--print) and the view tree it dumps
# (--dump-views) for fixed device roots, compared with the stored ones, so
# that work on the code inside can be checked to keep every output byte.
#
#   tests/host/host-outputs.sh WIDGET_HOST [--update]
#
# Each case is a fresh root with history rows of today and of a day ten days
# ahead (none in the case "empty") (every sum counts rows dated later, so the figures do not depend on
# the date), settings of its own, and no telephony library (0 % signal).
set -euo pipefail
host=$1
update=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
expected=$here/outputs
system=$(cd "$(dirname "$host")/../device" && pwd)/System

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run_case() {
  local name=$1
  shift
  local root=$work/$name
  mkdir -p "$root"
  cp -r "$system" "$root/"
  rm -f "$root/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony"
  "$host" --root "$root" --ticks 1 --no-view >/dev/null 2>&1
  local db=$root/var/mobile/Library/Quibbet/quibbet.sqlite
  [ "$name" = empty ] || sqlite3 "$db" "INSERT OR REPLACE INTO entries VALUES (
      CAST(strftime('%s', 'now', 'localtime', 'start of day', 'utc') AS INTEGER), 40960, 307200);
    INSERT OR REPLACE INTO entries VALUES (
      CAST(strftime('%s', 'now', 'localtime', 'start of day', '+10 days', 'utc') AS INTEGER),
      10240, 51200);"
  local settings=$root/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist setting
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<plist version="1.0"><dict>'
    for setting in "$@"; do
      echo "<key>${setting%%=*}</key><integer>${setting#*=}</integer>"
    done
    echo '</dict></plist>'
  } >"$settings"
  # No interface of this machine is cellular, so the ticks add 0 and the
  # figures stay those of the rows.
  "$host" --root "$root" --headless --ticks 2 --print --dump-views "$work/$name.json" \
    >"$work/$name.print" 2>/dev/null </dev/null
}

# Side by side: each case waits out one 5-second interval.
run_case empty &
run_case plain &
run_case limit MonthlyLimit=1000 MonthStart=5 &
run_case inverse MonthlyLimit=1000 MoreData=20 InverseBar=1 &
run_case compact MonthlyLimit=250 SpaceSavingOption=1 InverseBar=256 &
wait

status=0
for file in "$work"/*.print "$work"/*.json; do
  base=$(basename "$file")
  if [ "$update" = --update ]; then
    cp "$file" "$expected/$base"
  elif ! cmp -s "$file" "$expected/$base"; then
    echo "host-outputs: $base differs from the stored output:" >&2
    diff "$expected/$base" "$file" >&2 || true
    status=1
  fi
done
[ "$update" = --update ] && echo "host-outputs: stored in $expected"
exit $status
