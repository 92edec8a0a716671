/*
 * Draws the button and check box looks pixel by pixel, with no theme or bitmap. DrawXPButtonLook
 * samples the background at (0, 0), so the caller must fill it first; it then lays down the outer
 * ring, border, face, caption and corners in that order. The face functions fit their vertical
 * gradients to the height, and FacePen can replace those colours by a single one. The disabled
 * look takes a separate, flat path. The check box functions draw a 13 by 13 box whose left edge is
 * at x = 1.
 */
#include "controls/xpbutton_look.h"

#include <algorithm>

using namespace win;

namespace zqctl {

namespace {

// k * a / d with the divisor kept at least 1: a button lower than the gradient needs still
// draws (its one gradient row has k = 0).
int Step(int k, int a, int d) { return d > 0 ? k * a / d : 0; }

// Colours in these functions are COLORREF values, 0xBBGGRR: blue is the high byte and red the low
// one.
void Px(HDC dc, int x, int y, COLORREF c) { SetPixelV(dc, x, y, c); }

// Horizontal line covering x0..x1 (both ends) on row y.
void HLine(HDC dc, int x0, int x1, int y, COLORREF c) {
    // An end before the start draws nothing, which is how narrow buttons drop their inner lines:
    // with w = 8, a line from 4 to w - 5 is empty.
    for (int x = x0; x <= x1; ++x) Px(dc, x, y, c);
}
void VLine(HDC dc, int x, int y0, int y1, COLORREF c) {
    for (int y = y0; y <= y1; ++y) Px(dc, x, y, c);
}

// Passes the standard colour through, or returns the button's own face colour whatever is asked.
// With a face colour set, all gradient steps therefore collapse into one flat tone.
struct FacePen {
    bool hasFace;
    COLORREF face;
    COLORREF operator()(COLORREF c) const { return hasFace ? face : c; }
};

void NormalFace(HDC dc, int w, int h, FacePen f) {
    HLine(dc, 4, w - 5, h - 3, f(0xC5D0D6));
    HLine(dc, 3, w - 4, h - 4, f(0xD6DFE2));
    HLine(dc, 2, w - 5, h - 5, f(0xE6EBEC));
    // The divisor equals the last k, so the gradient ends on its full step at any height. With h =
    // 21, y runs from 2 to 15 and k from 0 to 13, taking red from 255 down to 240.
    for (int y = 2; y <= h - 6; ++y) {
        int k = y - 2;
        // The top two rows start further right to leave room for the rounded corner.
        int x0 = y == 2 ? 4 : y == 3 ? 3 : 2;
        HLine(dc, x0, w - 5, y,
              f(RGB(255 - Step(k, 15, h - 8), 255 - Step(k, 15, h - 8), 255 - Step(k, 21, h - 8))));
    }
    // The two columns nearest the right border have steeper or darker ramps of their own, which
    // shade that side.
    for (int y = 3; y <= h - 5; ++y) {
        int k = y - 3;
        Px(dc, w - 4, y, f(RGB(254 - Step(k, 21, h - 8), 254 - Step(k, 23, h - 8), 253 - Step(k, 29, h - 8))));
    }
    for (int y = 4; y <= h - 5; ++y) {
        int k = y - 4;
        Px(dc, w - 3, y, f(RGB(246 - Step(k, 19, h - 9), 244 - Step(k, 18, h - 9), 242 - Step(k, 26, h - 9))));
    }
}

// Default and hot share the layout; hot draws its lines and ring without the face colour.
void DefaultFace(HDC dc, int w, int h, FacePen f, bool hot) {
    FacePen lines = hot ? FacePen{false, 0} : f;
    HLine(dc, 3, w - 4, 2, lines(hot ? 0xCFF0FF : 0xFFE7CE));
    HLine(dc, 3, w - 4, h - 3, lines(hot ? 0x0097E5 : 0xEE8269));
    // Must come before the ring loop, which paints over both ends of this row.
    HLine(dc, 3, w - 4, h - 5, lines(0xE6EBEC));
    for (int y = 3; y <= h - 4; ++y) {
        int k = y - 3;
        COLORREF c = hot ? RGB(253 - Step(k, 5, h - 7), 216 - Step(k, 38, h - 7), 137 - Step(k, 89, h - 7))
                         : RGB(188 - Step(k, 51, h - 7), 212 - Step(k, 39, h - 7), 246 - Step(k, 18, h - 7));
        c = lines(c);
        // The first and last rows of the ring run the full width; rows between them get two pixels
        // at each side, leaving columns 4 to w - 5 for the face.
        if (y == 3 || y == h - 4) {
            HLine(dc, 2, w - 3, y, c);
        } else {
            HLine(dc, 2, 3, y, c);
            HLine(dc, w - 4, w - 3, y, c);
        }
    }
    for (int y = 4; y <= h - 6; ++y) {
        int k = y - 4;
        HLine(dc, 4, w - 5, y,
              f(RGB(252 - Step(k, 12, h - 10), 252 - Step(k, 12, h - 10), 251 - Step(k, 17, h - 10))));
    }
}

// The shading is turned round from the normal face: the darkest rows lie at the top and the
// lightest at the bottom, so the button seems pushed in.
void PressedFace(HDC dc, int w, int h, FacePen f) {
    HLine(dc, 3, w - 4, h - 3, f(0xEEF1F2));
    HLine(dc, 3, w - 4, h - 4, f(0xE3E9EA));
    HLine(dc, 4, w - 5, 2, f(0xC1CCD1));
    HLine(dc, 3, w - 4, 3, f(0xCFD8DC));
    for (int y = 4; y <= h - 5; ++y) {
        int k = y - 4;
        HLine(dc, 3, w - 4, y, f(RGB(229 - Step(k, 5, h - 9), 228 - Step(k, 4, h - 9), 221 - Step(k, 6, h - 9))));
        Px(dc, 2, y, f(RGB(218 - Step(k, 4, h - 9), 216 - Step(k, 4, h - 9), 207 - Step(k, 6, h - 9))));
        Px(dc, w - 3, y, f(RGB(230 - Step(k, 4, h - 9), 230 - Step(k, 4, h - 9), 225 - Step(k, 7, h - 9))));
    }
}

void Corners(HDC dc, int w, int h, XPLook look, FacePen f) {
    Px(dc, 1, 2, 0xA79579);
    Px(dc, 2, 1, 0xA79579);
    Px(dc, w - 2, 2, 0xA8957A);
    Px(dc, w - 3, 1, 0x9F8766);
    Px(dc, w - 2, h - 3, 0xA28B6A);
    Px(dc, w - 3, h - 2, 0xA38C6C);
    Px(dc, 1, h - 3, 0x9F8665);
    Px(dc, 2, h - 2, 0xAA987D);
    struct Row { COLORREF c22, cW2, cWH, c2H; };
    static const Row rows[] = {{0xA27D55, 0xA27D55, 0x906E48, 0x93714A},
                               {0x854D27, 0x854D27, 0x854D27, 0x854D27},
                               {0xA19E8D, 0xA19E8D, 0x6F8483, 0x718684},
                               {0x8E6D46, 0x927049, 0x9B774F, 0x98754D}};
    // The numeric value of the look picks the row, so the enum order and this table must change
    // together. Disabled does not get here, because DrawXPButtonLook returns earlier for it.
    const Row& r = rows[static_cast<int>(look)];
    Px(dc, 2, 2, r.c22);
    Px(dc, w - 3, 2, r.cW2);
    Px(dc, w - 3, h - 3, r.cWH);
    Px(dc, 2, h - 3, r.c2H);
    // These pixels soften the step between corner and face. The default and hot looks have their
    // coloured ring there instead.
    if (look == XPLook::Normal || look == XPLook::Pressed) {
        bool n = look == XPLook::Normal;
        Px(dc, 3, 2, f(n ? 0xDDCFC0 : 0xACA89D));
        Px(dc, 2, 3, f(n ? 0xDCCEBF : 0xB1ABA0));
        Px(dc, w - 4, 2, f(n ? 0xE8DFD5 : 0xB7B7B1));
        Px(dc, w - 3, 3, f(n ? 0xDBCEBF : 0xBDB5A9));
        Px(dc, w - 3, h - 4, f(n ? 0xBDBDB6 : 0xD2CEC4));
        Px(dc, w - 4, h - 3, f(n ? 0xB6B7B1 : 0xDAD3CA));
        Px(dc, 2, h - 4, f(n ? 0xCAC7BF : 0xC7C5BC));
        Px(dc, 3, h - 3, f(n ? 0xB4AEA3 : 0xCBC1B2));
    }
}

// Stops three pixels short of each corner; the caller adds the rounding pixels afterwards.
void Border(HDC dc, int w, int h, COLORREF c) {
    HLine(dc, 3, w - 4, 1, c);
    HLine(dc, 3, w - 4, h - 2, c);
    VLine(dc, 1, 3, h - 4, c);
    VLine(dc, w - 2, 3, h - 4, c);
}

}  // namespace

// Lowers each channel, stopping at 0. A background of RGB(236, 233, 216) gives (224, 219, 201).
COLORREF XPDarkRing(COLORREF bg) {
    return RGB(std::max(0, GetRValue(bg) - 12), std::max(0, GetGValue(bg) - 14), std::max(0, GetBValue(bg) - 15));
}

// Raises each channel, stopping at 254. A background of RGB(236, 233, 216) gives (250, 249, 245).
COLORREF XPLightRing(COLORREF bg) {
    return RGB(std::min(254, GetRValue(bg) + 14), std::min(254, GetGValue(bg) + 16),
               std::min(254, GetBValue(bg) + 29));
}

void DrawXPButtonLook(HDC dc, int w, int h, XPLook look, bool hasFace, COLORREF face,
                      const std::function<void()>& drawCaption) {
    if (look == XPLook::Disabled) {
        RECT r{2, 2, w - 1, h - 1};
        HBRUSH b = CreateSolidBrush(0xEAF4F5);
        FillRect(dc, &r, b);
        DeleteObject(b);
        // Follows the fill because the filled rectangle also covers column w - 2 and row h - 2,
        // where two border lines run.
        Border(dc, w, h, 0xBAC7C9);
        if (drawCaption) drawCaption();
        // The same pattern at each corner, mirrored.
        for (int corner = 0; corner < 4; ++corner) {
            auto put = [&](int x, int y, COLORREF c) {
                // Bit 0 of the corner number mirrors x and bit 1 mirrors y. With w = 75, corner 1
                // moves (1, 2) to (73, 2).
                Px(dc, corner & 1 ? w - 1 - x : x, corner & 2 ? h - 1 - y : y, c);
            };
            put(1, 2, 0xC7D5D8);
            put(2, 1, 0xC7D5D8);
            put(2, 2, 0xCAD6D8);
            put(3, 2, 0xDEE9EA);
            put(2, 3, 0xDEE9EA);
        }
        return;
    }
    // Read before the ring is drawn, so that the ring shades follow the real background.
    COLORREF bg = GetPixel(dc, 0, 0);
    COLORREF dark = XPDarkRing(bg), light = XPLightRing(bg);
    // Dark above and at the left, light below and at the right: the button appears set into its
    // surroundings.
    HLine(dc, 1, w - 3, 0, dark);
    VLine(dc, 0, 1, h - 3, dark);
    HLine(dc, 2, w - 2, h - 1, light);
    VLine(dc, w - 1, 2, h - 2, light);
    Border(dc, w, h, 0x743C00);
    FacePen f{hasFace, face};
    switch (look) {
        case XPLook::Normal: NormalFace(dc, w, h, f); break;
        case XPLook::Default: DefaultFace(dc, w, h, f, false); break;
        case XPLook::Hot: DefaultFace(dc, w, h, f, true); break;
        default: PressedFace(dc, w, h, f); break;
    }
    if (drawCaption) drawCaption();
    // Drawn after the caption, so nothing the callback paints can cover the corners.
    Corners(dc, w, h, look, f);
    Px(dc, 1, 1, dark);
    Px(dc, w - 2, h - 2, light);
}

COLORREF XPCheckBoxInside(XPLook look, int u, int v) {
    static const COLORREF normal[21] = {0xD7DCDC, 0xD7DCDC, 0xD7DCDC, 0xD9DEDE, 0xDBE0E0, 0xDEE2E2, 0xE2E5E5,
                                        0xE5E8E8, 0xE9ECEC, 0xECEFEF, 0xEFF1F1, 0xF1F3F3, 0xF4F5F5, 0xF6F7F7,
                                        0xF8F9F9, 0xFAFBFB, 0xFCFDFD, 0xFEFEFE, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    static const COLORREF pressed[21] = {0xA7B0B0, 0xA7B0B0, 0xA7B0B0, 0xAAB3B3, 0xADB7B7, 0xB1BBBC, 0xB6C1C1,
                                         0xBBC6C7, 0xC0CCCD, 0xC5D1D2, 0xC8D5D7, 0xCCDADB, 0xCFDDDF, 0xD3E1E3,
                                         0xD6E5E6, 0xD9E8EA, 0xDBEBED, 0xDDEDEF, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1};
    static const COLORREF hot[21] = {0xCFF0FF, 0xC6EDFF, 0xBAE9FF, 0xACE4FE, 0x9CDFFE, 0x8CD9FD, 0x84D6FD,
                                     0x7CD3FC, 0x74D0FC, 0x6BCCFB, 0x63C8FB, 0x5AC5FA, 0x54C2FA, 0x4EC0FA,
                                     0x48BDF9, 0x43BBF9, 0x3EB9F9, 0x3AB7F9, 0x36B6F8, 0x33B4F8, 0x30B3F8};
    // Colours run along the diagonals. Inside the one pixel edge u and v go from 0 to 10, so their
    // sum fits the 21 entries; the clamp covers other arguments.
    int d = std::clamp(u + v, 0, 20);
    switch (look) {
        case XPLook::Pressed: return pressed[d];
        case XPLook::Hot:
            // The middle 7 by 7 pixels stay plain, so the hot colours form a band two pixels wide:
            // (1, 3) takes entry 4, while (2, 2) is plain.
            if (u >= 2 && u <= 8 && v >= 2 && v <= 8) return 0xE3E7E7;
            return hot[d];
        default: return normal[d];
    }
}

void DrawXPCheckMark(HDC dc, int top, bool enabled) {
    // The x values already include the box's left edge at 1, while y counts from top. Moving the
    // box sideways means changing these points too.
    static const POINT pts[] = {{10, 3}, {9, 4}, {10, 4}, {4, 5}, {8, 5}, {9, 5}, {10, 5}, {4, 6},
                                {5, 6},  {7, 6}, {8, 6},  {9, 6}, {4, 7}, {5, 7}, {6, 7}, {7, 7},
                                {8, 7},  {5, 8}, {6, 8},  {7, 8}, {6, 9}};
    COLORREF c = enabled ? 0x21A121 : 0xBBC8CA;
    for (const POINT& p : pts) Px(dc, p.x, top + p.y, c);
}

void DrawXPCheckBoxBox(HDC dc, int top, XPLook look, bool checked) {
    if (look == XPLook::Disabled) {
        // Only the frame is drawn, so the inside keeps the caller's background. FrameRect excludes
        // the right and bottom edges, which makes 1 to 14 a box 13 pixels wide.
        RECT r{1, top, 14, top + 13};
        HBRUSH b = CreateSolidBrush(0xBBC8CA);
        FrameRect(dc, &r, b);
        DeleteObject(b);
    } else {
        for (int y = 0; y < 13; ++y)
            for (int x = 0; x < 13; ++x) {
                bool edge = x == 0 || y == 0 || x == 12 || y == 12;
                // Subtracting 1 turns box coordinates into inside ones, so x = 1 to 11 becomes u =
                // 0 to 10.
                Px(dc, 1 + x, top + y, edge ? 0x80511C : XPCheckBoxInside(look, x - 1, y - 1));
            }
    }
    if (checked) DrawXPCheckMark(dc, top, look != XPLook::Disabled);
}

}  // namespace zqctl
