#!/usr/bin/env python3
"""Make the benchmark's FAT images, reproducibly, with mkfs.fat and mtools.

    bench/make_image.py PRESET [--out DIR] [--force]   make (or reuse) DIR/PRESET.img
    bench/make_image.py --list                          list the presets
    bench/make_image.py --count IMAGE                   count the entries a walk visits
    bench/make_image.py --diff BEFORE AFTER             check that only entry stamps differ

Each preset is a fixed set of parameters and a fixed seed. The host tree is built under a tmpfs
(/dev/shm, else the output directory) with fixed names, sizes and modification times, then copied
into a fresh mkfs.fat volume with ONE `mcopy -s -m`. The image is cached next to a manifest
(PRESET.json) holding the parameters, the counts of what was put in and what a walk of the image
visits, and the image's SHA-256; it is remade only when the parameters or this script change.
"""

import argparse
import hashlib
import json
import mmap
import os
import random
import shutil
import subprocess
import sys
import tempfile

# size_kib: volume size; sector/cluster: bytes per logical sector and sectors per cluster
# (None = mkfs.fat's choice); dirs/depth: subdirectories and their maximum depth; wide: put every
# file into one subdirectory; files; long_every: one name in N gets a long (VFAT) name;
# max_kib: when set, nine files in ten hold 1 byte to max_kib KiB (else one in ten holds 1-100
# bytes), so that the files' clusters lie between the directories, as a tree copied in with
# `mcopy -s` leaves them: one directory, then its files, then the next directory.
PRESETS = {
    "floppy":   dict(fat=12, size_kib=1440, sector=512, cluster=None, dirs=20, depth=2,
                     files=200, long_every=10, wide=False),
    "hd16":     dict(fat=16, size_kib=500 * 1024, sector=512, cluster=16, dirs=3000, depth=4,
                     files=30000, long_every=10, wide=False),
    "hd16x2":   dict(fat=16, size_kib=500 * 1024, sector=512, cluster=16, dirs=6000, depth=4,
                     files=60000, long_every=10, wide=False),
    "wide":     dict(fat=16, size_kib=16 * 1024, sector=512, cluster=2, dirs=1, depth=1,
                     files=10000, long_every=0, wide=True),
    "sector4k": dict(fat=16, size_kib=64 * 1024, sector=4096, cluster=1, dirs=500, depth=3,
                     files=5000, long_every=10, wide=False),
    "hd32":     dict(fat=32, size_kib=2 * 1024 * 1024, sector=512, cluster=8, dirs=6500, depth=4,
                     files=65000, long_every=10, wide=False),
    "spread":   dict(fat=32, size_kib=1024 * 1024, sector=512, cluster=8, dirs=2000, depth=3,
                     files=20000, long_every=10, wide=False, max_kib=64),
}

SEED = 0x5EED
VOLUME_ID = "5EED0001"
# 2000-01-01 00:00:00 UTC; every stamp lies within ten years after it, on even seconds.
BASE_EPOCH = 946684800
SOURCE_DATE_EPOCH = "1262304000"  # 2010-01-01, for anything mtools stamps itself
WORDS = ["Annual", "budget", "Draft", "letter", "Holiday", "photos", "Meeting", "notes",
         "Project", "plan", "Quarterly", "report", "Scanned", "receipt", "Travel", "ideas"]


def tool_env():
    env = dict(os.environ)
    env.update(MTOOLS_SKIP_CHECK="1", SOURCE_DATE_EPOCH=SOURCE_DATE_EPOCH, TZ="UTC", LC_ALL="C")
    env.pop("MTOOLSRC", None)
    return env


def plan_tree(p, rng):
    """The directory paths (parents before children) and the files as (dir, name, size)."""
    if p["wide"]:
        dirs = ["WIDE"]
    else:
        b = 1
        while sum(b ** i for i in range(1, p["depth"] + 1)) < p["dirs"]:
            b += 1
        dirs, previous, serial = [], [""], 0
        for level in range(1, p["depth"] + 1):
            want = min(b ** level, p["dirs"] - len(dirs))
            current = []
            for _ in range(want):
                serial += 1
                parent = rng.choice(previous)
                path = (parent + "/" if parent else "") + name_for(p, rng, serial, "D")
                current.append(path)
            dirs += current
            previous = current
            if len(dirs) >= p["dirs"]:
                break
    files = []
    # The root keeps a few files only: its directory has a fixed number of slots.
    homes = dirs if p["wide"] else [""] + dirs
    for serial in range(1, p["files"] + 1):
        home = rng.choice(homes) if not p["wide"] else dirs[0]
        if home == "" and rng.random() < 0.9:
            home = rng.choice(dirs)
        if p.get("max_kib"):
            size = rng.randint(1, p["max_kib"] * 1024) if rng.random() < 0.9 else 0
        else:
            size = rng.randint(1, 100) if rng.random() < 0.1 else 0
        files.append((home, name_for(p, rng, serial, "F"), size))
    return dirs, files


def name_for(p, rng, serial, kind):
    """A short upper-case 8.3 name, or one name in `long_every` a long mixed-case name."""
    if p["long_every"] and serial % p["long_every"] == 0:
        words = " ".join(rng.sample(WORDS, 2))
        return f"{words} {serial:06d}" + (".txt" if kind == "F" else "")
    if kind == "D":
        return f"D{serial:06d}"
    return f"F{serial:06d}.{rng.choice(['TXT', 'DAT', 'BIN', 'DOC'])}"


def stamp(rng):
    return BASE_EPOCH + 2 * rng.randrange(0, 10 * 365 * 24 * 3600 // 2)


def build_host_tree(root, dirs, files, rng):
    for d in dirs:
        os.mkdir(os.path.join(root, d))
    for home, name, size in files:
        with open(os.path.join(root, home, name), "wb") as f:
            f.write(bytes(rng.randrange(32, 127) for _ in range(min(size, 100))).ljust(size, b"."))
    # Stamps last, children before parents, so that creating entries changes no stamp.
    for home, name, _ in files:
        t = stamp(rng)
        os.utime(os.path.join(root, home, name), (t, t))
    for d in reversed(dirs):
        t = stamp(rng)
        os.utime(os.path.join(root, d), (t, t))


def make_image(name, out_dir):
    p = PRESETS[name]
    rng = random.Random(f"{SEED}:{name}")
    dirs, files = plan_tree(p, rng)
    image = os.path.join(out_dir, name + ".img")
    scratch = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else out_dir
    with tempfile.TemporaryDirectory(prefix=f"stampel-bench-{name}-", dir=scratch) as tree:
        build_host_tree(tree, dirs, files, rng)
        if os.path.exists(image):
            os.unlink(image)
        mkfs = ["mkfs.fat", "-C", "--invariant", "-i", VOLUME_ID, "-F", str(p["fat"]),
                "-S", str(p["sector"])]
        if p["cluster"]:
            mkfs += ["-s", str(p["cluster"])]
        subprocess.run(mkfs + [image, str(p["size_kib"])], check=True, env=tool_env(),
                       stdout=subprocess.DEVNULL)
        top = sorted(os.listdir(tree))
        subprocess.run(["mcopy", "-s", "-m", "-D", "o", "-i", image] + top + ["::/"],
                       check=True, env=tool_env(), cwd=tree, stdin=subprocess.DEVNULL)
    return image, dirs, files


class FatVolume:
    """Just enough of a FAT12/16/32 reader to count what a directory walk visits."""

    def __init__(self, data):
        self.d = data
        le = lambda o, n: int.from_bytes(data[o:o + n], "little")
        self.bps, self.spc = le(11, 2), data[13]
        reserved, nfats, root_entries = le(14, 2), data[16], le(17, 2)
        fat_size = le(22, 2)
        # A 16-bit sectors-per-FAT field of 0 marks the FAT32 form: the root is a chain.
        self.fat32 = fat_size == 0
        self.root_cluster = le(44, 4) if self.fat32 else None
        fat_size = fat_size or le(36, 4)
        total = le(19, 2) or le(32, 4)
        self.fat_start = reserved * self.bps
        if self.fat32 and le(40, 2) & 0x80:  # mirroring off: the active FAT is the one in use
            self.fat_start += (le(40, 2) & 0x0F) * fat_size * self.bps
        self.root_sector = reserved + nfats * fat_size
        self.root_sectors = (root_entries * 32 + self.bps - 1) // self.bps
        self.data_sector = self.root_sector + self.root_sectors
        clusters = (total - self.data_sector) // self.spc
        self.fat12 = clusters < 4085 and not self.fat32

    def first_cluster(self, off):
        low = int.from_bytes(self.d[off + 26:off + 28], "little")
        return low | int.from_bytes(self.d[off + 20:off + 22], "little") << 16 if self.fat32 else low

    def root_sectors_walked(self):
        if self.fat32:
            return self.chain_sectors(self.root_cluster)
        return range(self.root_sector, self.data_sector)

    def next_cluster(self, c):
        if self.fat32:
            v = int.from_bytes(self.d[self.fat_start + 4 * c:][:4], "little") & 0x0FFFFFFF
            return v if 2 <= v < 0x0FFFFFF0 else None
        if self.fat12:
            v = int.from_bytes(self.d[self.fat_start + c * 3 // 2:][:2], "little")
            v = v >> 4 if c & 1 else v & 0xFFF
            return v if 2 <= v < 0xFF0 else None
        v = int.from_bytes(self.d[self.fat_start + 2 * c:][:2], "little")
        return v if 2 <= v < 0xFFF0 else None

    def chain_sectors(self, c):
        while c is not None:
            first = (c - 2) * self.spc + self.data_sector
            yield from range(first, first + self.spc)
            c = self.next_cluster(c)

    def walk(self, sectors, counts, seen=None):
        """Scan like the walk does: stop at the first end marker, enter every subdirectory."""
        for s in sectors:
            counts["sectors"] += 1
            if seen is not None:
                seen.add(s)
            base = s * self.bps
            for off in range(base, base + self.bps, 32):
                first = self.d[off]
                if first == 0:
                    return
                if first == 0xE5:
                    continue
                counts["entries"] += 1
                attr = self.d[off + 11]
                if attr == 0x0F:
                    counts["lfn"] += 1
                    continue
                if attr & 0x10 and first != ord("."):
                    counts["dirs"] += 1
                    self.walk(self.chain_sectors(self.first_cluster(off)), counts, seen)
                elif not attr & 0x18:
                    counts["files"] += 1

    def count(self, seen=None):
        counts = dict(entries=0, lfn=0, dirs=0, files=0, sectors=0)
        self.walk(self.root_sectors_walked(), counts, seen)
        counts["short"] = counts["entries"] - counts["lfn"]
        return counts


def count_image(path):
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        return FatVolume(m).count()


def diff_images(before, after):
    """Which bytes a writing run changed: only the time and date words (bytes 22-25) of short
    entries in the directory sectors that a walk visits may differ."""
    with open(before, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as a, \
         open(after, "rb") as g, mmap.mmap(g.fileno(), 0, access=mmap.ACCESS_READ) as b:
        if len(a) != len(b):
            return dict(ok=False, reason="sizes differ")
        vol = FatVolume(a)
        seen = set()
        vol.count(seen)
        changed, others, block = set(), [], 1 << 20
        for start in range(0, len(a), block):
            if a[start:start + block] == b[start:start + block]:
                continue
            for off in range(start, min(start + block, len(a))):
                if a[off] == b[off]:
                    continue
                entry = off - off % 32
                stamp_byte = 22 <= off % 32 < 26 and a[entry + 11] != 0x0F
                if off // vol.bps in seen and stamp_byte:
                    changed.add(entry)
                else:
                    others.append(off)
            if len(others) >= 20:
                break
        return dict(ok=not others, changed_entries=len(changed), other_offsets=others[:20])


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def fingerprint(name):
    with open(__file__, "rb") as f:
        me = hashlib.sha256(f.read()).hexdigest()
    return hashlib.sha256(json.dumps([PRESETS[name], SEED, me], sort_keys=True).encode()).hexdigest()


def ensure(name, out_dir, force=False):
    os.makedirs(out_dir, exist_ok=True)
    image = os.path.join(out_dir, name + ".img")
    manifest_path = os.path.join(out_dir, name + ".json")
    if not force and os.path.exists(image) and os.path.exists(manifest_path):
        with open(manifest_path) as f:
            manifest = json.load(f)
        if manifest.get("fingerprint") == fingerprint(name):
            return manifest
    image, dirs, files = make_image(name, out_dir)
    manifest = dict(preset=name, params=PRESETS[name], seed=SEED, volume_id=VOLUME_ID,
                    fingerprint=fingerprint(name), image=os.path.abspath(image),
                    put_in=dict(dirs=len(dirs), files=len(files),
                                long_names=sum(1 for n in [d.rsplit("/", 1)[-1] for d in dirs]
                                               + [f[1] for f in files] if " " in n)),
                    walk=count_image(image), sha256=sha256(image))
    with open(manifest_path, "w") as f:
        json.dump(manifest, f, indent=2)
        f.write("\n")
    return manifest


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("preset", nargs="?", choices=sorted(PRESETS))
    ap.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "out"))
    ap.add_argument("--force", action="store_true", help="remake even if cached")
    ap.add_argument("--list", action="store_true")
    ap.add_argument("--count", metavar="IMAGE")
    ap.add_argument("--diff", nargs=2, metavar=("BEFORE", "AFTER"),
                    help="check that AFTER differs from BEFORE in entry stamps only")
    a = ap.parse_args()
    if a.list:
        for n, p in PRESETS.items():
            print(n, json.dumps(p))
        return 0
    if a.count:
        print(json.dumps(count_image(a.count)))
        return 0
    if a.diff:
        result = diff_images(*a.diff)
        print(json.dumps(result))
        return 0 if result["ok"] else 1
    if not a.preset:
        ap.error("name a preset, --list or --count IMAGE")
    for tool in ("mkfs.fat", "mcopy"):
        if not shutil.which(tool):
            sys.exit(f"make_image: {tool} not found (install dosfstools and mtools)")
    m = ensure(a.preset, a.out, a.force)
    print(f"{m['image']}: {m['walk']['entries']} entries in {m['walk']['dirs'] + 1} directories, "
          f"sha256 {m['sha256'][:16]}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
