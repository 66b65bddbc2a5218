#!/usr/bin/env python3
"""Write the benchmark table from bench/run.sh's results into a README.

    bench/report.py --results DIR --readme FILE --binary STAMPEL --command "bench/run.sh"

The table replaces the text between the results markers of FILE (or makes FILE if it is missing).
"""

import argparse
import datetime
import glob
import json
import os
import platform
import re
import subprocess

BEGIN, END = "<!-- results:begin -->", "<!-- results:end -->"
ORDER = ["floppy", "hd16", "hd16x2", "wide", "sector4k", "hd32", "spread"]
RSS_LIMIT_KIB = 4 * 1024
SAME_RSS_KIB = 256
FLOOR_LIMIT = 1.3  # the recursive preview against the floor reader, on every preset


def load(path):
    with open(path) as f:
        return json.load(f)


def hyperfine(path):
    """name -> dict(median, min, max, runs) in milliseconds."""
    out = {}
    for r in load(path)["results"]:
        out[r["command"]] = dict(median=r["median"] * 1e3, min=r["min"] * 1e3,
                                 max=r["max"] * 1e3, runs=len(r["times"]))
    return out


def rss_kib(path):
    """The median of the peak RSS figures of the runs reported in path."""
    with open(path) as f:
        values = sorted(int(v) for v in
                        re.findall(r"Maximum resident set size \(kbytes\): (\d+)", f.read()))
    return values[len(values) // 2] if values else None


def strace_summary(path):
    """syscall -> (seconds, calls) from `strace -c -w`; empty when the file is missing."""
    out = {}
    try:
        with open(path) as f:
            for line in f:
                m = re.match(r"\s*[\d.]+\s+([\d.]+)\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)\s*$", line)
                if m and m.group(3) != "total":
                    out[m.group(3)] = (float(m.group(1)), int(m.group(2)))
    except OSError:
        pass
    return out


def callgrind_total(path):
    with open(path) as f:
        for line in f:
            if line.startswith(("totals:", "summary:")):
                return int(line.split()[1])
    return None


def hot_spots(path, count=12):
    """The top self-cost lines of callgrind_annotate's listing."""
    rows = []
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError:
        return rows
    for line in lines:
        m = re.match(r"\s*([\d,]+) \(\s*([\d.]+)%\)\s+(.*)", line)
        if m and "PROGRAM TOTALS" not in line:
            rows.append((int(m.group(1).replace(",", "")), float(m.group(2)), m.group(3)))
    return rows[:count]


def shorten(where):
    where = re.sub(r"\s*\[[^\]]*\]$", "", where)
    return where if len(where) <= 110 else where[:107] + "..."


def collect(results):
    data = {}
    for manifest in glob.glob(os.path.join(results, "*.manifest.json")):
        preset = os.path.basename(manifest).split(".")[0]
        p = lambda suffix: os.path.join(results, f"{preset}.{suffix}")
        d = dict(manifest=load(manifest), read=hyperfine(p("read.json")),
                 write=hyperfine(p("write.json")), diff=load(p("diff.json")))
        d["rss"] = {k: rss_kib(p(f"rss.{k}.time"))
                    for k in ("stampel-preview", "stampel-write", "mdir", "fsck", "floor-pread",
                              "floor-mmap")}
        d["ir"] = {k: callgrind_total(p(f"{k}.callgrind"))
                   for k in ("stampel-preview", "stampel-write", "mdir")}
        with open(p("preview.out"), "rb") as f:
            d["preview_lines"] = f.read().count(b"\n")
        d["compare"] = {k.split(":", 1)[1]: v for k, v in d["read"].items() if k.startswith("compare:")}
        refused = p("compare-refused")
        d["refused"] = open(refused).read().split() if os.path.exists(refused) else []
        d["write_tmpfs"] = (hyperfine(p("write-tmpfs.json"))
                            if os.path.exists(p("write-tmpfs.json")) else None)
        d["strace_write"] = strace_summary(p("write.strace"))
        d["hot"] = hot_spots(p("stampel-preview.callgrind.self.txt"))
        d["hot_write"] = hot_spots(p("stampel-write.callgrind.self.txt"))
        data[preset] = d
    return dict(sorted(data.items(), key=lambda kv: ORDER.index(kv[0]) if kv[0] in ORDER else 99))


def ms(t):
    return f"{t['median']:.2f} ({t['min']:.2f}–{t['max']:.2f})"


def write_net(d, key="write"):
    """Median of the writing run less the median of the copy-only baseline of the same run."""
    return d[key]["stampel-write"]["median"] - d[key]["copy-only"]["median"]


def flush_note(d):
    """What the writing run costs with its copy on a tmpfs, and its fsync's share, if measured."""
    pre = d["read"]["stampel-preview"]["median"]
    parts = []
    if d["write_tmpfs"]:
        t = write_net(d, "write_tmpfs")
        parts.append(f"copy on tmpfs: {t:.2f} ms = {t / pre:.2f}×")
    if "fsync" in d["strace_write"]:
        parts.append(f"fsync {d['strace_write']['fsync'][0] * 1e3:.1f} ms of one run (strace)")
    return "; ".join(parts)


def tool_version(cmd):
    try:
        out = subprocess.run(cmd, capture_output=True, text=True, timeout=10)
        text = (out.stdout or out.stderr).strip().splitlines()
        return text[0] if text else "?"
    except (OSError, subprocess.SubprocessError):
        return "not found"


def machine_facts(binary):
    cpu = "?"
    try:
        with open("/proc/cpuinfo") as f:
            m = re.search(r"^model name\s*:\s*(.*)$", f.read(), re.M)
            cpu = m.group(1) if m else "?"
    except OSError:
        pass
    compiler = "unknown (binary given with STAMPEL_BIN)"
    cache = os.path.join(os.path.dirname(binary), "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            m = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", f.read(), re.M)
        if m:
            compiler = tool_version([m.group(1), "--version"])
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    commit = tool_version(["git", "-C", repo, "describe", "--always", "--dirty"])
    return [
        ("Date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
        ("Stampel commit", commit),
        ("CPU", f"{cpu}, nproc {os.cpu_count()}"),
        ("Kernel", f"{platform.system()} {platform.release()}"),
        ("Compiler", compiler),
        ("hyperfine", tool_version(["hyperfine", "--version"])),
        ("mtools", tool_version(["mtools", "--version"])),
        ("dosfstools", mkfs_version()),
        ("valgrind", tool_version(["valgrind", "--version"])),
    ]


def mkfs_version():
    out = subprocess.run(["mkfs.fat", "--help"], capture_output=True, text=True)
    m = re.search(r"mkfs\.fat \S+ \([^)]*\)", out.stdout + out.stderr)
    return m.group(0) if m else "?"


def verdict(ok):
    return "**met**" if ok else "**not met**"


def compared_labels(data):
    """The builds timed beside the Release build, in the order first seen."""
    labels = []
    for d in data.values():
        for label in list(d["compare"]) + d["refused"]:
            if label not in labels:
                labels.append(label)
    return labels


def own_build(d, label):
    """The timing of this tree's build that a compared build is set against: the default build
    for a label ending in -default, else the Release build."""
    if label.endswith("-default") and label != "main-default":
        return d["compare"].get("main-default")
    return d["read"]["stampel-preview"]


def side_by_side(data):
    labels = compared_labels(data)
    L = ["### Side by side: the recursive preview of each build, against the floor",
         "",
         "`stampel --drive C=IMG -- /s /n C:\\*.*` of the Release build (`build-bench`), of the "
         "default build (`cmake -S . -B build`, what the README gives users: `main-default`) and "
         "of the builds given with `STAMPEL_COMPARE`, in the same hyperfine runs as the floor "
         "reader; ÷ floor after each. A build that cannot read the volume is shown as refused.",
         "",
         "| preset | floor, pread | Release | " + " | ".join(labels) + " |",
         "|---|--:|--:|" + "--:|" * len(labels)]
    for p, d in data.items():
        floor = d["read"]["floor-pread"]["median"]
        cell = lambda t: f"{t['median']:.2f} ({t['median'] / floor:.2f}×)"
        row = [p, f"{floor:.2f}", cell(d["read"]["stampel-preview"])]
        for label in labels:
            row.append(cell(d["compare"][label]) if label in d["compare"]
                       else "refused" if label in d["refused"] else "–")
        L.append("| " + " | ".join(row) + " |")
    return L


def floor_targets(data):
    out = []
    builds = [("Release build", lambda d: d["read"]["stampel-preview"])]
    if any("main-default" in d["compare"] for d in data.values()):
        builds.append(("default build", lambda d: d["compare"].get("main-default")))
    for name, timing in builds:
        ratios = {p: timing(d)["median"] / d["read"]["floor-pread"]["median"]
                  for p, d in data.items() if timing(d)}
        if ratios:
            worst = max(ratios, key=ratios.get)
            out.append((f"preview of the {name} within {FLOOR_LIMIT}× of the floor (pread) on every "
                        "preset", ratios[worst] <= FLOOR_LIMIT,
                        f"largest {ratios[worst]:.2f}× ({worst})"))
    for label in compared_labels(data):
        if label == "main-default":
            continue
        ratios = {p: own_build(d, label)["median"] / d["compare"][label]["median"]
                  for p, d in data.items() if label in d["compare"] and own_build(d, label)}
        if ratios:
            worst = max(ratios, key=ratios.get)
            mine = "default build" if label.endswith("-default") else "Release build"
            out.append((f"the {mine} never slower than {label}", ratios[worst] <= 1.0,
                        ", ".join(f"{p} {r:.2f}×" for p, r in ratios.items())))
    return out


def targets(data, start_ir):
    out = floor_targets(data)

    def speedup(preset):
        r = data[preset]["read"]
        return r["mdir"]["median"] / r["stampel-preview"]["median"]

    if "hd16" in data:
        s = speedup("hd16")
        out.append((f"hd16: preview ≥ 10× faster than `mdir -/ -a`", s >= 10, f"{s:.1f}×"))
        d = data["hd16"]
        net, pre = write_net(d), d["read"]["stampel-preview"]["median"]
        note = flush_note(d)
        out.append(("hd16: writing run within 2× the preview (copy-only baseline subtracted)",
                    net <= 2 * pre,
                    f"{net:.2f} ms vs {pre:.2f} ms preview = {net / pre:.2f}×"
                    + (f"; {note}" if note else "")))
    for preset in ("wide", "sector4k"):
        if preset in data:
            s = speedup(preset)
            out.append((f"{preset}: preview ≥ 5× faster than `mdir -/ -a`", s >= 5, f"{s:.1f}×"))
    if "hd32" in data:
        s = speedup("hd32")
        out.append(("hd32: preview ≥ 10× faster than `mdir -/ -a`", s >= 10, f"{s:.1f}×"))
        if "hd16" in data:
            per = {p: (data[p]["ir"]["stampel-preview"] - start_ir) / data[p]["manifest"]["walk"]["entries"]
                   for p in ("hd16", "hd32")}
            ratio = per["hd32"] / per["hd16"]
            out.append(("hd32: instructions per entry within 1.2× of hd16's (preview, start-up taken off)",
                        ratio <= 1.2, f"{per['hd32']:,.0f} vs {per['hd16']:,.0f} = {ratio:.2f}×"))
    rss = {p: max(v for k, v in d["rss"].items() if k.startswith("stampel") and v)
           for p, d in data.items()}
    if rss:
        worst = max(rss, key=rss.get)
        out.append(("Peak RSS ≤ 4 MiB on every preset", rss[worst] <= RSS_LIMIT_KIB,
                    f"largest {rss[worst]} KiB ({worst})"))
    if "hd16" in data and "floppy" in data:
        a, b = rss["floppy"], rss["hd16"]
        grows = f", hd16x2 {rss['hd16x2']} KiB" if "hd16x2" in rss else ""
        # "The same": no more than a few fixed-size buffers apart (the 64 KiB output block
        # fills only on the larger volumes), and nothing that grows with the entries.
        same = abs(b - a) <= SAME_RSS_KIB and ("hd16x2" not in rss
                                               or abs(rss["hd16x2"] - b) <= SAME_RSS_KIB)
        out.append((f"Peak RSS the same on hd16 as on floppy (within {SAME_RSS_KIB} KiB)", same,
                    f"floppy {a} KiB, hd16 {b} KiB{grows}, medians of the larger of preview "
                    "and writing run"))
    if "hd32" in data and "hd16" in data:
        a, b = rss["hd16"], rss["hd32"]
        out.append((f"Peak RSS as flat on hd32 as on hd16 (within {SAME_RSS_KIB} KiB)",
                    abs(b - a) <= SAME_RSS_KIB, f"hd16 {a} KiB, hd32 {b} KiB"))
    if "hd16" in data and "hd16x2" in data:
        lin = linearity(data, start_ir)
        # Linear: the cost per entry, start-up taken off, grows by at most 10 % (instructions)
        # and 25 % (time, which is noisier) when the entries double.
        ok = lin["ir_per_entry_ratio"] <= 1.1 and lin["time_per_entry_ratio"] <= 1.25
        out.append(("Cost linear in entries visited (hd16 → hd16x2)", ok,
                    f"entries ×{lin['entries']:.2f}, instructions ×{lin['ir']:.2f}, "
                    f"preview time ×{lin['time']:.2f}, start-up taken off"))
    return out


def linearity(data, start_ir):
    """hd16 against hd16x2, each net of the fixed start-up cost (`stampel --version`)."""
    a, b = data["hd16"], data["hd16x2"]
    ea, eb = a["manifest"]["walk"]["entries"], b["manifest"]["walk"]["entries"]
    ia, ib = (d["ir"]["stampel-preview"] - start_ir for d in (a, b))
    ta, tb = (d["read"]["stampel-preview"]["median"] - d["read"]["stampel-startup"]["median"]
              for d in (a, b))
    return dict(entries=eb / ea, ir=ib / ia, time=tb / ta,
                ir_per_entry_ratio=(ib / eb) / (ia / ea), time_per_entry_ratio=(tb / eb) / (ta / ea),
                ir_per_entry=(ia / ea, ib / eb), ns_per_entry=(ta * 1e6 / ea, tb * 1e6 / eb))


def table(data, command, smoke, binary, results):
    L = []
    L.append(f"Reproduce with `{command}` (from the repository root). "
             + ("Smoke run: one timed run per command, numbers are not meaningful."
                if smoke else "Times are hyperfine medians over at least 10 warm runs "
                "(2 warm-up runs), in milliseconds, with min–max in brackets."))
    L.append("")
    L.append("### Time")
    L.append("")
    L.append("| preset | entries visited | stampel `/s /n` | `mdir -/ -a` | `fsck.fat -n` | "
             "mdir ÷ stampel | fsck ÷ stampel | stampel `/s t=12:00` − copy-only | "
             "writing ÷ preview | floor, pread | floor, mmap | mdir ÷ floor (pread, mmap) |")
    L.append("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for p, d in data.items():
        r, w = d["read"], d["write"]
        pre = r["stampel-preview"]["median"]
        net = write_net(d)
        L.append(f"| {p} | {d['manifest']['walk']['entries']:,} | {ms(r['stampel-preview'])} | "
                 f"{ms(r['mdir'])} | {ms(r['fsck'])} | {r['mdir']['median'] / pre:.1f}× | "
                 f"{r['fsck']['median'] / pre:.1f}× | {net:.2f} "
                 f"({ms(w['stampel-write'])} − {w['copy-only']['median']:.2f}) | "
                 f"{net / pre:.2f}× | {ms(r['floor-pread'])} | {ms(r['floor-mmap'])} | "
                 f"{r['mdir']['median'] / r['floor-pread']['median']:.1f}×, "
                 f"{r['mdir']['median'] / r['floor-mmap']['median']:.1f}× |")
    if compared_labels(data):
        L.append("")
        L += side_by_side(data)
    if any(d["write_tmpfs"] or d["strace_write"] for d in data.values()):
        L.append("")
        L.append("### Writing run: the flush")
        L.append("")
        L.append("The writing run ends with an fsync of the image (a run that reports success has "
                 "its sectors on the device). The same run timed with its fresh copy on a tmpfs, "
                 "where the fsync has nothing to write, and the system calls of one run on the "
                 "copy directory (`strace -c -w`, wall-clock seconds in the call; strace slows "
                 "each call down, the fsync hardly).")
        L.append("")
        L.append("| preset | writing − copy-only, copy on disk (`BENCH_COPY_DIR`) | ÷ preview | "
                 "writing − copy-only, copy on tmpfs | ÷ preview | fsync (strace) | "
                 "pwrite (strace) | pread (strace) |")
        L.append("|---|--:|--:|--:|--:|--:|--:|--:|")
        for p, d in data.items():
            pre = d["read"]["stampel-preview"]["median"]
            net = write_net(d)
            tm = f"{write_net(d, 'write_tmpfs'):.2f}" if d["write_tmpfs"] else "–"
            tr = f"{write_net(d, 'write_tmpfs') / pre:.2f}×" if d["write_tmpfs"] else "–"
            st = d["strace_write"]

            def call(name):
                if name not in st:
                    return "–"
                sec, calls = st[name]
                return f"{sec * 1e3:.1f} ms ({calls:,} call{'' if calls == 1 else 's'})"
            L.append(f"| {p} | {net:.2f} | {net / pre:.2f}× | {tm} | {tr} | {call('fsync')} | "
                     f"{call('pwrite64')} | {call('pread64')} |")
    L.append("")
    L.append("### Memory and instructions")
    L.append("")
    start_ir = callgrind_total(os.path.join(results, "startup.callgrind")) or 0
    start_rss = rss_kib(os.path.join(results, "startup.rss.time"))
    L.append("| preset | peak RSS stampel `/n` | peak RSS stampel write | peak RSS mdir | "
             "peak RSS fsck | peak RSS floor (pread, mmap) | instructions stampel `/n` | per entry | per entry less start-up | "
             "per entry, write | per entry, mdir | entries changed by the write |")
    L.append("|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|")
    for p, d in data.items():
        e = d["manifest"]["walk"]["entries"]
        rs, ir = d["rss"], d["ir"]
        per = lambda k, less=0: f"{(ir[k] - less) / e:,.0f}" if ir[k] else "?"
        L.append(f"| {p} | {rs['stampel-preview']} KiB | {rs['stampel-write']} KiB | "
                 f"{rs['mdir']} KiB | {rs['fsck']} KiB | "
                 f"{rs['floor-pread']}, {rs['floor-mmap']} KiB | {ir['stampel-preview']:,} | "
                 f"{per('stampel-preview')} | {per('stampel-preview', start_ir)} | "
                 f"{per('stampel-write')} | {per('mdir')} | {d['diff']['changed_entries']:,} |")
    L.append("")
    L.append("Entries visited: every entry in use (short, long-name and dot entries) up to each "
             "directory's end marker, counted from the image by `make_image.py`; the instruction "
             "counts (callgrind `Ir`, the whole process) are divided by it. Start-up alone "
             f"(`stampel --version`): {start_ir:,} instructions, peak RSS {start_rss} KiB. "
             "The floor is `bench/dir_floor.cpp`: it reads just the directory sectors, one sector "
             "a transfer, and prints one raw line per entry, through pread() or a memory map.")
    if "hd16" in data and "hd16x2" in data:
        lin = linearity(data, start_ir)
        L.append("")
        L.append("### Linearity (hd16 → hd16x2, same volume, twice the entries)")
        L.append("")
        L.append("Start-up (`stampel --version`: instructions from callgrind, time from the same "
                 "hyperfine run) taken off both. "
                 f"Entries ×{lin['entries']:.2f}; instructions ×{lin['ir']:.2f} "
                 f"({lin['ir_per_entry'][0]:,.0f} → {lin['ir_per_entry'][1]:,.0f} per entry); "
                 f"preview time ×{lin['time']:.2f} ({lin['ns_per_entry'][0]:.0f} → "
                 f"{lin['ns_per_entry'][1]:.0f} ns per entry).")
    L.append("")
    L.append("### Targets")
    L.append("")
    for name, ok, figure in targets(data, start_ir):
        L.append(f"- {name}: {verdict(ok)} ({figure})")
    hot_preset = "hd16" if "hd16" in data else next(iter(data), None)
    if hot_preset:
        for label, key in (("preview", "hot"), ("writing run", "hot_write")):
            rows = data[hot_preset][key]
            if not rows:
                continue
            L.append("")
            L.append(f"### Where the instructions go ({hot_preset}, {label}, callgrind self cost)")
            L.append("")
            L.append("```")
            for ir, pct, where in rows:
                L.append(f"{ir:>13,} {pct:5.1f}%  {shorten(where)}")
            L.append("```")
    L.append("")
    L.append("### Machine")
    L.append("")
    for k, v in machine_facts(binary):
        L.append(f"- {k}: {v}")
    L.append(f"- Raw results: `{os.path.relpath(results)}` (hyperfine JSON, GNU time reports, "
             "callgrind files and their annotations)")
    return "\n".join(L)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True)
    ap.add_argument("--readme", required=True)
    ap.add_argument("--binary", required=True)
    ap.add_argument("--command", required=True)
    ap.add_argument("--smoke", action="store_true")
    a = ap.parse_args()
    data = collect(a.results)
    if not data:
        raise SystemExit("report.py: no results in " + a.results)
    body = table(data, a.command, a.smoke, a.binary, a.results)
    text = ""
    if os.path.exists(a.readme):
        with open(a.readme) as f:
            text = f.read()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        tail = rest.split(END, 1)[1]
        text = f"{head}{BEGIN}\n{body}\n{END}{tail}"
    else:
        text = f"# Benchmark results\n\n{BEGIN}\n{body}\n{END}\n"
    with open(a.readme, "w") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
