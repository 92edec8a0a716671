/*
 * Lets OnDraw paint the bar between BeginPaint and EndPaint; without a handler, painting stays
 * inherited, while background erasing is suppressed either way.
 */
#include "controls/zorqscrollbar.h"

using namespace win;

namespace zqctl {

void TZorqScrollBar::WndProc(vcl::TMessage& m) {
    if (m.Msg == WM_PAINT && OnDraw) {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(Handle(), &ps);
        RECT r{0, 0, Width(), Height()};
        OnDraw(this, dc, &r);
        EndPaint(Handle(), &ps);
        m.Result = 0;
        return;
    }
    if (m.Msg == WM_ERASEBKGND) {
        m.Result = 1;
        return;
    }
    vcl::TScrollBar::WndProc(m);
}

}  // namespace zqctl
