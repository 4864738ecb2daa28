#!/usr/bin/env python3
"""DLLs planted next to an installer under the names of system DLLs must never be loaded.

    planted_dlls.py RUNNER --module M --driver D --zem ZEM --planted DLL --control EXE

RUNNER as for run_module.py. The planted DLL adds the path of the program that started it to
"<name>.loaded" next to itself. Wine is told to prefer native copies of those names (n,b), so
only the module's own restriction of the DLL search keeps them out. All programs run in one
folder with the planted DLLs, one after the other (one batch of the driver). The control, a
plain program that loads version.dll and riched20.dll by bare name, must pick the planted
copies up, or the test proves nothing: then it skips (77) and says why (in the virtual
machine, whose Wine never changes, it fails instead). The installer runs silent and with its
dialogs (licence, Install): it must install exactly the tree and start no planted DLL.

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
import runners
from run_module import Failure, expect, fresh, tree_of, write_tree

PLANTED = ["riched20.dll", "riched32.dll", "version.dll", "uxtheme.dll", "comctl32.dll",
           "shlwapi.dll", "userenv.dll", "dwmapi.dll"]
SKIP = 77

LICENSE = "License=Terms\r\n{\r\nPlanted DLLs must stay unused.\r\n}\r\n"


def markers(folder):
    """{program file name (lower case): set of planted DLL names it started}."""
    found = {}
    for name in os.listdir(folder):
        if name.endswith(".loaded"):
            with open(os.path.join(folder, name), "rb") as f:
                programs = f.read().decode("utf-16-le", "replace").split("\n")
            for program in filter(None, programs):
                program = program.replace("\\", "/").rsplit("/", 1)[-1].lower()
                found.setdefault(program, set()).add(name[:-len(".loaded")])
    return found


def plant(work):
    for name in PLANTED:
        shutil.copyfile(run_module.ARGS.planted, os.path.join(work, name))


# Every program runs in the folder of the planted DLLs under a name of its own, so that the
# markers tell which program started which DLL.
INSTALLERS = (
    ("silent", "setup-silent.exe", None, ["-S", "-Doutsilent"], []),
    ("dialogs", "setup-dialogs.exe", LICENSE, ["-Doutdialogs"], ["license:1", "start:1"]),
)
CONTROL_IDLE, CONTROL = "control-idle.exe", "control.exe"


def main():
    args = run_module.parse_path_arguments(
        "--module", "--driver", "--zem", "--planted", "--control")
    args.locale = None
    # Added to the overrides that wine-run always sets (mscoree, mshtml).
    os.environ["WINEDLLOVERRIDES"] = ",".join(n[:-4] for n in PLANTED) + "=n,b"

    work = tempfile.mkdtemp(prefix="zemsfx-planted-")
    try:
        plant(work)
        shutil.copyfile(args.control, os.path.join(work, CONTROL_IDLE))
        shutil.copyfile(args.control, os.path.join(work, CONTROL))
        jobs = [run_module.driver_job(".", CONTROL_IDLE, ["--none"]),
                run_module.driver_job(".", CONTROL, [])]
        for _, installer, script, switches, steps in INSTALLERS:
            build_installer(work, installer, script)
            jobs.append(run_module.driver_job(".", installer, switches, steps))
        results = run_module.drive_all(work, jobs)
        found = markers(work)
        print("planted DLLs started, by program: %s" % found)
        before_start = found.get(CONTROL_IDLE, set())
        print("control loading nothing: exit %d, planted DLLs started: %s"
              % (results[0][0], sorted(before_start)))
        print("control loading version.dll and riched20.dll by name: exit %d, planted DLLs "
              "started: %s" % (results[1][0], sorted(found.get(CONTROL, set()))))
        if not {"version.dll", "riched20.dll"} <= found.get(CONTROL, set()):
            why = ("Wine did not load the planted version.dll and riched20.dll into a plain "
                   "program even with WINEDLLOVERRIDES=%s, so a missing protection would go "
                   "unseen" % os.environ["WINEDLLOVERRIDES"])
            if isinstance(run_module.RUNNER, runners.VmRunner):
                # The machine's Wine is always the same one: there this is a broken test.
                print("FAIL: " + why)
                return 1
            print("SKIP: " + why)
            return SKIP
        if before_start:
            print("NOT JUDGED: %s, which Wine's own system DLLs import, so that every program "
                  "importing user32 starts the planted copy before its first instruction"
                  % sorted(before_start))

        failures = []
        for (what, installer, _, switches, _), (code, _) in zip(INSTALLERS, results[2:]):
            print("== " + what)
            try:
                check_installer(work, installer, switches[-1][2:], code,
                                found.get(installer, set()) - before_start)
            except Failure as e:
                failures.append("%s: %s" % (what, e))
                print("  FAIL: %s" % e)
        try:
            made = set(os.listdir(work)) - set(PLANTED) - {CONTROL_IDLE, CONTROL}
            made -= {name + ".loaded" for name in PLANTED}
            made -= {i[1] for i in INSTALLERS} | {i[3][-1][2:] for i in INSTALLERS}
            made -= {"src", "script.txt"}
            expect(not made, "written outside the destinations: %s" % sorted(made))
        except Failure as e:
            failures.append("folder: %s" % e)
            print("  FAIL: %s" % e)
        for f in failures:
            print("FAIL " + f)
        print("%d passed, %d failed" % (3 - len(failures), len(failures)))
        return 1 if failures else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def build_installer(work, name, script):
    src = fresh(work, "src")
    write_tree(src, run_module.TREE)
    arguments = ["-o", name, "--module", run_module.ARGS.module]
    if script is not None:
        with open(os.path.join(work, "script.txt"), "wb") as f:
            f.write(script.encode("utf-8"))
        arguments += ["--script", "script.txt"]
    run_module.zem_sfx(work, arguments + ["src/app"])


def check_installer(work, installer, out, code, loaded):
    expect(not loaded, "planted DLLs were loaded: %s" % sorted(loaded))
    expect(code == 0, "exit code %d, expected 0" % code)
    files, _ = tree_of(os.path.join(work, out))
    expect(files == run_module.TREE, "installed %s" % sorted(files))


if __name__ == "__main__":
    sys.exit(main())
