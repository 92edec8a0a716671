// The controls of the trade window's 修改密码 and 帮助及说明 pages, inside the function page
// beside the tree: shown by the login step, read into the session's facade before the
// window acts on them.
#pragma once

#include <functional>
#include <string>

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class TradeWindow;
class TradeWindowFacade;
namespace zqctl {
class TXPButton;
}

class TradePagesView {
public:
    TradePagesView(TradeWindow& frame, TradeWindowFacade& facade, vcl::TWinControl* page);
    // The page of a login step (23 the password page, 19 the help page; others none).
    void Show(int step, int x, int y, int width, int height);
    // The typed passwords into the facade (the edits are emptied by the facade's values).
    void ReadInputs();
    void Sync();
    void FocusOldPassword();

    vcl::TPanel* PanelPassword = nullptr;
    vcl::TComboBox* XPComboBoxPasswordKind = nullptr;
    vcl::TEdit *XPEditOldPassword = nullptr, *XPEditNewPassword = nullptr, *XPEditNewPassword2 = nullptr;
    zqctl::TXPButton* XPButton25 = nullptr;
    // The digit keypads beside the password edits and the bank page's two passwords: a click
    // pops the main window's digit keyboard up for the edit in the image's Tag.
    zqctl::TXPButton *ImageSoftKey8 = nullptr, *ImageSoftKey9 = nullptr, *ImageSoftKey10 = nullptr;
    zqctl::TXPButton *ImageSoftKeyBank1 = nullptr, *ImageSoftKeyBank2 = nullptr;
    // The main window's keyboard (the image's parent, the image); empty: none.
    std::function<void(vcl::TWinControl* parent, vcl::TControl* image)> popupSoftKeyboard;
    void ImageSoftKey2Click(vcl::TControl* image);
    vcl::TPanel* PanelHelp = nullptr;
    vcl::TLabel *Label38 = nullptr, *Label41 = nullptr;
    // 查询 (step 16).
    vcl::TPanel* PanelQueryPage = nullptr;
    vcl::TTabControl* XPTabControl2 = nullptr;
    zqctl::TXPButton* XPButton_Export = nullptr;
    vcl::TPanel* PanelQuery = nullptr;
    vcl::TLabel *LabelQueryStart = nullptr, *LabelQueryEnd = nullptr, *Label22 = nullptr;
    vcl::TEdit *XPEditQueryStart = nullptr, *XPEditQueryEnd = nullptr;
    vcl::TRadioButton *XPRadioButton6 = nullptr, *XPRadioButton7 = nullptr;
    zqctl::TXPButton *XPButton27 = nullptr, *XPButton36 = nullptr, *XPButtonCFMMC = nullptr;
    vcl::TMemo* XPMemo3 = nullptr;
    // 银期转帐 (step 17).
    vcl::TPanel* PanelBankPage = nullptr;
    vcl::TTabControl* XPTabControl3 = nullptr;
    vcl::TPanel *PanelBank = nullptr, *PanelBankTransfer = nullptr, *PanelBankRecords = nullptr,
                *PanelBankText = nullptr;
    vcl::TLabel *LabelBankNotice = nullptr, *PanelBank2 = nullptr, *PanelBank3 = nullptr, *LabelBankText = nullptr;
    vcl::TEdit *XPEditBank1 = nullptr, *XPEditBank2 = nullptr, *XPPriceEditBank2 = nullptr;
    vcl::TComboBox* XPComboBoxBank = nullptr;
    zqctl::TXPButton *XPButtonBank1 = nullptr, *XPButtonBank2 = nullptr, *XPButtonBank3 = nullptr,
                     *XPButtonBank4 = nullptr, *XPButtonBankQuery = nullptr;
    vcl::TMemo* XPMemoBank = nullptr;

private:
    void BuildQuery(vcl::TWinControl* page);
    void BuildBank(vcl::TWinControl* page);
    void LayoutQuery();
    void LayoutBank();
    // An edit whose typing goes straight into the facade under its name.
    vcl::TEdit* Edit(vcl::TWinControl* parent, const char* name, int x, int y, int w, bool secret);
    // The keypad image right of an edit, serving it.
    zqctl::TXPButton* KeypadImage(vcl::TEdit* edit);
    void SyncLabel(vcl::TLabel* label, const char* name);
    void SyncEdit(vcl::TEdit* edit, const char* name);
    bool syncing_ = false;
    TradeWindow& f_;
    TradeWindowFacade& w_;
};
