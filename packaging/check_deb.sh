#!/usr/bin/env bash
# Builds the Debian package in a fresh Release build and checks what it holds: the two commands,
# their manual pages, the control fields, and that the installed commands run. Run by hand:
#   packaging/check_deb.sh [BUILD_DIR]     (default build-deb)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSTAMPEL_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
(cd "$build" && cpack -G DEB >/dev/null 2>&1)
deb=$(ls "$build"/stampel_*.deb)
echo "package: $deb"
dpkg-deb --field "$deb"

contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '/$' | sort)
expected=$(printf '%s\n' ./usr/bin/stampel ./usr/bin/stampel-ls \
  ./usr/share/man/man1/stampel-ls.1 ./usr/share/man/man1/stampel.1 | sort)
if [ "$contents" != "$expected" ]; then
  echo "unexpected contents:"; echo "$contents"; exit 1
fi
for field in Package Version Architecture Maintainer Depends Description; do
  dpkg-deb --field "$deb" "$field" | grep -q . || { echo "no $field field"; exit 1; }
done
dpkg-deb --field "$deb" Depends | grep -q libc6 || { echo "Depends lacks libc6"; exit 1; }

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb --extract "$deb" "$root"
"$root/usr/bin/stampel" --version
"$root/usr/bin/stampel-ls" --version
echo "ok"
