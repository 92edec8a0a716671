// Buttons: the speed button (a windowless button with a glyph, grouped buttons stay down).
#pragma once

#include "vcl/controls.h"

namespace vcl {

enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };

// GroupIndex 0: a plain button. Buttons of one parent with the same GroupIndex work as a
// group: a click puts one down and the others up; with AllowAllUp a click on the down one
// puts it up. Flat draws the frame only while the mouse is over the button.
class TSpeedButton : public TGraphicControl {
public:
    explicit TSpeedButton(TComponent* AOwner);
    ~TSpeedButton() override;
    const char* ClassName() const override { return "TSpeedButton"; }
    int GroupIndex() const { return groupIndex_; }
    void SetGroupIndex(int v);
    bool AllowAllUp() const { return allowAllUp_; }
    void SetAllowAllUp(bool v);
    bool Down() const { return down_; }
    void SetDown(bool v);
    bool Flat() const { return flat_; }
    void SetFlat(bool v);
    // Up to four pictures side by side: up, disabled, down, down in a group.
    TBitmap* Glyph() const { return glyph_.get(); }
    void SetGlyph(TBitmap* b);
    int NumGlyphs() const { return numGlyphs_; }
    void SetNumGlyphs(int v);
    TButtonState State() const { return state_; }
    void WndProc(TMessage& Message) override;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    void updateExclusive();
    int groupIndex_ = 0;
    bool allowAllUp_ = false, down_ = false, flat_ = false, dragging_ = false, mouseIn_ = false;
    std::unique_ptr<TBitmap> glyph_;
    int numGlyphs_ = 1;
    TButtonState state_ = bsUp;
};

}  // namespace vcl
