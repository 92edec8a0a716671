// The express order ticket Panel1012 of the trade window ([Script] SimpleUI 1): made invisible
// with the window and hidden by every layout, it is the order entry that the positions list
// arms and a chart's data page prices and sends. Its fields are controls named as the ticket's
// (their texts live in the trade window's facade, which the ticket's routines read); its
// buttons run those routines: 买入 and 卖出 send, 复位 resets, 条件单 (XPButton128) opens the
// condition-order dialog on the ticket.
#pragma once

#include <functional>

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class OrderEntry;
class TradeWindowFacade;
namespace zqctl {
class TXPButton;
}

class ExpressFormView {
public:
    ExpressFormView(vcl::TWinControl* parent, OrderEntry& entry, TradeWindowFacade& facade);
    ~ExpressFormView();
    ExpressFormView(const ExpressFormView&) = delete;
    ExpressFormView& operator=(const ExpressFormView&) = delete;

    // The facade's texts and the ticket's state into the controls.
    void Sync();
    // The main window's 条件单 handler (XPButton128Click).
    std::function<void()> conditionOrder;

    vcl::TPanel* Panel1012 = nullptr;
    vcl::TComboBox* ComboBox1001 = nullptr;   // contract
    vcl::TComboBox* ComboBoxHedge2 = nullptr;  // 投机 / 保值 / 套利
    vcl::TComboBox* ComboBox1002 = nullptr;   // 1.开仓 / 2.平今 / 3.平仓
    vcl::TEdit* XPEdit1001 = nullptr;         // volume
    vcl::TUpDown* UpDown1001 = nullptr;
    vcl::TComboBox* ComboBox1005 = nullptr;   // 1.限价 / 3.市价
    vcl::TEdit* XPEdit1002 = nullptr;         // price text
    vcl::TLabel* Label1005 = nullptr;         // closable volume
    zqctl::TXPButton* XPButton1032 = nullptr;  // 买入
    zqctl::TXPButton* XPButton1033 = nullptr;  // 卖出
    zqctl::TXPButton* XPButton1002 = nullptr;  // 复位
    zqctl::TXPButton* XPButton128 = nullptr;   // 条件单

private:
    OrderEntry& entry_;
    TradeWindowFacade& w_;
    bool syncing_ = false;
};
