#!/usr/bin/env python3
"""Writes the seeds the fuzz targets take from the conformance archives, one folder per
target under OUT: the archives themselves behind each target's flags byte (the password of
the fixture picked, damaged ones also read with a damaged main header allowed), and the
name fields of their file headers for the names target, each volume set joined into one
input for the volumes target. The archives stay where they are;
these seeds are made afresh in the build folder by the replay tests and by fuzz/run.

    make_conformance_seeds.py CONFORMANCE_DIR OUT
"""
import json
import struct
import sys
from pathlib import Path

# The passwords the targets know, in the order of fuzz::kKnownPasswords.
KNOWN_PASSWORDS = ["fuzz password", "pass1", "hdr1", "LongPassword1-LongPassword1-LongPassword"]
MARKER = b"Zem!\x1a\x07\x00"
FILE_HEADER = 0x74
MAIN_ENCRYPTED_HEADERS = 0x0080
MAIN_NEW_NUMBERING = 0x0010
FILE_LARGE = 0x0100
FILE_UNICODE = 0x0200
DATA_FOLLOWS = 0x8000


def password_bits(password):
    """Bits 1..2 of the archive targets' flags byte; an unknown password is asked for."""
    if password is None:
        return 0
    if password in KNOWN_PASSWORDS:
        return KNOWN_PASSWORDS.index(password) << 1
    return 0x08


def name_fields(image):
    """(unicode, field) of every file header of a plain-header archive image."""
    at = image.find(MARKER)
    if at < 0:
        return
    at += len(MARKER)
    if at + 7 > len(image):
        return
    main_flags, main_size = struct.unpack_from("<HH", image, at + 3)
    if main_flags & MAIN_ENCRYPTED_HEADERS:
        return
    at += main_size
    while at + 7 <= len(image):
        block_type = image[at + 2]
        flags, size = struct.unpack_from("<HH", image, at + 3)
        if size < 7:
            return
        data = 0
        if (block_type == FILE_HEADER or flags & DATA_FOLLOWS) and at + 11 <= len(image):
            data = struct.unpack_from("<I", image, at + 7)[0]
        if block_type == FILE_HEADER and at + 32 <= len(image):
            length = struct.unpack_from("<H", image, at + 26)[0]
            start = at + (40 if flags & FILE_LARGE else 32)
            field = image[start:start + length]
            if len(field) == length:
                yield bool(flags & FILE_UNICODE), field
        at += size + data


VOLUME_SEPARATOR = b"\x00ZEM-NEXT-VOLUME\x00"
OLD_NUMBERING = 0x10
PLAIN_FIRST_NAME = 0x20


def volume_seed(first, bits):
    """The volumes target's input for the set that starts with first: its flags byte (the
    numbering and the first volume's extension), then the volumes in their order."""
    image = first.read_bytes()
    at = image.find(MARKER) + len(MARKER)
    main_flags = struct.unpack_from("<H", image, at + 3)[0] if at + 7 <= len(image) else 0
    flags = bits | (0 if main_flags & MAIN_NEW_NUMBERING else OLD_NUMBERING)
    if first.suffix.lower() == ".zem":
        flags |= PLAIN_FIRST_NAME
    others = sorted(p for p in first.parent.iterdir() if p != first)
    if flags & OLD_NUMBERING:
        others.sort(key=lambda p: p.suffix)
    return bytes([flags]) + VOLUME_SEPARATOR.join([image] + [p.read_bytes() for p in others])


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    conformance, out = Path(sys.argv[1]), Path(sys.argv[2])
    manifest = json.loads((conformance / "manifest.json").read_text())
    folders = {name: out / name
               for name in ("archive_walk", "extract", "names", "crypt", "volumes")}
    for folder in folders.values():
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.iterdir():
            old.unlink()
    names_seen = set()
    for fixture in manifest:
        first = conformance / fixture["file"]
        bits = password_bits(fixture.get("password"))
        damaged = fixture.get("group") == "damaged"
        if fixture.get("group") == "volumes":
            (folders["volumes"] / first.parent.name).write_bytes(volume_seed(first, bits))
        # Every volume of a set is an archive of its own to the walk.
        for path in sorted(first.parent.iterdir()):
            image = path.read_bytes()
            stem = path.name
            (folders["archive_walk"] / stem).write_bytes(bytes([bits]) + image)
            if damaged:
                (folders["archive_walk"] / (stem + "-broken")).write_bytes(
                    bytes([bits | 0x01]) + image)
            (folders["extract"] / stem).write_bytes(bytes([bits]) + image)
            if fixture.get("password") is None and image.startswith(MARKER):
                # The crypt target encrypts a plain archive itself: headers and data.
                (folders["crypt"] / stem).write_bytes(b"\x03" + image)
            for unicode, field in name_fields(image):
                seed = bytes([1 if unicode else 0]) + field
                if seed not in names_seen:
                    names_seen.add(seed)
                    (folders["names"] / f"{stem}-{len(names_seen)}").write_bytes(seed)
    counts = ", ".join(f"{name} {len(list(f.iterdir()))}" for name, f in folders.items())
    print(f"conformance seeds: {counts}")


if __name__ == "__main__":
    main()
