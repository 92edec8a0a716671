// The trade window's 条件单 page: the tab control XPTabControl4 (" 条件单 " the active orders,
// "已触发的条件单" the triggered log), its panel PanelConditionOrder with the two list views on
// top of each other and the buttons 暂停/启用, 修改, 删除/全部删除 and 立即下单. The rows and the
// commands are the order entry's (ConditionOrderList over the facade's lists 3 and 4); the
// views mirror the rows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"

class OrderEntry;
class TradeWindowFacade;
class TradeListView;
namespace zqctl {
class TXPButton;
class TXPListView;
class TXPTabControl;
}  // namespace zqctl

class ConditionListPage {
public:
    ConditionListPage(vcl::TWinControl* parent, OrderEntry& entry, TradeWindowFacade& facade);
    ~ConditionListPage();
    ConditionListPage(const ConditionListPage&) = delete;
    ConditionListPage& operator=(const ConditionListPage&) = delete;

    // Shown inside the rectangle (the lists refilled when the page comes up); hidden otherwise.
    void Place(bool visible, int left, int top, int width, int height);
    // The views take the rows that changed and the buttons the tab's captions and places.
    void Sync();
    // The column layouts' view of a published list name (null for others).
    TradeListView* ViewByName(const char* name);

    zqctl::TXPTabControl* XPTabControl4 = nullptr;
    vcl::TPanel* PanelConditionOrder = nullptr;
    zqctl::TXPListView* XPListViewConditionOrder = nullptr;   // list 3
    zqctl::TXPListView* XPListViewConditionOrder2 = nullptr;  // list 4
    zqctl::TXPButton* XPButtonCOPause = nullptr;
    zqctl::TXPButton* Button6 = nullptr;   // 修改
    zqctl::TXPButton* Button5 = nullptr;   // 删除 / 全部删除
    zqctl::TXPButton* XPButton29 = nullptr;  // 立即下单
    zqctl::TXPButton* XPButton54 = nullptr;  // 导出
    // The export of a list view (the trade lists' own); the list of the tab shown.
    std::function<void(vcl::TListView*)> exportView;
    void XPButton54Click();

private:
    void Mirror(int list, zqctl::TXPListView* view);
    void Layout();
    OrderEntry& entry_;
    TradeWindowFacade& w_;
    bool syncing_ = false;
    bool shown_ = false;
    uint64_t synced_[2] = {~0ull, ~0ull};
    std::function<void()> refillBefore_;
    std::unique_ptr<TradeListView> adapters_[2];
};
