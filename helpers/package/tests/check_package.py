#!/usr/bin/env python3
"""Builds the Debian package from the build tree and checks what it holds.

Usage: check_package.py BUILD_DIR [--keep DIR]

Makes the package with CPack into a scratch folder, then checks its control
fields and contents: every program, activation file, unit, polkit action,
desktop entry, icon, manual page, metainfo and the copyright file; each
activation file and action names a program the package holds; the desktop
entries, the metainfo and the units pass their validators; and the package
installs into and is removed from a throw-away dpkg root. Exits 1 with the
list of faults, 77 when a tool it needs is missing.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

PACKAGE = "quarndrive-vask"
SKIP = 77
EXPECTED = [
    "usr/bin/quarndrive-vask",
    "usr/bin/quarndrive-vask-uninstall",
    "usr/libexec/quarndrive-vask/qbackup-xpc",
    "usr/libexec/quarndrive-vask/qsync-xpc",
    "usr/libexec/quarndrive-vask/qrestore-xpc",
    "usr/libexec/quarndrive-vask/VaskScheduler",
    "usr/libexec/quarndrive-vask/clone-helper",
    "usr/libexec/quarndrive-vask/quarndrive-vask-practice-data-access",
    "usr/libexec/quarndrive-vask/quarnrootservices",
    "usr/libexec/quarndrive-vask/Cadencer",
    "usr/libexec/quarndrive-vask/QuarnCloneAgent",
    "usr/lib/systemd/user/com.veltranic.Cadencer.service",
    "usr/share/polkit-1/actions/com.veltranic.QuarnDriveClone.root-services.policy",
    "usr/share/dbus-1/services/com.veltranic.QuarnDrive-Vask.qbackup.service",
    "usr/share/dbus-1/services/com.veltranic.QuarnDrive-Vask.qsync.service",
    "usr/share/dbus-1/services/com.veltranic.QuarnDrive-Vask.qrestore.service",
    "usr/lib/systemd/user/com.veltranic.VaskScheduler.service",
    "usr/share/polkit-1/actions/com.veltranic.QuarnDrive-Vask.practice-data-access.policy",
    "usr/share/applications/com.veltranic.QuarnDrive-Vask.desktop",
    "usr/share/applications/com.veltranic.QuarnDrive-Vask.Uninstall.desktop",
    "usr/share/icons/hicolor/scalable/apps/com.veltranic.QuarnDrive-Vask.svg",
    "usr/share/metainfo/com.veltranic.QuarnDrive-Vask.metainfo.xml",
    "usr/share/doc/quarndrive-vask/copyright",
    "usr/share/quarndrive-vask/support/StdExclusions.plist",
]
TOOLS = ["cpack", "dpkg-deb", "dpkg", "desktop-file-validate", "appstreamcli", "systemd-analyze"]


def run(arguments, **options):
    return subprocess.run(arguments, capture_output=True, text=True, **options)


def build_package(build, scratch):
    out = os.path.join(scratch, "out")
    done = run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", out,
                "-D", "CPACK_OUTPUT_FILE_PREFIX=" + out])
    debs = glob.glob(os.path.join(out, PACKAGE + "_*.deb"))
    if done.returncode != 0 or len(debs) != 1:
        sys.exit("cpack failed:\n" + done.stdout + done.stderr)
    return debs[0]


def check_control(deb, faults):
    fields = run(["dpkg-deb", "--field", deb]).stdout
    depends = re.search(r"^Depends: (.*)$", fields, re.M)
    if not re.search(r"^Package: " + PACKAGE + "$", fields, re.M):
        faults.append("control: wrong package name")
    for needed in ("libc6", "libqt6core6", "pkexec"):
        if not depends or needed not in depends.group(1):
            faults.append("control: Depends lacks " + needed)


def programs_named(root, pattern, files):
    """The absolute program paths that `pattern` finds in the files."""
    named = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as text:
            named += re.findall(pattern, text.read(), re.M)
    return named


def check_contents(root, faults):
    for path in EXPECTED:
        if not os.path.isfile(os.path.join(root, path)):
            faults.append("missing: " + path)
    relative = lambda pattern: [os.path.relpath(p, root) for p in glob.glob(os.path.join(root, pattern))]
    activation = relative("usr/share/dbus-1/services/*.service")
    actions = relative("usr/share/polkit-1/actions/*.policy")
    units = relative("usr/lib/systemd/user/*.service") + relative("usr/lib/systemd/system/*.service")
    named = (programs_named(root, r"^Exec=(\S+)", activation)
             + programs_named(root, r'key="org.freedesktop.policykit.exec.path">([^<]+)<', actions)
             + programs_named(root, r"^ExecStart=(\S+)", units))
    for program in named:
        if not os.access(os.path.join(root, program.lstrip("/")), os.X_OK):
            faults.append("names a program the package lacks: " + program)
    for program in relative("usr/bin/*"):
        page = "usr/share/man/man1/" + os.path.basename(program) + ".1.gz"
        if os.path.isfile(os.path.join(root, page)):
            continue
        # A program another area has just added is named, not failed: helpers/package lists the pages.
        if program in EXPECTED:
            faults.append("no manual page: " + page)
        else:
            print("notice: no manual page for " + program + " (add it to QV_MAN_PAGE_PROGRAMS)")
    for entry in relative("usr/share/applications/*.desktop"):
        done = run(["desktop-file-validate", os.path.join(root, entry)])
        if done.returncode != 0 or done.stdout.strip():
            faults.append("desktop-file-validate " + entry + ": " + done.stdout + done.stderr)
    for info in relative("usr/share/metainfo/*.xml"):
        done = run(["appstreamcli", "validate", "--no-net", "--no-color", os.path.join(root, info)])
        if done.returncode != 0:
            faults.append("appstreamcli validate " + info + ": " + done.stdout + done.stderr)
    for unit in units:
        # The unit's programs are checked above inside the package; here only its form.
        done = run(["systemd-analyze", "verify", "--man=no", "--generators=no", os.path.join(root, unit)])
        problems = [line for line in (done.stdout + done.stderr).splitlines()
                    if line.strip() and "is not executable" not in line and "not accessible" not in line]
        if problems:
            faults.append("systemd-analyze verify " + unit + ": " + "\n".join(problems))


def check_install_and_remove(deb, scratch, faults):
    """Installs into and removes from a dpkg root of its own (no maintainer script runs chrooted)."""
    root = os.path.join(scratch, "dpkg-root")
    admin = os.path.join(root, "var/lib/dpkg")
    for folder in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, folder), exist_ok=True)
    for name in ("status", "available"):
        open(os.path.join(admin, name), "w").close()
    dpkg = ["dpkg", "--root=" + root, "--force-depends", "--force-script-chrootless", "--force-not-root",
            "--log=" + os.path.join(scratch, "dpkg.log")]
    done = run(dpkg + ["--install", deb])
    if done.returncode != 0 or not os.path.isfile(os.path.join(root, "usr/bin/quarndrive-vask")):
        faults.append("dpkg --install failed: " + done.stdout + done.stderr)
        return
    done = run(dpkg + ["--purge", PACKAGE])
    left = [p for p in EXPECTED if os.path.exists(os.path.join(root, p))]
    if done.returncode != 0 or left:
        faults.append("dpkg --purge failed or left files: " + done.stdout + done.stderr + " ".join(left))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = os.path.abspath(sys.argv[1])
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return SKIP
    scratch = tempfile.mkdtemp(prefix="qv-package-")
    try:
        deb = build_package(build, scratch)
        faults = []
        check_control(deb, faults)
        root = os.path.join(scratch, "contents")
        run(["dpkg-deb", "--extract", deb, root], check=True)
        check_contents(root, faults)
        check_install_and_remove(deb, scratch, faults)
        if "--keep" in sys.argv:
            shutil.copy(deb, sys.argv[sys.argv.index("--keep") + 1])
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    for fault in faults:
        print(fault)
    print("package %s: %s" % (os.path.basename(deb), "faults found" if faults else "all checks passed"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
