#!/usr/bin/env python3
"""Transfer speed and memory of the backup, sync and restore services, side by side with curl.

Starts devserver (HTTPS on loopback, its own test CA, a fresh account) and the
real backup service (qbackup-xpc, activated on a private session bus in a
private home), then measures in one run:

  * small files: N files of S bytes backed up, in files/s, next to curl
    uploading the same files over one connection;
  * one large file (1 GiB by default) in MB/s, next to curl sending the same
    chunk series (same chunk size, same offsets) over one connection;
  * optionally (--rss-files N) the service's peak resident memory per file
    while N files are queued;
  * the sync service's first download of a folder of N files of S bytes (a
    new computer), next to curl downloading the same files over one
    connection into files of their own, and next to curl also asking each
    file's digest after it (the two requests the services make per file);
  * the sync service's upload of a new local folder of N files, next to curl
    uploading the same files, and next to curl also asking whether each
    file exists before it (the two requests the sync service makes per file);
  * with each sync pass, the sync service's peak resident memory over the
    whole pass (its start-up included for the first) and that peak per file;
  * the restore service restoring a folder of N files, next to the same curl
    download;
  * for each sync pass and the restore, the processor time per file of the service and of curl.

The sync and restore services are timed from the request on, once they have
started (the sync service's delayed start included), as on a computer where
they run from login on.

The ratios to curl are the figures that count: both sides run against the
same server on the same machine. This is a benchmark, not a test: it prints
figures and asserts nothing.

    bench/transfer_bench.py [--build DIR] [--files 10000] [--file-size 4096]
                            [--large-mib 1024] [--rss-files 200000]

The sync service's first pass of 100,000 files in both directions, with its
memory per file:

    bench/transfer_bench.py --files 100000 --paths sync-download,sync-upload
"""

import argparse
import json
import os
import re
import resource
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import urllib.parse
from collections import namedtuple

BUS_NAME = "com.veltranic.QuarnDrive-Vask.qbackup"
BUS_OBJECT = "/com/veltranic/QuarnDrive_Vask/qbackup"
BUS_INTERFACE = "com.veltranic.QuarnDrive_Vask.qbackup"
SYNC_SERVICE = ("com.veltranic.QuarnDrive-Vask.qsync", "/com/veltranic/QuarnDrive_Vask/qsync",
                "com.veltranic.QuarnDrive_Vask.qsync")
RESTORE_SERVICE = ("com.veltranic.QuarnDrive-Vask.qrestore", "/com/veltranic/QuarnDrive_Vask/qrestore",
                   "com.veltranic.QuarnDrive_Vask.qrestore")
STARTING_UP = ("", "qbackupdStatusNotReady", "qbackupdStatusBootStrapping", "qbackupdStatusLoadingRemoteSnapshot",
               "qbackupdStatusRetrivingRemoteSnapshot")
PATHS = ("backup", "large", "sync-download", "sync-upload", "restore")
CHUNK_SIZE = 26214400  # the service's preferred chunk size (25 MiB)
POLL_SECONDS = 0.05
POLL_SHARE = 4  # pause after a count: this many times what the count took
MIB = 1024 * 1024
INNER_MARK = "QV_TRANSFER_BENCH_INNER"
# One run of curl: how long it took and the processor time it used.
CurlRun = namedtuple("CurlRun", "seconds processor")


def parse_arguments():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("QV_BUILD_DIR", os.path.join(top, "build")))
    parser.add_argument("--files", type=int, default=10000, help="number of small files (0: skip)")
    parser.add_argument("--paths", default=",".join(PATHS),
                        help="comma-separated transfer paths to measure (default: all of %s)" % ",".join(PATHS))
    parser.add_argument("--file-size", type=int, default=4096, help="bytes per small file")
    parser.add_argument("--large-mib", type=int, default=1024, help="size of the large file in MiB (0: skip)")
    parser.add_argument("--rss-files", type=int, default=0, help="files queued for the memory figure (0: skip)")
    parser.add_argument("--rss-window", type=float, default=60,
                        help="seconds of uploading watched for the memory figure after the first file arrived")
    parser.add_argument("--timeout", type=float, default=3600, help="seconds one phase may take")
    parser.add_argument("--work", help="working folder (default: a new temporary one, removed afterwards)")
    parser.add_argument("--devserver", help="the devserver program (default: the one of --build)")
    parser.add_argument("--log-requests", action="store_true", help="devserver logs each request (devserver.log)")
    return parser.parse_args()


class DevServer:
    def __init__(self, program, work, log_requests=False):
        self.log_requests = log_requests
        self.program = program
        self.data = os.path.join(work, "server")
        self.ca_dir = os.path.join(work, "ca")
        self.user = "bench"
        self.password = os.urandom(12).hex()
        self.process = None
        self.url = None

    def start(self):
        subprocess.run([self.program, "add-account", "--data", self.data, "--user", self.user, "--password-stdin",
                        "--quota", str(1 << 40)], input=self.password.encode(), check=True)
        log = open(os.path.join(os.path.dirname(self.data), "devserver.log"), "w+")
        command = [self.program, "--data", self.data, "--port", "0", "--make-test-ca", self.ca_dir]
        if self.log_requests:
            command.append("--log-requests")
        self.process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT)
        deadline = time.time() + 30
        while time.time() < deadline:
            log.seek(0)
            for line in log:
                if line.startswith("listening on "):
                    self.url = line.split()[-1].rstrip("/") + "/"
                    return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        raise RuntimeError("devserver did not start")

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()

    @property
    def ca_file(self):
        return os.path.join(self.ca_dir, "ca.pem")

    def token(self):
        reply = subprocess.run(["curl", "-sf", "--cacert", self.ca_file, "--data-urlencode", "username=" + self.user,
                                "--data-urlencode", "password=" + self.password,
                                self.url + "api/1/client_account_info"], capture_output=True, check=True)
        return json.loads(reply.stdout)["authentication_token"]

    def count_files(self, path_part, size):
        """Files on the server whose path contains path_part and whose size is size."""
        database = sqlite3.connect("file:%s?mode=ro" % os.path.join(self.data, "devserver.sqlite"), uri=True,
                                   timeout=5)
        try:
            row = database.execute("SELECT count(*) FROM items WHERE instr(path, ?) > 0 AND size = ?",
                                   (path_part, size)).fetchone()
            return row[0]
        except sqlite3.OperationalError:
            return 0
        finally:
            database.close()


def write_settings(home, url, token):
    path = os.path.join(home, ".config", "com.veltranic.QuarnDrive-Vask.plist")
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as settings:
        settings.write("""<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>VaskAPIURL</key><string>%s</string>
  <key>QuarnVask Account Info</key>
  <dict>
    <key>Quarn Token</key><string>%s</string>
    <key>Quarn Username</key><string>bench</string>
    <key>uuid</key><string>transfer-bench</string>
  </dict>
  <key>QBackupD</key>
  <dict>
    <key>qBackupDUrl</key><string>%s</string>
    <key>loopPathsInDevices</key><false/>
  </dict>
</dict>
</plist>
""" % (url, token, url))


def make_files(folder, count, size):
    os.makedirs(folder, exist_ok=True)
    per_folder = 1000  # a few files per folder, as real trees hold them
    for index in range(count):
        sub = os.path.join(folder, "d%04d" % (index // per_folder))
        if index % per_folder == 0:
            os.makedirs(sub, exist_ok=True)
        with open(os.path.join(sub, "f%07d.bin" % index), "wb") as out:
            out.write(os.urandom(size) if size else b"")


def small_file_paths(folder):
    for root, _, names in sorted(os.walk(folder)):
        for name in sorted(names):
            yield os.path.join(root, name)


def bus_call(method, *arguments, service=(BUS_NAME, BUS_OBJECT, BUS_INTERFACE)):
    name, path, interface = service
    return subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=" + name, path,
                           interface + "." + method, *arguments], capture_output=True, text=True, timeout=120)


def service_pid(name=BUS_NAME):
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                            "string:" + name], capture_output=True, text=True)
    for word in reply.stdout.split():
        if word.isdigit():
            return int(word)
    return None


def memory_of(pid, key):
    """A VmRSS/VmHWM figure of the process, in bytes."""
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(key + ":"):
                    return int(line.split()[1]) * 1024
    except OSError:
        pass
    return 0


def processor_seconds(pid):
    """User and system time the process has used so far, in seconds (0 when it is gone)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except (OSError, IndexError, ValueError):
        return 0.0


def back_up(server, folder, remote_part, size, count, timeout, pid_holder, window=None):
    """Seconds from handing the folder to the service until the server holds every file, and the
    service's peak RSS meanwhile. With a window, the wait ends that many seconds after the first file
    arrived: every file is queued by then, and the peak is what the queue costs."""
    started = time.time()
    if bus_call("addBackupPath", "string:" + folder, "string:" + folder).returncode != 0:
        raise RuntimeError("addBackupPath failed")
    pid_holder["pid"] = pid_holder.get("pid") or service_pid()
    peak = 0
    first_arrival = None
    while True:
        arrived = server.count_files(remote_part, size)
        if arrived >= count:
            break
        if arrived and first_arrival is None:
            first_arrival = time.time()
        if window is not None and first_arrival is not None and time.time() - first_arrival > window:
            break
        if pid_holder["pid"]:
            peak = max(peak, memory_of(pid_holder["pid"], "VmRSS"))
        if time.time() - started > timeout:
            raise RuntimeError("the backup of %s did not end within %d s" % (folder, timeout))
        time.sleep(POLL_SECONDS)
    return time.time() - started, peak


def count_local_files(folder, size):
    count = 0
    for root, _, names in os.walk(folder):
        for name in names:
            try:
                count += os.path.getsize(os.path.join(root, name)) == size
            except OSError:
                pass
    return count


def wait_for(count_arrived, count, timeout, what):
    """Seconds until count_arrived() reaches count. A count that takes long (a walk of 100,000 files) is
    made less often, so that the watching takes a small share of the machine from what it watches."""
    started = time.time()
    while True:
        asked = time.time()
        if count_arrived() >= count:
            break
        if time.time() - started > timeout:
            raise RuntimeError("%s did not end within %d s" % (what, timeout))
        time.sleep(max(POLL_SECONDS, POLL_SHARE * (time.time() - asked)))
    return time.time() - started


def reset_peak_memory(pid):
    """Starts the process's VmHWM afresh from its present RSS, so that it tells the peak of what follows."""
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as refs:
            refs.write("5")
    except OSError:
        pass


def sync_pass(method, remote, local, count_arrived, count, timeout, what, since_start=False):
    """Seconds of one pass of the sync service over a new sync folder (from the call that adds it until
    count_arrived() reaches count), the service's peak RSS over the pass (with since_start, over its whole
    life: its start, which fetched the remote tree, belongs to a new computer's first pass), its RSS
    when the pass began and the processor time it used during the pass."""
    pid = service_pid(SYNC_SERVICE[0])
    if pid and not since_start:
        reset_peak_memory(pid)
    baseline = memory_of(pid, "VmRSS") if pid else 0
    used_before = processor_seconds(pid) if pid else 0.0
    started = time.time()
    if bus_call(method, "string:" + remote, "string:" + local, service=SYNC_SERVICE).returncode != 0:
        raise RuntimeError("%s failed" % method)
    pid = pid or service_pid(SYNC_SERVICE[0])
    wait_for(count_arrived, count, timeout, what)
    seconds = time.time() - started
    used = processor_seconds(pid) - used_before if pid else 0.0
    return seconds, memory_of(pid, "VmHWM") if pid else 0, baseline, used


def wait_until_started(service, timeout):
    """Until the service's start-up is over: its engine holds the remote snapshot."""
    bus_call("preliminiaryTaskIsDone", service=service)
    started = time.time()
    while True:
        reply = bus_call("getBackupStatus", service=service).stdout
        status = re.search(r'string "status"\s+variant\s+string "([^"]*)"', reply)
        if status and status.group(1) not in STARTING_UP:
            return
        if time.time() - started > timeout:
            raise RuntimeError("%s did not start within %d s" % (service[0], timeout))
        time.sleep(POLL_SECONDS)


def wait_until_sync_ready(timeout):
    """Until the sync service has started and its delayed start has run (with no folder yet it then says
    Completed): on a computer the service runs from login on, before a folder is added to it."""
    started = time.time()
    while True:
        reply = bus_call("getSyncStatusforMenuBar", service=SYNC_SERVICE).stdout
        status = re.search(r'string "status"\s+variant\s+string "([^"]*)"', reply)
        if status and status.group(1) == "syncStatusCompleted":
            return
        if time.time() - started > timeout:
            raise RuntimeError("the sync service did not start within %d s" % timeout)
        time.sleep(POLL_SECONDS)


def curl_config_line(key, value):
    return '%s = "%s"\n' % (key, value.replace("\\", "\\\\").replace('"', '\\"'))


def timed_curl(config):
    """Runs curl on a config file: the seconds it took and the processor seconds curl used meanwhile."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.time()
    subprocess.run(["curl", "-K", config], check=True)
    seconds = time.time() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    used = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return CurlRun(seconds, used)


# The query each service makes beside a file's transfer: a download asks for the file's digest after it, a
# sync upload asks whether its destination exists before it.
DIGEST_QUERY = "api/1/qss/sha1"
DESTINATION_QUERY = "api/1/qss/file_exists"


def write_curl_query(out, server, token, query, remote):
    """One POST of a single-path query (DIGEST_QUERY, DESTINATION_QUERY) to a curl config, its answer dropped."""
    out.write(curl_config_line("url", server.url + query))
    out.write(curl_config_line("data", urllib.parse.urlencode({"filepath": remote, "auth_token": token})))
    out.write(curl_config_line("cacert", server.ca_file))
    out.write(curl_config_line("output", "/dev/null"))
    out.write("silent\nfail\n")


def run_curl(server, token, entries, work, name, asking=None):
    """curl sending the (remote path, offset, eof, body file) entries over one connection (a CurlRun); with a
    query in asking, each file is preceded by that query about its path."""
    config = os.path.join(work, name + ".curlrc")
    with open(os.open(config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
        first = True
        for remote, offset, eof, body in entries:
            if not first:
                out.write("next\n")
            first = False
            if asking:
                write_curl_query(out, server, token, asking, remote)
                out.write("next\n")
            query = urllib.parse.urlencode({"filepath": remote, "offset": offset, "eof": "true" if eof else "false",
                                            "data_type": "raw/plain", "auth_token": token})
            out.write(curl_config_line("url", server.url + "api/2/qss/upload_chunk?" + query))
            out.write(curl_config_line("data-binary", "@" + body))
            out.write(curl_config_line("header", "Content-Type: application/octet-stream"))
            out.write(curl_config_line("header", "Expect:"))
            out.write(curl_config_line("cacert", server.ca_file))
            out.write(curl_config_line("output", "/dev/null"))
            out.write("silent\nfail\n")
    return timed_curl(config)


def run_curl_download(server, token, remotes, target, work, name, asking=None):
    """curl downloading the remote paths over one connection, each into a file of its own (a CurlRun); with a
    query in asking, each download is followed by that query about its path."""
    config = os.path.join(work, name + ".curlrc")
    with open(os.open(config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as out:
        for index, remote in enumerate(remotes):
            if index:
                out.write("next\n")
            query = urllib.parse.urlencode({"filepath": remote, "auth_token": token})
            out.write(curl_config_line("url", server.url + "api/2/qss/download?" + query))
            out.write(curl_config_line("output", os.path.join(target, remote.lstrip("/"))))
            out.write(curl_config_line("cacert", server.ca_file))
            out.write("create-dirs\nsilent\nfail\n")
            if asking:
                out.write("next\n")
                write_curl_query(out, server, token, asking, remote)
    return timed_curl(config)


def stage_remote_folder(server, token, work, arguments):
    """The folder the sync download and the restore fetch, put on the server by curl (not timed) before
    any service starts, so that the remote snapshot each service begins with holds it."""
    count = arguments.files
    source = os.path.join(work, "data", "sync-source")
    make_files(source, count, arguments.file_size)
    relatives = [os.path.relpath(path, source) for path in small_file_paths(source)]
    remotes = ["/sync-down/" + relative for relative in relatives]
    run_curl(server, token, list(zip(remotes, [0] * count, [True] * count,
                                     [os.path.join(source, relative) for relative in relatives])), work, "stage")
    return relatives, remotes


def measure_sync_and_restore(server, token, work, arguments, wanted, staged, results):
    """The sync service's first download and upload and the restore service's restore of N small files,
    each next to curl doing the same transfers over one connection."""
    count, size = arguments.files, arguments.file_size
    relatives, remotes = staged
    curl_down = None
    curl_target = os.path.join(work, "curl-down")
    if "sync-download" in wanted or "restore" in wanted:
        curl_down = run_curl_download(server, token, remotes, curl_target, work, "download")
        # The same downloads, each with the digest query the services make: the services' requests.
        asking = run_curl_download(server, token, remotes, os.path.join(work, "curl-down-asking"), work,
                                   "download-asking", DIGEST_QUERY)
        results.setdefault("curl-asking", {})["download"] = count / asking.seconds
    if "sync-download" in wanted or "sync-upload" in wanted:
        wait_until_sync_ready(arguments.timeout)
    if "sync-download" in wanted:
        local = os.path.join(work, "data", "sync-down")
        seconds, peak, baseline, used = sync_pass("addSyncPath", "/sync-down", local,
                                                  lambda: count_local_files(local, size), count, arguments.timeout,
                                                  "the sync download", since_start=True)
        results["sync-download"] = (count / seconds, count / curl_down.seconds, peak, baseline)
        results.setdefault("processor", {})["sync-download"] = (used / count, curl_down.processor / count)
    if "sync-upload" in wanted:
        local = os.path.join(work, "data", "sync-up")
        make_files(local, count, size)
        seconds, peak, baseline, used = sync_pass("addSyncPath", "/sync-up", local,
                                                  lambda: server.count_files("/sync-up/", size), count,
                                                  arguments.timeout, "the sync upload")
        curl_up = run_curl(server, token, [("/curl-sync-up/" + relative, 0, True, os.path.join(local, relative))
                                           for relative in relatives], work, "upload")
        results["sync-upload"] = (count / seconds, count / curl_up.seconds, peak, baseline)
        results.setdefault("processor", {})["sync-upload"] = (used / count, curl_up.processor / count)
        asking = run_curl(server, token, [("/curl-sync-up-asking/" + relative, 0, True,
                                           os.path.join(local, relative)) for relative in relatives],
                          work, "upload-asking", DESTINATION_QUERY)
        results.setdefault("curl-asking", {})["upload"] = count / asking.seconds
    if "restore" in wanted:
        target = os.path.join(work, "data", "restored")
        os.makedirs(target)
        wait_until_started(RESTORE_SERVICE, arguments.timeout)
        pid = service_pid(RESTORE_SERVICE[0])
        used_before = processor_seconds(pid) if pid else 0.0
        started = time.time()
        if bus_call("downloadFile", "string:/sync-down", "string:" + target,
                    service=RESTORE_SERVICE).returncode != 0:
            raise RuntimeError("downloadFile failed")
        wait_for(lambda: count_local_files(target, size), count, arguments.timeout, "the restore")
        results["restore"] = (count / (time.time() - started), count / curl_down.seconds)
        used = processor_seconds(pid) - used_before if pid else 0.0
        results.setdefault("processor", {})["restore"] = (used / count, curl_down.processor / count)
    bus_call("close", service=SYNC_SERVICE)
    bus_call("close", service=RESTORE_SERVICE)
    # Removed only now: the file system hands out the inodes of files deleted a moment ago slowly (it
    # looks for others first), which would slow down the services' writes and not curl's.
    shutil.rmtree(curl_target, ignore_errors=True)
    shutil.rmtree(os.path.join(work, "curl-down-asking"), ignore_errors=True)


def chunk_files(path, work):
    """The large file cut into the service's chunks (prepared before timing)."""
    folder = os.path.join(work, "chunks")
    os.makedirs(folder, exist_ok=True)
    size = os.path.getsize(path)
    pieces = []
    with open(path, "rb") as source:
        offset = 0
        while offset < size or not pieces:
            data = source.read(CHUNK_SIZE)
            piece = os.path.join(folder, "%06d" % len(pieces))
            with open(piece, "wb") as out:
                out.write(data)
            pieces.append((offset, offset + len(data) >= size, piece))
            offset += len(data)
    return pieces


def inner(arguments):
    work = os.environ["QV_BENCH_WORK"]
    server = DevServer.__new__(DevServer)
    server.__dict__.update(json.loads(os.environ["QV_BENCH_SERVER"]))
    token = os.environ["QV_BENCH_TOKEN"]
    results = {}
    pid_holder = {}
    wanted = set(arguments.paths.split(","))
    sync_and_restore = arguments.files and wanted & {"sync-download", "sync-upload", "restore"}
    staged = stage_remote_folder(server, token, work, arguments) if sync_and_restore else None
    bus_call("preliminiaryTaskIsDone")
    pid_holder["pid"] = service_pid()
    baseline = memory_of(pid_holder["pid"], "VmRSS") if pid_holder["pid"] else 0

    if arguments.files and "backup" in wanted:
        folder = os.path.join(work, "data", "bench-small")
        make_files(folder, arguments.files, arguments.file_size)
        seconds, _ = back_up(server, folder, "/bench-small/", arguments.file_size, arguments.files,
                             arguments.timeout, pid_holder)
        entries = [("/curl-small/" + os.path.relpath(path, folder), 0, True, path)
                   for path in small_file_paths(folder)]
        curl_seconds = run_curl(server, token, entries, work, "small").seconds
        results["small"] = (arguments.files / seconds, arguments.files / curl_seconds)

    if arguments.large_mib and "large" in wanted:
        folder = os.path.join(work, "data", "bench-large")
        os.makedirs(folder, exist_ok=True)
        large = os.path.join(folder, "large.bin")
        size = arguments.large_mib * MIB
        with open(large, "wb") as out:
            block = os.urandom(MIB)
            for _ in range(arguments.large_mib):
                out.write(block)
        seconds, _ = back_up(server, folder, "/bench-large/large.bin", size, 1, arguments.timeout, pid_holder)
        pieces = chunk_files(large, work)
        curl_seconds = run_curl(server, token, [("/curl-large/large.bin", offset, eof, piece)
                                                for offset, eof, piece in pieces], work, "large").seconds
        shutil.rmtree(os.path.join(work, "chunks"))
        results["large"] = (size / 1e6 / seconds, size / 1e6 / curl_seconds)

    if arguments.rss_files:
        folder = os.path.join(work, "data", "bench-queued")
        make_files(folder, arguments.rss_files, 1)
        seconds, peak = back_up(server, folder, "/bench-queued/", 1, arguments.rss_files, arguments.timeout,
                                pid_holder, arguments.rss_window)
        results["rss"] = (max(0, peak - baseline) / arguments.rss_files, peak, seconds)

    if sync_and_restore:
        measure_sync_and_restore(server, token, work, arguments, wanted, staged, results)

    with open(os.path.join(work, "results.json"), "w") as out:
        json.dump(results, out)
    bus_call("close")


def report(results, arguments):
    old = {"small": 13.0, "large": 34.0}
    print("\n%-34s %12s %12s %10s %10s" % ("measure", "service", "curl", "vs curl", "vs before"))
    if "small" in results:
        service, curl = results["small"]
        print("%-34s %12.1f %12.1f %9.2fx %9.1fx" % ("%d files x %d B (files/s)" % (arguments.files,
              arguments.file_size), service, curl, service / curl, service / old["small"]))
    if "large" in results:
        service, curl = results["large"]
        print("%-34s %12.1f %12.1f %9.2fx %9.1fx" % ("one %d MiB file (MB/s)" % arguments.large_mib, service, curl,
                                                      service / curl, service / old["large"]))
    for path, title in (("sync-download", "sync: first download"), ("sync-upload", "sync: upload of a new folder"),
                        ("restore", "restore of a folder")):
        if path in results:
            service, curl = results[path][:2]
            print("%-34s %12.1f %12.1f %9.2fx" % ("%s (files/s)" % title, service, curl, service / curl))
    asking = results.get("curl-asking", {})
    for path, title, curl_run, query in (
            ("sync-download", "sync: first download", "download", "asking each file's digest"),
            ("sync-upload", "sync: upload of a new folder", "upload", "asking whether each file exists"),
            ("restore", "restore of a folder", "download", "asking each file's digest")):
        if path in results and curl_run in asking:
            service, curl = results[path][0], asking[curl_run]
            print("%-34s %12.1f %12.1f %9.2fx  (curl also %s, as the service does)"
                  % ("%s (files/s)" % title, service, curl, service / curl, query))
    for path, title in (("sync-download", "sync download: CPU ms per file"), ("sync-upload", "sync upload: CPU ms per file"),
                        ("restore", "restore: CPU ms per file")):
        if path in results.get("processor", {}):
            service, curl = results["processor"][path]
            print("%-34s %12.3f %12.3f %9.2fx  (processor time over the pass, per file)"
                  % (title, service * 1000, curl * 1000, service / curl if curl else 0.0))
    for path, title in (("sync-download", "sync: first download"), ("sync-upload", "sync: upload of a new folder")):
        if path in results:
            _, _, peak, baseline = results[path]
            print("%-34s %12.0f %12s   (%s: peak RSS %.0f MB over the pass, %.0f MB when it began: +%.0f B per file)"
                  % ("sync: peak RSS per file (B)", peak / arguments.files, "-", title.split(": ")[1], peak / 1e6,
                     baseline / 1e6, max(0, peak - baseline) / arguments.files))
    if "rss" in results:
        per_file, peak, seconds = results["rss"]
        print("%-34s %12.0f %12s   (peak RSS %.0f MB with %d files queued, watched %.0f s; 1M files: %.0f MB)"
              % ("peak RSS per queued file (bytes)", per_file, "-", peak / 1e6, arguments.rss_files, seconds,
                 per_file * 1e6 / 1e6))


def run_outer(script, arguments, inner_mark, prefix, report_results, log_requests=False):
    """Starts devserver and a private home signed in to it, then runs the script again (its inner part,
    marked by inner_mark) on a private session bus in that home, and reports what the inner part wrote."""
    work = arguments.work or tempfile.mkdtemp(prefix=prefix)
    home = os.path.join(work, "home")
    for sub in (".config", ".local/share", ".cache", "run"):
        os.makedirs(os.path.join(home, sub), exist_ok=True)
    os.chmod(home, 0o700)
    os.chmod(os.path.join(home, "run"), 0o700)
    program = arguments.devserver or os.path.join(arguments.build, "devserver", "devserver")
    server = DevServer(program, work, log_requests)
    try:
        server.start()
        token = server.token()
        write_settings(home, server.url, token)
        environment = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                           XDG_DATA_HOME=os.path.join(home, ".local/share"),
                           XDG_CACHE_HOME=os.path.join(home, ".cache"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
                           QV_EXTRA_CA_FILE=server.ca_file, QV_BENCH_WORK=work, QV_BENCH_TOKEN=token,
                           QV_BENCH_SERVER=json.dumps({k: v for k, v in server.__dict__.items() if k != "process"}))
        environment[inner_mark] = "1"
        bus = os.path.join(arguments.build, "test-session-bus.conf")
        subprocess.run(["dbus-run-session", "--config-file=" + bus, "--", sys.executable, os.path.abspath(script),
                        *sys.argv[1:]], env=environment, check=True,
                       stderr=open(os.path.join(work, "services.log"), "w"))
        with open(os.path.join(work, "results.json")) as results:
            report_results(json.load(results), arguments)
    finally:
        server.stop()
        if not arguments.work:
            shutil.rmtree(work, ignore_errors=True)


def main():
    arguments = parse_arguments()
    if os.environ.get(INNER_MARK):
        inner(arguments)
        return
    run_outer(__file__, arguments, INNER_MARK, "qv-transfer-bench-", report, arguments.log_requests)


if __name__ == "__main__":
    main()
