#!/usr/bin/env python3
"""The installer's actions on files, on installers built with `zem sfx`, under wine64 or in
the machine's 32-bit Wine: Delete (inside the destination, values that would reach outside
it, a running program moved aside), Shortcut (links read back through the shell link object
by link_reader.exe), the elevated relaunch (wine64 only), the per-user module of
zem sfx --per-user, and streams and a security descriptor stored after an entry.

    actions_files.py (--wine-run W | --vm-run V) --module M --driver D --zem ZEM --marker EXE
                     --link-reader EXE --user-module M [--only NAME]
"""
import os
import shutil
import struct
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
    # Beside the case's own folder, inside work: the machine ships work as a whole.
    victims = os.path.join(work, "victims")
    os.makedirs(victims, exist_ok=True)
    with open(os.path.join(victims, "v.txt"), "wb") as f:
        f.write(b"stays")
    # The case runs in a folder of its own below work: the first value leads from its
    # destination to the victims' folder.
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


def run_batch(folder, lines):
    """(exit code, output) of cmd lines run as one batch file in folder. In the machine the
    batch is one run: the folder is shipped and comes back, and what the batch changed in the
    registry is gone with the run."""
    path = os.path.join(folder, "job.bat")
    with open(path, "wb") as f:
        f.write(("\r\n".join(["@echo off"] + lines) + "\r\n").encode("ascii"))
    try:
        return rm.run([path], folder)
    finally:
        if os.path.exists(path):
            os.remove(path)


def exit_code_lines(name):
    """Batch lines that run the installer silently into out, waiting for it, and keep its
    exit code in the file name."""
    return ["start /wait setup.exe -S -Dout", ">%s echo %%errorlevel%%" % name]


def read_number(path):
    with open(path, encoding="ascii") as f:
        return int(f.read().strip())


def clear_pending_renames(work):
    if rm.RUNNER.keeps_state:
        actions.reg(work, "delete", PENDING_KEY, "/v", PENDING_VALUE, "/f")


def delete_running_program(work):
    """A program that is running cannot be deleted: it is moved to name.0.tmp (the next free
    number when that exists) and listed for deletion at the next restart."""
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
    where = rm.RUNNER.windows_path
    marker, stop = where(work, "busy.marker"), where(work, "stop")
    clear_pending_renames(work)
    try:
        code, output = run_batch(work, [
            "set ZEM_MARKER=" + marker,
            'start "" out\\busy.exe --until ' + stop,
            # The program is running once it has written its marker.
            ":started", 'if not exist "%s" goto started' % marker,
        ] + exit_code_lines("exit-code.txt") + [
            '>pending.txt reg query "%s" /v %s' % (PENDING_KEY, PENDING_VALUE),
            ">stop echo stop"])
        expect(code == 0, "the batch ended with %d: %s" % (code, output))
        code = read_number(os.path.join(work, "exit-code.txt"))
        expect(code == 0, "exit code %d" % code)
        files, _ = rm.tree_of(out)
        expect("idle.exe" not in files, "idle.exe was not deleted")
        expect("busy.exe" not in files, "busy.exe is still there")
        expect(files.get("busy.exe.0.tmp") == b"taken", "busy.exe.0.tmp was replaced")
        expect(files.get("busy.exe.1.tmp") == open(rm.ARGS.marker, "rb").read(),
               "busy.exe not moved to busy.exe.1.tmp: %s" % sorted(files))
        with open(os.path.join(work, "pending.txt"), encoding="utf-8", errors="replace") as f:
            pending = f.read()
        expect("busy.exe.1.tmp" in pending, "no deletion at restart listed: %r" % pending)
    finally:
        clear_pending_renames(work)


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


def read_links(path):
    """{field: value} of the lines link_reader wrote for one link."""
    fields = {}
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            key, sep, value = line.partition("=")
            if sep:
                fields[key] = value
    return fields


def shortcuts(work):
    """Every kind of folder, for the user and for all users, with and without subfolders:
    each link, read back, points at the file of the destination with its arguments,
    working folder, description and icon. The shell's folders are moved below the test's
    folder for the run (the prefix's desktop is the host user's home)."""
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
    src = rm.fresh(work, "src")
    rm.write_tree(src, tree)
    with open(os.path.join(work, "script.txt"), "wb") as f:
        f.write(script.encode("ascii"))
    rm.zem_sfx(work, ["-o", "setup.exe", "--module", rm.ARGS.module, "--script", "script.txt",
                      "src/app"])
    shutil.copyfile(rm.ARGS.link_reader, os.path.join(work, "link_reader.exe"))
    where = rm.RUNNER.windows_path
    lines = []
    saved = []
    for root, name, folder in SHELL_FOLDERS:
        key = root + SHELL_FOLDERS_KEY
        if rm.RUNNER.keeps_state:
            saved.append((key, name, query_value(work, key, name)))
        os.makedirs(os.path.join(work, "links", folder))
        lines.append('reg add "%s" /v "%s" /t REG_EXPAND_SZ /d "%s" /f >nul'
                     % (key, name, where(work, "links/" + folder)))
    lines += exit_code_lines("exit-code.txt")
    readings = {}
    for n, link in enumerate(sorted(expected)):
        readings[link] = "read-%d.txt" % n
        lines.append('if exist "links\\%s" link_reader.exe "%s" >%s'
                     % (link.replace("/", "\\"), where(work, "links/" + link), readings[link]))
    overrides = os.environ.get("WINEDLLOVERRIDES")
    # Wine would also write menu entries for the links into the host user's home.
    os.environ["WINEDLLOVERRIDES"] = "winemenubuilder.exe=d"
    try:
        code, output = run_batch(work, lines)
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
    expect(code == 0, "the batch ended with %d: %s" % (code, output))
    code = read_number(os.path.join(work, "exit-code.txt"))
    expect(code == 0, "exit code %d" % code)
    files, _ = rm.tree_of(os.path.join(work, "out"))
    expect(files == tree, "installed %s" % sorted(files))
    made = sorted(rm.tree_of(os.path.join(work, "links"))[0])
    expect(made == sorted(expected), "links made: %s, expected %s" % (made, sorted(expected)))
    base = where(work, "out").lower()
    for link, (target, arguments, folder, description, icon) in expected.items():
        got = read_links(os.path.join(work, readings[link]))
        wanted = {"target": base + "\\" + target.lower(), "arguments": arguments,
                  "folder": base + "\\" + folder.lower(), "description": description,
                  "icon": icon, "icon_index": "0"}
        got["target"] = got.get("target", "").lower()
        got["folder"] = got.get("folder", "").lower()
        wrong = {k: (got.get(k), v) for k, v in wanted.items() if got.get(k) != v}
        expect(not wrong, "%s: (got, expected) %s" % (link, wrong))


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
    code, output = rm.run_zem(["a", "-z", "script.txt", "--password=" + password,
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


def is_64_bit(program):
    """Whether a PE file is built for x86_64."""
    with open(program, "rb") as f:
        image = f.read(4096)
    header = struct.unpack_from("<I", image, 0x3C)[0]
    return struct.unpack_from("<H", image, header + 4)[0] == 0x8664


def per_user_module(work):
    """zem sfx --per-user builds the installer with the module that asks for no elevation
    (taken from build/win64/bin below the current folder, as in the source tree), and that
    installer installs; --per-user with --module is refused."""
    src = rm.fresh(work, "src")
    rm.write_tree(src, rm.TREE)
    wide = is_64_bit(rm.ARGS.module)
    bin_folder = os.path.join(work, "build", "win64" if wide else "win32", "bin")
    os.makedirs(bin_folder)
    user_module = open(rm.ARGS.user_module, "rb").read()
    expect(b'level="asInvoker"' in user_module, "the per-user module asks for elevation")
    shutil.copyfile(rm.ARGS.user_module, os.path.join(bin_folder, "zemsfx-user.exe"))
    shutil.copyfile(rm.ARGS.module, os.path.join(bin_folder, "zemsfx.exe"))
    rm.zem_sfx(work, ["-o", "setup.exe", "--per-user"] + (["--win64"] if wide else []) +
               ["src/app"])
    installer = open(os.path.join(work, "setup.exe"), "rb").read()
    expect(installer.startswith(user_module), "setup.exe does not start with the per-user module")
    code, _ = rm.drive(work, "setup.exe", ["-S", "-Dout"])
    expect(code == 0, "exit code %d" % code)
    files, _ = rm.tree_of(os.path.join(work, "out"))
    expect(files == rm.TREE, "installed %s" % sorted(files))
    code, output = rm.run_zem(["sfx", "-o", "refused.exe", "--per-user", "--module",
                               rm.ARGS.module, "src/app"], work)
    expect(code != 0 and not os.path.exists(os.path.join(work, "refused.exe")),
           "--per-user with --module was accepted: %s" % output)


def streams_and_descriptor(work):
    """An installer whose archive carries two streams (one of a read-only file) and a
    security descriptor puts them back: Wine keeps a stream as a file "name:stream" beside
    its file, which is where this check reads it; the read-only file stays read-only. The
    descriptor goes through the system's call; Wine derives what it reads back from the Unix
    permissions, so only the call's success (exit code 0) is seen here."""
    src = rm.fresh(work, "src")
    tree = dict(rm.TREE, **{"app/locked.txt": b"read-only"})
    rm.write_tree(src, tree)
    os.chmod(os.path.join(src, "app", "locked.txt"), 0o444)
    rm.write_tree(work, {"notes.txt": b"stream content"})
    out = rm.fresh(work, "out")
    rm.zem_sfx(work, ["-o", "setup.exe", "--module", rm.ARGS.module,
                      "--stream", "app/readme.txt:notes=notes.txt",
                      "--stream", "app/locked.txt:Zone.Identifier=notes.txt",
                      "--acl", "app/readme.txt=D:(A;;FA;;;WD)", "src/app"])
    code, _ = rm.drive(work, "setup.exe", ["-S", "-Dout"])
    expect(code == 0, "exit code %d" % code)
    app = os.path.join(out, "app")
    for stream in ("readme.txt:notes", "locked.txt:Zone.Identifier"):
        path = os.path.join(app, stream)
        expect(os.path.isfile(path), "no stream %s" % stream)
        with open(path, "rb") as f:
            expect(f.read() == b"stream content", "stream %s holds other data" % stream)
    expect(os.stat(os.path.join(app, "locked.txt")).st_mode & 0o222 == 0,
           "locked.txt is writable after its stream")
    files, _ = rm.tree_of(out)
    streams = {n for n in files if ":" in n.split("/")[-1]}
    plain = {n: d for n, d in files.items() if n not in streams}
    expect(plain == tree, "installed %s" % sorted(plain))
    os.chmod(os.path.join(app, "locked.txt"), 0o644)


CHECKS = [("delete-inside", delete_inside), ("delete-outside", delete_outside),
          ("delete-running-program", delete_running_program), ("shortcuts", shortcuts),
          ("elevated-relaunch", elevated_relaunch), ("per-user-module", per_user_module),
          ("streams-and-descriptor", streams_and_descriptor)]
# In the machine Wine runs as root and a Windows program cannot make a folder it may not
# write, so the relaunch has no way to be provoked there.
MACHINE_CHECKS = [check for check in CHECKS if check[0] != "elevated-relaunch"]


def main():
    args = rm.parse_path_arguments("--module", "--driver", "--zem", "--marker", "--link-reader",
                                   "--user-module", optional=("--only",))
    args.locale = None
    args.strings = os.path.join(os.path.dirname(__file__), "..", "..", "src", "resources",
                                "strings.tsv")
    checks = CHECKS if rm.RUNNER.keeps_state else MACHINE_CHECKS
    return rm.run_checks("file action", "zemsfx-files-", checks, args.only)


if __name__ == "__main__":
    sys.exit(main())
