#!/usr/bin/env bash
# Stampel against mdir and fsck.fat on generated FAT images.
#
#   bench/run.sh                  full run: every preset, results table into bench/README.md
#   bench/run.sh --smoke          floppy only, one timed run each, table into bench/out/smoke/
#   bench/run.sh --presets "hd16 wide"     only these presets (table still into bench/README.md)
#   bench/run.sh --vm             hd16 as a qcow2 image against raw (bench/vm.sh), table into bench/out/vm/
#   bench/run.sh --side-by-side   the previews of the builds and the floor, run round by round
#                                 (bench/side_by_side.py, BENCH_ROUNDS rounds, BENCH_COPIES copies of
#                                 each binary), into bench/out/side/
#
# Environment: STAMPEL_BIN=path uses that binary instead of building build-bench/stampel;
# STAMPEL_COMPARE="label=path ..." times the recursive preview of other builds beside it (say,
# an older commit's) in the same runs, for the side-by-side table: a label ending in -default
# is set against the default build, any other against the Release build;
# BENCH_COPY_DIR=dir holds the scratch copies for the writing run (default bench/out);
# BENCH_TMPFS_DIR=dir is a tmpfs for a second timing of the writing run (default /dev/shm;
# skipped when it is no tmpfs); BENCH_CPU=n runs the timings on that CPU alone at a real-time
# priority (root), so that other work on a shared machine does not preempt them.
# Needs cmake, a C++20 compiler, python3, mkfs.fat/fsck.fat (dosfstools), mtools, hyperfine,
# valgrind and GNU time (/usr/bin/time); strace, when present, times the writing run's calls.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
cd "$repo"

smoke=0
vm=0
side=0
presets="floppy hd16 hd16x2 wide sector4k hd32 spread"
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1; presets=floppy ;;
    --presets) presets="$2"; shift ;;
    --vm) vm=1 ;;
    --side-by-side) side=1 ;;
    -h|--help) sed -n '2,21p' "$0"; exit 0 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

tools="cmake python3 mkfs.fat fsck.fat mdir mcopy hyperfine valgrind callgrind_annotate"
[ "$vm" = 1 ] && tools="cmake python3 mkfs.fat mcopy hyperfine qemu-img qemu-nbd"
for tool in $tools; do
  command -v "$tool" >/dev/null || { echo "run.sh: $tool not found" >&2; exit 2; }
done
[ "$vm" = 1 ] || [ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time (GNU time) not found" >&2; exit 2; }

export MTOOLS_SKIP_CHECK=1 LC_ALL=C TZ=UTC

if [ "$vm" = 1 ]; then
  results="$here/out/vm"
elif [ "$side" = 1 ]; then
  results="$here/out/side"
elif [ "$smoke" = 1 ]; then
  results="$here/out/smoke"; readme="$results/README.md"
  timing=(--runs 1)
  rss_runs=1
else
  results="$here/out/results"; readme="$here/README.md"
  timing=(--warmup 2 --min-runs 10)
  rss_runs=5
fi
rm -rf "$results"
mkdir -p "$results"
copies="${BENCH_COPY_DIR:-$here/out}"
mkdir -p "$copies"
pinned=()
[ -n "${BENCH_CPU:-}" ] && pinned=(chrt -f 50 taskset -c "$BENCH_CPU")
# On a tmpfs the writing run's fsync costs next to nothing: timed there as well, the two
# runs show how much of the writing run is the flush to the device.
tmpfs="${BENCH_TMPFS_DIR:-/dev/shm}"
[ "$(stat -f -c %T "$tmpfs" 2>/dev/null)" = tmpfs ] || tmpfs=

# Build ---------------------------------------------------------------------------------------
if [ -n "${STAMPEL_BIN:-}" ]; then
  bin=$(realpath "$STAMPEL_BIN")
else
  echo "== building Stampel (Release) in build-bench"
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSTAMPEL_TESTS=OFF >"$results/build.log"
  cmake --build build-bench -j"$(nproc)" --target stampel >>"$results/build.log" ||
    { cat "$results/build.log" >&2; exit 1; }
  bin="$repo/build-bench/stampel"
fi
[ "$vm" = 1 ] && STAMPEL_BIN="$bin" exec "$here/vm.sh"
# What `cmake -S . -B build` gives users (the project's default build type) is timed beside the
# Release build; not in the smoke run, which stays one build.
compare=()
if [ -z "${STAMPEL_BIN:-}" ] && [ "$smoke" = 0 ]; then
  echo "== building Stampel (the default build) in build-bench-default"
  cmake -S . -B build-bench-default -DSTAMPEL_TESTS=OFF >>"$results/build.log"
  cmake --build build-bench-default -j"$(nproc)" --target stampel >>"$results/build.log" ||
    { cat "$results/build.log" >&2; exit 1; }
  compare+=("main-default=$repo/build-bench-default/stampel")
fi
for entry in ${STAMPEL_COMPARE:-}; do
  [ -x "${entry#*=}" ] || { echo "run.sh: STAMPEL_COMPARE: ${entry#*=} is not a program" >&2; exit 2; }
  compare+=("${entry%%=*}=$(realpath "${entry#*=}")")
done

# The floor: a bare reader of the directory sectors, for reference.
floor="$here/out/dir_floor"
"${CXX:-c++}" -std=c++20 -O2 -Wall -Wextra -o "$floor" "$here/dir_floor.cpp"

if [ "$side" = 1 ]; then
  for preset in $presets; do python3 "$here/make_image.py" --out "$here/out" "$preset"; done
  ${pinned[@]+"${pinned[@]}"} python3 "$here/side_by_side.py" --out "$here/out" --rounds "${BENCH_ROUNDS:-40}" --copies "${BENCH_COPIES:-3}" \
    --json "$results/side_by_side.json" "${presets// /,}" "main-release=$bin" ${compare[@]+"${compare[@]}"} |
    tee "$results/README.md"
  exit 0
fi

# The commands, as hyperfine runs them (no shell: its words are split like a shell would).
preview_of()  { echo "$1 --drive C=$2 -- /s /n 'C:\\*.*'"; }
preview_cmd() { preview_of "$bin" "$1"; }
write_cmd()   { echo "$bin --drive C=$1 -- /s t=12:00 'C:\\*.*'"; }
mdir_cmd()    { echo "mdir -/ -a -i $1 ::/"; }
fsck_cmd()    { echo "fsck.fat -n $1"; }

# Runs one command line (as above) outside hyperfine, for checks, RSS and callgrind.
run_words() { eval "set -- $1"; "$@"; }

# label, command line[, prepare]: GNU time's reports ("Maximum resident set size") of
# $rss_runs runs, appended to one file; the table takes their median.
peak_rss() {
  local label=$1 line=$2 prepare=${3:-} i
  for ((i = 0; i < rss_runs; i++)); do
    [ -n "$prepare" ] && eval "$prepare"
    eval "set -- $line"
    /usr/bin/time -v -a -o "$results/$label.time" "$@" >/dev/null 2>&1 ||
      { echo "run.sh: $label failed" >&2; exit 1; }
  done
}

# Start-up alone (no drive opened): the fixed cost inside every figure below.
peak_rss startup.rss "$bin --version"
valgrind --tool=callgrind --callgrind-out-file="$results/startup.callgrind" "$bin" --version \
  >/dev/null 2>"$results/startup.callgrind.log"

callgrind() {  # preset, label, command line: callgrind file, then its self and inclusive listings
  local out="$results/$1.$2.callgrind" label="$1 $2"
  eval "set -- $3"
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$out" "$@" >/dev/null 2>"$out.log" ||
    { echo "run.sh: callgrind of $label failed" >&2; tail "$out.log" >&2; exit 1; }
  callgrind_annotate "$out" >"$out.self.full" 2>/dev/null || true
  callgrind_annotate --inclusive=yes "$out" >"$out.inclusive.full" 2>/dev/null || true
  head -60 "$out.self.full" >"$out.self.txt"
  head -60 "$out.inclusive.full" >"$out.inclusive.txt"
  rm -f "$out.self.full" "$out.inclusive.full"
}

for preset in $presets; do
  echo "== $preset"
  python3 "$here/make_image.py" --out "$here/out" "$preset"
  cp "$here/out/$preset.json" "$results/$preset.manifest.json"
  img="$here/out/$preset.img"
  copy="$copies/$preset.copy.img"
  # The copy is flushed before the timed run: else the writing run's own fsync would also
  # write out the copy's dirty pages, which no real run finds.
  prep="sh -c 'cp --sparse=always $img $copy && sync $copy'"

  # Checks first: a run that fails, or writes what it should not, measures nothing useful.
  if ! run_words "$(preview_cmd "$img")" >"$results/$preset.preview.out" 2>"$results/$preset.preview.err"; then
    echo "run.sh: the preview run failed on $preset:" >&2
    head -20 "$results/$preset.preview.out" "$results/$preset.preview.err" >&2
    exit 1
  fi
  eval "$prep"
  if ! run_words "$(write_cmd "$copy")" >"$results/$preset.write.out" 2>"$results/$preset.write.err"; then
    echo "run.sh: the writing run failed on $preset:" >&2
    head -20 "$results/$preset.write.out" "$results/$preset.write.err" >&2
    exit 1
  fi
  fsck.fat -n "$copy" >"$results/$preset.fsck-after-write.txt" 2>&1 ||
    { echo "run.sh: fsck.fat -n finds faults after the writing run on $preset" >&2;
      cat "$results/$preset.fsck-after-write.txt" >&2; exit 1; }
  python3 "$here/make_image.py" --diff "$img" "$copy" >"$results/$preset.diff.json" ||
    { echo "run.sh: the writing run changed more than stamps on $preset" >&2;
      cat "$results/$preset.diff.json" >&2; exit 1; }

  # The builds compared: those that cannot read this volume (an old one, a FAT32 volume) are
  # left out of its runs, and named in a file of their own.
  others=()
  for entry in ${compare[@]+"${compare[@]}"}; do
    label=${entry%%=*} other=${entry#*=}
    if run_words "$(preview_of "$other" "$img")" >/dev/null 2>&1; then
      others+=(-n "compare:$label" "$(preview_of "$other" "$img")")
    else
      echo "$label" >>"$results/$preset.compare-refused"
    fi
  done

  # Timings: warm cache (the warm-up runs read the image), output to /dev/null.
  ${pinned[@]+"${pinned[@]}"} hyperfine -N --style basic "${timing[@]}" --output=null \
    --export-json "$results/$preset.read.json" \
    -n stampel-preview "$(preview_cmd "$img")" \
    ${others[@]+"${others[@]}"} \
    -n mdir "$(mdir_cmd "$img")" \
    -n fsck "$(fsck_cmd "$img")" \
    -n floor-pread "$floor pread $img" \
    -n floor-mmap "$floor mmap $img" \
    -n stampel-startup "$bin --version"
  ${pinned[@]+"${pinned[@]}"} hyperfine -N --style basic "${timing[@]}" --output=null --prepare "$prep" \
    --export-json "$results/$preset.write.json" \
    -n copy-only true \
    -n stampel-write "$(write_cmd "$copy")"
  if [ -n "$tmpfs" ]; then
    tcopy="$tmpfs/stampel-bench-$preset.copy.img"
    ${pinned[@]+"${pinned[@]}"} hyperfine -N --style basic "${timing[@]}" --output=null \
      --prepare "sh -c 'cp --sparse=always $img $tcopy && sync $tcopy'" \
      --export-json "$results/$preset.write-tmpfs.json" \
      -n copy-only true \
      -n stampel-write "$(write_cmd "$tcopy")"
    rm -f "$tcopy"
  fi
  # The time of each system call of one writing run (the flush among them), wall clock.
  if command -v strace >/dev/null; then
    eval "$prep"
    run_words "strace -f -w -c -e trace=pread64,pwrite64,fsync,fdatasync,write \
      -o $results/$preset.write.strace $(write_cmd "$copy")" >/dev/null 2>&1 || true
  fi

  # Peak resident set size.
  peak_rss "$preset.rss.stampel-preview" "$(preview_cmd "$img")"
  peak_rss "$preset.rss.stampel-write" "$(write_cmd "$copy")" "$prep"
  peak_rss "$preset.rss.mdir" "$(mdir_cmd "$img")"
  peak_rss "$preset.rss.fsck" "$(fsck_cmd "$img")"
  peak_rss "$preset.rss.floor-pread" "$floor pread $img"
  peak_rss "$preset.rss.floor-mmap" "$floor mmap $img"

  # Instructions: callgrind totals, and the functions that cost them.
  callgrind "$preset" stampel-preview "$(preview_cmd "$img")"
  eval "$prep"
  callgrind "$preset" stampel-write "$(write_cmd "$copy")"
  callgrind "$preset" mdir "$(mdir_cmd "$img")"
  rm -f "$copy"
done

# Table ---------------------------------------------------------------------------------------
cmdline="bench/run.sh"
[ "$smoke" = 1 ] && cmdline="bench/run.sh --smoke"
[ "$presets" != "floppy hd16 hd16x2 wide sector4k hd32 spread" ] && [ "$smoke" = 0 ] && cmdline="bench/run.sh --presets \"$presets\""
python3 "$here/report.py" --results "$results" --readme "$readme" --binary "$bin" \
  --command "$cmdline" $([ "$smoke" = 1 ] && echo --smoke)
echo "== table written to $readme"
