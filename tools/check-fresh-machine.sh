#!/usr/bin/env bash
# Checks the README's two commands, and the Debian packages, on a fresh
# Debian 12: the minimal system that a container or a new virtual machine
# gives (mmdebstrap --variant=apt bookworm, with git), made in a temporary
# folder from Debian's own package registry, through the host's apt sources.
#
#   tools/check-fresh-machine.sh [--quick] [--no-package] [--debs DIR] [--logs DIR]
#
# In the first system, as root with nothing else installed, it runs from a
# clone of the commit under test `tools/run.sh --ticks 1 --no-view` (and
# checks that it installed no test tool), then `tools/test.sh` (`--quick`: the
# plain build's tests only) and builds the packages. In a second fresh
# system it installs them with `apt install ./quibbet_*.deb` alone, checks
# that GTK came with the window package only, and runs the programs from
# /usr/bin as an unprivileged user (`--no-package` leaves this out; `--debs
# DIR` checks only this, with the packages in DIR, made elsewhere). It prints
# the time to the first tick and the test summary; the whole output of each
# step goes to the log folder (kept).
#
# Needs root (a chroot, and mounts of /proc, /sys, /dev and a fresh /run;
# the network-namespace tests need them). Everything it mounts is unmounted
# on every way out, and nothing is deleted across a mount.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
me=check-fresh-machine
say() { echo "$me: $*" >&2; }
fail() { say "$*"; exit 1; }

quick=false
package=true
logs=
debs=
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=true; shift ;;
    --no-package) package=false; shift ;;
    --logs) [ -n "${2:-}" ] || fail "--logs takes a folder"; logs=$2; shift 2 ;;
    --debs) [ -d "${2:-}" ] || fail "--debs takes a folder with the packages"; debs=$(cd "$2" && pwd); shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) fail "unknown option '$1' (see --help)" ;;
  esac
done

[ "$(id -u)" -eq 0 ] || fail "needs root (a chroot and its mounts); run it with sudo"
commit=$(git -C "$top" rev-parse HEAD) || fail "$top is no git checkout"
[ -z "$(git -C "$top" status --porcelain --untracked-files=no)" ] ||
  say "the working tree has uncommitted changes; this checks the commit $commit only"
if ! command -v mmdebstrap >/dev/null; then
  say "installing mmdebstrap (Debian's own package)"
  apt-get install -y -qq --no-install-recommends mmdebstrap >/dev/null ||
    fail "cannot install mmdebstrap; install it (apt-get install mmdebstrap) and run again"
fi

checked_since=$SECONDS
work=$(mktemp -d /var/tmp/quibbet-fresh.XXXXXX)
logs=${logs:-$work.logs}
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)
systems=()

# Unmounts everything below a system; true when nothing is mounted there
# any more (a busy mount is detached lazily, once its users are gone).
unmount_system() {
  local root=$1
  findmnt -rn -o TARGET | grep -qF "$root" || return 0
  umount -R "$root" 2>/dev/null || umount -R --lazy "$root" 2>/dev/null || true
  ! findmnt -rn -o TARGET | grep -qF "$root"
}
clean_up() {
  local status=$? kept=false root
  for root in "${systems[@]}"; do
    # Whatever a test left running there holds its mounts.
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$root" ] && kill -9 "$pid" 2>/dev/null
    done
    unmount_system "$root" || { say "still mounted below $root: left in place"; kept=true; }
  done
  $kept || rm -rf --one-file-system "$work"
  exit "$status"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Debian's registry only: the host's sources whose every address is Debian's.
sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -s "$file" ] || continue
  addresses=$(sed -n 's/^[[:space:]]*URIs:[[:space:]]*//p; s/^[[:space:]]*deb\(-src\)\{0,1\}[[:space:]]\{1,\}\(\[[^]]*\][[:space:]]*\)\{0,1\}\([^[:space:]]*\).*/\3/p' "$file" | tr ' ' '\n' | grep . || true)
  [ -n "$addresses" ] || continue
  grep -qvE '^https?://([a-z0-9-]+\.)*debian\.org(/|$)' <<<"$addresses" || sources+=("$file")
done
[ ${#sources[@]} -gt 0 ] || sources=(http://deb.debian.org/debian)

# The host's downloaded packages, linked in so that apt needs not fetch
# them again (it checks each against the index as for a download). Another
# file system, or none there: apt downloads.
link_host_cache() {
  mkdir -p "$1/var/cache/apt/archives"
  find /var/cache/apt/archives -maxdepth 1 -name '*.deb' -exec cp -l -n -t "$1/var/cache/apt/archives/" {} + \
    2>/dev/null || true
}

say "making a minimal Debian 12 (from ${sources[*]})"
base=$work/base.tar
mmdebstrap --variant=apt --include=git,ca-certificates --skip=download/empty \
  --setup-hook="$(declare -f link_host_cache); link_host_cache \"\$1\"" \
  bookworm "$base" "${sources[@]}" >"$logs/mmdebstrap.log" 2>&1 ||
  { tail -20 "$logs/mmdebstrap.log" >&2; fail "mmdebstrap failed (log: $logs/mmdebstrap.log)"; }

# A fresh system from the base, mounted as a machine has it: the root a
# mount point of its own (ip netns exec makes / a slave mount), /proc, /sys,
# /dev with its own terminals and shared memory, a fresh /run. Every mount
# is private, so that neither a mount nor an unmount reaches the host's.
make_system() {
  local root=$work/$1
  mkdir -p "$root"
  systems+=("$root")
  tar -C "$root" -xf "$base"
  mount --bind "$root" "$root" && mount --make-private "$root"
  mount -t proc proc "$root/proc"
  mount -t sysfs sysfs "$root/sys"
  mount --bind /dev "$root/dev" && mount --make-private "$root/dev"
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
  mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
  mount -t tmpfs -o mode=0755 tmpfs "$root/run"
  cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
  link_host_cache "$root"
}
# Runs a command line in a system as its root user, with a clean environment.
in_system() {
  local root=$1
  shift
  env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    LANG=C.UTF-8 TERM=dumb chroot "$root" /bin/bash -c "cd ~ && $*" </dev/null
}
# Runs one step, its output in the log folder; on failure its last lines
# and one line that says which step failed.
step() {
  local name=$1 root=$2
  shift 2
  if ! in_system "$root" "$@" >"$logs/$name.log" 2>&1; then
    tail -30 "$logs/$name.log" >&2
    # A test run says how many failed; a missing package shows there first.
    local counted
    counted=$(grep -E '^[0-9]+% tests passed' "$logs/$name.log" | tail -1 | sed 's/^[0-9]*% tests passed, //')
    fail "'$*' failed on the fresh system${counted:+ ($counted; a package missing from tools/install-deps.sh?)} (whole output: $logs/$name.log)"
  fi
}

# The README's two commands on the first system, and the packages built there.
check_readme_commands() {
  first=$work/readme
  make_system readme
  git clone -q --no-hardlinks "$top" "$first/root/quibbet"
  git -C "$first/root/quibbet" checkout -q --detach "$commit"

  manual_before=$(in_system "$first" 'apt-mark showmanual' | sort)
  started=$(date +%s%N)
  step run "$first" 'cd ~/quibbet && tools/run.sh --ticks 1 --no-view'
  first_tick=$(( ($(date +%s%N) - started) / 1000000000 ))
  say "tools/run.sh: first tick $first_tick s after the start (packages installed on the way)"
  # Running asks for no test tool (some come as a library's dependencies,
  # installed automatically: those are not asked for).
  asked=$(comm -13 <(echo "$manual_before") <(in_system "$first" 'apt-mark showmanual' | sort))
  test_tools=$(in_system "$first" 'cd ~/quibbet && tools/install-deps.sh --list test' | sort)
  found=$(comm -12 <(echo "$asked") <(echo "$test_tools") | tr '\n' ' ')
  [ -z "$found" ] || fail "tools/run.sh installed test tools: $found"

  tests=(tools/test.sh)
  $quick && tests+=(--quick)
  step test "$first" "cd ~/quibbet && ${tests[*]}"
  summary=$(grep -E '^[0-9]+% tests passed|^Total Test time' "$logs/test.log" | tr '\n' ';' | sed 's/;$//; s/;/; /g')
  say "${tests[*]}: $summary"

  $package || return 0
  step package "$first" 'cd ~/quibbet/build && cpack -G DEB -B packages'
  mkdir -p "$work/debs"
  cp "$first"/root/quibbet/build/packages/*.deb "$work/debs/"
  unmount_system "$first" || fail "cannot unmount $first"
}
if [ -n "$debs" ]; then
  mkdir -p "$work/debs" && cp "$debs"/quibbet*.deb "$work/debs/"
else
  check_readme_commands
  $package || { say "passed in $(( SECONDS - checked_since )) s"; exit 0; }
fi

second=$work/package
make_system package
cp "$work"/debs/*.deb "$second/root/"
core=$(cd "$work/debs" && ls quibbet_*.deb)
window=$(cd "$work/debs" && ls quibbet-gtk_*.deb)
step package-install "$second" "cd /root && apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$core"
in_system "$second" 'dpkg-query -W -f="\${db:Status-Status}" libgtk-4-1 2>/dev/null | grep -qx installed' &&
  fail "installing $core brought GTK with it"
# A user of the machine, with a home of their own, runs what was installed.
user_runs="mkdir -p /home/user && chown nobody:nogroup /home/user && cd /home/user &&
  as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/home/user \"\$@\"; } &&
  as_user /usr/bin/widget-host --no-view --ticks 1 &&
  as_user /usr/bin/quibbet-stats --oneline &&
  as_user /usr/bin/settings-app set prefs://com.vorlanzi.quibbetpref MonthlyLimit 500 &&
  test \"\$(as_user /usr/bin/settings-app get prefs://com.vorlanzi.quibbetpref MonthlyLimit)\" = 500 &&
  as_user /usr/bin/quibbet-stats --image /home/user/chart.png && test -s /home/user/chart.png"
step package-run "$second" "$user_runs"
say "$core installs alone on a fresh system and its programs run ($(tail -1 "$logs/package-run.log"))"
step package-window-install "$second" "cd /root && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./$window"
# Every library the window package's modules name is there to load.
step package-window-libraries "$second" \
  "dpkg -L quibbet-gtk | while read -r f; do [ -f \"\$f\" ] && ! [ -L \"\$f\" ] || continue;
     if head -c 4 \"\$f\" | grep -q ELF; then ldd \"\$f\" | grep 'not found' && exit 1; fi; done; true"
step package-window-run "$second" "$user_runs"
say "$window installs beside it and the programs still run"
say "passed in $(( SECONDS - checked_since )) s"
