// TXPListBox: the list box with the flat frame, scroll events after the list has scrolled, and
// an owner-draw event that takes the drawing over from the VCL's OnDrawItem.
#pragma once

#include "vcl/stdctrls.h"

namespace zqctl {

using TScrollMsgEvent = vcl::Event<void(vcl::TObject* Sender, win::UINT uSBCode, win::UINT uPos)>;
using TDrawItem2Event =
    vcl::Event<void(vcl::TObject* Sender, win::HDC hDC, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State)>;

class TXPListBox : public vcl::TListBox {
public:
    explicit TXPListBox(vcl::TComponent* AOwner) : vcl::TListBox(AOwner) {}
    const char* ClassName() const override { return "TXPListBox"; }

    TScrollMsgEvent OnHScroll;
    TScrollMsgEvent OnVScroll;
    TDrawItem2Event OnDrawItem2;

    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
};

// The system owner-draw state bits as the VCL state set, bit for bit.
vcl::TOwnerDrawState OwnerDrawStateOf(win::UINT itemState);

}  // namespace zqctl
