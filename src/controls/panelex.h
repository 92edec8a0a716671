// TPanelEx: the panel that hands its window-position change to an event.
#pragma once

#include "vcl/extctrls.h"

namespace zqctl {

using TPosChangedEvent = vcl::Event<void(vcl::TObject* Sender, win::WINDOWPOS* lpwndpos)>;

class TPanelEx : public vcl::TPanel {
public:
    explicit TPanelEx(vcl::TComponent* AOwner) : vcl::TPanel(AOwner) {}
    const char* ClassName() const override { return "TPanelEx"; }
    // When set, WM_WINDOWPOSCHANGED goes to it alone (the panel's own handling is skipped).
    TPosChangedEvent OnPosChanged;
    void WndProc(vcl::TMessage& Message) override;
};

}  // namespace zqctl
