#!/usr/bin/env python3
"""Draws the site logo (site/images/logo.png): a database cylinder with a pulse line on a
rounded teal square. Standard library only; run from the repository root."""
import struct
import zlib

SIZE = 64
SAMPLES = 4  # supersampling per axis, for smooth edges

TEAL = (22, 96, 112)
WHITE = (255, 255, 255)
ACCENT = (126, 214, 190)


def inside_rounded_square(x, y):
    r = 14.0
    cx = min(max(x, r), SIZE - r)
    cy = min(max(y, r), SIZE - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def cylinder(x, y):
    """Returns the colour of the cylinder at (x, y), or None outside it."""
    cx, rx, ry, top, bottom = 27.0, 15.0, 5.0, 15.0, 47.0
    if in_ellipse(x, y, cx, top, rx, ry):
        inner = in_ellipse(x, y, cx, top, rx - 2.2, ry - 1.6)
        return TEAL if inner else WHITE
    body = abs(x - cx) <= rx and top <= y <= bottom
    if body or in_ellipse(x, y, cx, bottom, rx, ry):
        for band in (26.0, 37.0):  # the darker seams between the disks
            if abs(x - cx) <= rx and band <= y <= band + 1.6 and not in_ellipse(
                    x, y, cx, band - 1.6, rx, ry):
                return TEAL
            if in_ellipse(x, y, cx, band + 1.6, rx, ry) and not in_ellipse(x, y, cx, band, rx, ry):
                return TEAL
        return WHITE
    return None


def pulse(x, y):
    """A heartbeat line across the lower right, in the accent colour."""
    points = [(30, 44), (38, 44), (42, 36), (47, 52), (51, 40), (54, 44), (58, 44)]
    for (x0, y0), (x1, y1) in zip(points, points[1:]):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / float(dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        if (x - px) ** 2 + (y - py) ** 2 <= 2.2 ** 2:
            return True
    return False


def pixel(x, y):
    if not inside_rounded_square(x, y):
        return None
    if pulse(x, y):
        return ACCENT
    return cylinder(x, y) or TEAL


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type: none
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = pixel(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            if a:
                row += bytes([r // a, g // a, b // a, 255 * a // (SAMPLES * SAMPLES)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
           chunk(b"IDAT", zlib.compress(render(), 9)) + chunk(b"IEND", b""))
    with open("site/images/logo.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
