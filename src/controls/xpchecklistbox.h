// TXPCheckListBox: the check-list box with the flat frame.
#pragma once

#include "vcl/checklst.h"

namespace zqctl {

class TXPCheckListBox : public vcl::TCheckListBox {
public:
    explicit TXPCheckListBox(vcl::TComponent* AOwner) : vcl::TCheckListBox(AOwner) {}
    const char* ClassName() const override { return "TXPCheckListBox"; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
};

}  // namespace zqctl
