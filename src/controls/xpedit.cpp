/*
 * Waits for the base class to handle WM_NCPAINT, then paints the frame over its result.
 */
#include "controls/xpedit.h"

#include "controls/flatframe.h"
#include "vcl/graphics.h"

namespace zqctl {

void TXPEdit::WndProc(vcl::TMessage& m) {
    vcl::TEdit::WndProc(m);
    if (m.Msg == win::WM_NCPAINT && HandleAllocated()) PaintFlatFrame(Handle(), true, vcl::ColorToRGB(Color()));
}

}  // namespace zqctl
