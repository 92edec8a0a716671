// TXPButton: the flat push button. Keeps everything of TButton but draws itself in one of five
// looks (normal, default, hot, pressed, disabled), in one face colour of its own, or as one
// picture of an image list per look.
#pragma once

#include <functional>

#include <memory>

#include "controls/xpbutton_look.h"
#include "vcl/stdctrls.h"

namespace zqctl {

using TDrawCaptionEvent = vcl::Event<void(vcl::TObject* Sender, win::HDC hDC, win::RECT* pRect)>;

class TXPButton : public vcl::TButton {
public:
    explicit TXPButton(vcl::TComponent* AOwner);
    ~TXPButton() override;
    const char* ClassName() const override { return "TXPButton"; }

    vcl::TCustomImageList* Images() const { return images_; }
    void SetImages(vcl::TCustomImageList* v);
    vcl::TColor FaceColor() const { return faceColor_; }
    void SetFaceColor(vcl::TColor v);
    int ImageNormal() const { return imageNormal_; }
    void SetImageNormal(int v);
    int ImageHover() const { return imageHover_; }
    void SetImageHover(int v);
    int ImageDown() const { return imageDown_; }
    void SetImageDown(int v);
    int ImageDisable() const { return imageDisable_; }
    void SetImageDisable(int v);
    TDrawCaptionEvent OnDrawCaption;

    // The look the next paint chooses (for the forms and tests that ask).
    XPLook CurrentLook() const;
    bool Tracking() const { return tracking_; }
    bool Pressed() const { return pressed_; }
    bool Entered() const { return entered_; }

    void WndProc(vcl::TMessage& Message) override;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    virtual void DrawCaption(win::HDC dc);
    void OnPaint(win::HDC dc);
    void DrawImage(win::HDC dc, int index);
    void ImageListChange(vcl::TObject* Sender);

private:
    void repaintNow();
    void drawLook(win::HDC dc, bool memory);

    vcl::TCustomImageList* images_ = nullptr;
    std::unique_ptr<vcl::TChangeLink> link_;
    vcl::TColor faceColor_;
    int imageNormal_ = 0, imageHover_ = 0, imageDown_ = 0, imageDisable_ = 0;
    bool tracking_ = false, pressed_ = false, entered_ = false;
};

// Shared by the drawn buttons: the low five style bits (the button type) replaced by
// BS_OWNERDRAW.
inline win::LONG_PTR OwnerDrawButtonStyle(win::LONG_PTR style) { return (style & ~0x1F) | 0xB; }
// Fills the rectangle with the brush the parent gives for buttons (WM_CTLCOLORBTN), or with the
// parent's colour when it gives none.
void FillButtonBackground(vcl::TWinControl* control, win::HDC dc, const win::RECT& r);
// Asks for the leave notice of the window (hover time left to the system).
void TrackLeave(win::HWND w);
// The hot (tracking) and pressed state of a drawn button from its mouse messages (move, left
// button down and up, leave): true when the control must repaint.
// The messages every drawn button answers alike: the owner-draw style at WM_CREATE and in
// BM_SETSTYLE, WM_PAINT through paint, no background erase. True when the message is done.
bool DrawnButtonMessage(vcl::TWinControl* control, vcl::TMessage& m, const std::function<void(win::HDC)>& paint);
bool TrackMouseLook(const vcl::TMessage& m, int width, int height, win::HWND w, bool& tracking, bool& pressed);

}  // namespace zqctl
