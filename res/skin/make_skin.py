#!/usr/bin/env python3
"""Draws the terminal's default skin (layout 1, skin 1) into res/skin/1/1/.

Run from anywhere: python3 res/skin/make_skin.py. The pictures are 24-bit BMP files drawn
here pixel by pixel; skin.ini is written in GBK with CR LF line ends. The install writer of
the simulator embeds the files of that folder and installs them as bin\\skin\\1\\1\\.
"""
import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "1", "1")


def rgb(r, g, b):
    return (r, g, b)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Picture:
    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, l, t, r, b, c):
        for y in range(t, b):
            for x in range(l, r):
                self.set(x, y, c)

    def frame(self, l, t, r, b, c):
        for x in range(l, r):
            self.set(x, t, c)
            self.set(x, b - 1, c)
        for y in range(t, b):
            self.set(l, y, c)
            self.set(r - 1, y, c)

    def vgradient(self, l, t, r, b, top, bottom):
        for y in range(t, b):
            c = mix(top, bottom, (y - t) / max(1, b - t - 1))
            for x in range(l, r):
                self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.set(round(x0 + (x1 - x0) * i / n), round(y0 + (y1 - y0) * i / n), c)

    def bmp(self):
        stride = (self.w * 3 + 3) & ~3
        rows = b""
        for y in range(self.h - 1, -1, -1):
            row = b"".join(bytes((c[2], c[1], c[0])) for c in self.px[y])
            rows += row + b"\0" * (stride - self.w * 3)
        header = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        file_header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(rows), 0, 0, 14 + 40)
        return file_header + header + rows


BAR_TOP, BAR_BOTTOM = rgb(34, 62, 110), rgb(18, 36, 72)
BAR_TOP_R, BAR_BOTTOM_R = rgb(52, 88, 146), rgb(26, 50, 96)
GOLD = rgb(236, 190, 70)
WHITE = rgb(255, 255, 255)
H = 30


def left_top():
    p = Picture(180, H)
    p.vgradient(0, 0, 180, H, BAR_TOP, BAR_BOTTOM)
    # The program's mark: a gold diamond in the corner that a double click closes.
    for i in range(8):
        p.line(10 - i, 7 + i, 10 + i, 7 + i, GOLD)
        p.line(10 - i, 22 - i, 10 + i, 22 - i, GOLD)
    p.rect(8, 13, 13, 17, BAR_BOTTOM)
    return p


def right_top():
    p = Picture(240, H)
    p.vgradient(0, 0, 240, H, BAR_TOP_R, BAR_BOTTOM_R)
    # The two shortcut areas: the trade window (6 to 78) and the service panel (83 to 155).
    for l, r in ((8, 77), (85, 154)):
        p.vgradient(l, 5, r, H - 5, rgb(80, 124, 190), rgb(40, 74, 130))
        p.frame(l, 5, r, H - 5, rgb(150, 180, 225))
    # A rising line (trade) and a speech box (service) as their marks.
    p.line(20, 20, 30, 12, GOLD)
    p.line(30, 12, 38, 17, GOLD)
    p.line(38, 17, 50, 9, GOLD)
    p.frame(110, 9, 130, 19, WHITE)
    p.line(114, 19, 112, 23, WHITE)
    return p


def button(kind):
    p = Picture(16, 16)
    p.vgradient(0, 0, 16, 16, rgb(60, 96, 156), rgb(30, 56, 104))
    p.frame(0, 0, 16, 16, rgb(120, 150, 200))
    if kind == "min":
        p.rect(4, 10, 12, 12, WHITE)
    elif kind == "max":
        p.frame(4, 4, 12, 12, WHITE)
        p.rect(4, 4, 12, 6, WHITE)
    elif kind == "restore":
        p.frame(6, 3, 13, 9, WHITE)
        p.frame(3, 7, 10, 13, WHITE)
        p.rect(3, 7, 10, 8, WHITE)
    else:
        p.vgradient(1, 1, 15, 15, rgb(200, 70, 60), rgb(150, 30, 30))
        p.line(4, 4, 11, 11, WHITE)
        p.line(11, 4, 4, 11, WHITE)
        p.line(5, 4, 11, 10, WHITE)
        p.line(10, 4, 4, 10, WHITE)
    return p


def tool_bar():
    # 24 images of 16 x 16 side by side; white is the mask colour.
    p = Picture(16 * 24, 16, WHITE)
    colors = [rgb(40, 90, 170), rgb(200, 60, 50), rgb(40, 150, 70), rgb(220, 150, 30)]
    for i in range(24):
        x, c = 16 * i, colors[i % 4]
        shape = i % 6
        if shape == 0:    # back arrow
            p.line(x + 3, 8, x + 12, 8, c)
            p.line(x + 3, 8, x + 7, 4, c)
            p.line(x + 3, 8, x + 7, 12, c)
        elif shape == 1:  # trend line
            p.line(x + 2, 12, x + 6, 6, c)
            p.line(x + 6, 6, x + 9, 9, c)
            p.line(x + 9, 9, x + 13, 3, c)
        elif shape == 2:  # bars
            for k, top in enumerate((7, 4, 9, 2)):
                p.rect(x + 2 + 3 * k, top, x + 4 + 3 * k, 14, c)
        elif shape == 3:  # page
            p.frame(x + 3, 2, x + 13, 14, c)
            for y in (5, 8, 11):
                p.line(x + 5, y, x + 10, y, c)
        elif shape == 4:  # magnifier
            p.frame(x + 3, 3, x + 10, 10, c)
            p.line(x + 9, 9, x + 13, 13, c)
        else:             # bell
            p.rect(x + 5, 4, x + 11, 11, c)
            p.line(x + 4, 11, x + 11, 11, c)
            p.set(x + 8, 13, c)
    return p


def status_end(left):
    p = Picture(24, 22)
    p.vgradient(0, 0, 24, 22, rgb(44, 72, 120) if left else rgb(30, 52, 92), rgb(20, 38, 70))
    p.line(0, 0, 23, 0, rgb(110, 140, 190))
    if left:
        p.rect(6, 7, 14, 15, GOLD)
    return p


SKIN_INI = """[Color]
MenuText=16777215
HighLightText=65535
HotBackground=16247774
CtrlBorder=7354880
CaptionText=4636396
TabSet=7354880
TabSetLight=16247774
TabSetCaption=16777215
TabSetCol=16777215
TabSetHot=16777215
TabSetHotLight=16247774
TabSetHotCaption=7354880
MenuDark=7354880
MenuLight=15780296
ActiveSubWndBorder=4636396
SubWndBorder=7354880
SubWndBorderInner=3421236
ToolBarTop=16247774
ToolBarBottom=14407380
ToolBarMask=16777215
PageBarTop=16247774
PageBarBottom=14407380
PageBarSelectedTop=16777215
PageBarSelectedBottom=15780296
PageBarNormalTop=16247774
PageBarNormalBottom=14407380
PageBarText=3421236
PageBarHotText=7354880
StatusCol=9866328
StatusText=16777215
StatusTextRed=5263615
StatusTextGreen=5307440
StatusTextYellow=65535
Splitter=9866328
WindowBorderOuter=4726290
WindowBorderMiddle=7354880
WindowBorderInner=9866328
[Font]
Name=宋体
Size=12
[CaptionFont]
Name=隶书
Size=16
Style=1
[UI]
MenuBarMargin=24
ToolBarButtonWidth=28
ToolBarButtonHeight=22
ToolBarImageWidth=16
ToolBarImageHeight=16
"""


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {
        "lefttop.bmp": left_top(),
        "righttop.bmp": right_top(),
        "minnormal.bmp": button("min"),
        "maxnormal.bmp": button("max"),
        "restorenormal.bmp": button("restore"),
        "closenormal.bmp": button("close"),
        "toolbar.bmp": tool_bar(),
        "leftbottom.bmp": status_end(True),
        "rightbottom.bmp": status_end(False),
    }
    for name, picture in pictures.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(picture.bmp())
    with open(os.path.join(OUT, "skin.ini"), "wb") as f:
        f.write(SKIN_INI.replace("\n", "\r\n").encode("gbk"))


if __name__ == "__main__":
    main()
