#!/usr/bin/env python3
"""DLLs planted next to an installer under the names of system DLLs must never be loaded.

    planted_dlls.py --wine-run W --module M --driver D --zem ZEM --planted DLL --control EXE

The planted DLL leaves "<name>.loaded" next to itself when it starts. Wine is told to prefer
native copies of those names (n,b), so only the module's own restriction of the DLL search
keeps them out. First the control, a plain program that loads version.dll and riched20.dll by
bare name, must pick the planted copies up, or the test proves nothing: then it skips (77)
and says why. Then the installer runs silent and with its dialogs (licence, Install): it must
install exactly the tree and leave no marker.

One exception, said out loud in the output: Wine's own user32 imports version.dll, so every
program that imports user32 (the module does) maps a planted version.dll before its first
instruction, where nothing the program does can prevent it (Windows' user32 has no such
import). The control run with --none, which loads nothing itself, shows which names Wine
pulls in that way; those are not held against the installer, every other name is.
"""
import os
import shutil
import sys
import tempfile

import run_module
from run_module import Failure, expect, fresh, tree_of, write_tree

PLANTED = ["riched20.dll", "riched32.dll", "version.dll", "uxtheme.dll", "comctl32.dll",
           "shlwapi.dll", "userenv.dll", "dwmapi.dll"]
SKIP = 77

LICENSE = "License=Terms\r\n{\r\nPlanted DLLs must stay unused.\r\n}\r\n"


def markers(folder):
    """{planted DLL name: [program paths that started it]}."""
    found = {}
    for name in os.listdir(folder):
        if name.endswith(".loaded"):
            with open(os.path.join(folder, name), "rb") as f:
                programs = f.read().decode("utf-16-le", "replace").split("\n")
            found[name[:-len(".loaded")]] = [p for p in programs if p]
    return found


def clear_markers(folder):
    for name in markers(folder):
        os.remove(os.path.join(folder, name + ".loaded"))


def plant(work):
    for name in PLANTED:
        shutil.copyfile(run_module.ARGS.planted, os.path.join(work, name))


def main():
    args = run_module.parse_path_arguments(
        "--wine-run", "--module", "--driver", "--zem", "--planted", "--control")
    args.locale = None
    # Added to the overrides that wine-run always sets (mscoree, mshtml).
    os.environ["WINEDLLOVERRIDES"] = ",".join(n[:-4] for n in PLANTED) + "=n,b"

    work = tempfile.mkdtemp(prefix="zemsfx-planted-")
    try:
        plant(work)
        shutil.copyfile(args.control, os.path.join(work, "plain_loader.exe"))
        code, output = run_module.run(["plain_loader.exe", "--none"], work)
        before_start = set(markers(work))
        print("control loading nothing:\n%s  exit %d, planted DLLs started: %s"
              % (run_module.indent(output), code, markers(work)))
        clear_markers(work)
        code, output = run_module.run(["plain_loader.exe"], work)
        found = markers(work)
        print("control loading version.dll and riched20.dll by name:\n%s  exit %d, "
              "planted DLLs started: %s" % (run_module.indent(output), code, found))
        if not {"version.dll", "riched20.dll"} <= set(found):
            print("SKIP: Wine did not load the planted version.dll and riched20.dll into a "
                  "plain program even with WINEDLLOVERRIDES=%s, so a missing protection "
                  "would go unseen" % os.environ["WINEDLLOVERRIDES"])
            return SKIP
        os.remove(os.path.join(work, "plain_loader.exe"))
        clear_markers(work)
        if before_start:
            print("NOT JUDGED: %s, which Wine's own system DLLs import, so that every program "
                  "importing user32 starts the planted copy before its first instruction"
                  % sorted(before_start))

        failures = []
        for what, script, switches, steps in (
                ("silent", None, ["-S", "-Dout"], []),
                ("dialogs", LICENSE, ["-Dout"], ["license:1", "start:1"])):
            print("== " + what)
            try:
                run_installer(work, script, switches, steps, before_start)
            except Failure as e:
                failures.append("%s: %s" % (what, e))
                print("  FAIL: %s" % e)
        for f in failures:
            print("FAIL " + f)
        print("%d passed, %d failed" % (2 - len(failures), len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_installer(work, script, switches, steps, before_start):
    out = fresh(work, "out")
    src = fresh(work, "src")
    write_tree(src, run_module.TREE)
    arguments = ["-o", "setup.exe", "--module", run_module.ARGS.module]
    if script is not None:
        with open(os.path.join(work, "script.txt"), "wb") as f:
            f.write(script.encode("utf-8"))
        arguments += ["--script", "script.txt"]
    run_module.zem_sfx(work, arguments + ["src/app"])
    code, _ = run_module.drive(work, "setup.exe", switches, steps)
    found = markers(work)
    clear_markers(work)
    print("  planted DLLs started: %s" % found)
    loaded = sorted(set(found) - before_start)
    expect(not loaded, "planted DLLs were loaded: %s" % {n: found[n] for n in loaded})
    expect(code == 0, "exit code %d, expected 0" % code)
    files, _ = tree_of(out)
    expect(files == run_module.TREE, "installed %s" % sorted(files))
    extra = set(os.listdir(work)) - set(PLANTED) - {"out", "src", "setup.exe", "script.txt"}
    expect(not extra, "written outside the destination: %s" % sorted(extra))


if __name__ == "__main__":
    sys.exit(main())
