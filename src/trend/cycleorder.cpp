/*
 * Lets the user reorder and tick the chart periods in a list and writes the result to the shared
 * PeriodCycleOrder table. Each row carries its period code as the item's object value, so a row
 * can move without losing track of its period. The table is read once in the constructor and
 * changed only when the OK handler accepts the list; cancelling leaves it as it was.
 */
#include "trend/cycleorder.h"

#include "public/utildata.h"
#include "win/user.h"

namespace {

// Indexed by period code, not by list position: code 0 is 闪电图 and code 13 is 120分钟. The order here
// has to follow the codes.
constexpr const char* kCoTexts[kPeriodCount] = {"闪电图", "1分钟",  "3分钟", "任意分", "5分钟",
                                                "15分钟", "30分钟", "60分钟", "日线",  "周线",
                                                "月线",   "季线",   "任意天", "120分钟", "240分钟"};

}  // namespace

TCycleOrder::TCycleOrder(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetCaption("周期循环次序");
    SetBorderStyle(vcl::bsDialog);
    Position = vcl::poScreenCenter;
    SetClientWidth(345);
    SetClientHeight(252);
    Label1 = new vcl::TLabel(this);
    Label1->SetParent(this);
    Label1->SetWordWrap(true);
    Label1->SetAutoSize(false);
    Label1->SetBounds(12, 10, 321, 30);
    Label1->SetCaption("按下 F8 键后，周期将按以下次序（由上至下）循环。其中未勾选的周期将被跳过。");
    XPCheckListBox1 = new vcl::TCheckListBox(this);
    XPCheckListBox1->SetParent(this);
    XPCheckListBox1->SetBounds(12, 44, 220, 196);
    XPCheckListBox1->SetMultiSelect(true);
    auto button = [this](const char* caption, int top) {
        auto* b = new vcl::TButton(this);
        b->SetParent(this);
        b->SetCaption(caption);
        b->SetBounds(250, top, 83, 25);
        return b;
    };
    XPButton1 = button("上移", 44);
    XPButton2 = button("下移", 76);
    XPButton3 = button("确定", 183);
    XPButton4 = button("取消", 215);
    // This button gets no ModalResult here because XPButton3Click decides whether the dialog may
    // close.
    XPButton3->SetDefault(true);
    XPButton4->ModalResult = vcl::mrCancel;
    XPButton4->Cancel = true;
    XPButton1->OnClick = vcl::Method(this, &TCycleOrder::XPButton1Click);
    XPButton2->OnClick = vcl::Method(this, &TCycleOrder::XPButton2Click);
    XPButton3->OnClick = vcl::Method(this, &TCycleOrder::XPButton3Click);
    for (int i = 0; i < kPeriodCount; ++i) {
        const int code = PeriodCycleOrder[i].id;
        // A code outside the text table is skipped, since it would index past kCoTexts.
        if (code < 0 || code >= kPeriodCount) continue;
        const int at = XPCheckListBox1->Items()->AddObject(kCoTexts[code], static_cast<intptr_t>(code));
        XPCheckListBox1->SetChecked(at, PeriodCycleOrder[i].shown != 0);
    }
}

void TCycleOrder::Exchange(int a, int b) {
    vcl::TCheckListBox* l = XPCheckListBox1;
    // All four flags are read before the swap and written back crosswise, so check mark and
    // selection follow their row whatever the item exchange does with them. The kept selection
    // lets repeated clicks move the same period on.
    const bool ca = l->Checked(a), cb = l->Checked(b), sa = l->Selected(a), sb = l->Selected(b);
    l->Items()->Exchange(a, b);
    l->SetChecked(a, cb);
    l->SetChecked(b, ca);
    l->SetSelected(a, sb);
    l->SetSelected(b, sa);
}

void TCycleOrder::XPButton1Click(vcl::TObject*) {
    const int n = XPCheckListBox1->Items()->Count();
    // Runs from the top so that a selected block moves as one: with B and C selected, A B C D
    // becomes B A C D, then B C A D. A block already at the top stays put.
    for (int i = 1; i < n; ++i)
        if (XPCheckListBox1->Selected(i) && !XPCheckListBox1->Selected(i - 1)) Exchange(i, i - 1);
}

void TCycleOrder::XPButton2Click(vcl::TObject*) {
    const int n = XPCheckListBox1->Items()->Count();
    // Runs from the bottom for the same reason: with B and C selected, A B C D becomes A B D C,
    // then A D B C.
    for (int i = n - 2; i >= 0; --i)
        if (XPCheckListBox1->Selected(i) && !XPCheckListBox1->Selected(i + 1)) Exchange(i, i + 1);
}

void TCycleOrder::XPButton3Click(vcl::TObject*) {
    const int n = XPCheckListBox1->Items()->Count();
    int checked = 0;
    for (int i = 0; i < n; ++i)
        if (XPCheckListBox1->Checked(i)) ++checked;
    if (checked < 2) {
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, "请至少勾选 2 种周期，以实现周期的循环。  ", "错误",
                         win::MB_ICONWARNING | win::MB_TOPMOST);
        ModalResult = vcl::mrNone;
        return;
    }
    for (int i = 0; i < n && i < kPeriodCount; ++i) {
        PeriodCycleOrder[i].id = static_cast<int32_t>(XPCheckListBox1->Items()->Objects(i));
        PeriodCycleOrder[i].shown = XPCheckListBox1->Checked(i) ? 1 : 0;
    }
    SaveCycleOrder();
    ModalResult = vcl::mrOk;
}
