#!/usr/bin/env bash
# Makes sure that everything in tests/needs.list is installed. As root it installs what is
# missing with apt-get; otherwise it names every missing package, with the tool that shows it
# is missing and the command that installs them, and fails.
set -euo pipefail
list="$(dirname "$0")/needs.list"
# The FAT and partition tools live in the sbin directories, which a user's PATH often lacks.
export PATH="$PATH:/usr/local/sbin:/usr/sbin:/sbin"

present() {  # KIND WHAT...
  local kind=$1; shift
  case $kind in
    command) command -v "$1" >/dev/null ;;
    file) local pattern; for pattern in "$@"; do compgen -G "$pattern" >/dev/null && return 0; done; return 1 ;;
    *) echo "needs.list: unknown kind \"$kind\"" >&2; exit 2 ;;
  esac
}

missing=()
shows=()
findMissing() {
  missing=(); shows=()
  local package kind what
  while read -r package kind what; do
    [[ -z $package || $package == \#* ]] && continue
    # shellcheck disable=SC2086 # the patterns of a file line are split on purpose
    if ! present "$kind" $what; then
      missing+=("$package")
      shows+=("$package (no ${what%% *})")
    fi
  done <"$list"
}

findMissing
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
  findMissing
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "still missing after apt-get install:" >&2
  printf '  %s\n' "${shows[@]}" >&2
  exit 1
fi

echo "The tests need what is not installed here:" >&2
printf '  %s\n' "${shows[@]}" >&2
echo "Install what is missing (as root), then run the tests again:" >&2
echo "  sudo apt-get install ${missing[*]}" >&2
exit 1
