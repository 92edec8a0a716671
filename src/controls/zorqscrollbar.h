// TZorqScrollBar: the scroll bar whose face the form may paint.
#pragma once

#include "vcl/stdctrls.h"

namespace zqctl {

using TScrollDrawEvent = vcl::Event<void(vcl::TObject* Sender, win::HDC hDC, win::RECT* pRect)>;

class TZorqScrollBar : public vcl::TScrollBar {
public:
    explicit TZorqScrollBar(vcl::TComponent* AOwner) : vcl::TScrollBar(AOwner) {}
    const char* ClassName() const override { return "TZorqScrollBar"; }
    // When set, paints the whole bar (0, 0, Width, Height) instead of the system.
    TScrollDrawEvent OnDraw;
    void WndProc(vcl::TMessage& Message) override;
};

}  // namespace zqctl
