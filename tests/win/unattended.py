#!/usr/bin/env python3
"""Unattended installers under Wine: with -U (or built by `zem sfx --unattended`) no window
ever waits for a person. The driver is given no steps, so any box, prompt or dialog left
open would hold the installer until the driver gives up (251); every run must instead end
by itself with the exit code that tells what happened.

    unattended.py --wine-run W --module M --driver D --zem ZEM --manifest J
"""
import argparse
import hashlib
import json
import os
import shutil
import sys
import tempfile

import run_module as rm
from run_module import Case, Failure, expect

# Short enough that a wait shows up as a failure quickly, long enough for Wine's start.
DRIVER_TIMEOUT = ["--timeout-ms", "60000"]


def conformance(work, manifest, group):
    """Every archive of group installed with -U and no steps: the manifest's exit code and
    files (hostile names: nothing outside the destination)."""
    base = os.path.dirname(manifest)
    with open(manifest) as f:
        entries = [e for e in json.load(f) if e["group"] == group
                   and not e["file"].endswith(".exe")]
    expect(entries, "no archives of group %s" % group)
    for entry in entries:
        print("-- %s" % entry["file"])
        out = rm.fresh(work, "out")
        name = rm.plain_installer(work, "setup.exe", os.path.join(base, entry["file"]))
        switches = ["-U", "-Dout"] + (["-p" + entry["password"]] if entry.get("password") else [])
        code, _ = rm.drive(work, name, switches, DRIVER_TIMEOUT)
        expect(sorted(os.listdir(work)) == ["out", name], "written outside: %s" % os.listdir(work))
        files, dirs = rm.tree_of(out)
        if group == "hostile":
            expect(code in (0, 1, 9), "%s: exit code %d" % (entry["file"], code))
            continue
        expect(code == entry["exit_code"],
               "%s: exit code %d, expected %d" % (entry["file"], code, entry["exit_code"]))
        wanted = {f["name"]: f["sha256"] for f in entry["files"]}
        got = {n: hashlib.sha256(d).hexdigest() for n, d in files.items()}
        expect(got == wanted, "%s: files %s, expected %s" % (entry["file"], sorted(got),
                                                            sorted(wanted)))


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
    parser = argparse.ArgumentParser()
    for name in ("--wine-run", "--module", "--driver", "--zem", "--manifest"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    for name in vars(args):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.locale = None
    rm.ARGS = args
    failures = []
    work = tempfile.mkdtemp(prefix="zemsfx-unattended-")
    checks = [("conformance-damaged", lambda: conformance(work, args.manifest, "damaged")),
              ("conformance-hostile", lambda: conformance(work, args.manifest, "hostile")),
              ("built-unattended", lambda: built_unattended(work))]
    checks += [(c.name, lambda c=c: rm.run_case(work, c)) for c in cases()]
    try:
        for name, check in checks:
            print("== " + name)
            try:
                for entry in os.listdir(work):
                    path = os.path.join(work, entry)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                check()
            except Failure as e:
                failures.append("%s: %s" % (name, e))
                print("  FAIL: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d unattended checks passed" % (len(checks) - len(failures), len(checks)))
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main())
