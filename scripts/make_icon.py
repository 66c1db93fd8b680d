#!/usr/bin/env python3
"""Draws the program's icon (a 4x4 checker of texture colours under a magnifier, the same
picture the GTK window uses) and writes it as a Windows .ico with 16, 32 and 48 pixel images:
    python3 scripts/make_icon.py app/grainpeek.ico
"""
import math
import struct
import sys

COLOURS = [0xD04040, 0x40A040, 0x4060D0, 0xE0C040]


def pixel(size, x, y):
    cell = (x * 4 // size) + (y * 4 // size)
    rgb = COLOURS[((x * 4 // size) + 2 * (y * 4 // size)) % 4]
    if cell % 2:
        rgb = (rgb >> 1) & 0x7F7F7F
    centre, radius, ring = size * 0.42, size * 0.28, size * 0.07
    dx, dy = x + 0.5 - centre, y + 0.5 - centre
    distance = math.hypot(dx, dy)
    along, across = (dx + dy) / math.sqrt(2.0), (dx - dy) / math.sqrt(2.0)
    if distance < radius - ring:
        rgb = ((rgb >> 1) & 0x7F7F7F) + 0x808080      # the lens brightens
    elif distance < radius + ring:
        rgb = 0x202020                                 # rim
    elif radius < along < size * 0.75 and abs(across) < ring * 1.4:
        rgb = 0x202020                                 # handle
    return rgb


def bmp_image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):                    # bottom-up rows, bytes B, G, R, A
        row = bytearray()
        for x in range(size):
            rgb = pixel(size, x, y)
            row += bytes((rgb & 0xFF, (rgb >> 8) & 0xFF, rgb >> 16, 255))
        rows.append(bytes(row))
    mask_row = bytes(((size + 31) // 32) * 4)          # the AND mask: all opaque
    return header + b"".join(rows) + mask_row * size


def main(path):
    sizes = [16, 32, 48]
    images = [bmp_image(s) for s in sizes]
    out = bytearray(struct.pack("<HHH", 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for s, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "app/grainpeek.ico")
