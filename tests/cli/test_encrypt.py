#!/usr/bin/env python3
"""`zem a` with a password: every way of giving it (--password=VALUE warns, --password-file
takes the first line, -p without a terminal refuses), stored and compressed, solid and not,
with filtered data, entries alone or headers too. `zem x -p` gives back the same bytes and
`zem t -p` passes; a wrong password extracts nothing and exits 3. No plain data (and under
encrypted headers no name) shows in the archive, each entry has a salt of its own, and two
runs over the same files give different archives."""

import os
import random
import struct
import sys

from zem_cli import check, fresh_dir, run_checks, tree_of, write_tree, x86_like

FILE_ENCRYPTED = 0x0004
FILE_SALT = 0x0400
MAIN_ENCRYPTED_HEADERS = 0x0080
PASSWORD = "Kennwort \u043f\u0430\u0440\u043e\u043b\u044c \u5bc6\u7801"
# zem.exe reads passwords in the ANSI code page (1252 under the tests' Wine), as the
# installer does: there a password must keep to it.
PASSWORD_1252 = "Kennwort p\u00e4sswort \u00df\u00e9"


def build_files(rng):
    text = b"".join(b"line %d of the secret plan\n" % i for i in range(4000))
    return {
        "plan.txt": text,
        "sub/copy of plan.txt": text,
        "sub/code.bin": x86_like(rng, 150000),
        "sub/noise.bin": rng.randbytes(5000),
        "sub/odd.bin": b"123456789012345678901",  # not a multiple of 16
        "sub/empty.bin": b"",
    }


def blocks(data):
    """(offset, type, flags, header bytes) of the blocks of an archive with plain headers."""
    pos, out = 7, []
    while pos + 7 <= len(data):
        _, kind, flags, size = struct.unpack_from("<HBHH", data, pos)
        if size < 7:
            break
        out.append((pos, kind, flags, data[pos:pos + size]))
        step = size
        if kind in (0x74, 0x7A):
            step += struct.unpack_from("<I", data, pos + 7)[0]
        pos += step
    return out


def entry_salts(data):
    salts = []
    for _, kind, flags, head in blocks(data):
        if kind != 0x74 or flags & 0xE0 == 0xE0:
            continue
        name_len = struct.unpack_from("<H", head, 26)[0]
        check_flags = flags & (FILE_ENCRYPTED | FILE_SALT) == FILE_ENCRYPTED | FILE_SALT
        salts.append((head[24], check_flags, head[32 + name_len:40 + name_len]))
    return salts


def write_password_file(work):
    path = os.path.join(work, "password.txt")
    with open(path, "wb") as f:
        f.write(PASSWORD.encode("utf-8") + b"\r\nsecond line is not the password\n")
    return path


# (label, switches of zem a, encrypted headers)
CASES = [
    ("stored", ["-m0"], False),
    ("lz", ["-m3"], False),
    ("lz solid", ["-m5", "-s", "--method=lz"], False),
    ("lz no filters", ["-m2", "--no-filters"], False),
    ("headers stored", ["-m0", "--encrypt-headers"], True),
    ("headers lz solid", ["-m3", "-s", "--encrypt-headers"], True),
    ("headers lz", ["-m1", "--encrypt-headers"], True),
    ("ppm", ["--method=ppm", "-m2"], False),
    ("ppm solid", ["--method=ppm", "-m3", "-s"], False),
    ("headers ppm solid", ["--method=ppm", "-m1", "-s", "--encrypt-headers"], True),
    ("headers auto", ["--method=auto", "--encrypt-headers"], True),
]


def round_trip(zem, work, src, files, label, options, hidden, secret, failures):
    archive = os.path.join(work, "a.zem")
    if os.path.exists(archive):
        os.remove(archive)
    code, _, err = zem.run("a", *options, *secret, zem.path(archive), "plan.txt", "sub", cwd=src)
    check(code == 0, "%s: zem a exit %d %r" % (label, code, err), failures)
    with open(archive, "rb") as f:
        data = f.read()
    check(b"secret plan" not in data, "%s: plain text in the archive" % label, failures)
    flags = struct.unpack_from("<H", data, 10)[0]
    check((flags & MAIN_ENCRYPTED_HEADERS != 0) == hidden,
          "%s: main header flags %#x" % (label, flags), failures)
    check(data[7 + 13] == 36 and flags & 0x0200, "%s: no encryption version 36" % label,
          failures)
    if hidden:
        check(b"code.bin" not in data and b"plan.txt" not in data,
              "%s: a name in the archive" % label, failures)
    else:
        salts = entry_salts(data)
        check(len(salts) == len(files), "%s: %d file headers" % (label, len(salts)), failures)
        check(all(v == 36 and ok for v, ok, _ in salts),
              "%s: entries not encrypted as version 36 with salt: %r" % (label, salts), failures)
        unique = {s for _, _, s in salts}
        check(len(unique) == len(salts), "%s: salts repeat" % label, failures)

    box = fresh_dir(work, "box")
    dest = os.path.join(box, "dest")
    code, _, err = zem.run("x", "-p" + PASSWORD, zem.path(archive), zem.path(dest))
    check(code == 0, "%s: zem x exit %d %r" % (label, code, err), failures)
    got, dirs = tree_of(dest) if os.path.isdir(dest) else ({}, set())
    want = dict(files)
    check(got == want, "%s: extracted %r" % (label, sorted(n for n in set(got) | set(want)
                                                         if got.get(n) != want.get(n))),
          failures)
    code, _, err = zem.run("t", "-p" + PASSWORD, zem.path(archive), cwd=box)
    check(code == 0, "%s: zem t exit %d %r" % (label, code, err), failures)

    box = fresh_dir(work, "box")
    dest = os.path.join(box, "dest")
    code, _, err = zem.run("x", "-p" + PASSWORD + "!", zem.path(archive), zem.path(dest))
    check(code == 3, "%s: wrong password: exit %d %r" % (label, code, err), failures)
    got, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
    # An empty file holds nothing to decrypt or check; under plain headers it comes out.
    left = {} if hidden else {"sub/empty.bin": b""}
    check(got == left, "%s: wrong password left %r" % (label, sorted(got)), failures)


def password_sources(zem, work, src, failures):
    archive = os.path.join(work, "b.zem")
    # -p asks on a terminal; without one the run fails before anything is written.
    code, _, err = zem.run("a", "-p", zem.path(archive), "plan.txt", cwd=src)
    check(code == 2 and not os.path.exists(archive),
          "-p without a terminal: exit %d %r" % (code, err), failures)
    code, _, err = zem.run("a", "--encrypt-headers", zem.path(archive), "plan.txt", cwd=src)
    check(code == 2 and not os.path.exists(archive),
          "--encrypt-headers alone: exit %d %r" % (code, err), failures)
    code, _, err = zem.run("a", "--password=" + PASSWORD, zem.path(archive), "plan.txt",
                           cwd=src)
    check(code == 0 and b"other users" in err, "--password=: exit %d %r" % (code, err),
          failures)
    with open(archive, "rb") as f:
        first = f.read()
    os.remove(archive)
    code, _, err = zem.run("a", "--password=" + PASSWORD, zem.path(archive), "plan.txt",
                           cwd=src)
    with open(archive, "rb") as f:
        check(f.read() != first, "two runs gave the same archive: salts are not fresh",
              failures)


def code_page_refusal(zem, work, src, failures):
    """zem.exe refuses a password its code page cannot hold (it would derive a key that no
    reader typing those characters gets), for writing and for reading."""
    archive = os.path.join(work, "c.zem")
    code, _, err = zem.run("a", "--password=" + PASSWORD_ANYWHERE, zem.path(archive),
                           "plan.txt", cwd=src)
    check(code == 2 and b"code page" in err and not os.path.exists(archive),
          "a password beyond the code page: exit %d %r" % (code, err), failures)
    code, _, err = zem.run("t", "-p" + PASSWORD_ANYWHERE, zem.path(archive), cwd=src)
    check(code == 2 and b"code page" in err, "zem t with a password beyond the code page: "
          "exit %d %r" % (code, err), failures)


PASSWORD_ANYWHERE = PASSWORD


def checks(zem, work, failures, args):
    global PASSWORD
    if zem.emulator:
        PASSWORD = PASSWORD_1252
    rng = random.Random(36)
    src = os.path.join(work, "src")
    files = build_files(rng)
    write_tree(src, files)
    secret_file = write_password_file(work)
    for index, (label, options, hidden) in enumerate(CASES):
        # Both ways of giving a password, alternately: the same key must come out.
        secret = (["--password-file", zem.path(secret_file)] if index % 2 == 0
                  else ["--password=" + PASSWORD])
        round_trip(zem, work, src, files, label, options, hidden, secret, failures)
    password_sources(zem, work, src, failures)
    if zem.emulator:
        code_page_refusal(zem, work, src, failures)


if __name__ == "__main__":
    sys.exit(run_checks("encrypt", checks))
