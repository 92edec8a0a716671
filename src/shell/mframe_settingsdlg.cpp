// The display settings dialog's openers (the main window's "选项(&O)" and "自定义(&C)", the
// boards' "属性(&O)") and the repaints it asks for while it is open.
#include <cstdlib>

#include "charts/view/drawview.h"
#include "controls/shelldialogs.h"
#include "shell/dialogs/quoteoption.h"
#include "shell/dialogs/tradeoption.h"
#include "orderentry/orderentry.h"
#include "orderpanels/tradelistmgr.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "trade/tradefacade.h"
#include "trend/view/trendform.h"
#include "shell/mframe_trade.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "win/user.h"

namespace {

// Connects the settings dialogs to the windows that open them by storing callbacks in shared
// holders, so a caller needs only the holder. Each display-settings callback packs its numbers
// into a contract, picks the dialog's page and passes hooks through which the open dialog repaints
// charts and boards. The trade settings follow the same pattern through TradeFrame, with hooks
// that reload the trade lists' columns. The callbacks keep a plain pointer to the main window,
// which must therefore outlive their use.
QuoteOptionHooks SdlgHooks(TMFrame* frame) {
    QuoteOptionHooks hooks;
    hooks.refreshChartInfoPanels = [frame] { frame->RefreshChartInfoPanels(); };
    hooks.refreshQuoteBoards = [frame] { frame->ApplyBoardColors(); };
    // Posted rather than sent, so the dialog goes on at once and the window handles the change
    // from its message queue. The code travels in the LPARAM.
    hooks.postColorsChanged = [frame](int code) { win::PostMessageA(frame->Handle(), win::WM_USER + 1104, 0, code); };
    return hooks;
}

}  // namespace

// Must run before the menu commands can work: O2Click and C3Click return at once while
// displaySettings is empty.
void TMFrame::InstallSettingsDialogs() {
    ShellDialogs().displaySettings = [this](win::HWND owner, int page, bool list, int market, int category, int index) {
        // The casts turn "no contract" into the field's highest value: O2Click passes 255, 255 and
        // -1, and -1 becomes 0xFFFF.
        const STKPTR contract(static_cast<uint8_t>(market), static_cast<uint8_t>(category),
                              static_cast<uint16_t>(index));
        return RunQuoteOptionDialog(owner, page, list, 0, contract, SdlgHooks(this));
    };
    ShellDialogs().chartDisplaySettings = [this](win::HWND owner, int kind, int market, int category, int index) {
        const STKPTR contract(static_cast<uint8_t>(market), static_cast<uint8_t>(category),
                              static_cast<uint16_t>(index));
        // Opens straight on page 2 without the page list; kind tells the dialog which sort of
        // chart asked.
        return RunQuoteOptionDialog(owner, 2, false, kind, contract, SdlgHooks(this));
    };
    // 状态栏和工具栏's "选择": the contract picker, nothing preselected.
    QuoteOptionContractPicker() = [](vcl::TComponent* owner, STKPTR& picked) {
        return RunContractPicker(owner, -1, false, picked);
    };
    BoardServices().displaySettings = [this](const STKPTR& contract, int viewKind) {
        // The boards pass no owner, so the main window's handle is used.
        return RunQuoteOptionDialog(Handle(), 1, false, viewKind, contract, SdlgHooks(this));
    };
    // The test tools' "产生致命错误(&E)".
    if (TestTool)
        for (int i = 0; i < TestTool->Count(); ++i)
            if (TestTool->Items(i)->Caption() == "产生致命错误(&E)")
                TestTool->Items(i)->OnClick = [this](vcl::TObject* s) { E1Click(s); };
}

// Does nothing until both TradeFrame and Trade exist, so it has to be called after they are
// created.
void TMFrame::InstallTradeSettingsDialog() {
    if (!TradeFrame || !Trade) return;
    TradeFrame->tradeSettingsDialog = [this](const TradeWindowKeys& current) {
        TradeOptionHooks hooks;
        // After a column save that wrote something: the layouts reloaded, the lists refilled.
        hooks.reloadColumns = [this] {
            TradeListMgr* mgr = TradeListMgr::GetInstance();
            // The order matters: the old settings are dropped, the columns reloaded, and the lists
            // refreshed last so that they are filled with the new layout.
            mgr->ClearColumnSettings();
            mgr->ReloadColumns();
            if (Entry) Entry->RefreshTradeLists();
        };
        // Without TradeHooksImpl no contract counts as an option.
        hooks.isOption = [this](const CContractInfo& c) { return TradeHooksImpl && TradeHooksImpl->IsOptionContract(c); };
        const TradeSettingsChoice choice = RunTradeTreeItem(*Trade, *TradeFrame, current, hooks);
        // Charts opened from now on follow a changed 在信息窗口下方显示嵌入式下单板.
        if (choice.ok) {
            // Copied only after a confirmed dialog; a cancelled one leaves the flag as it was.
            ChartShowEmbeddedOrderPanel = Trade->Settings().showEmbeddedOrderPanel;
        }
        return choice;
    };
}

// Fills labels that belong to TradeWindow, so it has no effect before that window exists.
void TMFrame::LoadUserInfoTexts() {
    if (!TradeWindow) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    static const struct {
        const char* key;
        const char* label;
        const char* def;
    } kTexts[4] = {{"company", "Label32", "澄岳科技"},
                   {"Copyright", "Label34", "Copyright (C) 澄岳科技"},
                   {"telephone", "Label35", "400-000-0000"},
                   {"WebSite", "Label38", "http://www.chengyue.example/"}};
    // A key missing from the settings falls back to the default in the table.
    for (const auto& t : kTexts) TradeWindow->SetText(t.label, cfg->GetString(7, "UserInfo", t.key, t.def));
    TradeWindow->SetText("Label41", TradeOptionModel::HelpAddress(-1));
    // Any nonzero value hides the three hedge boxes; a missing setting reads as 0 and shows them.
    const bool speculationOnly = cfg->GetInt(7, "Trade", "OnlySpeculation", 0) != 0;
    for (const char* box : {"ComboBoxHedge", "ComboBoxHedge2", "ComboBoxHedge2002"})
        TradeWindow->SetVisible(box, !speculationOnly);
}

void TMFrame::E1Click(vcl::TObject*) {
    // The program ends as an unhandled error would end it: with the crash handler armed, the
    // report, then the fatal-error dialog in the error-report mode.
    std::abort();
}

// Marks trend and K-line panes for repainting without erasing the background. Panes without a
// window handle are skipped, since InvalidateRect with a null handle would redraw all windows.
void TMFrame::RefreshChartInfoPanels() {
    if (!Page) return;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
        TMultiViewChild* pane = Page->panes[i];
        const int kind = pane->viewAttr.kind;
        if ((kind == kViewTrend || kind == kViewKLine) && pane->HandleAllocated())
            win::InvalidateRect(pane->Handle(), nullptr, 0);
    }
}

void TMFrame::ApplyBoardColors() {
    if (Page)
        for (int i = Page->panes.GetSize() - 1; i >= 0; --i) {
            TMultiViewChild* pane = Page->panes[i];
            if (pane->viewAttr.kind == kViewBoard || pane->viewAttr.kind == kViewKindOptionBoard) pane->ApplyColors();
        }
    // Outside the page test, so the order panels take the new colours even when no page is open.
    ApplyOrderPanelColors();
}
