// TXPRichEdit: the rich edit with the flat frame while its border style is bsSingle.
#pragma once

#include "vcl/richedit.h"

namespace zqctl {

class TXPRichEdit : public vcl::TRichEdit {
public:
    explicit TXPRichEdit(vcl::TComponent* AOwner) : vcl::TRichEdit(AOwner) {}
    const char* ClassName() const override { return "TXPRichEdit"; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
};

}  // namespace zqctl
