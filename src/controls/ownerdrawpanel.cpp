/*
 * Paints the panel in one pass and lets form events answer selected window messages. WndProc sends
 * WM_PAINT through OnPaint; a message whose event is unset falls through to vcl::TPanel.
 */
#include "controls/ownerdrawpanel.h"

#include "vcl/graphics.h"

using namespace win;

namespace zqctl {

void TOwnerDrawPanel::OnPaint(HDC dc) {
    RECT r{0, 0, Width(), Height()};
    if (OnDraw) {
        OnDraw(this, dc, &r);
        return;
    }
    HBRUSH b = CreateSolidBrush(vcl::ColorToRGB(Color()));
    FillRect(dc, &r, b);
    DeleteObject(b);
}

void TOwnerDrawPanel::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps{};
            // BeginPaint also validates the update region; without it Windows would keep sending
            // WM_PAINT.
            HDC dc = BeginPaint(Handle(), &ps);
            OnPaint(dc);
            EndPaint(Handle(), &ps);
            m.Result = 0;
            return;
        }
        case WM_ERASEBKGND:
            // Nonzero reports the background as erased, so painting is left wholly to OnPaint.
            m.Result = 1;
            return;
        case WM_SETCURSOR:
            if (OnSetCursor) {
                // Starts false, so a handler must set it to keep the panel's own cursor handling
                // from running.
                bool handled = false;
                OnSetCursor(this, m.LParamLo(), &handled);
                if (handled) {
                    m.Result = 1;
                    return;
                }
            }
            break;
        case WM_NCHITTEST:
            if (OnNcHittest) {
                // Zero is HTNOWHERE, the answer given if the handler leaves it untouched.
                LRESULT res = 0;
                OnNcHittest(this, m.LParamLo(), m.LParamHi(), &res);
                m.Result = res;
                return;
            }
            break;
        case WM_GETMINMAXINFO:
            if (OnGetMinMaxInfo) {
                OnGetMinMaxInfo(this, reinterpret_cast<MINMAXINFO*>(m.LParam));
                m.Result = 0;
                return;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            TPanelMouseEvent& e = m.Msg == WM_LBUTTONDOWN ? OnLButtonDown : OnLButtonUp;
            if (e) {
                e(this, m.LParamLo(), m.LParamHi());
                m.Result = 0;
                return;
            }
            break;
        }
        default: break;
    }
    vcl::TPanel::WndProc(m);
}

}  // namespace zqctl
