// TXPCheckBox: the check box that draws itself, a 13 x 13 box in one of four looks with a green
// check mark and the caption to its right, or one picture per look and check state.
#pragma once

#include <memory>

#include "controls/xpbutton_look.h"
#include "vcl/stdctrls.h"

namespace zqctl {

class TXPCheckBox : public vcl::TCheckBox {
public:
    explicit TXPCheckBox(vcl::TComponent* AOwner);
    ~TXPCheckBox() override;
    const char* ClassName() const override { return "TXPCheckBox"; }

    vcl::TCustomImageList* Images() const { return images_; }
    void SetImages(vcl::TCustomImageList* v);
    int ImageNormal() const { return idx_[0]; }
    void SetImageNormal(int v) { setIndex(0, v); }
    int ImageHover() const { return idx_[1]; }
    void SetImageHover(int v) { setIndex(1, v); }
    int ImageDown() const { return idx_[2]; }
    void SetImageDown(int v) { setIndex(2, v); }
    int ImageDisable() const { return idx_[3]; }
    void SetImageDisable(int v) { setIndex(3, v); }
    int ImageChecked() const { return idx_[4]; }
    void SetImageChecked(int v) { setIndex(4, v); }
    int ImageCheckedHover() const { return idx_[5]; }
    void SetImageCheckedHover(int v) { setIndex(5, v); }
    int ImageCheckedDown() const { return idx_[6]; }
    void SetImageCheckedDown(int v) { setIndex(6, v); }
    int ImageCheckedDisable() const { return idx_[7]; }
    void SetImageCheckedDisable(int v) { setIndex(7, v); }

    // The check state under the names the dialogs use; setting it fires OnClick as in the VCL.
    bool GetChecked() const { return Checked(); }

    XPLook CurrentLook() const;
    bool Entered() const { return entered_; }

    void WndProc(vcl::TMessage& Message) override;

protected:
    void Notification(vcl::TComponent* AComponent, vcl::TOperation Operation) override;
    void OnPaint(win::HDC dc);
    void DrawCaption(win::HDC dc);
    void ImageListChange(vcl::TObject*) {}

private:
    void setIndex(int i, int v);
    void repaintNow();
    void setEntered(bool on, bool invalidate);

    vcl::TCustomImageList* images_ = nullptr;
    std::unique_ptr<vcl::TChangeLink> link_;
    int idx_[8] = {};
    bool tracking_ = false, pressed_ = false, entered_ = false;
};

}  // namespace zqctl
