#!/usr/bin/env python3
"""`zem a -mN [-s]`: a tree of generated data (text, records, runs, random bytes, empty and
one-byte files, a copy of another file, and a file longer than the 4 MiB window made of
far repeats whose longest copies meet the window's flush point) is compressed at every
level (levels 1, 3 and 5 under the emulator), solid and not; `zem x` gives back the same
bytes and `zem t` passes. The listing shows the method, the stored fallback of data that
does not shrink, and the solid flag on every compressed entry after the first; one file
late in a solid archive extracts alone. A damaged compressed archive fails `zem t`. The
progress bar appears on a terminal and nowhere else."""

import os
import random
import sys

from zem_cli import check, extract_and_compare, run_checks, write_tree

FILE_SOLID = 0x0010
MAIN_SOLID = 0x0008


def text_like(rng, size):
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(3000)]
    out, n = [], 0
    while n < size:
        w = words[int(rng.random() ** 3 * len(words))] + rng.choice("   ,.\n")
        out.append(w)
        n += len(w)
    return "".join(out).encode()[:size]


def records(rng, size):
    out = bytearray()
    i = 0
    while len(out) < size:
        out += i.to_bytes(4, "little") + bytes([i % 7, 0, 0, rng.randrange(4)]) + b"REC" + bytes([i & 0xFF])
        i += rng.randint(1, 3)
    return bytes(out[:size])


def runs(rng, size):
    out = bytearray()
    while len(out) < size:
        out += bytes([rng.randrange(3)]) * rng.randint(1, 2000) + rng.randbytes(rng.randint(0, 5))
    return bytes(out[:size])


def far_repeats(rng, size):
    # A random block of 300024 bytes repeated: its matches lie farther than 262143 bytes, so
    # their longest length code means 260 bytes, and copies of that length run exactly onto
    # the point where the decoder must pass its window on.
    unit = rng.randbytes(300024)
    return (unit * (size // len(unit) + 1))[:size]


def build_tree(root, big):
    rng = random.Random(20240512)
    text = text_like(rng, 700000)
    files = {
        "docs/readme.txt": text,
        "docs/copy of readme.txt": text,
        "docs/notes.txt": text_like(rng, 120000),
        "data/records.bin": records(rng, 400000),
        "data/runs.bin": runs(rng, 300000),
        "data/random.bin": rng.randbytes(200000),
        "data/empty.bin": b"",
        "data/one.bin": b"1",
        "data/two.bin": b"22",
    }
    if big:
        files["data/far.bin"] = far_repeats(rng, 4194304 + 500000)
    write_tree(root, files)
    os.makedirs(os.path.join(root, "empty folder"))
    return files


def main_flags(archive):
    with open(archive, "rb") as f:
        head = f.read(7 + 7)
    return int.from_bytes(head[10:12], "little")


def check_listing(zem, archive, files, level, solid, label, failures):
    code, _, rows, _ = zem.list_json(archive)
    check(code == 0, "%s: zem l exit %d" % (label, code), failures)
    check((main_flags(archive) & MAIN_SOLID != 0) == (solid and level > 0),
          "%s: solid flag of the main header" % label, failures)
    compressed = 0
    for row in rows:
        if row["dir"]:
            continue
        name = row["name"].replace("\\", "/")
        data = files.get(name)
        if data is None:
            failures.append("%s: unexpected entry %s" % (label, name))
            continue
        solid_flag = row["flags"] & FILE_SOLID != 0
        if row["method"] == 0:
            check(row["packed"] == len(data), "%s: %s stored with packed size %d"
                  % (label, name, row["packed"]), failures)
            check(not solid_flag, "%s: stored %s has the solid flag" % (label, name), failures)
            # Only data that does not shrink is stored when compressing.
            check(level == 0 or name in ("data/random.bin", "data/empty.bin", "data/one.bin",
                                         "data/two.bin"),
                  "%s: %s stored" % (label, name), failures)
            continue
        check(row["method"] == level, "%s: %s method %d" % (label, name, row["method"]), failures)
        check(row["packed"] < len(data), "%s: %s packed %d of %d"
              % (label, name, row["packed"], len(data)), failures)
        check(row["version"] == 29, "%s: %s version %d" % (label, name, row["version"]), failures)
        check(solid_flag == (solid and compressed > 0),
              "%s: %s solid flag %s" % (label, name, solid_flag), failures)
        compressed += 1
    check(level == 0 or compressed >= 5, "%s: only %d compressed entries" % (label, compressed),
          failures)
    return {row["name"].replace("\\", "/"): row["packed"] for row in rows}


def run_level(zem, work, src, files, level, solid, failures, method="lz"):
    label = "-m%d%s --method=%s" % (level, " -s" if solid else "", method)
    archive = os.path.join(work, "m%d%s-%s.zem" % (level, "s" if solid else "", method))
    options = (["-m%d" % level] + (["--method=" + method] if method != "lz" else []) +
               (["-s"] if solid else []))
    code, _, err = zem.run("a", *options, zem.path(archive), "docs", "data", "empty folder",
                           cwd=src)
    check(code == 0, "%s: zem a exit %d %r" % (label, code, err), failures)
    # No terminal: no progress bar, nothing at all on stderr.
    check(err == b"", "%s: zem a wrote %r" % (label, err[:200]), failures)
    packed = check_listing(zem, archive, files, level, solid, label, failures)

    out = os.path.join(work, "out")
    extract_and_compare(zem, archive, out, files, label, failures, folders=["empty folder"])

    code, _, err = zem.run("t", zem.path(archive), cwd=work)
    check(code == 0, "%s: zem t exit %d %r" % (label, code, err), failures)

    # One file late in the archive: in a solid archive everything before it is decoded
    # (not written) to rebuild the window it depends on.
    extract_and_compare(zem, archive, out, {"data/runs.bin": files["data/runs.bin"]},
                        label + " data/runs.bin alone", failures, masks=["data/runs.bin"])
    return archive, packed


def damaged(zem, work, archive, failures):
    """One byte changed in the middle of the compressed text: the test fails with code 3."""
    bad = os.path.join(work, "damaged.zem")
    data = bytearray(open(archive, "rb").read())
    data[len(data) // 3] ^= 0x55
    with open(bad, "wb") as f:
        f.write(data)
    code, _, _ = zem.run("t", zem.path(bad), cwd=work)
    check(code == 3, "damaged: zem t exit %d, not 3" % code, failures)


def progress_on_terminal(zem, work, src, failures):
    """A bar with a percentage on a terminal's stderr (host only: the emulator's console
    is not the terminal)."""
    import pty
    import subprocess
    master, slave = pty.openpty()
    archive = os.path.join(work, "tty.zem")
    proc = subprocess.Popen([zem.binary, "a", "-m1", archive, "docs"], cwd=src,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=slave)
    os.close(slave)
    shown = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
    os.close(master)
    code = proc.wait(timeout=120)
    check(code == 0, "terminal: zem a exit %d" % code, failures)
    check(b"100%" in shown and b"[" in shown, "terminal: no progress bar in %r" % shown[:200],
          failures)


def checks(zem, work, failures, args):
    src = os.path.join(work, "src")
    # Under the emulator: the levels 1, 3 and 5, and the long file only once, to stay
    # within a few minutes.
    files = build_tree(src, big=True)
    levels = [1, 3, 5] if args.emulator else [0, 1, 2, 3, 4, 5]
    sizes = {}
    for level in levels:
        for solid in (False, True):
            archive, sizes[(level, solid)] = run_level(zem, work, src, files, level, solid,
                                                       failures)
            os.remove(archive)
    # A solid archive holds the second copy of the text (readme.txt, archived after
    # "copy of readme.txt") at almost no cost.
    for level in levels:
        if level == 0:
            continue
        copy = sizes[(level, True)].get("docs/readme.txt", 1 << 30)
        check(copy * 50 < len(files["docs/readme.txt"]),
              "-m%d -s: the copy takes %d bytes" % (level, copy), failures)
    last = levels[-1]
    check(sum(sizes[(last, True)].values()) < sum(sizes[(1, False)].values()),
          "-m%d -s is not smaller than -m1" % last, failures)
    archive, _ = run_level(zem, work, src, files, 3, True, failures)
    damaged(zem, work, archive, failures)
    if not args.emulator:
        progress_on_terminal(zem, work, src, failures)


if __name__ == "__main__":
    sys.exit(run_checks("compress", checks))
