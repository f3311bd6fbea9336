#!/usr/bin/env python3
"""Speed of the clone tool's tree mirror next to rsync -aHAX --delete.

Builds two source trees in a working folder: many small files in nested
folders (200,000 by default) and a few large files. For each tree it measures
both tools, each on a target of its own, in three phases:

  * first copy onto an empty target;
  * an unchanged re-run;
  * a re-run after 1% of the files changed (new contents and times).

The engine runs as the clone-helper program (one "SYNC" command on its
standard input), rsync as `rsync -aHAX --delete SOURCE/ TARGET/`; both are
whole processes timed from outside, on warm caches, after the dirty pages
of the runs before were written back, in turns. Every figure is the
median of --runs runs; the ratio is rsync's time over the engine's (above 1:
the engine is faster). This is a benchmark, not a test: it prints figures
and asserts nothing, except that both targets end equal to the source.

    bench/clone_mirror_bench.py [--build DIR] [--files 200000] [--large-files 4]
                                [--large-mib 256] [--runs 3] [--work DIR [--reuse]]
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FILES_PER_FOLDER = 100
FOLDERS_PER_LEVEL = 20
SMALL_FILE_BYTES = (200, 8000)
CHANGED_SHARE = 0.01
MIB = 1024 * 1024


def parse_arguments():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("QV_BUILD_DIR", os.path.join(top, "build")))
    parser.add_argument("--files", type=int, default=200000, help="small files in nested folders")
    parser.add_argument("--large-files", type=int, default=4, help="number of large files")
    parser.add_argument("--large-mib", type=int, default=256, help="size of each large file in MiB")
    parser.add_argument("--runs", type=int, default=3, help="runs per figure (the median is quoted)")
    parser.add_argument("--work", help="working folder (default: a new temporary one, removed afterwards)")
    parser.add_argument("--reuse", action="store_true", help="keep the source trees already in --work")
    return parser.parse_args()


def folder_of(index):
    """Three levels of folders, FILES_PER_FOLDER files in each leaf."""
    leaf = index // FILES_PER_FOLDER
    return os.path.join("d%02d" % (leaf // (FOLDERS_PER_LEVEL * FOLDERS_PER_LEVEL)),
                        "e%02d" % (leaf // FOLDERS_PER_LEVEL % FOLDERS_PER_LEVEL),
                        "f%02d" % (leaf % FOLDERS_PER_LEVEL))


def small_file_paths(root, count):
    return [os.path.join(root, folder_of(i), "file%06d.dat" % i) for i in range(count)]


def build_small_tree(root, count, rng):
    for path in small_file_paths(root, count):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(rng.randbytes(rng.randint(*SMALL_FILE_BYTES)))


def build_large_tree(root, count, mib, rng):
    os.makedirs(root, exist_ok=True)
    block = rng.randbytes(MIB)
    for i in range(count):
        with open(os.path.join(root, "large%02d.bin" % i), "wb") as out:
            for _ in range(mib):
                out.write(block)


def change_share(root, rng):
    """Rewrites 1% of the tree's files with new contents and a new time."""
    paths = [os.path.join(folder, name) for folder, _, names in os.walk(root) for name in names]
    changed = rng.sample(paths, max(1, int(len(paths) * CHANGED_SHARE)))
    stamp = time.time() + 60
    for path in changed:
        size = os.path.getsize(path)
        with open(path, "r+b") as out:
            out.write(rng.randbytes(min(size, 4096)) if size else b"")
        os.utime(path, (stamp, stamp))
    return len(changed)


def engine_command(helper, source, target):
    line = "SYNC %s %s\n" % (source.replace(" ", "\\ "), target.replace(" ", "\\ "))
    return [helper], line


def run_timed(command, stdin_text=None):
    # What an earlier run left to write back must not slow this one down.
    os.sync()
    start = time.monotonic()
    result = subprocess.run(command, input=stdin_text, text=True, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, check=False)
    elapsed = time.monotonic() - start
    return elapsed, result


def run_engine(helper, source, target):
    command, line = engine_command(helper, source, target)
    elapsed, result = run_timed(command, line)
    if "Replikon Helper: FINISHED 0" not in result.stdout:
        sys.exit("the engine failed: " + result.stdout[-500:])
    return elapsed


def run_rsync(source, target):
    elapsed, result = run_timed(["rsync", "-aHAX", "--delete", source + "/", target + "/"])
    if result.returncode != 0:
        sys.exit("rsync failed with status %d" % result.returncode)
    return elapsed


def same_trees(a, b):
    result = subprocess.run(["diff", "-r", "--no-dereference", a, b], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, check=False)
    return result.returncode == 0


def measure(name, source, work, helper, runs, rng):
    engine_target = os.path.join(work, name + "-engine")
    rsync_target = os.path.join(work, name + "-rsync")
    figures = {}
    first_engine, first_rsync = [], []
    for _ in range(runs):
        for path in (engine_target, rsync_target):
            shutil.rmtree(path, ignore_errors=True)
            os.makedirs(path)
        first_engine.append(run_engine(helper, source, engine_target))
        first_rsync.append(run_rsync(source, rsync_target))
    figures["first copy"] = (first_engine, first_rsync)
    unchanged_engine, unchanged_rsync = [], []
    for _ in range(runs):
        unchanged_engine.append(run_engine(helper, source, engine_target))
        unchanged_rsync.append(run_rsync(source, rsync_target))
    figures["unchanged re-run"] = (unchanged_engine, unchanged_rsync)
    changed_engine, changed_rsync = [], []
    for _ in range(runs):
        change_share(source, rng)
        changed_engine.append(run_engine(helper, source, engine_target))
        changed_rsync.append(run_rsync(source, rsync_target))
    figures["re-run after 1% changed"] = (changed_engine, changed_rsync)
    equal = same_trees(source, engine_target) and same_trees(source, rsync_target)
    print("\n%s (targets equal to the source: %s)" % (name, "yes" if equal else "NO"))
    print("  %-26s %10s %10s %14s" % ("phase", "engine s", "rsync s", "rsync/engine"))
    for phase, (engine, rsync) in figures.items():
        e, r = statistics.median(engine), statistics.median(rsync)
        print("  %-26s %10.3f %10.3f %14.2f" % (phase, e, r, r / e if e > 0 else float("inf")))
    shutil.rmtree(engine_target, ignore_errors=True)
    shutil.rmtree(rsync_target, ignore_errors=True)


def main():
    args = parse_arguments()
    helper = os.path.join(args.build, "clone", "helper", "clone-helper")
    if not os.access(helper, os.X_OK):
        sys.exit("build clone-helper first: " + helper)
    if not shutil.which("rsync"):
        sys.exit("rsync is missing (scripts/bootstrap installs it)")
    work = args.work or tempfile.mkdtemp(prefix="clone-mirror-bench.")
    rng = random.Random(47)
    try:
        small = os.path.join(work, "small")
        large = os.path.join(work, "large")
        if not (args.reuse and os.path.isdir(small) and os.path.isdir(large)):
            print("building %d small files and %d x %d MiB ..." % (args.files, args.large_files, args.large_mib))
            build_small_tree(small, args.files, rng)
            build_large_tree(large, args.large_files, args.large_mib, rng)
        measure("%d small files in nested folders" % args.files, small, work, helper, args.runs, rng)
        measure("%d large files of %d MiB" % (args.large_files, args.large_mib), large, work, helper, args.runs, rng)
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
