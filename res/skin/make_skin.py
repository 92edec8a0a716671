#!/usr/bin/env python3
"""Draws the terminal's skins of layout 1 into res/skin/1/<n>/: skin 1 (the default, "蔚蓝")
and skin 0 ("墨夜"), the same pictures in another colour scheme.

Run from anywhere: python3 res/skin/make_skin.py. The pictures are 24-bit BMP files drawn
here pixel by pixel; skin.ini is written in GBK with CR LF line ends and names its skin in
[GENERAL] NAME (the display settings list the skins by that name). The install writer of the
simulator embeds the files of res/skin and installs them as bin\\skin\\1\\<n>\\.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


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


WHITE = rgb(255, 255, 255)
H = 30

# The colours of each skin's pictures. Skin 1 is the default blue; skin 0 is dark graphite
# with amber marks.
PALETTES = {
    1: {
        "bar": (rgb(34, 62, 110), rgb(18, 36, 72)),
        "bar_right": (rgb(52, 88, 146), rgb(26, 50, 96)),
        "mark": rgb(236, 190, 70),
        "area": (rgb(80, 124, 190), rgb(40, 74, 130)),
        "area_frame": rgb(150, 180, 225),
        "button": (rgb(60, 96, 156), rgb(30, 56, 104)),
        "button_frame": rgb(120, 150, 200),
        "close": (rgb(200, 70, 60), rgb(150, 30, 30)),
        "tools": [rgb(40, 90, 170), rgb(200, 60, 50), rgb(40, 150, 70), rgb(220, 150, 30)],
        "status_left": rgb(44, 72, 120),
        "status_right": rgb(30, 52, 92),
        "status_bottom": rgb(20, 38, 70),
        "status_line": rgb(110, 140, 190),
    },
    0: {
        "bar": (rgb(58, 58, 64), rgb(24, 24, 28)),
        "bar_right": (rgb(78, 78, 86), rgb(36, 36, 42)),
        "mark": rgb(245, 160, 40),
        "area": (rgb(104, 104, 114), rgb(58, 58, 66)),
        "area_frame": rgb(180, 180, 190),
        "button": (rgb(92, 92, 100), rgb(46, 46, 52)),
        "button_frame": rgb(150, 150, 160),
        "close": (rgb(210, 90, 40), rgb(160, 50, 20)),
        "tools": [rgb(60, 60, 70), rgb(210, 90, 30), rgb(30, 130, 110), rgb(150, 70, 170)],
        "status_left": rgb(70, 70, 78),
        "status_right": rgb(48, 48, 54),
        "status_bottom": rgb(26, 26, 30),
        "status_line": rgb(150, 150, 160),
    },
}


def left_top(pal):
    bar_top, bar_bottom = pal["bar"]
    p = Picture(180, H)
    p.vgradient(0, 0, 180, H, bar_top, bar_bottom)
    # The program's mark: a diamond in the corner that a double click closes.
    for i in range(8):
        p.line(10 - i, 7 + i, 10 + i, 7 + i, pal["mark"])
        p.line(10 - i, 22 - i, 10 + i, 22 - i, pal["mark"])
    p.rect(8, 13, 13, 17, bar_bottom)
    return p


def right_top(pal):
    p = Picture(240, H)
    p.vgradient(0, 0, 240, H, *pal["bar_right"])
    # The two shortcut areas: the trade window (6 to 78) and the service panel (83 to 155).
    for l, r in ((8, 77), (85, 154)):
        p.vgradient(l, 5, r, H - 5, *pal["area"])
        p.frame(l, 5, r, H - 5, pal["area_frame"])
    # A rising line (trade) and a speech box (service) as their marks.
    p.line(20, 20, 30, 12, pal["mark"])
    p.line(30, 12, 38, 17, pal["mark"])
    p.line(38, 17, 50, 9, pal["mark"])
    p.frame(110, 9, 130, 19, WHITE)
    p.line(114, 19, 112, 23, WHITE)
    return p


def button(pal, kind):
    p = Picture(16, 16)
    p.vgradient(0, 0, 16, 16, *pal["button"])
    p.frame(0, 0, 16, 16, pal["button_frame"])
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
        p.vgradient(1, 1, 15, 15, *pal["close"])
        p.line(4, 4, 11, 11, WHITE)
        p.line(11, 4, 4, 11, WHITE)
        p.line(5, 4, 11, 10, WHITE)
        p.line(10, 4, 4, 10, WHITE)
    return p


def tool_bar(pal):
    # 24 images of 16 x 16 side by side; white is the mask colour.
    p = Picture(16 * 24, 16, WHITE)
    colors = pal["tools"]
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


def status_end(pal, left):
    p = Picture(24, 22)
    p.vgradient(0, 0, 24, 22, pal["status_left"] if left else pal["status_right"], pal["status_bottom"])
    p.line(0, 0, 23, 0, pal["status_line"])
    if left:
        p.rect(6, 7, 14, 15, pal["mark"])
    return p


def cref(r, g, b):
    # A COLORREF as skin.ini stores it: 0x00BBGGRR in decimal.
    return r | (g << 8) | (b << 16)


# skin.ini of each skin: its name and the [Color] values (COLORREF numbers).
SKIN_NAMES = {1: "蔚蓝", 0: "墨夜"}
SKIN_COLORS = {
    1: {
        "MenuText": 16777215, "HighLightText": 65535, "HotBackground": 16247774,
        "CtrlBorder": 7354880, "CaptionText": 4636396, "TabSet": 7354880,
        "TabSetLight": 16247774, "TabSetCaption": 16777215, "TabSetCol": 16777215,
        "TabSetHot": 16777215, "TabSetHotLight": 16247774, "TabSetHotCaption": 7354880,
        "MenuDark": 7354880, "MenuLight": 15780296, "ActiveSubWndBorder": 4636396,
        "SubWndBorder": 7354880, "SubWndBorderInner": 3421236, "ToolBarTop": 16247774,
        "ToolBarBottom": 14407380, "ToolBarMask": 16777215, "PageBarTop": 16247774,
        "PageBarBottom": 14407380, "PageBarSelectedTop": 16777215,
        "PageBarSelectedBottom": 15780296, "PageBarNormalTop": 16247774,
        "PageBarNormalBottom": 14407380, "PageBarText": 3421236, "PageBarHotText": 7354880,
        "StatusCol": 9866328, "StatusText": 16777215, "StatusTextRed": 5263615,
        "StatusTextGreen": 5307440, "StatusTextYellow": 65535, "Splitter": 9866328,
        "WindowBorderOuter": 4726290, "WindowBorderMiddle": 7354880, "WindowBorderInner": 9866328,
    },
    0: {
        "MenuText": cref(240, 240, 240), "HighLightText": cref(255, 190, 60),
        "HotBackground": cref(236, 232, 224), "CtrlBorder": cref(70, 70, 78),
        "CaptionText": cref(245, 160, 40), "TabSet": cref(70, 70, 78),
        "TabSetLight": cref(236, 232, 224), "TabSetCaption": cref(255, 255, 255),
        "TabSetCol": cref(255, 255, 255), "TabSetHot": cref(255, 255, 255),
        "TabSetHotLight": cref(236, 232, 224), "TabSetHotCaption": cref(160, 80, 10),
        "MenuDark": cref(58, 58, 64), "MenuLight": cref(220, 216, 210),
        "ActiveSubWndBorder": cref(245, 160, 40), "SubWndBorder": cref(70, 70, 78),
        "SubWndBorderInner": cref(40, 40, 40), "ToolBarTop": cref(238, 236, 232),
        "ToolBarBottom": cref(200, 196, 190), "ToolBarMask": cref(255, 255, 255),
        "PageBarTop": cref(238, 236, 232), "PageBarBottom": cref(200, 196, 190),
        "PageBarSelectedTop": cref(255, 244, 220), "PageBarSelectedBottom": cref(245, 200, 130),
        "PageBarNormalTop": cref(238, 236, 232), "PageBarNormalBottom": cref(200, 196, 190),
        "PageBarText": cref(40, 40, 44), "PageBarHotText": cref(160, 80, 10),
        "StatusCol": cref(120, 120, 128), "StatusText": cref(235, 235, 235),
        "StatusTextRed": cref(255, 80, 80), "StatusTextGreen": cref(48, 252, 80),
        "StatusTextYellow": cref(255, 210, 0), "Splitter": cref(120, 120, 128),
        "WindowBorderOuter": cref(24, 24, 28), "WindowBorderMiddle": cref(58, 58, 64),
        "WindowBorderInner": cref(120, 120, 128),
    },
}

SKIN_INI_REST = """[Font]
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


def skin_ini(n):
    text = "[GENERAL]\nNAME=%s\n[Color]\n" % SKIN_NAMES[n]
    text += "".join("%s=%d\n" % (k, v) for k, v in SKIN_COLORS[n].items())
    return text + SKIN_INI_REST


def write_skin(n):
    out = os.path.join(HERE, "1", str(n))
    os.makedirs(out, exist_ok=True)
    pal = PALETTES[n]
    pictures = {
        "lefttop.bmp": left_top(pal),
        "righttop.bmp": right_top(pal),
        "minnormal.bmp": button(pal, "min"),
        "maxnormal.bmp": button(pal, "max"),
        "restorenormal.bmp": button(pal, "restore"),
        "closenormal.bmp": button(pal, "close"),
        "toolbar.bmp": tool_bar(pal),
        "leftbottom.bmp": status_end(pal, True),
        "rightbottom.bmp": status_end(pal, False),
    }
    for name, picture in pictures.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(picture.bmp())
    with open(os.path.join(out, "skin.ini"), "wb") as f:
        f.write(skin_ini(n).replace("\n", "\r\n").encode("gbk"))


def main():
    for n in sorted(PALETTES):
        write_skin(n)


if __name__ == "__main__":
    main()
