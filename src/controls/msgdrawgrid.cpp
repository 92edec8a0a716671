/*
 * Offers mouse-button and key messages to form events before the grid handles them, and raises two
 * notifications after the grid's own work. WndProc picks at most one event per message; with none
 * assigned, or the flag cleared by the handler, the message goes on to vcl::TDrawGrid.
 */
#include "controls/msgdrawgrid.h"

using namespace win;

namespace zqctl {

void TMsgDrawGrid::WndProc(vcl::TMessage& m) {
    TGridMouseMsgEvent* mouse = nullptr;
    TGridKeyMsgEvent* key = nullptr;
    switch (m.Msg) {
        case WM_LBUTTONDOWN: mouse = &OnLButtonDown; break;
        case WM_LBUTTONUP: mouse = &OnLButtonUp; break;
        case WM_RBUTTONDOWN: mouse = &OnRButtonDown; break;
        case WM_RBUTTONUP: mouse = &OnRButtonUp; break;
        case WM_KEYDOWN: key = &OnKeyDown2; break;
        case WM_KEYUP: key = &OnKeyUp2; break;
        default: break;
    }
    bool handled = false;
    if (mouse && *mouse) {
        handled = true;
        (*mouse)(this, m.LParamLo(), m.LParamHi(), &handled);
    } else if (key && *key) {
        handled = true;
        (*key)(this, static_cast<DWORD>(m.WParam), &handled);
    }
    if (handled) {
        m.Result = 0;
        return;
    }
    vcl::TDrawGrid::WndProc(m);
}

void TMsgDrawGrid::ColWidthsChanged() {
    // The base runs first, so the handler sees the grid's own reaction finished.
    vcl::TDrawGrid::ColWidthsChanged();
    if (OnColWidthsChanged) OnColWidthsChanged(this);
}

void TMsgDrawGrid::Paint() {
    vcl::TDrawGrid::Paint();
    if (OnPainted) OnPainted(this);
}

}  // namespace zqctl
