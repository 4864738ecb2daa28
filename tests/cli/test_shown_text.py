#!/usr/bin/env python3
"""Entry names and comments with control characters, terminal escape sequences, C1 controls
and characters that reorder text: every human-readable output of zem (the listing, the
comment, the log of `zem x` with and without --message-ids, the progress line on a
terminal) shows them as visible escapes and carries none of them raw; the JSON listing gives
them back exactly, escaped as JSON."""

import json
import os
import pty
import subprocess
import sys

from test_extract import MARKER, block, stored_entry
from zem_cli import check, fresh_dir, message_pairs, run_checks

# (name as stored, as a person sees it; on POSIX systems '\\' is shown as '/')
NAMES = [
    ("esc\x1b[31mred.txt", "esc\\x1B[31mred.txt"),
    ("title\x1b]0;owned\x07.txt", "title\\x1B]0;owned\\x07.txt"),
    ("line\nfeed.txt", "line\\x0Afeed.txt"),
    ("carriage\rreturn.txt", "carriage\\x0Dreturn.txt"),
    ("tab\there.txt", "tab\\x09here.txt"),
    ("del\x7f.txt", "del\\x7F.txt"),
    ("csi\u009b2J.txt", "csi\\x9B2J.txt"),
    ("gnp.\u202eexe", "gnp.\\u202Eexe"),
    ("isolate\u2066x\u2069.txt", "isolate\\u2066x\\u2069.txt"),
    ("plain ünïcode.txt", "plain ünïcode.txt"),
]
COMMENT = "Title=shown\r\nText=\x1b]2;retitled\x07 and \x1b[2J\r\n"
SHOWN_COMMENT = "Title=shown\nText=\\x1B]2;retitled\\x07 and \\x1B[2J\n"


def comment_block(text):
    data = text.encode("utf-8")
    body = (b"".join([len(data).to_bytes(4, "little"), len(data).to_bytes(4, "little"), b"\x02",
                      (__import__("zlib").crc32(data)).to_bytes(4, "little"),
                      (0x5A2E6C20).to_bytes(4, "little"), b"\x1d0", (3).to_bytes(2, "little"),
                      (0).to_bytes(4, "little")]) + b"CMT")
    return block(0x7A, 0x8000, body) + data


def raw_hazards(text, allowed="\n"):
    """The characters in text that would act on a terminal."""
    found = []
    for c in text:
        o = ord(c)
        if c in allowed:
            continue
        if o < 0x20 or 0x7F <= o <= 0x9F or 0x202A <= o <= 0x202E or 0x2066 <= o <= 0x2069:
            found.append(c)
    return found


def shown(name, emulator):
    return name if emulator else name.replace("\\", "/")


def escapes(zem, work, failures):
    entries = b"".join(stored_entry(name.encode("utf-8"), b"entry %d" % i, True)
                       for i, (name, _) in enumerate(NAMES))
    archive = os.path.join(work, "shown.zem")
    with open(archive, "wb") as f:
        f.write(MARKER + block(0x73, 0, b"\0" * 6) + comment_block(COMMENT) + entries +
                block(0x7B, 0, b""))

    code, out, err = zem.run("l", zem.path(archive))
    text = out.decode("utf-8", "replace")
    check(code == 0, "listing: exit %d %r" % (code, err), failures)
    check(not raw_hazards(text), "listing: raw %r" % raw_hazards(text), failures)
    check(text.startswith(SHOWN_COMMENT), "listing: comment shown as %r" % text[:80], failures)
    for _, visible in NAMES:
        check(visible in text, "listing: %r not shown" % visible, failures)

    code, out, err = zem.run("l", "--json", zem.path(archive))
    text = out.decode("utf-8")
    check(not raw_hazards(text), "json: raw %r" % raw_hazards(text), failures)
    lines = text.splitlines()
    check(json.loads(lines[0])["comment"] == COMMENT, "json: comment changed", failures)
    listed = [json.loads(line)["name"] for line in lines[1:]]
    check(listed == [name for name, _ in NAMES], "json: names %r" % listed, failures)

    for ids in ([], ["--message-ids"]):
        dest = fresh_dir(work, "dest")
        code, _, err = zem.run(*ids, "x", zem.path(archive), zem.path(dest) + os.sep)
        text = err.decode("utf-8", "replace")
        label = "log%s" % (" with ids" if ids else "")
        check(not raw_hazards(text), "%s: raw %r" % (label, raw_hazards(text)), failures)
        # zem.exe logs names in the ANSI code page, which has no C1 controls or reordering
        # marks: those come out as '?', so only names within ASCII are compared there.
        logged = [(n, v) for n, v in NAMES if not zem.emulator or all(ord(c) < 0x7F for c in n)]
        for _, visible in logged:
            check(visible in text, "%s: %r not shown" % (label, visible), failures)
        if ids:
            args = [arg for number, arg in message_pairs(err) if arg]
            for name, _ in logged:
                check(name in args, "%s: argument %r not given back" % (label, name), failures)

    if not zem.emulator:
        progress(zem, work, archive, failures)


def progress(zem, work, archive, failures):
    """zem x with stderr on a terminal, where it draws its progress line."""
    dest = fresh_dir(work, "dest-tty")
    master, slave = pty.openpty()
    proc = subprocess.Popen([zem.binary, "x", archive, dest + os.sep], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    chunks = []
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # the terminal closes with the last writer
            break
        if not chunk:
            break
        chunks.append(chunk)
    os.close(master)
    code = proc.wait(timeout=120)
    text = b"".join(chunks).decode("utf-8", "replace")
    # The progress line's own controls: carriage returns and "erase to the line end".
    drawn = text.replace("\x1b[K", "").replace("\r", "")
    check(code == 0 or code == 9, "progress: exit %d" % code, failures)
    check("%]" in text or "%" in text, "progress: no progress line in %r" % text[:200], failures)
    check(not raw_hazards(drawn), "progress: raw %r" % raw_hazards(drawn), failures)


def checks(zem, work, failures, args):
    escapes(zem, work, failures)


if __name__ == "__main__":
    sys.exit(run_checks("shown text", checks))
