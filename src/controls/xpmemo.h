// TXPMemo: the memo with the flat frame.
#pragma once

#include "vcl/stdctrls.h"

namespace zqctl {

class TXPMemo : public vcl::TMemo {
public:
    explicit TXPMemo(vcl::TComponent* AOwner) : vcl::TMemo(AOwner) {}
    const char* ClassName() const override { return "TXPMemo"; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
};

}  // namespace zqctl
