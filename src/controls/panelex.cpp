/*
 * Diverts WM_WINDOWPOSCHANGED to an event when one is set; other messages reach vcl::TPanel
 * unchanged.
 */
#include "controls/panelex.h"

namespace zqctl {

void TPanelEx::WndProc(vcl::TMessage& m) {
    if (m.Msg == win::WM_WINDOWPOSCHANGED && OnPosChanged) {
        OnPosChanged(this, reinterpret_cast<win::WINDOWPOS*>(m.LParam));
        return;
    }
    vcl::TPanel::WndProc(m);
}

}  // namespace zqctl
