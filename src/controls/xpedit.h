// TXPEdit: the edit with the double-ring flat frame (the sunken edge kept, its outer half in the
// frame colour and its inner half in the edit's own colour).
#pragma once

#include "vcl/stdctrls.h"

namespace zqctl {

class TXPEdit : public vcl::TEdit {
public:
    explicit TXPEdit(vcl::TComponent* AOwner) : vcl::TEdit(AOwner) {}
    const char* ClassName() const override { return "TXPEdit"; }
    void WndProc(vcl::TMessage& Message) override;
};

}  // namespace zqctl
