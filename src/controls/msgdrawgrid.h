// TMsgDrawGrid: the draw grid whose mouse buttons and keys a form may take over through events
// with a Handled flag, and which tells after its column widths changed and after it painted.
#pragma once

#include "vcl/grids.h"

namespace zqctl {

using TGridMouseMsgEvent = vcl::Event<void(vcl::TObject* Sender, int x, int y, bool* pHandled)>;
using TGridKeyMsgEvent = vcl::Event<void(vcl::TObject* Sender, win::DWORD dwKey, bool* pHandled)>;

class TMsgDrawGrid : public vcl::TDrawGrid {
public:
    explicit TMsgDrawGrid(vcl::TComponent* AOwner) : vcl::TDrawGrid(AOwner) {}
    const char* ClassName() const override { return "TMsgDrawGrid"; }

    // The Handled flag starts true: a handler that leaves it swallows the message (result 0,
    // no selection change, no VCL mouse or key event); clearing it lets the grid go on. x and
    // y are the low and high words of lParam read unsigned, so a point left of or above the
    // grid under capture arrives as a large number.
    TGridMouseMsgEvent OnLButtonDown;
    TGridMouseMsgEvent OnLButtonUp;
    TGridMouseMsgEvent OnRButtonDown;
    TGridMouseMsgEvent OnRButtonUp;
    TGridKeyMsgEvent OnKeyDown2;
    TGridKeyMsgEvent OnKeyUp2;
    vcl::TNotifyEvent OnColWidthsChanged;
    vcl::TNotifyEvent OnPainted;

    void WndProc(vcl::TMessage& Message) override;

protected:
    void ColWidthsChanged() override;
    void Paint() override;
};

}  // namespace zqctl
