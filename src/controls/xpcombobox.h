// TXPComboBox: the combo box with the flat frame and a drop button drawn in the set's blue,
// hot and pressed by the mouse. Before Windows 5.1 it is a plain combo box.
#pragma once

#include "vcl/stdctrls.h"

namespace zqctl {

// States of the drawn drop button.
enum XPComboState { cbsNormal = 0, cbsPressed = 1, cbsHot = 2 };

// Draws the drop button over the system's: button is the rectangle the combo box reports for
// its button, color the combo box's own colour (the top and left edge of the edit part are
// painted over with it).
void DrawXPComboButton(win::HDC dc, const win::RECT& button, int state, win::COLORREF color);

class TXPComboBox : public vcl::TComboBox {
public:
    explicit TXPComboBox(vcl::TComponent* AOwner) : vcl::TComboBox(AOwner) {}
    ~TXPComboBox() override = default;
    const char* ClassName() const override { return "TXPComboBox"; }

    int ButtonState() const { return state_; }
    bool Tracking() const { return tracking_; }
    void WndProc(vcl::TMessage& Message) override;

    // The Windows version as major x 10000 + minor, read once for all combo boxes.
    static int WindowsVersion();
    // Replaces the version read from the system (tests of the older look); 0 reads it again.
    static void SetWindowsVersion(int version);

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void DrawButton();

private:
    bool flat() const { return WindowsVersion() >= 50001; }
    void setState(int s);
    void repaintNow();
    int state_ = cbsNormal;
    bool tracking_ = false;
};

}  // namespace zqctl
