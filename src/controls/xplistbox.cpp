/*
 * Passes messages to the stock list box first, then paints the flat frame after a non-client paint
 * or reports a scroll. Item drawing takes the other path: with OnDrawItem2 set and an owner-draw
 * style, the message is answered before the base sees it.
 */
#include "controls/xplistbox.h"

#include "controls/flatframe.h"

using namespace win;

namespace zqctl {

vcl::TOwnerDrawState OwnerDrawStateOf(UINT s) {
    vcl::TOwnerDrawState st;
    // Bit i becomes set member i, so 0x11 yields the members with ordinals 0 and 4; higher bits
    // are dropped.
    for (int i = 0; i <= static_cast<int>(vcl::odComboBoxEdit); ++i)
        if (s & (1u << i)) st << static_cast<vcl::TOwnerDrawStateItem>(i);
    return st;
}

void TXPListBox::CreateParams(vcl::TCreateParams& p) {
    vcl::TListBox::CreateParams(p);
    FlatFrameParams(p);
}

void TXPListBox::WndProc(vcl::TMessage& m) {
    if ((m.Msg == WM_DRAWITEM || m.Msg == CN_DRAWITEM) && Style() != vcl::lbStandard && OnDrawItem2) {
        auto* d = reinterpret_cast<const DRAWITEMSTRUCT*>(m.LParam);
        if (d && d->CtlType == ODT_LISTBOX && HandleAllocated() && d->hwndItem == Handle()) {
            vcl::TRect r(d->rcItem.left, d->rcItem.top, d->rcItem.right, d->rcItem.bottom);
            OnDrawItem2(this, d->hDC, static_cast<int>(d->itemID), r, OwnerDrawStateOf(d->itemState));
        }
        // Answered even when the checks above fail, so the base does not draw the item as well.
        m.Result = 1;
        return;
    }
    vcl::TListBox::WndProc(m);
    switch (m.Msg) {
        case WM_NCPAINT:
            if (HandleAllocated()) PaintFlatFrame(Handle());
            break;
        case WM_HSCROLL:
            if (OnHScroll) OnHScroll(this, m.WParamLo(), m.WParamHi());
            break;
        case WM_VSCROLL:
            if (OnVScroll) OnVScroll(this, m.WParamLo(), m.WParamHi());
            break;
        default: break;
    }
}

}  // namespace zqctl
