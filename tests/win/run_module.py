#!/usr/bin/env python3
"""The installer module under Wine: installers are built (module + archive, or `zem sfx`),
started through ui_driver.exe, which answers their dialogs like a person, and judged by the
exit code, the installed files (byte for byte) and what the dialogs showed.

    run_module.py bare RUNNER --module M --driver D [--append FILE] --expect CODE
    run_module.py conformance RUNNER --module M --driver D --manifest J --group G[,G...]
                  [--locale L --strings TSV]
    run_module.py installers RUNNER --module M --driver D --zem ZEM --strings TSV
                  [--only NAME[,NAME...] | --every-kind]

RUNNER is --wine-run W (wine64 here, the x86_64 build) or --vm-run R (run-i686: 32-bit Wine in
a virtual machine, the i686 build); see runners.py. Every installer is prepared in a folder of
its own first, then all of them run (in the machine: as one batch of the driver), and then
each is judged. ZEM is a Windows zem.exe (run like the installers) or a zem of this machine.

bare: the module with FILE's bytes appended, run hidden (-S); an archive that cannot be used
leaves the dialog open with the summary box, which the driver closes.
conformance: every archive of the groups G in the manifest, appended to the module and installed
hidden, gives the manifest's exit code and exactly its files; with errors, the summary box
(its text checked against the string table when --strings is given; use a locale whose
code page has the texts) is closed and then the dialog.
installers: the table of cases below, each built with `zem sfx` from a small tree;
--every-kind runs one case of every kind (EVERY_KIND), for where each run is expensive.
"""
import argparse
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import runners

# The file tree helpers are shared with the command-line tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
from zem_cli import fresh_dir as fresh, tree_of, write_tree  # noqa: E402

ARGS = None
RUNNER = None


# ---------------------------------------------------------------------------------------
# Running

def run(command, cwd, locale=None, timeout=600):
    """(exit code, output text) of a Windows program, through the runner."""
    return RUNNER.run(command, cwd, locale, timeout)


def run_zem(arguments, cwd, locale=None):
    """zem with arguments: a Windows zem.exe goes through the runner, a zem of this machine
    runs here (it takes names as UTF-8 whatever the locale)."""
    if ARGS.zem.lower().endswith(".exe"):
        return run([ARGS.zem] + arguments, cwd, locale)
    code, out, err = runners.capture([ARGS.zem] + arguments, cwd, None, 300)
    return code, out + err


def driver_job(folder, installer, switches, steps=()):
    """A job for RUNNER.drive_batch: the driver starts installer in folder (below the root)."""
    return folder, list(steps) + ["--", installer] + list(switches)


def drive_all(root, jobs, locale=None):
    """Runs the jobs and prints each one's report; [(exit code, driver report)]."""
    started = time.time()
    results = RUNNER.drive_batch(jobs, root, locale)
    print("  (%d runs in %.0f s)" % (len(jobs), time.time() - started))
    for (folder, arguments), (code, output) in zip(jobs, results):
        print("  $ [%s] %s\n%s" % (folder, " ".join(arguments[arguments.index("--") + 1:]),
                                    indent(output)))
    return results


def drive(work, installer, switches, steps=(), locale=None):
    """Starts the installer through the driver in work; (exit code, driver report)."""
    return drive_all(work, [driver_job(".", installer, switches, steps)], locale)[0]


def indent(text):
    return "".join("    " + line + "\n" for line in text.splitlines())


def zem_sfx(work, arguments, locale=None):
    code, output = run_zem(["sfx"] + arguments, work, locale)
    if code != 0:
        raise Failure("zem sfx %s failed with %d:\n%s" % (" ".join(arguments), code, output))


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


# ---------------------------------------------------------------------------------------
# Files

def plain_installer(work, name, appended):
    installer = os.path.join(work, name)
    shutil.copyfile(ARGS.module, installer)
    if appended:
        with open(appended, "rb") as src, open(installer, "ab") as dst:
            dst.write(src.read())
    return name


# ---------------------------------------------------------------------------------------
# bare

def command_bare():
    work = tempfile.mkdtemp(prefix="zemsfx-bare-")
    try:
        name = plain_installer(work, "setup.exe", ARGS.append)
        # Without a usable archive the run ends with errors: summary box, then Close.
        steps = [] if ARGS.expect == 0 else ["msgbox:1", "start:1"]
        code, _ = drive(work, name, ["-S", "-Dout"], steps)
        print("exit code %d, expected %d" % (code, ARGS.expect))
        return code == ARGS.expect
    finally:
        shutil.rmtree(work, ignore_errors=True)


# ---------------------------------------------------------------------------------------
# conformance

def command_conformance():
    import json
    with open(ARGS.manifest) as f:
        manifest = json.load(f)
    base = os.path.dirname(ARGS.manifest)
    groups = ARGS.group.split(",")
    entries = [e for e in manifest if e["group"] in groups
               # sfx-prefix already is an installer of its own
               and not e["file"].endswith(".exe")]
    missing = set(groups) - {e["group"] for e in entries}
    expect(not missing, "no archives of group %s in the manifest" % ", ".join(sorted(missing)))
    failures = []
    work = tempfile.mkdtemp(prefix="zemsfx-conf-")
    try:
        jobs = []
        for number, entry in enumerate(entries):
            folder = "%02d" % number
            os.makedirs(os.path.join(work, folder, "out"))
            jobs.append(conformance_job(work, folder, os.path.join(base, entry["file"]), entry))
        results = drive_all(work, jobs, ARGS.locale)
        # Nothing beside the installers' own folders, two levels above their destinations.
        stray = set(os.listdir(work)) - {folder for folder, _ in jobs}
        if stray:
            failures.append("written outside the installers' folders: %s" % sorted(stray))
        for number, (entry, result) in enumerate(zip(entries, results)):
            print(entry["file"])
            try:
                check_conformance(os.path.join(work, "%02d" % number), entry, result)
            except Failure as e:
                failures.append("%s: %s" % (entry["file"], e))
                print("  FAIL: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d archives of %s installed as expected"
          % (len(entries) - len(failures), len(entries), ARGS.group))
    return not failures


PLAIN_MESSAGES = (101, 102, 121)  # log lines that are no errors
SUMMARY_BY_EXIT_CODE = {9: 131, 3: 132}  # the summary box's message, else 127


def conformance_job(work, folder, archive, entry):
    """The archive appended to the module in work/folder, installed hidden into out."""
    name = plain_installer(os.path.join(work, folder), "setup.exe", archive)
    switches = ["-S", "-Dout"]
    if entry.get("password"):
        switches.append("-p" + entry["password"])
    # Error lines in the log end the run with the summary box and the dialog open; hostile
    # names may or may not give them.
    errors = [m for m, _ in entry["messages"] if m not in PLAIN_MESSAGES]
    steps = ["msgbox:1", "start:1"] if errors or entry["group"] == "hostile" else []
    return driver_job(folder, name, switches, steps)


def check_hostile(folder, code):
    """Hostile entry names: Windows refuses some of them, which the log reports (create
    errors) before the name is repaired; whatever happens, nothing lands outside the
    destination and the harmless evil1..15 arrive inside it."""
    expect(code in (0, 1, 9), "exit code %d" % code)
    expect(sorted(os.listdir(folder)) == ["out", "setup.exe"],
           "written outside: %s" % os.listdir(folder))
    files, _ = tree_of(os.path.join(folder, "out"))
    missing = ["evil%d.txt" % i for i in range(1, 16)
               if "evil%d.txt" % i not in files and "dir/evil%d.txt" % i not in files]
    expect(not missing, "missing %s" % missing)


def check_conformance(folder, entry, result):
    code, output = result
    if entry["group"] == "hostile":
        return check_hostile(folder, code)
    errors = [m for m, _ in entry["messages"] if m not in PLAIN_MESSAGES]
    expect(code == entry["exit_code"], "exit code %d, expected %d" % (code, entry["exit_code"]))
    if errors and ARGS.strings:
        table = strings_table()
        summary = SUMMARY_BY_EXIT_CODE.get(code, 127)
        boxes = report(output, "msgbox")
        expect(boxes and boxes[0]["text"] == table[summary],
               "summary %r, expected message %d" % (boxes[0]["text"] if boxes else None, summary))
    files, dirs = tree_of(os.path.join(folder, "out"))
    expect(set(entry["dirs"]) <= dirs, "folders missing: %s" % (set(entry["dirs"]) - dirs))
    wanted = {f["name"]: f["sha256"] for f in entry["files"]}
    got = {n: hashlib.sha256(d).hexdigest() for n, d in files.items()}
    if ARGS.locale:
        # A name stored only in the OEM code page reads differently under another code page
        # (936 turns two Latin letters into one Chinese character): there every file must
        # arrive with its contents, and every name with a Unicode form must stay as it is.
        expect(sorted(got.values()) == sorted(wanted.values()),
               "contents differ: got %s, expected %s" % (sorted(got), sorted(wanted)))
        renamed = [n for n in wanted if got.get(n) != wanted[n]]
        expect(all(n.startswith("oem") for n in renamed), "names differ: %s" % renamed)
        return
    expect(got == wanted, "files differ:\n  got %s\n  expected %s" % (sorted(got), sorted(wanted))
           if set(got) != set(wanted) else "contents differ: %s" %
           [n for n in wanted if got.get(n) != wanted[n]])


# ---------------------------------------------------------------------------------------
# installers built with zem sfx

TREE = {
    "app/readme.txt": b"Read me first.\r\n",
    "app/sub/data.bin": bytes(range(256)) * 40,
    "app/empty.txt": b"",
    "app/\u540d\u5b57.txt": "\u4e2d\u6587".encode("utf-8"),
}

LICENSE_SCRIPT = "Silent=2\r\nLicense=Terms of use\r\n{\r\nLine one\r\nLine two\r\n}\r\n"


def strings_table():
    table = {}
    with open(ARGS.strings, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line and not line.startswith("#"):
                ident, text = line.split("\t", 1)
                table[int(ident)] = text.replace("\\n", "\n")
    return table


def report(output, kind):
    """Fields of the driver's report lines of one window kind, in order."""
    found = []
    for line in output.splitlines():
        if line.startswith(kind + " "):
            fields = dict(re.findall(r'(\w+)=("(?:[^"\\]|\\.)*"|\S+)', line))
            found.append({k: unquote(v) for k, v in fields.items()})
    return found


def unquote(value):
    if not value.startswith('"'):
        return value
    out, i, body = [], 0, value[1:-1]
    while i < len(body):
        if body[i] == "\\" and i + 1 < len(body):
            out.append({"r": "\r", "n": "\n"}.get(body[i + 1], body[i + 1]))
            i += 2
        else:
            out.append(body[i])
            i += 1
    return "".join(out)


def client_size(fields):
    w, h = fields["client"].split("x")
    return int(w), int(h)


class Case:
    def __init__(self, name, script=None, messages=None, switches=("-Dout",), steps=(),
                 locale=None, existing=None, exit_code=0, installed=True, files=None,
                 check=None, folders_in_the_way=(), packing=(), tree=None, dest="out",
                 cwd=".", damaged=None, mtimes=None, env=None, signed=False):
        self.name, self.script, self.messages = name, script, messages
        self.switches, self.steps, self.locale = list(switches), list(steps), locale
        self.existing, self.exit_code, self.installed = existing or {}, exit_code, installed
        self.files, self.check = files, check
        self.folders_in_the_way = folders_in_the_way
        self.packing = list(packing)  # zem sfx options: compression
        self.tree = tree or TREE  # what is packed
        self.dest = dest  # the folder (below the work folder) the files should land in
        self.cwd = cwd  # the installer's current folder, below the work folder
        self.damaged = damaged  # a stored file's contents to corrupt in the installer
        self.mtimes = mtimes or {}  # modification times (seconds) by path below the folder
        self.env = env or {}  # variables for the installer and what it starts
        self.signed = signed  # zem sfx --sign with a throwaway certificate made here


def hostile_script():
    junk = bytes(range(1, 256)).decode("latin-1")
    lines = [
        "Title=" + "T" * 9000,                       # cut at 4095, the rest is the next line
        "Path=" + "p" * 3000,                        # too long: ignored
        "Path=\"",
        "Text=%UNDEFINED%%%%sfxname%%" * 50,
        "=", "==", "Silent", "Overwrite=9", "Shortcut=,,,,,,,,,,", "Delete=..\\..\\*",
        "Setup=", "TempMode=", "SavePath",
        "Text", "{", "}" * 5000,
        junk.replace("\n", "").replace("\r", ""),
        "License=x", "{",
    ] + ["line %d %s" % (i, "x" * 100) for i in range(800)] + ["Silent=1"]
    return "\r\n".join(lines)


def check_caption_and_text(table):
    def check(output, out):
        start = report(output, "start")
        expect(start, "no start dialog report")
        expect(start[0]["caption"] == "\u5b89\u88c5\u7a0b\u5e8f \u6f14\u793a",
               "caption %r" % start[0]["caption"])
        expect("\u6b22\u8fce\u4f7f\u7528" in start[0]["text"], "text %r" % start[0]["text"])
    return check


def check_summary(table, message, exit_label=125):
    """The summary box shows message (in the code page 936 run), and OK then reads Close."""
    def check(output, out):
        boxes = report(output, "msgbox")
        expect(boxes and boxes[0]["text"] == table[message],
               "summary %r, expected message %d %r" % (boxes[0]["text"] if boxes else None,
                                                         message, table[message]))
        expect(boxes[0]["caption"] == table[126], "box caption %r" % boxes[0]["caption"])
        start = report(output, "start")
        expect(start and start[-1]["ok"] == table[exit_label], "OK reads %r" %
               (start[-1]["ok"] if start else None))
    return check


def check_overrides(baseline):
    def check(output, out):
        start = report(output, "start")
        expect(start, "no start dialog report")
        width, height = client_size(start[0])
        expect(start[0]["ok"] == "\u5f00\u59cb", "Install button reads %r" % start[0]["ok"])
        expect(start[0]["caption"] == "\u8986\u76d6\u6807\u9898",
               "caption %r" % start[0]["caption"])
        bw, bh = baseline
        expect(abs(width - bw * 150 // 100) <= 2 and abs(height - bh * 120 // 100) <= 2,
               "client %dx%d, expected 150%% x 120%% of %dx%d" % (width, height, bw, bh))
        expect(start[0].get("rtl") == "1", "dialog not mirrored")
    return check


def check_log_override(table):
    def check(output, out):
        start = report(output, "start")
        expect(start and "\u521b\u5efa\u5931\u8d25 " in start[-1]["text"],
               "log %r lacks the overridden message 110" % (start[-1]["text"] if start else None))
        expect(start[-1]["ok"] == "\u7ed3\u675f", "Close reads %r" % start[-1]["ok"])
    return check


def check_replace_details(table):
    """Sizes grouped by thousands, and the years of both modification times: the existing
    file was written just now, the new one carries 2001 in the archive (a DOS time, which
    the dialog turns into a 64-bit file time)."""
    years = {str(time.gmtime().tm_year), str(time.gmtime(time.time() - 86400).tm_year)}

    def check(output, out):
        shown = report(output, "replace")
        expect(shown, "no replace dialog report")
        details = {k: shown[0][k] for k in ("oldsize", "newsize", "oldtime", "newtime")}
        expect(details["oldsize"] == "5 " + table[128] and
               details["newsize"] == "1,234,567 " + table[128] and
               details["oldtime"].startswith(table[129] + " ") and
               set(re.findall(r"\d{4}", details["oldtime"])) & years and
               details["newtime"].startswith(table[129] + " ") and
               re.findall(r"\d{4}", details["newtime"]) == ["2001"],
               "replace dialog shows %r" % details)
    return check


def check_destination(shown):
    def check(output, out):
        start = report(output, "start")
        expect(start and start[0]["destination"] == shown,
               "destination %r, expected %r" % (start[0]["destination"] if start else None, shown))
    return check


def cases(table):
    zh = "zh_CN.UTF-8"
    readme_old = {"app/readme.txt": b"old\r\n"}
    return [
        Case("silent-switch", switches=["-S", "-Dout"]),
        Case("silent-stored", switches=["-S", "-Dout"], packing=["-m0"]),
        # Signed after the archive: the module stops before the certificate table.
        Case("silent-signed", switches=["-S", "-Dout"], signed=True, check=check_signed),
        Case("silent-solid-smallest", switches=["-S", "-Dout"], packing=["-m5", "-s"]),
        Case("silent-script-overwrites-read-only", script="Silent=1\r\nOverwrite=1\r\n",
             existing={"app/readme.txt": (b"old\r\n", True)}),
        Case("silent-script-keeps-existing", script="Silent=1\r\nOverwrite=2\r\n",
             existing={"app/readme.txt": (b"old\r\n", False)}, files=readme_old),
        Case("license-hidden-by-switch", script=LICENSE_SCRIPT, switches=["-S", "-Dout"]),
        Case("license-accepted", script=LICENSE_SCRIPT, steps=["license:1"],
             check=lambda output, out: expect(
                 report(output, "license")[0]["caption"] == "Terms of use" and
                 # plain text: single line breaks flow together
                 report(output, "license")[0]["text"] == "Line one Line two ",
                 "licence dialog %r" % report(output, "license"))),
        Case("license-declined", script=LICENSE_SCRIPT, steps=["license:2"], exit_code=255,
             installed=False),
        Case("install-button", steps=["start:1"]),
        Case("cancel-while-waiting", steps=["start:2"], exit_code=255, installed=False),
        Case("replace-yes", script="Overwrite=0\r\n", existing={"app/readme.txt": (b"old\r\n", True)},
             steps=["start:1", "replace:108"]),
        # A mid-year stamp, so that no time zone moves it into another year.
        Case("replace-shows-sizes-and-times", locale=zh, script="Overwrite=0\r\n",
             tree=dict(TREE, **{"app/big.bin": b"z" * 1234567}),
             existing={"app/big.bin": (b"old\r\n", False)},
             mtimes={"src/app/big.bin": 992606400},
             steps=["start:1", "replace:108"], check=check_replace_details(table)),
        Case("replace-no", script="Overwrite=0\r\n", existing={"app/readme.txt": (b"old\r\n", False)},
             steps=["start:1", "replace:109"], files=readme_old),
        Case("replace-yes-to-all", script="Overwrite=0\r\n",
             existing={"app/readme.txt": (b"old\r\n", False), "app/empty.txt": (b"x", False)},
             steps=["start:1", "replace:111"]),
        Case("replace-rename", script="Overwrite=0\r\n",
             existing={"app/readme.txt": (b"old\r\n", False)},
             steps=["start:1", "replace:110", "rename:1:app\\renamed.txt"],
             files={"app/readme.txt": b"old\r\n", "app/renamed.txt": TREE["app/readme.txt"]}),
        Case("replace-rename-cancelled-asks-again", script="Overwrite=0\r\n",
             existing={"app/readme.txt": (b"old\r\n", False)},
             steps=["start:1", "replace:110", "rename:2", "replace:109"], files=readme_old),
        Case("replace-cancel", script="Overwrite=0\r\n",
             existing={"app/readme.txt": (b"old\r\n", False)},
             # Cancel ends the run as a user break; the dialog stays until it is closed.
             steps=["start:1", "replace:113", "start:1"], exit_code=255, installed=None,
             files=readme_old, check=lambda output, out: expect(
                 tree_of(out)[0].get("app/readme.txt") == b"old\r\n", "old file not kept")),
        Case("non-ascii-title-and-text", locale=zh,
             script="Title=\u5b89\u88c5\u7a0b\u5e8f \u6f14\u793a\r\nText=\u6b22\u8fce\u4f7f\u7528\r\n",
             steps=["start:0", "start:1"], check=check_caption_and_text(table)),
        Case("create-error-summary", locale=zh, switches=["-S", "-Dout"], script="Overwrite=1\r\n",
             folders_in_the_way=["app/readme.txt"], steps=["msgbox:1", "start:1"],
             exit_code=9, installed=None, check=check_summary(table, 131)),
        Case("override-log-and-close", locale=zh, switches=["-S", "-Dout"],
             script="Overwrite=1\r\n",
             messages="[strings]\n\u65e0\u6cd5\u521b\u5efa %s = \u521b\u5efa\u5931\u8d25 %s\n"
                      "\u5173\u95ed = \u7ed3\u675f\n",
             folders_in_the_way=["app/readme.txt"], steps=["msgbox:1", "start:0", "start:1"],
             exit_code=9, installed=None, check=check_log_override(table)),
        # Its TempMode line sends the files to a temp folder that is removed at the end.
        Case("hostile-script", script=hostile_script(), installed=False),
        # A file where the destination folder should be: the folder message, a warning.
        Case("destination-unusable", locale=zh, existing={"blocker": (b"x", False)},
             switches=["-S", "-Dout\\blocker\\sub"], steps=["msgbox:1"], exit_code=1,
             installed=None, check=lambda output, out: expect(
                 report(output, "msgbox")[0]["text"] ==
                 '"out\\blocker\\sub"\n' + table[130],
                 "folder message %r" % report(output, "msgbox"))),
        # Switches in lower case; without -d the files land in the current folder.
        Case("silent-lowercase-switches", switches=["-s", "-dout"]),
        Case("silent-into-current-folder", switches=["-s"], cwd="out"),
        # One pair of quotes around the whole switch keeps the blank of the folder.
        Case("destination-quoted-with-blank", switches=["-s", "-dmy out"], dest="my out"),
        # Silent=1 hides the dialog; Silent=2 shows it and starts by itself.
        Case("script-silent-1", script="Silent=1\r\n"),
        Case("script-silent-2", script="Silent=2\r\n"),
        Case("license-hidden-by-lowercase-switch", script=LICENSE_SCRIPT,
             switches=["-s", "-dout"]),
        # A stored entry with one byte flipped: CRC error (3), no damaged file left, the others
        # installed, the summary box with message 132, then Close.
        Case("damaged-entry", locale=zh, switches=["-S", "-Dout"], packing=["-m0"],
             tree=dict(TREE, **{"app/damaged.txt": DAMAGED}), damaged=DAMAGED,
             steps=["msgbox:1", "start:1"], exit_code=3, installed=None,
             check=lambda output, out: (
                 expect(tree_of(out)[0] == TREE, "installed %s" % sorted(tree_of(out)[0])),
                 check_summary(table, 132)(output, out))),
    ] + [
        # Every compression level, solid and not, round-trips a generated tree.
        Case("pack-m%d%s" % (level, "-solid" if solid else ""), switches=["-S", "-Dout"],
             packing=["-m%d" % level] + (["-s"] if solid else []), tree=GENERATED)
        for level in (1, 3, 5) for solid in (False, True)
    ] + [
        # The destination box shows the Path command's folder (no -D switch).
        Case("path-" + name, script="Path=%s\r\n" % value, switches=[], steps=["start:2"],
             exit_code=255, installed=False, check=check_destination(shown))
        for name, value, shown in (
            ("under-program-files", "App", "C:\\Program Files\\App"),
            ("relative", ".\\App", "App"),
            ("absolute-quoted", '"D:\\My App"', "D:\\My App"),
        )
    ]


# One case of every kind: hidden by switch and by script, compressed solid, the licence
# hidden, accepted and declined, Cancel, every answer to the replace prompt and what it
# shows, renaming, texts and overrides under code page 936 (with the dialog scaled against
# its baseline), the summary boxes, a damaged entry, an unusable destination, a hostile
# script, quoted switches, automatic start, the program files folder from the registry.
EVERY_KIND = [
    "sfx-refusals", "silent-switch", "silent-solid-smallest",
    "silent-script-overwrites-read-only", "license-hidden-by-switch", "license-accepted",
    "license-declined", "cancel-while-waiting", "replace-yes", "replace-no",
    "replace-yes-to-all", "replace-rename", "replace-cancel", "replace-shows-sizes-and-times",
    "non-ascii-title-and-text", "create-error-summary", "override-log-and-close",
    "override-scale-rtl-and-texts", "damaged-entry", "destination-unusable", "hostile-script",
    "destination-quoted-with-blank", "script-silent-2", "pack-m3-solid",
    "path-under-program-files", "silent-signed",
]


def make_signing_pair(folder, name="Zem test signer"):
    """A throwaway self-signed certificate and its key: folder/cert.pem, folder/key.pem."""
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + name, "-keyout", os.path.join(folder, "key.pem"),
                    "-out", os.path.join(folder, "cert.pem")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def certificate_table(data):
    """(file offset, size) of an executable's certificate table; (0, 0) without one."""
    pe = int.from_bytes(data[0x3C:0x40], "little")
    optional = pe + 24
    magic = int.from_bytes(data[optional:optional + 2], "little")
    directories = optional + (96 if magic == 0x10B else 112)
    entry = directories + 4 * 8
    return (int.from_bytes(data[entry:entry + 4], "little"),
            int.from_bytes(data[entry + 4:entry + 8], "little"))


def check_signed(output, out):
    with open(os.path.join(out, "..", "setup.exe"), "rb") as f:
        data = f.read()
    offset, size = certificate_table(data)
    expect(offset != 0 and offset + size == len(data), "the installer carries no signature")


def damage(installer, payload):
    """Flips one byte in the middle of a stored entry's data: its CRC no longer matches."""
    with open(installer, "rb") as f:
        data = bytearray(f.read())
    at = data.find(payload, os.path.getsize(ARGS.module))
    expect(at > 0, "stored entry not found in the installer")
    data[at + len(payload) // 2] ^= 0xFF
    with open(installer, "wb") as f:
        f.write(data)


def generated_tree():
    """A small tree of text, incompressible and repetitive files, some empty, some nested."""
    import random
    rng = random.Random(7)
    tree = {"app/empty.bin": b""}
    for i in range(12):
        kind = i % 3
        if kind == 0:
            data = bytes(rng.getrandbits(8) for _ in range(rng.randrange(1, 9000)))
        elif kind == 1:
            data = b"".join(b"line %d of file %d\r\n" % (n, i) for n in range(rng.randrange(50, 900)))
        else:
            data = bytes([i]) * rng.randrange(1, 70000)
        tree["app/%s/file%02d.dat" % (["a", "b/c", "b"][kind], i)] = data
    return tree


DAMAGED = b"This entry is damaged on purpose; its CRC cannot match. " * 8
GENERATED = generated_tree()


def prepare_case(work, case):
    """Builds the case's installer and what it finds in a folder of its own, work/<name>;
    returns the driver job that runs it."""
    work = os.path.join(work, case.name)
    os.makedirs(work)
    out = fresh(work, case.dest)
    src = fresh(work, "src")
    write_tree(src, case.tree)
    for name, (data, read_only) in case.existing.items():
        write_tree(out, {name: data})
        if read_only:
            os.chmod(os.path.join(out, name), 0o444)
    for name in case.folders_in_the_way:
        os.makedirs(os.path.join(out, name))
    for name, seconds in case.mtimes.items():
        os.utime(os.path.join(work, name), (seconds, seconds))
    arguments = ["-o", "setup.exe", "--module", os.path.abspath(ARGS.module)] + case.packing
    if case.script is not None:
        with open(os.path.join(work, "script.txt"), "wb") as f:
            f.write(case.script.encode("utf-8"))
        arguments += ["--script", "script.txt"]
    if case.messages is not None:
        with open(os.path.join(work, "messages.txt"), "wb") as f:
            f.write(case.messages.encode("utf-8"))
        arguments += ["--messages", "messages.txt", "--codepage", "936"]
    windows_zem = ARGS.zem.lower().endswith(".exe")
    if case.signed:
        make_signing_pair(work)
        # zem.exe cannot start the signer from inside Wine: its installer is signed here.
        if not windows_zem:
            arguments += ["--sign", "cert.pem", "key.pem"]
    zem_sfx(work, arguments + ["src/app"], case.locale)
    if case.signed and windows_zem:
        installer = os.path.join(work, "setup.exe")
        subprocess.run(["osslsigncode", "sign", "-certs", "cert.pem", "-key", "key.pem",
                        "-in", installer, "-out", installer + ".signed"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL)
        os.replace(installer + ".signed", installer)
    if case.damaged is not None:
        damage(os.path.join(work, "setup.exe"), case.damaged)
    cwd = os.path.join(work, case.cwd)
    os.makedirs(cwd, exist_ok=True)
    installer = os.path.relpath(os.path.join(work, "setup.exe"), cwd).replace("/", "\\")
    folder = os.path.normpath(os.path.join(case.name, case.cwd))
    variables = [a for name, value in sorted(case.env.items())
                 for a in ("--env", "%s=%s" % (name, value))]
    return driver_job(folder, installer, case.switches, variables + case.steps)


def check_case(work, case, result):
    """Judges the case's run from its exit code, its folder and the driver's report."""
    work = os.path.join(work, case.name)
    out = os.path.join(work, case.dest)
    code, output = result
    expect(code == case.exit_code, "exit code %d, expected %d" % (code, case.exit_code))
    # Nothing written beside the destination (the existing files were placed in it).
    made = set(os.listdir(work)) - {case.dest, "src", "setup.exe", "script.txt", "messages.txt",
                                    "cert.pem", "key.pem"}
    expect(not made, "written outside the destination: %s" % sorted(made))
    files, _ = tree_of(out)
    if case.installed is True:
        wanted = dict(case.tree)
        wanted.update(case.files or {})
        expect(files == wanted, "installed %s, expected %s" % (sorted(files), sorted(wanted)))
    elif case.installed is False:
        expect(files == {n: d for n, (d, _) in case.existing.items()},
               "files appeared: %s" % sorted(files))
    if case.check:
        case.check(output, out)


def run_cases(work, selected):
    """Prepares the cases in folders of their own below work, runs them (one batch per
    locale, in the order given) and judges each; the failures as "name: why"."""
    results = {}
    for locale in sorted({c.locale or "" for c in selected}):
        batch = [c for c in selected if (c.locale or "") == locale]
        print("== running %d installers%s" % (len(batch), " under " + locale if locale else ""))
        jobs = [prepare_case(work, c) for c in batch]
        for case, result in zip(batch, drive_all(work, jobs, locale or None)):
            results[case.name] = result
    failures = []
    for case in selected:
        print("== " + case.name)
        try:
            check_case(work, case, results[case.name])
        except Failure as e:
            failures.append("%s: %s" % (case.name, e))
            print("  FAIL: %s" % e)
    return failures


def run_case(work, case):
    """One case, run and judged in a folder of its own below work (made anew)."""
    remove_in(work, case.name)
    failures = run_cases(work, [case])
    expect(not failures, "; ".join(failures))


def remove_in(work, name):
    path = os.path.join(work, name)
    if os.path.isdir(path):
        shutil.rmtree(fresh(work, name))
    elif os.path.exists(path):
        os.remove(path)


def check_sfx_refusals(work):
    """zem sfx refuses what would make a broken installer, and leaves no output behind."""
    src = fresh(work, "src")
    write_tree(src, TREE)
    zem_sfx(work, ["-o", "first.exe", "--module", ARGS.module, "src/app"])
    with open(os.path.join(work, "bad-messages.txt"), "wb") as f:
        f.write(b"[dialog STARTDLG]\nscale = wide\n")
    refusals = [
        ("an installer as module", ["--module", "first.exe"]),
        ("no module at all", ["--module", "missing.exe"]),
        ("a code page that is no number", ["--module", ARGS.module, "--codepage", "x936"]),
        ("a broken messages file", ["--module", ARGS.module, "--messages", "bad-messages.txt"]),
        ("--module with --win64", ["--module", ARGS.module, "--win64"]),
    ]
    for what, arguments in refusals:
        code, output = run_zem(["sfx", "-o", "refused.exe"] + arguments + ["src/app"], work)
        expect(code != 0, "zem sfx accepted %s:\n%s" % (what, output))
        expect(not os.path.exists(os.path.join(work, "refused.exe")),
               "zem sfx left an installer behind after refusing %s" % what)
    # The accepted one is the module, then the archive (its marker right after the module).
    with open(os.path.join(work, "first.exe"), "rb") as f:
        data = f.read()
    with open(ARGS.module, "rb") as f:
        module = f.read()
    expect(data.startswith(module) and data[len(module):len(module) + 7] == b"Zem!\x1a\x07\x00",
           "first.exe is not the module followed by the archive")


def command_installers():
    table = strings_table()
    work = tempfile.mkdtemp(prefix="zemsfx-inst-")
    failures = []
    checks = 0
    try:
        # The override case compares its size with the same dialog without overrides.
        baseline_case = Case("baseline-size", locale="zh_CN.UTF-8", steps=["start:0", "start:2"],
                             exit_code=255, installed=False)
        overrides_case = Case(
            "override-scale-rtl-and-texts", locale="zh_CN.UTF-8", steps=["start:0", "start:1"],
            messages="rtl = yes\n[dialog STARTDLG]\nscale = 150*120\n\u5b89\u88c5 = \u5f00\u59cb\n"
                     "Kestrin's Extractor = \u8986\u76d6\u6807\u9898\n")
        wanted = set(ARGS.only.split(",")) if ARGS.only else None
        if ARGS.every_kind:
            wanted = set(EVERY_KIND)
        every = cases(table) + [overrides_case]
        unknown = (wanted or set()) - {c.name for c in every} - {"sfx-refusals"}
        expect(not unknown, "no such cases: %s" % sorted(unknown))
        selected = [c for c in every if not wanted or c.name in wanted]
        checks = len(selected)
        if not wanted or "sfx-refusals" in wanted:
            checks += 1
            print("== sfx-refusals")
            try:
                check_sfx_refusals(fresh(work, "sfx-refusals"))
            except Failure as e:
                failures.append("sfx-refusals: %s" % e)
                print("  FAIL: %s" % e)
        runs = selected + ([baseline_case] if overrides_case in selected else [])
        results = {}
        for locale in sorted({c.locale or "" for c in runs}):
            batch = [c for c in runs if (c.locale or "") == locale]
            print("== running %d installers%s" % (len(batch), " under " + locale if locale else ""))
            jobs = [prepare_case(work, c) for c in batch]
            for case, result in zip(batch, drive_all(work, jobs, locale or None)):
                results[case.name] = result
        stray = set(os.listdir(work)) - {c.name for c in runs} - {"sfx-refusals"}
        checks += 1
        if stray:
            failures.append("written outside the installers' folders: %s" % sorted(stray))
        for case in selected:
            print("== " + case.name)
            try:
                if case is overrides_case:
                    base = report(results[baseline_case.name][1], "start")
                    expect(base, "no baseline start dialog")
                    case.check = check_overrides(client_size(base[0]))
                check_case(work, case, results[case.name])
            except Failure as e:
                failures.append("%s: %s" % (case.name, e))
                print("  FAIL: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d installer cases passed" % (checks - len(failures), checks))
    return not failures


def parse_path_arguments(*names, optional=()):
    """For the scripts that drive this module's functions: parses the runner option and the
    required options names, all paths (made absolute), and the optional plain options into
    ARGS, sets up RUNNER and returns ARGS."""
    global ARGS, RUNNER
    parser = argparse.ArgumentParser()
    runners.add_arguments(parser)
    for name in names:
        parser.add_argument(name, required=True)
    for name in optional:
        parser.add_argument(name)
    ARGS = parser.parse_args()
    for name in ["wine_run", "vm_run"] + [n.lstrip("-").replace("-", "_") for n in names]:
        if getattr(ARGS, name):
            setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    RUNNER = runners.make(ARGS)
    return ARGS


def run_checks(label, prefix, checks, only=None):
    """Runs the checks [(name, check(work))] chosen by only (names separated by commas; all
    when empty), each in the same emptied scratch folder, and prints what failed and a summary
    line; the exit code of the script: 0 when some ran and none failed."""
    if only:
        wanted = only.split(",")
        unknown = set(wanted) - {name for name, _ in checks}
        if unknown:
            print("no such checks: %s" % sorted(unknown))
            return 1
        checks = [(name, check) for name, check in checks if name in wanted]
    failures = []
    work = tempfile.mkdtemp(prefix=prefix)
    try:
        for name, check in checks:
            print("== " + name)
            try:
                for entry in os.listdir(work):
                    path = os.path.join(work, entry)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
                check(work)
            except (Failure, runners.RunnerFailure, subprocess.TimeoutExpired) as e:
                failures.append("%s: %s" % (name, e))
                print("  FAIL: %s" % e)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    print("%d of %d %s checks passed" % (len(checks) - len(failures), len(checks), label))
    return 0 if checks and not failures else 1


def main():
    global ARGS, RUNNER
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["bare", "conformance", "installers"])
    runners.add_arguments(parser)
    parser.add_argument("--module", required=True)
    parser.add_argument("--driver", required=True)
    parser.add_argument("--append")
    parser.add_argument("--expect", type=int, default=0)
    parser.add_argument("--manifest")
    parser.add_argument("--group")
    parser.add_argument("--zem")
    parser.add_argument("--strings")
    parser.add_argument("--only")
    parser.add_argument("--every-kind", action="store_true")
    parser.add_argument("--locale")
    ARGS = parser.parse_args()
    for name in ("wine_run", "vm_run", "module", "driver", "zem", "manifest", "strings",
                 "append"):
        if getattr(ARGS, name):
            setattr(ARGS, name, os.path.abspath(getattr(ARGS, name)))
    if ARGS.append and not os.path.isfile(ARGS.append):
        sys.exit("run_module: no such archive: %s" % ARGS.append)
    RUNNER = runners.make(ARGS)
    try:
        ok = {"bare": command_bare, "conformance": command_conformance,
              "installers": command_installers}[ARGS.command]()
    except (Failure, runners.RunnerFailure, subprocess.TimeoutExpired) as e:
        print("FAIL: %s" % e)
        return 1
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
