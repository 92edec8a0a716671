/*
 * Adjusts the creation parameters for a flat frame and paints that frame after the inherited
 * WM_NCPAINT handling.
 */
#include "controls/xptreeview.h"

#include "controls/flatframe.h"

namespace zqctl {

void TXPTreeView::CreateParams(vcl::TCreateParams& p) {
    vcl::TTreeView::CreateParams(p);
    FlatFrameParams(p);
}

void TXPTreeView::WndProc(vcl::TMessage& m) {
    vcl::TTreeView::WndProc(m);
    if (m.Msg == win::WM_NCPAINT && HandleAllocated()) PaintFlatFrame(Handle());
}

}  // namespace zqctl
