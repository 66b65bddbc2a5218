#!/usr/bin/env bash
# CI smoke test of the benchmark: the floppy preset, one timed run of each command, every step
# of bench/run.sh (build, image, checks, hyperfine, RSS, callgrind, table). Exits non-zero if
# any step fails. Installs the tools it needs with apt-get when they are missing and it can.
set -euo pipefail
cd "$(dirname "$0")/.."
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v valgrind >/dev/null || need+=(valgrind)
[ -x /usr/bin/time ] || need+=(time)
command -v mkfs.fat >/dev/null || need+=(dosfstools)
command -v mdir >/dev/null || need+=(mtools)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then
  if command -v apt-get >/dev/null && [ "$(id -u)" = 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
  else
    echo "smoke.sh: missing ${need[*]}" >&2
    exit 2
  fi
fi
bench/run.sh --smoke
test -s bench/out/smoke/README.md
grep -q "| floppy |" bench/out/smoke/README.md
echo "benchmark smoke run: ok"
