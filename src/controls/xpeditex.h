// TXPEditEx: the double-ringed edit with a digits-only switch, a text alignment, accept and
// cancel events, and the arrow keys and the mouse wheel handed to the parent window as step
// requests. TXPPriceEdit: the edit that takes a signed decimal number.
#pragma once

#include "controls/xpedit.h"

namespace zqctl {

// Posted to the parent by the number edits; wParam is the edit's window, lParam 0.
constexpr win::UINT UM_EDIT_ARROW_UP = win::WM_USER + 3000;    // Up arrow
constexpr win::UINT UM_EDIT_ARROW_DOWN = win::WM_USER + 3001;  // Down arrow
constexpr win::UINT UM_EDIT_STEP_UP = win::WM_USER + 3002;     // Right arrow, wheel forward
constexpr win::UINT UM_EDIT_STEP_DOWN = win::WM_USER + 3003;   // Left arrow, wheel back

class TXPEditEx : public TXPEdit {
public:
    explicit TXPEditEx(vcl::TComponent* AOwner) : TXPEdit(AOwner) {}
    const char* ClassName() const override { return "TXPEditEx"; }

    bool NumberOnly() const { return numberOnly_; }
    void SetNumberOnly(bool v) { numberOnly_ = v; }
    // 0 left, 1 right, 2 centre; a change recreates the window.
    int Alignment() const { return alignment_; }
    void SetAlignment(int v);
    // Raised on Enter (before the edit sees it) and on focus loss.
    vcl::TNotifyEvent OnAccept;
    // Raised on Esc.
    vcl::TNotifyEvent OnCancel;

    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;

private:
    void postStep(win::UINT msg);
    bool numberOnly_ = false;
    int alignment_ = 0;
};

class TXPPriceEdit : public vcl::TEdit {
public:
    explicit TXPPriceEdit(vcl::TComponent* AOwner) : vcl::TEdit(AOwner) {}
    const char* ClassName() const override { return "TXPPriceEdit"; }
    void WndProc(vcl::TMessage& Message) override;
};

}  // namespace zqctl
