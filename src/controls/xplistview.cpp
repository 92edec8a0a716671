/*
 * Gives a list view a flat frame, its own header drawing and events that run around the stock
 * handling. When the window is created in report style, its header gets a replacement window
 * procedure that paints and erases it and passes the rest on. Scroll events run before the base,
 * which lets a handler stop the scroll, while the frame and the double-click event come after it.
 * Extended styles wait for the first non-client paint of each new window, tracked by styled_.
 */
#include "controls/xplistview.h"

#include "controls/flatframe.h"
#include "win/kernel.h"

using namespace win;

namespace zqctl {

namespace {

// The header's previous procedure is kept in its GWLP_USERDATA slot, so that slot must not be
// reused for anything else. While it is still empty, messages not handled here get 0.
LRESULT CALLBACK HeaderProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            HDC dc = BeginPaint(h, &ps);
            PaintXPListHeader(h, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_ERASEBKGND: EraseXPListHeader(h, reinterpret_cast<HDC>(wp)); return 0;
        default: break;
    }
    auto old = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(h, GWLP_USERDATA));
    return old ? CallWindowProcA(old, h, msg, wp, lp) : 0;
}

int majorVersion() {
    OSVERSIONINFOA v{};
    v.dwOSVersionInfoSize = sizeof v;
    return GetVersionExA(&v) ? static_cast<int>(v.dwMajorVersion) : 0;
}

}  // namespace

void EraseXPListHeader(HWND header, HDC dc) {
    RECT rc{};
    GetClientRect(header, &rc);
    HBRUSH white = CreateSolidBrush(0xFFFFFF);
    FillRect(dc, &rc, white);
    DeleteObject(white);
    // RECT ends are exclusive, so this is a strip one pixel high: with a height of 20 it covers
    // row 19.
    RECT bottom{rc.left, rc.bottom - 1, rc.right, rc.bottom};
    HBRUSH frame = CreateSolidBrush(kFrameColor);
    FillRect(dc, &bottom, frame);
    DeleteObject(frame);
}

void PaintXPListHeader(HWND header, HDC dc) {
    const int n = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    // Leaves before any GDI object is made or selected, so there is nothing to restore.
    if (n <= 0) return;
    HPEN pen = CreatePen(PS_SOLID, 1, kFrameColor);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(header, WM_GETFONT, 0, 0));
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < n; ++i) {
        char text[260] = {0};
        HDITEMA item{};
        item.mask = HDI_TEXT | HDI_FORMAT;
        item.pszText = text;
        // One less than the buffer, so the last byte stays zero and the text is terminated even
        // when it is cut.
        item.cchTextMax = 259;
        SendMessageA(header, HDM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
        RECT r{};
        SendMessageA(header, HDM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
        RECT tr{r.left + 6, r.top, r.right - 6, r.bottom};
        UINT align = (item.fmt & HDF_JUSTIFYMASK) == HDF_CENTER ? DT_CENTER
                     : (item.fmt & HDF_JUSTIFYMASK) == HDF_RIGHT ? DT_RIGHT
                                                                 : DT_LEFT;
        DrawTextA(dc, text, -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX | align);
        // LineTo leaves out its end point, so the separator's last pixel is at r.bottom - 1, the
        // item's last row.
        MoveToEx(dc, r.right - 1, r.top - 1, nullptr);
        LineTo(dc, r.right - 1, r.bottom);
    }
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
    // The pen has to leave the DC before it is deleted, as GDI does not delete a selected pen.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void TXPListView::CreateParams(vcl::TCreateParams& p) {
    vcl::TListView::CreateParams(p);
    FlatFrameParams(p);
}

void TXPListView::CreateWindowDone() {
    vcl::TListView::CreateWindowDone();
    // A recreated window starts without the extended styles; clearing the flag makes its next
    // WM_NCPAINT set them again.
    styled_ = false;
    if (ViewStyle() != vcl::vsReport) return;
    HWND header = HeaderHandle();
    if (!header) return;
    LONG_PTR old = SetWindowLongPtrA(header, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HeaderProc));
    // The call above returns the procedure it replaced. It must be stored straight away, since
    // HeaderProc forwards to it.
    SetWindowLongPtrA(header, GWLP_USERDATA, old);
}

void TXPListView::WndProc(vcl::TMessage& m) {
    if ((m.Msg == WM_VSCROLL && OnVScroll) || (m.Msg == WM_HSCROLL && OnHScroll)) {
        bool handled = false;
        const TLVScrollEvent& e = m.Msg == WM_VSCROLL ? OnVScroll : OnHScroll;
        // The handler runs before the base scrolls. Leaving handled false lets the message go on;
        // setting it true ends it here with result 0.
        e(m.WParamLo(), m.WParamHi(), reinterpret_cast<HWND>(m.LParam), &handled);
        if (handled) {
            m.Result = 0;
            return;
        }
    }
    vcl::TListView::WndProc(m);
    switch (m.Msg) {
        case WM_NCPAINT:
            if (!HandleAllocated()) break;
            if (!styled_) {
                styled_ = true;
                DWORD ex = LVS_EX_FULLROWSELECT;
                // A failed version query gives 0, which also counts as below 6.
                if (majorVersion() < 6) ex |= LVS_EX_FLATSB;
                // The first ex is the mask and the second the values, so other extended styles
                // keep their state.
                SendMessageA(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, ex, ex);
            }
            PaintFlatFrame(Handle());
            break;
        case WM_LBUTTONDBLCLK:
            if (OnLButtonDblClk) {
                OnLButtonDblClk(m.LParamLo(), m.LParamHi());
                m.Result = 0;
            }
            break;
        default: break;
    }
}

}  // namespace zqctl
