// TXPListView: the list view with the flat frame, full-row selection, a flat-painted header
// (report style from creation on), and double-click and scroll events; a scroll handler may
// stop the scrolling.
#pragma once

#include "vcl/comctrls.h"

namespace zqctl {

using TLVDblClkEvent = vcl::Event<void(int X, int Y)>;
using TLVScrollEvent = vcl::Event<void(win::UINT uSBCode, win::UINT uPos, win::HWND hScroll, bool* pbHandled)>;

// Paints a list-view header window as the set draws it: white ground, a frame-colour bottom
// row, each item's text within 6 pixels of its edges and a separator at its right edge.
void EraseXPListHeader(win::HWND header, win::HDC dc);
void PaintXPListHeader(win::HWND header, win::HDC dc);

class TXPListView : public vcl::TListView {
public:
    explicit TXPListView(vcl::TComponent* AOwner) : vcl::TListView(AOwner) {}
    ~TXPListView() override = default;
    const char* ClassName() const override { return "TXPListView"; }

    TLVDblClkEvent OnLButtonDblClk;
    TLVScrollEvent OnVScroll;
    TLVScrollEvent OnHScroll;

    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void CreateWindowDone() override;

private:
    bool styled_ = false;
};

}  // namespace zqctl
