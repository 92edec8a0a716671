// The chart views' popup menu and its commands: the items shown for the contract, the user
// blocks to add it to, another contract, a price alarm, the big-order threshold of the tick
// grid, the hot keys in the captions, and the choice between this menu and the order and
// position lines' menus.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/drawview.h"
#include "controls/shellstate.h"
#include "marketdata/blocks.h"
#include "marketdata/dataagent.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "trend/selstock.h"
#include "trend/sidetools.h"
#include "views/alarm.h"
#include "views/report.h"
#include "views/reportdraw.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

constexpr uint8_t kCpDefUi = 6;

// The menu-caption text of a command's hot key ("" without one).
std::string CpHotKeyCaption(uint16_t code) {
    // The scan stops at the first entry with code 0, or at the table's end, and the first match
    // wins. The zeroed buffer makes an unmatched code come out as an empty text.
    char out[64] = {};
    for (int i = 0; i < kHotKeyTableSize && HotKeyTable[i].code != 0; ++i)
        if (HotKeyTable[i].code == code) {
            FormatHotkeyCaption(&HotKeyTable[i], out);
            break;
        }
    return std::string(out);
}

void CpSetCaption(vcl::TMenuItem* item, const char* text, uint16_t code) {
    if (item) item->SetCaption(std::string(text) + CpHotKeyCaption(code));
}

// Both shell bytes for the time of a dialog (the first one only when asked).
class CpModalFlags {
public:
    // The destructor writes 0 instead of restoring the earlier values, so scopes of this class
    // must not be nested: the inner one would clear the bytes while the outer dialog is still
    // open.
    explicit CpModalFlags(bool both) : both_(both) {
        if (both_) HotKeysSuspended = 1;
        ModalDialogOpen = 1;
    }
    ~CpModalFlags() {
        ModalDialogOpen = 0;
        if (both_) HotKeysSuspended = 0;
    }
    // A copy would clear the bytes on its own destruction, while the original's dialog may still
    // be showing.
    CpModalFlags(const CpModalFlags&) = delete;
    CpModalFlags& operator=(const CpModalFlags&) = delete;

private:
    bool both_;
};

}  // namespace

// ---- the menu ----------------------------------------------------------------------------------------

void TDrawView::PopupMenu1Popup(vcl::TObject*) {
    NSync->SetChecked(linked != 0);
    Minfm->SetVisible(true);
    const STKPTR stk = viewAttr.contract.ToStk();
    const TMarketData* m = FindMarket(stk.marketIndex);
    const IDS* ids = GetNameRecord(stk);
    // With the market or the name record missing, the contract does not count as special and both
    // tick items stay visible.
    const bool special = m && ids && m->IsCategory10_40_120(ids->category);
    Tickfm->SetVisible(!special);
    dadantiqu->SetVisible(!special);
    while (AddBk->Count() > 0) AddBk->Delete(0);  // removes and frees
    // The submenu is emptied and refilled on each popup, so it follows changes of the block table.
    // The count is capped at the array's size.
    const int used = std::min(g_BlockCount, kMaxBlocks);
    for (int i = 0; i < used; ++i) {
        const BLOCK& b = g_Blocks[i];
        if (!b.inUse || b.type != kBlockUser) continue;
        auto* item = new vcl::TMenuItem(this);
        // A title may fill its whole array without a terminator, hence the bounded length.
        item->SetCaption(std::string(b.title, ::strnlen(b.title, sizeof b.title)));
        item->Tag = i;
        item->OnClick = vcl::Method(this, &TDrawView::AddToUserBlock);
        AddBk->Add(item);
    }
}

void TDrawView::AddToUserBlock(vcl::TObject* Sender) {
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(Sender)) AddToBlock(static_cast<int>(item->Tag));
}

void TDrawView::AddToBlock(int blockId) {
    if (blockId < 0 || blockId >= kMaxBlocks) return;
    const STKPTR c = viewAttr.contract.ToStk();
    if (BLOCK* b = FindBlockById(static_cast<uint16_t>(blockId))) {
        bool present = false;
        for (int i = 0; b->members && i < b->memberCount && !present; ++i) {
            const uint16_t market = b->members[i].marketIndex, index = b->members[i].contractIndex;
            // Market and contract index alone decide whether the contract is already a member; the
            // category index is stored below but not compared.
            present = market == c.marketIndex && index == c.contractIndex;
        }
        // Room is reserved before the write, as the new entry goes one past the current members. A
        // full block or a failed reservation leaves the block unchanged and unsaved.
        if (!present && b->memberCount < kMaxBlockMembers && ReserveBlockMembers(*b, b->memberCount + 1)) {
            BLKSTKPTR e{};
            e.marketIndex = c.marketIndex;
            e.categoryIndex = c.categoryIndex;
            e.contractIndex = c.contractIndex;
            // The old count serves as both slot and order: with 3 members the new one gets index 3
            // and order 3, and the count becomes 4.
            e.order = b->memberCount;
            b->members[b->memberCount] = e;
            ++b->memberCount;
            SaveUserBlocks();
        }
    }
    // Sent whether or not a member was added, so also for a contract that was already in the
    // block.
    if (BoardServices().broadcast) BoardServices().broadcast(10, c, blockId, 0);
}

void TDrawView::DetailfmClick(vcl::TObject*) { OnPanelCommand(28); }
void TDrawView::BarfmClick(vcl::TObject*) { OnPanelCommand(30); }

// ---- another contract, a price alarm -------------------------------------------------------------

void TDrawView::N2Click(vcl::TObject*) {
    // One selection dialog at a time: a second request is dropped while another is active.
    if (g_activeSelStockDlg) return;
    auto* dlg = new TSelStockDlg(this, 0, viewAttr.currentBlock);
    bool ok;
    STKPTR picked;
    {
        // The mark covers the selection and the copying of the result, and ends before the dialog
        // is deleted. The modal scope inside it is shorter still, covering ShowModal alone.
        SelStockOpenMark open(dlg);
        dlg->SelectContract(viewAttr.contract.ToStk());
        {
            CpModalFlags modal(false);
            ok = dlg->ShowModal() == vcl::mrOk;
        }
        // Copied out while the dialog still exists; it is deleted before the choice is used.
        picked = dlg->m_selected;
    }
    delete dlg;
    // A confirmed choice without a name record is ignored, and the chart keeps its contract.
    if (ok && GetNameRecord(picked)) UpdateQuote(1, picked, picked.marketIndex, 0);
}

void TDrawView::A2Click(vcl::TObject*) {
    auto& dialog = BoardServices().alarmDialog;
    const STKPTR c = viewAttr.contract.ToStk();
    const IDS* ids = GetNameRecord(c);
    const TMarketData* m = FindMarket(c.marketIndex);
    // All that the alarm needs is checked before the dialog opens, so the user is not asked for an
    // alarm that could not be stored.
    if (!AlarmEngine || !ids || !m || !dialog) return;
    AlarmData item = AlarmData::New();
    item.contract = viewAttr.contract;
    const std::string code(ids->code, ::strnlen(ids->code, sizeof ids->code));
    const std::string name(ids->name, ::strnlen(ids->name, sizeof ids->name));
    // Contracts of the option and D3 categories are labelled by code alone, the others as
    // name(code).
    std::string label = m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category) ? code : name + "(" + code + ")";
    EscapeAmpersands(label);
    bool ok;
    {
        CpModalFlags modal(true);
        ok = dialog(item, label);
    }
    if (!ok) return;
    // A negative result means that nothing was added, so the main window is told only of a stored
    // alarm. The message is posted, so this handler does not wait for it to be processed.
    if (AlarmEngine->AddItem(item) >= 0)
        if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

// ---- the big-order threshold ----------------------------------------------------------------------

void TDrawView::dadantiquClick(vcl::TObject*) {
    if (!Panel1 || !Panel1->Visible()) return;
    // Set by hand instead of through CpModalFlags, because the bytes stay set past ShowModal,
    // through the saving and the repainting, until the two resets at the end. An early return
    // added in between would leave the hot keys suspended.
    HotKeysSuspended = 1;
    {
        TBigAmount dlg(this);
        dlg.Edit1->SetText(std::to_string(BigVol));
        // The position is a short, so the value is clamped first: 40000 goes in as 32767, where a
        // plain cast would wrap to -25536.
        dlg.UpDown1->SetPosition(static_cast<short>(std::clamp(BigVol, 0, 32767)));
        int result;
        {
            ModalDialogOpen = 1;
            result = dlg.ShowModal();
        }
        if (result == vcl::mrOk) {
            // The threshold is read while the dialog is alive and takes effect at once; the two
            // settings are then written beside it. Cancel skips this block and changes neither.
            BigVol = dlg.Volume();
            ConfigureMgr* cfg = ConfigureMgr::GetInstance();
            cfg->WriteInt(kCpDefUi, "UI", "BigVol", BigVol);
            cfg->WriteInt(kCpDefUi, "UI", "BVEnabled", dlg.XPCheckBox1->Checked() ? 1 : 0);
            // Ticks are subscribed only for a threshold above 1, with no subscription yet (-1) and
            // a window handle to receive the notices. An existing subscription is kept, even when
            // the new threshold is 1 or less.
            if (BigVol > 1 && TicksAgent == -1 && HandleAllocated())
                TicksAgent = SubscribeDataAgent(viewAttr.contract.ToStk(), 1, 0, win::HandleValue(Handle()), kSubscriberWindow);
            if (StringGrid1) StringGrid1->Invalidate();
            LayoutDetailGrid(true);
            if (StringGrid1) StringGrid1->Update();
        }
    }
    ModalDialogOpen = 0;
    HotKeysSuspended = 0;
}

// ---- captions ------------------------------------------------------------------------------------

void TDrawView::UpdateMenuCaptions() {
    // The trailing spaces belong to the caption: the hot key's text is appended directly after
    // them.
    CpSetCaption(Tickfm, "闪电图        ", 1);
    CpSetCaption(Keckfm, "K线图         ", 36);
    CpSetCaption(Newsfm, "新闻资讯      ", 44);
    CpSetCaption(Detailfm, "成交报表      ", 28);
    CpSetCaption(Barfm, "价量分布      ", 30);
    CpSetCaption(AddBk, "加入自选      ", 65);
    if (A2) {
        const std::string key = CpHotKeyCaption(81);
        // Without a hot key the caption offers the menu accelerator A instead of the padded key
        // text.
        A2->SetCaption(key.empty() ? "加入预警(&A)" : "加入预警      " + key);
    }
    CpSetCaption(N5, "信息窗口      ", 66);
    TChildView::UpdateMenuCaptions();
}

// ---- the right button ----------------------------------------------------------------------------

void TDrawView::PopupContextMenu(int x, int y) {
    // The menus open at the screen position x, y, while the lines are hit-tested with the client
    // position p.
    win::POINT p{x, y};
    if (HandleAllocated()) win::ScreenToClient(Handle(), &p);
    if (DragOrderNo < 0) {
        int no = -1;
        // Order lines are tested before position lines, so where both lie under the pointer the
        // order's menu opens.
        if (FindOrderLineNear(p.x, p.y, &no)) {
            // The side is stored before the menu opens, so it is in place when an item is chosen.
            PropertyLineSide = GetOrderSide(no);
            LineMenu(false)->Popup(x, y);
            return;
        }
        if (FindPositionLineAt(p.x, p.y)) {
            // The call above only tells that a position line is near; this loop finds which one,
            // to get its side. The reach is at least 5 pixels and grows with the line: width 3
            // gives 5, width 8 gives 8. If no line qualifies, the general menu opens.
            for (const auto& [line, side] : PositionLines)
                if (line && line->HitTest(p.x, p.y) <= std::max(5, line->GetWidth())) {
                    PropertyLineSide = side;
                    LineMenu(true)->Popup(x, y);
                    return;
                }
        }
        PopupMenu1->Popup(x, y);
        return;
    }
    // During a drag the right button shows the dial at the point, or hides it and keeps the
    // pointer in the main plot again.
    if (DialX <= 0) {
        SetDialAnchor(p.x, p.y);
    } else {
        win::RECT r{0, 0, 0, 0};
        GetMainPlotRect(r, true);
        ClipCursorToClient(this, r.left, r.top, r.right, r.bottom);
        // Any DialX of 0 or less counts as hidden, so the next right click in the drag shows the
        // dial again.
        DialX = DialY = -1;
    }
    Redraw();
}
