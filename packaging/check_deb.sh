#!/usr/bin/env bash
# Builds the Debian package in a fresh Release build and checks it: what it holds (the two
# commands, stripped; their compressed manual pages; the copyright and changelog), the control
# fields, that lintian finds no error and no warning, and that the installed commands run.
# The packaging test of the suite runs it; by hand:
#   packaging/check_deb.sh [BUILD_DIR]     (default build-deb)
# Exit code 77 (skipped) without dpkg-deb or lintian.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
for tool in dpkg-deb lintian; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTAMPEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null
rm -f "$build"/stampel_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/stampel_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb"
status=0

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/stampel ./usr/bin/stampel-ls \
  ./usr/share/doc/stampel/changelog.gz ./usr/share/doc/stampel/copyright \
  ./usr/share/man/man1/stampel-ls.1.gz ./usr/share/man/man1/stampel.1.gz | sort)
if [ "$contents" != "$expected" ]; then
  echo "unexpected contents:"; echo "$contents"; status=1
fi
# Each field is read whole before it is looked at: a grep -q that stops at the first line would
# cut dpkg-deb's output short, and pipefail would take its broken pipe for a missing field.
for field in Package Version Architecture Maintainer Depends Description; do
  [ -n "$(dpkg-deb --field "$deb" "$field")" ] || { echo "no $field field"; status=1; }
done
[[ "$(dpkg-deb --field "$deb" Depends)" == *libc6* ]] || { echo "Depends lacks libc6"; status=1; }

# lintian warns about being run as root; it checks the same as another user.
as_user=()
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp)
fi
if ! report=$("${as_user[@]}" lintian --fail-on error,warning "$deb" 2>&1) || [ -n "$report" ]; then
  echo "lintian:"; echo "$report"; status=1
fi

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
version=$(dpkg-deb --field "$deb" Version)
if [ "$(gzip -dc "$root/usr/share/doc/stampel/changelog.gz" | sed -n '1s/^stampel (\([^)]*\)).*/\1/p')" != "$version" ]; then
  echo "the changelog's latest entry is not version $version"; status=1
fi
"$root/usr/bin/stampel" --version
"$root/usr/bin/stampel-ls" --version
[ $status -eq 0 ] && echo "ok"
exit $status
