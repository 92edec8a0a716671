// The trade window's side of the stop-loss/take-profit dialog: the positions list's
// "止损止盈" command and stop cells open it over the selected position, modally, with the
// shell's modal marks; while it is shown the stop watch leaves that position alone and the
// trade bookkeeping tells it about trades that change the position.
#pragma once

#include <functional>
#include <string>

#include "vcl/forms.h"

class OrderEntry;
class TradeSession;
class TSetStopOrderDlg;

class StopDialogHost {
public:
    StopDialogHost(OrderEntry& entry, TradeSession& session);
    ~StopDialogHost();
    StopDialogHost(const StopDialogHost&) = delete;
    StopDialogHost& operator=(const StopDialogHost&) = delete;

    // Message boxes (text, caption, flags) -> answer; the dialog's too.
    std::function<int(const std::string&, const char*, unsigned)> box;
    std::function<void()> refocusTradeWindow, refocusOrderInput;
    std::function<void(const std::string& address)> openURL;
    // Runs the dialog modally (ShowModal by default); the modal result.
    std::function<int(TSetStopOrderDlg&)> showModal;
    vcl::TComponent* owner = nullptr;

    // The "止损止盈" command of the positions list: selected the store index of the selected
    // row (-1: none), rows the list's row count.
    void XPButton31Click(int selected, int rows);
    // Opens the dialog over a position record (store index); nothing for a record that is
    // missing, empty or of another direction.
    void OpenStopDialog(int index);
    // The open dialog (null while none is shown).
    TSetStopOrderDlg* Dialog() const { return dlg_; }

private:
    OrderEntry& entry_;
    TradeSession& s_;
    TSetStopOrderDlg* dlg_ = nullptr;
};
