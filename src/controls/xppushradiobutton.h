// TXPPushRadioButton: a radio button that looks like the flat push button and stays pressed
// while it is checked, so that a row of them works as a set of toggle buttons.
#pragma once

#include "controls/xpbutton.h"
#include "vcl/stdctrls.h"

namespace zqctl {

class TXPPushRadioButton : public vcl::TRadioButton {
public:
    explicit TXPPushRadioButton(vcl::TComponent* AOwner) : vcl::TRadioButton(AOwner) {}
    const char* ClassName() const override { return "TXPPushRadioButton"; }
    TDrawCaptionEvent OnDrawCaption;
    XPLook CurrentLook() const;
    void WndProc(vcl::TMessage& Message) override;

protected:
    void OnCreate() {}
    void OnPaint(win::HDC dc);
    void DrawCaption(win::HDC dc);

private:
    void repaintNow();
    bool tracking_ = false, pressed_ = false;
};

}  // namespace zqctl
