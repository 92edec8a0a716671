// The trade window's side of the condition-order dialog: the condition-order list's hooks for
// a new order (the 条件单 buttons of the order forms and panels) and for the change of one (its
// 修改 button) open the dialog modally, with the shell's modal marks around it.
#pragma once

#include <functional>
#include <string>

#include "vcl/forms.h"

class OrderEntry;
class TradeSession;
class TradeWindowFacade;
class TSetConditionOrderDlg;
struct CContractInfo;
struct ConditionOrder;

class ConditionDialogHost {
public:
    ConditionDialogHost(OrderEntry& entry, TradeSession& session, TradeWindowFacade& window);
    ~ConditionDialogHost();
    ConditionDialogHost(const ConditionDialogHost&) = delete;
    ConditionDialogHost& operator=(const ConditionDialogHost&) = delete;

    // Message boxes (text, caption, flags) -> answer; the dialog's too.
    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<void(const std::string& address)> openURL;
    // Runs the dialog modally (ShowModal by default); the modal result.
    std::function<int(TSetConditionOrderDlg&)> showModal;
    vcl::TComponent* owner = nullptr;
    win::HWND mainWindow = nullptr;

    // A new order: true when it was added to the store.
    bool NewOrder(const CContractInfo& contract, int direction, int offset, const std::string& price, int volume);
    // The change of an order (a copy the list writes back): true when confirmed.
    bool EditOrder(ConditionOrder& copy);
    // The open dialog (null while none is shown).
    TSetConditionOrderDlg* Dialog() const { return dlg_; }

private:
    TSetConditionOrderDlg* Make();
    bool Run(TSetConditionOrderDlg* dlg);
    OrderEntry& entry_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    TSetConditionOrderDlg* dlg_ = nullptr;
};
