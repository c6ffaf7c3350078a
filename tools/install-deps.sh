#!/usr/bin/env bash
# Installs the Debian packages that building and testing quibbet need, when
# any is missing. Safe to run again: it does nothing when all are there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsqlite3-dev sqlite3 strace
  libplist-dev
  libglib2.0-dev libell-dev
  libcairo2-dev libpango1.0-dev libjson-glib-dev fonts-dejavu-core fonts-liberation2
  libgtk-4-dev xvfb xauth xdotool libx11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  iproute2
  dbus-daemon python3-dbusmock
  clang-14 libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
