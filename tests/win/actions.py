#!/usr/bin/env python3
"""The installer's actions under Wine, on installers built with `zem sfx`: the remembered
destination (SavePath) in Wine's registry over two runs.

    actions.py --wine-run W --module M --driver D --zem ZEM [--only NAME]
"""
import argparse
import os
import shutil
import sys
import tempfile

import run_module as rm
from run_module import Case, Failure, expect

SAVED_KEY = "HKCU\\Software\\Tolvane SFX"


def reg(work, *arguments):
    """(exit code, output) of Wine's reg tool."""
    return rm.run(["reg"] + list(arguments), work)


def remembered(work, value):
    """The text stored under value, or None."""
    code, output = reg(work, "query", SAVED_KEY, "/v", value)
    if code != 0:
        return None
    for line in output.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[0] == value and parts[1] == "REG_SZ":
            return parts[2].strip()
    return None


def save_path(work):
    """The first run installs into a folder the user typed, which is stored under the name of
    the script's Path folder; the second run proposes it; without SavePath nothing is read."""
    reg(work, "delete", SAVED_KEY, "/f")
    script = "SavePath\r\nPath=.\\Sub\\App\r\n"
    rm.run_case(work, Case("first-run", script=script, switches=[], steps=["start:1:Other"],
                           dest="Other"))
    stored = remembered(work, "Sub%App")
    expect(stored == "Other", "stored %r under Sub%%App" % stored)
    rm.run_case(work, Case("second-run", script=script, switches=[],
                           steps=["start:0", "start:2"], exit_code=255, installed=False,
                           check=rm.check_destination("Other")))
    rm.run_case(work, Case("without-save-path", script="Path=.\\Sub\\App\r\n", switches=[],
                           steps=["start:0", "start:2"], exit_code=255, installed=False,
                           check=rm.check_destination("Sub\\App")))
    # A destination from -D is not remembered: there is no Path folder to file it under.
    reg(work, "delete", SAVED_KEY, "/f")
    rm.run_case(work, Case("switch-destination", script=script, switches=["-S", "-Dout"]))
    expect(remembered(work, "Sub%App") is None, "a -D destination was remembered")


CHECKS = [("save-path", save_path)]


def main():
    parser = argparse.ArgumentParser()
    for name in ("--wine-run", "--module", "--driver", "--zem"):
        parser.add_argument(name, required=True)
    parser.add_argument("--only")
    args = parser.parse_args()
    for name in ("wine_run", "module", "driver", "zem"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.locale = None
    rm.ARGS = args
    selected = [(n, c) for n, c in CHECKS if not args.only or n == args.only]
    failures = []
    work = tempfile.mkdtemp(prefix="zemsfx-actions-")
    try:
        for name, check in selected:
            print("== " + name)
            try:
                for entry in os.listdir(work):
                    path = os.path.join(work, entry)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                check(work)
            except Failure as e:
                failures.append("%s: %s" % (name, e))
                print("  FAIL: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d action checks passed" % (len(selected) - len(failures), len(selected)))
    return 0 if selected and not failures else 1


if __name__ == "__main__":
    sys.exit(main())
