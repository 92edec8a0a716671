/*
 * Draws a radio button as a push button that stays down while checked. Paint requests go through
 * DrawnButtonMessage to OnPaint, which composes background, look and caption in a memory bitmap
 * and copies it over in one step. Mouse messages reach the base first, then update tracking_ and
 * pressed_, from which CurrentLook picks the look.
 */
#include "controls/xppushradiobutton.h"

#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

void TXPPushRadioButton::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

XPLook TXPPushRadioButton::CurrentLook() const {
    // The order sets the priority: a disabled button looks disabled even when checked, and a
    // checked one does not turn hot under the mouse.
    if (!Enabled()) return XPLook::Disabled;
    if (pressed_ || Checked()) return XPLook::Pressed;
    if (tracking_) return XPLook::Hot;
    return XPLook::Normal;
}

void TXPPushRadioButton::DrawCaption(HDC dc) {
    RECT r{4, 4, Width() - 4, Height() - 4};
    // The margin of 4 on each side leaves no room at a width or height of 8 or less, so neither
    // the event nor the default text is drawn.
    if (r.right <= r.left || r.bottom <= r.top) return;
    if (OnDrawCaption) {
        OnDrawCaption(this, dc, &r);
        return;
    }
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    int oldMode = SetBkMode(dc, TRANSPARENT);
    COLORREF oldColor = SetTextColor(dc, Enabled() ? vcl::ColorToRGB(Font()->Color()) : 0x92A1A1);
    vcl::String text = Caption();
    DrawTextA(dc, text.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
}

void TXPPushRadioButton::OnPaint(HDC paintDc) {
    const int w = Width(), h = Height();
    HDC mem = CreateCompatibleDC(paintDc);
    HBITMAP bmp = mem && w > 0 && h > 0 ? CreateCompatibleBitmap(paintDc, w, h) : nullptr;
    // Without a bitmap, the drawing goes straight to the paint DC.
    HDC dc = paintDc;
    HGDIOBJ old = nullptr;
    if (bmp) {
        old = SelectObject(mem, bmp);
        dc = mem;
    }
    RECT all{0, 0, w, h};
    FillButtonBackground(this, dc, all);
    DrawXPButtonLook(dc, w, h, CurrentLook(), false, 0, [&] { DrawCaption(dc); });
    if (bmp) {
        BitBlt(paintDc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
        // The bitmap must be out of the memory DC before it can be deleted.
        SelectObject(mem, old);
        DeleteObject(bmp);
    }
    if (mem) DeleteDC(mem);
}

void TXPPushRadioButton::WndProc(vcl::TMessage& m) {
    if (DrawnButtonMessage(this, m, [this](HDC dc) { OnPaint(dc); })) return;
    switch (m.Msg) {
        case WM_CREATE: OnCreate(); break;
        case CM_ENABLEDCHANGED:
        case CM_TABSTOPCHANGED:
        case CM_CHANGED:
        case CN_DRAWITEM:
            // Just marks the window for painting; the base still handles the message below, so the
            // later paint sees its result.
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
            // Follows the base, so an immediate repaint shows any checked state it has just set.
            if (TrackMouseLook(m, Width(), Height(), Handle(), tracking_, pressed_)) repaintNow();
            break;
        default: break;
    }
}

}  // namespace zqctl
