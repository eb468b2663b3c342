#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes Quillmere's own resources: the application icon (Windows .ico, a
scalable SVG and the PNGs of the hicolor theme), the hand pointer HAND-M.CUR,
the drag pointer drag.ico and the example files in Samples/.

Everything is drawn here from a few shapes, with nothing but the standard
library, and the output is the same on every run, so the files it writes are
committed and the build never runs this. Run it from anywhere:

    python3 resources/tools/make_resources.py [resources folder]
"""

import math
import os
import struct
import sys
import zlib

# --------------------------------------------------------------------------
# Drawing: shapes in a 256 x 256 design space, rasterised with exact
# horizontal coverage and SUBROWS samples down each pixel.

SUBROWS = 8


def hex_colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def flatten_path(commands, scale):
    """Turns M/L/C/Z commands into closed polygons of (x, y) points."""
    polygons, current, start, pos = [], [], None, None
    for command in commands:
        op, args = command[0], [a * scale for a in command[1:]]
        if op == "M":
            if current:
                polygons.append(current)
            pos = start = (args[0], args[1])
            current = [pos]
        elif op == "L":
            pos = (args[0], args[1])
            current.append(pos)
        elif op == "C":
            x0, y0 = pos
            x1, y1, x2, y2, x3, y3 = args
            steps = 24
            for i in range(1, steps + 1):
                t = i / steps
                u = 1 - t
                current.append((u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3,
                                u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3))
            pos = (x3, y3)
        elif op == "Z":
            if current:
                polygons.append(current)
            current, pos = [], start
    if current:
        polygons.append(current)
    return polygons


def rounded_rect_path(x, y, w, h, r):
    k = 0.5523 * r  # control distance of a quarter circle
    return [("M", x + r, y), ("L", x + w - r, y),
            ("C", x + w - r + k, y, x + w, y + r - k, x + w, y + r), ("L", x + w, y + h - r),
            ("C", x + w, y + h - r + k, x + w - r + k, y + h, x + w - r, y + h), ("L", x + r, y + h),
            ("C", x + r - k, y + h, x, y + h - r + k, x, y + h - r), ("L", x, y + r),
            ("C", x, y + r - k, x + r - k, y, x + r, y), ("Z",)]


def polygon_path(points):
    return [("M",) + tuple(points[0])] + [("L",) + tuple(p) for p in points[1:]] + [("Z",)]


class Canvas:
    """Premultiplied RGBA in floats, 0 to 1."""

    def __init__(self, size):
        self.size = size
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    def fill(self, polygons, colour, opacity=1.0):
        size = self.size
        coverage = [0.0] * (size * size)
        edges = []
        for polygon in polygons:
            for i in range(len(polygon)):
                a, b = polygon[i], polygon[(i + 1) % len(polygon)]
                if a[1] != b[1]:
                    edges.append((a, b))
        if not edges:
            return
        top = max(0, int(math.floor(min(min(a[1], b[1]) for a, b in edges))))
        bottom = min(size, int(math.ceil(max(max(a[1], b[1]) for a, b in edges))))
        weight = 1.0 / SUBROWS
        for row in range(top, bottom):
            for sub in range(SUBROWS):
                y = row + (sub + 0.5) / SUBROWS
                crossings = []
                for (x0, y0), (x1, y1) in edges:
                    if (y0 <= y < y1) or (y1 <= y < y0):
                        crossings.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
                crossings.sort()
                winding = 0
                for i in range(len(crossings) - 1):
                    winding += crossings[i][1]
                    if winding != 0:
                        self._span(coverage, row, crossings[i][0], crossings[i + 1][0], weight)
        r, g, b = (c / 255.0 for c in hex_colour(colour))
        for i, c in enumerate(coverage):
            if c <= 0.0:
                continue
            alpha = min(c, 1.0) * opacity
            p = self.pixels[i]
            p[0] = r * alpha + p[0] * (1 - alpha)
            p[1] = g * alpha + p[1] * (1 - alpha)
            p[2] = b * alpha + p[2] * (1 - alpha)
            p[3] = alpha + p[3] * (1 - alpha)

    def _span(self, coverage, row, xa, xb, weight):
        xa, xb = max(xa, 0.0), min(xb, float(self.size))
        if xb <= xa:
            return
        base = row * self.size
        first, last = int(xa), min(int(xb), self.size - 1)
        if first == last:
            coverage[base + first] += (xb - xa) * weight
            return
        coverage[base + first] += (first + 1 - xa) * weight
        for x in range(first + 1, last):
            coverage[base + x] += weight
        if last < self.size:
            coverage[base + last] += (xb - last) * weight

    def rgba_rows(self):
        """Straight (not premultiplied) RGBA bytes, top row first."""
        rows = []
        for y in range(self.size):
            row = bytearray()
            for x in range(self.size):
                r, g, b, a = self.pixels[y * self.size + x]
                if a <= 0.0:
                    row += b"\0\0\0\0"
                else:
                    row += bytes(min(255, int(round(c / a * 255))) for c in (r, g, b))
                    row.append(min(255, int(round(a * 255))))
            rows.append(bytes(row))
        return rows


def render(shapes, size):
    canvas = Canvas(size)
    scale = size / 256.0
    for shape in shapes:
        canvas.fill(flatten_path(shape["path"], scale), shape["fill"], shape.get("opacity", 1.0))
    return canvas.rgba_rows()


def svg_path_data(commands):
    parts = []
    for command in commands:
        parts.append(command[0] + " ".join("%g" % round(a, 2) for a in command[1:]))
    return " ".join(parts)


def write_svg(shapes, path):
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
             "  <title>Quillmere</title>"]
    for shape in shapes:
        opacity = ' fill-opacity="%g"' % shape["opacity"] if "opacity" in shape else ""
        lines.append('  <path fill="%s"%s stroke="none" d="%s"/>' % (shape["fill"], opacity, svg_path_data(shape["path"])))
    lines.append("</svg>")
    write_file(path, ("\n".join(lines) + "\n").encode("ascii"))


# --------------------------------------------------------------------------
# The application icon: a page of lines, one of them a duplicate struck out,
# and a quill writing on it.

INK = "#24415f"
PAPER = "#fdfcf7"
LINE = "#8fa3b8"
STRIKE = "#d1453b"
VANE = "#f0c35a"
VANE_SHADE = "#c7922e"
SHAFT = "#6b4a1b"


def quill_shapes():
    # The feather lies along the diagonal from the nib (96, 212) to the tip
    # (236, 18); u runs along it, v across it.
    nib, tip = (96.0, 212.0), (236.0, 18.0)
    length = math.hypot(tip[0] - nib[0], tip[1] - nib[1])
    ux, uy = (tip[0] - nib[0]) / length, (tip[1] - nib[1]) / length
    vx, vy = -uy, ux

    def at(u, v):
        return (nib[0] + ux * u + vx * v, nib[1] + uy * u + vy * v)

    def curve(points):
        return [("M",) + at(*points[0])] + [("C",) + at(*a) + at(*b) + at(*c) for a, b, c in points[1:]] + [("Z",)]

    vane = curve([(46, 0), ((90, 34), (170, 40), (length, 0)), ((170, -30), (90, -30), (46, 0))])
    shade = curve([(52, 0), ((100, -4), (180, -2), (length, 0)), ((170, -28), (92, -26), (52, 0))])
    shaft = polygon_path([at(0, 0), at(48, 3.5), at(length - 4, 1.2), at(length - 4, -1.2), at(48, -3.5)])
    nib_tip = polygon_path([at(-6, 0), at(14, 5), at(14, -5)])
    return [
        {"fill": VANE, "path": vane},
        {"fill": VANE_SHADE, "path": shade},
        {"fill": SHAFT, "path": shaft},
        {"fill": INK, "path": nib_tip},
    ]


def icon_shapes():
    shapes = [
        {"fill": "#000000", "opacity": 0.18, "path": rounded_rect_path(34, 26, 164, 218, 18)},
        {"fill": INK, "path": rounded_rect_path(28, 18, 164, 218, 18)},
        {"fill": PAPER, "path": rounded_rect_path(38, 28, 144, 198, 10)},
    ]
    for i, y in enumerate((56, 86, 116, 146, 176)):
        width = (112, 92, 104, 80, 96)[i]
        colour = "#f1c7c2" if i == 2 else LINE
        shapes.append({"fill": colour, "path": rounded_rect_path(58, y, width, 14, 7)})
    shapes.append({"fill": STRIKE, "path": rounded_rect_path(50, 119, 124, 8, 4)})
    return shapes + quill_shapes()


# --------------------------------------------------------------------------
# The drag pointer: an entry of the list between an up and a down arrow.

def drag_shapes():
    def arrows(grow):
        g = grow
        return [
            polygon_path([(128, 10 - 2.2 * g), (188 + 2.2 * g, 86 + g), (68 - 2.2 * g, 86 + g)]),
            polygon_path([(128, 246 + 2.2 * g), (188 + 2.2 * g, 170 - g), (68 - 2.2 * g, 170 - g)]),
            rounded_rect_path(16 - g, 108 - g, 224 + 2 * g, 40 + 2 * g, 10 + g),
        ]

    shapes = [{"fill": "#ffffff", "path": p} for p in arrows(12)]
    shapes += [{"fill": INK, "path": p} for p in arrows(0)]
    shapes.append({"fill": PAPER, "path": rounded_rect_path(32, 122, 192, 12, 6)})
    return shapes


# --------------------------------------------------------------------------
# The hand pointer, drawn pixel by pixel: X outline, o fill, . clear. The hot
# spot is the tip of the index finger.

HAND = [
    ".....XX..........",
    "....XooX.........",
    "....XooX.........",
    "....XooX.........",
    "....XooX.........",
    "....XooXXX.......",
    "....XooXooXXX....",
    "....XooXooXooXX..",
    "XX..XooXooXooXoX.",
    "XoX.XooooooooXooX",
    "XooXXoooooooooooX",
    ".XoXXoooooooooooX",
    ".XooXoooooooooooX",
    "..XoooooooooooooX",
    "..XooooooooooooX.",
    "...XoooooooooooX.",
    "...XooooooooooX..",
    "....XoooooooooX..",
    "....XoooooooooX..",
    ".....XooooooooX..",
    ".....XooooooooX..",
    ".....XXXXXXXXXX..",
]
HAND_OFFSET = (4, 2)
HAND_HOT_SPOT = (HAND_OFFSET[0] + 5, HAND_OFFSET[1] + 0)


def hand_rows():
    rows = []
    for y in range(32):
        row = bytearray()
        for x in range(32):
            ax, ay = x - HAND_OFFSET[0], y - HAND_OFFSET[1]
            cell = HAND[ay][ax] if 0 <= ay < len(HAND) and 0 <= ax < len(HAND[ay]) else "."
            row += {"X": b"\0\0\0\xff", "o": b"\xff\xff\xff\xff", ".": b"\0\0\0\0"}[cell]
        rows.append(bytes(row))
    return rows


# --------------------------------------------------------------------------
# File formats.

def png_bytes(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    size = len(rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def dib_bytes(rows):
    """A 32-bit BITMAPINFOHEADER image as an icon directory holds it: BGRA
    rows bottom-up, then the 1-bit AND mask (set where the pixel is clear)
    for readers that ignore alpha."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(rows):
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes((b, g, r, a))
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray((size + 7) // 8)
        for x in range(size):
            if row[4 * x + 3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        line += b"\0" * (-len(line) % 4)
        mask += line
    return header + bytes(colour) + bytes(mask)


def icon_file_bytes(images, cursor_hot_spot=None):
    """images: (size, bits, data). A cursor (type 2) keeps its hot spot where
    an icon keeps planes and bit count."""
    kind = 2 if cursor_hot_spot else 1
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        dimension = 0 if size >= 256 else size
        if cursor_hot_spot:
            field_a, field_b = cursor_hot_spot
        else:
            field_a, field_b = 1, bits
        out += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, field_a, field_b, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


# --------------------------------------------------------------------------
# Example files. Each shows one separator mode or option; docs/samples.md
# says which to choose. Every file in Samples/ is recorded and listed by
# "Load Sample/Example Files", so nothing but example lists goes there.

SAMPLES = {
    "guests-monday.txt":
        b"Alice Brown\nBob Carter\nCarol Diaz\nBob Carter\nDan Evans\nAlice Brown\n",
    "guests-tuesday.txt":
        b"Carol Diaz\nErin Fox\nAlice Brown\nFrank Green\nErin Fox\n",
    "colours-tabs.txt":
        b"red\tgreen\tblue\ngreen\tyellow\tred\nblue\tpurple\torange\n",
    "words-spaces.txt":
        b"the cat sat on the mat and the dog sat on the rug",
    "fruit-semicolons.txt":
        b"apple;pear;plum;apple;cherry;pear;quince;plum",
    "parts-double-colons.txt":
        b"bolt::nut:washer::bolt::screw::nut:washer::rivet",
    "cities-mixed-case.txt":
        b"Paris\nparis\nBERLIN\nBerlin\nRome\nMadrid\nROME\nmadrid\n",
    "windows-line-ends.txt":
        b"north\r\neast\r\nsouth\r\nnorth\r\nwest\r\neast\r\n",
}



def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))

    shapes = icon_shapes()
    write_svg(shapes, os.path.join(root, "icons", "quillmere.svg"))
    rendered = {}
    for size in (16, 32, 48, 64, 128, 256):
        rendered[size] = render(shapes, size)
        write_file(os.path.join(root, "icons", "hicolor", "%dx%d" % (size, size), "apps", "quillmere.png"),
                   png_bytes(rendered[size]))
    # 32 bits at every size: Qt's reader keeps no transparency from the mask
    # of a 24-bit image, so a 24-bit 32 x 32 would show black corners.
    write_file(os.path.join(root, "quillmere.ico"), icon_file_bytes([
        (32, 32, dib_bytes(rendered[32])),
        (48, 32, dib_bytes(rendered[48])),
        (128, 32, dib_bytes(rendered[128])),
        (256, 32, png_bytes(rendered[256])),
    ]))

    write_file(os.path.join(root, "drag.ico"),
               icon_file_bytes([(32, 32, dib_bytes(render(drag_shapes(), 32)))]))
    write_file(os.path.join(root, "HAND-M.CUR"),
               icon_file_bytes([(32, 32, dib_bytes(hand_rows()))], cursor_hot_spot=HAND_HOT_SPOT))

    for name, data in SAMPLES.items():
        write_file(os.path.join(root, "Samples", name), data)


if __name__ == "__main__":
    main()
