#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks that the installed
# tree is a working system on its own:
#  - the installed widget-host, run as an unprivileged user with a fresh
#    HOME, keeps its history under that home's .local/share/quibbet/ (made
#    0700) and writes nothing into the build or the installed tree;
#  - every program answers --version with the project's version;
#  - systemd-analyze accepts the user unit, desktop-file-validate the desktop
#    entries, man renders every page (each where the tool exists).
#   check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-install: $*" >&2; exit 1; }

prefix=/opt/quibbet
DESTDIR="$work/dest" cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
installed=$work/dest$prefix
for program in widget-host settings-app quibbet-stats; do
  [ -x "$installed/bin/$program" ] || fail "no $program in bin/"
  [ -f "$installed/share/man/man1/$program.1.gz" ] || fail "no man page for $program"
  out=$("$installed/bin/$program" --version)
  [ "$out" = "$program $version" ] || fail "$program --version says '$out'"
done
for file in lib/quibbet/System/Library/WeeAppPlugins/quibbet.bundle/quibbet \
  lib/quibbet/System/Library/PreferenceBundles/quibbetprefs.bundle/quibbetprefs \
  lib/quibbet/System/Library/Frameworks/CoreTelephony.framework/CoreTelephony \
  lib/quibbet/libquibbet-host-headless.so lib/quibbet/libquibbet-host-window.so \
  lib/quibbet/quibbet-settings-window.so lib/quibbet/quibbet-stats-chart.so \
  share/icons/hicolor/48x48/apps/quibbet.png \
  lib/systemd/user/quibbet.service share/applications/quibbet.desktop \
  share/quibbet/autostart/quibbet-autostart.desktop; do
  [ -e "$installed/$file" ] || fail "$file is not installed"
done
# The autostart entry is offered, never switched on for everyone.
[ ! -e "$work/dest/etc/xdg/autostart" ] || fail "the install enables autostart for every user"

# The unprivileged run: a home of its own; the build and the installed
# tree stay as they are.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  home=$work/home
  mkdir "$home"
  chown nobody "$home"
  touch "$work/before"
  sleep 1
  # A clean environment, but for the sanitizer build's settings (leaks are
  # the other tests' business: the suppressions file may lie where nobody
  # cannot read it).
  keep=()
  [ -z "${UBSAN_OPTIONS:-}" ] || keep+=("UBSAN_OPTIONS=$UBSAN_OPTIONS")
  [ -z "${ASAN_OPTIONS:-}" ] || keep+=("ASAN_OPTIONS=$ASAN_OPTIONS:detect_leaks=0")
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "${keep[@]}" \
    timeout 60 "$installed/bin/widget-host" --no-view --ticks 2 >"$work/host.log" 2>&1 ||
    { cat "$work/host.log" >&2; fail "the installed widget-host failed as nobody"; }
  data=$home/.local/share/quibbet
  db=$data/var/mobile/Library/Quibbet/quibbet.sqlite
  [ -s "$db" ] || fail "no database under the home's .local/share/quibbet/"
  [ "$(stat -c %a "$data")" = 700 ] || fail "the data folder is $(stat -c %a "$data"), not 700"
  [ "$(stat -c %U "$db")" = nobody ] || fail "the database is not the user's own"
  [ "$(stat -c %a "$db")" = 600 ] || fail "the database is $(stat -c %a "$db"), not 600"
  rows=$(sqlite3 "$db" "SELECT COUNT(*) FROM general")
  [ "$rows" -ge 1 ] || fail "the database has no baseline row"
  written=$(find "$installed" "$build/device" -newer "$work/before" | head -5)
  [ -z "$written" ] || fail "the run wrote into the build or the installed tree: $written"
  [ ! -e "$build/device/var" ] || [ -z "$(find "$build/device/var" -newer "$work/before")" ] ||
    fail "the run wrote into the build's device tree"
else
  echo "check-install: the unprivileged run needs root and setpriv; skipped" >&2
fi

if command -v systemd-analyze >/dev/null; then
  # The unit names the program by its final path; check it against the
  # DESTDIR copy.
  sed "s#=$prefix/#=$installed/#" "$installed/lib/systemd/user/quibbet.service" \
    >"$work/quibbet.service"
  grep -q '^ExecStart=.*/widget-host --no-view$' "$work/quibbet.service" ||
    fail "the unit does not run widget-host --no-view"
  grep -q '^Restart=on-failure$' "$work/quibbet.service" || fail "the unit is not restarted on failure"
  systemd-analyze verify --man=no "$work/quibbet.service" >"$work/verify.log" 2>&1 ||
    { cat "$work/verify.log" >&2; fail "systemd-analyze rejects the unit"; }
  [ ! -s "$work/verify.log" ] || { cat "$work/verify.log" >&2; fail "systemd-analyze warns"; }
fi
if command -v desktop-file-validate >/dev/null; then
  for entry in share/applications/quibbet.desktop share/quibbet/autostart/quibbet-autostart.desktop; do
    out=$(desktop-file-validate "$installed/$entry" 2>&1) || fail "$entry: $out"
    [ -z "$out" ] || fail "$entry: $out"
  done
fi
if command -v man >/dev/null; then
  for page in "$installed"/share/man/man1/*.1.gz; do
    out=$(MANWIDTH=80 man -l --warnings=all "$page" 2>&1 >"$work/page.txt") || fail "$page: $out"
    grep -q . "$work/page.txt" || fail "$page renders empty"
    ! grep -q 'warning\|error' <<<"$out" || fail "$page: $out"
  done
fi
echo "check-install: the installed tree works"
