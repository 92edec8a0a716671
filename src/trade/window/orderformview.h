// The keyboard order form of the trade window's 交易 page (Panel12, 287 x 229, white): contract,
// hedge, volume, price type and price with its words, the live bid and ask, six numbered
// order buttons, 全部撤单, 查可开 and 条件单. The ticket's texts live in the facade (every
// change of a control is written there at once); the order entry's forms model acts on them
// and Sync brings its results back into the controls.
#pragma once

#include <functional>
#include <string>

#include "trade/tradesession.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class OrderEntry;
class TradeWindowFacade;
namespace zqctl {
class TXPButton;
}

class OrderFormView {
public:
    OrderFormView(vcl::TWinControl* parent, OrderEntry& entry, TradeSession& session, TradeWindowFacade& facade);
    ~OrderFormView();
    OrderFormView(const OrderFormView&) = delete;
    OrderFormView& operator=(const OrderFormView&) = delete;

    // The facade into the controls.
    void Sync();
    void Place(bool visible, int left, int top);
    // The named control of the form (null when it has none) and its focus.
    vcl::TControl* Find(const std::string& name) const;
    void FocusControl(const std::string& name);

    // The main window's parts: the price step of the up-down (+1 / -1), 全部撤单 and 条件单.
    std::function<void(int direction)> stepPrice;
    std::function<void()> cancelAll, conditionOrder;
    // One of the group's buttons lost the focus: the main window is told (WM_USER+1543 with
    // 查可开's window) and answers with FocusLeftGroup.
    std::function<void(win::HWND queryButton)> postFocusLeft;
    // The group turns white unless the focus is still inside it.
    void FocusLeftGroup();
    // The contract box's exit: left by the user (byUser), or run by a list that wrote a code
    // into the box (no message box and no openable-volume query then).
    void ContractBoxExit(bool byUser);
    // The control taking the focus is the orders, trades or positions list (whose own
    // handler loads its contract): the box left for it resolves nothing.
    std::function<bool(vcl::TWinControl* next)> isTradeList;
    // The one-second timer's focus return, logged in with SimpleUI other than 1 and ExpressOrder
    // on: after FocusInputOrder seconds without input, while the main window is active, the
    // order area is not collapsed and the form shows, the focus goes back into the button group
    // (查可开) unless it is there already. True when it moved.
    bool IdleFocus(uint32_t idleMs, bool windowActive, bool collapsed);

    vcl::TPanel* Panel12 = nullptr;
    vcl::TEdit* XPEdit6 = nullptr;
    vcl::TComboBox* ComboBoxHedge = nullptr;
    vcl::TComboBox* ComboBox1 = nullptr;
    vcl::TLabel* Label9 = nullptr;
    vcl::TEdit* XPEdit1 = nullptr;
    vcl::TUpDown* UpDown1 = nullptr;
    vcl::TComboBox* ComboBox5 = nullptr;
    vcl::TEdit* XPEdit2 = nullptr;
    vcl::TUpDown* XPUpDown3 = nullptr;
    vcl::TPanel* Panel19 = nullptr;
    vcl::TLabel *Label20 = nullptr, *Label36 = nullptr;
    vcl::TPanel* OwnerDrawPanel1 = nullptr;
    // By Tag 1..6, then 全部撤单, 查可开, 条件单.
    zqctl::TXPButton* OrderButtons[7] = {};
    zqctl::TXPButton *XPButton38 = nullptr, *XPButton39 = nullptr, *XPButton58 = nullptr;
    vcl::TListBox* XPListBox2 = nullptr;
    // 价 格 beside the price box: the price words shown as by a click in the box; a word
    // chosen sets the price kind, writes the word and hides the list.
    zqctl::TXPButton* XPButton127 = nullptr;
    void ShowPriceWords();
    // The quick-volume pad beside the volume box (XPButton118..XPButton126): shown by a click
    // in the box, a button writes its volume and hides it; typing in the box or moving the
    // mouse over the form hides it.
    vcl::TPanel* Panel24 = nullptr;
    zqctl::TXPButton* VolumePad[9] = {};
    void ShowVolumePad();
    void XPButton118Click(zqctl::TXPButton* button);

private:
    void ContractExit();
    // After the box of an unknown code left by the user: the focus moves away from the box.
    void FocusAfterRefusal();
    // The contract box lists the drill-down's items (open: dropped down again, none chosen).
    void ListContractBox(bool open);
    void GroupColour(bool focused);
    void ButtonLeft();
    void DrawOrderCaption(zqctl::TXPButton* b, void* dc, void* rect);
    void DrawCommandCaption(zqctl::TXPButton* b, void* dc, void* rect);
    OrderEntry& entry_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    bool syncing_ = false;
};
