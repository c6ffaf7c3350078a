#!/usr/bin/env bash
# Runs one of the programs under valgrind's memcheck on a fresh device root
# and fails on any error it reports (a mismatched free or delete among them:
# two C++ runtimes in one process show there first).
#   run-under-valgrind.sh BUILD_DIR CASE
# Cases: host-no-view host-headless host-window settings-set settings-get
#        settings-list settings-window stats stats-image
set -euo pipefail
build=$1
case_name=$2
command -v valgrind >/dev/null || { echo "valgrind is missing (tools/install-deps.sh test)" >&2; exit 1; }
work=$(mktemp -d)
display_pid=
trap '[ -z "$display_pid" ] || kill "$display_pid" 2>/dev/null; rm -rf "$work"' EXIT
root=$work/root
mkdir -p "$root" && cp -r "$build/device/System" "$root/"
pane=prefs://com.vorlanzi.quibbetpref
# No shader cache: its writes are the GL driver's, and valgrind reports
# them (zstd over padding it leaves uninitialised).
export QUIBBET_TICK_SECS=0.5 LANG=C.UTF-8 HOME=$work MESA_SHADER_CACHE_DISABLE=true
unset DISPLAY WAYLAND_DISPLAY

# A virtual display of its own for the window cases. It never resets: an X
# server resets when its last client leaves, and the polls for the window
# come and go while the program under valgrind is still connecting.
open_display() {
  command -v Xvfb >/dev/null || { echo "Xvfb is missing (tools/install-deps.sh test)" >&2; exit 1; }
  Xvfb -displayfd 1 -nolisten tcp -noreset -screen 0 800x600x24 >"$work/display" 2>"$work/xvfb.log" &
  display_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$work/display" ] && break
    sleep 0.05
  done
  [ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "no virtual display" >&2; exit 1; }
  export DISPLAY=:$(head -1 "$work/display")
}

memcheck() {
  valgrind -q --error-exitcode=99 --errors-for-leak-kinds=none --child-silent-after-fork=yes \
    --suppressions="$(dirname "$0")/system.supp" \
    --log-file="$work/valgrind.log" "$@"
}
"$build/bin/widget-host" --root "$root" --no-view --ticks 1
status=0
case $case_name in
  host-no-view) memcheck "$build/bin/widget-host" --root "$root" --no-view --ticks 2 || status=$? ;;
  host-headless) memcheck "$build/bin/widget-host" --root "$root" --headless --ticks 2 --print \
    --snapshot "$work/pages.png" >/dev/null || status=$? ;;
  host-window) open_display
    memcheck "$build/bin/widget-host" --root "$root" --ticks 2 || status=$? ;;
  settings-set) memcheck "$build/bin/settings-app" --root "$root" set "$pane" MonthlyLimit 100 || status=$? ;;
  settings-get) memcheck "$build/bin/settings-app" --root "$root" get "$pane" MonthlyLimit >/dev/null || status=$? ;;
  settings-list) memcheck "$build/bin/settings-app" --root "$root" open "$pane" >/dev/null || status=$? ;;
  settings-window) open_display
    command -v xdotool >/dev/null || { echo "xdotool is missing (tools/install-deps.sh test)" >&2; exit 1; }
    memcheck "$build/bin/settings-app" --root "$root" open "$pane" &
    app=$!
    # Closed with Escape once its window is there.
    for _ in $(seq 1 600); do
      window=$(xdotool search --onlyvisible --class settings-app 2>/dev/null | head -1 || true)
      [ -n "$window" ] && break
      kill -0 "$app" 2>/dev/null || break
      sleep 0.1
    done
    [ -n "$window" ] || { echo "the settings window never appeared" >&2; cat "$work/valgrind.log" >&2; exit 1; }
    # The key goes to the focused window through XTEST, as a keyboard's would.
    timeout 20 xdotool windowfocus --sync "$window" key Escape
    wait "$app" || status=$? ;;
  stats) memcheck "$build/bin/quibbet-stats" --root "$root" >/dev/null || status=$? ;;
  stats-image) memcheck "$build/bin/quibbet-stats" --root "$root" --image "$work/chart.png" || status=$? ;;
  *) echo "unknown case $case_name" >&2; exit 2 ;;
esac
if [ "$status" -ne 0 ] || [ -s "$work/valgrind.log" ]; then
  cat "$work/valgrind.log" >&2
  echo "$case_name: exit status $status under valgrind" >&2
  exit 1
fi
echo "$case_name: no error under valgrind"
