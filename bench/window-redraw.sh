#!/usr/bin/env bash
# Measures what the window repaints: starts widget-host in its window under
# a virtual X display for a few ticks and reports, for the first full paint
# and for every tick, the pixels painted again and the time it took.
#
#   bench/window-redraw.sh [TICKS]      (default 6)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ticks=${1:-6}
host=$top/build/bin/widget-host
[ -x "$host" ] || { echo "window-redraw: build first (tools/build.sh)" >&2; exit 1; }
command -v Xvfb >/dev/null || { echo "window-redraw: needs Xvfb" >&2; exit 1; }

root=$(mktemp -d)
display=:$(( 500 + RANDOM % 300 ))
trap 'kill $xvfb 2>/dev/null || true; rm -rf "$root"' EXIT
cp -r "$top/build/device/System" "$root/"
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
sleep 1
DISPLAY=$display GDK_BACKEND=x11 GSK_RENDERER=cairo GDK_DEBUG=gl-disable \
  "$host" --root "$root" --ticks "$ticks" --redraw-stats 2>"$root/stats" >/dev/null
grep -E '^redraw \((first|tick)\)' "$root/stats"
awk '/^redraw \(tick\)/ { n++; px += $3; ms += $6 }
     END { if (n) printf "per tick: %.0f pixels, %.3f ms on average over %d ticks (a full window is %d pixels)\n", px / n, ms / n, n, 320 * 480 }' "$root/stats"
