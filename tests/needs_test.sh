#!/usr/bin/env bash
# tests/run_all.sh on a machine that lacks some of what the tests need: without root it names
# each missing package with its tool and the command that installs them, and stops before it
# builds anything; as root it runs apt-get update once and installs exactly what is missing.
# The machine is simulated by a PATH of links to the real programs, without mcopy and xxd.
#   needs_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"

mkdir "$work/tree" "$work/tree/tests" "$work/bin"
cp "$source_dir"/tests/{run_all.sh,needs.sh,needs.list} "$work/tree/tests/"
for dir in /usr/local/bin /usr/bin /bin; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in mcopy | xxd | apt-get) continue ;; esac
    [ -e "$work/bin/$name" ] || ln -s "$tool" "$work/bin/$name"
  done
done
# The check adds the sbin directories itself; their copies of the hidden tools would show.
for dir in /usr/local/sbin /usr/sbin /sbin; do
  for name in mcopy xxd; do
    if [ -e "$dir/$name" ]; then echo "skipped: $name is also in $dir"; exit 77; fi
  done
done

# Without root: the missing packages are named, nothing is built.
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
code=0
out=$(env PATH="$work/bin" "${as_user[@]}" "$work/tree/tests/run_all.sh" 2>&1) || code=$?
if [ "$code" -eq 0 ]; then echo "run_all.sh went on without mcopy and xxd"; status=1; fi
for line in '  mtools (no mcopy)' '  xxd (no xxd)'; do
  grep -qxF -- "$line" <<<"$out" || { echo "not named: $line"; status=1; }
done
grep -qE '^  sudo apt-get install (.* )?mtools (.* )?xxd( |$)' <<<"$out" \
  || { echo "no install command for mtools and xxd"; status=1; }
if [ -e "$work/tree/build" ] || grep -qi cmake <<<"$out"; then
  echo "run_all.sh began to build"; status=1
fi
[ $status -eq 0 ] || { echo "--- output:"; echo "$out"; }

# As root: apt-get update once, then an install of what is missing (a stand-in for apt-get
# that puts an empty program in place of each command it is asked to install).
if [ "$(id -u)" -eq 0 ]; then
  cat >"$work/bin/apt-get" <<FAKE
#!/bin/bash
echo "apt-get \$*" >>"$work/apt.log"
if [ "\$1" = install ]; then
  for p in "\$@"; do
    t=\$(awk -v p="\$p" '\$1 == p && \$2 == "command" { print \$3 }' "$work/tree/tests/needs.list")
    if [ -n "\$t" ]; then printf '#!/bin/sh\n' >"$work/bin/\$t"; chmod +x "$work/bin/\$t"; fi
  done
fi
FAKE
  chmod +x "$work/bin/apt-get"
  code=0
  out=$(env PATH="$work/bin" "$work/tree/tests/needs.sh" 2>&1) || code=$?
  log=$(cat "$work/apt.log" 2>/dev/null || true)
  if [ "$code" -ne 0 ] || [ "$(grep -c '^apt-get update' <<<"$log")" -ne 1 ] \
     || ! grep -qE '^apt-get install -y -qq (.* )?mtools (.* )?xxd( |$)' <<<"$log" \
     || [ "$(sed -n 1p <<<"$log")" != "apt-get update -qq" ]; then
    echo "as root: exit $code; apt-get calls:"; echo "$log"; echo "$out"; status=1
  fi
fi
exit $status
