#!/usr/bin/env python3
"""Checks the editor background pictures in resources/ against the editor layout.

The editor draws its knobs, captions and the type drop-down over fixed spots
of these pictures. The spots come from artwork_layout.py, which the generator
draws them from; the editor tests (tests/editor/ArtworkTests.cpp) hold the
pictures against the editor's own layout.

Usage:  python3 tools/artwork/check_artwork.py [--dir resources]
Exits non-zero if any picture fails.
"""

import argparse
import math
import os
import struct
import sys
import zlib

from artwork_layout import CLEAR_SKY, DISCS, HEIGHT, LABELS, SKY_EDGE, SUBTITLE, TAGLINE, TITLE, TYPE_COLOURS, WIDTH

SIZE_BUDGET = 700 * 1024

# white lettering: name, left, right, top, bottom of its ink
LETTERING = [("title",) + TITLE[1:5], ("subtitle",) + SUBTITLE[1:5], ("tagline",) + TAGLINE[1:5]] + LABELS

RING_SAMPLES = 360           # angles at which the ring is sampled at radius r + 1

LETTERING_TOLERANCE = 3      # px the ink may miss its box by
LETTERING_SEARCH = 10        # px around the box searched for stray white

SKY_EDGE_POINTS = [(450, 0), (1150, 0), (470, 799), (1130, 799)]

# Points on the stone face of the bust, which must read as grey stone.
STONE_POINTS = [(760, 470), (800, 460), (760, 420)]


class Picture:
    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    def rgba(self, x, y):
        i = (y * self.width + x) * 4
        return tuple(self.pixels[i:i + 4])

    def rgb(self, x, y):
        return self.rgba(x, y)[:3]


def decode_png(data):
    """Decodes a PNG; returns (header dict, Picture). Raises ValueError."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG signature")
    pos, header, idat = 8, None, []
    while pos < len(data):
        if pos + 8 > len(data):
            raise ValueError("truncated chunk header")
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        (crc,) = struct.unpack_from(">I", data, pos + 8 + length)
        if zlib.crc32(kind + body) & 0xFFFFFFFF != crc:
            raise ValueError("bad CRC in %s chunk" % kind.decode("latin-1"))
        pos += 12 + length
        if kind == b"IHDR":
            keys = ("width", "height", "bit_depth", "colour_type", "compression", "filter", "interlace")
            header = dict(zip(keys, struct.unpack(">IIBBBBB", body)))
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise ValueError("no IHDR chunk")
    if (header["bit_depth"], header["colour_type"], header["interlace"]) != (8, 6, 0):
        return header, None
    width, height = header["width"], header["height"]
    stride = width * 4
    raw = zlib.decompress(b"".join(idat))
    if len(raw) != height * (stride + 1):
        raise ValueError("image data has %d bytes, expected %d" % (len(raw), height * (stride + 1)))
    rows, prev = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        line = bytearray(raw[start + 1:start + 1 + stride])
        unfilter(raw[start], line, prev)
        rows.append(line)
        prev = line
    return header, Picture(width, height, bytes(b"".join(rows)))


def unfilter(kind, line, prev):
    n = len(line)
    if kind == 0:
        return
    if kind == 1:
        for i in range(4, n):
            line[i] = (line[i] + line[i - 4]) & 255
    elif kind == 2:
        line[:] = bytes((a + b) & 255 for a, b in zip(line, prev))
    elif kind == 3:
        for i in range(n):
            left = line[i - 4] if i >= 4 else 0
            line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
    elif kind == 4:
        for i in range(n):
            a = line[i - 4] if i >= 4 else 0
            c = prev[i - 4] if i >= 4 else 0
            b = prev[i]
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    else:
        raise ValueError("unknown filter type %d" % kind)


def pixel_at(cx, cy, radius, angle):
    """The pixel whose square contains the point at `radius` and `angle` from (cx, cy)."""
    return (int(math.floor(cx + radius * math.cos(angle))),
            int(math.floor(cy + radius * math.sin(angle))))


def check_format(header, size):
    problems = []
    expected = {"width": WIDTH, "height": HEIGHT, "bit_depth": 8, "colour_type": 6,
                "compression": 0, "filter": 0, "interlace": 0}
    for key, value in expected.items():
        if header[key] != value:
            problems.append("%s is %d, expected %d" % (key, header[key], value))
    if size > SIZE_BUDGET:
        problems.append("file is %d bytes, over the %d byte budget" % (size, SIZE_BUDGET))
    return problems


def check_opaque(pic):
    alpha = pic.pixels[3::4]
    if alpha.count(255) == len(alpha):
        return []
    i = next(k for k, a in enumerate(alpha) if a != 255)
    return ["%d pixels are not opaque, first at (%d, %d)"
            % (len(alpha) - alpha.count(255), i % pic.width, i // pic.width)]


def check_discs(pic, colour):
    problems = []
    for cx, cy, diameter in DISCS:
        r = diameter / 2.0
        wrong, first = 0, None
        # every pixel whose square lies well inside the disc
        for y in range(int(cy - r), int(cy + r) + 1):
            for x in range(int(cx - r), int(cx + r) + 1):
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= r - 1.5 and pic.rgb(x, y) != colour:
                    wrong += 1
                    first = first or (x, y, pic.rgb(x, y))
        if wrong:
            problems.append("disc at (%s, %s): %d interior pixels are not %s, e.g. %s"
                            % (cx, cy, wrong, colour, first))
        off_white = []
        for k in range(RING_SAMPLES):
            x, y = pixel_at(cx, cy, r + 1, 2 * math.pi * k / RING_SAMPLES)
            if pic.rgb(x, y) != (255, 255, 255):
                off_white.append((x, y, pic.rgb(x, y)))
        if off_white:
            problems.append("disc at (%s, %s): %d of %d ring pixels at radius r + 1 are not white, e.g. %s"
                            % (cx, cy, len(off_white), RING_SAMPLES, off_white[0]))
    return problems


def is_white(c):
    return min(c) >= 235


def check_clear_sky(pic):
    left, top, right, bottom = CLEAR_SKY
    whites, off_sky, first = 0, 0, None
    for y in range(top, bottom):
        for x in range(left, right):
            r, g, b = pic.rgb(x, y)
            if is_white((r, g, b)):
                whites += 1
            elif not (b >= 200 and b >= g + 10 and b >= r + 50):
                off_sky += 1
                first = first or (x, y, (r, g, b))
    problems = []
    if whites:
        problems.append("clear-sky area has %d white pixels" % whites)
    if off_sky:
        problems.append("clear-sky area has %d pixels that are not sky blue, e.g. %s" % (off_sky, first))
    return problems


def check_lettering(pic):
    problems = []
    for name, left, right, top, bottom in LETTERING:
        xs, ys = [], []
        for y in range(top - LETTERING_SEARCH, bottom + LETTERING_SEARCH + 1):
            for x in range(left - LETTERING_SEARCH, right + LETTERING_SEARCH + 1):
                if is_white(pic.rgb(x, y)):
                    xs.append(x)
                    ys.append(y)
        if not xs:
            problems.append("%s: no white lettering found" % name)
            continue
        # a pixel column/row counts as ink from its own left/top edge
        found = (min(xs), max(xs) + 1, min(ys), max(ys) + 1)
        if any(abs(a - b) > LETTERING_TOLERANCE for a, b in zip(found, (left, right, top, bottom))):
            problems.append("%s: ink spans x %d-%d, y %d-%d; expected x %d-%d, y %d-%d"
                            % ((name,) + found + (left, right, top, bottom)))
    return problems


def check_backdrop(pic):
    problems = []
    for x, y in SKY_EDGE_POINTS:
        c = pic.rgb(x, y)
        if any(abs(a - b) > 15 for a, b in zip(c, SKY_EDGE)):
            problems.append("sky at the edge (%d, %d) is %s, expected about %s" % (x, y, c, SKY_EDGE))
    for x, y in STONE_POINTS:
        r, g, b = pic.rgb(x, y)
        if not (90 <= r <= 245 and abs(r - g) <= 14 and abs(g - b) <= 14):
            problems.append("bust at (%d, %d) is %s, not grey stone" % (x, y, (r, g, b)))
    return problems


def outside_discs_mask():
    """Indices of the pixels that must not differ between console types."""
    keep = bytearray(b"\x01") * (WIDTH * HEIGHT)
    for cx, cy, diameter in DISCS:
        reach = diameter / 2.0 + 3
        for y in range(int(cy - reach), int(cy + reach) + 1):
            for x in range(int(cx - reach), int(cx + reach) + 1):
                if math.hypot(x + 0.5 - cx, y + 0.5 - cy) <= reach:
                    keep[y * WIDTH + x] = 0
    return keep


def check_same_backdrop(pictures):
    """All types share one picture apart from their discs."""
    names = sorted(pictures)
    if len(names) < 2:
        return {}
    keep = outside_discs_mask()
    base = pictures[names[0]].pixels
    problems = {}
    for name in names[1:]:
        other = pictures[name].pixels
        if other == base:
            continue
        diff = sum(1 for i in range(WIDTH * HEIGHT)
                   if keep[i] and other[4 * i:4 * i + 4] != base[4 * i:4 * i + 4])
        if diff:
            problems[name] = ["%d pixels outside the discs differ from %s" % (diff, names[0])]
    return problems


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", default=os.path.normpath(os.path.join(here, "..", "..", "resources")))
    args = parser.parse_args(argv)

    results, pictures = {}, {}
    for name, colour in TYPE_COLOURS.items():
        path = os.path.join(args.dir, "background_%s.png" % name)
        problems = []
        try:
            with open(path, "rb") as fh:
                data = fh.read()
            header, pic = decode_png(data)
            problems += check_format(header, len(data))
            if pic is not None:
                pictures[name] = pic
                problems += check_opaque(pic)
                problems += check_discs(pic, colour)
                problems += check_clear_sky(pic)
                problems += check_lettering(pic)
                problems += check_backdrop(pic)
            print("%-40s %8d bytes" % (os.path.relpath(path), len(data)))
        except (OSError, ValueError, zlib.error) as exc:
            problems.append(str(exc))
            print("%-40s unreadable" % os.path.relpath(path))
        results[name] = problems
    for name, problems in check_same_backdrop(pictures).items():
        results[name] += problems

    failed = 0
    for name, problems in results.items():
        for problem in problems:
            print("FAIL background_%s.png: %s" % (name, problem))
        failed += bool(problems)
    print("%d passed, %d failed" % (len(results) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
