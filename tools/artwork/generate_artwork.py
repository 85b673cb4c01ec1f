#!/usr/bin/env python3
"""Generates the five editor background pictures of Morvelle Analog Console.

Each console type gets a 1600x800 RGBA PNG in resources/: a sky with a soft
glow, paint-powder clouds along the side edges, a stone bust overgrown with
flowers in the middle, the white lettering, and six flat knob discs in the
type's colour.  The pictures differ only in the disc colour.

The scene is written as SVG (lettering is turned into outlines straight from
the DejaVu TrueType files, so no text shaping is involved), rendered with
rsvg-convert, and re-encoded here as 8-bit RGBA, non-interlaced, fully opaque,
zlib level 9.  Everything random comes from fixed seeds, so a second run gives
byte-identical files.

Usage:  python3 tools/artwork/generate_artwork.py [--out-dir DIR] [--keep-svg]
"""

import argparse
import base64
import math
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

from artwork_layout import (CLEAR_SKY, DISCS, HEIGHT, LABELS, SKY_EDGE, SUBTITLE, TAGLINE, TITLE,
                            TYPE_COLOURS, WIDTH)

# Each disc gets a white ring out to r + RING_OUTER, and its flat fill stops
# FILL_INSET inside r.  Together they make the pixel that contains any point at
# radius r + 1, whatever the angle, wholly white (that pixel can reach from
# r - 0.37 to r + 2.35), while the fill still covers every pixel that lies
# away from the edge.
RING_OUTER = 2.5
FILL_INSET = 0.4

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SANS_BOLD = os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf")
SERIF_ITALIC = os.path.join(FONT_DIR, "DejaVuSerif-Italic.ttf")

SKY_GLOW = (165, 218, 235)

CLOUD_SEED = 1907
# The smooth backdrop (sky and cloud bodies) is rendered this many times smaller.
BACKDROP_SHRINK = 2
BACKDROP_MARGIN = 100
FLOWER_SEED = 4211


def rgb(c):
    return "rgb(%d,%d,%d)" % tuple(c)


def f2(v):
    """Formats a coordinate compactly and deterministically."""
    s = "%.2f" % v
    s = s.rstrip("0").rstrip(".")
    return "0" if s == "-0" else s


# ---------------------------------------------------------------------------
# TrueType outlines


class TrueTypeFont:
    """Just enough of a TrueType reader to turn glyphs into SVG paths."""

    def __init__(self, path):
        with open(path, "rb") as fh:
            self.data = data = fh.read()
        num_tables = struct.unpack_from(">H", data, 4)[0]
        self.tables = {}
        for i in range(num_tables):
            tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            self.tables[tag.decode("latin-1")] = (offset, length)
        head = self.tables["head"][0]
        self.units_per_em = struct.unpack_from(">H", data, head + 18)[0]
        long_loca = struct.unpack_from(">h", data, head + 50)[0] == 1
        num_glyphs = struct.unpack_from(">H", data, self.tables["maxp"][0] + 4)[0]
        num_metrics = struct.unpack_from(">H", data, self.tables["hhea"][0] + 34)[0]

        hmtx = self.tables["hmtx"][0]
        self.advances = []
        for i in range(num_glyphs):
            j = min(i, num_metrics - 1)
            self.advances.append(struct.unpack_from(">H", data, hmtx + 4 * j)[0])

        loca = self.tables["loca"][0]
        if long_loca:
            self.loca = list(struct.unpack_from(">%dI" % (num_glyphs + 1), data, loca))
        else:
            self.loca = [2 * v for v in struct.unpack_from(">%dH" % (num_glyphs + 1), data, loca)]
        self.glyf = self.tables["glyf"][0]
        self._read_cmap()

    def _read_cmap(self):
        data = self.data
        cmap = self.tables["cmap"][0]
        count = struct.unpack_from(">H", data, cmap + 2)[0]
        for i in range(count):
            platform, encoding, offset = struct.unpack_from(">HHI", data, cmap + 4 + 8 * i)
            sub = cmap + offset
            if (platform, encoding) in ((3, 1), (0, 3)) and struct.unpack_from(">H", data, sub)[0] == 4:
                break
        else:
            raise ValueError("no Unicode BMP cmap in font")
        seg2 = struct.unpack_from(">H", data, sub + 6)[0]
        n = seg2 // 2
        self.cmap_end = struct.unpack_from(">%dH" % n, data, sub + 14)
        self.cmap_start = struct.unpack_from(">%dH" % n, data, sub + 16 + seg2)
        self.cmap_delta = struct.unpack_from(">%dh" % n, data, sub + 16 + 2 * seg2)
        self.cmap_range_pos = sub + 16 + 3 * seg2
        self.cmap_range = struct.unpack_from(">%dH" % n, data, self.cmap_range_pos)

    def glyph_index(self, ch):
        c = ord(ch)
        for i, end in enumerate(self.cmap_end):
            if end >= c:
                if self.cmap_start[i] > c:
                    break
                if self.cmap_range[i] == 0:
                    return (c + self.cmap_delta[i]) & 0xFFFF
                addr = self.cmap_range_pos + 2 * i + self.cmap_range[i] + 2 * (c - self.cmap_start[i])
                g = struct.unpack_from(">H", self.data, addr)[0]
                return (g + self.cmap_delta[i]) & 0xFFFF if g else 0
        raise ValueError("character %r is not in the font" % ch)

    def contours(self, gid):
        """Returns the glyph's contours as lists of (x, y, on_curve)."""
        data = self.data
        start, end = self.loca[gid], self.loca[gid + 1]
        if start == end:
            return []
        p = self.glyf + start
        ncont = struct.unpack_from(">h", data, p)[0]
        if ncont < 0:
            return self._composite(p + 10)
        ends = struct.unpack_from(">%dH" % ncont, data, p + 10)
        q = p + 10 + 2 * ncont
        q += 2 + struct.unpack_from(">H", data, q)[0]
        npts = ends[-1] + 1
        flags = []
        while len(flags) < npts:
            flag = data[q]
            q += 1
            flags.append(flag)
            if flag & 8:
                flags.extend([flag] * data[q])
                q += 1
        coords = []
        for short_bit, same_bit in ((2, 16), (4, 32)):
            value, values = 0, []
            for flag in flags:
                if flag & short_bit:
                    d = data[q]
                    q += 1
                    value += d if flag & same_bit else -d
                elif not flag & same_bit:
                    value += struct.unpack_from(">h", data, q)[0]
                    q += 2
                values.append(value)
            coords.append(values)
        points = [(x, y, bool(f & 1)) for x, y, f in zip(coords[0], coords[1], flags)]
        result, first = [], 0
        for last in ends:
            result.append(points[first:last + 1])
            first = last + 1
        return result

    def _composite(self, q):
        data = self.data
        result = []
        while True:
            flags, gid = struct.unpack_from(">HH", data, q)
            q += 4
            if flags & 1:
                dx, dy = struct.unpack_from(">hh", data, q)
                q += 4
            else:
                dx, dy = struct.unpack_from(">bb", data, q)
                q += 2
            a, b, c, d = 1.0, 0.0, 0.0, 1.0
            if flags & 8:
                a = d = struct.unpack_from(">h", data, q)[0] / 16384.0
                q += 2
            elif flags & 0x40:
                a, d = (v / 16384.0 for v in struct.unpack_from(">hh", data, q))
                q += 4
            elif flags & 0x80:
                a, b, c, d = (v / 16384.0 for v in struct.unpack_from(">hhhh", data, q))
                q += 8
            for contour in self.contours(gid):
                result.append([(a * x + c * y + dx, b * x + d * y + dy, on) for x, y, on in contour])
            if not flags & 0x20:
                return result


def contour_path(points, tx, ty):
    """SVG path data of one quadratic TrueType contour mapped by tx, ty."""
    pts = []
    n = len(points)
    for i, (x, y, on) in enumerate(points):
        pts.append((x, y, on))
        nx, ny, non = points[(i + 1) % n]
        if not on and not non:
            pts.append(((x + nx) / 2.0, (y + ny) / 2.0, True))
    k = next(i for i, p in enumerate(pts) if p[2])
    pts = pts[k:] + pts[:k]
    pts.append(pts[0])
    out = ["M%s %s" % (f2(tx(pts[0][0])), f2(ty(pts[0][1])))]
    i = 1
    while i < len(pts):
        x, y, on = pts[i]
        if on:
            out.append("L%s %s" % (f2(tx(x)), f2(ty(y))))
            i += 1
        else:
            ex, ey, _ = pts[i + 1]
            out.append("Q%s %s %s %s" % (f2(tx(x)), f2(ty(y)), f2(tx(ex)), f2(ty(ey))))
            i += 2
    out.append("Z")
    return "".join(out)


def text_outline(font, text, left, right, top, bottom, stretch=1.0):
    """Path data for `text` whose ink fills the box left..right x top..bottom.

    The height of the ink sets the size, `stretch` widens the glyphs, and the
    gap between letters is chosen so that the ink spans the box width exactly.
    """
    glyphs = []
    for ch in text:
        gid = font.glyph_index(ch)
        contours = font.contours(gid)
        xs = [p[0] for c in contours for p in c]
        ys = [p[1] for c in contours for p in c]
        glyphs.append((font.advances[gid], contours, xs, ys))
    ink_top = max(max(g[3]) for g in glyphs if g[1])
    ink_bottom = min(min(g[3]) for g in glyphs if g[1])
    yscale = (bottom - top) / float(ink_top - ink_bottom)
    scale = yscale * stretch
    baseline = bottom + ink_bottom * yscale
    first_left = min(glyphs[0][2])
    last_right = max(glyphs[-1][2])
    natural = (sum(g[0] for g in glyphs[:-1]) + last_right - first_left) * scale
    gap = ((right - left) - natural) / max(1, len(glyphs) - 1)
    pen = left - first_left * scale
    parts = []
    for advance, contours, _, _ in glyphs:
        origin = pen
        for contour in contours:
            parts.append(contour_path(contour,
                                      lambda x, o=origin: o + x * scale,
                                      lambda y: baseline - y * yscale))
        pen += advance * scale + gap
    return "".join(parts)


# ---------------------------------------------------------------------------
# PNG input and output


def read_png(path):
    """Decodes an 8-bit RGB/RGBA non-interlaced PNG to (width, height, RGBA bytes)."""
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s is not a PNG" % path)
    pos, idat = 8, []
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if depth != 8 or ctype not in (2, 6) or interlace:
        raise ValueError("unsupported PNG layout in %s" % path)
    channels = 4 if ctype == 6 else 3
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    prev = bytearray(stride)
    rows = []
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        unfilter_row(ftype, line, prev, channels)
        rows.append(line)
        prev = line
    pixels = b"".join(rows)
    if channels == 3:
        out = bytearray(width * height * 4)
        out[0::4], out[1::4], out[2::4] = pixels[0::3], pixels[1::3], pixels[2::3]
        out[3::4] = b"\xff" * (width * height)
        pixels = bytes(out)
    return width, height, pixels


def unfilter_row(ftype, line, prev, bpp):
    n = len(line)
    if ftype == 0:
        return
    if ftype == 1:
        for i in range(bpp, n):
            line[i] = (line[i] + line[i - bpp]) & 255
    elif ftype == 2:
        for i in range(n):
            line[i] = (line[i] + prev[i]) & 255
    elif ftype == 3:
        for i in range(n):
            left = line[i - bpp] if i >= bpp else 0
            line[i] = (line[i] + ((left + prev[i]) >> 1)) & 255
    elif ftype == 4:
        for i in range(n):
            if i >= bpp:
                a, c = line[i - bpp], prev[i - bpp]
            else:
                a = c = 0
            b = prev[i]
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            if pa <= pb and pa <= pc:
                pred = a
            elif pb <= pc:
                pred = b
            else:
                pred = c
            line[i] = (line[i] + pred) & 255
    else:
        raise ValueError("bad PNG filter type %d" % ftype)


# Cost of a filtered byte when picking a filter: its distance from zero.
_COST = bytes(min(v, 256 - v) for v in range(256))


def write_png(path, width, height, rgba):
    """Writes 8-bit RGBA, non-interlaced, with every alpha forced to 255."""
    pixels = bytearray(rgba)
    pixels[3::4] = b"\xff" * (width * height)
    stride = width * 4
    prev = bytes(stride)
    out = bytearray()
    for y in range(height):
        row = bytes(pixels[y * stride:(y + 1) * stride])
        sub = bytes(row[:4]) + bytes((a - b) & 255 for a, b in zip(row[4:], row))
        up = bytes((a - b) & 255 for a, b in zip(row, prev))
        best = min(((sum(c.translate(_COST)), t, c) for t, c in ((0, row), (1, sub), (2, up))))
        out.append(best[1])
        out += best[2]
        prev = row

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n"
           + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(bytes(out), 9))
           + chunk(b"IEND", b""))
    with open(path, "wb") as fh:
        fh.write(png)


# ---------------------------------------------------------------------------
# Scene: sky and powder clouds


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def sky():
    return """
<defs>
  <radialGradient id="glow" gradientUnits="userSpaceOnUse" cx="0" cy="0" r="640"
      gradientTransform="translate(800 262) scale(1 0.52)">
    <stop offset="0" stop-color="%s"/>
    <stop offset="0.18" stop-color="%s"/>
    <stop offset="0.55" stop-color="%s"/>
    <stop offset="1" stop-color="%s"/>
  </radialGradient>
</defs>
<rect x="-%d" y="-%d" width="%d" height="%d" fill="%s"/>
<rect x="-%d" y="-%d" width="%d" height="%d" fill="url(#glow)"/>
""" % (rgb(SKY_GLOW), rgb(mix(SKY_GLOW, SKY_EDGE, 0.12)), rgb(mix(SKY_GLOW, SKY_EDGE, 0.7)), rgb(SKY_EDGE),
       BACKDROP_MARGIN, BACKDROP_MARGIN, WIDTH + 2 * BACKDROP_MARGIN, HEIGHT + 2 * BACKDROP_MARGIN, rgb(SKY_EDGE),
       BACKDROP_MARGIN, BACKDROP_MARGIN, WIDTH + 2 * BACKDROP_MARGIN, HEIGHT + 2 * BACKDROP_MARGIN)


POWDER = {
    "magenta": (236, 38, 143),
    "yellow": (255, 200, 40),
    "orange": (255, 124, 36),
    "violet": (150, 66, 218),
    "green": (64, 204, 116),
    "pink": (255, 98, 172),
    "red": (246, 70, 72),
}
# Colours that may blend inside one burst (mixing opposites turns muddy).
POWDER_NEIGHBOURS = {
    "magenta": ("pink", "violet", "red"),
    "yellow": ("orange", "green"),
    "orange": ("yellow", "red", "pink"),
    "violet": ("magenta", "pink"),
    "green": ("yellow",),
    "pink": ("magenta", "orange", "red"),
    "red": ("orange", "pink", "magenta"),
}


def puff(out, x, y, r, colour, opacity):
    """A rounded lobe of powder: shaded underside, body and lit top."""
    out.append('<circle cx="%s" cy="%s" r="%s" fill="%s" opacity="%.2f"/>'
               % (f2(x + r * 0.12), f2(y + r * 0.18), f2(r), rgb(mix(colour, (40, 20, 70), 0.3)), opacity * 0.8))
    out.append('<circle cx="%s" cy="%s" r="%s" fill="%s" opacity="%.2f"/>'
               % (f2(x), f2(y), f2(r * 0.94), rgb(colour), opacity))
    out.append('<circle cx="%s" cy="%s" r="%s" fill="%s" opacity="%.2f"/>'
               % (f2(x - r * 0.25), f2(y - r * 0.3), f2(r * 0.55), rgb(mix(colour, (255, 255, 255), 0.4)), opacity * 0.55))


def clouds(rng):
    """Many-coloured powder bursts along the left and right edges.

    Returns the smooth part (blurred bodies and lobes) and the sharp part
    (grains of powder) separately, so they can be rendered differently.
    """
    soft, lobes, grains, dust = [], [], [], []
    for side in (0, 1):
        inward = 1 if side == 0 else -1
        y = -40.0
        recent = []
        while y < HEIGHT + 40:
            name = rng.choice([n for n in sorted(POWDER) if n not in recent])
            recent = (recent + [name])[-3:]
            colour = POWDER[name]
            partner = POWDER[rng.choice(POWDER_NEIGHBOURS[name])]
            size = rng.uniform(80, 150)
            depth = rng.uniform(-10, 100)
            cx = depth if side == 0 else WIDTH - depth
            cy = y + rng.uniform(-20, 20)
            # the broad, blurred body of the burst
            for _ in range(rng.randint(4, 6)):
                r = size * rng.uniform(0.55, 0.95)
                c = mix(colour, partner, rng.uniform(0, 0.5))
                soft.append('<circle cx="%s" cy="%s" r="%s" fill="%s" opacity="%.2f"/>'
                            % (f2(cx + rng.gauss(0, size * 0.35)), f2(cy + rng.gauss(0, size * 0.4)), f2(r),
                               rgb(c), rng.uniform(0.75, 0.95)))
            # rounded lobes billowing out towards the sky, drifting upwards
            lobe_list = []
            for _ in range(rng.randint(6, 9)):
                ang = rng.uniform(-1.5, 1.2)
                dist = size * rng.uniform(0.5, 0.95)
                lobe_list.append((cy + math.sin(ang) * dist, cx + inward * math.cos(ang) * dist,
                                  size * rng.uniform(0.25, 0.45), mix(colour, partner, rng.uniform(0, 1))))
            for py, px, r, c in sorted(lobe_list):
                puff(lobes, px, py, r, c, rng.uniform(0.7, 0.92))
            # loose grains of powder drifting off the burst
            for _ in range(20):
                ang = rng.uniform(-1.4, 1.3)
                dist = size * rng.uniform(0.9, 1.7)
                px = cx + inward * math.cos(ang) * dist
                py = cy + math.sin(ang) * dist
                c = mix(colour, partner, rng.uniform(0, 1))
                target = grains if rng.random() < 0.6 else dust
                r = rng.uniform(2, 5.5) if target is grains else rng.uniform(0.8, 1.8)
                target.append('<circle cx="%s" cy="%s" r="%s" fill="%s" opacity="%.2f"/>'
                              % (f2(px), f2(py), f2(r), rgb(c), rng.uniform(0.35, 0.8)))
            y += size * rng.uniform(0.9, 1.3)
    backdrop = """
<defs>
  <filter id="blurSoft" x="-50%%" y="-50%%" width="200%%" height="200%%"><feGaussianBlur stdDeviation="24"/></filter>
  <filter id="blurLobe" x="-50%%" y="-50%%" width="200%%" height="200%%"><feGaussianBlur stdDeviation="11"/></filter>
</defs>
<g filter="url(#blurSoft)">%s</g>
<g filter="url(#blurLobe)">%s</g>
""" % ("".join(soft), "".join(lobes))
    powder = """
<defs>
  <filter id="blurGrain" x="-50%%" y="-50%%" width="200%%" height="200%%"><feGaussianBlur stdDeviation="1.6"/></filter>
</defs>
<g filter="url(#blurGrain)">%s</g>
<g>%s</g>
""" % ("".join(grains), "".join(dust))
    return backdrop, powder


# ---------------------------------------------------------------------------
# Scene: the stone bust and its flowers

STONE_DEFS = """
<defs>
  <linearGradient id="stone" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="rgb(242,239,232)"/>
    <stop offset="0.45" stop-color="rgb(206,202,195)"/>
    <stop offset="1" stop-color="rgb(128,126,128)"/>
  </linearGradient>
  <linearGradient id="stoneHair" x1="0" y1="0" x2="1" y2="1">
    <stop offset="0" stop-color="rgb(226,222,214)"/>
    <stop offset="1" stop-color="rgb(120,118,122)"/>
  </linearGradient>
  <linearGradient id="turnAway" x1="0" y1="0" x2="1" y2="0">
    <stop offset="0" stop-color="rgb(255,252,240)" stop-opacity="0.35"/>
    <stop offset="0.45" stop-color="rgb(60,62,78)" stop-opacity="0"/>
    <stop offset="1" stop-color="rgb(50,52,70)" stop-opacity="0.55"/>
  </linearGradient>
  <linearGradient id="eyeball" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="rgb(120,118,124)"/>
    <stop offset="0.55" stop-color="rgb(178,175,172)"/>
    <stop offset="1" stop-color="rgb(204,200,194)"/>
  </linearGradient>
  <radialGradient id="curl" cx="0.38" cy="0.35" r="0.7">
    <stop offset="0" stop-color="rgb(236,232,224)"/>
    <stop offset="0.6" stop-color="rgb(178,174,170)"/>
    <stop offset="1" stop-color="rgb(104,102,110)"/>
  </radialGradient>
  <filter id="rim" x="-5%" y="-5%" width="110%" height="110%">
    <feGaussianBlur in="SourceAlpha" stdDeviation="9" result="b"/>
    <feComposite in="SourceAlpha" in2="b" operator="arithmetic" k2="1" k3="-1" result="edge"/>
    <feFlood flood-color="rgb(46,48,64)" flood-opacity="0.75"/>
    <feComposite in2="edge" operator="in" result="shade"/>
    <feMerge><feMergeNode in="SourceGraphic"/><feMergeNode in="shade"/></feMerge>
  </filter>
  <filter id="b1" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="1.2"/></filter>
  <filter id="b3" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="3"/></filter>
  <filter id="b6" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="6"/></filter>
  <filter id="b12" x="-50%" y="-50%" width="200%" height="200%"><feGaussianBlur stdDeviation="12"/></filter>
  <filter id="dropShadow" x="-20%" y="-20%" width="140%" height="140%">
    <feGaussianBlur in="SourceAlpha" stdDeviation="3"/>
    <feOffset dx="3" dy="4" result="s"/>
    <feFlood flood-color="rgb(30,34,40)" flood-opacity="0.45"/>
    <feComposite in2="s" operator="in"/>
    <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>
  </filter>
  <clipPath id="clipHead"><path d="%(head)s"/></clipPath>
  <clipPath id="clipBody"><path d="%(body)s"/></clipPath>
  <clipPath id="clipDrape"><path d="%(drape)s"/></clipPath>
</defs>
"""

HEAD = ("M800 318C855 318 888 354 888 412C888 448 882 474 870 498C858 522 838 542 814 548"
        "C805 550 795 550 786 548C762 542 742 522 730 498C718 474 712 448 712 412C712 354 745 318 800 318Z")
BODY = ("M758 496C760 535 757 560 750 580C730 600 680 606 630 622C585 638 560 672 556 720L552 800"
        "L1048 800L1044 720C1040 672 1015 638 970 622C920 606 870 600 850 580C843 560 840 535 842 496Z")
DRAPE = ("M872 596C930 604 1012 626 1036 680C1046 710 1048 760 1049 800L640 800"
         "C700 760 770 712 818 664C840 640 850 612 872 596Z")
HAIR = ("M702 452C688 384 718 308 800 306C882 308 912 384 898 452C890 430 884 410 872 398"
        "C850 380 824 374 800 380C776 374 750 380 728 398C716 410 710 430 702 452Z")
EAR_NEAR = "M716 426C700 418 692 444 697 466C701 484 714 494 727 490Z"
EAR_FAR = "M884 426C900 418 908 444 903 466C899 484 886 494 873 490Z"


def path_polygon(d, steps=16):
    """Samples a path made of M, C and Z commands into a list of points."""
    tokens = d.replace("M", " M ").replace("C", " C ").replace("Z", " Z ").replace("L", " L ").split()
    points, i, cmd = [], 0, None
    while i < len(tokens):
        if tokens[i] in ("M", "C", "L", "Z"):
            cmd = tokens[i]
            i += 1
            continue
        if cmd in ("M", "L"):
            points.append((float(tokens[i]), float(tokens[i + 1])))
            i += 2
        elif cmd == "C":
            p0 = points[-1]
            p1, p2, p3 = [(float(tokens[i + 2 * k]), float(tokens[i + 2 * k + 1])) for k in range(3)]
            points += [bezier(p0, p1, p2, p3, j / float(steps)) for j in range(1, steps + 1)]
            i += 6
    return points


def inside(poly, x, y):
    hit = False
    for (x0, y0), (x1, y1) in zip(poly, poly[1:] + poly[:1]):
        if (y0 > y) != (y1 > y) and x < x0 + (y - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def blob(cx, cy, rx, ry, colour, opacity, blur, rot=0):
    return ('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s" opacity="%.2f" filter="url(#%s)"%s/>'
            % (f2(cx), f2(cy), f2(rx), f2(ry), colour, opacity, blur,
               ' transform="rotate(%s %s %s)"' % (f2(rot), f2(cx), f2(cy)) if rot else ""))


def stroke(d, colour, width, opacity, blur=None):
    return ('<path d="%s" stroke="%s" stroke-width="%s" fill="none" stroke-linecap="round" opacity="%.2f"%s/>'
            % (d, colour, f2(width), opacity, ' filter="url(#%s)"' % blur if blur else ""))


DARK = "rgb(48,50,66)"
LIGHT = "rgb(255,252,244)"
MOSS = "rgb(92,134,58)"


def bust(rng):
    out = []
    # a faint cool shadow behind the whole figure lifts it off the sky
    out.append('<path d="%s" fill="rgb(20,60,110)" opacity="0.35" filter="url(#b12)" transform="translate(10 8)"/>'
               % (BODY + HAIR + HEAD))
    # torso and neck
    out.append('<path d="%s" fill="url(#stone)" filter="url(#rim)"/>' % BODY)
    body = [
        blob(800, 560, 58, 24, DARK, 0.6, "b6"),                       # under the jaw
        stroke("M772 522C778 556 790 590 797 606", DARK, 5, 0.22, "b3"),  # neck muscles
        stroke("M830 522C824 556 812 590 805 606", DARK, 7, 0.35, "b3"),
        stroke("M776 540C782 566 790 590 794 600", LIGHT, 3, 0.35, "b3"),
        blob(801, 612, 10, 7, DARK, 0.45, "b3"),                       # pit of the throat
        stroke("M788 616C750 622 700 618 650 630", DARK, 6, 0.3, "b3"),   # collar bone
        stroke("M788 607C750 613 700 609 650 621", LIGHT, 5, 0.55, "b3"),
        blob(700, 680, 80, 40, LIGHT, 0.35, "b12"),                    # lit chest
        stroke("M630 716C670 745 735 748 786 724", DARK, 10, 0.3, "b6"),  # breast
        blob(600, 660, 30, 46, LIGHT, 0.35, "b12", -20),               # shoulder
        blob(590, 700, 26, 18, MOSS, 0.35, "b6"),                      # moss and weathering
        blob(760, 770, 40, 14, MOSS, 0.3, "b6"),
        crack("M640 640L652 662L648 680L660 700L656 716M652 662L668 668L674 682"),
        crack("M836 540L842 556L838 572"),
        '<rect x="540" y="480" width="520" height="330" fill="url(#turnAway)"/>',
    ]
    out.append('<g clip-path="url(#clipBody)">%s</g>' % "".join(body))
    # the mantle over the far shoulder, falling across the chest in folds
    out.append('<path d="%s" fill="url(#stone)" filter="url(#rim)"/>' % DRAPE)
    folds = []
    for t, sag, width in ((0.0, 30, 8), (0.09, 44, 10), (0.22, 24, 7), (0.3, 52, 12), (0.45, 34, 9),
                          (0.56, 60, 12), (0.7, 28, 8), (0.8, 46, 11), (0.93, 36, 9)):
        x0, y0 = 860 + 172 * t, 604 + 64 * t * t
        x1, y1 = 650 + 390 * t, 800
        d = "M%s %sC%s %s %s %s %s %s" % tuple(f2(v) for v in (
            x0, y0, x0 - sag, y0 + 60 + sag, x1 + 40 + sag, y1 - 90, x1, y1))
        folds.append(stroke(d, DARK, width, 0.4, "b3"))
        folds.append('<g transform="translate(%s -3)">%s</g>' % (f2(-width * 0.9), stroke(d, LIGHT, width * 0.4, 0.55, "b1")))
    folds.append(blob(980, 720, 40, 20, MOSS, 0.3, "b6", 30))
    folds.append(crack("M1006 690L996 712L1002 734L994 752"))
    folds.append('<rect x="600" y="580" width="460" height="230" fill="url(#turnAway)"/>')
    out.append('<g clip-path="url(#clipDrape)">%s</g>' % "".join(folds))
    out.append(stroke("M872 596C850 612 840 640 818 664C770 712 700 760 640 800", DARK, 3, 0.5, "b1"))
    # ears, then the head
    out.append('<path d="%s" fill="url(#stone)" filter="url(#rim)"/>' % EAR_NEAR)
    out.append('<path d="%s" fill="url(#stoneHair)" filter="url(#rim)"/>' % EAR_FAR)
    out.append(stroke("M712 440C704 446 704 466 714 476", DARK, 2.5, 0.4, "b1"))
    out.append(stroke("M888 440C896 446 896 466 886 476", DARK, 2.5, 0.5, "b1"))
    out.append('<path d="%s" fill="url(#stone)" filter="url(#rim)"/>' % HEAD)
    face = [
        blob(800, 410, 64, 16, LIGHT, 0.5, "b6"),                       # brow
        blob(770, 440, 24, 11, DARK, 0.36, "b3"),                       # eye sockets
        blob(831, 440, 24, 11, DARK, 0.5, "b3"),
        blob(744, 472, 18, 26, LIGHT, 0.4, "b6"),                       # cheeks
        blob(864, 480, 20, 42, DARK, 0.3, "b6"),
        stroke("M752 437Q770 427 789 436", DARK, 2.5, 0.4, "b1"),         # lid creases
        stroke("M811 436Q830 427 849 437", DARK, 2.5, 0.5, "b1"),
        '<path d="M754 444Q771 435 788 443Q771 451 754 444Z" fill="url(#eyeball)"/>',
        '<path d="M812 443Q829 435 846 444Q829 451 812 443Z" fill="url(#eyeball)" opacity="0.85"/>',
        stroke("M753 444Q771 433 789 443", DARK, 2, 0.7),                  # upper lids
        stroke("M811 443Q829 433 847 444", DARK, 2, 0.75),
        stroke("M757 446Q771 452 786 446", DARK, 1.2, 0.3),                # lower lids
        stroke("M814 446Q829 452 843 446", DARK, 1.2, 0.35),
        blob(767, 440, 5, 2.4, LIGHT, 0.6, "b1"),
        stroke("M798 430C796 450 795 466 796 478", LIGHT, 5, 0.55, "b3"),  # nose
        stroke("M808 434C812 452 816 468 817 481", DARK, 7, 0.4, "b3"),
        blob(800, 481, 9, 6, LIGHT, 0.35, "b1"),
        stroke("M788 482C782 486 784 492 791 492", DARK, 1.8, 0.55),
        stroke("M812 482C818 486 816 492 809 492", DARK, 1.8, 0.6),
        blob(792, 492, 4, 1.8, DARK, 0.55, "b1"),
        blob(808, 492, 4, 1.8, DARK, 0.65, "b1"),
        blob(803, 498, 13, 3, DARK, 0.45, "b1"),
        stroke("M797 499L795 505M804 499L806 505", DARK, 1.2, 0.25, "b1"),  # philtrum
        '<path d="M779 509C788 504 795 503 800 506C805 503 812 504 821 509C810 511 790 511 779 509Z" '
        'fill="rgb(158,154,154)" opacity="0.7"/>',
        stroke("M777 509Q789 513 800 511Q811 513 823 509", DARK, 2, 0.75),
        blob(777, 509, 3, 3, DARK, 0.5, "b1"),
        blob(823, 509, 3, 3, DARK, 0.55, "b1"),
        blob(799, 518, 13, 4.5, LIGHT, 0.55, "b1"),                     # lower lip
        blob(800, 527, 12, 3.5, DARK, 0.4, "b1"),
        blob(798, 537, 18, 7, LIGHT, 0.45, "b3"),                       # chin
        blob(862, 452, 14, 20, MOSS, 0.22, "b6"),
        crack("M726 462L733 480L729 494L736 506"),
        '<rect x="700" y="300" width="200" height="250" fill="url(#turnAway)"/>',
    ]
    out.append('<g clip-path="url(#clipHead)">%s</g>' % "".join(face))
    # hair: a cap of carved curls, lower rows overlapping the upper
    out.append('<path d="%s" fill="url(#stoneHair)" filter="url(#rim)"/>' % HAIR)
    poly = path_polygon(HAIR)
    curls = []
    y = 314.0
    row = 0
    while y < 456:
        x = 700 + (row % 2) * 8.0
        while x < 902:
            px, py = x + rng.uniform(-2.5, 2.5), y + rng.uniform(-2.5, 2.5)
            if inside(poly, px, py) and py > 316:
                curls.append(curl(px, py, rng.uniform(8.5, 10.5), rng.uniform(0, 360)))
            x += 16
        y += 13
        row += 1
    out.append("".join(curls))
    out.append('<path d="%s" fill="url(#turnAway)" opacity="0.8"/>' % HAIR)
    return "\n".join(out)


def crack(d):
    """A hairline crack: a dark cut with a lit lip below it."""
    return ('<g transform="translate(0.8 1)">%s</g>%s'
            % (stroke(d, LIGHT, 1.2, 0.5), stroke(d, "rgb(60,60,70)", 1.1, 0.55)))


def curl(x, y, r, rot):
    return ('<g transform="translate(%s %s) rotate(%s)"><circle r="%s" fill="url(#curl)"/>'
            '<path d="M%s 0A%s %s 0 1 1 %s %sA%s %s 0 0 1 %s %s" stroke="rgb(70,70,84)" stroke-width="1.3" '
            'fill="none" opacity="0.5"/></g>'
            % (f2(x), f2(y), f2(rot), f2(r), f2(r * 0.7), f2(r * 0.7), f2(r * 0.7), f2(-r * 0.5),
               f2(-r * 0.45), f2(r * 0.4), f2(r * 0.4), f2(r * 0.1), f2(r * 0.2)))


def statue(rng):
    defs = STONE_DEFS.replace("%(head)s", HEAD).replace("%(body)s", BODY).replace("%(drape)s", DRAPE)
    # nothing of the figure, not even its shadow, may reach up into the clear sky
    return (defs + '<clipPath id="belowSky"><rect x="0" y="%d" width="%d" height="%d"/></clipPath>'
            '<g clip-path="url(#belowSky)">%s%s</g>'
            % (CLEAR_SKY[3] + 1, WIDTH, HEIGHT, bust(rng), flowers(rng)))


# petal colours: (deep, middle, light)
PALETTES = {
    "rose": ((150, 12, 62), (226, 48, 108), (255, 150, 186)),
    "red": ((120, 8, 20), (214, 34, 44), (255, 120, 110)),
    "coral": ((176, 52, 16), (246, 112, 44), (255, 186, 120)),
    "gold": ((190, 112, 0), (250, 190, 24), (255, 236, 130)),
    "violet": ((78, 24, 140), (146, 74, 222), (208, 160, 255)),
    "magenta": ((128, 0, 96), (214, 36, 170), (255, 130, 226)),
    "white": ((176, 150, 168), (236, 226, 228), (255, 253, 250)),
    "sky": ((30, 54, 150), (70, 122, 232), (150, 196, 255)),
    "peach": ((200, 90, 70), (252, 156, 130), (255, 214, 196)),
}
LEAF_GREENS = [((20, 84, 40), (58, 150, 60), (140, 206, 96)),
               ((16, 70, 52), (38, 126, 84), (110, 190, 120)),
               ((50, 90, 20), (110, 164, 40), (190, 226, 110))]


def flower_defs():
    out = ["<defs>"]
    for name, (deep, middle, light) in sorted(PALETTES.items()):
        out.append('<linearGradient id="pl_%s" x1="0" y1="1" x2="0" y2="0"><stop offset="0" stop-color="%s"/>'
                   '<stop offset="0.5" stop-color="%s"/><stop offset="1" stop-color="%s"/></linearGradient>'
                   % (name, rgb(deep), rgb(middle), rgb(light)))
        out.append('<radialGradient id="pr_%s" cx="0.5" cy="0.5" r="0.5"><stop offset="0" stop-color="%s"/>'
                   '<stop offset="0.55" stop-color="%s"/><stop offset="1" stop-color="%s"/></radialGradient>'
                   % (name, rgb(deep), rgb(middle), rgb(light)))
        out.append('<radialGradient id="pb_%s" cx="0.4" cy="0.35" r="0.65"><stop offset="0" stop-color="%s"/>'
                   '<stop offset="0.6" stop-color="%s"/><stop offset="1" stop-color="%s"/></radialGradient>'
                   % (name, rgb(light), rgb(middle), rgb(deep)))
    for i, (deep, middle, light) in enumerate(LEAF_GREENS):
        out.append('<linearGradient id="leaf%d" x1="0" y1="0" x2="1" y2="0"><stop offset="0" stop-color="%s"/>'
                   '<stop offset="0.48" stop-color="%s"/><stop offset="0.52" stop-color="%s"/>'
                   '<stop offset="1" stop-color="%s"/></linearGradient>'
                   % (i, rgb(deep), rgb(middle), rgb(light), rgb(middle)))
    out.append('<radialGradient id="eye" cx="0.4" cy="0.35" r="0.6"><stop offset="0" stop-color="rgb(255,236,120)"/>'
               '<stop offset="0.7" stop-color="rgb(236,150,20)"/><stop offset="1" stop-color="rgb(150,70,10)"/></radialGradient>')
    out.append('<radialGradient id="eyeDark" cx="0.4" cy="0.35" r="0.6"><stop offset="0" stop-color="rgb(120,80,40)"/>'
               '<stop offset="1" stop-color="rgb(40,20,10)"/></radialGradient>')
    out.append("</defs>")
    return "".join(out)


def leaf(x, y, length, width, angle, shade):
    L, W = length, width
    return ('<g transform="translate(%s %s) rotate(%s)"><path d="M0 0C%s %s %s %s 0 %sC%s %s %s %s 0 0Z" fill="url(#leaf%d)"/>'
            '<path d="M0 0Q%s %s 0 %s" stroke="rgba(210,240,170,0.55)" stroke-width="1.1" fill="none"/></g>'
            % (f2(x), f2(y), f2(angle), f2(W), f2(-L * 0.25), f2(W * 0.75), f2(-L * 0.75), f2(-L),
               f2(-W * 0.75), f2(-L * 0.75), f2(-W), f2(-L * 0.25), shade, f2(W * 0.12), f2(-L * 0.5), f2(-L * 0.9)))


def rose(x, y, r, pal, rot):
    """Cupped bloom: a ring of outer petals and a spiral of inner ones."""
    deep, middle, light = PALETTES[pal]
    out = ['<g transform="translate(%s %s) rotate(%s)">' % (f2(x), f2(y), f2(rot))]
    for k in range(5):
        out.append('<ellipse cx="0" cy="%s" rx="%s" ry="%s" fill="url(#pl_%s)" transform="rotate(%d)"/>'
                   % (f2(-r * 0.48), f2(r * 0.56), f2(r * 0.52), pal, k * 72))
    out.append('<circle r="%s" fill="url(#pr_%s)"/>' % (f2(r * 0.66), pal))
    for k, (rr, a) in enumerate(((0.58, 0), (0.46, 130), (0.36, 250), (0.26, 20), (0.17, 150))):
        ox, oy = math.cos(math.radians(a)) * r * 0.06, math.sin(math.radians(a)) * r * 0.06
        out.append('<path d="M%s %sA%s %s 0 0 1 %s %s" transform="rotate(%d)" stroke="%s" stroke-width="%s" fill="none" opacity="0.75"/>'
                   % (f2(ox - rr * r), f2(oy), f2(rr * r), f2(rr * r), f2(ox + rr * r * 0.5), f2(oy - rr * r * 0.87),
                      a, rgb(light), f2(max(1.0, r * 0.07))))
        out.append('<path d="M%s %sA%s %s 0 0 0 %s %s" transform="rotate(%d)" stroke="%s" stroke-width="%s" fill="none" opacity="0.7"/>'
                   % (f2(ox - rr * r * 0.9), f2(oy + r * 0.04), f2(rr * r), f2(rr * r), f2(ox + rr * r * 0.5), f2(oy + rr * r * 0.8),
                      a, rgb(deep), f2(max(0.8, r * 0.05))))
    out.append('<circle r="%s" fill="%s"/>' % (f2(r * 0.1), rgb(deep)))
    out.append("</g>")
    return "".join(out)


def cosmos(x, y, r, pal, rot, petals=8):
    """Open flower with notched petals around a golden eye."""
    deep = PALETTES[pal][0]
    out = ['<g transform="translate(%s %s) rotate(%s)">' % (f2(x), f2(y), f2(rot))]
    d = ("M0 0C%s %s %s %s %s %sL0 %sL%s %sC%s %s %s %s 0 0Z"
         % (f2(-r * 0.3), f2(-r * 0.25), f2(-r * 0.44), f2(-r * 0.85), f2(-r * 0.2), f2(-r),
            f2(-r * 0.9), f2(r * 0.2), f2(-r), f2(r * 0.44), f2(-r * 0.85), f2(r * 0.3), f2(-r * 0.25)))
    for k in range(petals):
        out.append('<path d="%s" fill="url(#pl_%s)" transform="rotate(%s)"/>' % (d, pal, f2(k * 360.0 / petals)))
        out.append('<path d="M0 %sL0 %s" stroke="%s" stroke-width="0.8" opacity="0.35" transform="rotate(%s)"/>'
                   % (f2(-r * 0.25), f2(-r * 0.8), rgb(deep), f2(k * 360.0 / petals)))
    out.append('<circle r="%s" fill="url(#eye)"/>' % f2(r * 0.24))
    for k in range(7):
        a = k * 2.4
        out.append('<circle cx="%s" cy="%s" r="%s" fill="rgb(150,70,10)" opacity="0.7"/>'
                   % (f2(math.cos(a) * r * 0.13), f2(math.sin(a) * r * 0.13), f2(max(0.6, r * 0.025))))
    out.append("</g>")
    return "".join(out)


def daisy(x, y, r, pal, rot, petals=16):
    out = ['<g transform="translate(%s %s) rotate(%s)">' % (f2(x), f2(y), f2(rot))]
    for k in range(petals):
        out.append('<ellipse cy="%s" rx="%s" ry="%s" fill="url(#pl_%s)" transform="rotate(%s)"/>'
                   % (f2(-r * 0.55), f2(r * 0.13), f2(r * 0.45), pal, f2(k * 360.0 / petals)))
    out.append('<circle r="%s" fill="url(#eye)"/>' % f2(r * 0.26))
    out.append("</g>")
    return "".join(out)


def blossom(x, y, r, pal, rot):
    """Small five-petalled filler flower."""
    out = ['<g transform="translate(%s %s) rotate(%s)">' % (f2(x), f2(y), f2(rot))]
    for k in range(5):
        out.append('<circle cy="%s" r="%s" fill="url(#pb_%s)" transform="rotate(%d)"/>'
                   % (f2(-r * 0.52), f2(r * 0.48), pal, k * 72))
    out.append('<circle r="%s" fill="rgb(255,226,90)"/>' % f2(r * 0.2))
    out.append("</g>")
    return "".join(out)


def ivy_leaf(x, y, size, angle):
    k = size / 12.0
    d = ("M0 0C-3 -2 -9 -3 -10 -8C-8 -10 -5 -10 -4 -12C-3 -16 3 -16 4 -12C5 -10 8 -10 10 -8C9 -3 3 -2 0 0Z")
    return ('<g transform="translate(%s %s) rotate(%s) scale(%s)"><path d="%s" fill="url(#leaf1)"/>'
            '<path d="M0 0L0 -12M0 -3L-7 -8M0 -3L7 -8" stroke="rgba(200,230,170,0.5)" stroke-width="0.6" fill="none"/></g>'
            % (f2(x), f2(y), f2(angle), f2(k), d))


def bud(x, y, r, pal, angle):
    return ('<g transform="translate(%s %s) rotate(%s)"><ellipse cy="%s" rx="%s" ry="%s" fill="url(#pb_%s)"/>'
            '<path d="M0 0L%s %sL0 %sL%s %sZ" fill="rgb(46,120,50)"/></g>'
            % (f2(x), f2(y), f2(angle), f2(-r), f2(r * 0.6), f2(r), pal,
               f2(-r * 0.5), f2(-r * 0.9), f2(-r * 0.4), f2(r * 0.5), f2(-r * 0.9)))


def bezier(p0, p1, p2, p3, t):
    u = 1 - t
    return tuple(u * u * u * a + 3 * u * u * t * b + 3 * u * t * t * c + t * t * t * d
                 for a, b, c, d in zip(p0, p1, p2, p3))


class Bouquet:
    """Collects flowers and leaves, then emits them back to front."""

    def __init__(self, rng):
        self.rng = rng
        self.items = []   # (depth, svg)

    def leaf(self, x, y, length, angle, depth=0.0):
        rng = self.rng
        self.items.append((depth - 1.0 + rng.random() * 0.5,
                           leaf(x, y, length, length * rng.uniform(0.28, 0.4), angle, rng.randrange(3))))

    def bloom(self, x, y, r, kind=None, pal=None, depth=0.0):
        rng = self.rng
        kind = kind or rng.choice(["rose", "rose", "cosmos", "cosmos", "daisy", "blossom"])
        if pal is None:
            pal = rng.choice(["rose", "red", "coral", "gold", "violet", "magenta", "peach", "sky"]
                             + (["white", "white"] if kind == "daisy" else []))
        rot = rng.uniform(0, 360)
        make = {"rose": rose, "cosmos": cosmos, "daisy": daisy, "blossom": blossom}[kind]
        self.items.append((depth + r / 100.0 + rng.random() * 0.1, make(x, y, r, pal, rot)))

    def svg(self):
        self.items.sort(key=lambda item: item[0])
        return "".join(svg for _, svg in self.items)


def flowers(rng):
    back = Bouquet(rng)    # shadowed onto the stone
    # wreath over the hair, from temple to temple, leaves laid along it
    for i in range(17):
        t = i / 16.0
        a = math.pi * (1.02 + 0.96 * t)
        x = 800 + 102 * math.cos(a) + rng.uniform(-2, 2)
        y = 404 + 74 * math.sin(a) + rng.uniform(-2, 2)
        along = math.degrees(math.atan2(-102 * math.sin(a), -74 * math.cos(a)))
        back.leaf(x, y, rng.uniform(24, 32), along + rng.uniform(10, 40))
        back.leaf(x, y, rng.uniform(24, 32), along + 180 - rng.uniform(10, 40))
        if i % 2 == 0:
            back.bloom(x, y, rng.uniform(14, 19), depth=1)
        else:
            back.bloom(x, y + 3, rng.uniform(7, 10), kind="blossom", depth=0.5)
    # the wreath's ends hang down over the ears
    for side in (-1, 1):
        for j in range(4):
            x = 800 + side * (104 + rng.uniform(-4, 4))
            y = 440 + j * 16
            back.leaf(x, y, rng.uniform(18, 26), 180 + side * rng.uniform(10, 60), depth=-0.5)
            back.bloom(x + side * 2, y + 6, rng.uniform(6, 9) + (5 if j == 0 else 0),
                       kind="blossom" if j else "rose", depth=0.2)
    # ivy creeping from the wreath down the far cheek and the neck
    ivy_path = ((884, 424), (902, 470), (866, 520), (850, 600))
    for j in range(11):
        x, y = bezier(*ivy_path, j / 10.0)
        back.items.append((0.2, ivy_leaf(x + rng.uniform(-5, 5), y, rng.uniform(9, 14), rng.uniform(-50, 50) + (160 if j % 2 else 0))))
    # a vine climbing the near shoulder, round the throat and over the mantle
    stem = [((800, 800), (770, 760), (830, 730), (786, 684)),
            ((572, 800), (548, 700), (600, 628), (690, 606)),
            ((690, 606), (740, 596), (770, 618), (812, 622)),
            ((812, 622), (870, 626), (900, 600), (950, 622)),
            ((950, 622), (1010, 650), (1000, 730), (1030, 800))]
    stems = []
    for seg in stem:
        d = "M%s %sC%s %s %s %s %s %s" % tuple(f2(v) for p in seg for v in p)
        stems.append(d)
        steps = 9
        for j in range(steps):
            t = (j + rng.random()) / steps
            x, y = bezier(*seg, t)
            back.leaf(x, y, rng.uniform(22, 34), rng.uniform(-80, 80) + (180 if rng.random() < 0.3 else 0))
            if rng.random() < 0.45:
                back.bloom(x + rng.uniform(-6, 6), y + rng.uniform(-6, 6), rng.uniform(9, 16), depth=0.5)
    # a heavy cluster on the near shoulder
    for x, y, r, kind in ((610, 640, 30, "rose"), (650, 612, 22, "cosmos"), (585, 690, 24, "cosmos"),
                          (640, 668, 14, "blossom"), (676, 640, 12, "daisy")):
        for _ in range(3):
            back.leaf(x + rng.uniform(-r, r), y + rng.uniform(-r, r), rng.uniform(28, 42), rng.uniform(0, 360))
        back.bloom(x, y, r, kind=kind, depth=2)
    # a spray on the mantle
    for x, y, r, kind in ((930, 640, 24, "rose"), (968, 676, 18, "cosmos"), (905, 672, 11, "blossom")):
        for _ in range(3):
            back.leaf(x + rng.uniform(-r, r), y + rng.uniform(-r, r), rng.uniform(26, 38), rng.uniform(0, 360))
        back.bloom(x, y, r, kind=kind, depth=2)
    # a bed of flowers spilling over the foot of the bust
    x = 556.0
    while x < 1046:
        y = rng.uniform(742, 792)
        for _ in range(2):
            back.leaf(x + rng.uniform(-10, 10), y + rng.uniform(0, 20), rng.uniform(30, 46), rng.uniform(-75, 75))
        back.bloom(x, y, rng.uniform(16, 32), depth=1.5)
        if rng.random() < 0.6:
            back.bloom(x + rng.uniform(6, 20), rng.uniform(714, 744), rng.uniform(7, 12), kind="blossom", depth=1.2)
        x += rng.uniform(26, 40)
    # loose buds on tendrils
    tendrils = []
    for (x0, y0), (x1, y1) in (((700, 604), (676, 560)), ((948, 622), (990, 578)), ((702, 430), (672, 396)),
                               ((898, 430), (928, 396))):
        tendrils.append("M%d %dQ%d %d %d %d" % (x0, y0, (x0 + x1) // 2 + 14, (y0 + y1) // 2, x1, y1))
        back.items.append((3, bud(x1, y1, 7, rng.choice(["rose", "gold", "violet"]), rng.uniform(-30, 30))))
    stem_svg = ('<path d="%s" stroke="rgb(36,96,44)" stroke-width="4" fill="none" stroke-linecap="round"/>'
                '<path d="%s" stroke="rgb(50,120,50)" stroke-width="1.6" fill="none"/>'
                % ("".join(stems), "".join(tendrils) + "M884 424C902 470 866 520 850 600"))
    return flower_defs() + '<g filter="url(#dropShadow)">%s%s</g>' % (stem_svg, back.svg())


# ---------------------------------------------------------------------------
# Scene: lettering and discs


def lettering():
    sans = TrueTypeFont(SANS_BOLD)
    serif = TrueTypeFont(SERIF_ITALIC)
    paths = [text_outline(sans, *TITLE), text_outline(sans, *SUBTITLE),
             text_outline(serif, *TAGLINE)]
    paths += [text_outline(sans, *label) for label in LABELS]
    d = "".join(paths)
    return """
<defs>
  <filter id="textShadow" x="-10%%" y="-30%%" width="120%%" height="160%%">
    <feGaussianBlur in="SourceAlpha" stdDeviation="1.3"/>
    <feOffset dx="0" dy="1.3" result="s"/>
    <feFlood flood-color="rgb(8,40,92)" flood-opacity="0.55"/>
    <feComposite in2="s" operator="in"/>
  </filter>
</defs>
<clipPath id="notClearSky"><path clip-rule="evenodd" d="M0 0H%dV%dH0ZM%d %dH%dV%dH%dZ"/></clipPath>
<g clip-path="url(#notClearSky)"><path d="%s" fill="black" filter="url(#textShadow)"/></g>
<path d="%s" fill="white"/>
""" % ((WIDTH, HEIGHT) + CLEAR_SKY[:2] + CLEAR_SKY[2:] + (CLEAR_SKY[0], d, d))


def discs(colour):
    out = []
    for cx, cy, diameter in DISCS:
        r = diameter / 2.0
        out.append('<circle cx="%s" cy="%s" r="%s" fill="white"/>' % (f2(cx), f2(cy), f2(r + RING_OUTER)))
        out.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>' % (f2(cx), f2(cy), f2(r - FILL_INSET), rgb(colour)))
    return "\n".join(out)


# ---------------------------------------------------------------------------
# Assembly and rendering


def build_svg(disc_colour, background):
    return svg_document(background + "\n" + discs(disc_colour))


def svg_document(body, margin=0):
    """An SVG of the picture, optionally widened by `margin` on every side."""
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="%d %d %d %d">\n'
            '%s\n</svg>\n' % (WIDTH + 2 * margin, HEIGHT + 2 * margin, -margin, -margin,
                                WIDTH + 2 * margin, HEIGHT + 2 * margin, body))


def box_blur(rgba, width, height, radius):
    """Box-blurs the colour channels of an RGBA buffer; alpha is left alone."""
    n = 2 * radius + 1

    def blur_lines(lines):
        out = []
        for line in lines:
            padded = [line[0]] * radius + list(line) + [line[-1]] * radius
            total = sum(padded[:n])
            for i in range(len(line)):
                out.append((total + n // 2) // n)
                if i + n < len(padded):
                    total += padded[i + n] - padded[i]
        return out

    result = bytearray(rgba)
    for c in range(3):
        plane = rgba[c::4]
        rows = blur_lines(plane[y * width:(y + 1) * width] for y in range(height))
        cols = blur_lines(rows[x::width] for x in range(width))
        # cols holds the plane column by column; put it back row by row
        result[c::4] = bytes(cols[x * height + y] for y in range(height) for x in range(width))
    return bytes(result)


def build_background(work_dir):
    """Everything except the discs; identical for every console type.

    The sky and the soft body of the clouds hold nothing but smooth
    gradients, so they are rendered at half size, cleaned of the 8-bit
    ripple that blurring leaves, and scaled up: the result looks the same
    and packs far smaller.
    """
    backdrop, powder = clouds(random.Random(CLOUD_SEED))
    svg_path = os.path.join(work_dir, "backdrop.svg")
    png_path = os.path.join(work_dir, "backdrop.png")
    # Rendered with a margin all round, so that blurs fade out beyond the
    # picture's edges rather than at them.
    margin = BACKDROP_MARGIN
    with open(svg_path, "w", encoding="utf-8") as fh:
        fh.write(svg_document(sky() + backdrop, margin))
    subprocess.run(["rsvg-convert", "--width", str((WIDTH + 2 * margin) // BACKDROP_SHRINK),
                    "--height", str((HEIGHT + 2 * margin) // BACKDROP_SHRINK), "--format", "png",
                    "--output", png_path, svg_path], check=True)
    width, height, pixels = read_png(png_path)
    write_png(png_path, width, height, box_blur(pixels, width, height, 1))
    with open(png_path, "rb") as fh:
        encoded = base64.b64encode(fh.read()).decode("ascii")
    image = ('<rect width="%d" height="%d" fill="%s"/>'
             '<image x="%d" y="%d" width="%d" height="%d" preserveAspectRatio="none" href="data:image/png;base64,%s"/>'
             % (WIDTH, HEIGHT, rgb(SKY_EDGE), -margin, -margin, WIDTH + 2 * margin, HEIGHT + 2 * margin, encoded))
    return "\n".join([image, powder, statue(random.Random(FLOWER_SEED)), lettering()])


def render(svg_text, png_path, work_dir):
    svg_path = os.path.join(work_dir, os.path.basename(png_path)[:-4] + ".svg")
    raw_path = os.path.join(work_dir, "rendered.png")
    with open(svg_path, "w", encoding="utf-8") as fh:
        fh.write(svg_text)
    subprocess.run(["rsvg-convert", "--width", str(WIDTH), "--height", str(HEIGHT),
                    "--format", "png", "--output", raw_path, svg_path], check=True)
    width, height, pixels = read_png(raw_path)
    if (width, height) != (WIDTH, HEIGHT):
        raise RuntimeError("rsvg-convert produced %dx%d" % (width, height))
    write_png(png_path, width, height, pixels)
    return svg_path


def main(argv=None):
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", default=os.path.normpath(os.path.join(here, "..", "..", "resources")))
    parser.add_argument("--keep-svg", action="store_true", help="leave the SVG sources next to the PNGs")
    parser.add_argument("--only", choices=sorted(TYPE_COLOURS), action="append",
                        help="render just these types (for quick previews)")
    args = parser.parse_args(argv)
    if shutil.which("rsvg-convert") is None:
        sys.exit("rsvg-convert is missing: apt-get install librsvg2-bin")
    for font in (SANS_BOLD, SERIF_ITALIC):
        if not os.path.exists(font):
            sys.exit("%s is missing: apt-get install fonts-dejavu-core fonts-dejavu-extra" % font)
    os.makedirs(args.out_dir, exist_ok=True)
    with tempfile.TemporaryDirectory() as work_dir:
        background = build_background(work_dir)
        for name in args.only or TYPE_COLOURS:
            png_path = os.path.join(args.out_dir, "background_%s.png" % name)
            svg_path = render(build_svg(TYPE_COLOURS[name], background), png_path, work_dir)
            if args.keep_svg:
                shutil.copy(svg_path, os.path.join(args.out_dir, os.path.basename(svg_path)))
            print("%s  %d bytes" % (png_path, os.path.getsize(png_path)))


if __name__ == "__main__":
    main()
