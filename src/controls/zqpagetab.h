// TZQPageTab: a one-row strip of titles drawn as sloped (trapezoid) tabs, with a spin button
// at each end that scrolls the row when the titles do not fit. One title is active: it is drawn
// in its own colours, centred, and choosing it raises OnTitleChange. At most 128 titles. The
// strip draws on its own canvas from its paint and at once from every setter.
#pragma once

#include <memory>

#include "vcl/classes.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"

namespace zqctl {

using TTitleChangeEvent = vcl::Event<void(vcl::TObject* Sender, int TabIndex)>;

class TZQPageTab : public vcl::TCustomControl {
public:
    static constexpr int kMaxTitles = 128;
    static constexpr int kNoSpin = 255, kSpinLeft = 0, kSpinRight = 1;

    explicit TZQPageTab(vcl::TComponent* AOwner);
    ~TZQPageTab() override;
    const char* ClassName() const override { return "TZQPageTab"; }

    vcl::TColor Color() const { return color_; }
    void SetColor(vcl::TColor v);
    vcl::TFont* Font() const { return font_.get(); }
    void SetFont(vcl::TFont* v);
    void SetFontColor(vcl::TColor v);
    vcl::TColor ActiveFontColor() const { return activeFontColor_; }
    void SetActiveFontColor(vcl::TColor v);
    vcl::TColor BorderColor() const { return borderColor_; }
    void SetBorderColor(vcl::TColor v);
    vcl::TColor ArrowColor() const { return arrowColor_; }
    void SetArrowColor(vcl::TColor v);
    vcl::TColor ButtonColor() const { return buttonColor_; }
    void SetButtonColor(vcl::TColor v);
    vcl::TColor ActiveButtonColor() const { return activeButtonColor_; }
    void SetActiveButtonColor(vcl::TColor v);
    int Slope() const { return slope_; }
    void SetSlope(int v);
    vcl::TStrings* Titles() const { return titles_.get(); }
    void SetTitles(vcl::TStrings* v);
    void ClearTitle();
    void AddTitle(const char* text);
    void SetActiveTabItem(int index);
    TTitleChangeEvent OnTitleChange;

    // Run-time state, for the forms and tests that ask.
    int FirstIndex() const { return first_; }
    int EndIndex() const { return end_; }
    int ActiveIndex() const { return active_; }
    int PressedSpin() const { return pressed_; }
    // Rectangle of title i (i = first - 1 is the sliver left of the first visible tab).
    win::RECT TitleRect(int i) const { return i >= -1 && i < kMaxTitles ? rects_[i + 1] : win::RECT{}; }
    int TitleWidth(int i) const { return i >= 0 && i < kMaxTitles ? widths_[i] : 0; }
    win::RECT LeftSpinRect() const { return leftSpin_; }
    win::RECT RightSpinRect() const { return rightSpin_; }

    void WndProc(vcl::TMessage& Message) override;

protected:
    void Paint() override;
    void CalculateTitlesWidth();
    void CalculateTabRects();
    void PaintSpinButtons();
    void PaintTitles();
    void PaintActiveTitle();

private:
    int titleCount() const;
    int fontPixels() const;
    void spinRects();
    bool canvasReady() const;
    void moveFirstToShow(int index);
    void leftPress(int x, int y);
    // The right edge a tab of index i needs to show in full with the given margin in slopes.
    bool passesRight(int i, int slopes) const;

    vcl::TColor color_;
    std::unique_ptr<vcl::TFont> font_;
    vcl::TColor activeFontColor_ = static_cast<vcl::TColor>(0xFF0000);
    vcl::TColor borderColor_ = static_cast<vcl::TColor>(0x808080);
    vcl::TColor arrowColor_ = static_cast<vcl::TColor>(0x000000);
    vcl::TColor buttonColor_ = static_cast<vcl::TColor>(0xC0C0C0);
    vcl::TColor activeButtonColor_ = static_cast<vcl::TColor>(0x000000);
    int slope_ = 4;
    std::unique_ptr<vcl::TStringList> titles_;

    int first_ = 0, end_ = 0, active_ = 0;
    int pressed_ = kNoSpin;
    win::RECT leftSpin_{}, rightSpin_{};
    win::POINT leftArrow_[3]{}, rightArrow_[3]{}, leftArrowDown_[3]{}, rightArrowDown_[3]{};
    win::RECT rects_[kMaxTitles + 1]{};
    int widths_[kMaxTitles]{};
};

// p percent (0..100) of the way from each channel of c towards 255.
win::COLORREF LightenColor(win::COLORREF c, int percent);

}  // namespace zqctl
