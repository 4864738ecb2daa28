#!/usr/bin/env python3
"""The installer's actions on installers built with `zem sfx`: the remembered destination
(SavePath) in the registry over two runs; Setup and Presetup starting marker_program.exe
(packed into the installer or there before), which writes how it was started next to itself
or into the file its ZEM_MARKER names; TempMode. The runs of each check go in one batch of the
driver, together with the commands (reg, cmd) that set the scene between them, so that they
also work where nothing of Windows' state outlives the batch (the virtual machine); where it
does (wine64 here), the registry and the temp folder are also looked at from outside.

    actions.py RUNNER --module M --driver D --zem ZEM --marker EXE [--only NAME[,NAME...]]

RUNNER as for run_module.py. Checks: save-path, programs (programs-waited-for: only the
programs the installer waits for, whose traces are complete when it ends), temp-mode.
"""
import os
import shutil
import sys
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


def command_job(work, program, *arguments):
    """A driver job that runs a Windows command in work/commands and waits for its end."""
    os.makedirs(os.path.join(work, "commands"), exist_ok=True)
    return rm.driver_job("commands", program, list(arguments))


def run_with_commands(work, steps):
    """Runs steps, each a Case or a command job, in one batch; judges the cases and returns
    their failures."""
    jobs = [rm.prepare_case(work, step) if isinstance(step, Case) else step for step in steps]
    results = rm.drive_all(work, jobs)
    failures = []
    for step, result in zip(steps, results):
        if not isinstance(step, Case):
            continue
        print("-- " + step.name)
        try:
            rm.check_case(work, step, result)
        except Failure as e:
            failures.append("%s: %s" % (step.name, e))
            print("  FAIL: %s" % e)
    return failures


def save_path(work):
    """The first run installs into a folder the user typed, which is stored under the name of
    the script's Path folder; the second run proposes it; without SavePath nothing is read. A
    destination from -D is not remembered: there is no Path folder to file it under."""
    script = "SavePath\r\nPath=.\\Sub\\App\r\n"
    forget = command_job(work, "reg", "delete", SAVED_KEY, "/f")
    failures = run_with_commands(work, [
        forget,
        Case("first-run", script=script, switches=[], steps=["start:1:Other"], dest="Other"),
        Case("second-run", script=script, switches=[], steps=["start:0", "start:2"],
             exit_code=255, installed=False, check=rm.check_destination("Other")),
        Case("without-save-path", script="Path=.\\Sub\\App\r\n", switches=[],
             steps=["start:0", "start:2"], exit_code=255, installed=False,
             check=rm.check_destination("Sub\\App")),
    ])
    if rm.RUNNER.keeps_state:
        stored = remembered(work, "Sub%App")
        expect(stored == "Other", "stored %r under Sub%%App" % stored)
    failures += run_with_commands(work, [
        forget,
        Case("switch-destination", script=script, switches=["-S", "-Dout"]),
        Case("after-switch-destination", script=script, switches=[],
             steps=["start:0", "start:2"], exit_code=255, installed=False,
             check=rm.check_destination("Sub\\App")),
    ])
    if rm.RUNNER.keeps_state:
        expect(remembered(work, "Sub%App") is None, "a -D destination was remembered")
    expect(not failures, "; ".join(failures))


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


def programs(work, waited_for_only=False):
    selected = [c for c in program_cases()
                if (not rm.ARGS.only_case or c.name == rm.ARGS.only_case)
                and (not waited_for_only or c.name in WAITED_FOR)]
    expect(selected, "no such case: %s" % rm.ARGS.only_case)
    # A program the installer does not wait for is judged right after the installer ended,
    # before its own end: one run at a time.
    failures = rm.run_cases(work, [c for c in selected if c.name in WAITED_FOR])
    for case in selected:
        if case.name not in WAITED_FOR:
            failures += rm.run_cases(work, [case])
    expect(not failures, "; ".join(failures))


# Cases whose programs have ended (or never started) when the installer ends.
WAITED_FOR = {"presetup-missing", "presetup-waits-and-logs-exit-code",
              "presetup-name-without-exe", "setup-not-after-errors"}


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
    there and is waited for, and the folder is gone when the installer has ended (the next
    run gets the same number again); a No to the question leaves nothing and gives 255."""
    temp = before = None
    if rm.RUNNER.keeps_state:
        code, output = rm.run(["cmd", "/c", "echo %TEMP%"], work)
        lines = output.strip().splitlines()
        expect(code == 0 and lines, "cmd /c echo %%TEMP%% gave %d: %r" % (code, output))
        temp = unix_path(lines[-1].strip())
        expect(os.path.isdir(temp), "no temp directory at %s" % temp)
        before = temp_folders(temp)
        expect(not any(n.lower() == "zemsfx0" for n in before),
               "ZemSFX0 left by someone: %s" % before)
    marker = open(rm.ARGS.marker, "rb").read()
    tree = dict(rm.TREE, **{"app/setup.exe": marker})
    script = "TempMode\r\nSetup=app\\setup.exe --sleep 500\r\n"
    os.makedirs(os.path.join(work, "markers"))

    def marker_of(name):
        """Setup's marker goes beside the case's folder: its own folder is removed."""
        return os.path.join(work, "markers", name + ".marker")

    def case(name, script, check=None, **more):
        more.setdefault("switches", [])
        more.setdefault("installed", None)
        return Case(name, script=script, tree=tree, check=check,
                    env={"ZEM_MARKER": rm.RUNNER.windows_path(work, "markers/%s.marker" % name)},
                    **more)

    def setup_ran_in(name, folder):
        def check(output, out):
            lines = marker_lines(marker_of(name))
            expect(lines is not None, "Setup did not run")
            expect(lines["cwd"][0].lower().endswith("\\" + folder.lower()),
                   "Setup ran in %r, expected %s" % (lines["cwd"], folder))
            expect("end" in lines, "the installer did not wait for Setup in TempMode")
        return check

    def asked(output, out):
        boxes = rm.report(output, "msgbox")
        expect(boxes and boxes[0]["caption"] == "Installer" and
               boxes[0]["text"] == "Proceed?\nReally?", "question %r" % boxes)
        expect(not os.path.exists(marker_of("temp-question-no")), "Setup ran after No")

    taken = "%TEMP%\\ZemSFX0"
    # A fatal end (Cancel in the replace prompt for a file that Presetup put into the temp
    # folder) removes the folder too.
    presetup = ('Presetup=C:\\windows\\system32\\cmd.exe /c "mkdir app & '
                'echo x> app\\readme.txt"\r\n')
    steps = [
        case("temp-folder", script, setup_ran_in("temp-folder", "ZemSFX0")),
        case("temp-folder-again", script, setup_ran_in("temp-folder-again", "ZemSFX0")),
        # A ZemSFX0 made by someone else is passed over, and kept.
        command_job(work, "cmd", "/c", "mkdir", taken),
        case("temp-folder-taken", script, setup_ran_in("temp-folder-taken", "ZemSFX1")),
        case("temp-folder-taken-again", script,
             setup_ran_in("temp-folder-taken-again", "ZemSFX1")),
        command_job(work, "cmd", "/c", "rmdir", taken),
        # The question's No: nothing extracted, no folder left, exit code 255.
        case("temp-question-no", "TempMode=Proceed?\\nReally?@Installer\r\n" + script, asked,
             steps=["msgbox:7"], exit_code=255, installed=False),
        # -S asks nothing.
        case("temp-question-silent", "TempMode=Proceed?@Installer\r\n" + script,
             setup_ran_in("temp-question-silent", "ZemSFX0"), switches=["-S"]),
        case("temp-fatal-break", "Overwrite=0\r\n" + presetup + script,
             steps=["replace:113", "start:1"], exit_code=255),
        case("temp-folder-after-break", script,
             setup_ran_in("temp-folder-after-break", "ZemSFX0")),
        # Setup leaves a program behind that holds a file in the folder for 3 s (longer than
        # a program's end takes on a busy machine): the folder goes once it lets go.
        case("temp-folder-held", "TempMode\r\nSetup=app\\setup.exe --leave-holding 3000\r\n",
             setup_ran_in("temp-folder-held", "ZemSFX0")),
        case("temp-folder-after-held", script, setup_ran_in("temp-folder-after-held", "ZemSFX0")),
    ]
    try:
        failures = run_with_commands(work, steps)
        if temp is not None:
            expect(temp_folders(temp) == before,
                   "left in the temp directory: %s" % temp_folders(temp))
        expect(not failures, "; ".join(failures))
    finally:
        if temp is not None:
            for name in temp_folders(temp):
                if name not in before:
                    shutil.rmtree(os.path.join(temp, name), ignore_errors=True)


CHECKS = [("save-path", save_path), ("programs", programs),
          ("programs-waited-for", lambda work: programs(work, waited_for_only=True)),
          ("temp-mode", temp_mode)]


def main():
    args = rm.parse_path_arguments("--module", "--driver", "--zem", "--marker",
                                   optional=("--only", "--only-case"))
    args.locale = None
    args.strings = os.path.join(os.path.dirname(__file__), "..", "..", "src", "resources",
                                "strings.tsv")
    return rm.run_checks("action", "zemsfx-actions-", CHECKS, args.only)


if __name__ == "__main__":
    sys.exit(main())
