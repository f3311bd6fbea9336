#!/usr/bin/env python3
"""Peak memory of the backup service per file of a large first pass.

Starts devserver and the real backup service on a private session bus in a
private home (the set-up of transfer_bench.py), hands the service a folder of
N one-byte files, and reads the service's high-water mark of resident memory
(VmHWM, which covers the scan, the diff, the scheduling and the sending) once
the server holds every file of the pass, or after a watch window of sending
when one is given. The figures that count are the peak itself and
(peak - resident memory before the pass) / N; with a window, also the
projection to a million files. The resident memory at the end of the pass is
printed too. A benchmark, not a test: it asserts nothing.

    bench/backup_memory_bench.py [--build DIR] [--files 200000] [--window S]
    bench/backup_memory_bench.py --million        # 1,000,000 files, the whole pass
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
    parser.add_argument("--million", action="store_true", help="1,000,000 files (overrides --files)")
    parser.add_argument("--window", type=float,
                        help="watch only this many seconds of sending after the first file reached the server "
                             "(default: the whole pass, until the server holds every file)")
    parser.add_argument("--timeout", type=float, default=7200, help="seconds the pass may take")
    parser.add_argument("--devserver", help="the devserver program (default: the one of --build)")
    parser.add_argument("--work", help="working folder, kept afterwards (default: a new temporary one, removed)")
    arguments = parser.parse_args()
    if arguments.million:
        arguments.files = 1000000
    return arguments


def watch_pass(server, folder, arguments, pid):
    """The service's VmHWM at the end of the pass (or of the window), how many files had arrived by then,
    and the resident memory then."""
    started = time.time()
    if setup.bus_call("addBackupPath", "string:" + folder, "string:" + folder).returncode != 0:
        raise RuntimeError("addBackupPath failed")
    first_arrival = None
    arrived = 0
    while arguments.window is None or first_arrival is None or time.time() - first_arrival < arguments.window:
        arrived = server.count_files(REMOTE_PART, 1)
        if arrived and first_arrival is None:
            first_arrival = time.time()
        if arrived >= arguments.files:
            break
        if time.time() - started > arguments.timeout:
            raise RuntimeError("no file reached the server within %d s" % arguments.timeout)
        time.sleep(setup.POLL_SECONDS)
    return setup.memory_of(pid, "VmHWM"), arrived, setup.memory_of(pid, "VmRSS")


def inner(arguments):
    work = os.environ["QV_BENCH_WORK"]
    server = setup.DevServer.__new__(setup.DevServer)
    server.__dict__.update(json.loads(os.environ["QV_BENCH_SERVER"]))
    setup.bus_call("preliminiaryTaskIsDone")
    pid = setup.service_pid()
    before = setup.memory_of(pid, "VmRSS")
    folder = os.path.join(work, "data", "bench-memory")
    setup.make_files(folder, arguments.files, 1)
    started = time.time()
    peak, arrived, end = watch_pass(server, folder, arguments, pid)
    with open(os.path.join(work, "results.json"), "w") as out:
        json.dump({"before": before, "peak": peak, "arrived": arrived, "end": end, "seconds": time.time() - started},
                  out)
    setup.bus_call("close")


def report(results, arguments):
    per_file = max(0, results["peak"] - results["before"]) / arguments.files
    print("files %d, resident before the pass %.1f MB, peak %.1f MB (%.0f B per file), %d files sent in %.0f s, "
          "resident at the end %.1f MB" % (arguments.files, results["before"] / 1e6, results["peak"] / 1e6, per_file,
                                           results["arrived"], results["seconds"], results["end"] / 1e6))
    if arguments.window is not None:
        print("watched a window of %.0f s only; projected at 1M files: %.0f MB"
              % (arguments.window, (results["before"] + per_file * 1e6) / 1e6))


def main():
    arguments = parse_arguments()
    if os.environ.get(INNER_MARK):
        inner(arguments)
        return
    setup.run_outer(__file__, arguments, INNER_MARK, "qv-memory-bench-", report)


if __name__ == "__main__":
    main()
