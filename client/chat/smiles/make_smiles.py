#!/usr/bin/env python3
"""Draws the 36 chat smile pictures (20 x 20 RGBA PNG, named 0.png to 35.png, in the order
of the smile table) into the folder of this script. Standard library only; the output is
the same on every run, so the PNGs are committed and this is run only after a change:

    python3 client/chat/smiles/make_smiles.py
"""

import math
import os
import struct
import zlib

SIZE = 20
SS = 4  # subsamples per pixel side

YELLOW = (255, 212, 40, 255)
OUTLINE = (196, 132, 0, 255)
INK = (70, 40, 10, 255)
MOUTH = (150, 30, 30, 255)
WHITE = (255, 255, 255, 255)
PINK = (240, 110, 140, 255)
RED = (220, 30, 40, 255)
BLUE = (40, 110, 210, 255)
GREEN = (40, 160, 60, 255)
BLACK = (30, 30, 30, 255)
GREY = (150, 150, 150, 255)
ORANGE = (245, 140, 20, 255)


# Shapes: each is a function (x, y) -> bool in picture coordinates (0..20, y downwards).

def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= w / 2


def line(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)
        t = max(0.0, min(1.0, t))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= w / 2
    return inside


def arc(cx, cy, r, a0, a1, w):
    """Angles in degrees, 0 to the right, growing clockwise (downwards)."""
    def inside(x, y):
        if abs(math.hypot(x - cx, y - cy) - r) > w / 2:
            return False
        a = math.degrees(math.atan2(y - cy, x - cx)) % 360
        lo, hi = a0 % 360, a1 % 360
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def poly(*pts):
    def inside(x, y):
        hit = False
        n = len(pts)
        for i in range(n):
            (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
            if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                hit = not hit
        return hit
    return inside


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


# Building blocks.

def face(colour=YELLOW, outline=OUTLINE):
    return [(disc(10, 10, 9.3), outline), (disc(10, 10, 8.3), colour),
            (ellipse(7.2, 5.6, 2.2, 1.2), (255, 255, 255, 90))]


def eyes(dx=0.0, dy=0.0, rx=1.1, ry=1.7):
    return [(ellipse(7 + dx, 8 + dy, rx, ry), INK), (ellipse(13 + dx, 8 + dy, rx, ry), INK)]


def smile(r=5.0, w=1.3):
    return [(arc(10, 10, r, 25, 155, w), INK)]


def frown():
    return [(arc(10, 17.5, 4.2, 215, 325, 1.3), INK)]


def question(cx, cy, s, colour):
    return [(arc(cx, cy - 1.6 * s, 1.6 * s, 180, 90, 1.1 * s), colour),
            (line(cx, cy, cx, cy + 1.2 * s, 1.1 * s), colour),
            (disc(cx, cy + 2.7 * s, 0.7 * s), colour)]


def heart(cx, cy, s, colour):
    return [(disc(cx - 2.2 * s, cy - 1.2 * s, 2.4 * s), colour),
            (disc(cx + 2.2 * s, cy - 1.2 * s, 2.4 * s), colour),
            (poly((cx - 4.5 * s, cy - 0.6 * s), (cx + 4.5 * s, cy - 0.6 * s), (cx, cy + 4.5 * s)),
             colour)]


def closed_eyes():
    return [(arc(7, 9, 1.7, 200, 340, 1.0), INK), (arc(13, 9, 1.7, 200, 340, 1.0), INK)]


def open_mouth(top=11.5, depth=4.0):
    return [(poly(*[(10 + 5 * math.cos(math.radians(a)), top + depth * math.sin(math.radians(a)))
                    for a in range(0, 181, 10)]), MOUTH),
            (rect(5.6, top, 14.4, top + 1.1), WHITE)]


PICTURES = [
    # 0 :)
    face() + eyes() + smile(),
    # 1 ;)
    face() + [(arc(7, 9, 1.6, 200, 340, 1.0), INK), (ellipse(13, 8, 1.1, 1.7), INK)] + smile(),
    # 2 :D
    face() + eyes(dy=-0.5) + open_mouth(),
    # 3 8-)
    face() + [(ellipse(6.6, 8, 2.7, 2.0), BLACK), (ellipse(13.4, 8, 2.7, 2.0), BLACK),
              (line(8, 7.4, 12, 7.4, 0.9), BLACK), (line(2.2, 7, 4.2, 7.4, 0.8), BLACK),
              (line(17.8, 7, 15.8, 7.4, 0.8), BLACK),
              (ellipse(5.8, 7.2, 0.8, 0.5), (255, 255, 255, 160))] + smile(),
    # 4 :(
    face() + eyes() + frown(),
    # 5 o_O
    face() + [(ring(7, 8, 1.3, 0.9), INK), (ring(13, 7.6, 2.4, 1.0), INK),
              (disc(13, 7.6, 0.9), INK), (ring(10, 14, 1.6, 1.0), INK)],
    # 6 :-[
    face() + eyes() + [(disc(5.2, 12, 1.6), (250, 120, 110, 200)),
                       (disc(14.8, 12, 1.6), (250, 120, 110, 200)),
                       (line(7.5, 14.2, 12.5, 13.6, 1.2), INK)],
    # 7 *whistle*
    face() + eyes(dx=-0.8) + [(ring(9, 14, 1.3, 1.0), INK),
                              (ellipse(16.4, 15.4, 1.3, 1.0), BLUE),
                              (line(17.5, 15.2, 17.5, 10.5, 0.7), BLUE),
                              (line(17.5, 10.5, 19.2, 11.5, 0.7), BLUE)],
    # 8 *angry*
    face((240, 90, 50, 255), (170, 40, 20, 255)) + eyes(dy=0.5) +
    [(line(4.8, 5.2, 8.8, 6.8, 1.2), INK), (line(15.2, 5.2, 11.2, 6.8, 1.2), INK)] + frown(),
    # 9 *cheer*
    face() + closed_eyes() + open_mouth(top=11.0, depth=4.5) +
    [(disc(2, 2.5, 0.9), RED), (disc(18, 3, 0.9), BLUE), (disc(17.5, 17.5, 0.9), GREEN)],
    # 10 *questions*
    face() + eyes(dx=-1.2, dy=1) + [(line(6, 15, 10, 14.5, 1.2), INK)] +
    question(15.6, 5.2, 1.0, BLUE) + question(4.4, 4.8, 0.8, BLUE),
    # 11 *evil*
    [(poly((3, 6), (2.5, 0.5), (7, 3)), (170, 20, 20, 255)),
     (poly((17, 6), (17.5, 0.5), (13, 3)), (170, 20, 20, 255))] +
    face((165, 80, 200, 255), (100, 30, 130, 255)) +
    [(line(5, 6, 8.8, 7.8, 1.1), INK), (line(15, 6, 11.2, 7.8, 1.1), INK)] +
    eyes(dy=1, ry=1.3) + smile(r=5.2),
    # 12 :S
    face() + eyes() + [(arc(8, 15.5, 2, 180, 360, 1.2), INK), (arc(12, 13.5, 2, 0, 180, 1.2), INK)],
    # 13 *dry*
    face() + [(line(5.5, 8, 8.5, 8, 1.2), INK), (line(11.5, 8, 14.5, 8, 1.2), INK),
              (ellipse(7, 9, 1.0, 0.8), INK), (ellipse(13, 9, 1.0, 0.8), INK),
              (line(7.5, 14, 12.5, 14, 1.2), INK)],
    # 14 :-* *kiss*
    face() + closed_eyes() + [(ring(10, 14, 1.2, 1.1), RED)] + heart(16, 15.5, 0.5, RED),
    # 15 :-|
    face() + eyes() + [(line(6.5, 14, 13.5, 14, 1.3), INK)],
    # 16 *pinch*
    face() + [(line(5.5, 6.5, 8.5, 8, 1.0), INK), (line(8.5, 8, 5.5, 9.5, 1.0), INK),
              (line(14.5, 6.5, 11.5, 8, 1.0), INK), (line(11.5, 8, 14.5, 9.5, 1.0), INK),
              (arc(10, 16.5, 2.5, 215, 325, 1.2), INK)],
    # 17 *atention*
    [(poly((10, 1), (19.5, 18.5), (0.5, 18.5)), (200, 120, 0, 255)),
     (poly((10, 3.2), (17.6, 17.3), (2.4, 17.3)), (255, 200, 30, 255)),
     (line(10, 7, 10, 12.5, 1.8), BLACK), (disc(10, 15, 1.1), BLACK)],
    # 18 *question*
    [(disc(10, 10, 9.3), (20, 70, 160, 255)), (disc(10, 10, 8.3), BLUE)] +
    question(10, 8.6, 1.25, WHITE),
    # 19 *right*
    [(disc(10, 10, 9.3), (20, 110, 40, 255)), (disc(10, 10, 8.3), GREEN),
     (line(5.5, 10.5, 8.8, 13.8, 2.0), WHITE), (line(8.8, 13.8, 14.8, 6.5, 2.0), WHITE)],
    # 20 *lamp*
    [(disc(10, 7.5, 6.2), (230, 170, 0, 255)), (disc(10, 7.5, 5.4), (255, 235, 90, 255)),
     (poly((6.5, 11), (13.5, 11), (12.5, 14), (7.5, 14)), (255, 235, 90, 255)),
     (rect(7.3, 14, 12.7, 17.5), GREY), (line(7.3, 15.2, 12.7, 15.2, 0.5), (90, 90, 90, 255)),
     (line(7.3, 16.4, 12.7, 16.4, 0.5), (90, 90, 90, 255)), (rect(8.6, 17.5, 11.4, 19), BLACK),
     (arc(10, 7.5, 3.4, 200, 260, 0.9), WHITE)],
    # 21 *sick*
    face((160, 205, 90, 255), (90, 140, 40, 255)) +
    [(line(5.5, 8.5, 8.5, 8.5, 1.1), INK), (line(11.5, 8.5, 14.5, 8.5, 1.1), INK),
     (arc(7.5, 14.5, 1.3, 180, 360, 1.0), INK), (arc(10, 14.5, 1.3, 0, 180, 1.0), INK),
     (arc(12.5, 14.5, 1.3, 180, 360, 1.0), INK)],
    # 22 *ohmy*
    face() + [(disc(7, 7.5, 2.1), WHITE), (disc(13, 7.5, 2.1), WHITE),
              (disc(7, 7.5, 1.0), INK), (disc(13, 7.5, 1.0), INK),
              (ellipse(10, 14.2, 2.3, 2.8), MOUTH)],
    # 23 *side*
    face() + [(ellipse(7, 8, 2, 1.6), WHITE), (ellipse(13, 8, 2, 1.6), WHITE),
              (disc(8.2, 8, 0.9), INK), (disc(14.2, 8, 0.9), INK),
              (arc(13, 9, 4.5, 70, 130, 1.2), INK)],
    # 24 *silly*
    face() + [(ring(7, 8, 1.8, 0.8), INK), (disc(7.7, 8.4, 0.8), INK),
              (ring(13, 8, 1.8, 0.8), INK), (disc(12.3, 7.6, 0.8), INK),
              (arc(10, 9, 5.2, 30, 150, 1.2), INK), (ellipse(12, 15.2, 1.6, 2.0), PINK)],
    # 25 :P
    face() + eyes() + [(line(6, 13.2, 14, 13.2, 1.2), INK), (ellipse(10, 15, 2.0, 2.3), PINK),
                       (line(10, 13.6, 10, 15.8, 0.5), (200, 70, 100, 255))],
    # 26 *unsure*
    face() + eyes() + [(line(6.5, 15, 13.5, 13, 1.3), INK),
                       (line(11.5, 4.8, 14.5, 4.2, 0.9), INK)],
    # 27 *aaa*
    face() + [(line(5, 4.6, 8.6, 5.6, 1.0), INK), (line(15, 4.6, 11.4, 5.6, 1.0), INK)] +
    eyes(dy=-0.5, rx=1.2, ry=1.5) + [(ellipse(10, 14, 2.8, 3.6), MOUTH),
                                     (ellipse(10, 16.3, 1.6, 1.0), PINK)],
    # 28 *huh*
    face() + eyes(dy=0.5) + [(arc(13, 6.5, 2, 200, 340, 0.9), INK),
                             (line(5.5, 5.6, 8.5, 5.6, 0.9), INK),
                             (ring(10, 14.3, 1.1, 0.9), INK)] + question(17.3, 3.8, 0.55, RED),
    # 29 *dkgreen*
    face((40, 120, 50, 255), (15, 70, 25, 255)) +
    [(ellipse(7, 8, 1.1, 1.7), (230, 255, 230, 255)),
     (ellipse(13, 8, 1.1, 1.7), (230, 255, 230, 255)),
     (arc(10, 10, 5, 25, 155, 1.3), (230, 255, 230, 255))],
    # 30 *write*
    [(rect(2, 3, 14, 18.5), (120, 120, 120, 255)), (rect(2.7, 3.7, 13.3, 17.8), WHITE),
     (line(4.5, 7, 11.5, 7, 0.7), GREY), (line(4.5, 10, 11.5, 10, 0.7), GREY),
     (line(4.5, 13, 9, 13, 0.7), GREY),
     (line(17.5, 2.5, 10.5, 13.5, 2.6), ORANGE), (line(17.5, 2.5, 16.6, 3.9, 2.6), PINK),
     (poly((9.4, 12.8), (11.6, 14.2), (9.2, 15.8)), (240, 210, 160, 255)),
     (disc(9.35, 15.3, 0.55), BLACK)],
    # 31 *love*
    heart(10, 10.5, 1.55, (150, 10, 30, 255)) + heart(10, 10.5, 1.35, RED) +
    [(disc(6.6, 7.4, 1.0), (255, 255, 255, 150))],
    # 32 *mail*
    [(rect(1.5, 4.5, 18.5, 16.5), (110, 90, 60, 255)), (rect(2.3, 5.3, 17.7, 15.7), (250, 240, 215, 255)),
     (line(2.5, 5.5, 10, 11, 1.0), (110, 90, 60, 255)), (line(17.5, 5.5, 10, 11, 1.0), (110, 90, 60, 255)),
     (line(2.5, 15.5, 8, 10, 0.7), (160, 140, 110, 255)), (line(17.5, 15.5, 12, 10, 0.7), (160, 140, 110, 255))],
    # 33 *bomb*
    [(rect(9.5, 4, 12.5, 7), (90, 90, 90, 255)), (disc(9.5, 12, 7), BLACK),
     (ellipse(7, 9.5, 1.8, 1.2), (120, 120, 120, 255)),
     (arc(14.5, 4.5, 2.5, 180, 290, 0.9), (160, 110, 60, 255)),
     (disc(16.7, 2.6, 1.8), ORANGE), (disc(16.7, 2.6, 0.9), (255, 240, 120, 255))],
    # 34 *cs*
    [(ring(10, 10, 7, 1.6), (30, 120, 40, 255)), (ring(10, 10, 3.2, 1.0), (30, 120, 40, 255)),
     (line(10, 0.8, 10, 6, 1.4), (30, 120, 40, 255)), (line(10, 14, 10, 19.2, 1.4), (30, 120, 40, 255)),
     (line(0.8, 10, 6, 10, 1.4), (30, 120, 40, 255)), (line(14, 10, 19.2, 10, 1.4), (30, 120, 40, 255)),
     (disc(10, 10, 1.0), RED)],
    # 35 *odnkls*
    [(disc(10, 10, 9.3), (200, 100, 0, 255)), (disc(10, 10, 8.3), ORANGE),
     (disc(6.8, 6.6, 2.1), WHITE), (disc(13.2, 6.6, 2.1), WHITE),
     (poly(*[(6.8 + 3.2 * math.cos(math.radians(a)), 15.6 + 5 * math.sin(math.radians(a)))
             for a in range(180, 361, 15)]), WHITE),
     (poly(*[(13.2 + 3.2 * math.cos(math.radians(a)), 15.6 + 5 * math.sin(math.radians(a)))
             for a in range(180, 361, 15)]), WHITE),
     (line(10, 10, 10, 16, 0.8), ORANGE)],
]


def render(shapes):
    """Paints the shapes in order with 4 x 4 supersampling; returns 20 rows of RGBA bytes."""
    rows = []
    for py in range(SIZE):
        row = bytearray()
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    r = g = b = a = 0.0
                    for shape, (cr, cg, cb, ca) in shapes:
                        if shape(x, y):
                            al = ca / 255.0
                            r = cr * al + r * (1 - al)
                            g = cg * al + g * (1 - al)
                            b = cb * al + b * (1 - al)
                            a = al + a * (1 - al)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha <= 0:
                row += bytes(4)
            else:
                row += bytes([round(acc[0] / n / alpha), round(acc[1] / n / alpha),
                              round(acc[2] / n / alpha), round(alpha * 255)])
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    assert len(PICTURES) == 36
    here = os.path.dirname(os.path.abspath(__file__))
    for i, shapes in enumerate(PICTURES):
        with open(os.path.join(here, f"{i}.png"), "wb") as f:
            f.write(png(render(shapes)))


if __name__ == "__main__":
    main()
