// The two small pop-up layers of the order panels: the nine volume buttons shown under or
// over a volume edit, and the digit keyboard whose keys are dealt anew at every opening.
// Both talk to their owning form with SendMessage.
#pragma once

#include <functional>

#include "vcl/forms.h"

namespace zqctl {
class TXPButton;
}

// Messages of the layers to their form (the main window's header has its own names for some).
namespace opforms {
constexpr win::UINT UM_VOLUME_PICKED = win::WM_USER + 4000;  // wParam the volume
constexpr win::UINT UM_SOFTKEY_CHAR = win::WM_USER + 4001;   // wParam the character (8 back), lParam the anchor
constexpr win::UINT UM_SOFTKEY_LEFT = win::WM_USER + 4002;   // lParam the anchor
}  // namespace opforms

// "数量选择九宫格": nine buttons 26 x 25, a child of its panel, hidden until PopupFor.
class TVolumeSelectLayer : public vcl::TForm {
public:
    explicit TVolumeSelectLayer(vcl::TWinControl* panel);
    const char* ClassName() const override { return "TVolumeSelectLayer"; }
    // alignment 0 left edges, 1 right edges, other centred; above: over the anchor, else under.
    void PopupFor(vcl::TControl* anchor, int alignment, bool above);
    void OnVolButtonClick(vcl::TObject* sender);
    zqctl::TXPButton* Buttons[9] = {};

private:
    vcl::TWinControl* panel_;
};

// "软键盘": ten digit buttons 33 x 25 and "←退格" 67 x 25, a top-level window.
class TSoftKeyLayer : public vcl::TForm {
public:
    explicit TSoftKeyLayer(vcl::TWinControl* form);
    const char* ClassName() const override { return "TSoftKeyLayer"; }
    // Deals the digits (seeded with the tick), places the keyboard at the anchor's left edge,
    // vertically centred on it (never above the screen), topmost, focus on a digit.
    void PopupFor(vcl::TWinControl* control, vcl::TControl* anchor);
    void OnNumButtonClick(vcl::TObject* sender);
    void OnNumButtonExit(vcl::TObject* sender);
    zqctl::TXPButton* Digits[10] = {};
    zqctl::TXPButton* Back = nullptr;
    // The millisecond tick of the deal (GetTickCount by default).
    std::function<unsigned()> tick;
    // The image the keyboard was last shown for: what its messages carry in lParam.
    vcl::TControl* Anchor() const { return anchor_; }

private:
    vcl::TWinControl* form_;
    vcl::TControl* anchor_ = nullptr;
};

// The base of the trade dialogs: tells the main window when one opens (WM_USER+1607) and
// closes (WM_USER+1608), wParam the dialog, lParam its window. 1608 goes exactly once: from
// FormClose, or from the destructor when the dialog never closed.
class TPopupDlg : public vcl::TForm {
public:
    // mainWindow: where the notices go (null: Application's main form).
    TPopupDlg(vcl::TComponent* owner, win::HWND mainWindow = nullptr);
    ~TPopupDlg() override;
    const char* ClassName() const override { return "TPopupDlg"; }
    void FormCreate(vcl::TObject* sender);
    void FormClose(vcl::TObject* sender, vcl::TCloseAction& action);

private:
    win::HWND Target() const;
    win::HWND main_;
    bool opened_ = false, closed_ = false;
};
