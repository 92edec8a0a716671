/*
 * Makes a system combo box look flat by painting over it. WndProc first works out the button state
 * from the mouse messages, then, except for WM_MOUSELEAVE, lets the base class act, and after
 * WM_PAINT and WM_NCPAINT lays the button and the frame on top. A state change forces a repaint,
 * which leads back to DrawButton. Below version 50001 messages go straight to the base class.
 */
#include "controls/xpcombobox.h"

#include "controls/flatframe.h"
#include "controls/xpbutton.h"
#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

namespace {

int versionOverride = 0;

int systemVersion() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!GetVersionExA(&v)) return 0;
    return static_cast<int>(v.dwMajorVersion * 10000 + v.dwMinorVersion);
}

}  // namespace

// The system is asked once, on the first call, and an override other than 0 wins over that value.
// Windows 5.1 gives 5 x 10000 + 1 = 50001, the lowest version flat() accepts.
int TXPComboBox::WindowsVersion() {
    static const int version = systemVersion();
    return versionOverride ? versionOverride : version;
}

void TXPComboBox::SetWindowsVersion(int v) { versionOverride = v; }

void DrawXPComboButton(HDC dc, const RECT& button, int state, COLORREF color) {
    RECT b = button;
    b.top -= 2;
    HBRUSH fill = CreateSolidBrush(state == cbsPressed ? 0xF4A58A : state == cbsHot ? 0xFDEFDD : 0xFBCFB7);
    FillRect(dc, &b, fill);
    DeleteObject(fill);

    HPEN frame = CreatePen(PS_SOLID, 1, kFrameColor);
    HGDIOBJ oldPen = SelectObject(dc, frame);
    MoveToEx(dc, b.left, b.top, nullptr);
    LineTo(dc, b.left, b.bottom);
    // The sunken edge along the top and left of the edit part goes under the combo's colour.
    HPEN own = CreatePen(PS_SOLID, 1, color);
    SelectObject(dc, own);
    MoveToEx(dc, b.left - 1, 0, nullptr);
    // LineTo leaves out its end point; the corner (0, 0) is drawn as the start of the next line.
    LineTo(dc, 0, 0);
    LineTo(dc, 0, b.bottom);
    MoveToEx(dc, b.left - 1, 1, nullptr);
    LineTo(dc, 1, 1);
    LineTo(dc, 1, b.bottom);
    // A pen must not be deleted while it is selected, so the old one goes back first.
    SelectObject(dc, oldPen);
    DeleteObject(own);
    DeleteObject(frame);

    const COLORREF c = 0x85614D;
    // Middle of the arrow, with b.top already raised by 2. A button from (100, 2) to (117, 20)
    // gives cx = 100 + 16 / 2 = 108 and cy = 0 + 20 / 2 = 10, so the arrow fills rows 8 to 13.
    const int cx = b.left + (b.right - b.left - 1) / 2, cy = b.top + (b.bottom - b.top) / 2;
    auto row = [&](int y, int x0, int x1) {
        for (int x = x0; x <= x1; ++x) SetPixelV(dc, x, y, c);
    };
    SetPixelV(dc, cx - 3, cy - 2, c);
    SetPixelV(dc, cx + 3, cy - 2, c);
    row(cy - 1, cx - 4, cx - 2);
    row(cy - 1, cx + 2, cx + 4);
    row(cy, cx - 3, cx - 1);
    row(cy, cx + 1, cx + 3);
    row(cy + 1, cx - 2, cx + 2);
    row(cy + 2, cx - 1, cx + 1);
    SetPixelV(dc, cx, cy + 3, c);
}

void TXPComboBox::CreateParams(vcl::TCreateParams& p) {
    vcl::TComboBox::CreateParams(p);
    if (flat()) FlatFrameParams(p);
}

void TXPComboBox::repaintNow() {
    if (!HandleAllocated()) return;
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
}

void TXPComboBox::setState(int s) {
    // Mouse moves come in a stream; without this test each one would repaint the window at once.
    if (s == state_) return;
    state_ = s;
    repaintNow();
}

void TXPComboBox::DrawButton() {
    if (!HandleAllocated()) return;
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!SendMessageA(Handle(), CB_GETCOMBOBOXINFO, 0, reinterpret_cast<LPARAM>(&info))) return;
    if (info.rcButton.right <= info.rcButton.left) return;
    HDC dc = GetDC(Handle());
    if (!dc) return;
    DrawXPComboButton(dc, info.rcButton, state_, vcl::ColorToRGB(Color()));
    ReleaseDC(Handle(), dc);
}

void TXPComboBox::WndProc(vcl::TMessage& m) {
    if (!flat()) {
        vcl::TComboBox::WndProc(m);
        return;
    }
    // The second press of a double click has its own message; turned into a plain press, it shows
    // the pressed look and reaches the base class as one.
    if (m.Msg == WM_LBUTTONDBLCLK) m.Msg = WM_LBUTTONDOWN;
    switch (m.Msg) {
        case WM_MOUSEMOVE:
            if (!tracking_) {
                tracking_ = true;
                if (HandleAllocated()) TrackLeave(Handle());
            }
            setState((m.WParam & MK_LBUTTON) ? cbsPressed : cbsHot);
            break;
        case WM_LBUTTONDOWN: setState(cbsPressed); break;
        case WM_LBUTTONUP: {
            // Client coordinates are signed 16-bit values: 0xFFFB is -5, a release left of the
            // box, and not 65531.
            const int x = static_cast<int16_t>(m.LParamLo()), y = static_cast<int16_t>(m.LParamHi());
            const bool inside = x >= 0 && x <= Width() - 1 && y >= 0 && y <= Height() - 1;
            setState(inside ? cbsHot : cbsNormal);
            break;
        }
        case WM_MOUSELEAVE:
            if (tracking_) {
                tracking_ = false;
                state_ = cbsNormal;
                repaintNow();
            }
            m.Result = 0;
            return;
        default: break;
    }
    // The base class draws the system's button and frame, so the overpainting has to follow it.
    vcl::TComboBox::WndProc(m);
    switch (m.Msg) {
        case WM_PAINT: DrawButton(); break;
        case WM_NCPAINT:
            if (HandleAllocated()) PaintFlatFrame(Handle());
            break;
        default: break;
    }
}

}  // namespace zqctl
