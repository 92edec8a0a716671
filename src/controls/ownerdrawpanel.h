// TOwnerDrawPanel: a panel whose whole surface its form paints, and whose left button, cursor,
// hit-test and size-limit messages its form may take over through events.
#pragma once

#include "vcl/extctrls.h"

namespace zqctl {

using TOwnerDrawEvent = vcl::Event<void(vcl::TObject* Sender, win::HDC hDC, win::RECT* pRect)>;
using TPanelMouseEvent = vcl::Event<void(vcl::TObject* Sender, int x, int y)>;
using TPanelSetCursorEvent = vcl::Event<void(vcl::TObject* Sender, int iHitTest, bool* pbHandled)>;
using TPanelNcHittestEvent = vcl::Event<void(vcl::TObject* Sender, int x, int y, win::LRESULT* piResult)>;
using TPanelMinMaxEvent = vcl::Event<void(vcl::TObject* Sender, win::MINMAXINFO* pmmi)>;

class TOwnerDrawPanel : public vcl::TPanel {
public:
    explicit TOwnerDrawPanel(vcl::TComponent* AOwner) : vcl::TPanel(AOwner) {}
    const char* ClassName() const override { return "TOwnerDrawPanel"; }

    TOwnerDrawEvent OnDraw;
    TPanelMouseEvent OnLButtonDown;
    TPanelMouseEvent OnLButtonUp;
    TPanelSetCursorEvent OnSetCursor;
    TPanelNcHittestEvent OnNcHittest;
    TPanelMinMaxEvent OnGetMinMaxInfo;

protected:
    void WndProc(vcl::TMessage& Message) override;
    // Paints the whole panel into the paint context: OnDraw, or a plain fill in Color.
    void OnPaint(win::HDC dc);
};

}  // namespace zqctl
