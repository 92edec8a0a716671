#!/usr/bin/env python3
"""Draws the program's own cursors into res/cursors/ as 32 x 32 .cur files (32-bit colour with
an AND mask): the mouse order panel's drag cursors CURSOR_HANDCATCH_L (working buys carried to
a price), CURSOR_HANDCATCH_R (working sells carried to a price), CURSOR_RECYCLE (released here,
the orders are cancelled) and CURSOR_CANCEL (released on the header, the drag does nothing).

Run from anywhere: python3 res/cursors/make_cursors.py. LoadCursorA reads these files from the
program folder's res\\cursors\\ (scripts/run.sh copies the folder beside the program); without
them the platform draws stand-in shapes.
"""
import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
N = 32
BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
RED = (220, 30, 30)
GREEN = (20, 150, 40)
GREY = (120, 120, 120)
LIGHT = (225, 225, 225)


class Cursor:
    def __init__(self):
        self.px = [[None] * N for _ in range(N)]  # None: transparent

    def set(self, x, y, c):
        if 0 <= x < N and 0 <= y < N:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(N):
            for x in range(N):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def outline(self, c=BLACK):
        """A one-pixel border around every drawn pixel."""
        drawn = [[self.px[y][x] is not None for x in range(N)] for y in range(N)]
        for y in range(N):
            for x in range(N):
                if drawn[y][x]:
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    if 0 <= x + dx < N and 0 <= y + dy < N and drawn[y + dy][x + dx]:
                        self.px[y][x] = c
                        break

    def write(self, name, hot):
        xor = bytearray()
        mask = bytearray()
        for y in range(N - 1, -1, -1):  # bottom-up rows
            bits = 0
            for x in range(N):
                c = self.px[y][x]
                if c is None:
                    xor += bytes((0, 0, 0, 0))
                    bits |= 1 << (31 - x)
                else:
                    xor += bytes((c[2], c[1], c[0], 255))
            mask += struct.pack(">I", bits)
        header = struct.pack("<IiiHHIIiiII", 40, N, 2 * N, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
        image = header + bytes(xor) + bytes(mask)
        data = struct.pack("<HHH", 0, 2, 1)
        data += struct.pack("<BBBBHHII", N, N, 0, 0, hot[0], hot[1], len(image), 6 + 16)
        data += image
        with open(os.path.join(HERE, name + ".cur"), "wb") as f:
            f.write(data)


def mirrored(c):
    m = Cursor()
    for y in range(N):
        for x in range(N):
            m.px[y][N - 1 - x] = c.px[y][x]
    return m


def hand(tag, left):
    """A hand grabbing to one side, carrying a tag of the side's colour."""
    c = Cursor()
    c.rect(9, 12, 23, 24, WHITE)  # the palm and the bent fingers
    for i in range(4):  # knuckles
        c.disc(10.5 + i * 4, 12, 2, WHITE)
    c.rect(6, 15, 9, 20, WHITE)  # the thumb
    c.rect(11, 25, 21, 28, WHITE)  # the wrist
    for i in range(1, 4):  # the gaps between the fingers
        for y in range(11, 17):
            c.set(8 + i * 4, y, GREY)
    for i in range(4):  # an arrow head towards the grab
        c.rect(1 + i, 17 - i, 1 + i, 17 + i, tag)
    c.outline()
    c.rect(14, 18, 19, 22, tag)  # what it carries: the side's colour
    return c if left else mirrored(c)


def recycle():
    """A waste bin: released here, the orders are cancelled."""
    c = Cursor()
    c.rect(8, 8, 23, 10, LIGHT)  # the lid
    c.rect(13, 5, 18, 7, LIGHT)  # its handle
    for y in range(12, 27):  # the body, narrowing downwards
        inset = (y - 12) // 5
        c.rect(9 + inset, y, 22 - inset, y, WHITE)
    for x in (12, 16, 19):
        for y in range(14, 25):
            c.set(x, y, GREY)
    c.outline()
    return c


def cancel():
    """A red ring with a bar: released here, nothing happens."""
    c = Cursor()
    for y in range(N):
        for x in range(N):
            d = math.hypot(x - 15.5, y - 15.5)
            if 9 <= d <= 13:
                c.set(x, y, RED)
            elif d < 9 and abs((x - 15.5) - (y - 15.5)) <= 2.2:
                c.set(x, y, RED)
            elif d < 9:
                c.set(x, y, WHITE)
    c.outline()
    return c


if __name__ == "__main__":
    hand(RED, True).write("CURSOR_HANDCATCH_L", (15, 15))
    hand(GREEN, False).write("CURSOR_HANDCATCH_R", (15, 15))
    recycle().write("CURSOR_RECYCLE", (15, 15))
    cancel().write("CURSOR_CANCEL", (15, 15))
