/*
 * Adds the flat frame's window styles on creation and repaints the frame after the base class has
 * handled WM_NCPAINT.
 */
#include "controls/xpchecklistbox.h"

#include "controls/flatframe.h"

namespace zqctl {

void TXPCheckListBox::CreateParams(vcl::TCreateParams& p) {
    vcl::TCheckListBox::CreateParams(p);
    FlatFrameParams(p);
}

void TXPCheckListBox::WndProc(vcl::TMessage& m) {
    vcl::TCheckListBox::WndProc(m);
    if (m.Msg == win::WM_NCPAINT && HandleAllocated()) PaintFlatFrame(Handle());
}

}  // namespace zqctl
