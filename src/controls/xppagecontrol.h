// TXPPageControl: the page control that paints its own tabs and page border, white by default.
// The tab painting is shared with TXPTabControl, which differs only in the inactive tabs' fill
// and in where and how the captions go.
#pragma once

#include "vcl/comctrls.h"

namespace zqctl {

// Channel-wise blend of c towards (tr, tg, tb) with the weight k / n (integer division).
win::COLORREF XPTabBlend(win::COLORREF c, int tr, int tg, int tb, int k, int n);

// The colours the tabs take from the parent's colour P.
struct XPTabColors {
    win::COLORREF P, E1, E2, N1, N2, H1, H2;
};
XPTabColors XPTabColorsOf(win::COLORREF parent);

// Paints the whole tab row and page border of c: the page control's look, or with tabControl
// the tab control's (grey inactive tabs, captions centred in their tabs).
void PaintXPTabs(vcl::TCustomTabControl* c, win::HDC dc, bool tabControl);

class TXPPageControl : public vcl::TPageControl {
public:
    explicit TXPPageControl(vcl::TComponent* AOwner);
    ~TXPPageControl() override = default;
    const char* ClassName() const override { return "TXPPageControl"; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void OnPaint(win::HDC dc);
};

}  // namespace zqctl
