#!/usr/bin/env python3
"""The installer's actions under Wine, on installers built with `zem sfx`: the remembered
destination (SavePath) in Wine's registry over two runs; Setup and Presetup starting
marker_program.exe (packed into the installer or there before), which writes how it was
started next to itself.

    actions.py --wine-run W --module M --driver D --zem ZEM --marker EXE [--only NAME]
"""
import argparse
import os
import shutil
import sys
import tempfile
import time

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


def marker_lines(path):
    """{key: [values]} of a marker file, or None when the program never ran."""
    if not os.path.exists(path):
        return None
    found = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key, _, value = line.partition("=")
            found.setdefault(key, []).append(value)
    return found


def wait_for_marker(path, key, seconds=30):
    """The marker once it has a line of key (the program runs on after the installer)."""
    deadline = time.time() + seconds
    while True:
        lines = marker_lines(path)
        if lines and key in lines:
            return lines
        expect(time.time() < deadline, "%s never got %s" % (path, key))
        time.sleep(0.1)


def program_cases():
    marker = open(rm.ARGS.marker, "rb").read()
    tree = dict(rm.TREE, **{"app/setup.exe": marker, "app/my app/set up.exe": marker,
                            "app/run.bat": b'@echo %* > "%~dp0bat.marker"\r\n'})
    there = {"app/setup.exe": (marker, False)}

    def ran(program, args, ended=True):
        """program (below out/) ran once in the destination with args; when ended, the
        installer waited for its end."""
        def check(output, out):
            path = os.path.join(out, program + ".marker")
            # A program not waited for may write its first lines after the installer ended.
            lines = marker_lines(path) if ended else wait_for_marker(path, "start")
            expect(lines is not None, "%s did not run" % program)
            expect(lines["args"] == [args], "%s got %r, expected %r" % (program, lines["args"],
                                                                         args))
            expect(lines["cwd"][0].lower().endswith("\\out"), "current folder %r" % lines["cwd"])
            if ended:
                expect("end" in lines, "the installer did not wait for %s" % program)
            else:
                expect("end" not in lines, "the installer waited for %s" % program)
                wait_for_marker(path, "end")
        return check

    def not_run(output, out):
        markers = [n for n in rm.tree_of(out)[0] if n.endswith(".marker")]
        expect(not markers, "ran: %s" % markers)

    def logged_exit_code(output, out):
        ran("app/setup.exe", "--sleep 1500 --exit 7")(output, out)
        table = rm.strings_table()
        start = rm.report(output, "start")
        wanted = table[140].replace("%s", "7")
        expect(start and wanted in start[-1]["text"], "log %r lacks %r" %
               (start[-1]["text"] if start else None, wanted))

    def bat_ran(output, out):
        path = os.path.join(out, "app", "bat.marker")
        deadline = time.time() + 30
        while not (os.path.exists(path) and b"one two" in open(path, "rb").read()):
            expect(time.time() < deadline, "run.bat did not run with its parameters")
            time.sleep(0.1)

    def case(name, script, check, switches=("-S", "-Dout"), **more):
        return Case(name, script=script, switches=switches, tree=tree, installed=None,
                    check=check, **more)
    return [
        # Without TempMode the installer does not wait for Setup (which sleeps 4 s).
        case("setup-parameters", "Setup=app\\setup.exe /silent --sleep 4000",
             ran("app/setup.exe", "/silent --sleep 4000", ended=False)),
        case("setup-sp-replaces-parameters", "Setup=app\\setup.exe /silent",
             ran("app/setup.exe", "--sleep 4000 -q", ended=False),
             switches=["-S", "-Dout", "-SP--sleep 4000 -q"]),
        case("setup-quoted-name-with-blank",
             'Setup="app\\my app\\set up.exe" /x a --sleep 4000',
             ran("app/my app/set up.exe", "/x a --sleep 4000", ended=False)),
        case("setup-slash-ends-name", "Setup=app\\setup.exe/s --sleep 4000",
             ran("app/setup.exe", "/s --sleep 4000", ended=False)),
        case("setup-not-an-exe", "Setup=app\\run.bat one two", bat_ran),
        case("presetup-missing", "Presetup=app\\missing.exe\r\nPresetup=app\\missing",
             not_run),
        case("presetup-waits-and-logs-exit-code",
             "Overwrite=1\r\nPresetup=app\\setup.exe --sleep 1500 --exit 7",
             logged_exit_code, existing=there, folders_in_the_way=["app/readme.txt"],
             steps=["msgbox:1", "start:1"], exit_code=9, locale="zh_CN.UTF-8"),
        case("presetup-name-without-exe", "Overwrite=1\r\nPresetup=app\\setup", ran("app/setup.exe", ""),
             existing=there),
        # Errors in the extraction: Setup does not run.
        case("setup-not-after-errors", "Overwrite=1\r\nSetup=app\\setup.exe", not_run,
             folders_in_the_way=["app/readme.txt"], steps=["msgbox:1", "start:1"], exit_code=9),
    ]


def programs(work):
    failures = []
    for case in program_cases():
        if rm.ARGS.only_case and case.name != rm.ARGS.only_case:
            continue
        print("-- " + case.name)
        try:
            rm.run_case(work, case)
        except Failure as e:
            failures.append("%s: %s" % (case.name, e))
            print("  FAIL: %s" % e)
    expect(not failures, "; ".join(failures))


def unix_path(windows_path):
    """The host path of a C:\\ path in the test's Wine prefix (folders matched without case)."""
    prefix = os.environ.get("ZEM_WINEPREFIX") or os.path.join(
        os.path.dirname(rm.ARGS.wine_run), "..", "build", "wine", "en_US_UTF_8")
    path = os.path.join(prefix, "drive_c")
    for part in windows_path.split("\\")[1:]:
        if not part:
            continue
        names = {n.lower(): n for n in os.listdir(path)} if os.path.isdir(path) else {}
        path = os.path.join(path, names.get(part.lower(), part))
    return path


def temp_folders(temp):
    return sorted(n for n in os.listdir(temp) if n.lower().startswith("zemsfx"))


def temp_mode(work):
    """TempMode: the files go to the next free ZemSFX<n> under the temp directory, Setup runs
    there and is waited for, and the folder is gone when the installer has ended; a No to
    the question leaves nothing and gives 255."""
    code, output = rm.run(["cmd", "/c", "echo %TEMP%"], work)
    temp = unix_path(output.strip().splitlines()[-1].strip())
    expect(os.path.isdir(temp), "no temp directory at %s" % temp)
    # Beside the work folder: Setup's own folder is removed, and the work folder is checked.
    marker_file = work.rstrip("/") + "-temp.marker"
    os.environ["ZEM_MARKER"] = "Z:" + marker_file.replace("/", "\\")
    marker = open(rm.ARGS.marker, "rb").read()
    tree = dict(rm.TREE, **{"app/setup.exe": marker})
    before = temp_folders(temp)
    expect(not any(n.lower() == "zemsfx0" for n in before), "ZemSFX0 left by someone: %s" % before)

    def setup_ran_in(folder):
        def check(output, out):
            lines = marker_lines(marker_file)
            expect(lines is not None, "Setup did not run")
            expect(lines["cwd"][0].lower().endswith("\\" + folder.lower()),
                   "Setup ran in %r, expected %s" % (lines["cwd"], folder))
            expect("end" in lines, "the installer did not wait for Setup in TempMode")
            expect(folder not in temp_folders(temp), "%s left behind" % folder)
        return check

    script = "TempMode\r\nSetup=app\\setup.exe --sleep 500\r\n"
    try:
        rm.run_case(work, Case("temp-folder", script=script, switches=[], tree=tree,
                               installed=None, check=setup_ran_in("ZemSFX0")))
        expect(temp_folders(temp) == before, "left in the temp directory: %s" % temp_folders(temp))
        # A ZemSFX0 made by someone else is passed over, and kept.
        os.remove(marker_file)
        os.makedirs(os.path.join(temp, "ZemSFX0"))
        rm.run_case(work, Case("temp-folder-taken", script=script, switches=[], tree=tree,
                               installed=None, check=setup_ran_in("ZemSFX1")))
        expect(temp_folders(temp) == sorted(before + ["ZemSFX0"]),
               "temp directory holds %s" % temp_folders(temp))
        os.rmdir(os.path.join(temp, "ZemSFX0"))
        os.remove(marker_file)
        # The question's No: nothing extracted, no folder left, exit code 255.
        def asked(output, out):
            boxes = rm.report(output, "msgbox")
            expect(boxes and boxes[0]["caption"] == "Installer" and
                   boxes[0]["text"] == "Proceed?\nReally?", "question %r" % boxes)
            expect(not os.path.exists(marker_file), "Setup ran after No")
        rm.run_case(work, Case("temp-question-no",
                               script="TempMode=Proceed?\\nReally?@Installer\r\n" + script,
                               switches=[], tree=tree, steps=["msgbox:7"], exit_code=255,
                               installed=False, check=asked))
        expect(temp_folders(temp) == before, "No left %s" % temp_folders(temp))
        # -S asks nothing.
        rm.run_case(work, Case("temp-question-silent",
                               script="TempMode=Proceed?@Installer\r\n" + script,
                               switches=["-S"], tree=tree, installed=None,
                               check=setup_ran_in("ZemSFX0")))
        expect(temp_folders(temp) == before, "left %s" % temp_folders(temp))
        # A fatal end (Cancel in the replace prompt for a file that Presetup put into the
        # temp folder) removes the folder too.
        presetup = ('Presetup=C:\\windows\\system32\\cmd.exe /c "mkdir app & '
                    'echo x> app\\readme.txt"\r\n')
        rm.run_case(work, Case("temp-fatal-break", script="Overwrite=0\r\n" + presetup + script,
                               switches=[], tree=tree, steps=["replace:113", "start:1"],
                               exit_code=255, installed=None))
        expect(temp_folders(temp) == before, "a fatal end left %s" % temp_folders(temp))
    finally:
        del os.environ["ZEM_MARKER"]
        if os.path.exists(marker_file):
            os.remove(marker_file)
        for name in temp_folders(temp):
            if name not in before:
                shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


CHECKS = [("save-path", save_path), ("programs", programs), ("temp-mode", temp_mode)]


def main():
    parser = argparse.ArgumentParser()
    for name in ("--wine-run", "--module", "--driver", "--zem", "--marker"):
        parser.add_argument(name, required=True)
    parser.add_argument("--only")
    parser.add_argument("--only-case")
    args = parser.parse_args()
    for name in ("wine_run", "module", "driver", "zem", "marker"):
        setattr(args, name, os.path.abspath(getattr(args, name)))
    args.locale = None
    args.strings = os.path.join(os.path.dirname(__file__), "..", "..", "src", "resources",
                                "strings.tsv")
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
