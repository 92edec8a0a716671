// The trading page's order area and lists: the docked order panels (stacked side by side),
// the orders list XPListView1 (Panel8), the trades list XPListView2 (Panel14) and the
// positions list XPListView3 (Panel16) with their choices, refresh and export buttons. The
// views mirror the session's list rows (TradeListRows) through the column layouts of
// TradeListMgr; the refills and the manual refresh run headless (TradeListCommands).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orderentry/orderarea.h"
#include "trade/traderrecords.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TradeWindow;
class TradeSession;
class TradeWindowFacade;
class TradeListRows;
class OrderEntry;
class TradeHooks;
class TradeListView;
class OrderPanel;
namespace zqctl {
class TXPButton;
class TXPListView;
class TXPPushRadioButton;
class TXPEditEx;
class TXPPriceEditEx;
class TXPUpDown;
class TOwnerDrawPanel;
}  // namespace zqctl

// What the lists' buttons do, without controls.
class TradeListCommands {
public:
    TradeListCommands(TradeWindow& frame, TradeSession& session, TradeWindowFacade& facade, OrderEntry* entry,
                      TradeHooks& hooks);
    // The user's refresh of the order, trade and position lists (刷新 of any of them): the
    // interval and in-flight boxes, the stores emptied, then the order step. False when it
    // was refused.
    bool ManualRefresh();
    // The refills (orders by "可撤"/"全部", trades by grouping, positions by "持仓"/"套利").
    void OnOrderRadioClick();
    void OnTradeRadioClick();
    void XPPushRadioButton1Click();
    bool positionsView = true;  // "持仓" down
    // The interval in milliseconds: [UI] QueryInterval seconds clamped to 0..86400.
    static uint32_t IntervalMs(long long seconds);
    std::function<uint32_t()> tick;  // GetTickCount by default
    std::function<int(const std::string&, const char*, unsigned)> box;

private:
    int Box(const std::string& text, const char* caption, unsigned flags);
    TradeWindow& f_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    OrderEntry* entry_;
    TradeHooks& hooks_;
};

// The least a splitter drag leaves either component of a pair page's list area.
constexpr int kListPairMinSize = 64;

// One item of a list's command menu: id 0 is a separator.
struct TradeListMenuItem {
    int id;
    const char* text;
};
// The command menu of the orders list (0) or the positions list (2); the positions' reverse,
// lock and stop items only in the "持仓" view.
std::vector<TradeListMenuItem> TradeListMenuItems(int list, bool positionsView);

class TradeListsPage {
public:
    TradeListsPage(TradeListCommands& commands, TradeSession& session, TradeWindowFacade& facade, OrderEntry* entry,
                   vcl::TWinControl* parent, vcl::TForm* form);
    ~TradeListsPage();

    // Steps 12 (order area, orders and positions), 13 orders, 14 trades, 15 positions: shown
    // inside the rectangle; other steps hide the page.
    // orderArea: where the trade window puts the order area (Panel4), empty hiding it; the
    // lists then fill the whole rectangle. Without it the page shares its room itself.
    // pair: how the 交易 page shares its list area (the default stacked pair without it).
    void Layout(int step, const vcl::TRect& area, const vcl::TRect* orderArea = nullptr,
                const ListAreaLayout* pair = nullptr);
    // The trades panel as a component of another page's pair (行权), or hidden.
    void PlaceTrades(bool visible, const vcl::TRect& r);
    // The views take the rows that changed since the last mirror.
    void SyncLists();
    // The docked panels of every kind with a maker, once per window.
    void MakeDockedPanels();
    // Set when the order area's tab strip makes the docked panels in Panel4 and shows one at
    // a time: the lists then make none and give Panel4 one panel's width.
    bool panelsByTabs = false;
    // The list view of a published name (XPListView1..3), null for others.
    TradeListView* ViewByName(const char* name);
    // The positions panel: the list under the buttons, those of the 持仓 view shown in it only.
    void Panel16Resize();
    void Panel14Resize();
    // "导出" of a list (0 orders, 1 trades, 2 positions): the save dialog, then the file.
    void ExportList(int list);
    // The export of any of the trade window's list views (the condition-order lists' too).
    void ExportView(vcl::TListView* view);
    // The path the export asks for (the save dialog by default; empty: cancelled).
    std::function<std::string()> chooseExportPath;
    std::function<int(const std::string&, const char*, unsigned)> box;

    vcl::TPanel* Panel4 = nullptr;  // the order area
    zqctl::TXPButton* BtnCallOut = nullptr;
    vcl::TPanel* Panel8 = nullptr;
    zqctl::TXPListView* XPListView1 = nullptr;
    // The title strip of the orders list, its left 30 pixels: "全部" over "可撤".
    zqctl::TOwnerDrawPanel* OwnerDrawPanel2 = nullptr;
    zqctl::TXPPushRadioButton* XPPushRadioButton3 = nullptr;  // 可撤
    zqctl::TXPPushRadioButton* XPPushRadioButton4 = nullptr;  // 全部
    zqctl::TXPButton* XPButton53 = nullptr;                   // 导出
    zqctl::TXPButton* XPButton1 = nullptr;                    // 撤单
    zqctl::TXPButton* XPButton3 = nullptr;                    // 全部撤单
    vcl::TPanel* Panel14 = nullptr;
    zqctl::TXPListView* XPListView2 = nullptr;
    vcl::TLabel* Label15 = nullptr;
    vcl::TPanel* TradeChoice = nullptr;
    vcl::TRadioButton* XPRadioButton3 = nullptr;  // 成交明细
    vcl::TRadioButton* XPRadioButton4 = nullptr;  // 按委托汇总
    vcl::TRadioButton* XPRadioButton5 = nullptr;  // 按合约汇总
    zqctl::TXPButton* XPButton20 = nullptr;       // 刷新
    zqctl::TXPButton* XPButton49 = nullptr;       // 导出
    vcl::TPanel* Panel16 = nullptr;
    zqctl::TXPListView* XPListView3 = nullptr;
    // The title strip of the positions list: "持仓" over "套利".
    zqctl::TOwnerDrawPanel* OwnerDrawPanel3 = nullptr;
    zqctl::TXPPushRadioButton* XPPushRadioButton1 = nullptr;  // 持仓
    zqctl::TXPPushRadioButton* XPPushRadioButton2 = nullptr;  // 套利
    zqctl::TXPButton* XPButton21 = nullptr;                   // 刷新
    zqctl::TXPButton* XPButton28 = nullptr;                   // 导出
    zqctl::TXPButton* XPButton22 = nullptr;                   // 快捷平仓
    zqctl::TXPButton* XPButton23 = nullptr;                   // 快捷反手
    zqctl::TXPButton* XPButton24 = nullptr;                   // 快捷锁仓
    zqctl::TXPButton* XPButton31 = nullptr;                   // 止损止盈
    zqctl::TXPButton* XPButton60 = nullptr;                   // 全部平仓
    // The store indexes of the selected rows of a list, in list order.
    std::vector<int> SelectedIndexes(int list) const;

    // The in-place editors of a working order's price and volume over the orders list.
    zqctl::TXPPriceEditEx* XPEditPrice = nullptr;
    zqctl::TXPEditEx* XPEditVolume = nullptr;
    zqctl::TXPUpDown* XPUpDownPrice = nullptr;
    zqctl::TXPUpDown* XPUpDownVol = nullptr;
    // A left-button release on the orders list: the price or volume editor of the row's order
    // when the release fell into the price or volume column.
    void XPListView1MouseUp(int x, int y);
    bool BeginPriceEdit(int row);
    bool BeginVolumeEdit(int row);
    void XPEditPriceAccept();
    void XPEditVolAccept();
    void HideEditors();
    // Every positions-list row of that contract made fully visible.
    void ShowContractPositions(TradeHandle contract);
    // The lists' command menus: opened at a client point of the list, the chosen command run.
    void XPListView1ContextPopup(int x, int y);
    // A click on the orders strip: its upper half selects "全部", its lower half "可撤".
    void OwnerDrawPanel2Click(int y);
    // The strip's menu, 当日委托(&O) / 可撤单(&C) with the current one checked: 1 or 2 chosen.
    void OwnerDrawPanel2ContextPopup(int x, int y);
    // Selects "全部" (false) or "可撤" (true); a change refills the list.
    void ChooseOrdersView(bool workingOnly);
    void XPListView3ContextPopup(int x, int y);
    void RunMenuCommand(int list, int id);
    // The stop-loss/take-profit button of the positions panel (made by the order forms).
    std::function<void()> stopButton;
    // A left press on the positions list: in the stop-loss or take-profit column the stop
    // dialog of the row's position (store index), or without the stop right the warning.
    void XPListView3MouseDown(int x, int y);
    std::function<void(int position)> openStopDialog;
    std::function<void()> refocusTradeWindow;
    // The orders list's choice per page in two digits (tens the order page, units the orders
    // page; 1 "可撤", 0 "全部"): read when a page shows, written when the choice changes.
    std::function<int()> readOrderTag;
    // A newly selected row's contract code to the order entry's form (its contract box and
    // exit handler, made by the order forms); list 0 orders, 1 trades, 2 positions.
    std::function<void(int list, const std::string& code)> selectContract;
    void ListSelectItem(int list, int row, bool selected);
    std::function<void(int)> saveOrderTag;
    // The owner of the modify question box.
    std::function<int(const char* name, const char* caption, const std::string& text)> confirm;

private:
    struct Mirror;
    void Build();
    void MirrorList(int list);
    // The rows' changes since the last mirror item by item; false when they cannot be told
    // apart from a new order of the rows (the list is then built again).
    bool MirrorRowChanges(int list, zqctl::TXPListView* v, const TradeListRows& rows);
    zqctl::TXPListView* View(int list) const;
    void PlaceExport(vcl::TPanel* panel, vcl::TControl* after, zqctl::TXPButton* button);
    // The header rectangle's x range of a column id on a list, scroll origin included; false
    // when the column is hidden.
    bool ColumnRange(int list, int column, int& left, int& right);
    bool PlaceEditor(int row, int column, vcl::TWinControl* editor, vcl::TWinControl* updown);
    std::string editRef_;  // the order under an open editor, by reference
    bool ownsConfirm_ = false;

    TradeListCommands& c_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    OrderEntry* entry_;
    vcl::TWinControl* parent_;
    vcl::TForm* form_;
    std::vector<std::unique_ptr<TradeListView>> adapters_;
    uint64_t synced_[3] = {}, layout_[3] = {};
    bool madePanels_ = false;
    bool syncing_ = false;
    int step_ = -1;
};
