#!/usr/bin/env bash
# Makes the Debian package of a build (cpack -G DEB) and checks that it holds
# exactly the tree that `cmake --install` puts under /usr, and that it
# declares its dependencies.
#   tools/check-package.sh [BUILD_DIR]    (default build/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A package folder of its own, so that parallel runs do not meet.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log" >&2; echo "check-package: cpack failed" >&2; exit 1; }
deb=$(ls "$work"/package/*.deb)
DESTDIR="$work/installed" cmake --install "$build" --prefix /usr >/dev/null

# Paths only (files, links and folders), as dpkg-deb lists them.
(cd "$work/installed" && find . -mindepth 1 \( -type d -printf '%p/\n' \) -o -printf '%p\n' | sort) \
  >"$work/installed.txt"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's#^\./$##; /^$/d' | sort >"$work/packaged.txt"
if ! diff -u "$work/installed.txt" "$work/packaged.txt" >"$work/difference.txt"; then
  cat "$work/difference.txt" >&2
  echo "check-package: the package's tree differs from the installed one" >&2
  exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libsqlite3-0 libplist3 libglib2.0-0 libgtk-4-1 libell0; do
  case ", $depends," in
    *", $needed,"* | *", $needed "*) ;;
    *) echo "check-package: the package does not depend on $needed ($depends)" >&2; exit 1 ;;
  esac
done
echo "check-package: $(basename "$deb") holds the installed tree ($(wc -l <"$work/packaged.txt") paths)"
