// The controls of the trade window's 修改密码 and 帮助及说明 pages, inside the function page
// beside the tree: shown by the login step, read into the session's facade before the
// window acts on them.
#pragma once

#include <string>

#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class TradeWindow;
class TradeWindowFacade;
namespace zqctl {
class TXPButton;
}

class TradePagesView {
public:
    TradePagesView(TradeWindow& frame, TradeWindowFacade& facade, vcl::TWinControl* page, int left);
    // The page of a login step (23 the password page, 19 the help page; others none).
    void Show(int step, int width, int height);
    // The typed passwords into the facade (the edits are emptied by the facade's values).
    void ReadInputs();
    void Sync();
    void FocusOldPassword();

    vcl::TPanel* PanelPassword = nullptr;
    vcl::TComboBox* XPComboBoxPasswordKind = nullptr;
    vcl::TEdit *XPEditOldPassword = nullptr, *XPEditNewPassword = nullptr, *XPEditNewPassword2 = nullptr;
    zqctl::TXPButton* XPButton25 = nullptr;
    vcl::TPanel* PanelHelp = nullptr;
    vcl::TLabel *Label38 = nullptr, *Label41 = nullptr;

private:
    TradeWindow& f_;
    TradeWindowFacade& w_;
    int left_;
};
