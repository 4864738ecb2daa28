#!/usr/bin/env python3
"""`zem a` with filters: a couple of real Windows DLLs (when the machine has them), a
generated PCM WAV file and a generated 24-bit BMP picture are archived with filters (the
default) and with --no-filters, solid and not; `zem x` gives back the same bytes, `zem t`
passes, and the filtered archive is smaller than the unfiltered one."""

import math
import os
import random
import struct
import sys

from zem_cli import check, extract_and_compare, run_checks, write_tree

DLL_FOLDERS = ["/usr/lib/x86_64-linux-gnu/wine/x86_64-windows",
               "/usr/lib/x86_64-linux-gnu/wine/i386-windows", "/usr/x86_64-w64-mingw32/lib"]
DLL_NAMES = ["cabinet.dll", "msacm32.dll", "zlib1.dll", "libwinpthread-1.dll"]


def wave(frames, channels=2):
    rng = random.Random(7)
    samples = bytearray()
    for f in range(frames):
        for c in range(channels):
            t = f / 44100.0
            s = int(9000 * math.sin(2 * math.pi * (220 + 110 * c) * t)
                    + 2500 * math.sin(2 * math.pi * 1375 * t)) + rng.randint(-24, 24)
            samples += struct.pack("<h", s)
    fmt = struct.pack("<HHIIHH", 1, channels, 44100, 44100 * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + \
        struct.pack("<I", len(samples)) + bytes(samples)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def bitmap(width, height):
    rng = random.Random(8)
    stride = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            for c in range(3):
                v = 120 + 60 * math.sin(x / 37.0 + c) * math.cos(y / 23.0) + rng.randint(0, 8)
                row.append(int(v) & 0xFF)
        pixels += row + bytes(stride - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    head = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    return head + info + bytes(pixels)


def build_tree(root):
    files = {"media/tone.wav": wave(120000), "media/picture.bmp": bitmap(500, 300)}
    for folder in DLL_FOLDERS:
        for name in DLL_NAMES:
            path = os.path.join(folder, name)
            if len([n for n in files if n.startswith("bin/")]) < 2 and os.path.isfile(path):
                with open(path, "rb") as f:
                    files["bin/" + name] = f.read()
    write_tree(root, files)
    return files


def archive_and_check(zem, work, src, files, options, label, failures):
    archive = os.path.join(work, "%s.zem" % label.replace(" ", "").replace("-", "_"))
    code, _, err = zem.run("a", *options, zem.path(archive), "media", *(
        ["bin"] if os.path.isdir(os.path.join(src, "bin")) else []), cwd=src)
    check(code == 0, "%s: zem a exit %d %r" % (label, code, err), failures)
    extract_and_compare(zem, archive, os.path.join(work, "out"), files, label, failures)
    code, _, err = zem.run("t", zem.path(archive), cwd=work)
    check(code == 0, "%s: zem t exit %d %r" % (label, code, err), failures)
    size = os.path.getsize(archive)
    os.remove(archive)
    return size


def checks(zem, work, failures, args):
    src = os.path.join(work, "src")
    files = build_tree(src)
    for solid in ([], ["-s"]):
        with_filters = archive_and_check(zem, work, src, files, ["-m3"] + solid,
                                         "-m3 " + " ".join(solid), failures)
        without = archive_and_check(zem, work, src, files, ["-m3", "--no-filters"] + solid,
                                    "-m3 --no-filters " + " ".join(solid), failures)
        check(with_filters < without, "%s: with filters %d bytes, without %d"
              % (" ".join(solid), with_filters, without), failures)


if __name__ == "__main__":
    sys.exit(run_checks("filters", checks))
