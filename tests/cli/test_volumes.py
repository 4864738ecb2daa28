#!/usr/bin/env python3
"""Volume sets: `zem a -v` writes sets under both numbering schemes (no file larger than the
size, the names the reader looks for) that `zem x`, `zem t` and `zem l` follow, for stored,
LZ, PPM, filtered, solid and encrypted data, with a file larger than several volumes and files
that end exactly on a volume boundary or one byte after it. A set that is broken (a volume
missing, renamed to the other scheme, replaced by a volume of another set or by a file that is
no archive, or damaged in its continuation headers or sizes) ends with the code it deserves,
never writes outside the destination and leaves no partial file behind; so does every set of
a sweep that inverts each header byte of each volume in turn or cuts a volume short."""

import os
import random
import re
import shutil
import struct
import sys
import zlib

from zem_cli import (check, fresh_dir, make_writable, message_pairs, run_checks, tree_of,
                     write_tree, x86_like)

PASSWORD = "volume secret"
FILE_SPLIT_BEFORE = 0x0001
FILE_SPLIT_AFTER = 0x0002
MAIN_VOLUME = 0x0001
MAIN_NEW_NUMBERING = 0x0010
END_NEXT_VOLUME = 0x0001


def build_files(rng):
    text = b"".join(b"line %d of a long text that packs well\n" % i for i in range(9000))
    return {
        "big.bin": rng.randbytes(70000),  # larger than several volumes, does not pack
        "text.txt": text,
        "sub/code.exe": x86_like(rng, 60000),
        "sub/small.txt": b"small",
        "sub/empty.bin": b"",
    }


def blocks(data):
    """(offset, type, flags, header bytes, data) of the blocks of a volume with plain headers."""
    pos = data.find(b"Zem!\x1a\x07\x00") + 7
    out = []
    while pos + 7 <= len(data):
        _, kind, flags, size = struct.unpack_from("<HBHH", data, pos)
        if size < 7:
            break
        step = size
        if kind in (0x74, 0x7A):
            step += struct.unpack_from("<I", data, pos + 7)[0]
        out.append((pos, kind, flags, data[pos:pos + size], data[pos + size:pos + step]))
        pos += step
    return out


def read(path):
    with open(path, "rb") as f:
        return f.read()


def written_names(out):
    return [line for line in out.decode("utf-8").splitlines() if line]


def make_set(zem, work, label, files, size, options):
    """Writes files into work/label/src and archives them as a set; (code, set names)."""
    box = fresh_dir(work, label)
    src = os.path.join(box, "src")
    write_tree(src, files)
    tops = sorted({name.split("/")[0] for name in files})
    code, out, err = zem.run("a", "-v", str(size), *options,
                             zem.path(os.path.join(box, "set.zem")), *tops, cwd=src)
    names = [os.path.join(box, os.path.basename(n.replace("\\", "/"))) for n in written_names(out)]
    if code != 0:
        names = []
    return code, names, err


# (label, options, volume size): every kind of data the writer makes, in sets.
ROUND_TRIPS = [
    ("stored", ["-m0"], 16384),
    ("lz", ["-m3"], 20000),
    ("lz-solid", ["-m3", "-s"], 9000),
    ("ppm", ["--method=ppm", "-m2"], 12000),
    ("ppm-solid", ["--method=ppm", "-m2", "-s"], 12000),
    ("filters", ["-m5"], 25000),
    ("no-filters-old-numbering", ["-m1", "--no-filters", "--old-numbering"], 15000),
    ("encrypted", ["-m3", "--password=" + PASSWORD], 20000),
    ("encrypted-headers", ["-m3", "--password=" + PASSWORD, "--encrypt-headers"], 20000),
    ("encrypted-solid-old", ["-m3", "-s", "--password=" + PASSWORD, "--old-numbering"], 20000),
]


def round_trips(zem, work, files, failures):
    for label, options, size in ROUND_TRIPS:
        code, names, err = make_set(zem, work, label, files, size, options)
        check(code == 0, "%s: zem a exit %d %r" % (label, code, err), failures)
        if not names:
            continue
        check(len(names) >= 3, "%s: only %d volumes" % (label, len(names)), failures)
        old = "--old-numbering" in options
        digits = len(str(len(names)))
        want = (["set.zem"] + ["set.z%02d" % i for i in range(len(names) - 1)] if old else
                ["set.part%0*d.zem" % (digits, i + 1) for i in range(len(names))])
        check([os.path.basename(n) for n in names] == want,
              "%s: names %r" % (label, [os.path.basename(n) for n in names]), failures)
        sizes = [os.path.getsize(n) for n in names]
        check(max(sizes) <= size, "%s: volume sizes %r above %d" % (label, sizes, size), failures)
        check(sizes[0] == size or len(names) == 1,
              "%s: the first volume is not filled: %d" % (label, sizes[0]), failures)
        secret = ["-p" + PASSWORD] if any(o.startswith("--password") for o in options) else []

        dest = os.path.join(os.path.dirname(names[0]), "dest")
        code, _, err = zem.run("--message-ids", "x", *secret, zem.path(names[0]), zem.path(dest))
        check(code == 0, "%s: zem x exit %d %r" % (label, code, err), failures)
        got, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
        differ = sorted(n for n in files if got.get(n) != files[n])
        check(not differ and set(got) == set(files), "%s: extracted %r differ" % (label, differ),
              failures)
        announced = [p[1] for p in message_pairs(err) if p[0] == 121]
        check(announced == [os.path.basename(n) for n in names[1:]],
              "%s: volumes announced %r" % (label, announced), failures)

        code, _, err = zem.run("t", *secret, zem.path(names[0]))
        check(code == 0, "%s: zem t exit %d %r" % (label, code, err), failures)
        listed = zem.run("l", "--json", *secret, zem.path(names[0]))
        rows = [line for line in listed[1].decode("utf-8").splitlines()[1:]]
        sizes_listed = sorted(int(re.search(r'"size": (\d+)', r).group(1)) for r in rows
                              if '"dir": false' in r)
        check(listed[0] == 0 and sizes_listed == sorted(len(v) for v in files.values()),
              "%s: zem l exit %d, sizes %r" % (label, listed[0], sizes_listed), failures)
        if "--encrypt-headers" not in options:
            check_flags(label, names, failures)


def check_flags(label, names, failures):
    """Main header volume flags on every volume, end blocks that announce the next volume
    except the last, split flags that chain, and each part's packed CRC."""
    old = not os.path.basename(names[0]).startswith("set.part")
    pending = False
    for index, name in enumerate(names):
        bl = blocks(read(name))
        main_flags = struct.unpack_from("<H", read(name), read(name).find(b"Zem!") + 7 + 3)[0]
        check(main_flags & MAIN_VOLUME and bool(main_flags & MAIN_NEW_NUMBERING) != old,
              "%s: main flags %#x in %s" % (label, main_flags, name), failures)
        last = index == len(names) - 1
        end = [b for b in bl if b[1] == 0x7B]
        check(len(end) == 1 and bool(end[0][2] & END_NEXT_VOLUME) != last,
              "%s: end block of %s" % (label, name), failures)
        files = [b for b in bl if b[1] == 0x74 and b[2] & 0xE0 != 0xE0]
        if files:
            check(bool(files[0][2] & FILE_SPLIT_BEFORE) == pending,
                  "%s: continuation in %s" % (label, name), failures)
        for _, _, flags, head, data in files:
            if flags & FILE_SPLIT_AFTER:
                crc = struct.unpack_from("<I", head, 16)[0]
                check(crc == zlib.crc32(data), "%s: part CRC in %s" % (label, name), failures)
        pending = bool(files and files[-1][2] & FILE_SPLIT_AFTER)


def boundaries(zem, work, failures):
    """A stored file that fills the first volume exactly stays whole; one byte more makes a
    part of one byte in the next volume. Both come back."""
    box = fresh_dir(work, "probe")
    write_tree(box, {"a.bin": b"a" * 1000})
    code, _, err = zem.run("a", "-m0", zem.path(os.path.join(box, "one.zem")), "a.bin", cwd=box)
    check(code == 0, "boundary probe: zem a exit %d %r" % (code, err), failures)
    if code != 0:
        return
    overhead = os.path.getsize(os.path.join(box, "one.zem")) - 1000
    size = 8192
    exact = size - overhead
    rng = random.Random(7)
    for label, length in (("exact", exact), ("one-over", exact + 1)):
        files = {"a.bin": rng.randbytes(length), "b.txt": b"after the boundary"}
        code, names, err = make_set(zem, work, label, files, size, ["-m0"])
        check(code == 0 and len(names) == 2, "%s: exit %d, %r %r" % (label, code, names, err),
              failures)
        if len(names) != 2:
            continue
        first = [b for b in blocks(read(names[0])) if b[1] == 0x74]
        split = bool(first and first[0][2] & FILE_SPLIT_AFTER)
        check(split == (label == "one-over"), "%s: a.bin split %s" % (label, split), failures)
        check(os.path.getsize(names[0]) == size, "%s: first volume %d bytes"
              % (label, os.path.getsize(names[0])), failures)
        dest = os.path.join(os.path.dirname(names[0]), "dest")
        code, _, err = zem.run("x", zem.path(names[0]), zem.path(dest))
        got, _ = tree_of(dest)
        check(code == 0 and got == files, "%s: exit %d %r" % (label, code, err), failures)


def bad_sizes(zem, work, failures):
    box = fresh_dir(work, "bad-sizes")
    write_tree(box, {"a.bin": b"x" * 100})
    for size in ("0", "12q", "k", "-5"):
        code, _, _ = zem.run("a", "-v", size, zem.path(os.path.join(box, "s.zem")), "a.bin",
                             cwd=box)
        check(code == 2, "-v %s: exit %d" % (size, code), failures)
    code, _, err = zem.run("a", "-v", "40", zem.path(os.path.join(box, "s.zem")), "a.bin", cwd=box)
    check(code == 2, "-v 40: exit %d %r" % (code, err), failures)
    check(sorted(os.listdir(box)) == ["a.bin"], "-v 40 left %r" % os.listdir(box), failures)


def broken_sets(zem, work, files, failures):
    """Copies of one three-volume set, each broken another way."""
    code, names, err = make_set(zem, work, "base", files, 30000, ["-m0"])
    check(code == 0 and len(names) >= 3, "base set: %d %r" % (code, err), failures)
    if len(names) < 3:
        return
    _, other, _ = make_set(zem, work, "other", {"big.bin": bytes(90000)}, 30000, ["-m0"])

    def case(label, change, want_code, want_119=False):
        box = fresh_dir(work, "broken-" + label)
        for n in names:
            shutil.copy(n, box)
        make_writable(box)
        first = os.path.join(box, os.path.basename(names[0]))
        second = os.path.join(box, os.path.basename(names[1]))
        change(box, second)
        dest = os.path.join(box, "dest")
        before = set(os.listdir(box))
        code, _, err = zem.run("--message-ids", "x", zem.path(first), zem.path(dest))
        check(code == want_code, "%s: exit %d, not %d %r" % (label, code, want_code, err),
              failures)
        check(set(os.listdir(box)) - before <= {"dest"}, "%s: written beside the set %r"
              % (label, set(os.listdir(box)) - before), failures)
        got, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
        wrong = sorted(n for n in got if got[n] != files.get(n))
        check(not wrong, "%s: damaged files left %r" % (label, wrong), failures)
        if want_119:
            missing = [p[1] for p in message_pairs(err) if p[0] == 119]
            check(len(missing) == 1 and missing[0].replace("\\", "/").endswith(
                os.path.basename(second)), "%s: message 119 %r" % (label, missing), failures)
        return got

    got = case("missing", lambda box, second: os.remove(second), 3, want_119=True)
    check("big.bin" not in got, "missing: big.bin left", failures)
    # The last volume under the old scheme's name of the one before it is found without
    # asking (the numbering goes on from the name found, so only the last one can be).
    last = os.path.basename(names[-1])
    old_name = os.path.basename(names[-2]).replace(".zem", ".z00")
    got = case("old-scheme-name",
               lambda box, second: os.rename(os.path.join(box, last),
                                             os.path.join(box, old_name)), 0)
    check(got == files, "old-scheme-name: files %r" % sorted(got), failures)
    case("not-an-archive", lambda box, second: write_tree(box, {os.path.basename(second):
                                                                 b"no archive" * 100}), 2)
    if other:
        case("other-set", lambda box, second: shutil.copy(other[1], second), 3)

    def damage(offset_in_header, value):
        def change(box, second):
            data = bytearray(read(second))
            first_file = [b for b in blocks(bytes(data)) if b[1] == 0x74][0]
            struct.pack_into("<I" if offset_in_header in (7, 16) else "<H", data,
                             first_file[0] + offset_in_header, value)
            with open(second, "wb") as f:
                f.write(data)
        return change

    # A wrong header checksum is reported (exit 1), the data behind it is still used.
    case("continuation-checksum", damage(0, 0x1234), 1)
    for label, offset, value in (
                                 ("continuation-packed-size", 7, 0x7FFFFFF0),
                                 ("continuation-short-size", 7, 5),
                                 ("continuation-flags", 3, 0x8000)):
        case(label, damage(offset, value), 3)
    # A volume cut short in the middle of the split file's data.
    case("truncated", lambda box, second: open(second, "r+b").truncate(3000), 3)


def header_positions(data):
    """Offsets of every byte of the marker, the headers and the end block of a volume."""
    start = data.find(b"Zem!\x1a\x07\x00")
    positions = list(range(start, start + 7))
    for pos, _, _, head, _ in blocks(data):
        positions += range(pos, pos + len(head))
    return positions


def sweep(zem, work, failures):
    """Every header byte of every volume of a small set inverted in turn, and every volume
    cut at a few lengths: each extraction ends by itself with a code of the table (no crash),
    writes only below its destination and leaves only whole files."""
    rng = random.Random(3)
    files = {"a.txt": b"alpha " * 300, "b.bin": rng.randbytes(5000), "c.txt": b"gamma"}
    code, names, err = make_set(zem, work, "sweep-set", files, 2500, ["-m3"])
    check(code == 0 and len(names) >= 3, "sweep set: %d %r" % (code, err), failures)
    if len(names) < 3:
        return
    # Under an emulator every start costs a lot: a sample of the positions.
    stride = 1 if zem.emulator is None else 5
    originals = {n: read(n) for n in names}
    box = fresh_dir(work, "sweep")
    for n in names:
        shutil.copy(n, box)
    make_writable(box)
    first = os.path.join(box, os.path.basename(names[0]))
    bad = []

    def attempt(label):
        dest = os.path.join(box, "dest")
        shutil.rmtree(dest, ignore_errors=True)
        code, _, _ = zem.run("x", zem.path(first), zem.path(dest))
        got, _ = tree_of(dest) if os.path.isdir(dest) else ({}, set())
        # A damaged name may name a file differently (or not at all: 9), but what is left
        # must be whole: the contents of one of the files.
        wrong = sorted(n for n in got if got[n] not in files.values())
        beside = set(os.listdir(box)) - {os.path.basename(n) for n in names} - {"dest"}
        if code not in (0, 1, 2, 3, 9) or wrong or beside:
            bad.append("%s: exit %d, wrong %r, beside %r" % (label, code, wrong, sorted(beside)))

    runs = 0
    for name in names:
        target = os.path.join(box, os.path.basename(name))
        data = originals[name]
        for pos in header_positions(data)[::stride]:
            changed = bytearray(data)
            changed[pos] ^= 0xFF
            with open(target, "wb") as f:
                f.write(changed)
            attempt("%s byte %d" % (os.path.basename(name), pos))
            runs += 1
        for length in (0, 7, 20, len(data) // 2, len(data) - 1):
            with open(target, "wb") as f:
                f.write(data[:length])
            attempt("%s cut at %d" % (os.path.basename(name), length))
            runs += 1
        with open(target, "wb") as f:
            f.write(data)
    check(runs > 40, "sweep: only %d runs" % runs, failures)
    check(not bad, "sweep: %d of %d runs failed, first %r" % (len(bad), runs, bad[:5]), failures)


def checks(zem, work, failures, args):
    files = build_files(random.Random(12))
    round_trips(zem, work, files, failures)
    boundaries(zem, work, failures)
    bad_sizes(zem, work, failures)
    broken_sets(zem, work, files, failures)
    sweep(zem, work, failures)


if __name__ == "__main__":
    sys.exit(run_checks("volumes", checks))
