/*
 * Swaps a control's sunken system edge for a thin static one at creation, then paints flat rings
 * over it.
 */
#include "controls/flatframe.h"

using namespace win;

namespace zqctl {

void FlatFrameParams(vcl::TCreateParams& p) {
    p.Style &= ~static_cast<DWORD>(WS_BORDER);
    p.ExStyle &= ~static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE);
    p.ExStyle |= WS_EX_STATICEDGE;
}

void PaintFlatFrame(HWND w, bool innerRing, COLORREF innerColor) {
    HDC dc = GetWindowDC(w);
    if (!dc) return;
    RECT r{};
    GetWindowRect(w, &r);
    // A window DC has its origin at the window's own corner, so the screen rectangle is shifted to
    // start at 0, 0.
    OffsetRect(&r, -r.left, -r.top);
    HBRUSH b = CreateSolidBrush(kFrameColor);
    FrameRect(dc, &r, b);
    DeleteObject(b);
    if (innerRing) {
        InflateRect(&r, -1, -1);
        HBRUSH in = CreateSolidBrush(innerColor);
        FrameRect(dc, &r, in);
        DeleteObject(in);
    }
    ReleaseDC(w, dc);
}

}  // namespace zqctl
