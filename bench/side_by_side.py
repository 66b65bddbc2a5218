#!/usr/bin/env python3
"""Times the recursive preview of several builds and the floor reader, round by round.

hyperfine runs all the runs of one command before the next command: on a machine whose load
changes, the change falls on some commands and not on others. Here every round runs each command
once, in an order that alternates from round to round, so that a change of load falls on all of
them alike. The median wall time of each is taken, less the median of starting a process that
does nothing (/bin/true), and set against the floor's.

Copies of one binary, made one after another, start up to a tenth of a millisecond apart on
some machines (where their pages lie seems to count), which is as much as a small preset's
whole difference between builds. So each program, the floor's too, is timed as --copies
copies of itself, each a command of the rounds, and its figure is the mean of their medians.

    side_by_side.py --out DIR --rounds N [--copies K] PRESET[,PRESET...] LABEL=PROGRAM [LABEL=PROGRAM ...]

A build that cannot read a preset's volume (an old one, before FAT32) is shown as refused there.
Prints a Markdown table; with --json FILE also writes every run's figures.
"""
import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

FLOOR = "floor"


def spawn(argv, devnull):
    """Runs argv to its end with its output thrown away: (wall seconds, exit status)."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ,
                         file_actions=[(os.POSIX_SPAWN_DUP2, devnull, 1),
                                       (os.POSIX_SPAWN_DUP2, devnull, 2)])
    _, status, _ = os.wait4(pid, 0)
    return time.perf_counter() - start, status


def preview(program, image):
    return [program, "--drive", f"C={image}", "--", "/s", "/n", "C:\\*.*"]


def copies_of(program, count, folder):
    """count copies of program in folder."""
    copies = []
    for _ in range(count):
        copy = os.path.join(folder, f"{len(os.listdir(folder))}-{os.path.basename(program)}")
        shutil.copy2(program, copy)
        copies.append(copy)
    return copies


def commands_for(image, builds, floor, devnull):
    """The commands of one preset, by label and copy: the builds that read its volume, the
    floor, /bin/true."""
    commands, refused = {}, []
    for label, programs in builds:
        if spawn(preview(programs[0], image), devnull)[1] != 0:
            refused.append(label)
            continue
        for number, program in enumerate(programs, 1):
            commands[(label, number)] = preview(program, image)
    for number, program in enumerate(floor, 1):
        commands[(FLOOR, number)] = [program, "pread", image]
    commands[("true", 1)] = ["/bin/true"]
    return commands, refused


def time_rounds(commands, rounds, devnull):
    times = {label: [] for label in commands}
    order = list(commands.items())
    for label, argv in order:  # warm-up: the image into the page cache, the programs too
        spawn(argv, devnull)
    for round_number in range(rounds):
        for label, argv in (order if round_number % 2 == 0 else order[::-1]):
            wall, status = spawn(argv, devnull)
            if status != 0:
                sys.exit(f"side_by_side.py: {' '.join(argv)} failed in round {round_number}")
            times[label].append(wall)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, help="the folder of the images (PRESET.img) and dir_floor")
    parser.add_argument("--rounds", type=int, default=40)
    parser.add_argument("--copies", type=int, default=3)
    parser.add_argument("--json")
    parser.add_argument("presets")
    parser.add_argument("builds", nargs="+", metavar="LABEL=PROGRAM")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="side-by-side-")
    try:
        run(args, folder)
    finally:
        shutil.rmtree(folder)


def run(args, folder):
    builds = []
    for entry in args.builds:
        label, program = entry.split("=", 1)
        builds.append((label, copies_of(program, args.copies, folder)))
    devnull = os.open(os.devnull, os.O_WRONLY)
    floor = copies_of(os.path.join(args.out, "dir_floor"), args.copies, folder)

    header = [FLOOR] + [label for label, _ in builds]
    print("| preset | " + " | ".join(header) + " |")
    print("|---|" + "--:|" * len(header))
    record = {}
    for preset in args.presets.split(","):
        image = os.path.join(args.out, f"{preset}.img")
        commands, refused = commands_for(image, builds, floor, devnull)
        times = time_rounds(commands, args.rounds, devnull)
        start = statistics.median(times[("true", 1)])
        of_copies = {}
        for (label, _), runs in times.items():
            of_copies.setdefault(label, []).append(statistics.median(runs) - start)
        median = {label: statistics.mean(figures) for label, figures in of_copies.items()}
        cells = [f"{median[FLOOR] * 1000:.2f}"]
        for label, _ in builds:
            if label in refused:
                cells.append("refused")
            else:
                cells.append(f"{median[label] * 1000:.2f} ({median[label] / median[FLOOR]:.2f}×)")
        print(f"| {preset} | " + " | ".join(cells) + " |", flush=True)
        runs = {f"{label} copy {number}": walls for (label, number), walls in times.items()}
        record[preset] = {"process_start": start, "refused": refused, "runs": runs}
    if args.json:
        with open(args.json, "w") as out:
            json.dump(record, out, indent=1)


if __name__ == "__main__":
    main()
