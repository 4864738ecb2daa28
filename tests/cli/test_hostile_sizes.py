#!/usr/bin/env python3
"""Tiny archives whose headers or packed data claim huge sizes: a comment of 4 GiB, a stored
entry claiming 100 MB for 64 KiB of data, an LZ entry of 8 EiB with a few bytes of data, a
PPM block that asks for the largest model. `zem l`, `zem x` and `zem t` run with their
address space limited to 1 GiB (with AddressSanitizer: every single allocation limited to
300 MiB instead) and files limited to 8 MiB, so that an allocation or a file length sized by
such a field fails the run: each must end with its exit code, without a crash, and leave
only the files it could write in full. Under an emulator the limits are not set (Wine needs the
address space), the codes and files are still checked."""

import os
import resource
import struct
import subprocess
import sys
import tempfile
import zlib

from test_extract import MARKER, block
from zem_cli import check, fresh_dir, run_checks

ADDRESS_LIMIT = 1 << 30
FILE_SIZE_LIMIT = 8 << 20
HUGE_HIGH = 0x7FFFFFFE  # high word of an unpacked size of about 8 EiB


def header(kind, name, packed, unpacked, data, method=ord("0"), version=29, attributes=0x20,
           unpacked_high=0):
    flags = 0x8000 | (0x0100 if unpacked_high else 0)
    body = struct.pack("<IIBIIBBHI", packed, unpacked, 2, zlib.crc32(data), 0x5A2E6C20,
                       version, method, len(name), attributes)
    if unpacked_high:
        body += struct.pack("<II", 0, unpacked_high)
    return block(kind, flags, body + name) + data


def archive(*entries):
    return MARKER + block(0x73, 0, b"\0" * 6) + b"".join(entries) + block(0x7B, 0, b"")


def huge_comment():
    data = b"Title=tiny\r\n"
    return archive(header(0x7A, b"CMT", len(data), 0xFFFFFFF0, data),
                   header(0x74, b"after.txt", 5, 5, b"after"))


def oversized_stored():
    """64 KiB of stored data whose header claims almost 100 MB: written as it is, the file
    is never first given the claimed length."""
    data = bytes(range(256)) * 256
    return archive(header(0x74, b"stored.bin", len(data), 99999999, data))


def huge_lz():
    data = bytes(range(7, 39))
    return archive(header(0x74, b"huge.bin", len(data), 0xFFFFFFF0, data, method=ord("3"),
                          unpacked_high=HUGE_HIGH))


def largest_ppm_model(zem, work):
    """An archive packed with PPM whose first block asks for 256 MiB of model memory."""
    src = fresh_dir(work, "ppm-src")
    with open(os.path.join(src, "text.txt"), "wb") as f:
        f.write(b"the quick brown fox jumps over the lazy dog\n" * 200)
    path = os.path.join(work, "ppm.zem")
    code, _, err = zem.run("a", "--method=ppm", "-m1", zem.path(path), "text.txt", cwd=src)
    if code != 0:
        raise AssertionError("ppm archive: exit %d %r" % (code, err))
    with open(path, "rb") as f:
        data = bytearray(f.read())
    head = data.index(b"text.txt") - 32  # the file header block, without large sizes
    if data[head + 2] != 0x74:
        raise AssertionError("ppm archive: no file header before the name")
    start = head + struct.unpack_from("<H", data, head + 5)[0]
    if data[start] & 0xA0 != 0xA0:  # a PPM block that starts a new model
        raise AssertionError("ppm archive: first data byte %#x" % data[start])
    data[start + 1] = 0xFF
    return bytes(data)


def limited_run(zem, args, cwd):
    """(exit code, stderr) of zem with its memory limited as the module docstring says."""
    env = dict(os.environ)
    preexec = None
    if zem.emulator:
        command = [zem.emulator, zem.binary] + args
    else:
        command = [zem.binary] + args
        with open(zem.binary, "rb") as f:
            sanitized = b"__asan_init" in f.read()
        if sanitized:
            env["ASAN_OPTIONS"] = "max_allocation_size_mb=300:allocator_may_return_null=0"

        def preexec():
            resource.setrlimit(resource.RLIMIT_FSIZE, (FILE_SIZE_LIMIT, FILE_SIZE_LIMIT))
            if not sanitized:
                resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_LIMIT, ADDRESS_LIMIT))
    with tempfile.TemporaryFile() as err:
        result = subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err, env=env,
                                preexec_fn=preexec, timeout=300)
        err.seek(0)
        return result.returncode, err.read()


def hostile_sizes(zem, work, failures):
    # (label, archive bytes, {command: exit code}, files x leaves in the destination)
    cases = [
        ("4 GiB comment", huge_comment(), {"l": 0, "x": 0, "t": 0}, ["after.txt"]),
        ("stored entry claiming 100 MB", oversized_stored(), {"l": 0, "x": 0, "t": 0},
         ["stored.bin"]),
        ("8 EiB LZ entry", huge_lz(), {"l": 0, "x": 3, "t": 3}, []),
        ("256 MiB PPM model", largest_ppm_model(zem, work), {"l": 0, "x": 0, "t": 0},
         ["text.txt"]),
    ]
    for label, data, codes, left in cases:
        box = fresh_dir(work, "box")
        path = os.path.join(box, "case.zem")
        with open(path, "wb") as f:
            f.write(data)
        dest = os.path.join(box, "dest")
        for command, want in codes.items():
            args = [command, zem.path(path)]
            if command == "x":
                args += [zem.path(dest) + os.sep]
            code, err = limited_run(zem, args, box)
            check(code == want, "%s: zem %s ended %d, not %d: %r" % (label, command, code, want,
                                                                     err[-400:]), failures)
        found = sorted(os.listdir(dest)) if os.path.isdir(dest) else []
        check(found == sorted(left), "%s: destination holds %r" % (label, found), failures)
        check(set(os.listdir(box)) - {"dest"} == {"case.zem"},
              "%s: beside the destination %r" % (label, os.listdir(box)), failures)


def checks(zem, work, failures, args):
    hostile_sizes(zem, work, failures)


if __name__ == "__main__":
    sys.exit(run_checks("hostile sizes", checks))
