// The application's message hook: the hot keys of the command table, the keyboard wizard
// opened by typing, the trade window's keys, the mouse wheel on charts and boards, the auto-hide
// of the floating trade window and two window-state details; and the hot-key captions.
#include <cstdio>
#include <cstring>

#include "controls/shellstate.h"
#include "controls/tooltip.h"
#include "controls/xpedit.h"
#include "marketdata/blocks.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "shell/wizard.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/viewattr.h"
#include "win/user.h"

namespace {

constexpr win::UINT kKeysLinkedContract = win::WM_USER + 1527;
constexpr win::WPARAM kKeysScreenSave = 0xF140;

bool KeysInside(vcl::TControl* control, win::HWND window) {
    auto* w = dynamic_cast<vcl::TWinControl*>(control);
    if (!w || !window || !w->HandleAllocated()) return false;
    return window == w->Handle() || win::IsChild(w->Handle(), window);
}

bool KeysIsEdit(win::HWND window) {
    return window && win::SendMessageA(window, win::EM_GETLINECOUNT, 0, 0) >= 1;
}

bool KeysDown(int vk) { return (win::GetKeyState(vk) & 0x8000) != 0; }

// The absolute position's node of a tree (its items in order, child nodes counted).
vcl::TTreeNode* KeysNodeAt(vcl::TTreeView* tree, int position) {
    if (!tree || position < 0 || position >= tree->Items()->Count()) return nullptr;
    return tree->Items()->Item(position);
}

}  // namespace

void TMFrame::OnAppMessage(win::MSG& Msg, bool& Handled) {
    SyncTradeKeyState();
    // A click or a key takes the control hint's tip away, whatever follows (a menu that the
    // click opens leaves no tip over the page). The hint stays the application's until the
    // pointer moves on, so the tip does not come back over the same control.
    switch (Msg.message) {
    case win::WM_LBUTTONDOWN: case win::WM_RBUTTONDOWN: case win::WM_MBUTTONDOWN:
    case win::WM_NCLBUTTONDOWN: case win::WM_NCRBUTTONDOWN: case win::WM_KEYDOWN: case win::WM_SYSKEYDOWN:
        if (ToolTip && ToolTip->GetHandle() && win::IsWindowVisible(ToolTip->GetHandle())) ToolTip->Hide();
        break;
    default: break;
    }
    switch (Msg.message) {
    case win::WM_KEYDOWN:
        OnHookKeyDown(Msg, Handled);
        return;
    case win::WM_SYSKEYDOWN: {
        if (HotKeysSuspended || ActiveContractPicker) return;
        const int id = HotKeyCommandOfKey(static_cast<win::UINT>(Msg.wParam));
        if (id != 0) {
            RunCommand(static_cast<uint8_t>(id));
            Handled = true;
        }
        return;
    }
    case win::WM_CHAR:
        OnHookChar(Msg, Handled);
        return;
    case win::WM_SYSCOMMAND: {
        const win::WPARAM sc = Msg.wParam & 0xFFF0;
        if ((sc == win::SC_MINIMIZE || sc == win::SC_MAXIMIZE || sc == win::SC_RESTORE) && MenuItem95 &&
            MenuItem95->Checked())
            MenuItem95Click(MenuItem95);
        if (sc == kKeysScreenSave) Handled = true;
        return;
    }
    case win::WM_MOUSEMOVE:
        if (Page)
            for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
                TMultiViewChild* p = Page->panes[i];
                if (p->HandleAllocated() && p->Handle() != Msg.hwnd)
                    win::PostMessageA(p->Handle(), win::WM_NCMOUSEMOVE, 0, 0);
            }
        return;
    case win::WM_LBUTTONDOWN:
    case win::WM_RBUTTONDOWN:
    case win::WM_MBUTTONDOWN:
        if (FloatUIAutoHide && Panel7 && Panel7->Visible() && TradeWindowFloating && !KeysInside(Panel7, Msg.hwnd) &&
            HandleAllocated() && (Msg.hwnd == Handle() || win::IsChild(Handle(), Msg.hwnd)))
            OnTradeHideClick(XPButtonCmdMinimize);
        return;
    case win::WM_MOUSEWHEEL:
        OnHookWheel(Msg, Handled);
        return;
    default:
        return;
    }
}

void TMFrame::OnHookKeyDown(win::MSG& Msg, bool& Handled) {
    if (HotKeysSuspended || ActiveContractPicker) return;
    win::WPARAM key = Msg.wParam;
    const win::HWND focus = win::GetFocus();
    const bool tradeFocus = KeysInside(Panel7, focus);
    const int tradeStep = Panel11 ? static_cast<int>(Panel11->Tag) : 0;
    // The trade function keys: F1 to F9 pick the function tree's nodes.
    if (!TradeLocked && tradeFocus && Panel11 && tradeStep >= 12 && key >= win::VK_F1 && key <= win::VK_F9) {
        auto* tree = dynamic_cast<vcl::TTreeView*>(XPTreeView1);
        if (vcl::TTreeNode* node = KeysNodeAt(tree, static_cast<int>(key - win::VK_F1))) {
            key = 0;
            if (tree->Selected() != node) {
                bool allow = true;
                XPTreeView1Changing(tree, node, allow);
                if (allow) XPTreeView1Change(tree, node);
            }
        }
    }
    // The trade-login panel: Enter and the arrows move through its three boxes.
    if (key != 0 && (TradeLocked || tradeStep < 12) && KeysInside(Panel11, focus)) {
        auto is = [focus](vcl::TWinControl* c) {
            return c && c->HandleAllocated() && (focus == c->Handle() || win::IsChild(c->Handle(), focus));
        };
        auto go = [](vcl::TWinControl* c) {
            if (c && c->CanFocus()) c->SetFocus();
        };
        if (key == win::VK_RETURN && is(XPEdit5)) {
            if (TradeLocked) XPButton5Click(nullptr);
            else go(XPEditSK1);
            key = 0;
        } else if (key == win::VK_UP || key == win::VK_DOWN) {
            if (key == win::VK_UP) {
                if (is(XPEditSK1)) go(XPEdit5);
                else if (is(XPEdit5)) go(XPComboBox1);
            } else {
                if (is(XPComboBox1)) go(XPEdit5);
                else if (is(XPEdit5)) go(XPEditSK1);
            }
            key = 0;
        }
    }
    // The order-entry keys of the two layouts.
    // A held key (its previous-state bit set) presses an order button once.
    if (key != 0 && !TradeLocked && tradeStep >= 12) OrderEntryKey(key, focus, (Msg.lParam & (1L << 30)) != 0);
    // F1 to F12 not used so far run their commands.
    if (key >= win::VK_F1 && key <= win::VK_F12) {
        const int id = HotKeyCommandOfKey(static_cast<win::UINT>(key));
        if (id != 0) {
            RunCommand(static_cast<uint8_t>(id));
            key = 0;
        }
    }
    if (key == 0) {
        Msg.wParam = 0;
        Handled = true;
        if (SmartKB && SmartKB->Visible()) win::SendMessageA(SmartKB->Handle(), win::WM_CLOSE, 0, 0);
        return;
    }
    if (KeysIsEdit(focus) || tradeFocus) return;
    const int id = HotKeyCommandOfKey(static_cast<win::UINT>(key));
    // The index page commands act on a K-line chart only; elsewhere a movement key they are bound
    // to (Home and End by default) stays the view's own, so the trend chart's cursor reaches its
    // first and last minute.
    if (id >= 77 && id <= 80 && key >= win::VK_PRIOR && key <= win::VK_DOWN) {
        const TMultiViewChild* active = ActiveView();
        if (!active || active->viewAttr.kind != kViewKLine) return;
    }
    if (id != 0) {
        RunCommand(static_cast<uint8_t>(id));
        Msg.wParam = 0;
        Handled = true;
    }
}

void TMFrame::OnHookChar(win::MSG& Msg, bool& Handled) {
    // An open contract picker suspends the hot keys but takes its contract from the wizard
    // ("提示: 可以使用智能键盘"): a character typed in it opens the wizard.
    const bool intoPicker = ActiveContractPicker != nullptr;
    if (HotKeysSuspended && !intoPicker) return;
    const win::HWND focus = win::GetFocus();
    if (KeysIsEdit(focus) || KeysInside(Panel7, focus)) return;
    const win::WPARAM ch = Msg.wParam;
    if (ch >= 1 && ch <= 26 && KeysDown(win::VK_CONTROL)) return;
    if (ch == 13 || ch == 27) {
        if (!intoPicker) Handled = true;
        return;
    }
    if (ch == 32 || !SmartKB || SmartKB->Visible()) return;
    TSmartKB& kb = *SmartKB;
    kb.PrepareOpen(Handle(), Msg.wParam, Msg.lParam);
    TMultiViewChild* active = ActiveView();
    // Without an active view no kind is noted (a stale kind would act on a view that is gone).
    kb.PickAttr.kind = active ? active->viewAttr.kind : 0;
    const int noted = kb.PickAttr.kind;
    kb.Picked = false;
    const uint8_t suspendedBefore = HotKeysSuspended, modalBefore = ModalDialogOpen;
    HotKeysSuspended = ModalDialogOpen = 1;
    kb.ShowModal();
    HotKeysSuspended = suspendedBefore;
    ModalDialogOpen = modalBefore;
    Handled = true;
    if (!kb.Picked) return;
    // Only a contract goes into an open picker; a command or indicator waits for it to close.
    if (intoPicker && (kb.PickRowKind != 1 || !ActiveContractPicker)) return;
    if (kb.PickRowKind == 1) {
        const STKPTR contract = kb.PickAttr.contract.ToStk();
        if (ActiveContractPicker) {
            ActiveContractPicker->TakeContractAndConfirm(contract.marketIndex, contract.categoryIndex,
                                                         contract.contractIndex);
            return;
        }
        active = ActiveView();
        if (noted == kViewTrend || noted == kViewKLine || noted == kViewF10 || noted == kViewExchangeInfo) {
            if (!active) return;
            const int block = FindBlockIdOfContract(contract);
            active->viewAttr.currentBlock = block;
            active->UpdateQuote(1, contract, block, 0);
            if (noted == kViewTrend || noted == kViewKLine)
                win::SendMessageA(Handle(), kKeysLinkedContract, 0, reinterpret_cast<win::LPARAM>(active));
            return;
        }
        if (!Page) return;
        const int target = MenuItem94 && MenuItem94->Checked() ? kViewTrend : kViewKLine;
        VIEW_ATTR_15& attr = kb.PickAttr;
        if (!FillDefaultViewAttr(target, attr)) return;
        attr.kind = static_cast<int16_t>(target);
        attr.contract = StkRaw::From(contract);
        attr.currentBlock = FindBlockIdOfContract(contract);
        attr.paging.pagingList = 0;
        attr.paging.pagingIndex = 0;
        Page->PushContract(attr, Page->zoomedPane != nullptr);
        TMultiViewChild* view = Page->FindViewByKind(target, 0);
        const bool found = view != nullptr;
        if (view) ActivateFound(view);
        else if (active && IsViewKindRegistered(target)) view = Page->ReplaceView(active, attr, 1, 1, 1);
        if (target == kViewTrend) ApplyTickFirst(view, found);
        return;
    }
    if (kb.PickRowKind == 2) {
        if (active && active->viewAttr.kind == kViewKLine)
            active->RunPaneCommand(PaneCommand::SetIndicatorByName, reinterpret_cast<intptr_t>(kb.PickAttr.paneIndicators[0]));
        return;
    }
    if (kb.PickKind == 2) {
        OpenPageClick(nullptr);
        return;
    }
    if (kb.PickKind == 3 && kb.PickIndex >= 0 && kb.PickIndex < kHotKeyTableSize)
        RunCommand(static_cast<uint8_t>(HotKeyTable[kb.PickIndex].code));
}

void TMFrame::OnHookWheel(win::MSG& Msg, bool& Handled) {
    const auto delta = static_cast<int16_t>(win::HIWORD(Msg.wParam));
    const win::HWND focus = win::GetFocus();
    bool allow = true;
    if (XPEdit1002 && XPEdit1002->HandleAllocated() && focus == XPEdit1002->Handle()) {
        XPUpDown1003ChangingEx(nullptr, allow, delta > 0 ? 1 : -1, delta > 0 ? 1 : 2);
        return;
    }
    if (XPEdit2 && XPEdit2->HandleAllocated() && focus == XPEdit2->Handle()) {
        XPUpDown3ChangingEx(nullptr, allow, delta > 0 ? 1 : -1, delta > 0 ? 1 : 2);
        return;
    }
    TMultiViewChild* active = ActiveView();
    if (!active || !active->HandleAllocated()) return;
    const win::HWND activeWindow = win::GetActiveWindow();
    if (activeWindow != Handle() && activeWindow != active->Handle()) return;
    if (KeysInside(Panel7, focus)) return;
    const int kind = active->viewAttr.kind;
    const win::WPARAM page = delta > 0 ? win::VK_PRIOR : win::VK_NEXT;
    if (kind == kViewKLine || kind == kViewTrend) {
        const int blocking = kind == kViewKLine ? (2 | 4) : 4;
        if (active->PaneState(PaneQuery::DetailListExpanded) || (active->viewAttr.viewFlags & blocking)) return;
        win::PostMessageA(active->Handle(), win::WM_KEYDOWN, page, 0);
        win::PostMessageA(active->Handle(), win::WM_KEYUP, page, 0);
        Handled = true;
        return;
    }
    if (kind == kViewBoard) {
        const uint32_t now = win::GetTickCount();
        SubscriptionPendingTick = now ? now : 1;
        const uint32_t property = active->viewAttr.property;
        const bool byPage = property & (ViewProperty::kWheelPage | ViewProperty::kWheelContract);
        const win::WPARAM vk = byPage ? page : (delta > 0 ? win::VK_UP : win::VK_DOWN);
        win::HWND target = active->Handle();
        if (auto* report = dynamic_cast<TReport*>(active))
            if (report->DrawGrid1 && report->DrawGrid1->HandleAllocated()) target = report->DrawGrid1->Handle();
        win::PostMessageA(target, win::WM_KEYDOWN, vk, 0);
        win::PostMessageA(target, win::WM_KEYUP, vk, 0);
        Handled = true;
    }
}


// ---- the hot-key captions ---------------------------------------------------------------------

void TMFrame::UpdateHotKeyCaptions() {
    // `unbound` stands for the key while the command has none.
    auto text = [](int command, const char* format, const char* unbound = "") {
        char key[kHotKeyTextMax + 8] = {};
        if (command >= 1 && command <= kHotKeyCount) FormatHotkeyCaption(&HotKeyTable[command - 1], key);
        char out[128];
        std::snprintf(out, sizeof out, format, key[0] ? key : unbound);
        return std::string(out);
    };
    auto caption = [&](vcl::TMenuItem* item, const char* format, int command, const char* unbound = "") {
        if (item) item->SetCaption(text(command, format, unbound).c_str());
    };
    auto hint = [&](vcl::TControl* control, const char* format, int command) {
        if (control) control->Hint = text(command, format);
    };
    caption(MenuItem95, "全屏显示      %s", 59);
    caption(N4, "全屏显示      %s", 59);
    caption(MenuItem109, "退出系统      %s", 76);
    caption(N57, "关闭窗口      %s", 60);
    caption(N65, "商品叠加      %s", 67);
    caption(A1, "套利分析      %s", 68);
    // 特色功能 repeats the two: its keys follow the table as the analysis menu's do.
    caption(N76, "商品叠加      %s", 67);
    caption(N77, "套利分析      %s", 68);
    caption(CtrlR1, "启用          %s", 73);
    static const struct {
        int period;
        const char* format;
        int command;
    } kPeriodItems[] = {{8, "日线      %s", 10},     {9, "周线      %s", 11},     {10, "月线      %s", 12},
                        {11, "季线      %s", 13},    {12, "任意天    %s", 15},     {1, "1分钟     %s", 2},
                        {2, "3分钟     %s", 3},      {4, "5分钟     %s", 4},      {5, "15分钟    %s", 5},
                        {6, "30分钟    %s", 6},      {7, "60分钟    %s", 7},      {13, "120分钟   %s", 8},
                        {14, "240分钟   %s", 9},     {3, "任意分    %s", 14}};
    for (const auto& p : kPeriodItems) caption(PeriodItems[p.period], p.format, p.command);
    caption(N42, "前复权      %s", 70);
    caption(N43, "后复权      %s", 71);
    caption(MenuItem128, "画线工具      %s", 69);
    caption(N81, "指标管理      %s", 72);
    caption(N26, "即时新闻      %s", 44);
    caption(F101, "背景资料      %s", 46);
    // Bound to no key by default: they show the codes the quick-key list gives them.
    caption(N161, "信息地雷      %s", 49, "16");
    caption(N44, "上证信息      %s", 50, "71");
    caption(N45, "深证信息      %s", 51, "72");
    caption(N37, "澄岳终端交易  %s", 48);
    caption(N55, "循环报价      %s", 58);
    caption(N22, "数据刷新      %s", 62);
    caption(S1, "预警设置    %s", 81);
    hint(ToolButton5, "新闻 %s", 44);
    hint(ToolButton14, "背景资料 %s", 46);
    hint(ToolButton9, "数据刷新 %s", 62);
    hint(ToolButton23, "页面循环 %s", 61);
    hint(LineBtn, "画线工具 %s", 69);
    hint(ToolButton17, "交易 %s", 48);
    hint(ToolButton19, "预警设置 %s", 81);
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) Page->panes[i]->UpdateMenuCaptions();
}
