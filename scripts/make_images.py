#!/usr/bin/env python3
"""Draws the module's icon (resource 100) and side picture (resource 101).

Both are made from code at build time so the repository holds no binary art:
    make_images.py OUT.ico OUT.bmp
The icon is a crate with a downward arrow (16x16 and 32x32, 16 colours with a transparency
mask); the picture is a 16-colour vertical banner (64x220, run-length encoded) with the same
crate near its top. Both use only a handful of flat colours: fewer bits per pixel and the
banner's long runs keep them small inside the installer module.
"""
import struct
import sys

CRATE = (0x3B, 0x7D, 0x9C)   # teal-blue body
EDGE = (0x1F, 0x44, 0x58)    # darker outline
ARROW = (0xF2, 0xA9, 0x00)   # amber arrow
LID = (0x6F, 0xA8, 0xC4)     # lighter lid band


def crate_pixel(x, y, size):
    """Colour (r, g, b) or None (transparent) of the crate emblem at (x, y) in a size grid."""
    u, v = x / size, y / size
    # Arrow from above into the crate: a shaft and a triangular head over the body.
    if 0.42 <= u <= 0.58 and 0.02 <= v <= 0.40:
        return ARROW
    if 0.40 <= v <= 0.70 and abs(u - 0.5) <= (0.70 - v) * 0.9:
        return ARROW
    if 0.08 <= u <= 0.92 and 0.30 <= v <= 0.94:
        border = min(u - 0.08, 0.92 - u, v - 0.30, 0.94 - v) < 1.5 / size
        if border:
            return EDGE
        if v < 0.42:
            return LID
        return CRATE
    return None


ICON_PALETTE = [(0, 0, 0), EDGE, CRATE, ARROW, LID]  # index 0 under transparent pixels


def icon_image(size):
    """BITMAPINFOHEADER + 16-colour palette + 4-bit pixels (bottom-up) + AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in ICON_PALETTE)
    colours += bytes(4 * (16 - len(ICON_PALETTE)))
    pixels = bytearray()
    mask = bytearray()
    pixel_stride = ((size * 4 + 31) // 32) * 4
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        row = bytearray(pixel_stride)
        row_mask = bytearray(mask_stride)
        for x in range(size):
            c = crate_pixel(x, y, size)
            if c is None:
                row_mask[x // 8] |= 0x80 >> (x % 8)
            else:
                row[x // 2] |= ICON_PALETTE.index(c) << (4 if x % 2 == 0 else 0)
        pixels += row
        mask += row_mask
    return header + colours + bytes(pixels) + bytes(mask)


def make_icon():
    images = [icon_image(s) for s in (16, 32)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip((16, 32), images):
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def rle4_rows(rows):
    """4-bit run-length encoding of rows of palette indices (bottom-up order kept)."""
    out = bytearray()
    for row in rows:
        x = 0
        while x < len(row):
            run = 1
            while x + run < len(row) and row[x + run] == row[x] and run < 255:
                run += 1
            out += bytes((run, row[x] << 4 | row[x]))
            x += run
        out += b"\0\0"  # end of line
    return bytes(out + b"\0\1")  # end of bitmap


def make_bitmap(width=64, height=220):
    # Palette: 12 shades of the banner gradient, then the emblem colours.
    top, bottom = (0x16, 0x3A, 0x4C), (0xCF, 0xE4, 0xEE)
    palette = [tuple(t + (b - t) * i // 11 for t, b in zip(top, bottom)) for i in range(12)]
    palette += [EDGE, CRATE, ARROW, LID]
    emblem = {EDGE: 12, CRATE: 13, ARROW: 14, LID: 15}
    rows = []
    for y in reversed(range(height)):
        row = []
        for x in range(width):
            index = min(11, y * 12 // height)
            if 8 <= x < 56 and 12 <= y < 60:
                c = crate_pixel(x - 8, y - 12, 48)
                if c is not None:
                    index = emblem[c]
            row.append(index)
        rows.append(row)
    pixels = rle4_rows(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 4, 2, len(pixels), 2835, 2835,
                       16, 16)
    colours = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 14 + len(info) + len(colours)
    head = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return head + info + colours + pixels


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_images.py OUT.ico OUT.bmp")
    with open(sys.argv[1], "wb") as f:
        f.write(make_icon())
    with open(sys.argv[2], "wb") as f:
        f.write(make_bitmap())


if __name__ == "__main__":
    main()
