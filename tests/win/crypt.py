#!/usr/bin/env python3
"""Encrypted installers under Wine: the password prompt driven like a person would (typed
key by key or pasted, confirmed with Enter or OK, cancelled with Escape or Cancel, left
empty, wrong), the -p switch of silent runs, unattended runs that must not
wait at the prompt, round trips of `zem sfx` with a password over every packing (LZ, PPM,
filters, solid and not, entries alone or headers too), and the encrypted conformance
archives with a wrong password. Installed files are compared byte for byte.

    crypt.py --wine-run W --module M --driver D --zem ZEM --manifest J --strings TSV
             [--only NAME]
"""
import json
import os
import random
import sys

import run_module as rm
from zem_cli import x86_like
from run_module import Case, expect, report

PASSWORD = "Geheim 42"  # the blank makes the switch a quoted argument
WRONG = "Geheim 43"
# Typed into the prompt and given as a switch: it reaches the key as ANSI (code page 1252).
NON_ASCII = "P\u00e4sswort \u00df"
ZH = "zh_CN.UTF-8"
UNATTENDED = ["--timeout-ms", "60000"]  # a prompt left waiting fails within a minute

ENTRIES = ["--password=" + PASSWORD]
HEADERS = ENTRIES + ["--encrypt-headers"]


def packed_tree():
    rng = random.Random(29)
    text = b"".join(b"line %d of the hidden plan\r\n" % i for i in range(3000))
    return {
        "app/plan.txt": text,
        "app/sub/plan copy.txt": text,
        "app/sub/code.bin": x86_like(rng, 120000),
        "app/sub/noise.bin": rng.randbytes(7000),
        "app/odd.bin": b"123456789012345678901",  # not a multiple of the cipher block
        "app/empty.txt": b"",
    }


TREE = packed_tree()
# An empty file is flagged encrypted too, but holds nothing a wrong key could spoil.
ENCRYPTED_NAMES = sorted(n for n, d in TREE.items() if d)


def prompts(output):
    return report(output, "password")


def asked_once(owned, name_ends=None):
    """One password prompt in the whole run, with or without an owner window, naming what
    it asks for."""
    def check(output, out):
        asked = prompts(output)
        expect(len(asked) == 1, "%d password prompts, expected one" % len(asked))
        expect(asked[0]["owned"] == ("1" if owned else "0"),
               "prompt owned=%s, expected %d" % (asked[0]["owned"], owned))
        shown = asked[0]["text"].replace("\\", "/")
        if name_ends is None:
            expect(shown in TREE, "prompt names %r, not an entry" % shown)
        else:
            expect(shown.endswith(name_ends), "prompt names %r, not %r" % (shown, name_ends))
    return check


def never_asked(output, out):
    expect(not prompts(output), "a password prompt came: %r" % prompts(output))


def title_shown(title):
    def check(output, out):
        asked_once(False, "setup.exe")(output, out)
        start = report(output, "start")
        expect(start and start[0]["caption"] == title,
               "caption %r: the script behind the encrypted headers was not read" %
               (start[0]["caption"] if start else None))
    return check


def nothing_encrypted_left(output, out):
    files, _ = rm.tree_of(out)
    left = sorted(n for n in files if n in ENCRYPTED_NAMES)
    expect(not left, "encrypted entries written: %s" % left)


def wrong_password(table, hidden, passes=1):
    """Message 112 in the log (for the archive once per pass over it, or for every encrypted
    entry), the summary box for damaged files, nothing encrypted written."""
    def check(output, out):
        nothing_encrypted_left(output, out)
        boxes = report(output, "msgbox")
        expect(boxes and boxes[0]["text"] == table[132],
               "summary %r, expected message 132" % (boxes[0]["text"] if boxes else None))
        log = report(output, "start")[-1]["text"]
        failed = [line for line in log.splitlines() if line.startswith(table[112].split("%s")[0])]
        want = passes if hidden else len(ENCRYPTED_NAMES)
        expect(len(failed) == want, "%d lines of message 112 in %r, expected %d"
               % (len(failed), log, want))
    return check


def log_says(table, message):
    def check(output, out):
        nothing_encrypted_left(output, out)
        start = report(output, "start")
        head = table[message].split("%s")[-1]
        expect(start and head in start[-1]["text"],
               "log %r lacks message %d" % (start[-1]["text"] if start else None, message))
    return check


def cases(table):
    silent = ["-S", "-Dout"]
    return [
        # Typed once for every encrypted entry, in a prompt owned by the start dialog.
        # Typed key by key and Enter: the default button takes it.
        Case("typed-for-entries", packing=ENTRIES, tree=TREE, steps=["start:1",
             "password:enter:" + PASSWORD], check=asked_once(True)),
        # Headers: asked before the start dialog shows (so without an owner); the script
        # behind them is read with it and the extraction does not ask again.
        Case("typed-for-headers-before-start", packing=HEADERS, tree=TREE,
             script="Title=Verborgen\r\n", steps=["password:1:" + PASSWORD, "start:1"],
             check=title_shown("Verborgen")),
        Case("non-ascii-typed", packing=["--password=" + NON_ASCII], tree=TREE,
             steps=["start:1", "password:enter:" + NON_ASCII], check=asked_once(True)),
        Case("non-ascii-switch", packing=["--password=" + NON_ASCII, "--encrypt-headers"],
             tree=TREE, switches=silent + ["-p" + NON_ASCII], check=never_asked),
        # Hidden runs without -p still ask; for headers the prompt has no owner.
        Case("hidden-asks-for-headers", packing=HEADERS, tree=TREE, switches=silent,
             steps=["password:enter:" + PASSWORD], check=asked_once(False, "setup.exe")),
        Case("hidden-asks-for-entries", packing=ENTRIES, tree=TREE, switches=silent,
             steps=["password:1:" + PASSWORD], check=asked_once(True)),
        Case("hidden-with-switch", packing=HEADERS, tree=TREE,
             switches=silent + ["-p" + PASSWORD], check=never_asked),
        Case("hidden-with-uppercase-switch", packing=ENTRIES, tree=TREE,
             switches=["/S", "/Dout", "/P" + PASSWORD], check=never_asked),
        # A wrong password: message 112, the summary box for damaged files, exit 3.
        Case("wrong-switch-for-entries", packing=ENTRIES, tree=TREE, locale=ZH,
             switches=silent + ["-p" + WRONG], steps=["msgbox:1", "start:1"], exit_code=3,
             installed=None, check=wrong_password(table, False)),
        # Headers fail once for the script and once for the extraction.
        Case("wrong-switch-for-headers", packing=HEADERS, tree=TREE, locale=ZH,
             switches=silent + ["-p" + WRONG], steps=["msgbox:1", "start:1"], exit_code=3,
             installed=False, check=wrong_password(table, True, passes=2)),
        # Typed wrong for the headers: the script cannot be read (message 112), the prompt
        # does not come back, and Install ends with the same failure.
        Case("wrong-typed-for-headers", packing=HEADERS, tree=TREE, locale=ZH,
             steps=["password:1:" + WRONG, "start:1", "msgbox:1", "start:1"], exit_code=3,
             installed=False, check=lambda output, out: (
                 expect(len(prompts(output)) == 1, "asked %d times" % len(prompts(output))),
                 wrong_password(table, True, passes=2)(output, out))),
        # Cancel ends the run as a user break, with the dialog, before any encrypted entry.
        Case("cancel-for-entries", packing=ENTRIES, tree=TREE,
             steps=["start:1", "password:2"], exit_code=255, installed=None,
             check=nothing_encrypted_left),
        Case("cancel-for-headers", packing=HEADERS, tree=TREE, steps=["password:2"],
             exit_code=255, installed=False),
        Case("escape-for-headers", packing=HEADERS, tree=TREE, steps=["password:escape:x"],
             exit_code=255, installed=False),
        Case("hidden-cancel-for-headers", packing=HEADERS, tree=TREE, switches=silent,
             steps=["password:2"], exit_code=255, installed=False),
        # OK with the field empty is no password and no abort: message 115, the run ends with
        # its errors shown and a warning code, since encrypted entries were left out.
        Case("empty-typed-for-entries", packing=ENTRIES, tree=TREE, locale=ZH,
             steps=["start:1", "password:enter:", "msgbox:1", "start:1"], exit_code=1,
             installed=None,
             check=log_says(table, 115)),
        # Unattended: the prompt is answered with Cancel unseen and the run ends with 255.
        Case("unattended-entries", packing=ENTRIES, tree=TREE, switches=["-U", "-Dout"],
             steps=UNATTENDED, exit_code=255, installed=None, check=nothing_encrypted_left),
        Case("unattended-headers", packing=HEADERS, tree=TREE, switches=["-U", "-Dout"],
             steps=UNATTENDED, exit_code=255, installed=False),
        Case("unattended-with-switch", packing=HEADERS, tree=TREE,
             switches=["-U", "-Dout", "-p" + PASSWORD], steps=UNATTENDED),
        Case("unattended-wrong-switch", packing=HEADERS, tree=TREE,
             switches=["-U", "-Dout", "-p" + WRONG], steps=UNATTENDED, exit_code=3,
             installed=False),
    ] + [
        # Every packing with a password, entries alone and headers too, installed with -p.
        Case("round-trip-%s%s" % (label, "-headers" if hidden else ""), tree=TREE,
             packing=packing + (HEADERS if hidden else ENTRIES),
             switches=silent + ["-p" + PASSWORD], check=never_asked)
        for label, packing in (
            ("stored", ["-m0"]),
            ("lz-filters", ["-m3"]),
            ("lz-solid", ["-m5", "-s"]),
            ("lz-fastest", ["-m1"]),
            ("ppm", ["--method=ppm", "-m2"]),
            ("ppm-solid", ["--method=ppm", "-m4", "-s"]),
        )
        for hidden in (False, True)
    ]


def conformance_wrong_password(work, manifest, table):
    """The encrypted conformance archives installed hidden with a wrong password: exit 3,
    the summary box for damaged files, no file of theirs written."""
    base = os.path.dirname(manifest)
    with open(manifest) as f:
        entries = [e for e in json.load(f) if e["group"] == "crypt"]
    expect(entries, "no archives of group crypt")
    for entry in entries:
        print("-- %s" % entry["file"])
        out = rm.fresh(work, "out")
        name = rm.plain_installer(work, "setup.exe", os.path.join(base, entry["file"]))
        code, output = rm.drive(work, name, ["-S", "-Dout", "-p" + entry["password"] + "x"],
                                ["msgbox:1", "start:1"], ZH)
        expect(code == 3, "%s: exit code %d, expected 3" % (entry["file"], code))
        boxes = report(output, "msgbox")
        expect(boxes and boxes[0]["text"] == table[132],
               "%s: summary %r" % (entry["file"], boxes[0]["text"] if boxes else None))
        files, _ = rm.tree_of(out)
        expect(not files, "%s: files written: %s" % (entry["file"], sorted(files)))


def main():
    args = rm.parse_path_arguments("--module", "--driver", "--zem", "--manifest", "--strings",
                                   optional=("--only",))
    args.locale = None
    table = rm.strings_table()
    checks = [("conformance-wrong-password",
               lambda work: conformance_wrong_password(work, args.manifest, table))]
    checks += [(c.name, lambda work, c=c: rm.run_case(work, c)) for c in cases(table)]
    return rm.run_checks("encrypted installer", "zemsfx-crypt-", checks, args.only)


if __name__ == "__main__":
    sys.exit(main())
