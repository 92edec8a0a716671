// TXPRadioButton: the radio button that draws a small circle with an anti-aliased outline, a
// shaded face per look and a green dot while checked, followed by its caption.
#pragma once

#include "controls/xpbutton_look.h"
#include "vcl/stdctrls.h"

namespace zqctl {

// A Wu line with a 16-bit error accumulator blending with the pixels already on the context;
// the end points are set exactly.
void DrawAntialiasedLine(win::HDC dc, int x0, int y0, int x1, int y1, win::COLORREF color);
// The closed twelve-sided outline of a circle of radius r around (cx, cy).
void DrawRadioCircle(win::HDC dc, int cx, int cy, int r, win::COLORREF color);
// The 13 x 13 face picture of a look (Normal, Hot, Pressed) at (x, y); 0 entries leave the
// pixel as it is.
void DrawRadioFace(win::HDC dc, int x, int y, XPLook look);
// The 5 x 5 dot with its top-left corner at (x, y).
void DrawRadioDot(win::HDC dc, int x, int y, bool enabled);
// Entry (x, y) of a face picture (0 = transparent).
win::COLORREF RadioFacePixel(XPLook look, int x, int y);

class TXPRadioButton : public vcl::TRadioButton {
public:
    explicit TXPRadioButton(vcl::TComponent* AOwner) : vcl::TRadioButton(AOwner) {}
    const char* ClassName() const override { return "TXPRadioButton"; }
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
