// tooltips_class32: a pop-up that shows its window text on the info colours. The VCL shows
// its hints in its own hint window; this class is the little that other callers use.
#include "controls/controls_internal.h"

using namespace win;

namespace plat::ctl {

namespace {

LRESULT CALLBACK ToolTipProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            RECT rc;
            GetClientRect(h, &rc);
            fillRect(dc, rc, GetSysColor(COLOR_INFOBK));
            HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_INFOTEXT));
            FrameRect(dc, &rc, frame);
            DeleteObject(frame);
            char text[1024] = {0};
            GetWindowTextA(h, text, sizeof text);
            HGDIOBJ old = SelectObject(dc, guiFont());
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
            InflateRect(&rc, -2, -1);
            DrawTextA(dc, text, -1, &rc, DT_LEFT | DT_NOPREFIX | DT_WORDBREAK);
            SelectObject(dc, old);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_SETTEXT: {
            LRESULT r = DefWindowProcA(h, msg, wp, lp);
            InvalidateRect(h, nullptr, TRUE);
            return r;
        }
        case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
        case WM_NCHITTEST: return HTTRANSPARENT;
        case TTM_ACTIVATE:
            if (!wp) ShowWindow(h, SW_HIDE);
            return 0;
        case TTM_POP: ShowWindow(h, SW_HIDE); return 0;
        case TTM_SETMAXTIPWIDTH: return 0;
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

}  // namespace

void registerToolTip() { registerControlClass("tooltips_class32", ToolTipProc, CS_SAVEBITS, IDC_ARROW, nullptr); }

}  // namespace plat::ctl
