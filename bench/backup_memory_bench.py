#!/usr/bin/env python3
"""Peak memory of the backup service per file of a large first pass.

Starts devserver and the real backup service on a private session bus in a
private home (the set-up of transfer_bench.py), hands the service a folder of
N one-byte files, and reads the service's high-water mark of resident memory
(VmHWM, which also covers the scan, the diff and the scheduling of the pass)
once the server holds the first files and again after a watch window. The
figure that counts is (peak - resident memory before the pass) / N, and the
projection to a million files. A benchmark, not a test: it asserts nothing.

    bench/backup_memory_bench.py [--build DIR] [--files 200000] [--window 30]
"""

import argparse
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import transfer_bench as setup  # noqa: E402  (devserver, settings, bus calls)

INNER_MARK = "QV_MEMORY_BENCH_INNER"
REMOTE_PART = "/bench-memory/"


def parse_arguments():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("QV_BUILD_DIR", os.path.join(top, "build")))
    parser.add_argument("--files", type=int, default=200000, help="one-byte files in the backed-up folder")
    parser.add_argument("--window", type=float, default=30,
                        help="seconds of uploading watched after the first file reached the server")
    parser.add_argument("--timeout", type=float, default=1800, help="seconds the pass may take to begin sending")
    parser.add_argument("--devserver", help="the devserver program (default: the one of --build)")
    parser.add_argument("--work", help="working folder, kept afterwards (default: a new temporary one, removed)")
    return parser.parse_args()


def watch_pass(server, folder, arguments, pid):
    """The service's VmHWM after the window, and how many files had arrived by then."""
    started = time.time()
    if setup.bus_call("addBackupPath", "string:" + folder, "string:" + folder).returncode != 0:
        raise RuntimeError("addBackupPath failed")
    first_arrival = None
    arrived = 0
    while first_arrival is None or time.time() - first_arrival < arguments.window:
        arrived = server.count_files(REMOTE_PART, 1)
        if arrived and first_arrival is None:
            first_arrival = time.time()
        if arrived >= arguments.files:
            break
        if time.time() - started > arguments.timeout:
            raise RuntimeError("no file reached the server within %d s" % arguments.timeout)
        time.sleep(setup.POLL_SECONDS)
    return setup.memory_of(pid, "VmHWM"), arrived


def inner(arguments):
    work = os.environ["QV_BENCH_WORK"]
    server = setup.DevServer.__new__(setup.DevServer)
    server.__dict__.update(json.loads(os.environ["QV_BENCH_SERVER"]))
    setup.bus_call("preliminiaryTaskIsDone")
    pid = setup.service_pid()
    before = setup.memory_of(pid, "VmRSS")
    folder = os.path.join(work, "data", "bench-memory")
    setup.make_files(folder, arguments.files, 1)
    peak, arrived = watch_pass(server, folder, arguments, pid)
    with open(os.path.join(work, "results.json"), "w") as out:
        json.dump({"before": before, "peak": peak, "arrived": arrived}, out)
    setup.bus_call("close")


def report(results, arguments):
    per_file = max(0, results["peak"] - results["before"]) / arguments.files
    print("files %d, resident before the pass %.1f MB, peak %.1f MB, %d files sent while watched"
          % (arguments.files, results["before"] / 1e6, results["peak"] / 1e6, results["arrived"]))
    print("peak bytes per file: %.0f; projected at 1M files: %.0f MB"
          % (per_file, (results["before"] + per_file * 1e6) / 1e6))


def main():
    arguments = parse_arguments()
    if os.environ.get(INNER_MARK):
        inner(arguments)
        return
    setup.run_outer(__file__, arguments, INNER_MARK, "qv-memory-bench-", report)


if __name__ == "__main__":
    main()
