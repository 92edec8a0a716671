// TXPStringGrid: the string grid with the flat frame that paints itself: fixed bands in
// FixedColor, grey grid lines whatever the line options, and its current cell (or row with
// goRowSelect) in the highlight colour.
#pragma once

#include "vcl/grids.h"

namespace zqctl {

class TXPStringGrid : public vcl::TStringGrid {
public:
    explicit TXPStringGrid(vcl::TComponent* AOwner) : vcl::TStringGrid(AOwner) {}
    const char* ClassName() const override { return "TXPStringGrid"; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void OnPaint(win::HDC dc);
};

}  // namespace zqctl
