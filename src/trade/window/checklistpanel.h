// The check list of the automatic orders on screen (trade window state 9): the hint above,
// the list with its 删除 links and the buttons 全部删除, 确认 and 退出. The rows come from the
// order entry's check list; a deletion keeps the rows in view that showed before.
#pragma once

#include <functional>

#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/stdctrls.h"

class PreActivationCheckList;
namespace zqctl {
class TXPButton;
class TXPListView;
}  // namespace zqctl

class CheckListPanel {
public:
    CheckListPanel(vcl::TWinControl* parent, PreActivationCheckList& list);
    ~CheckListPanel();
    CheckListPanel(const CheckListPanel&) = delete;
    CheckListPanel& operator=(const CheckListPanel&) = delete;

    std::function<void()> confirm;  // 确认
    std::function<void()> quit;     // 退出
    // A row was selected (its index in the check list).
    std::function<void(int row)> selected;

    // The rows again; keepView: the rows shown before stay in view.
    void Refill(bool keepView);
    void Layout();
    // A left click at (x, y) of the list: true when it hit a 删除 link and deleted.
    bool ClickAt(int x, int y);
    // The list's menu at a client point over the selected row: "删除    (&D)" deletes the row's
    // item, "全部删除(&A)" everything.
    void XPListView5ContextPopup(int x, int y);

    vcl::TPanel* Panel21 = nullptr;
    vcl::TLabel* Label = nullptr;
    zqctl::TXPListView* XPListView5 = nullptr;
    zqctl::TXPButton* XPButton51 = nullptr;  // 全部删除
    zqctl::TXPButton* XPButton50 = nullptr;  // 确认
    zqctl::TXPButton* XPButton52 = nullptr;  // 退出

private:
    PreActivationCheckList& list_;
};
