#!/usr/bin/env bash
# Takes the README's pictures of the widget with the real widget-host, on a
# device root of its own holding a few days of history and a 1000 MB limit.
#
#   tools/take-pictures.sh [OUTPUT_FOLDER]    (default docs/pictures)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/docs/pictures}
host=$top/build/bin/widget-host
[ -x "$host" ] || { echo "take-pictures: build first (tools/build.sh)" >&2; exit 1; }
mkdir -p "$out"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
cp -r "$top/build/device/System" "$root/"
"$host" --root "$root" --ticks 1 --no-view
db=$root/var/mobile/Library/Quibbet/quibbet.sqlite
for days in 0 1 2 3 5 8 12; do
  sqlite3 "$db" "INSERT OR REPLACE INTO entries VALUES (
    CAST(strftime('%s', 'now', 'localtime', 'start of day', '-$days days', 'utc') AS INTEGER),
    $(( 4000 + days * 900 )), $(( 30000 + days * 7000 )))"
done
settings=$root/var/mobile/Library/Preferences/com.vorlanzi.quibbet.plist
write_settings() {
  cat > "$settings" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>MonthlyLimit</key><integer>1000</integer>
<key>MonthStart</key><integer>1</integer>
<key>SpaceSavingOption</key><integer>$1</integer>
</dict></plist>
PLIST
}
write_settings 0
"$host" --root "$root" --ticks 2 --scale 2 --snapshot "$out/widget-pages.png"
"$host" --root "$root" --ticks 2 --scale 2 --action 4 --sheet-snapshot "$out/widget-sheet.png"
write_settings 1
"$host" --root "$root" --ticks 2 --scale 2 --snapshot "$out/widget-compact.png"
echo "pictures in $out"
