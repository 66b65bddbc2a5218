#!/usr/bin/env bash
# hd16 as a qcow2 image against the raw image (bench/run.sh --vm runs this).
#
#   preview       stampel --drive C=hd16.qcow2 -- /s /n C:\*.*    against the same on hd16.img;
#                 qemu-nbd's start and end are in every run
#   writing run   stampel --drive C=COPY.qcow2 -- /s t=12:00 C:\*.*    on a fresh copy each time,
#                 against the way round: qemu-img convert to raw, the run on the raw image, qemu-img
#                 convert back to qcow2
#
# The table goes to bench/out/vm/README.md; bench/README.md quotes it. bench/run.sh builds the
# binary (or takes STAMPEL_BIN) and checks for the tools, qemu-utils among them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ -n "${STAMPEL_BIN:-}" ] || { echo "vm.sh: run it as bench/run.sh --vm" >&2; exit 2; }
bin=$STAMPEL_BIN
cd "$here/.."
export MTOOLS_SKIP_CHECK=1 LC_ALL=C TZ=UTC
results="$here/out/vm"
mkdir -p "$results"

python3 "$here/make_image.py" --out "$here/out" hd16
raw="$here/out/hd16.img"
qcow="$here/out/hd16.qcow2"
[ "$qcow" -nt "$raw" ] || qemu-img convert -f raw -O qcow2 "$raw" "$qcow"
copy="$here/out/hd16.copy.qcow2"
rawcopy="$here/out/hd16.copy.img"
prep="cp $qcow $copy"

# Checks first: the preview lists the same on both, and the writing run on the qcow2 image
# gives the bytes that the way round gives.
"$bin" --drive "C=$raw" -- /s /n 'C:\*.*' >"$results/raw.preview.out"
"$bin" --drive "C=$qcow" -- /s /n 'C:\*.*' >"$results/qcow2.preview.out"
cmp -s "$results/raw.preview.out" "$results/qcow2.preview.out" ||
  { echo "vm.sh: the previews differ" >&2; exit 1; }
cp "$qcow" "$copy"
"$bin" --drive "C=$copy" -- /s t=12:00 'C:\*.*' >/dev/null
cp "$raw" "$rawcopy"
"$bin" --drive "C=$rawcopy" -- /s t=12:00 'C:\*.*' >/dev/null
qemu-img convert -f qcow2 -O raw "$copy" "$results/back.img"
cmp -s "$results/back.img" "$rawcopy" || { echo "vm.sh: the writing runs differ" >&2; exit 1; }
rm -f "$results/back.img" "$rawcopy"

around="sh -c 'qemu-img convert -f qcow2 -O raw $copy $rawcopy && $bin --drive C=$rawcopy -- /s t=12:00 C:\\\\*.* >/dev/null && qemu-img convert -f raw -O qcow2 $rawcopy $copy && rm $rawcopy'"
timing=(--warmup 2 --min-runs 10)
hyperfine -N --style basic "${timing[@]}" --output=null --export-json "$results/preview.json" \
  -n raw-preview "$bin --drive C=$raw -- /s /n C:\\*.*" \
  -n qcow2-preview "$bin --drive C=$qcow -- /s /n C:\\*.*" \
  -n qcow2-startup "$bin --drive C=$qcow -- /n C:\\NOSUCH.*"
hyperfine -N --style basic "${timing[@]}" --output=null --prepare "$prep" --export-json "$results/write.json" \
  -n copy-only true \
  -n qcow2-write "$bin --drive C=$copy -- /s t=12:00 C:\\*.*" \
  -n convert-run-convert "$around"
rm -f "$copy" "$rawcopy"

python3 - "$results" <<'PY'
import json, sys, os
results = sys.argv[1]
def means(name):
    data = json.load(open(os.path.join(results, name)))["results"]
    return {r["command"]: (r["mean"] * 1000, r["stddev"] * 1000) for r in data}
p, w = means("preview.json"), means("write.json")
copy = w["copy-only"][0]
rows = [("preview, raw", p["raw-preview"]), ("preview, qcow2", p["qcow2-preview"]),
        ("qcow2 start and end alone (no entry found)", p["qcow2-startup"]),
        ("writing run, qcow2", (w["qcow2-write"][0] - copy, w["qcow2-write"][1])),
        ("writing run the way round (convert, run, convert)", (w["convert-run-convert"][0] - copy, w["convert-run-convert"][1]))]
out = ["| hd16 (45,846 entries in 3,001 directories) | mean ± σ, ms |", "|---|---|"]
out += [f"| {name} | {m:.1f} ± {s:.1f} |" for name, (m, s) in rows]
preview = p["qcow2-preview"][0] / p["raw-preview"][0]
write = (w["convert-run-convert"][0] - copy) / (w["qcow2-write"][0] - copy)
out += ["", f"- qcow2 preview within 5× of the raw preview: {preview:.1f}× ({'met' if preview <= 5 else 'not met'})",
        f"- qcow2 writing run at least 5× faster than the way round: {write:.1f}× ({'met' if write >= 5 else 'not met'})",
        f"- the copy of the image before each writing run ({copy:.1f} ms) is taken off both writing figures"]
open(os.path.join(results, "README.md"), "w").write("\n".join(out) + "\n")
print("\n".join(out))
PY
