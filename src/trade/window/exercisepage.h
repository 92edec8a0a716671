// The trade window's 行权 page: the exercise panel Panel2012 on the left, the option positions
// group OwnerDrawPanel5 ("期权持仓": "全部" over "可行" in its left 30 pixels, the list in
// Panel27) over the exercise-order group OwnerDrawPanel6 ("行权委托": "全部" over "可撤", the
// list and its buttons in Panel28). The controls mirror the order entry's OptionExercise and
// the facade's lists 5 and 6, and hand their events to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "trade/window/tradelists.h"

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class OrderEntry;
class TradeListView;
class TradeSession;
class TradeWindowFacade;
namespace zqctl {
class TXPButton;
class TXPListView;
class TXPPushRadioButton;
class TOwnerDrawPanel;
}  // namespace zqctl

class ExercisePage {
public:
    ExercisePage(vcl::TWinControl* parent, OrderEntry& entry, TradeSession& session, TradeWindowFacade& facade);
    ~ExercisePage();
    ExercisePage(const ExercisePage&) = delete;
    ExercisePage& operator=(const ExercisePage&) = delete;

    // Shown inside the rectangle (both lists refilled when the page comes up); hidden
    // otherwise.
    void Place(bool visible, int left, int top, int width, int height);
    // Shown with the exercise area (Panel2012) and the lists in rectangles of their own; an
    // empty area rectangle folds the area away.
    // pair: how the page's list area is shared (the default stacked pair without it).
    void PlaceSplit(const vcl::TRect& area, const vcl::TRect& lists, const ListAreaLayout* pair = nullptr);
    // The exercise area's own width.
    static int AreaWidth();
    // The model into the controls and the lists' changed rows into the views.
    void Sync();
    bool Shown() const { return shown_; }

    // ---- the panel ----
    vcl::TPanel* Panel2012 = nullptr;
    vcl::TComboBox* ComboBox2001 = nullptr;
    vcl::TComboBox* ComboBoxHedge2002 = nullptr;
    vcl::TComboBox* ComboBox2002 = nullptr;
    vcl::TEdit* XPEdit2001 = nullptr;
    vcl::TUpDown* UpDown2001 = nullptr;
    vcl::TPanel* Panel29 = nullptr;
    vcl::TCheckBox* XPCheckBox4 = nullptr;
    vcl::TCheckBox* XPCheckBox5 = nullptr;
    zqctl::TXPButton* XPButton2002 = nullptr;  // 复  位
    zqctl::TXPButton* XPButton2032 = nullptr;  // 行权
    zqctl::TXPButton* XPButton2033 = nullptr;  // 放弃
    zqctl::TXPButton* XPButton2026 = nullptr;  // 查可行权数量 (disabled)
    zqctl::TXPButton* XPButton106 = nullptr;   // 条件单 (disabled)
    vcl::TLabel* Label2003 = nullptr;
    vcl::TLabel* Label2005 = nullptr;
    // ---- the option positions group ----
    zqctl::TOwnerDrawPanel* OwnerDrawPanel5 = nullptr;
    zqctl::TXPPushRadioButton* XPPushRadioButton5 = nullptr;  // 全部
    zqctl::TXPPushRadioButton* XPPushRadioButton6 = nullptr;  // 可行
    vcl::TPanel* Panel27 = nullptr;
    zqctl::TXPListView* XPListView6 = nullptr;
    zqctl::TXPButton* XPButton92 = nullptr;  // 刷新: the user's refresh of the positions
    // ---- the exercise-order group ----
    zqctl::TOwnerDrawPanel* OwnerDrawPanel6 = nullptr;
    zqctl::TXPPushRadioButton* XPPushRadioButton7 = nullptr;  // 全部
    zqctl::TXPPushRadioButton* XPPushRadioButton8 = nullptr;  // 可撤
    vcl::TPanel* Panel28 = nullptr;
    zqctl::TXPListView* XPListView7 = nullptr;
    zqctl::TXPButton* XPButtonExecCancel = nullptr;     // 撤单
    zqctl::TXPButton* XPButtonExecCancelAll = nullptr;  // 全部撤单
    zqctl::TXPButton* XPButton95 = nullptr;             // 改单 (disabled; the menu's)

    // The rows of the exercise-order list selected, in list order (row indexes).
    std::vector<int> SelectedExecRows() const;
    // A click on the strip "行权委托" (client y) and its menu's choice (1 当日行权, 2 可撤单).
    void OwnerDrawPanel6Click(int y);
    void ChooseExecMenu(int id);
    // The menus (tests answer them): the items with their ids (0 a separator), the checked id
    // (0 none); the id chosen.
    std::function<int(const std::vector<std::pair<int, std::string>>&, int checked)> menu;
    void XPListView6ContextPopup(int x, int y);
    void XPListView7ContextPopup(int x, int y);
    void OwnerDrawPanel6ContextPopup(int x, int y);

    // The column layouts' view of a published list name (null for others).
    TradeListView* ViewByName(const char* name);

private:
    void BuildPanel();
    void BuildLists(vcl::TWinControl* parent);
    void Layout();
    void Mirror(int list, zqctl::TXPListView* view);
    std::unique_ptr<TradeListView> adapters_[2];
    int Menu(vcl::TWinControl* at, const std::vector<std::pair<int, std::string>>& items, int checked, int x, int y,
             const std::vector<int>& grayed = {});
    void ReadPanel();
    OrderEntry& entry_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    bool syncing_ = false;
    bool shown_ = false;
    uint64_t synced_[2] = {~0ull, ~0ull};
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool split_ = false;
    vcl::TRect area_{}, lists_{};
    ListAreaLayout pair_;
};
