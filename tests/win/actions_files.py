#!/usr/bin/env python3
"""The installer's actions on files under Wine, on installers built with `zem sfx`: Delete
(inside the destination, values that would reach outside it, a running program moved aside),
Shortcut (links read back through the shell link object by link_reader.exe), the elevated
relaunch, and the per-user module of zem sfx --per-user.

    actions_files.py --wine-run W --module M --driver D --zem ZEM --marker EXE
                     --link-reader EXE --user-module M [--only NAME]
"""
import os
import shutil
import subprocess
import sys

import actions
import run_module as rm
from run_module import Case, expect

ZH = "zh_CN.UTF-8"  # the log's texts are Chinese: shown only under code page 936
PENDING_KEY = "HKLM\\System\\CurrentControlSet\\Control\\Session Manager"
PENDING_VALUE = "PendingFileRenameOperations"


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def log_text(output):
    start = rm.report(output, "start")
    expect(start, "no start dialog was reported")
    return start[-1]["text"]


def delete_inside(work):
    """A folder with its contents, a read-only file by mask and nothing else go; the
    extraction follows."""
    existing = {"old/a.txt": (b"a", False), "old/deep/b.txt": (b"b", True),
                "stale.log": (b"log", True), "other.log.keep": (b"keep", False),
                "keep.dat": (b"keep", False)}

    def gone(output, out):
        files, dirs = rm.tree_of(out)
        expect(not any(d == "old" or d.startswith("old/") for d in dirs), "old/ left: %s" % dirs)
        expect("stale.log" not in files, "stale.log left")
    rm.run_case(work, Case("delete-inside", script="Delete=old\r\nDelete=*.log\r\n",
                           switches=["-S", "-Dout"], existing=existing, check=gone,
                           files={"other.log.keep": b"keep", "keep.dat": b"keep"}))


def delete_outside(work):
    """Values with a parent reference delete nothing, wherever they point, and each one is
    logged; a file of the destination named in the same script still goes."""
    victims = work.rstrip("/") + "-victims"
    os.makedirs(victims, exist_ok=True)
    with open(os.path.join(victims, "v.txt"), "wb") as f:
        f.write(b"stays")
    # The case runs in a folder of its own below work: the first value leads from its
    # destination to the file beside work.
    out = os.path.join(work, "delete-outside-refused", "out")
    reach = os.path.relpath(os.path.join(victims, "v.txt"), out).replace("/", "\\")
    refused = [reach, "sub\\..\\..\\*", "..", ". .\\*", "x/../../*"]
    script = "Overwrite=1\r\n" + "".join("Delete=%s\r\n" % v for v in refused) + \
             "Delete=gone.txt\r\n"
    table = rm.strings_table()

    def kept(output, out):
        expect(os.path.exists(os.path.join(victims, "v.txt")), "a file outside was deleted")
        for name in ("src", "setup.exe", "script.txt"):
            expect(os.path.exists(os.path.join(os.path.dirname(out), name)),
                   "%s beside out was deleted" % name)
        expect(not os.path.exists(os.path.join(out, "gone.txt")), "gone.txt left")
        text = log_text(output)
        for value in refused:
            line = table[141].replace("%s", value)
            expect(line in text, "log %r lacks %r" % (text, line))
    try:
        # A folder in the way gives an error, so the dialog stays open with its log.
        rm.run_case(work, Case("delete-outside-refused", script=script, switches=["-S", "-Dout"],
                               existing={"gone.txt": (b"x", False)},
                               folders_in_the_way=["app/readme.txt"],
                               steps=["msgbox:1", "start:1"], exit_code=9, installed=None,
                               locale=ZH, check=kept))
    finally:
        shutil.rmtree(victims, ignore_errors=True)


def pending_renames(work):
    code, output = actions.reg(work, "query", PENDING_KEY, "/v", PENDING_VALUE)
    return output if code == 0 else ""


def delete_running_program(work):
    """A program that is running cannot be deleted: it is moved to name.0.tmp (the next free
    number when that exists) and listed for deletion at the next restart."""
    for entry in os.listdir(work):
        path = os.path.join(work, entry)
        shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
    out = rm.fresh(work, "out")
    src = rm.fresh(work, "src")
    rm.write_tree(src, rm.TREE)
    with open(os.path.join(work, "script.txt"), "wb") as f:
        f.write(b"Delete=busy.exe\r\nDelete=idle.exe\r\n")
    rm.zem_sfx(work, ["-o", "setup.exe", "--module", rm.ARGS.module, "--script", "script.txt",
                      "src/app"])
    shutil.copyfile(rm.ARGS.marker, os.path.join(out, "busy.exe"))
    shutil.copyfile(rm.ARGS.marker, os.path.join(out, "idle.exe"))
    with open(os.path.join(out, "busy.exe.0.tmp"), "wb") as f:
        f.write(b"taken")
    stop = work.rstrip("/") + "-stop"
    marker = work.rstrip("/") + "-busy.marker"
    env = dict(os.environ, ZEM_MARKER=windows_path(marker))
    actions.reg(work, "delete", PENDING_KEY, "/v", PENDING_VALUE, "/f")
    busy = subprocess.Popen([rm.ARGS.wine_run, "busy.exe", "--until", windows_path(stop)],
                            cwd=out, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        actions.wait_for_marker(marker, "start")
        code, _ = rm.drive(work, "setup.exe", ["-S", "-Dout"])
        expect(code == 0, "exit code %d" % code)
        files, _ = rm.tree_of(out)
        expect("idle.exe" not in files, "idle.exe was not deleted")
        expect("busy.exe" not in files, "busy.exe is still there")
        expect(files.get("busy.exe.0.tmp") == b"taken", "busy.exe.0.tmp was replaced")
        expect(files.get("busy.exe.1.tmp") == open(rm.ARGS.marker, "rb").read(),
               "busy.exe not moved to busy.exe.1.tmp: %s" % sorted(files))
        pending = pending_renames(work)
        expect("busy.exe.1.tmp" in pending, "no deletion at restart listed: %r" % pending)
    finally:
        with open(stop, "wb"):
            pass
        try:
            busy.wait(timeout=60)
        finally:
            os.remove(stop)
            if os.path.exists(marker):
                os.remove(marker)
            actions.reg(work, "delete", PENDING_KEY, "/v", PENDING_VALUE, "/f")


SHELL_FOLDERS_KEY = "\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders"
# (registry root, value name, folder below the test's links folder)
SHELL_FOLDERS = [
    ("HKCU", "Desktop", "desktop"), ("HKCU", "Programs", "programs"),
    ("HKCU", "Start Menu", "start"), ("HKCU", "Startup", "startup"),
    ("HKLM", "Common Desktop", "all-desktop"), ("HKLM", "Common Programs", "all-programs"),
    ("HKLM", "Common Start Menu", "all-start"), ("HKLM", "Common Startup", "all-startup"),
]


def query_value(work, key, name):
    """(type, data) of a registry value, or None."""
    code, output = actions.reg(work, "query", key, "/v", name)
    if code != 0:
        return None
    for line in output.splitlines():
        if line.strip().startswith(name + " "):
            rest = line.strip()[len(name):].split(None, 1)
            if rest and rest[0].startswith("REG_"):
                return rest[0], (rest[1] if len(rest) > 1 else "")
    return None


def read_link(work, path):
    """{field: value} of a .lnk read back through the shell link object."""
    code, output = rm.run([rm.ARGS.link_reader, windows_path(path)], work)
    expect(code == 0, "%s cannot be loaded as a link (%d): %s" % (path, code, output))
    fields = {}
    for line in output.splitlines():
        key, sep, value = line.partition("=")
        if sep:
            fields[key] = value
    return fields


def shortcuts(work):
    """Every kind of folder, for the user and for all users, with and without subfolders:
    each link, read back, points at the file of the destination with its arguments,
    working folder, description and icon. The shell's folders are moved below the test's
    folder for the run (the prefix's desktop is the host user's home)."""
    links = work.rstrip("/") + "-links"
    marker = open(rm.ARGS.marker, "rb").read()
    tree = dict(rm.TREE, **{"app/setup.exe": marker, "app/my app/set up.exe": marker})
    script = "".join("Shortcut=%s\r\n" % line for line in [
        "D,app\\setup.exe,,My description,My App",
        "P,app\\setup.exe /x,Sub",
        # "" gives a quote: field 1 is "app\my app\set up.exe" -a
        'S,""app\\my app\\set up.exe"" -a,,,Quoted,C:\\icons\\app.ico',
        "T,app\\my app\\set up.exe now,Sub\\Deeper,Starts,Run",
        "P*,app\\setup.exe --all,Company,,For everyone",
        "D*,app\\readme.txt,,,Shared.lnk",
        "S*,app\\setup.exe,,,AllStart",
        "T*,app\\setup.exe,,,AllBoot",
        # A subfolder that climbs out stays below the desktop.
        "D,app\\setup.exe,..\\..\\escape,,Inside",
    ])
    # link: (target below out, arguments, working folder below out, description, icon)
    expected = {
        "desktop/My App.lnk": ("app\\setup.exe", "", "app", "My description", ""),
        "programs/Sub/x.lnk": ("app\\setup.exe", "/x", "app", "", ""),
        "start/Quoted.lnk": ("app\\my app\\set up.exe", " -a", "app\\my app", "",
                             "C:\\icons\\app.ico"),
        "startup/Sub/Deeper/Run.lnk": ("app\\my app\\set up.exe", "now", "app\\my app",
                                       "Starts", ""),
        "all-programs/Company/For everyone.lnk": ("app\\setup.exe", "--all", "app", "", ""),
        "all-desktop/Shared.lnk": ("app\\readme.txt", "", "app", "", ""),
        "all-start/AllStart.lnk": ("app\\setup.exe", "", "app", "", ""),
        "all-startup/AllBoot.lnk": ("app\\setup.exe", "", "app", "", ""),
        "desktop/escape/Inside.lnk": ("app\\setup.exe", "", "app", "", ""),
    }
    saved = []
    overrides = os.environ.get("WINEDLLOVERRIDES")
    # Wine would also write menu entries for the links into the host user's home.
    os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"
    try:
        for root, name, folder in SHELL_FOLDERS:
            key = root + SHELL_FOLDERS_KEY
            saved.append((key, name, query_value(work, key, name)))
            os.makedirs(os.path.join(links, folder), exist_ok=True)
            code, output = actions.reg(work, "add", key, "/v", name, "/t", "REG_EXPAND_SZ",
                                       "/d", windows_path(os.path.join(links, folder)), "/f")
            expect(code == 0, "cannot move the shell folder %s: %s" % (name, output))

        def check(output, out):
            made = sorted(n for n in rm.tree_of(links)[0])
            expect(made == sorted(expected), "links made: %s, expected %s" % (made, sorted(expected)))
            base = windows_path(out).lower()
            for link, (target, arguments, folder, description, icon) in expected.items():
                got = read_link(work, os.path.join(links, link))
                wanted = {"target": base + "\\" + target.lower(), "arguments": arguments,
                          "folder": base + "\\" + folder.lower(), "description": description,
                          "icon": icon, "icon_index": "0"}
                got["target"] = got.get("target", "").lower()
                got["folder"] = got.get("folder", "").lower()
                wrong = {k: (got.get(k), v) for k, v in wanted.items() if got.get(k) != v}
                expect(not wrong, "%s: (got, expected) %s" % (link, wrong))
        rm.run_case(work, Case("shortcuts", script=script, switches=["-S", "-Dout"], tree=tree,
                               check=check))
    finally:
        for key, name, old in saved:
            if old is None:
                actions.reg(work, "delete", key, "/v", name, "/f")
            else:
                actions.reg(work, "add", key, "/v", name, "/t", old[0], "/d", old[1], "/f")
        if overrides is None:
            del os.environ["WINEDLLOVERRIDES"]
        else:
            os.environ["WINEDLLOVERRIDES"] = overrides
        shutil.rmtree(links, ignore_errors=True)


def chattr(flag, path):
    result = subprocess.run(["chattr", flag, path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT)
    return result.returncode == 0, result.stdout.decode("utf-8", "replace")


def elevated_relaunch(work):
    """A destination that exists but cannot be written (an immutable folder: Wine runs as
    root, whom permissions do not stop) makes the unattended installer start an elevated copy
    of itself. The copy gets -el, the first instance's mode (-s when it ran hidden, -s2 when
    its dialog showed) and -u, the full destination and, through its pipe, the password,
    never on its command line; the first instance ends with the copy's exit code (9: a
    folder in the way of one file). The copy appends its message log to the first instance's
    -LOG file, whose full path it gets."""
    password = "relaunch secret"
    src = rm.fresh(work, "src")
    rm.write_tree(src, rm.TREE)
    marker = work.rstrip("/") + "-relaunch.marker"
    with open(os.path.join(work, "script.txt"), "wb") as f:
        f.write(("Overwrite=1\r\nPresetup=%s\r\n" % windows_path(rm.ARGS.marker)).encode())
    code, output = rm.run([rm.ARGS.zem, "a", "-z", "script.txt", "--password=" + password,
                           "data.zem", "src/app"], work)
    expect(code == 0, "zem a failed: %s" % output)
    with open(os.path.join(work, "setup.exe"), "wb") as f:
        f.write(open(rm.ARGS.module, "rb").read() + open(os.path.join(work, "data.zem"), "rb").read())
    locked = os.path.join(work, "locked")
    os.environ["ZEM_MARKER"] = windows_path(marker)
    try:
        for mode, other in (("-s", "-s2"), ("-s2", "-s")):
            print("-- first instance %s -U" % mode.upper())
            chattr("-i", locked)
            shutil.rmtree(locked, ignore_errors=True)
            if os.path.exists(marker):
                os.remove(marker)
            os.makedirs(os.path.join(locked, "app", "readme.txt"))  # in the way: error 9
            made, why = chattr("+i", locked)
            expect(made, "cannot make a folder that Wine may not write (chattr +i): %s" % why)
            code, _ = rm.drive(work, "setup.exe",
                               [mode.upper(), "-U", "-Dlocked", "-p" + password, "-LOGrun.log"])
            expect(os.path.exists(marker), "no elevated copy ran (its Presetup left no marker)")
            lines = actions.marker_lines(marker)
            command = lines.get("sfxcmd", [""])[0]
            print("  the elevated copy's command line: %s" % command)
            tokens = command.split()
            for switch in ("-el", mode, "-u"):
                expect(switch in tokens, "the copy's command line %r lacks %s" % (command, switch))
            expect(other not in tokens, "the copy of a %s run got %s: %r" % (mode, other, command))
            wanted = '"-d%s"' % windows_path(locked)
            expect(wanted.lower() in command.lower(), "%r does not pass on %s" % (command, wanted))
            passing = [t for t in tokens if t.strip('"').lower().startswith(("-p", "/p"))]
            expect("secret" not in command and not passing,
                   "the password is on the copy's command line: %r" % command)
            expect(lines["cwd"][0].lower() == windows_path(locked).lower(),
                   "the copy worked in %r" % lines["cwd"])
            expect(code == 9, "exit code %d, expected the copy's 9" % code)
            log = '"-log%s"' % windows_path(os.path.join(work, "run.log"))
            expect(log.lower() in command.lower(), "%r does not pass on %s" % (command, log))
            with open(os.path.join(work, "run.log"), "rb") as f:
                logged = f.read().decode("utf-8").split("\r\n")
            expect(any(line.startswith("I 101 ") for line in logged) and
                   any(line.startswith("E ") for line in logged),
                   "the copy's extraction and error are not in the log: %r" % logged)
            files, _ = rm.tree_of(locked)
            wanted_files = {n: d for n, d in rm.TREE.items() if n != "app/readme.txt"}
            expect(files == wanted_files, "the copy installed %s, expected %s" %
                   (sorted(files), sorted(wanted_files)))
    finally:
        del os.environ["ZEM_MARKER"]
        chattr("-i", locked)
        if os.path.exists(marker):
            os.remove(marker)


def per_user_module(work):
    """zem sfx --per-user builds the installer with the module that asks for no elevation
    (taken from build/win64/bin below the current folder, as in the source tree), and that
    installer installs; --per-user with --module is refused."""
    src = rm.fresh(work, "src")
    rm.write_tree(src, rm.TREE)
    bin_folder = os.path.join(work, "build", "win64", "bin")
    os.makedirs(bin_folder)
    user_module = open(rm.ARGS.user_module, "rb").read()
    expect(b'level="asInvoker"' in user_module, "the per-user module asks for elevation")
    shutil.copyfile(rm.ARGS.user_module, os.path.join(bin_folder, "zemsfx-user.exe"))
    shutil.copyfile(rm.ARGS.module, os.path.join(bin_folder, "zemsfx.exe"))
    rm.zem_sfx(work, ["-o", "setup.exe", "--per-user", "--win64", "src/app"])
    installer = open(os.path.join(work, "setup.exe"), "rb").read()
    expect(installer.startswith(user_module), "setup.exe does not start with the per-user module")
    code, _ = rm.drive(work, "setup.exe", ["-S", "-Dout"])
    expect(code == 0, "exit code %d" % code)
    files, _ = rm.tree_of(os.path.join(work, "out"))
    expect(files == rm.TREE, "installed %s" % sorted(files))
    code, output = rm.run([rm.ARGS.zem, "sfx", "-o", "refused.exe", "--per-user", "--module",
                           rm.ARGS.module, "src/app"], work)
    expect(code != 0 and not os.path.exists(os.path.join(work, "refused.exe")),
           "--per-user with --module was accepted: %s" % output)


CHECKS = [("delete-inside", delete_inside), ("delete-outside", delete_outside),
          ("delete-running-program", delete_running_program), ("shortcuts", shortcuts),
          ("elevated-relaunch", elevated_relaunch), ("per-user-module", per_user_module)]


def main():
    args = rm.parse_path_arguments("--module", "--driver", "--zem", "--marker", "--link-reader",
                                   "--user-module", optional=("--only",))
    args.locale = None
    args.strings = os.path.join(os.path.dirname(__file__), "..", "..", "src", "resources",
                                "strings.tsv")
    return rm.run_checks("file action", "zemsfx-files-", CHECKS, args.only)


if __name__ == "__main__":
    sys.exit(main())
