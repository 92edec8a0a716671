// TXPImgEdit: a one-line text field drawn on a picture. The whole background is one image of an
// image list chosen by the field's state (normal, hot, editing, disabled); the text is drawn by
// the control over it, masked with a password character when one is set, the selection in the
// highlight colours. The system edit keeps the text, caret, selection and keys.
//
// With a password character the field keeps its clear text to itself: copying, cutting and
// dragging the selection are refused, and the masked copy drawn on screen is wiped after each
// paint.
#pragma once

#include <memory>

#include "vcl/controls.h"
#include "vcl/stdctrls.h"

namespace zqctl {

class TXPImgEdit : public vcl::TMemo {
public:
    explicit TXPImgEdit(vcl::TComponent* AOwner);
    ~TXPImgEdit() override;
    const char* ClassName() const override { return "TXPImgEdit"; }

    vcl::TCustomImageList* Images() const { return images_; }
    void SetImages(vcl::TCustomImageList* v);
    int ImageNormal() const { return imageNormal_; }
    void SetImageNormal(int v);
    int ImageHover() const { return imageHover_; }
    void SetImageHover(int v);
    int ImageDisable() const { return imageDisable_; }
    void SetImageDisable(int v);
    int ImageEditting() const { return imageEditting_; }
    void SetImageEditting(int v);
    int ClientRectLeft() const { return clientRectLeft_; }
    void SetClientRectLeft(int v);
    int ClientRectTop() const { return clientRectTop_; }
    void SetClientRectTop(int v);
    char PasswordChar() const { return passwordChar_; }
    void SetPasswordChar(char v);
    vcl::TColor HighlightTextColor() const { return highlightTextColor_; }
    void SetHighlightTextColor(vcl::TColor v);
    vcl::TColor HighlightBKColor() const { return highlightBkColor_; }
    void SetHighlightBKColor(vcl::TColor v);

    bool Tracking() const { return tracking_; }
    bool Editing() const { return editing_; }
    // The picture index the next paint draws.
    int CurrentImage() const;

    // Overwrites the text held by the edit before emptying it (password fields, when done).
    void WipeText();

    void WndProc(vcl::TMessage& Message) override;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void Change() override;
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    void OnPaint(win::HDC dc);
    void DrawCaption(win::HDC dc);
    void ImageListChange(vcl::TObject* Sender);

private:
    void repaintNow();
    void setEditing(bool on);

    vcl::TCustomImageList* images_ = nullptr;
    std::unique_ptr<vcl::TChangeLink> link_;
    int imageNormal_ = 0, imageHover_ = 0, imageDisable_ = 0, imageEditting_ = 0;
    int clientRectLeft_ = 0, clientRectTop_ = 0;
    char passwordChar_ = 0;
    vcl::TColor highlightTextColor_ = vcl::clHighlightText;
    vcl::TColor highlightBkColor_ = vcl::clHighlight;
    bool tracking_ = false, editing_ = false;
};

// Overwrites the bytes of a text that held a secret, then empties it.
void WipeString(vcl::String& s);

}  // namespace zqctl
