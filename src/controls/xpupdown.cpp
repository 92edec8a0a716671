/*
 * Turns mouse messages into one part state and draws the two arrow halves from it. The mouse
 * handlers find the half through partOf and store the result in partState_, which OnPaint hands to
 * DrawXPUpDown. Most messages still go on to the inherited handler afterwards, but painting,
 * erasing and mouse leave end here.
 */
#include "controls/xpupdown.h"

#include "controls/xpbutton.h"

using namespace win;

namespace zqctl {

// A length of 21 gives 1 for positions 0 to 9, 0 for 10 and 2 from 11 on; a length of 20 has no
// middle. Positions outside the length still count as 1 or 2, so callers check the bounds where
// that matters.
int XPUpDownPartAt(int pos, int length) {
    if (pos < length / 2) return 1;
    if (pos < length - length / 2) return 0;
    return 2;
}

void DrawXPUpDown(HDC dc, int w, int h, int partState) {
    RECT all{0, 0, w, h};
    HBRUSH ground = CreateSolidBrush(0xFBCFB7);
    FillRect(dc, &all, ground);
    DeleteObject(ground);
    // Top row, right column and bottom row; the left edge stays open against the edit.
    for (int x = 0; x <= w - 2; ++x) SetPixelV(dc, x, 0, 0xB99D7F);
    for (int y = 0; y <= h - 2; ++y) SetPixelV(dc, w - 1, y, 0xB99D7F);
    for (int x = 0; x <= w - 1; ++x) SetPixelV(dc, x, h - 1, 0xB99D7F);

    if (partState != udpNone) {
        // Rectangle leaves out its right and bottom edge, which keeps the border drawn above
        // intact. With h = 21, half is 11: the upper part covers rows 1 to 10 and the lower one
        // rows 10 to 19.
        const int half = (h + 1) / 2;
        bool hot = partState == udpUpHot || partState == udpDownHot;
        bool upper = partState == udpUpPressed || partState == udpUpHot;
        HPEN pen = CreatePen(PS_SOLID, 1, hot ? 0xE4B198 : 0xD99285);
        HBRUSH brush = CreateSolidBrush(hot ? 0xFDEFDD : 0xF4A58A);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        HGDIOBJ oldBrush = SelectObject(dc, brush);
        if (upper)
            Rectangle(dc, 0, 1, w - 1, half);
        else
            Rectangle(dc, 0, h - half, w - 1, h - 1);
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(pen);
        DeleteObject(brush);
    }

    const COLORREF a = 0x85614D;
    // y and b mirror each other about the middle. For h = 21 they are 5 and 15, so the upper arrow
    // fills rows 4 to 7 and the lower one rows 13 to 16.
    const int x = (w - 1) >> 1, y = h >> 2, b = h - y - 1;
    auto row = [&](int yy, int x0, int x1) {
        for (int xx = x0; xx <= x1; ++xx) SetPixelV(dc, xx, yy, a);
    };
    SetPixelV(dc, x, y - 1, a);
    row(y, x - 1, x + 1);
    row(y + 1, x - 2, x + 2);
    row(y + 2, x - 3, x - 1);
    row(y + 2, x + 1, x + 3);
    SetPixelV(dc, x, b + 1, a);
    row(b, x - 1, x + 1);
    row(b - 1, x - 2, x + 2);
    row(b - 2, x - 3, x - 1);
    row(b - 2, x + 1, x + 3);
}

int TXPUpDown::partOf(int x, int y) const {
    return Orientation() == vcl::udVertical ? XPUpDownPartAt(y, Height()) : XPUpDownPartAt(x, Width());
}

void TXPUpDown::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

void TXPUpDown::OnMouseMove(WPARAM keys, int x, int y) {
    // Leave tracking is requested once per visit; OnMouseLeave clears the flag so that the next
    // entry asks again.
    if (!tracking_) {
        tracking_ = true;
        TrackLeave(Handle());
    }
    bool held = (keys & MK_LBUTTON) != 0;
    int part = partOf(x, y);
    int state = part == 1 ? (held ? udpUpPressed : udpUpHot) : part == 2 ? (held ? udpDownPressed : udpDownHot) : udpNone;
    if (state != partState_) {
        partState_ = state;
        repaintNow();
    }
}

void TXPUpDown::OnLButtonDown(int x, int y) {
    int part = partOf(x, y);
    partState_ = part == 1 ? udpUpPressed : part == 2 ? udpDownPressed : udpNone;
}

void TXPUpDown::OnLButtonUp(int x, int y) {
    // The button may be released outside the control, where partOf would still name a half.
    bool inside = x >= 0 && x < Width() && y >= 0 && y < Height();
    int part = inside ? partOf(x, y) : 0;
    partState_ = part == 1 ? udpUpHot : part == 2 ? udpDownHot : udpNone;
}

void TXPUpDown::OnMouseLeave() {
    if (!tracking_) return;
    tracking_ = false;
    partState_ = udpNone;
    repaintNow();
}

void TXPUpDown::OnPaint(HDC dc) {
    if (Orientation() != vcl::udVertical) return;
    DrawXPUpDown(dc, Width(), Height(), partState_);
}

void TXPUpDown::WndProc(vcl::TMessage& m) {
    // The casts keep the sign, so 0xFFFF becomes -1 rather than 65535.
    const int x = static_cast<int16_t>(m.LParamLo()), y = static_cast<int16_t>(m.LParamHi());
    switch (m.Msg) {
        // Changed before the second switch, so both OnLButtonDown and the inherited handler see an
        // ordinary press.
        case WM_LBUTTONDBLCLK: m.Msg = WM_LBUTTONDOWN; break;
        default: break;
    }
    switch (m.Msg) {
        case WM_CREATE: OnCreate(); break;
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(Handle(), &ps);
            OnPaint(dc);
            EndPaint(Handle(), &ps);
            m.Result = 0;
            return;
        }
        case WM_ERASEBKGND: m.Result = 1; return;
        case WM_MOUSEMOVE: OnMouseMove(m.WParam, x, y); break;
        case WM_LBUTTONDOWN: OnLButtonDown(x, y); break;
        case WM_LBUTTONUP: OnLButtonUp(x, y); break;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            m.Result = 0;
            return;
        default: break;
    }
    vcl::TUpDown::WndProc(m);
}

}  // namespace zqctl
