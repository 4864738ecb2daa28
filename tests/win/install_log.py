#!/usr/bin/env python3
"""-LOG<file>: the installer writes its message log to a file, one line per message ("I" or
"E" for an error, the message number, the text), in UTF-8 whatever the code page; run under
code page 936 so the Chinese texts of the module come through. A log that cannot be created
is reported in the message log and the installation goes on.

    install_log.py RUNNER --module M --driver D --zem ZEM --strings TSV [--only NAME[,...]]

RUNNER as for run_module.py. (The elevated copy's appending to the file is checked with the
relaunch in actions_files.py.)
"""
import os
import re
import sys

import run_module as rm
from run_module import expect, fresh, tree_of, write_tree

LOCALE = "zh_CN.UTF-8"
LINE = re.compile(r"^([IE]) (\d+) (.*)$")
TREE = {"app/readme.txt": b"Read me\r\n", "app/\u6570\u636e/data.bin": bytes(range(256)) * 8}


def log_lines(path):
    """[(kind, number, text)] of a log file, which must be UTF-8 with CR LF line ends."""
    with open(path, "rb") as f:
        data = f.read()
    expect(data.endswith(b"\r\n"), "the log does not end with a line end: %r" % data[-20:])
    text = data.decode("utf-8")  # raises on anything else
    lines = []
    for line in text[:-2].split("\r\n"):
        m = LINE.match(line)
        expect(m, "a log line of no message: %r" % line)
        lines.append((m.group(1), int(m.group(2)), m.group(3)))
    return lines


def build(work, script=None):
    write_tree(fresh(work, "src"), TREE)
    arguments = ["-o", "setup.exe", "--module", rm.ARGS.module]
    if script:
        with open(os.path.join(work, "script.txt"), "w") as f:
            f.write(script)
        arguments += ["--script", "script.txt"]
    rm.zem_sfx(work, arguments + ["src/app"], LOCALE)


def every_message_logged(work):
    """A silent install: the file named with a blank (quoted by the driver), every file's extraction
    line with its number and the table's text, in UTF-8."""
    table = rm.strings_table()
    build(work)
    os.makedirs(os.path.join(work, "out"))
    code, _ = rm.drive(work, "setup.exe", ["-S", "-Dout", "-LOGinstall log.txt"],
                       locale=LOCALE)
    expect(code == 0, "exit code %d" % code)
    files, _ = tree_of(os.path.join(work, "out"))
    expect(files == TREE, "installed %s" % sorted(files))
    lines = log_lines(os.path.join(work, "install log.txt"))
    expect(all(kind == "I" for kind, _, _ in lines), "error lines: %r" % lines)
    extracted = [text for _, number, text in lines if number == 101]
    for name in TREE:
        wanted = table[101].replace("%s", name.replace("/", "\\"))
        expect(wanted in extracted, "no line 101 %r among %r" % (wanted, lines))


def errors_logged(work):
    """A file that cannot be created: its error line (E, 110, the table's text) in the log,
    which a second run empties and writes anew."""
    table = rm.strings_table()
    build(work, "Overwrite=1\r\n")
    os.makedirs(os.path.join(work, "out", "app", "readme.txt"))  # a folder in the way
    with open(os.path.join(work, "setup.log"), "wb") as f:
        f.write(b"E 999 left from an earlier run\r\n")
    code, _ = rm.drive(work, "setup.exe", ["-U", "-Dout", "/logsetup.log"], locale=LOCALE)
    expect(code == 9, "exit code %d, expected 9" % code)
    lines = log_lines(os.path.join(work, "setup.log"))
    expect(not any(number == 999 for _, number, _ in lines), "the old log was kept: %r" % lines)
    wanted = table[110].replace("%s", "")
    errors = [(number, text) for kind, number, text in lines if kind == "E"]
    expect(any(number == 110 and text.startswith(wanted) and "readme.txt" in text
               for number, text in errors), "no error line 110 for readme.txt: %r" % lines)


def unwritable_log(work):
    """A log in a folder that does not exist: the installation still runs, and no folder is
    made for the log."""
    build(work)
    os.makedirs(os.path.join(work, "out"))
    code, output = rm.drive(work, "setup.exe", ["-U", "-S2", "-Dout", "-LOGmissing\\x.log"],
                            locale=LOCALE)
    files, _ = tree_of(os.path.join(work, "out"))
    expect(files == TREE, "installed %s (exit code %d)" % (sorted(files), code))
    expect(not os.path.exists(os.path.join(work, "missing")), "a folder for the log was made")


def main():
    rm.parse_path_arguments("--module", "--driver", "--zem", "--strings", optional=("--only",))
    rm.ARGS.locale = None
    checks = [("every-message-logged", every_message_logged), ("errors-logged", errors_logged),
              ("unwritable-log", unwritable_log)]
    return rm.run_checks("install log", "zemsfx-log-", checks, rm.ARGS.only)


if __name__ == "__main__":
    sys.exit(main())
