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


# Glyphs of the period buttons' labels, rows top to bottom ("#" set).
TOOL_GLYPHS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"],
    "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"],
    "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"],
    "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"],
    "N": ["#..#", "##.#", "#.##", "#..#", "#..#"],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "W": ["#...#", "#...#", "#.#.#", "#.#.#", ".#.#."],
    "M": ["#...#", "##.##", "#.#.#", "#...#", "#...#"],
    "Q": [".##.", "#..#", "#..#", "#.##", ".###"],
}


def tool_text(p, x, text, c):
    # The label centred in the 16 x 16 cell at x: one character twice the glyph size, more
    # characters twice as high only.
    glyphs = [TOOL_GLYPHS[ch] for ch in text]
    width1 = sum(len(g[0]) for g in glyphs) + len(glyphs) - 1
    sx = 2 if len(glyphs) == 1 and width1 * 2 <= 12 else 1
    w = width1 * sx
    left, top = x + (16 - w) // 2, 3
    for g in glyphs:
        for row, bits in enumerate(g):
            for col, bit in enumerate(bits):
                if bit == "#":
                    p.rect(left + col * sx, top + row * 2, left + col * sx + sx, top + row * 2 + 2, c)
        left += (len(g[0]) + 1) * sx


def tool_icon(p, i, x, pal):
    blue, red, green, amber = pal["tools"]
    if i == 0:  # back
        p.line(x + 3, 8, x + 12, 8, blue)
        p.line(x + 3, 8, x + 7, 4, blue)
        p.line(x + 3, 8, x + 7, 12, blue)
        p.line(x + 4, 8, x + 7, 5, blue)
        p.line(x + 4, 8, x + 7, 11, blue)
    elif i in (1, 18):  # trend chart
        p.line(x + 1, 14, x + 14, 14, blue)
        p.line(x + 1, 2, x + 1, 14, blue)
        p.line(x + 2, 11, x + 5, 7, red)
        p.line(x + 5, 7, x + 8, 10, red)
        p.line(x + 8, 10, x + 13, 3, red)
        if i == 18:
            p.line(x + 2, 10, x + 13, 7, amber)
    elif i == 2:  # K-line: a rising and a falling candle
        p.line(x + 5, 2, x + 5, 14, red)
        p.frame(x + 3, 5, x + 8, 11, red)
        p.line(x + 11, 3, x + 11, 13, green)
        p.rect(x + 9, 6, x + 14, 12, green)
    elif i == 3:  # start page: a house
        p.line(x + 1, 8, x + 8, 1, blue)
        p.line(x + 8, 1, x + 15, 8, blue)
        p.frame(x + 3, 8, x + 13, 15, blue)
        p.rect(x + 7, 10, x + 10, 15, amber)
    elif i == 4:  # news: a paper
        p.frame(x + 2, 1, x + 14, 15, blue)
        p.rect(x + 4, 3, x + 12, 6, red)
        for y in (8, 10, 12):
            p.line(x + 4, y, x + 11, y, blue)
    elif i in (5, 6):  # zoom in and out
        p.frame(x + 1, 1, x + 11, 11, blue)
        p.line(x + 10, 10, x + 14, 14, blue)
        p.line(x + 10, 11, x + 13, 14, blue)
        p.line(x + 3, 6, x + 8, 6, red)
        if i == 5:
            p.line(x + 6, 3, x + 6, 8, red)
    elif i == 7:  # option screener: a funnel
        p.line(x + 1, 2, x + 14, 2, blue)
        p.line(x + 1, 2, x + 6, 8, blue)
        p.line(x + 14, 2, x + 9, 8, blue)
        p.rect(x + 6, 8, x + 10, 14, amber)
    elif i == 8:  # refresh: a turning arrow
        p.line(x + 4, 3, x + 11, 3, green)
        p.line(x + 11, 3, x + 13, 6, green)
        p.line(x + 13, 6, x + 13, 9, green)
        p.line(x + 13, 9, x + 10, 13, green)
        p.line(x + 10, 13, x + 5, 13, green)
        p.line(x + 5, 13, x + 2, 9, green)
        p.line(x + 2, 9, x + 2, 7, green)
        p.line(x + 4, 3, x + 6, 1, green)
        p.line(x + 4, 3, x + 6, 5, green)
    elif i == 9:  # background file: a book
        p.frame(x + 2, 1, x + 14, 15, amber)
        p.rect(x + 2, 1, x + 5, 15, amber)
        for y in (5, 8):
            p.line(x + 7, y, x + 12, y, blue)
    elif i == 10:  # display style: four colours
        p.rect(x + 2, 2, x + 7, 7, blue)
        p.rect(x + 9, 2, x + 14, 7, red)
        p.rect(x + 2, 9, x + 7, 14, green)
        p.rect(x + 9, 9, x + 14, 14, amber)
    elif i == 11:  # full screen: four corners
        for cx, cy, dx, dy in ((2, 2, 1, 1), (13, 2, -1, 1), (2, 13, 1, -1), (13, 13, -1, -1)):
            p.line(x + cx, cy, x + cx + 4 * dx, cy, blue)
            p.line(x + cx, cy, x + cx, cy + 4 * dy, blue)
    elif i == 12:  # trade: buy up, sell down
        p.line(x + 4, 2, x + 4, 13, red)
        p.line(x + 4, 2, x + 1, 6, red)
        p.line(x + 4, 2, x + 7, 6, red)
        p.line(x + 11, 2, x + 11, 13, green)
        p.line(x + 11, 13, x + 8, 9, green)
        p.line(x + 11, 13, x + 14, 9, green)
    elif i == 13:  # online service: a speech box
        p.frame(x + 1, 2, x + 15, 11, blue)
        p.line(x + 4, 11, x + 3, 14, blue)
        p.line(x + 3, 14, x + 7, 11, blue)
        for dx in (4, 7, 10):
            p.set(x + dx + 1, 6, amber)
    elif i == 14:  # alarm: a bell
        p.line(x + 6, 2, x + 9, 2, amber)
        p.rect(x + 4, 3, x + 12, 11, amber)
        p.line(x + 2, 11, x + 13, 11, amber)
        p.rect(x + 7, 12, x + 9, 14, red)
    elif i == 15:  # page cycle: two pages and an arrow
        p.frame(x + 1, 1, x + 9, 10, blue)
        p.frame(x + 6, 5, x + 14, 14, blue)
        p.line(x + 11, 1, x + 14, 1, red)
        p.line(x + 14, 1, x + 14, 4, red)
        p.line(x + 12, 3, x + 14, 1, red)
    elif i == 16:  # line tool: a pencil
        p.line(x + 3, 12, x + 12, 3, amber)
        p.line(x + 4, 13, x + 13, 4, amber)
        p.line(x + 11, 2, x + 14, 5, blue)
        p.line(x + 2, 14, x + 3, 12, blue)
        p.set(x + 2, 13, blue)
    elif i == 17:  # quote board: a table
        p.frame(x + 1, 2, x + 15, 14, blue)
        p.rect(x + 1, 2, x + 15, 5, blue)
        for y in (8, 11):
            p.line(x + 1, y, x + 14, y, blue)
        p.line(x + 6, 2, x + 6, 13, blue)
    elif i == 19:  # tick chart: a lightning
        for a, b in (((9, 1), (4, 8)), ((4, 8), (9, 8)), ((9, 8), (5, 15))):
            p.line(x + a[0], a[1], x + b[0], b[1], amber)
            p.line(x + a[0] + 1, a[1], x + b[0] + 1, b[1], amber)
    else:  # the periods, by their labels
        labels = ["1", "3", "N", "5", "15", "30", "60", "D", "W", "M", "Q", "ND", "120", "240"]
        tool_text(p, x, labels[i - 20], red if i < 27 or i >= 32 else blue)


TOOL_IMAGES = 34


def tool_bar(pal):
    # The toolbar's images of 16 x 16 side by side, in the buttons' image order; white is the
    # mask colour.
    p = Picture(16 * TOOL_IMAGES, 16, WHITE)
    for i in range(TOOL_IMAGES):
        tool_icon(p, i, 16 * i, pal)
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
