// TXPTreeView: the tree view with the flat frame.
#pragma once

#include "vcl/comctrls.h"

namespace zqctl {

class TXPTreeView : public vcl::TTreeView {
public:
    explicit TXPTreeView(vcl::TComponent* AOwner) : vcl::TTreeView(AOwner) {}
    ~TXPTreeView() override = default;
    const char* ClassName() const override { return "TXPTreeView"; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
};

}  // namespace zqctl
