#!/usr/bin/env bash
# Installs the Debian packages that quibbet needs, by purpose, when any is
# missing. Safe to run again: it does nothing when all are there. Every
# failure says in one line what went wrong and what to do, and exits 1.
#
#   tools/install-deps.sh [--stamp FILE] [--list] [GROUP...]
#
# Groups (default: build run):
#   build   compiler, CMake and the libraries' development files
#   run     what the programs need beside their libraries: time zones, fonts
#   test    the test suite's tools (GoogleTest, a virtual display, network
#           namespaces, a private D-Bus, faketime, the checkers of the unit,
#           desktop entries, man pages and packages, clang's sanitizers)
#   bench   the benchmark scripts' tools (vnstat, hyperfine, strace, perf)
# --list prints the groups' packages, one a line, and installs nothing.
# With --stamp, FILE records a check that found everything: while it is newer
# than this script and than dpkg's own record, the check is skipped.
set -euo pipefail

# A package a new need brings goes into the group of that need; a minimal
# Debian 12 (mmdebstrap --variant=apt) lacks every one of them.
build_packages=(
  build-essential cmake pkg-config dpkg-dev
  libsqlite3-dev libplist-dev libglib2.0-dev
  libcairo2-dev libpango1.0-dev libjson-glib-dev libgtk-4-dev
  nettle-dev                          # the SIM key's HMAC, linked into the telephony library
)
run_packages=(
  tzdata                              # local days and the billing month need the zone
  fonts-liberation2 fonts-dejavu-core # the cards' and the chart's text
)
test_packages=(
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  sqlite3                             # tests and scripts look into the database
  xvfb xauth xdotool libx11-dev       # the window tests' display, input and screenshots
  iproute2 procps                     # network namespaces: ip netns, sysctl inside them
  util-linux                          # setpriv: the installed tree run as another user
  dbus-daemon python3-dbusmock        # private buses, a mocked ModemManager and notifier
  python3-dbus python3-gi             # the ModemManager stand-in and the notification server
  faketime
  systemd desktop-file-utils man-db groff-base file lintian
  clang-14 libclang-rt-14-dev         # the sanitizer and fuzzer build
  valgrind
)
bench_packages=(
  vnstat hyperfine strace linux-perf
)

say() { echo "install-deps: $*" >&2; }
fail() { say "$*"; exit 1; }

stamp=
list=false
groups=()
while [ $# -gt 0 ]; do
  case $1 in
    --stamp) [ -n "${2:-}" ] || fail "--stamp takes a file"; stamp=$2; shift 2 ;;
    --list) list=true; shift ;;
    build | run | test | bench) groups+=("$1"); shift ;;
    *) fail "unknown group or option '$1' (groups: build run test bench)" ;;
  esac
done
[ ${#groups[@]} -gt 0 ] || groups=(build run)

packages=()
for group in "${groups[@]}"; do
  declare -n members="${group}_packages"
  packages+=("${members[@]}")
done
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

if [ -n "$stamp" ] && [ -f "$stamp" ] && [ "$stamp" -nt "$0" ] &&
  [ "$stamp" -nt /var/lib/dpkg/status ] && [ "$(cat "$stamp")" = "${groups[*]}" ]; then
  exit 0
fi
record_stamp() {
  [ -z "$stamp" ] || { mkdir -p "$(dirname "$stamp")" && echo "${groups[*]}" >"$stamp"; }
}

command -v dpkg-query >/dev/null && command -v apt-get >/dev/null ||
  fail "needs dpkg and apt-get (Debian 12 or a system derived from it); install by hand: ${packages[*]}"

# One query for all of them (one dpkg-query each takes seconds on a busy
# machine). dpkg-query exits 1 when it has never heard of a package, which
# on a fresh system is most of them: what it printed still counts.
known=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
installed=" $(awk '$2 == "installed" { printf "%s ", $1 }' <<<"$known")"
missing=()
for package in "${packages[@]}"; do
  [[ "$installed" == *" $package "* ]] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  record_stamp
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null ||
    fail "missing ${missing[*]}; run this as root, or install sudo, or as root: apt-get install ${missing[*]}"
  sudo=(sudo)
fi
say "installing (${groups[*]}): ${missing[*]}"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! "${sudo[@]}" apt-get update -qq >"$log" 2>&1; then
  cat "$log" >&2
  fail "apt-get update failed (network, or a source in /etc/apt/sources.list*); mend it and run again"
fi
if ! "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >"$log" 2>&1; then
  tail -20 "$log" >&2
  lacking=$(sed -n "s/^E: Unable to locate package \(.*\)$/\1/p; s/^E: Package '\(.*\)' has no installation candidate$/\1/p" "$log" |
    tr '\n' ' ')
  [ -z "$lacking" ] ||
    fail "the package registry has no ${lacking% } (is this Debian 12 with its main component in the apt sources?)"
  fail "apt-get install failed (output above); mend it and run again"
fi
# Installed as asked is not enough when dpkg left one half-configured.
known=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${missing[@]}" 2>/dev/null || true)
installed=" $(awk '$2 == "installed" { printf "%s ", $1 }' <<<"$known")"
for package in "${missing[@]}"; do
  [[ "$installed" == *" $package "* ]] || fail "apt-get did not install $package; try: apt-get install $package"
done
record_stamp
