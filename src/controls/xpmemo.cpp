/*
 * Adds the flat frame to a memo, painting it after the base's non-client paint so that it stays on
 * top.
 */
#include "controls/xpmemo.h"

#include "controls/flatframe.h"

namespace zqctl {

void TXPMemo::CreateParams(vcl::TCreateParams& p) {
    vcl::TMemo::CreateParams(p);
    FlatFrameParams(p);
}

void TXPMemo::WndProc(vcl::TMessage& m) {
    vcl::TMemo::WndProc(m);
    if (m.Msg == win::WM_NCPAINT && HandleAllocated()) PaintFlatFrame(Handle());
}

}  // namespace zqctl
