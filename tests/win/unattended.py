#!/usr/bin/env python3
"""Unattended installers: with -U (or built by `zem sfx --unattended`) no window ever waits
for a person. The driver is given no steps, so any box, prompt or dialog left open would hold
the installer until the driver gives up (251); every run must instead end by itself with the
exit code that tells what happened.

    unattended.py RUNNER --module M --driver D --zem ZEM --manifest J [--only NAME[,NAME...]]

RUNNER as for run_module.py.
"""
import hashlib
import json
import os
import sys

import run_module as rm
from run_module import Case, Failure, expect

# Short enough that a wait shows up as a failure quickly, long enough for Wine's start.
DRIVER_TIMEOUT = ["--timeout-ms", "60000"]


def conformance(work, manifest, group):
    """Every archive of group installed with -U and no steps, each in a folder of its own and
    all in one batch: the manifest's exit code and files (hostile names: nothing outside the
    destination)."""
    base = os.path.dirname(manifest)
    with open(manifest) as f:
        entries = [e for e in json.load(f) if e["group"] == group
                   and not e["file"].endswith(".exe")]
    expect(entries, "no archives of group %s" % group)
    jobs = []
    for number, entry in enumerate(entries):
        folder = "%02d" % number
        os.makedirs(os.path.join(work, folder, "out"))
        name = rm.plain_installer(os.path.join(work, folder), "setup.exe",
                                  os.path.join(base, entry["file"]))
        switches = ["-U", "-Dout"] + (["-p" + entry["password"]] if entry.get("password") else [])
        jobs.append(rm.driver_job(folder, name, switches, DRIVER_TIMEOUT))
    failures = []
    for entry, (folder, _), (code, _) in zip(entries, jobs, rm.drive_all(work, jobs)):
        try:
            check_conformance(os.path.join(work, folder), entry, code)
        except Failure as e:
            failures.append("%s: %s" % (entry["file"], e))
    expect(not failures, "; ".join(failures))


def check_conformance(folder, entry, code):
    expect(sorted(os.listdir(folder)) == ["out", "setup.exe"],
           "written outside: %s" % os.listdir(folder))
    if entry["group"] == "hostile":
        expect(code in (0, 1, 9), "exit code %d" % code)
        return
    expect(code == entry["exit_code"], "exit code %d, expected %d" % (code, entry["exit_code"]))
    files, _ = rm.tree_of(os.path.join(folder, "out"))
    wanted = {f["name"]: f["sha256"] for f in entry["files"]}
    got = {n: hashlib.sha256(d).hexdigest() for n, d in files.items()}
    expect(got == wanted, "files %s, expected %s" % (sorted(got), sorted(wanted)))


LICENSE = "License=Terms\r\n{\r\nAgree.\r\n}\r\n"
OLD = {"app/readme.txt": (b"old\r\n", False)}


def cases():
    return [
        # The summary box after a create error is answered unseen and the dialog closes.
        Case("create-error-closes-itself", switches=["-U", "-Dout"], script="Overwrite=1\r\n",
             folders_in_the_way=["app/readme.txt"], steps=DRIVER_TIMEOUT, exit_code=9,
             installed=None),
        # The same with the dialog on screen (-S2): it closes itself too.
        Case("visible-dialog-closes-itself", switches=["-U", "-S2", "-Dout"],
             script="Overwrite=1\r\n", folders_in_the_way=["app/readme.txt"],
             steps=DRIVER_TIMEOUT, exit_code=9, installed=None),
        # The replace prompt takes its default, Yes.
        Case("replace-prompt-default", switches=["-U", "-Dout"], script="Overwrite=0\r\n",
             existing=OLD, steps=DRIVER_TIMEOUT),
        # A licence shown with the dialog (-S2) is accepted unseen.
        Case("license-accepted-unseen", switches=["-U", "-S2", "-Dout"], script=LICENSE,
             steps=DRIVER_TIMEOUT),
        # A destination that cannot be made: the folder box unseen, a warning.
        Case("unusable-destination", existing={"blocker": (b"x", False)},
             switches=["-U", "-Dout\\blocker\\sub"], steps=DRIVER_TIMEOUT, exit_code=1,
             installed=None),
    ]


def built_unattended(work):
    """zem sfx --unattended: started without any switch, the installer still runs hidden and
    never waits; the errors' summary box is answered and the exit code is 9."""
    case = Case("built-unattended", switches=["-Dout"], script="Overwrite=1\r\n",
                folders_in_the_way=["app/readme.txt"], steps=DRIVER_TIMEOUT, exit_code=9,
                installed=None)
    real_sfx = rm.zem_sfx
    rm.zem_sfx = lambda w, arguments, locale=None: real_sfx(w, ["--unattended"] + arguments,
                                                            locale)
    try:
        rm.run_case(work, case)
    finally:
        rm.zem_sfx = real_sfx
    # Without --unattended the same installer waits at its summary box.
    case = Case("built-attended", switches=["-Dout"], script="Overwrite=1\r\n",
                folders_in_the_way=["app/readme.txt"], steps=["--timeout-ms", "20000"],
                exit_code=251, installed=None)
    rm.run_case(work, case)


def main():
    args = rm.parse_path_arguments("--module", "--driver", "--zem", "--manifest",
                                   optional=("--only",))
    args.locale = None
    checks = [("conformance-damaged", lambda work: conformance(work, args.manifest, "damaged")),
              ("conformance-hostile", lambda work: conformance(work, args.manifest, "hostile")),
              ("built-unattended", built_unattended)]
    checks += [(c.name, lambda work, c=c: rm.run_case(work, c)) for c in cases()]
    return rm.run_checks("unattended", "zemsfx-unattended-", checks, args.only)


if __name__ == "__main__":
    sys.exit(main())
