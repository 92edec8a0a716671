// TXPUpDown: the up-down drawn in the set's blue, with hot and pressed halves; a double click is
// a second press. Only the vertical orientation is drawn.
#pragma once

#include "vcl/comctrls.h"

namespace zqctl {

// Part states of the up-down: none, upper or lower part pressed, upper or lower part hot.
enum XPUpDownPart { udpNone = 0, udpUpPressed = 1, udpDownPressed = 2, udpUpHot = 3, udpDownHot = 4 };

// Draws the vertical up-down of w x h pixels in the given part state.
void DrawXPUpDown(win::HDC dc, int w, int h, int partState);
// The part of a coordinate along a length: 1 the first half, 2 the second, 0 the middle row
// of an odd length.
int XPUpDownPartAt(int pos, int length);

class TXPUpDown : public vcl::TUpDown {
public:
    explicit TXPUpDown(vcl::TComponent* AOwner) : vcl::TUpDown(AOwner) {}
    const char* ClassName() const override { return "TXPUpDown"; }
    int PartState() const { return partState_; }
    void WndProc(vcl::TMessage& Message) override;

protected:
    void OnCreate() {}
    void OnLButtonDown(int x, int y);
    void OnLButtonUp(int x, int y);
    void OnMouseMove(win::WPARAM keys, int x, int y);
    void OnMouseLeave();
    void OnPaint(win::HDC dc);

private:
    int partOf(int x, int y) const;
    void repaintNow();
    bool tracking_ = false;
    int partState_ = udpNone;
};

}  // namespace zqctl
