// The command dispatcher of the main window: every hot key, wizard code and several tool
// buttons and menu items end in RunCommand, which acts on the page's active pane.
#include <cstring>
#include <vector>

#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "trade/traderapi.h"
#include "trade/tradesession.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/viewattr.h"
#include "win/user.h"

namespace {

// Turns a command number into a change on the current page. Depending on the command, the active
// pane is given a RunPaneCommand, a pane of the wanted kind is looked up with FindViewByKind and
// brought forward, or the active pane is replaced through ReplaceView. New views are described by
// a VIEW_ATTR_15 record, filled from defaults or history and then given a contract and block;
// chart and F10 views may also get a counted paging list. Work that the page itself must do is
// posted to its window. The toolbar and menu handlers at the end either enter RunCommand or test
// the pane kind themselves.
constexpr const char* kCmdSystemBlocks[6] = {"SYSBLK_SHSE_上证A股", "SYSBLK_SHSE_上证B股", "SYSBLK_SHSE_上证国债",
                                             "SYSBLK_SZSE_深证A股", "SYSBLK_SZSE_深证B股", "SYSBLK_SZSE_深证国债"};

// OpenViewForContract asks this twice: of the kind being opened, to see whether a list is wanted,
// and of the pane being left, to see whether it already has one to share.
bool CmdIsPagingKind(int kind) { return kind == kViewTrend || kind == kViewKLine || kind == kViewF10; }
bool CmdIsChart(int kind) { return kind == kViewTrend || kind == kViewKLine; }

// A contract counts as known when it has a name record. The callers check this first, so a command
// on an unknown contract ends without opening anything.
bool CmdContractResolves(const StkRaw& raw) { return GetNameRecord(raw.ToStk()) != nullptr; }

// The contract a ranking view shows as selected: its paging list's current entry.
bool CmdRankingSelection(TMultiViewChild* view, STKPTR& out) {
    std::vector<STKPTR> rows;
    int32_t index = -1;
    if (!view->PagingContracts(rows, index)) return false;
    // The index starts at -1, so a view that reports rows but sets no index counts as having no
    // selection. An empty list fails here too, since index 0 is not below size 0.
    if (index < 0 || static_cast<size_t>(index) >= rows.size()) return false;
    out = rows[static_cast<size_t>(index)];
    return true;
}

}  // namespace

// Null both without a page and without an active pane. The handlers below test the result or the
// pane kind before they use it.
TMultiViewChild* TMFrame::ActiveView() const {
    return Page ? Page->activePane : nullptr;
}

void TMFrame::ActivateFound(TMultiViewChild* view) {
    if (!view || !Page) return;
    view->MakeActive();
    // When another pane is zoomed the page is told as well. The message is posted, so the page
    // handles it only after the running command has returned to the message loop.
    if (Page->zoomedPane && Page->zoomedPane != view)
        win::PostMessageA(Page->Handle(), UM_ACTIVATE_PANE, 0, reinterpret_cast<win::LPARAM>(view));
}

// Flag 8 in viewFlags marks a trend view that shows ticks, and T1 holds the preference. A found
// view is switched whenever the two differ; a new one only when it shows ticks and T1 is off. With
// flag 8 clear and T1 checked, a found view is switched but a new one stays as it is.
void TMFrame::ApplyTickFirst(TMultiViewChild* view, bool found) {
    if (!view || view->viewAttr.kind != kViewTrend) return;
    const bool ticks = (view->viewAttr.viewFlags & 8) != 0;
    const bool tickFirst = T1 && T1->Checked();
    if (found ? ((!tickFirst && ticks) || (tickFirst && !ticks)) : (!tickFirst && ticks)) view->SwitchTrendMode();
}

// Returns the pane that now shows the kind, found or newly made, or null when there is no active
// pane or when none is found and the kind is not registered. A null contract means the active
// pane's own; a negative period keeps the one already in the record.
TMultiViewChild* TMFrame::OpenViewForContract(int kind, bool fromHistory, bool anyPane, const STKPTR* contract,
                                              int period) {
    TMultiViewChild* active = ActiveView();
    if (!Page || !active) return nullptr;
    VIEW_ATTR_15 attr;
    bool filled = false;
    if (fromHistory && active->history) {
        // Searched from the end, so the latest record of this kind wins. Without one the defaults
        // are used, just as when fromHistory is false.
        for (int i = active->history->GetSize() - 1; i >= 0 && !filled; --i)
            if ((*active->history)[i].kind == kind) {
                attr = (*active->history)[i];
                filled = true;
            }
    }
    if (!filled) FillDefaultViewAttr(kind, attr);
    attr.kind = static_cast<int16_t>(kind);
    // Contract and block are overwritten even in a record from history, so history supplies only
    // the other view settings and never brings back an old contract.
    attr.contract = contract ? StkRaw::From(*contract) : active->viewAttr.contract;
    attr.currentBlock = active->viewAttr.currentBlock;
    if (period >= 0) attr.period = static_cast<uint8_t>(period);
    // The paging list by the active view's kind (only a chart or F10 record carries one).
    PagingList* list = nullptr;
    bool fresh = false;
    if (CmdIsPagingKind(kind)) {
        // Cleared first because a record copied from history may still hold the handle of an
        // earlier list. Only a list chosen below may travel in the record.
        attr.paging.pagingList = 0;
        attr.paging.pagingIndex = 0;
        const int from = active->viewAttr.kind;
        if (CmdIsPagingKind(from)) {
            // Between charts and F10 the list itself is shared, not copied, and the position in it
            // is kept, so paging goes on from the same contract.
            if (active->paging) {
                list = active->paging;
                attr.paging.pagingIndex = active->pagingIndex;
            }
        } else if (from == kViewBoard || from == kViewOptionBoard) {
            std::vector<STKPTR> rows;
            int32_t index = 0;
            if (active->PagingContracts(rows, index) && !rows.empty()) {
                // A board has rows but no list object, so one is built from them. It has no holder
                // yet, which is why fresh is remembered: if no view takes it, this method must
                // free it.
                list = NewPagingList(rows.data(), static_cast<int>(rows.size()));
                fresh = list != nullptr;
                attr.paging.pagingIndex = index;
            }
        }
        if (list) attr.paging.pagingList = PagingListHandle(list);
    }
    // The handle is kept apart from the pointer because the list may be gone once the views have
    // dealt with it. Looking the handle up again at the end shows whether it still exists before
    // its holders are read.
    const uint32_t handle = list ? PagingListHandle(list) : 0;
    TMultiViewChild* view = Page->FindViewByKind(kind, anyPane ? 1 : 0);
    const bool found = view != nullptr;
    if (view) {
        // The count is raised before the handover. A view that accepts the list sets the handle in
        // the carrier to 0 and keeps this count; if the handle is still there after the call, the
        // count is given back.
        if (list) TakePagingList(list);
        // A copy, because the view writes its answer into it. It lives on the stack, so the
        // address passed to UpdateQuote is good only during that call.
        VIEW_ATTR_15 carrier = attr;
        view->UpdateQuote(1, attr.contract.ToStk(), attr.currentBlock, reinterpret_cast<intptr_t>(&carrier));
        // A view that did not take the list leaves it in its copy: its count goes again.
        if (list && carrier.paging.pagingList != 0) ReleasePagingList(list);
        ActivateFound(view);
    } else if (IsViewKindRegistered(kind)) {
        view = Page->ReplaceView(active, attr, 1, 1, 1);
    }
    // A list made here that nobody took is freed.
    if (fresh)
        if (PagingList* l = PagingListFromHandle(handle))
            if (l->holders < 1) ReleasePagingList(l);
    if (kind == kViewTrend) ApplyTickFirst(view, found);
    return view;
}

// Code 0 stands for the tick chart, other codes for K-line periods. A K-line pane changes its
// period in place; from another kind a K-line view is found or made for the same contract.
void TMFrame::ShowPeriod(int code) {
    TMultiViewChild* active = ActiveView();
    if (!Page || !active) return;
    const int kind = active->viewAttr.kind;
    if (code == 0) {
        if (kind == kViewTrend) {
            // Switching is a toggle, so a pane already showing ticks must be left alone or it
            // would fall back to the plain trend.
            if (!(active->viewAttr.viewFlags & 8)) active->SwitchTrendMode();
        } else {
            win::PostMessageA(Page->Handle(), UM_SHOW_TICK, 0, reinterpret_cast<win::LPARAM>(active));
        }
        return;
    }
    if (kind == kViewKLine) {
        active->RunPaneCommand(PaneCommand::SetPeriod, code);
        return;
    }
    if (!CmdContractResolves(active->viewAttr.contract)) return;
    // Codes 3 and 12 do not go through the record: -1 leaves its period alone, and the opened view
    // is then sent SetPeriod. Code 5 goes into the record directly; code 12 opens the view first
    // and is set by the command that follows.
    TMultiViewChild* view = OpenViewForContract(kViewKLine, false, false, nullptr, code == 3 || code == 12 ? -1 : code);
    if (view && (code == 3 || code == 12) && view->viewAttr.kind == kViewKLine)
        view->RunPaneCommand(PaneCommand::SetPeriod, code);
}

// Prefers the active board, then another board on the page, then a new one in place of the active
// pane. A negative blockId only brings a board up and leaves its tabs alone. Null means that no
// board could be shown.
TMultiViewChild* TMFrame::ShowBlockOnBoard(int blockId) {
    TMultiViewChild* active = ActiveView();
    if (!Page) return nullptr;
    TMultiViewChild* board = nullptr;
    bool reused = true;
    if (active && active->viewAttr.kind == kViewBoard) {
        board = active;
    } else if ((board = Page->FindViewByKind(kViewBoard, 1)) != nullptr) {
        ActivateFound(board);
    } else {
        if (!active || !IsViewKindRegistered(kViewBoard)) return nullptr;
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(kViewBoard, attr);
        attr.kind = kViewBoard;
        if (blockId >= 0) {
            bool held = false;
            // The count from the record is forced into 0 to kMaxTabs before it bounds the loop, so
            // tabBlocks is not read past its end.
            const int n = attr.tabCount < 0 ? 0 : (attr.tabCount > kMaxTabs ? kMaxTabs : attr.tabCount);
            for (int i = 0; i < n; ++i) held = held || attr.tabBlocks[i] == blockId;
            attr.tabCount = n;
            if (!held) {
                // With all kMaxTabs places taken the count drops by one, so the new block
                // overwrites the last tab instead of being written behind the array.
                if (attr.tabCount >= kMaxTabs) --attr.tabCount;
                attr.tabBlocks[attr.tabCount++] = static_cast<uint16_t>(blockId);
            }
            attr.currentBlock = blockId;
        }
        board = Page->ReplaceView(active, attr, 1, 1, 1);
        reused = false;
    }
    // The block shown and selected. A board made anew takes the tabs its pane kept from the
    // board that was there before, so the block joins those.
    if (board && blockId >= 0)
        if (auto* report = dynamic_cast<TReport*>(board)) {
            if (reused) report->Model().AddBlockTab(static_cast<uint16_t>(blockId));
            else report->Model().OpenOnBlock(static_cast<uint16_t>(blockId));
        }
    return board;
}

// Numbers outside 1 to kHotKeyCount are ignored, as are commands that do not fit the active pane's
// kind. Several numbers share one action, so a change to a case affects each number listed there.
void TMFrame::RunCommand(uint8_t command) {
    if (command < 1 || command > kHotKeyCount) return;
    TMultiViewChild* active = ActiveView();
    // Without an active pane the kind is -1. Many cases below test only the kind before they use
    // active, so they rely on -1 matching no view kind.
    const int kind = active ? active->viewAttr.kind : -1;
    if ((command == 36 || command == 37 || command == 46 || command == 47) && active &&
        !CmdContractResolves(active->viewAttr.contract))
        return;
    // Indexed by command number; entry 0 is never read because commands start at 1. Command 1
    // gives code 0, the tick chart, command 8 gives 13, and the last two, 14 and 15, give 3 and
    // 12.
    static const uint8_t kPeriods[16] = {0, 0, 1, 2, 4, 5, 6, 7, 13, 14, 8, 9, 10, 11, 3, 12};
    if (command <= 15) {
        ShowPeriod(kPeriods[command]);
        return;
    }
    if (command >= 16 && command <= 27) {
        // Two runs of six commands share the six blocks: 17 and 23 both give index 1. The second
        // run, from 22 on, also has the board sorted by field 11.
        const int id = GetBlockIdByIdentity(kCmdSystemBlocks[(command - 16) % 6]);
        if (id < 0) return;
        TMultiViewChild* board = ShowBlockOnBoard(id);
        // Posted, so the sort is handled after the board has been given its block above.
        if (board && command >= 22) win::PostMessageA(board->Handle(), UM_SORT_BY_FIELD, 11, 0);
        return;
    }
    switch (command) {
    case 28: case 29: case 30: case 31:
        if (CmdIsChart(kind)) active->RunPaneCommand(PaneCommand::PanelCommand, command);
        return;
    // Same pane command as 28 to 31, but taken by a K-line pane only.
    case 77: case 78: case 79: case 80:
        if (kind == kViewKLine) active->RunPaneCommand(PaneCommand::PanelCommand, command);
        return;
    case 32: case 33: case 34: case 35: {
        if (!Page) return;
        const uint8_t market = FindMarketIndex(command <= 33 ? 1000 : 1001);
        // 255 is the answer for a market that is not loaded, and the contract lookup may find
        // nothing either. In both cases the page stays as it was.
        if (market == 255) return;
        IDS* ids = ::FindContractByCode(command <= 33 ? "000001" : "399001", market);
        if (!ids) return;
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(kViewTrend, attr);
        attr.kind = kViewTrend;
        const STKPTR stk(ids);
        attr.contract = StkRaw::From(stk);
        attr.currentBlock = FindBlockIdOfContract(stk);
        attr.paging.pagingList = 0;
        attr.paging.pagingIndex = 0;
        // The contract goes to the page before a trend pane is looked for. A pane found below is
        // only activated and gets no record here, so this call is what passes the contract on; a
        // new view reads it from attr.
        Page->PushContract(attr, Page->zoomedPane != nullptr);
        TMultiViewChild* view = Page->FindViewByKind(kViewTrend, 0);
        const bool found = view != nullptr;
        if (view) ActivateFound(view);
        else if (active && IsViewKindRegistered(kViewTrend)) view = Page->ReplaceView(active, attr, 1, 1, 1);
        ApplyTickFirst(view, found);
        return;
    }
    // Flips between trend and K-line; F10 and the board go to the trend. Records from history are
    // used, so the view comes back with the settings it last had.
    case 36: case 37:
        if (kind == kViewKLine || kind == kViewF10 || kind == kViewBoard) OpenViewForContract(kViewTrend, true, false);
        else if (kind == kViewTrend) OpenViewForContract(kViewKLine, true, false);
        return;
    case 38: case 39: {
        int id = -1;
        // The first block in use with type 5 is taken. One is created only when none exists, so
        // pressing the key again reuses the same block.
        for (int i = 0; i < g_BlockCount && i < kMaxBlocks && id < 0; ++i)
            if (g_Blocks[i].inUse && g_Blocks[i].type == 5) id = g_Blocks[i].id;
        if (id < 0 && g_BlockCount < kMaxBlocks) {
            BLOCKGROUP* group = FindUserBlockGroup();
            BLOCK* block = group ? AllocBlock() : nullptr;
            if (group && block && group->blockCount < kMaxBlocks) {
                std::snprintf(block->title, sizeof block->title, "%s", "我的板块");
                block->type = 5;
                block->memberCount = 0;
                block->groupIndex = group->groupIndex;
                // Read before the count is raised in the next statement, so position equals the
                // block's index in the group's blockIds: in a group of three blocks the new one
                // gets 3.
                block->position = group->blockCount;
                group->blockIds[group->blockCount++] = block->id;
                id = block->id;
                SaveUserBlocks();
                BuildUserBlockMenu();
            }
        }
        // The id is still -1 when no block was found or could be made; then a board is shown
        // without choosing a block.
        ShowBlockOnBoard(id);
        return;
    }
    case 40: case 41:
        if (active && active->commandStrip && active->commandStrip->GetHandle())
            win::PostMessageA(active->commandStrip->GetHandle(), win::WM_LBUTTONDOWN, 0, 0);
        return;
    case 42: case 43: case 74: {
        if (!CmdIsChart(kind)) return;
        bool any = false;
        // At least one period must be marked as shown, otherwise the search below has nothing to
        // find. The user is then told and given the order dialog, and this key press changes no
        // chart.
        for (const PeriodCycleEntry& e : PeriodCycleOrder) any = any || e.shown;
        if (!any) {
            HotKeysSuspended = ModalDialogOpen = 1;
            win::MessageBoxA(Handle(), "请先设定周期循环次序。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            HotKeysSuspended = ModalDialogOpen = 0;
            Y1Click(nullptr);
            return;
        }
        int next = -1;
        // The plain trend has no place in the cycle, so each of the three commands, including the
        // backward one, starts at the first shown entry.
        if (kind == kViewTrend && !(active->viewAttr.viewFlags & 8)) {
            for (const PeriodCycleEntry& e : PeriodCycleOrder)
                if (e.shown) {
                    next = e.id;
                    break;
                }
        } else {
            // A trend pane that gets here shows ticks, which take part in the cycle under id 0.
            const int current = kind == kViewTrend ? 0 : active->viewAttr.period;
            int i = kPeriodCount;
            for (int k = 0; k < kPeriodCount; ++k)
                if (PeriodCycleOrder[k].id == current) {
                    i = k;
                    break;
                }
            for (int step = 0; step < kPeriodCount; ++step) {
                // Command 74 steps backward, the others forward, both wrapping round. With 16
                // entries, backward from 0 gives (0 + 16 - 1) % 16 = 15, and forward from 15 gives
                // 0. Adding kPeriodCount first keeps the value from going negative.
                i = command == 74 ? (i + kPeriodCount - 1) % kPeriodCount : (i + 1) % kPeriodCount;
                if (PeriodCycleOrder[i].shown) {
                    next = PeriodCycleOrder[i].id;
                    break;
                }
            }
        }
        if (next >= 0) ShowPeriod(next);
        return;
    }
    case 44: case 45: {
        if (!Page || !active) return;
        // The active pane is used if it shows news already; otherwise another news pane is brought
        // forward, and only without one is the active pane replaced.
        TMultiViewChild* news = kind == kViewNews ? active : Page->FindViewByKind(kViewNews, 1);
        if (news && news != active) ActivateFound(news);
        if (!news && IsViewKindRegistered(kViewNews)) {
            VIEW_ATTR_15 attr;
            FillDefaultViewAttr(kViewNews, attr);
            attr.kind = kViewNews;
            attr.currentBlock = active->viewAttr.currentBlock;
            news = Page->ReplaceView(active, attr, 1, 1, 1);
        }
        // Back to the list of headlines: the news view's own command.
        if (news) news->RunPaneCommand(PaneCommand::NewsHeadlines, 0);
        return;
    }
    case 46: case 47: {
        // In a ranking the contract meant is the selected row, so it is passed explicitly.
        // OpenViewForContract makes no paging list from a ranking, so the F10 view opens without
        // one.
        if (kind == kViewRanking) {
            STKPTR selected;
            if (!CmdRankingSelection(active, selected)) return;
            OpenViewForContract(kViewF10, false, false, &selected);
        } else if (CmdIsChart(kind) || kind == kViewBoard || kind == kViewOptionBoard) {
            OpenViewForContract(kViewF10, false, false);
        }
        return;
    }
    case 48:
        ToggleTradeWindowByKey();
        return;
    case 49:
        if (active) active->UpdateQuote(19, STKPTR(0, 0, 0), 0, 0);
        return;
    case 50: case 51:
        ShowExchangeInfo(command == 50 ? 0 : 2);
        return;
    case 52: case 53: case 54: case 55: case 56: case 57: case 84: {
        if (!Page) return;
        int id = -1;
        if (command == 84) {
            BLOCK* b = FindBlockByIdentity("Special_1000");
            id = b ? b->id : -1;
        } else {
            // Commands 52 to 57 index the block names directly, 52 being entry 0. Command 84 uses
            // a block found by its own identity instead.
            id = GetBlockIdByIdentity(kCmdSystemBlocks[command - 52]);
        }
        if (id < 0) return;
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(kViewRanking, attr);
        attr.kind = kViewRanking;
        // The record gets this block as its only tab, replacing whatever tabs the defaults held. A
        // ranking already open is just told the block id.
        attr.tabCount = 1;
        attr.tabBlocks[0] = static_cast<uint16_t>(id);
        attr.currentBlock = id;
        if (TMultiViewChild* view = Page->FindViewByKind(kViewRanking, 0)) {
            view->MakeActive();
            view->UpdateQuote(1, attr.contract.ToStk(), id, 0);
            if (Page->zoomedPane && Page->zoomedPane != view)
                win::PostMessageA(Page->Handle(), UM_ACTIVATE_PANE, 0, reinterpret_cast<win::LPARAM>(view));
        } else if (active && IsViewKindRegistered(kViewRanking)) {
            Page->ReplaceView(active, attr, 1, 1, 1);
        }
        return;
    }
    case 58: N55Click(N55); return;
    case 59: MenuItem95Click(MenuItem95); return;
    case 60:
        // Posted, not called: the page acts on the pane only after this command has finished using
        // it.
        if (Page && active) win::PostMessageA(Page->Handle(), UM_CLOSE_PANE, 0, reinterpret_cast<win::LPARAM>(active));
        return;
    case 61: case 75: ToolButton23Click(ToolButton23); return;
    case 62: ToolButton9Click(ToolButton9); return;
    case 63: case 64:
        // The cast gives null for no pane as well as for a pane of another class, so both commands
        // do nothing outside a report.
        if (auto* report = dynamic_cast<TReport*>(active)) {
            if (command == 63) report->N1Click(report);
            else report->N3Click(report);
        }
        return;
    case 65: {
        if (kind != kViewBoard && !CmdIsChart(kind)) return;
        if (!ShellDialogs().blockChooser) return;
        HotKeysSuspended = ModalDialogOpen = 1;
        const int id = ShellDialogs().blockChooser(Handle(), "加入自选板块");
        HotKeysSuspended = ModalDialogOpen = 0;
        // The chooser runs its own message loop, and the page or the pane may be gone when it
        // returns. The page is asked whether it still has the pane before the old pointer is used.
        if (id < 0 || !Page || !Page->HasPane(active)) return;
        if (auto* report = dynamic_cast<TReport*>(active)) report->Model().AddCurrentToBlock(static_cast<uint16_t>(id));
        else active->RunPaneCommand(PaneCommand::AddToBlock, id);
        return;
    }
    case 66:
        if (CmdIsChart(kind)) win::SendMessageA(active->Handle(), UM_CHART_INFO_WINDOW, 0, 0);
        return;
    case 67:
        if (CmdIsChart(kind)) active->RunPaneCommand(PaneCommand::Overlay, 0);
        return;
    case 68: case 69: case 72: case 73: {
        if (kind != kViewKLine) return;
        const PaneCommand c = command == 68   ? PaneCommand::Arbitrage
                              : command == 69 ? PaneCommand::LineTools
                              : command == 72 ? PaneCommand::IndicatorManager
                                              : PaneCommand::Reverse;
        active->RunPaneCommand(c, command == 69 ? -1 : 0);
        return;
    }
    case 70: case 71: {
        if (kind != kViewKLine) return;
        // Each command is a switch of its own: 70 with forward adjustment on turns adjustment off,
        // while 70 with backward adjustment on changes to forward in one step.
        const bool on = active->PaneState(command == 70 ? PaneQuery::AdjustForwardOn : PaneQuery::AdjustBackwardOn) != 0;
        active->RunPaneCommand(on ? PaneCommand::AdjustNone
                                  : (command == 70 ? PaneCommand::AdjustForward : PaneCommand::AdjustBackward),
                               0);
        return;
    }
    case 76: MenuItem109Click(nullptr); return;
    case 81: S1Click(nullptr); return;
    case 82: {
        if (!Page || !active) return;
        if (kind == kViewTrend) {
            if (active->viewAttr.viewFlags & 8) active->SwitchTrendMode();
            return;
        }
        // The latest trend record loses its flags, the tick flag 8 among them, before the page is
        // asked for the trend. A view built from that record then starts without ticks.
        if (active->history)
            for (int i = active->history->GetSize() - 1; i >= 0; --i)
                if ((*active->history)[i].kind == kViewTrend) {
                    (*active->history)[i].viewFlags = 0;
                    break;
                }
        win::PostMessageA(Page->Handle(), UM_SHOW_TREND, 0, reinterpret_cast<win::LPARAM>(active));
        return;
    }
    case 83: {
        // MenuItem142Click takes its choice from the sender's Tag, so a temporary item carries it:
        // 1 when TradeInitialize is set, 2 when it is not. The item lives only for this call.
        vcl::TMenuItem item(nullptr);
        item.Tag = GetTraderApi().TradeInitialize ? 1 : 2;
        MenuItem142Click(&item);
        return;
    }
    default:
        return;
    }
}

// The parameter travels in the currentBlock field for a new view and as the block argument for an
// open one. The callers here pass 0 or 2.
void TMFrame::ShowExchangeInfo(int param) {
    TMultiViewChild* active = ActiveView();
    if (!Page) return;
    VIEW_ATTR_15 attr;
    FillDefaultViewAttr(kViewExchangeInfo, attr);
    attr.kind = kViewExchangeInfo;
    attr.currentBlock = param;
    if (TMultiViewChild* view = Page->FindViewByKind(kViewExchangeInfo, 1)) {
        view->MakeActive();
        view->UpdateQuote(1, attr.contract.ToStk(), param, 0);
        if (Page->zoomedPane && Page->zoomedPane != view)
            win::PostMessageA(Page->Handle(), UM_ACTIVATE_PANE, 0, reinterpret_cast<win::LPARAM>(view));
    } else if (active && IsViewKindRegistered(kViewExchangeInfo)) {
        Page->ReplaceView(active, attr, 1, 1, 1);
    }
}

// F12 and command 48: the trade window shown or hidden; when now shown with the six-button
// entry and its function panel, the focus goes to the order buttons (never a synthesised
// click, which could press one of them).
void TMFrame::ToggleTradeWindowByKey() {
    // Must come first: it changes the window's state, and the check mark read next tells whether
    // the window is now shown.
    N37Click(N37);
    if (!N37 || !N37->Checked() || !Trade || Trade->orderEntryMode != 1) return;
    if (!XPButton48 || XPButton48->Tag != 0 || !OwnerDrawPanel1 || !OwnerDrawPanel1->HandleAllocated()) return;
    win::RECT panel{}, main{};
    win::GetWindowRect(OwnerDrawPanel1->Handle(), &panel);
    win::GetWindowRect(Handle(), &main);
    // Both rectangles are in screen coordinates. The panel gets the focus only when it lies wholly
    // inside the main window: with the main window ending at 1280, a panel reaching 1300 is passed
    // over.
    if (panel.left >= main.left && panel.top >= main.top && panel.right <= main.right && panel.bottom <= main.bottom &&
        OwnerDrawPanel1->CanFocus())
        OwnerDrawPanel1->SetFocus();
}

// ---- the tool bar and menu commands that run a command ----------------------------------------

void TMFrame::ToolButton5Click(TObject*) { RunCommand(44); }
void TMFrame::ToolButton14Click(TObject*) { RunCommand(46); }
void TMFrame::F101Click(TObject*) { RunCommand(46); }
// Ends in command 44 by way of the tool button's handler, so the menu item and the button cannot
// drift apart.
void TMFrame::N26Click(TObject*) { ToolButton5Click(ToolButton5); }
void TMFrame::N161Click(TObject*) { RunCommand(49); }
void TMFrame::N44Click(TObject*) { ShowExchangeInfo(0); }
void TMFrame::N45Click(TObject*) { ShowExchangeInfo(2); }

// Opens the K-line with default settings, unlike commands 36 and 37, which look in the history
// first. On a K-line pane there is nothing to do.
void TMFrame::ToolButton3Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (!active) return;
    const int kind = active->viewAttr.kind;
    if (kind == kViewTrend || kind == kViewBoard || kind == kViewF10 || kind == kViewOptionBoard)
        OpenViewForContract(kViewKLine, false, false);
}

// On a trend pane this only leaves tick mode. From the other kinds listed it opens the trend of
// the same contract, provided that contract is known.
void TMFrame::CycleTrendClick(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (!active) return;
    const int kind = active->viewAttr.kind;
    if (kind == kViewTrend) {
        if (active->viewAttr.viewFlags & 8) active->SwitchTrendMode();
        return;
    }
    if (kind != kViewKLine && kind != kViewBoard && kind != kViewF10 && kind != kViewOptionBoard) return;
    if (!CmdContractResolves(active->viewAttr.contract)) return;
    TMultiViewChild* view = OpenViewForContract(kViewTrend, false, false);
    // The trend button applies the found view's rule to a new view too.
    if (view && view->viewAttr.kind == kViewTrend) {
        // OpenViewForContract has already applied its own rule, so this matters for a new view
        // with flag 8 clear while T1 is checked, which that rule leaves alone. Once flag and
        // preference agree, the test fails and nothing is switched back.
        const bool ticks = (view->viewAttr.viewFlags & 8) != 0;
        const bool tickFirst = T1 && T1->Checked();
        if ((!tickFirst && ticks) || (tickFirst && !ticks)) view->SwitchTrendMode();
    }
}

// The period code sits in the low byte of the sender's Tag, and 0 means ticks. A sender that is
// not a component is ignored.
void TMFrame::CycleClick(TObject* Sender) {
    if (auto* c = dynamic_cast<TComponent*>(Sender)) ShowPeriod(static_cast<int>(c->Tag & 0xFF));
}

// Also called by the cycle commands when no period is marked as shown. The flags end at 0 whatever
// they were before, so a caller must not expect its own setting to survive this call.
void TMFrame::Y1Click(TObject*) {
    if (!ShellDialogs().cycleOrder) return;
    HotKeysSuspended = ModalDialogOpen = 1;
    ShellDialogs().cycleOrder(Handle());
    HotKeysSuspended = ModalDialogOpen = 0;
}

// ---- menu commands handed to the active pane ----------------------------------------------------

void TMFrame::MenuItem119Click(TObject* Sender) {
    TMultiViewChild* active = ActiveView();
    auto* item = dynamic_cast<TComponent*>(Sender);
    if (active && item && active->viewAttr.kind == kViewKLine)
        active->RunPaneCommand(PaneCommand::SetPeriod, static_cast<intptr_t>(item->Tag));
}

// Shared by the menu item, ToolButton9Click and, through that button, command 62.
void TMFrame::N22Click(TObject*) {
    if (TMultiViewChild* active = ActiveView())
        if (CmdIsChart(active->viewAttr.kind)) active->RunPaneCommand(PaneCommand::ReloadData, 0);
}

void TMFrame::ToolButton9Click(TObject*) { N22Click(N22); }

void TMFrame::N65Click(TObject*) {
    if (TMultiViewChild* active = ActiveView())
        if (CmdIsChart(active->viewAttr.kind)) active->RunPaneCommand(PaneCommand::Overlay, 0);
}

void TMFrame::A1Click(TObject*) {
    if (TMultiViewChild* active = ActiveView())
        if (active->viewAttr.kind == kViewKLine) active->RunPaneCommand(PaneCommand::Arbitrage, 0);
}

void TMFrame::CtrlR1Click(TObject*) {
    if (TMultiViewChild* active = ActiveView())
        if (active->viewAttr.kind == kViewKLine) active->RunPaneCommand(PaneCommand::Reverse, 0);
}

// One handler for three menu items, told apart by the sender; any sender other than N42 and N43
// turns adjustment off. Unlike commands 70 and 71, choosing the same item again does not undo it.
void TMFrame::N40Click(TObject* Sender) {
    TMultiViewChild* active = ActiveView();
    if (!active || active->viewAttr.kind != kViewKLine) return;
    const PaneCommand c = Sender == N42   ? PaneCommand::AdjustForward
                          : Sender == N43 ? PaneCommand::AdjustBackward
                                          : PaneCommand::AdjustNone;
    active->RunPaneCommand(c, 0);
}

void TMFrame::N57Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (Page && active) win::PostMessageA(Page->Handle(), UM_CLOSE_PANE, 0, reinterpret_cast<win::LPARAM>(active));
}

// The outside order programs start with their own feature; the call is recorded.
