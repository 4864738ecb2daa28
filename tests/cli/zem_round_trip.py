#!/usr/bin/env python3
"""Round trip of the archiver: `zem a` on a tree with ASCII, Chinese, emoji and Latin names,
a read-only file, empty and nested folders and times with sub-second parts, then
`zem l --json` must give back every name, size, CRC, attribute and time (local time, to
100 ns as the file system keeps it) and the comment, in OEM+Unicode and in UTF-8 name form;
a tree deeper than a classic Windows path."""

import os
import stat
import sys
import zlib

from zem_cli import (READ_ONLY, build_tree, check, local_stamp, message_pairs, run_checks,
                     set_times)


def expected_rows(work):
    """Writes the tree; returns {stored name: expected row fields} for `zem a top single.txt`
    and the paths whose times set_times keeps."""
    files, dirs = build_tree(work)
    paths = list(files) + dirs
    expected = {}
    for rel, (atime, mtime) in set_times(work, paths).items():
        is_dir = rel in dirs
        data = files.get(rel, b"")
        expected[rel.replace("/", "\\")] = {
            "dir": is_dir,
            "size": len(data),
            "packed": len(data),
            "crc": "%08x" % zlib.crc32(data),
            "attr": (0x10 if is_dir else 0x20) | (0x01 if rel == READ_ONLY else 0),
            "mtime": local_stamp(mtime),
            "atime": local_stamp(atime),
            "method": 0,
            "version": 29,
            "host": 2,
            "headerOk": True,
        }
    return expected, paths


def compare(rows, expected, label, failures):
    names = [row["name"] for row in rows]
    check(sorted(names) == sorted(expected), "%s: names %r" % (label, names), failures)
    for row in rows:
        want = expected.get(row["name"])
        if want is None:
            continue
        for key, value in want.items():
            check(row[key] == value, "%s: %s: %s is %r, not %r"
                  % (label, row["name"], key, row[key], value), failures)
        ctime = row["ctime"]
        check(ctime is None or len(ctime) == 27, "%s: ctime %r" % (label, ctime), failures)


def checks(zem, work, failures, args):
    expected, paths = expected_rows(work)
    utf8_comment = "Title=安装程序 \U0001F600 ünï\r\nText=欢迎\r\n"
    ansi_comment = "Title=Setup 1\r\nPath=.\\App\r\nSilent=1\r\n"
    for name, text in (("utf8.txt", utf8_comment), ("ansi.txt", ansi_comment)):
        with open(os.path.join(work, name), "wb") as f:
            f.write(text.encode("utf-8"))

    runs = [  # label, extra options, comment file, expected comment
        ("oem+unicode names", [], "utf8.txt", utf8_comment),
        ("utf-8 names", ["--utf8-names"], "ansi.txt", ansi_comment),
        ("no comment", [], None, None),
    ]
    for i, (label, options, comment_file, comment) in enumerate(runs):
        archive = os.path.join(work, "run%d.zem" % i)
        extra = ["-m0"] + options + (["-z", comment_file] if comment_file else [])
        set_times(work, paths)
        code, _, err = zem.run("a", *extra, zem.path(archive), "top", "single.txt", cwd=work)
        check(code == 0, "%s: zem a exit %d: %r" % (label, code, err), failures)
        code, listed_comment, rows, _ = zem.list_json(archive)
        check(code == 0, "%s: zem l exit %d" % (label, code), failures)
        check(listed_comment == comment, "%s: comment %r" % (label, listed_comment), failures)
        compare(rows, expected, label, failures)

    # "." stands for the folder's contents, named without the folder itself.
    set_times(work, paths)
    code, _, err = zem.run("a", "-m0", zem.path(os.path.join(work, "dot.zem")), ".",
                           cwd=os.path.join(work, "top"))
    check(code == 0, "dot: zem a exit %d: %r" % (code, err), failures)
    inside = {k[len("top\\"):]: v for k, v in expected.items() if k.startswith("top\\")}
    compare(zem.list_json(os.path.join(work, "dot.zem"))[2], inside, "dot", failures)

    # A tree deeper than the 260 characters of a classic Windows path is walked in full.
    deep = "deep/" + "/".join("level_%02d_of_a_long_path" % i for i in range(14))
    os.makedirs(os.path.join(work, deep))
    with open(os.path.join(work, deep, "bottom.txt"), "wb") as f:
        f.write(b"at the bottom\n")
    archive = os.path.join(work, "deep.zem")
    code, _, err = zem.run("a", "-m0", zem.path(archive), "deep", cwd=work)
    rows = {r["name"]: r for r in zem.list_json(archive)[2]}
    bottom = rows.get((deep + "/bottom.txt").replace("/", "\\"), {})
    check(code == 0 and len(rows) == 16 and bottom.get("size") == 14
          and len(zem.path(os.path.join(work, deep, "bottom.txt"))) > 260,
          "deep tree: exit %d, %r, names %r" % (code, err, sorted(rows)), failures)

    # A missing path is left out with message 109 and exit code 1; the rest is archived.
    code, _, err = zem.run("--message-ids", "a", zem.path(os.path.join(work, "part.zem")),
                           "top/ascii.txt", "nothere", cwd=work)
    pairs = message_pairs(err)
    check(code == 1, "missing path: exit %d" % code, failures)
    check(pairs == [(109, "nothere")], "missing path: messages %r" % pairs, failures)
    rows = zem.list_json(os.path.join(work, "part.zem"))[2]
    check([r["name"] for r in rows] == ["ascii.txt"], "missing path: rows %r" % rows, failures)

    # The archive being written inside the tree is not archived into itself.
    code, _, _ = zem.run("a", zem.path(os.path.join(work, "top", "self.zem")), "top", cwd=work)
    names = [r["name"] for r in zem.list_json(os.path.join(work, "top", "self.zem"))[2]]
    check(code == 0 and "top\\self.zem" not in names and "top\\ascii.txt" in names,
          "self: exit %d, names %r" % (code, names), failures)

    # Only a regular file may become the archive: a failed run removes what it created,
    # and that must never be a device or a pipe (host only: Wine has no fifos).
    if not args.emulator:
        fifo = os.path.join(work, "fifo")
        os.mkfifo(fifo)
        code, _, _ = zem.run("a", fifo, "single.txt", cwd=work)
        check(code == 9 and stat.S_ISFIFO(os.stat(fifo).st_mode),
              "fifo: exit %d, %o" % (code, os.stat(fifo).st_mode), failures)
        # Nor is a pipe in the tree archived (it has no end): left out with 109, exit 1.
        os.makedirs(os.path.join(work, "withfifo"))
        os.rename(fifo, os.path.join(work, "withfifo", "pipe"))
        archive = os.path.join(work, "withfifo.zem")
        code, _, err = zem.run("--message-ids", "a", archive, "withfifo", cwd=work)
        names = [r["name"] for r in zem.list_json(archive)[2]]
        check(code == 1 and names == ["withfifo"]
              and message_pairs(err) == [(109, os.path.join("withfifo", "pipe"))],
              "pipe source: exit %d, names %r, %r" % (code, names, err), failures)


if __name__ == "__main__":
    sys.exit(run_checks("round trip", checks))
