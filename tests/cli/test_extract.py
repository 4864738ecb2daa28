#!/usr/bin/env python3
"""`zem x` and `zem t`: a tree archived with `zem a` comes back with the same bytes, times and
read-only state; existing files are asked about, kept or replaced as the options say; every
archive of the groups stored, damaged, hostile, lz, lz-big, filters and ppm of the conformance
folder extracts to exactly its manifest's files with its exit code (hostile: nothing outside
the destination, evil1..15 inside it), and `zem t` reports the same codes without writing; a
table of hostile entry names, written by a block builder of its own, never leaves the
destination."""

import hashlib
import json
import os
import shutil
import struct
import sys
import zlib

from zem_cli import check, message_pairs, make_writable, run_checks

BASE_SECONDS = 1600000000  # 2020-09-13


# ---------------------------------------------------------------------------------------
# Helpers

def tree_of(root):
    """{relative '/' path: bytes} of every file, and the set of folders, below root."""
    files, dirs = {}, set()
    for parent, subdirs, names in os.walk(root):
        rel = os.path.relpath(parent, root)
        for d in subdirs:
            dirs.add(os.path.normpath(os.path.join(rel, d)).replace(os.sep, "/"))
        for n in names:
            path = os.path.join(parent, n)
            with open(path, "rb") as f:
                files[os.path.normpath(os.path.join(rel, n)).replace(os.sep, "/")] = f.read()
    return files, dirs


def fresh_dir(work, name):
    path = os.path.join(work, name)
    make_writable(path)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def read_only(path):
    return os.stat(path).st_mode & 0o222 == 0


# ---------------------------------------------------------------------------------------
# Round trip

def build_tree(work):
    files = {
        "top/ascii.txt": b"plain text\r\n" * 10,
        "top/中文名.txt": "中文".encode("utf-8") * 100,
        "top/emoji\U0001F600.bin": bytes(range(256)) * 3,
        "top/Ünïcödé déjà vu.txt": b"u",
        "top/readonly.txt": b"do not touch",
        "top/empty.txt": b"",
        "top/sub/deeper/data.dat": bytes((i * 7 + 3) % 251 for i in range(70000)),
        "single.txt": b"given by itself",
    }
    dirs = ["top", "top/sub", "top/sub/deeper", "top/目录"]
    for d in dirs:
        os.makedirs(os.path.join(work, d), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(work, name), "wb") as f:
            f.write(data)
    mtimes = {}
    for i, rel in enumerate(sorted(list(files) + dirs, key=lambda p: (-p.count("/"), p))):
        # Odd and even seconds, fractions down to single nanoseconds (kept to 100 ns).
        mtime = (BASE_SECONDS + 86400 * i + i % 2) * 10**9 + 123456789 * (i % 3) + 100 * i + 7
        os.utime(os.path.join(work, rel), ns=(mtime + 3600 * 10**9, mtime))
        mtimes[rel] = mtime
    os.chmod(os.path.join(work, "top/readonly.txt"), 0o444)
    return files, dirs, mtimes


def round_trip(zem, work, failures):
    src = fresh_dir(work, "src")
    files, dirs, mtimes = build_tree(src)
    archive = os.path.join(work, "tree.zem")
    code, _, err = zem.run("a", zem.path(archive), "top", "single.txt", cwd=src)
    check(code == 0, "round trip: zem a exit %d %r" % (code, err), failures)

    out = os.path.join(work, "rt", "new", "out")  # missing folders are created
    code, _, err = zem.run("x", zem.path(archive), zem.path(out))
    check(code == 0, "round trip: zem x exit %d %r" % (code, err), failures)
    got_files, got_dirs = tree_of(out)
    check(got_files == files, "round trip: files %r" % sorted(got_files), failures)
    check(got_dirs == set(dirs), "round trip: folders %r" % sorted(got_dirs), failures)
    for rel in files:
        path = os.path.join(out, rel)
        if not os.path.exists(path):
            continue
        got = os.stat(path).st_mtime_ns // 100
        check(got == mtimes[rel] // 100, "round trip: mtime of %s %d, not %d"
              % (rel, got, mtimes[rel] // 100), failures)
        check(read_only(path) == (rel == "top/readonly.txt"),
              "round trip: read-only state of %s" % rel, failures)
    # A folder's time is set when it is created; files written into it later move it, as on
    # the target system. An empty folder keeps it.
    empty = os.path.join(out, "top/目录")
    if os.path.isdir(empty):
        check(os.stat(empty).st_mtime_ns // 100 == mtimes["top/目录"] // 100,
              "round trip: mtime of the empty folder", failures)

    # "." names the current folder as destination; a folder mask selects what is inside.
    here = fresh_dir(work, "here")
    code, _, _ = zem.run("x", zem.path(archive), ".", "top/sub", cwd=here)
    check(code == 0 and tree_of(here)[0] == {"top/sub/deeper/data.dat": files["top/sub/deeper/data.dat"]},
          "round trip: extraction by mask into the current folder: exit %d %r"
          % (code, sorted(tree_of(here)[0])), failures)
    existing_files(zem, archive, out, files, failures)
    make_writable(work)


def existing_files(zem, archive, out, files, failures):
    """A second extraction over the first: asked about (no terminal: kept with a warning),
    kept (--skip-existing) or replaced, read-only files too (-y)."""
    changed = os.path.join(out, "top/ascii.txt")
    with open(changed, "wb") as f:
        f.write(b"changed")
    code, _, err = zem.run("--message-ids", "x", zem.path(archive), zem.path(out))
    pairs = message_pairs(err)
    kept = [p for p in pairs if p[0] == 0]
    check(code == 1, "existing: no terminal: exit %d" % code, failures)
    check(len(kept) == len(files), "existing: no terminal: %d warnings %r" % (len(kept), kept),
          failures)
    check(open(changed, "rb").read() == b"changed", "existing: no terminal: replaced", failures)

    code, _, err = zem.run("--message-ids", "x", "--skip-existing", zem.path(archive),
                           zem.path(out))
    check(code == 0 and not [p for p in message_pairs(err) if p[0] == 0],
          "existing: --skip-existing: exit %d %r" % (code, err), failures)
    check(open(changed, "rb").read() == b"changed", "existing: --skip-existing: replaced",
          failures)

    for option in ("-y", "--overwrite"):
        with open(changed, "wb") as f:
            f.write(b"changed")
        code, _, err = zem.run("x", option, zem.path(archive), zem.path(out))
        check(code == 0, "existing: %s: exit %d %r" % (option, code, err), failures)
        check(tree_of(out)[0] == files, "existing: %s: files differ" % option, failures)
        check(read_only(os.path.join(out, "top/readonly.txt")),
              "existing: %s: read-only file not restored as such" % option, failures)


def not_an_archive(zem, work, failures):
    """A file that is no archive is said to be one of unknown format, by number and in
    English, and ends x and t with a warning."""
    plain = os.path.join(work, "plain.txt")
    with open(plain, "wb") as f:
        f.write(b"just text, no archive\n" * 20)
    for command in ("x", "t"):
        code, _, err = zem.run("--message-ids", command, zem.path(plain))
        check(code == 1 and [p for p in message_pairs(err) if p[0] == 120],
              "not an archive: %s: exit %d %r" % (command, code, err), failures)
        code, _, err = zem.run(command, zem.path(plain))
        check(b"unknown format or damaged" in err,
              "not an archive: %s: no English message in %r" % (command, err), failures)


# ---------------------------------------------------------------------------------------
# Conformance archives

def sha256(data):
    return hashlib.sha256(data).hexdigest()


# The groups whose archives this build extracts completely.
CONFORMANCE_GROUPS = ("stored", "damaged", "hostile", "lz", "lz-big", "filters", "ppm")

EVIL = ["evil%d.txt" % i for i in range(1, 16) if i != 14] + ["dir/evil14.txt"]


def conformance(zem, work, conformance_dir, failures):
    with open(os.path.join(conformance_dir, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    fixtures = [m for m in manifest if m["group"] in CONFORMANCE_GROUPS]
    check(len(fixtures) >= 10, "conformance: only %d fixtures" % len(fixtures), failures)
    for m in fixtures:
        label = m["file"]
        archive = os.path.join(conformance_dir, m["file"])
        box = fresh_dir(work, "box")
        dest = os.path.join(box, "dest")
        code, _, err = zem.run("x", zem.path(archive), zem.path(dest))
        files, dirs = tree_of(dest) if os.path.isdir(dest) else ({}, set())
        check(os.listdir(box) == ["dest"], "%s: written outside: %r" % (label, os.listdir(box)),
              failures)
        if m["group"] == "hostile":
            check(code in (0, 1, 9), "%s: exit %d %r" % (label, code, err), failures)
            missing = [e for e in EVIL if e not in files]
            check(not missing, "%s: missing %r" % (label, missing), failures)
        else:
            check(code == m["exit_code"], "%s: exit %d, not %d %r"
                  % (label, code, m["exit_code"], err), failures)
            want = {e["name"]: (e["size"], e["sha256"]) for e in m["files"]}
            got = {name: (len(data), sha256(data)) for name, data in files.items()}
            check(got == want, "%s: files %r, not %r" % (label, got, want), failures)
            missing_dirs = [d for d in m["dirs"] if d not in dirs]
            check(not missing_dirs, "%s: folders missing %r" % (label, missing_dirs), failures)

        # The test command: the same verdict, nothing written.
        quiet = fresh_dir(work, "quiet")
        code, _, err = zem.run("t", zem.path(archive), cwd=quiet)
        check(code == m["exit_code"], "%s: zem t exit %d, not %d %r"
              % (label, code, m["exit_code"], err), failures)
        check(os.listdir(quiet) == [], "%s: zem t wrote %r" % (label, os.listdir(quiet)),
              failures)


# ---------------------------------------------------------------------------------------
# Hostile names, written block by block

MARKER = b"Zem!\x1a\x07\x00"


def block(kind, flags, body):
    data = bytearray(struct.pack("<HBHH", 0, kind, flags, 7 + len(body)) + body)
    data[0:2] = struct.pack("<H", zlib.crc32(bytes(data[2:])) & 0xFFFF)
    return bytes(data)


def stored_entry(name_field, data, unicode=False):
    flags = 0x8000 | (0x0200 if unicode else 0)
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), 0x5A2E6C20,
                       29, ord("0"), len(name_field), 0x20) + name_field
    return block(0x74, flags, body) + data


# (name, stored as UTF-8 with the Unicode flag, where it must land or None when it cannot be
# written at all). Every name's content is unique, so each file is traced to its entry.
HOSTILE = [
    ("..\\..\\evil-a.txt", False, "evil-a.txt"),
    ("../evil-b.txt", False, "evil-b.txt"),
    ("/abs/evil-c.txt", False, "abs/evil-c.txt"),
    ("\\evil-d.txt", False, "evil-d.txt"),
    ("C:\\evil-e.txt", False, "evil-e.txt"),
    ("C:evil-f.txt", False, "evil-f.txt"),
    ("\\\\srv\\share\\evil-g.txt", False, "evil-g.txt"),
    ("\\\\?\\C:\\evil-h.txt", False, "evil-h.txt"),
    ("a\\..\\..\\..\\evil-i.txt", False, "evil-i.txt"),
    (".. \\evil-j.txt", False, "evil-j.txt"),
    ("sub\\.. \\..\\evil-k.txt", False, "evil-k.txt"),
    ("...\\evil-l.txt", False, "evil-l.txt"),
    ("dir\\.\\evil-m.txt", False, "dir/evil-m.txt"),
    ("CON", False, "_CON"),
    ("aux.txt", False, "_aux.txt"),
    ("dir2\\LPT1\\evil-n.txt", False, "dir2/_LPT1/evil-n.txt"),
    ("com9 .x", False, "_com9 .x"),
    ("q?evil.txt", False, "q_evil.txt"),
    ("ads.txt:evil", False, "ads.txt_evil"),
    ("x\\..", False, None),
    ("..", False, None),
    ("..\\..\\名-evil.txt", True, "名-evil.txt"),
    ("NUL.名", True, "_NUL.名"),
    ("COM\u00b9", True, "_COM\u00b9"),
]


def hostile_table(zem, work, failures):
    entries = b""
    for i, (name, unicode, _) in enumerate(HOSTILE):
        field = name.encode("utf-8") if unicode else name.encode("ascii")
        entries += stored_entry(field, b"entry %d" % i, unicode)
    archive = os.path.join(work, "hostile.zem")
    with open(archive, "wb") as f:
        f.write(MARKER + block(0x73, 0, b"\0" * 6) + entries + block(0x7B, 0, b""))
    box = fresh_dir(work, "hbox")
    dest = os.path.join(box, "dest")
    code, _, err = zem.run("--message-ids", "x", zem.path(archive), zem.path(dest))
    check(code == 9, "hostile table: exit %d %r" % (code, err), failures)
    check(os.listdir(box) == ["dest"], "hostile table: outside %r" % os.listdir(box), failures)
    files, _ = tree_of(dest)
    expected = {where: b"entry %d" % i for i, (_, _, where) in enumerate(HOSTILE) if where}
    for where, data in expected.items():
        check(files.get(where) == data, "hostile table: %s is %r" % (where, files.get(where)),
              failures)
    extra = sorted(set(files) - set(expected))
    check(not extra, "hostile table: unexpected files %r" % extra, failures)
    refused = [p for p in message_pairs(err) if p[0] == 110]
    check(len(refused) >= 2 + 8, "hostile table: message 110 only %r" % refused, failures)


def checks(zem, work, failures, args):
    round_trip(zem, work, failures)
    hostile_table(zem, work, failures)
    not_an_archive(zem, work, failures)
    if os.path.isfile(os.path.join(args.conformance, "manifest.json")):
        conformance(zem, work, args.conformance, failures)
    else:
        failures.append("no manifest.json in %s" % args.conformance)


if __name__ == "__main__":
    sys.exit(run_checks("extract", checks, conformance=True))
