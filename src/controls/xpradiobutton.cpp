/*
 * Draws a radio button pixel by pixel and repaints it as the mouse changes its look. WndProc
 * offers each message to DrawnButtonMessage first, with OnPaint as the painter; what that leaves
 * goes to the inherited handler, after which mouse messages reach TrackMouseLook. CurrentLook
 * reads tracking_ and pressed_, and OnPaint picks ring colour, face and dot from its answer. The
 * ring blends with the pixels beneath it and the face covers part of the ring, so the painting
 * order matters.
 */
#include "controls/xpradiobutton.h"

#include <cstdint>
#include <utility>

#include "controls/xpbutton.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

namespace {

// The weights add up to 1000, so the result runs from 0 to 255000; it only serves to compare two
// colours.
long Brightness(COLORREF c) { return GetRValue(c) * 299L + GetGValue(c) * 587L + GetBValue(c) * 114L; }

// Mixes the line colour into the pixel already there; w, from 0 to 255, is the distance of the
// line from the main pixel. In ch, k is the weight of the lighter value, so it is turned round for
// a darker background or for the secondary pixel. White ground, a black line and w = 85 give about
// 85 for the main pixel and 170 for its neighbour.
void Blend(HDC dc, int x, int y, COLORREF line, int w, bool main) {
    COLORREF px = GetPixel(dc, x, y);
    bool brighter = Brightness(px) > Brightness(line);
    int k = (brighter == main) ? w : 255 - w;
    auto ch = [&](int p, int l) {
        const long double inv = 1.0L / 255.0L;
        return p > l ? static_cast<int>(l + k * (p - l) * inv) : static_cast<int>(p + k * (l - p) * inv);
    };
    SetPixel(dc, x, y,
             RGB(ch(GetRValue(px), GetRValue(line)), ch(GetGValue(px), GetGValue(line)),
                 ch(GetBValue(px), GetBValue(line))));
}

}  // namespace

void DrawAntialiasedLine(HDC dc, int x0, int y0, int x1, int y1, COLORREF color) {
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1);
    SetPixel(dc, x0, y0, color);
    int dx = x1 - x0, sx = 1;
    if (dx < 0) sx = -1, dx = -dx;
    int dy = y1 - y0;
    int x = x0, y = y0;
    if (dy == 0) {
        for (int i = 0; i < dx; ++i) x += sx, SetPixel(dc, x, y, color);
        return;
    }
    if (dx == 0) {
        for (int i = 0; i < dy; ++i) ++y, SetPixel(dc, x, y, color);
        return;
    }
    // A 45 degree line hits pixel centres and needs no blending. It must not reach the code below,
    // where dx equal to dy would make adj 65536, which 16 bits turn into 0.
    if (dx == dy) {
        for (int i = 0; i < dy; ++i) x += sx, ++y, SetPixel(dc, x, y, color);
        return;
    }
    uint16_t acc = 0;
    if (dy > dx) {
        // The sideways move per row in 65536ths of a pixel. For dx = 1 and dy = 3 it is 21845, so
        // acc reaches 21845 and 43690, and w is 85 and then 170.
        uint16_t adj = static_cast<uint16_t>((static_cast<uint32_t>(dx) << 16) / static_cast<uint32_t>(dy));
        for (int i = 0; i < dy - 1; ++i) {
            uint16_t next = static_cast<uint16_t>(acc + adj);
            // A sum no larger than the one before has wrapped: a whole pixel has been gathered, so
            // x moves on and acc keeps the fraction.
            if (next <= acc) x += sx;
            ++y;
            acc = next;
            int w = acc >> 8;
            Blend(dc, x, y, color, w, true);
            Blend(dc, x + sx, y, color, w, false);
        }
    } else {
        uint16_t adj = static_cast<uint16_t>((static_cast<uint32_t>(dy) << 16) / static_cast<uint32_t>(dx));
        for (int i = 0; i < dx - 1; ++i) {
            uint16_t next = static_cast<uint16_t>(acc + adj);
            if (next <= acc) ++y;
            x += sx;
            acc = next;
            int w = acc >> 8;
            Blend(dc, x, y, color, w, true);
            Blend(dc, x, y + 1, color, w, false);
        }
    }
    SetPixel(dc, x1, y1, color);
}

void DrawRadioCircle(HDC dc, int cx, int cy, int r, COLORREF color) {
    // The off-axis corners lie at about 0.866 r in the 30 and 60 degree directions. For r = 6, e
    // is 5 and g is 3, so a quarter runs through (6, 0), (5, 3), (3, 5) and (0, 6) from the
    // centre.
    const int e = static_cast<int>(r * 0.75 + 0.5), g = static_cast<int>(r * 0.433 + 0.5);
    const POINT p[12] = {{cx + r, cy},     {cx + e, cy - g}, {cx + g, cy - e}, {cx, cy - r},
                         {cx - g, cy - e}, {cx - e, cy - g}, {cx - r, cy},     {cx - e, cy + g},
                         {cx - g, cy + e}, {cx, cy + r},     {cx + g, cy + e}, {cx + e, cy + g}};
    for (int i = 0; i < 12; ++i) {
        const POINT& a = p[i];
        const POINT& b = p[(i + 1) % 12];
        DrawAntialiasedLine(dc, a.x, a.y, b.x, b.y, color);
    }
}

COLORREF RadioFacePixel(XPLook look, int x, int y) {
    if (x < 0 || y < 0 || x > 12 || y > 12) return 0;
    if (look == XPLook::Hot) {
        struct Row { int x0; COLORREF c[11]; };
        static const Row rows[13] = {
            {0, {}},
            {5, {0x94B6BC, 0x8CD4F4, 0x83AFBC}},
            {3, {0x9FB9BC, 0x9CDFFE, 0x8CD9FD, 0x84D6FD, 0x7CD3FC, 0x74D0FC, 0x71A8BA}},
            {2, {0x9FB9BC, 0x9CDFFE, 0x98DCFB, 0xB3E3F7, 0xD7EDF2, 0xACE0F6, 0x7BD1FA, 0x63C8FB, 0x65A3BA}},
            {2, {0x9CDFFE, 0x98DCFB, 0xDAEEF2, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xD8EDF2, 0x6DCBF9, 0x54C2FA}},
            {1, {0x94B6BC, 0x8CD9FD, 0xB3E3F7, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0x9CD9F5, 0x4EC0FA,
                 0x589EB9}},
            {1, {0x8CD4F4, 0x84D6FD, 0xD7EDF2, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xD4EBF2, 0x48BDF9,
                 0x45B7F0}},
            {1, {0x83AFBC, 0x7CD3FC, 0xACE0F6, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0x97D7F5, 0x43BBF9,
                 0x519BB9}},
            {2, {0x74D0FC, 0x7BD1FA, 0xD8EDF2, 0xDFEFF1, 0xDFEFF1, 0xDFEFF1, 0xD7ECF1, 0x59C2F8, 0x3EB9F9}},
            {2, {0x71A8BA, 0x63C8FB, 0x6DCBF9, 0x9CD9F5, 0xD4EBF2, 0x97D7F5, 0x59C2F8, 0x3EB9F9, 0x4E99B9}},
            {3, {0x65A3BA, 0x54C2FA, 0x4EC0FA, 0x48BDF9, 0x43BBF9, 0x3EB9F9, 0x4E99B9}},
            {5, {0x589EB9, 0x45B7F0, 0x519BB9}},
            {0, {}},
        };
        const Row& r = rows[y];
        // Entries not listed in a row are zero and so transparent; the bound of 11 keeps the index
        // inside the array. At (6, 1) the row starts at 5, so entry 1, 0x8CD4F4, is taken.
        if (x < r.x0 || x - r.x0 >= 11) return 0;
        return r.c[x - r.x0];
    }
    const bool pressed = look == XPLook::Pressed;
    static const COLORREF normal[13] = {0xDBE0E0, 0xDEE2E2, 0xE2E5E5, 0xE5E8E8, 0xE9ECEC, 0xECEFEF, 0xEFF1F1,
                                        0xF1F3F3, 0xF4F5F5, 0xF6F7F7, 0xF8F9F9, 0xFAFBFB, 0xFCFDFD};
    static const COLORREF press[13] = {0xADB7B7, 0xB1BBBC, 0xB6C1C1, 0xBBC6C7, 0xC0CCCD, 0xC5D1D2, 0xC8D5D7,
                                       0xCCDADB, 0xCFDDDF, 0xD3E1E3, 0xD6E5E6, 0xD9E8EA, 0xDBEBED};
    bool disc = (y == 2 && x >= 4 && x <= 8) || (y == 3 && x >= 3 && x <= 9) || (y >= 4 && y <= 8 && x >= 2 && x <= 10) ||
                (y == 9 && x >= 3 && x <= 9) || (y == 10 && x >= 4 && x <= 8);
    if (disc) {
        // The shade depends on x + y and so changes from top left to bottom right. Inside the disc
        // the sum runs from 6 to 18, matching the 13 table entries; the centre (6, 6) takes entry
        // 6.
        int s = x + y;
        if (s < 6 || s > 18) return 0;
        return pressed ? press[s - 6] : normal[s - 6];
    }
    struct Rim { int x, y; COLORREF n, p; };
    static const Rim rim[] = {{5, 1, 0xC1B7A7, 0xA0998A},  {6, 1, 0xDADCDA, 0xAFB7B6},  {7, 1, 0xC6BAAB, 0xA6A091},
                              {3, 2, 0xBFB5A6, 0x9E9787},  {9, 2, 0xCDC1B2, 0xB1AC9D},  {10, 3, 0xD0C4B5, 0xB6B2A4},
                              {11, 5, 0xD5C8B9, 0xBDBAAB}, {11, 6, 0xF5F4F2, 0xD6E2E2}, {11, 7, 0xD8CBBC, 0xC1BEB0},
                              {10, 9, 0xD9CCBC, 0xC2C0B2}};
    // The rim is symmetrical about the diagonal, so each entry serves two pixels: the one for (5,
    // 1) also colours (1, 5).
    for (const Rim& r : rim)
        if ((r.x == x && r.y == y) || (r.x == y && r.y == x)) return pressed ? r.p : r.n;
    return 0;
}

void DrawRadioFace(HDC dc, int x0, int y0, XPLook look) {
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 13; ++x) {
            COLORREF c = RadioFacePixel(look, x, y);
            if (c != 0) SetPixelV(dc, x0 + x, y0 + y, c);
        }
}

void DrawRadioDot(HDC dc, int x0, int y0, bool enabled) {
    static const COLORREF on[5][5] = {{0, 0xA6DCA9, 0x4ABF4D, 0x9ED2A0, 0},
                                      {0xA6DCA9, 0x51D555, 0x3FC342, 0x27A82A, 0x98CC9A},
                                      {0x4ABF4D, 0x3FC343, 0x35B938, 0x20A222, 0x249624},
                                      {0x9ED2A0, 0x26A829, 0x21A121, 0x109213, 0x97C998},
                                      {0, 0x98CC9A, 0x239626, 0x97C898, 0}};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            bool corner = (x == 0 || x == 4) && (y == 0 || y == 4);
            // The corners are left as they are; their 0 in the table would be painted as black.
            if (corner) continue;
            COLORREF c;
            if (enabled) {
                c = on[y][x];
            } else if (x >= 1 && x <= 3 && y >= 1 && y <= 3) {
                c = 0xB5BFC0;
            } else if ((x == 2) || (y == 2)) {
                c = 0xB7C1C2;
            } else {
                c = 0xC1CED0;
            }
            SetPixelV(dc, x0 + x, y0 + y, c);
        }
}

void TXPRadioButton::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

// The order settles overlaps: a disabled button shows neither press nor hover, and a press wins
// over hover.
XPLook TXPRadioButton::CurrentLook() const {
    if (!Enabled()) return XPLook::Disabled;
    if (pressed_) return XPLook::Pressed;
    if (tracking_) return XPLook::Hot;
    return XPLook::Normal;
}

void TXPRadioButton::DrawCaption(HDC dc) {
    if (Width() <= 17 || Height() <= 0) return;
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, Enabled() ? vcl::ColorToRGB(Font()->Color()) : 0x92A1A1);
    vcl::String text = Caption();
    SIZE ext{};
    GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &ext);
    RECT r{19, 0, Width(), Height()};
    DrawTextA(dc, text.c_str(), -1, &r, DT_SINGLELINE | DT_VCENTER);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
    LRESULT state = SendMessageA(Handle(), BM_GETSTATE, 0, 0);
    if (pressed_ || (state & BST_FOCUS)) {
        // The frame starts 2 pixels before the text and ends with it: a 40 pixel text gives 17 to
        // 59. DrawFocusRect inverts pixels, so a second call over the same background would remove
        // the frame.
        RECT fr{17, (Height() - ext.cy) / 2, 17 + ext.cx + 2, (Height() + ext.cy) / 2};
        if (fr.top < 0) fr.top = 0;
        if (fr.right > Width()) fr.right = Width();
        if (fr.bottom > Height()) fr.bottom = Height();
        DrawFocusRect(dc, &fr);
    }
}

void TXPRadioButton::OnPaint(HDC dc) {
    RECT all{0, 0, Width(), Height()};
    FillButtonBackground(this, dc, all);
    // Centres the 13 pixel square. A height of 21 gives 4, so the ring's centre is at row 10; the
    // dot starts at row 8 and has its middle there too.
    const int t = (Height() - 13) >> 1;
    XPLook look = CurrentLook();
    DrawRadioCircle(dc, 7, t + 6, 6, look == XPLook::Disabled ? 0xBBC8CA : 0x80511C);
    // Comes after the ring because the face replaces some of the blended pixels on its inner side.
    if (look != XPLook::Disabled) DrawRadioFace(dc, 1, t, look);
    if (Checked()) DrawRadioDot(dc, 5, (Height() - 5) / 2, look != XPLook::Disabled);
    DrawCaption(dc);
}

void TXPRadioButton::WndProc(vcl::TMessage& m) {
    if (DrawnButtonMessage(this, m, [this](HDC dc) { OnPaint(dc); })) return;
    switch (m.Msg) {
        case WM_CREATE: OnCreate(); break;
        case CM_ENABLEDCHANGED:
        case CM_TABSTOPCHANGED:
        case CM_CHANGED:
        case CN_DRAWITEM:
            if (HandleAllocated()) InvalidateRect(Handle(), nullptr, FALSE);
            break;
        default: break;
    }
    vcl::TRadioButton::WndProc(m);
    switch (m.Msg) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_MOUSELEAVE:
            if (TrackMouseLook(m, Width(), Height(), Handle(), tracking_, pressed_)) repaintNow();
            break;
        default: break;
    }
}

}  // namespace zqctl
