#!/usr/bin/env bash
# Makes the two Debian packages of a build (cpack -G DEB) and checks them as
# a packager would:
#  - each holds exactly the tree that `cmake --install --component` puts
#    under /usr (quibbet: component core; quibbet-gtk: component gtk);
#  - their dependencies are computed and versioned, name nothing that no
#    file links, and quibbet needs no GTK (nor maps it: ldd of every file);
#  - lintian --pedantic reports nothing but the overrides shipped with
#    their reasons (packaging/lintian/);
#  - every ELF file binds at load (BIND_NOW), calls fortified functions
#    (_chk), maps no libstdc++.so and exports none of the runtime's symbols;
#  - no file, packaged or installed unstripped, names the build or source
#    folder;
#  - an installed tree moved elsewhere still runs, and its unit and desktop
#    entries name the new place once installed again there.
#   tools/check-package.sh [BUILD_DIR]    (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-package: $*" >&2; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

# A package folder of its own, so that parallel runs do not meet.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
core=$work/package/quibbet_${version}_amd64.deb
gtk=$work/package/quibbet-gtk_${version}_amd64.deb
[ -f "$core" ] && [ -f "$gtk" ] || fail "cpack made $(ls "$work/package"), not quibbet and quibbet-gtk $version"

# Paths only (files, links and folders), as dpkg-deb lists them.
for entry in "core:$core" "gtk:$gtk"; do
  component=${entry%%:*}
  deb=${entry#*:}
  DESTDIR="$work/installed-$component" cmake --install "$build" --prefix /usr --component "$component" >/dev/null
  (cd "$work/installed-$component" && find . -mindepth 1 \( -type d -printf '%p/\n' \) -o -printf '%p\n' | sort) \
    >"$work/installed.txt"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's#^\./$##; /^$/d' | sort >"$work/packaged.txt"
  diff -u "$work/installed.txt" "$work/packaged.txt" >"$work/difference.txt" ||
    { cat "$work/difference.txt" >&2; fail "$(basename "$deb") differs from the installed component $component"; }
  mkdir -p "$work/unpacked-$component"
  dpkg-deb -x "$deb" "$work/unpacked-$component"
done

# Dependencies: dpkg-shlibdeps's, versioned; the window package on the
# core package of the same version.
core_depends=$(dpkg-deb -f "$core" Depends)
gtk_depends=$(dpkg-deb -f "$gtk" Depends)
for needed in libc6 libsqlite3-0 libplist3 libcairo2 libpango-1.0-0; do
  [[ ", $core_depends," =~ ", $needed (>= "[^\)]+")," ]] ||
    fail "quibbet does not depend on a version of $needed ($core_depends)"
done
[[ ", $gtk_depends," =~ ", libgtk-4-1 (>= "[^\)]+")," ]] || fail "quibbet-gtk does not depend on libgtk-4-1 ($gtk_depends)"
[[ ", $gtk_depends," == *", quibbet (= $version),"* ]] || fail "quibbet-gtk does not depend on quibbet (= $version)"
for unwanted in libgtk libell libstdc++ libgcc-s; do
  [[ "$core_depends" != *"$unwanted"* ]] || fail "quibbet depends on $unwanted ($core_depends)"
done

if command -v lintian >/dev/null; then
  lintian --pedantic --info --display-experimental "$core" "$gtk" 2>&1 |
    grep -vE '^(N:|running with root privileges)' >"$work/lintian.txt" || true
  [ ! -s "$work/lintian.txt" ] || { cat "$work/lintian.txt" >&2; fail "lintian reports the above"; }
else
  echo "check-package: lintian is missing (tools/install-deps.sh test); not run" >&2
fi

# Every ELF file of both packages.
elf_files=$(find "$work"/unpacked-* -type f -exec sh -c 'head -c 4 "$1" | grep -q ELF && echo "$1"' sh {} \;)
[ -n "$elf_files" ] || fail "no ELF file in the packages"
for file in $elf_files; do
  name=${file#"$work"/unpacked-*/}
  dynamic=$(readelf -d "$file")
  grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$name is not bound at load (no BIND_NOW)"
  ! grep -q 'libstdc++' <<<"$dynamic" || fail "$name maps libstdc++.so"
  symbols=$(readelf --dyn-syms -W "$file")
  grep -q '_chk' <<<"$symbols" || fail "$name calls no fortified function (_chk)"
  ! awk '$7 != "UND" { print $8 }' <<<"$symbols" |
    grep -qE '^_Z(NS|NKS|St|TISt|TINSt|TSSt|TSNSt|TVSt|TVNSt|N9__gnu_cxx|NK9__gnu_cxx)' ||
    fail "$name exports the C++ runtime's symbols"
  if [[ "$file" == "$work/unpacked-core/"* ]] && ldd "$file" 2>/dev/null | grep -q 'libgtk'; then
    fail "$name in quibbet maps GTK"
  fi
done

# No build or source folder in any file, stripped or not.
DESTDIR="$work/installed-all" cmake --install "$build" --prefix /usr >/dev/null
for folder in "$build" "$top"; do
  named=$(grep -rlF "$folder" "$work"/unpacked-* "$work/installed-all" | head -3 || true)
  [ -z "$named" ] || fail "these name $folder: $named"
done

# A moved tree: the programs run from the new place as a user would; the
# unit still names the old prefix until installed again at the new one.
old=$work/prefix-old
new=$work/prefix-new
cmake --install "$build" --prefix "$old" >/dev/null
mv "$old" "$new"
home=$work/home
mkdir -p "$home"
as_user() { env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 timeout 60 "$@"; }
as_user "$new/bin/widget-host" --no-view --ticks 1 >"$work/run.log" 2>&1 ||
  { cat "$work/run.log" >&2; fail "the moved widget-host failed"; }
as_user "$new/bin/settings-app" set prefs://com.vorlanzi.quibbetpref MonthlyLimit 700 ||
  fail "the moved settings-app failed"
[ "$(as_user "$new/bin/settings-app" get prefs://com.vorlanzi.quibbetpref MonthlyLimit)" = 700 ] ||
  fail "the moved settings-app does not read back what it wrote"
as_user "$new/bin/quibbet-stats" --oneline >/dev/null || fail "the moved quibbet-stats failed"
unit=$new/lib/systemd/user/quibbet.service
grep -qx "ExecStart=$old/bin/widget-host --no-view" "$unit" ||
  fail "the moved unit no longer names the old prefix, as the README says it does"
cmake --install "$build" --prefix "$new" >/dev/null
grep -qx "ExecStart=$new/bin/widget-host --no-view" "$unit" || fail "installed again, the unit does not name $new"
grep -qx "Exec=$new/bin/widget-host" "$new/share/applications/quibbet.desktop" ||
  fail "installed again, the desktop entry does not name $new"

echo "check-package: $(basename "$core") and $(basename "$gtk") hold the installed components," \
  "lintian-clean, hardened, and the tree runs after a move" \
  "(installed sizes $(dpkg-deb -f "$core" Installed-Size) and $(dpkg-deb -f "$gtk" Installed-Size) kB)"
