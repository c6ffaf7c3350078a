#!/usr/bin/env bash
# Installs the Debian packages that building and testing quibbet need, when
# any is missing. Safe to run again: it does nothing when all are there.
#   tools/install-deps.sh [--stamp FILE]
# With --stamp, FILE records a check that found everything: while it is newer
# than this script and than dpkg's own record, the check is skipped.
set -euo pipefail
stamp=
if [ "${1:-}" = --stamp ] && [ -n "${2:-}" ]; then
  stamp=$2
  if [ -f "$stamp" ] && [ "$stamp" -nt "$0" ] && [ "$stamp" -nt /var/lib/dpkg/status ]; then
    exit 0
  fi
fi

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev sqlite3 strace
  libplist-dev nettle-dev
  libglib2.0-dev
  libcairo2-dev libpango1.0-dev libjson-glib-dev fonts-dejavu-core fonts-liberation2
  libgtk-4-dev xvfb xauth xdotool libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 faketime vnstat hyperfine valgrind
  dbus-daemon python3-dbusmock python3-dbus python3-gi
  systemd desktop-file-utils man-db groff-base dpkg-dev file
  clang-14 libclang-rt-14-dev
)

# One query for all of them (one dpkg-query each takes seconds on a busy
# machine).
installed=" $(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null |
  awk '/ install ok installed$/ { printf "%s ", $1 }')"
missing=()
for package in "${packages[@]}"; do
  [[ "$installed" == *" $package "* ]] || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  [ -z "$stamp" ] || { mkdir -p "$(dirname "$stamp")" && touch "$stamp"; }
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
[ -z "$stamp" ] || { mkdir -p "$(dirname "$stamp")" && touch "$stamp"; }
