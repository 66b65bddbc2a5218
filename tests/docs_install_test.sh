#!/usr/bin/env bash
# The manual pages render without a warning, and `cmake --install` puts the commands, the
# compressed pages and the copyright and changelog where GNUInstallDirs says.
#   docs_install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
status=0

for page in stampel.1 stampel-ls.1; do
  for file in "$source_dir/docs/$page" "$build_dir/docs/$page"; do
    if command -v groff >/dev/null; then
      warnings=$(groff -man -Tutf8 -ww -z "$file" 2>&1)
      if [ -n "$warnings" ]; then
        echo "groff warns about $file:"; echo "$warnings"; status=1
      fi
    fi
    if command -v man >/dev/null; then
      if ! out=$(MANPAGER=cat MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null); then
        echo "man -l $file failed"; status=1
      elif [ -n "$out" ]; then
        echo "man -l warns about $file:"; echo "$out"; status=1
      fi
    fi
  done
done
rendered=yes
if ! command -v groff >/dev/null && ! command -v man >/dev/null; then
  echo "neither groff nor man is installed: the pages are not rendered"; rendered=no
fi
# The pages in docs/ name a version as they are; the built ones name the commands' version.
version=$("$build_dir/stampel" --version | sed -n '1s/^stampel //p')
for page in stampel.1 stampel-ls.1; do
  if ! grep -qE '^\.TH .*"Stampel [0-9][0-9.]*"' "$source_dir/docs/$page"; then
    echo "docs/$page names no version in its title line"; status=1
  fi
  if ! grep -qE "^\.TH .*\"Stampel ${version//./\\.}\"" "$build_dir/docs/$page"; then
    echo "the built $page does not carry version $version"; status=1
  fi
done

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
installed=(bin/stampel bin/stampel-ls share/man/man1/stampel.1.gz share/man/man1/stampel-ls.1.gz
           share/doc/stampel/copyright share/doc/stampel/changelog.gz)
for f in "${installed[@]}"; do
  if [ ! -f "$prefix/$f" ]; then echo "not installed: $f"; status=1; fi
done
for f in bin/stampel bin/stampel-ls; do
  if [ -f "$prefix/$f" ] && [ ! -x "$prefix/$f" ]; then echo "not executable: $f"; status=1; fi
done
# The installed pages are the built ones, compressed.
for page in stampel.1 stampel-ls.1; do
  if ! gzip -dc "$prefix/share/man/man1/$page.gz" 2>/dev/null | cmp -s - "$build_dir/docs/$page"; then
    echo "share/man/man1/$page.gz is not docs/$page as built"; status=1
  fi
done
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort | grep -v -x -F "${installed[@]/#/-e}" || true)
if [ -n "$extra" ]; then echo "installed beyond the commands, pages and notices:"; echo "$extra"; status=1; fi
# Without a renderer the test shows as skipped (77) unless the installation failed.
if [ $status -eq 0 ] && [ $rendered = no ]; then exit 77; fi
exit $status
