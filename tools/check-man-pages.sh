#!/usr/bin/env bash
# Checks each program's one man page (packaging/man/) against what the
# program itself says, so that the two cannot drift: every option that
# --help lists is in the page's OPTIONS and that section names no option that --help
# lacks; settings-app(1) has a row for every key of the pane's row list
# (quibbetprefs/quibbetprefs.plist); widget-host(1) tells of the
# notifications and of the log.
#   tools/check-man-pages.sh BUILD_DIR
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$1
problems=()

for program in widget-host settings-app quibbet-stats; do
  page=$top/packaging/man/$program.1
  [ -f "$page" ] || { problems+=("no page packaging/man/$program.1"); continue; }
  told=$("$build/bin/$program" --help | grep -oE -- '--[a-z][a-z0-9-]*' | sort -u)
  # The sections that describe the options (OPTIONS, or VIEWS and
  # OUTPUTS), not the synopsis or the examples of other commands.
  paged=$(awk '/^\.SH /{ on = ($2 == "OPTIONS" || $2 == "VIEWS" || $2 == "OUTPUTS") } on' "$page" |
    { grep -oE '\\-\\-[a-z]([a-z0-9]|\\-)*' || true; } | sed 's/\\-/-/g' | sort -u)
  for option in $(comm -23 <(echo "$told") <(echo "$paged")); do
    problems+=("$program(1) lacks $option, which --help lists")
  done
  for option in $(comm -13 <(echo "$told") <(echo "$paged")); do
    [ "$option" = --help ] || problems+=("$program(1) names $option, which --help does not")
  done
done

keys=$(grep -A1 '<key>key</key>' "$top/quibbetprefs/quibbetprefs.plist" |
  sed -n 's#.*<string>\(.*\)</string>.*#\1#p')
[ -n "$keys" ] || problems+=("no keys found in quibbetprefs/quibbetprefs.plist")
for key in $keys; do
  grep -qx "\.B $key" "$top/packaging/man/settings-app.1" ||
    problems+=("settings-app(1) has no row for the key $key")
done
for section in NOTIFICATIONS LOGGING; do
  grep -qx "\.SH $section" "$top/packaging/man/widget-host.1" ||
    problems+=("widget-host(1) has no $section section")
done

if [ ${#problems[@]} -gt 0 ]; then
  printf 'check-man-pages: %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "check-man-pages: the pages match the programs' --help and the pane's $(wc -w <<<"$keys") keys"
