// TXPTabControl: the tab control painted like the page control (grey inactive tabs, centred
// captions), white by default, which remembers the tab the last left press hit.
#pragma once

#include "vcl/comctrls.h"

namespace zqctl {

class TXPTabControl : public vcl::TTabControl {
public:
    explicit TXPTabControl(vcl::TComponent* AOwner);
    ~TXPTabControl() override = default;
    const char* ClassName() const override { return "TXPTabControl"; }
    // The index of the tab the last left press hit; -1 before any.
    int TabClicking() const { return fGetTabClicking(); }
    void WndProc(vcl::TMessage& Message) override;

protected:
    int fGetTabClicking() const { return clicked_ - 1; }
    void OnPaint(win::HDC dc);

private:
    int clicked_ = 0;
};

}  // namespace zqctl
