#!/usr/bin/env python3
"""Draws the application icon (a rounded square with a white "L") at every size the build and
the installation need, using only the standard library. Run it from any directory; it writes
next to itself. The outputs are committed, so the build never needs to run it."""

import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

TOP = (0x2F, 0x6F, 0xD6)  # gradient colours of the square, top and bottom
BOTTOM = (0x5B, 0x3C, 0xC4)
MARK = (0xFF, 0xFF, 0xFF)

SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
ICO_SIZES = [16, 24, 32, 48, 64, 256]


def rounded_box(px, py, cx, cy, hw, hh, r):
    """Signed distance from (px, py) to a rounded rectangle (negative inside)."""
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def coverage(distance_px):
    """Anti-aliased coverage of a pixel whose centre lies `distance_px` from an edge."""
    return min(1.0, max(0.0, 0.5 - distance_px))


def render(size):
    """Returns straight (not premultiplied) RGBA rows of the icon at `size` pixels."""
    margin = 0.0 if size <= 32 else 0.04
    half = 0.5 - margin
    radius = 0.22
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            u = (x + 0.5) / size
            v = (y + 0.5) / size
            d_square = rounded_box(u, v, 0.5, 0.5, half, half, radius) * size
            a_square = coverage(d_square)
            # The "L": a stem and a foot, slightly rounded, centred optically.
            d_stem = rounded_box(u, v, 0.415, 0.5, 0.075, 0.26, 0.03)
            d_foot = rounded_box(u, v, 0.53, 0.685, 0.19, 0.075, 0.03)
            a_mark = coverage(min(d_stem, d_foot) * size)
            t = min(1.0, max(0.0, v))
            base = [TOP[i] + (BOTTOM[i] - TOP[i]) * t for i in range(3)]
            colour = [base[i] + (MARK[i] - base[i]) * a_mark for i in range(3)]
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(255 * a_square))])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def ico(images):
    """An ICO file whose entries are PNG images (accepted by every current reader)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main():
    pngs = {}
    for size in SIZES:
        rows = render(size)
        pngs[size] = png(size, rows)
        (HERE / f"{size}x{size}.png").write_bytes(pngs[size])
        if size == 32:
            # The default window icon, as raw RGBA bytes compiled into the program.
            (HERE / "32x32.rgba").write_bytes(b"".join(rows))
    (HERE / "128x128@2x.png").write_bytes(pngs[256])
    (HERE / "icon.png").write_bytes(pngs[512])
    (HERE / "icon.ico").write_bytes(ico([(s, pngs[s]) for s in ICO_SIZES]))


if __name__ == "__main__":
    main()
