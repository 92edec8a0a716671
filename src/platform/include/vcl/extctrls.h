// ExtCtrls: the timer, panels, bevels, splitters, paint boxes and images.
#pragma once

#include "vcl/controls.h"

namespace vcl {

// OnTimer runs from WM_TIMER on a hidden window of its own. Setting Interval to its value
// does nothing (a running timer keeps counting); a new Interval restarts a running timer
// from 0; Enabled = true starts a stopped timer from 0 and leaves a running one alone;
// Interval 0 means no timer.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    const char* ClassName() const override { return "TTimer"; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned v);
    TNotifyEvent OnTimer;

protected:
    virtual void Timer();

private:
    void updateTimer();
    win::HWND window_ = nullptr;
    bool enabled_ = true;
    unsigned interval_ = 1000;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// Draws a 3-D frame of width pixels inside r: top and left in topColor, bottom and right in
// bottomColor; r shrinks by the frame.
void Frame3D(TCanvas* canvas, TRect& r, TColor topColor, TColor bottomColor, int width);

class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* AOwner);
    const char* ClassName() const override { return "TCustomPanel"; }
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut v);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut v);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v);
    TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TBorderStyle v);

protected:
    void CreateParams(TCreateParams& Params) override;
    void AdjustClientRect(TRect& r) override;
    void Paint() override;

private:
    TAlignment alignment_ = taCenter;
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TBorderStyle borderStyle_ = bsNone;
};

class TPanel : public TCustomPanel {
public:
    explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}
    const char* ClassName() const override { return "TPanel"; }
};

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* AOwner);
    const char* ClassName() const override { return "TBevel"; }
    TBevelShape Shape() const { return shape_; }
    void SetShape(TBevelShape v);
    TBevelStyle Style() const { return style_; }
    void SetStyle(TBevelStyle v);

protected:
    void Paint() override;

private:
    TBevelShape shape_ = bsBox;
    TBevelStyle style_ = bsLowered;
};

enum TResizeStyle { rsNone, rsLine, rsUpdate, rsPattern };
using TCanResizeEvent = Event<void(TObject* Sender, int& NewSize, bool& Accept)>;

// Resizes the control it sits against (the visible neighbour on the side of its Align)
// within MinSize on both sides.
class TSplitter : public TGraphicControl {
public:
    explicit TSplitter(TComponent* AOwner);
    const char* ClassName() const override { return "TSplitter"; }
    int MinSize = 30;
    bool Beveled = false;
    TResizeStyle ResizeStyle = rsPattern;
    TCanResizeEvent OnCanResize;
    TNotifyEvent OnMoved;
    // Sets Align and the matching split cursor (crHSplit or crVSplit).
    void SetAlignSplit(TAlign a);

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    TControl* findControl();
    int calcSize(int x, int y);
    void drawLine();
    void applySize();
    TControl* control_ = nullptr;
    TPoint downPos_;
    int oldSize_ = 0, newSize_ = 0, maxSize_ = 0, split_ = 0;
    bool lineVisible_ = false;
    TPoint linePos_;
};

class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* AOwner);
    const char* ClassName() const override { return "TPaintBox"; }
    TNotifyEvent OnPaint;

protected:
    void Paint() override;
};

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    ~TImage() override;
    const char* ClassName() const override { return "TImage"; }
    TPicture* Picture() const { return picture_.get(); }
    void SetPicture(TPicture* p) { picture_->Assign(p); }
    // The bitmap's canvas (an empty picture gets a bitmap of the image's size first).
    TCanvas* Canvas();
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);

protected:
    void Paint() override;

private:
    void pictureChanged();
    TRect destRect() const;
    std::unique_ptr<TPicture> picture_;
    bool stretch_ = false, center_ = false, transparent_ = false, autoSize_ = false;
};

}  // namespace vcl
