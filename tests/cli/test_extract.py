#!/usr/bin/env python3
"""`zem x` and `zem t`: a tree archived with `zem a` comes back with the same bytes, times and
read-only state; existing files are asked about, kept or replaced as the options say; every
archive of the groups stored, damaged, hostile, lz, lz-big, filters, ppm and volumes of the
conformance folder (volumes: every further volume announced by message 121, in order), and
its archives of encrypted entries with their passwords (-p), extracts to exactly its
manifest's files with its exit code (hostile: nothing outside the destination, evil1..15
inside it), and `zem t` reports the same codes without writing; under a wrong password every
encrypted entry fails its check and nothing is left behind; a
table of hostile entry names, written by a block builder of its own, never leaves the
destination."""

import hashlib
import json
import os
import struct
import sys
import zlib

from zem_cli import (READ_ONLY, build_tree, check, fresh_dir, make_writable, message_pairs,
                     run_checks, set_times, tree_of)


# ---------------------------------------------------------------------------------------
# Helpers

def read_only(path):
    return os.stat(path).st_mode & 0o222 == 0


# ---------------------------------------------------------------------------------------
# Round trip

def round_trip(zem, work, failures):
    src = fresh_dir(work, "src")
    files, dirs = build_tree(src)
    mtimes = {rel: mtime for rel, (_, mtime) in set_times(src, list(files) + dirs).items()}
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
        check(read_only(path) == (rel == READ_ONLY),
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
    testing_lines(zem, work, archive, list(files) + dirs, failures)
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


def testing_lines(zem, work, archive, names, failures):
    """`zem t` says what it does: "Testing" for every entry it decodes (zem's own text 2001,
    not the core's "Extracting" 101), and writes nothing."""
    if zem.emulator:
        # zem.exe logs names in the ANSI code page (1252 here): '?' for what it lacks.
        names = [n.encode("cp1252", "replace").decode("cp1252") for n in names]
    quiet = fresh_dir(work, "quiet")
    code, _, err = zem.run("t", zem.path(archive), cwd=quiet)
    lines = err.decode("utf-8", "replace").splitlines()
    check(code == 0 and os.listdir(quiet) == [], "zem t: exit %d, wrote %r"
          % (code, os.listdir(quiet)), failures)
    check(not [line for line in lines if "Extracting" in line],
          "zem t says it extracts: %r" % lines, failures)
    entries = sorted(line[len("Testing "):].replace("\\", "/") for line in lines
                     if line.startswith("Testing "))
    check(entries == sorted(names), "zem t: tested %r, not %r" % (entries, sorted(names)),
          failures)
    code, _, err = zem.run("--message-ids", "t", zem.path(archive), cwd=quiet)
    pairs = message_pairs(err)
    check(sorted(arg.replace("\\", "/") for _, arg in pairs) == sorted(names)
          and {number for number, _ in pairs} == {2001},
          "zem t --message-ids: %r" % pairs, failures)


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
CONFORMANCE_GROUPS = ("stored", "damaged", "hostile", "lz", "lz-big", "filters", "ppm",
                      "volumes")

# Archives with encrypted entries or encrypted headers, extracted with the manifest's password.
CRYPT_FIXTURES = ("crypt-entries/crypt-entries.zem", "crypt-quirk/crypt-quirk.zem",
                  "crypt-headers/crypt-headers.zem")
# Those whose headers are encrypted too: a wrong password fails at the first block.
HIDDEN_HEADERS = ("crypt-headers/crypt-headers.zem",)

EVIL = ["evil%d.txt" % i for i in range(1, 16) if i != 14] + ["dir/evil14.txt"]


def conformance(zem, work, conformance_dir, failures):
    with open(os.path.join(conformance_dir, "manifest.json"), encoding="utf-8") as f:
        manifest = json.load(f)
    fixtures = [m for m in manifest
                if m["group"] in CONFORMANCE_GROUPS or m["file"] in CRYPT_FIXTURES]
    check(len(fixtures) >= 10, "conformance: only %d fixtures" % len(fixtures), failures)
    crypt = [m for m in fixtures if m["file"] in CRYPT_FIXTURES]
    check(len(crypt) == len(CRYPT_FIXTURES), "conformance: encrypted fixtures %r"
          % [m["file"] for m in crypt], failures)
    for m in fixtures:
        label = m["file"]
        archive = os.path.join(conformance_dir, m["file"])
        secret = ["-p" + m["password"]] if m["file"] in CRYPT_FIXTURES else []
        box = fresh_dir(work, "box")
        dest = os.path.join(box, "dest")
        code, _, err = zem.run("--message-ids", "x", *secret, zem.path(archive), zem.path(dest))
        if m["group"] == "volumes":
            volumes = [p for p in message_pairs(err) if p[0] == 121]
            want_volumes = [tuple(p) for p in m["messages"] if p[0] == 121]
            check(volumes == want_volumes,
                  "%s: volumes %r, not %r" % (label, volumes, want_volumes), failures)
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
        code, _, err = zem.run("t", *secret, zem.path(archive), cwd=quiet)
        check(code == m["exit_code"], "%s: zem t exit %d, not %d %r"
              % (label, code, m["exit_code"], err), failures)
        check(os.listdir(quiet) == [], "%s: zem t wrote %r" % (label, os.listdir(quiet)),
              failures)
    for m in crypt:
        wrong_password(zem, work, conformance_dir, m, failures)


def wrong_password(zem, work, conformance_dir, m, failures):
    """Every entry fails its check as encrypted (message 112) and no file is left; with
    hidden headers the first block after the main header fails, once, for the archive."""
    label = m["file"] + " (wrong password)"
    archive = os.path.join(conformance_dir, m["file"])
    box = fresh_dir(work, "box")
    dest = os.path.join(box, "dest")
    code, _, err = zem.run("--message-ids", "x", "-p" + m["password"] + "x", zem.path(archive),
                           zem.path(dest))
    check(code == 3, "%s: exit %d %r" % (label, code, err), failures)
    files, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
    check(files == {}, "%s: left %r" % (label, sorted(files)), failures)
    failed = [p[1] for p in message_pairs(err) if p[0] == 112]
    want = [v["name"] for v in m["verdicts"] if v["verdict"] == "ok"]
    if m["file"] in HIDDEN_HEADERS:
        failed = [os.path.basename(name.replace("\\", "/")) for name in failed]
        want = [os.path.basename(archive)]
    check(failed == want, "%s: CRC failures %r, not %r" % (label, failed, want), failures)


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
