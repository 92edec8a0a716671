/*
 * While the border is bsSingle, adjusts the creation parameters for a flat frame and paints it
 * after the inherited WM_NCPAINT handling.
 */
#include "controls/xprichedit.h"

#include "controls/flatframe.h"

namespace zqctl {

void TXPRichEdit::CreateParams(vcl::TCreateParams& p) {
    vcl::TRichEdit::CreateParams(p);
    if (BorderStyle() == vcl::bsSingle) FlatFrameParams(p);
}

void TXPRichEdit::WndProc(vcl::TMessage& m) {
    vcl::TRichEdit::WndProc(m);
    if (m.Msg == win::WM_NCPAINT && BorderStyle() == vcl::bsSingle && HandleAllocated()) PaintFlatFrame(Handle());
}

}  // namespace zqctl
