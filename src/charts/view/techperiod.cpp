// The K-line chart's periods (any minutes, any days), its per-view settings (ex-rights, scale,
// reversal), the re-application of the display properties, the data reload, and the chart
// commands and states the main window hands to the pane.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "controls/inputtext.h"
#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "marketdata/datafiles.h"
#include "public/configure.h"
#include "public/detailitems.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/report.h"
#include "win/fileapi.h"
#include "win/user.h"
#include "win/user_menu.h"
#include "win/user_input.h"
#include "win/user_win.h"

namespace {

// Switches the K-line chart between its periods and applies the settings, commands and reloads
// that change its picture. RunPaneCommand calls the same handlers as the menus, and a change of
// data runs through one sequence: subscribe where needed, LoadBars, CalculateIndicatorsFor, then
// Redraw. TpBarKind maps a period to its bar file, which ReloadData deletes before it loads again.
// Dialogs and popup menus run a message loop in which the pane can be replaced, so the functions
// that open them keep pane and page in locals and ask HasPane before touching members again.
constexpr uint8_t kTpSettingIni = 4;
constexpr uint8_t kTpClrFont = 5;

// The last contract the data reload dropped and when (market 255: none yet).
uint8_t g_tpReloadMarket = 255;
uint16_t g_tpReloadContract = 0xFFFF;
uint32_t g_tpReloadTick = 0;

// The bar-file kind of a period tag (N of tags 3 and 12 decides among the minute files).
int TpBarKind(int tag, int32_t n) {
    // Only tag 3 looks at n; tag 12 takes the default and uses the day file.
    switch (tag) {
    case 1:
    case 2: return kBarMin1;
    // The test for 60 comes first because its multiples also divide by 5: n = 120 gives the
    // 60-minute file, 15 the 5-minute file and 7 the 1-minute file.
    case 3: return n % 60 == 0 ? kBarMin60 : (n % 5 == 0 ? kBarMin5 : kBarMin1);
    case 4:
    case 5:
    case 6: return kBarMin5;
    case 7:
    case 13:
    case 14: return kBarMin60;
    default: return kBarDay;
    }
}

void TpDelete(const std::string& path) {
    if (!path.empty()) win::DeleteFileA(path.c_str());
}

void TpDropContractFiles(const STKPTR& c, int tag, int32_t n, bool trendAndTicks) {
    const IDS* ids = GetNameRecord(c);
    const TMarketData* m = FindMarket(c.marketIndex);
    if (!ids || !m) return;
    // The code is a fixed-size field that may fill its array without a terminator, so its length
    // is bounded by the field size.
    const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
    // Periods of one kind share a file, so dropping it for tag 3 with n = 15 also drops the
    // 5-minute file behind tags 4 to 6.
    TpDelete(TTechForm::PeriodCacheFile(c, tag, n));
    if (trendAndTicks) {
        TpDelete(ContractFilePath(*m, code.c_str(), "trend", "tr4"));
        TpDelete(ContractFilePath(*m, code.c_str(), "tick", "nt2"));
    }
}

}  // namespace

std::string TTechForm::PeriodCacheFile(const STKPTR& c, int tag, int32_t n) {
    const IDS* ids = GetNameRecord(c);
    const TMarketData* m = FindMarket(c.marketIndex);
    // An unknown contract or market gives an empty path, which TpDelete skips.
    if (!ids || !m) return {};
    const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
    return BarFilePath(*m, code.c_str(), TpBarKind(tag, n));
}

// ---- periods -------------------------------------------------------------------------------------

void TTechForm::SetPeriod(int tag) {
    if (techClosed_ || tag < 1 || tag > 14) return;
    // Choosing the current period again does nothing, except for tags 3 and 12, which ask for a
    // new number each time.
    if (tag == periodTag && tag != 3 && tag != 12) return;
    if (tag == 3 || tag == 12) {
        const bool minutes = tag == 3;
        const char* key = minutes ? "LastAnyMin" : "LastAnyDay";
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        const int last = cfg->GetInt(kTpSettingIni, "Parameter", key, 1);
        long long n = 0;
        // Taken before the dialog opens, because members cannot be read afterwards until HasPane
        // has confirmed that this pane still exists.
        TMultiViewChild* self = this;
        TMultiViewMain* owner = page;
        {
            // Not owned by the view: a pushed notice may replace the pane while it runs.
            TInputTextDlg dialog(nullptr);
            dialog.Setup(minutes ? "任意分钟技术分析" : "任意天技术分析", minutes ? "请输入分钟数:" : "请输入天数:", nullptr, 0, 10);
            dialog.Edit1->SetText(std::to_string(last).c_str());
            int result;
            {
                ModalDialogFlags scope;
                result = dialog.ShowModal();
            }
            const std::string text = dialog.Edit1->Text();
            // Cancel and empty text leave n at 0, and text without a leading number parses to 0,
            // so the range check below turns them all away.
            if (result == vcl::mrOk && !text.empty()) n = std::strtoll(text.c_str(), nullptr, 10);
        }
        if (owner && !owner->HasPane(self)) return;
        // Nothing has been stored yet, so a refused number keeps the old period and only the tool
        // states are refreshed.
        if (n < 1 || n > INT32_MAX) {
            UpdateToolStates();
            return;
        }
        customN = static_cast<int32_t>(n);
        viewAttr.kindParam = static_cast<int32_t>(n);
        cfg->WriteInt(kTpSettingIni, "Parameter", key, static_cast<int>(n));
    }
    periodTag = static_cast<uint8_t>(tag);
    viewAttr.period = static_cast<decltype(viewAttr.period)>(tag);
    // The bars are loaded for the new period before the indicators are calculated from them, and
    // the redraw comes last so that it shows both.
    SubscribeAgents(0, true);
    LoadBars(true, true, 0);
    CalculateIndicatorsFor(nullptr, false);
    UpdateToolStates();
    Redraw();
}

void TTechForm::N12Click(vcl::TObject* Sender) {
    if (auto* item = dynamic_cast<vcl::TMenuItem*>(Sender)) SetPeriod(static_cast<int>(item->Tag));
}

void TTechForm::PopupPeriodMenu(int x, int y) {
    if (techClosed_ || !HandleAllocated()) return;
    win::HMENU menu = win::CreatePopupMenu();
    for (int i = 0; i < N1->Count(); ++i) {
        vcl::TMenuItem* item = N1->Items(i);
        const int tag = static_cast<int>(item->Tag);
        // The period tag doubles as the command id, so the menu's return value can go straight to
        // SetPeriod.
        win::AppendMenuA(menu, win::MF_STRING | (tag == periodTag ? win::MF_CHECKED : 0), static_cast<win::UINT_PTR>(tag),
                         item->Caption().c_str());
    }
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    const int chosen = static_cast<int>(win::TrackPopupMenu(menu, win::TPM_RETURNCMD, x, y, 0, Handle(), nullptr));
    // Destroyed before the pane check, so the early return does not leak the menu handle. A
    // dismissed menu returns 0, which the range test below ignores.
    win::DestroyMenu(menu);
    if (owner && !owner->HasPane(self)) return;
    if (chosen >= 1 && chosen <= 14) SetPeriod(chosen);
}

// ---- per-view settings -----------------------------------------------------------------------------

void TTechForm::N25Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    const int before = exRightsChoice;
    item->SetChecked(true);
    const int now = static_cast<int>(std::clamp<intptr_t>(item->Tag, 0, 2));
    // The item is checked even when the choice stays the same; only the reload is skipped.
    if (now == before) return;
    exRightsChoice = now;
    LoadBars(false, false, 2);
    CalculateIndicatorsFor(nullptr, false);
    Redraw();
    UpdateInfoWindow();
}

void TTechForm::V1Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    const intptr_t tag = item ? item->Tag : 0;
    // Tag 1 selects P1 and tag 2 selects L1; any other tag, or a sender that is no menu item,
    // falls back to V1 and scale 0.
    vcl::TMenuItem* target = tag == 1 ? P1 : (tag == 2 ? L1 : V1);
    if (ChartMainWindow* main = GetChartMainWindow()) main->ShowChartScale(tag == 1 || tag == 2 ? static_cast<int>(tag) : 0);
    if (target) target->SetChecked(true);
    Redraw();
}

// Unlike V1Click this does not redraw, so the caller has to repaint.
void TTechForm::ShowValueScale() {
    if (ChartMainWindow* main = GetChartMainWindow()) main->ShowChartScale(0);
    if (V1) V1->SetChecked(true);
}

void TTechForm::N37Click(vcl::TObject*) {
    N37->SetChecked(!N37->Checked());
    Redraw();
}

void TTechForm::N39Click(vcl::TObject*) {
    ReverseSub = !ReverseSub;
    N39->SetChecked(ReverseSub);
    // Saved before the question below, so answering No still keeps the new ReverseSub.
    ConfigureMgr::GetInstance()->WriteInt(kTpClrFont, "Parameter", "ReverseSub", ReverseSub ? 1 : 0);
    if (!N37->Checked() && N39->Checked()) {
        TMultiViewChild* self = this;
        TMultiViewMain* owner = page;
        int answer;
        {
            ModalDialogFlags scope;
            answer = win::MessageBoxA(Handle(), "坐标反转尚未启用。是否现在启用？  ", "提示",
                                      win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST);
        }
        if (owner && !owner->HasPane(self)) return;
        // N37Click is a toggle, and this branch was entered with N37 unchecked, so Yes switches it
        // on and redraws.
        if (answer == win::IDYES) N37Click(N37);
    } else if (N37->Checked()) {
        Redraw();
    }
}

void TTechForm::NPropertyClick(vcl::TObject*) {
    const auto& open = ShellDialogs().chartDisplaySettings;
    if (!open || !HandleAllocated() || techClosed_) return;
    const STKPTR stk = contract;
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    const bool confirmed = open(Handle(), kViewKLine, stk.marketIndex, stk.categoryIndex, stk.contractIndex);
    // The dialog ran the message loop: the pane may have been replaced meanwhile.
    if (owner && !owner->HasPane(self)) return;
    // The new settings are not applied here: SendMessage has the main window handle them before
    // this call returns.
    if (confirmed)
        if (win::HWND main = ChartMainHandle()) win::SendMessageA(main, UM_RECALC_KLINES, 0, 0);
}

void TTechForm::ResetViewAttr() {
    if (techClosed_) return;
    const uint32_t old = viewAttr.property;
    uint8_t oldItems[sizeof viewAttr.detailItems];
    std::memcpy(oldItems, viewAttr.detailItems, sizeof oldItems);
    viewAttr.LoadProperty();
    // Cleared first so that entries LoadDetailItems does not write are zero and cannot keep old
    // values in the comparison below.
    std::memset(viewAttr.detailItems, 0, sizeof viewAttr.detailItems);
    LoadDetailItems(contract, viewAttr.detailItems, false);
    const uint32_t now = viewAttr.property;
    if (Panel1) Panel1->SetAlign((now & 0x04) ? vcl::alLeft : vcl::alRight);
    // XOR leaves just the bits that differ, and each group triggers its own work: 0x05 becoming
    // 0x15 gives 0x10, which only reloads the series.
    const uint32_t changed = old ^ now;
    // The mask joins bits 0x04, 0x20 and 0x40; the first is the side of Panel1, so moving the
    // panel also lays the form out again.
    if (changed & 0x64) {
        PlotRect = win::RECT{0, 0, 0, 0};
        FormResize(this);
    }
    if (changed & 0x10) ReloadSeries();
    if (std::memcmp(oldItems, viewAttr.detailItems, sizeof oldItems) != 0) MsgPagePaint();
    if (changed & 0x01) {
        GridCursorMode = false;
        TDrawView::LayoutDetailGrid(true);
    }
    if (changed & 0x4000) Redraw();
}

void TTechForm::ReloadSeries() {
    SubscribeAgents(1, true);
    LoadBars(false, true, 2);
    CalculateIndicatorsFor(nullptr, false);
    Redraw();
    UpdateInfoWindow();
}

void TTechForm::ReloadData() {
    if (techClosed_) return;
    const uint32_t now = win::GetTickCount();
    // The remembered contract is shared by all charts, so a second chart of the same contract is
    // also held back within 2000 ms. Only the last contract is kept: reloading another one in
    // between lifts the wait.
    if (g_tpReloadMarket == contract.marketIndex && g_tpReloadContract == contract.contractIndex &&
        !IsTickElapsed(g_tpReloadTick, now, 2000))
        return;
    g_tpReloadMarket = contract.marketIndex;
    g_tpReloadContract = contract.contractIndex;
    // Stamped before the presence check, so a call that stops there still starts the wait.
    g_tpReloadTick = now;
    if (!(GetClientPresence() & 1) || !GetNameRecord(contract)) return;
    TpDropContractFiles(contract, periodTag, customN, true);
    // Overlaid contracts lose their bar file in any period, but their trend and tick files only in
    // a minute period.
    for (const COverlappedStock2* o = OverlayList(); o; o = o->next)
        TpDropContractFiles(o->contract, periodTag, customN, IsMinutePeriodTag(periodTag));
    SubscribeAgents(0, true);
    LoadBars(false, true, 2);
    CalculateIndicatorsFor(nullptr, false);
    Redraw();
    // Posted, not sent, so the main window handles it after this function has returned.
    if (win::HWND main = ChartMainHandle()) win::PostMessageA(main, UM_UPDATE_SUBSCRIPTION, 1, 0);
}

// ---- the main window's chart commands ----------------------------------------------------------------

int32_t TTechForm::RunPaneCommand(PaneCommand command, intptr_t arg) {
    // A result of 1 means the command was taken here; 0 is returned for a closed chart or a
    // missing indicator name, and commands not listed go on to RunMoreCommands.
    if (techClosed_) return 0;
    switch (command) {
    case PaneCommand::PanelCommand: OnPanelCommand(static_cast<uint8_t>(arg)); return 1;
    case PaneCommand::SetPeriod: SetPeriod(static_cast<int>(arg)); return 1;
    case PaneCommand::InfoWindow: N5Click(N5); return 1;
    // The menu item passed as sender carries the choice in its Tag, so the three adjustment
    // commands share one handler.
    case PaneCommand::AdjustForward: N25Click(N27); return 1;
    case PaneCommand::AdjustBackward: N25Click(N28); return 1;
    case PaneCommand::AdjustNone: N25Click(N25); return 1;
    case PaneCommand::Reverse: N37Click(N37); return 1;
    case PaneCommand::ReverseSubCharts: N39Click(N39); return 1;
    case PaneCommand::ScaleValue: V1Click(V1); return 1;
    case PaneCommand::ScalePercent: V1Click(P1); return 1;
    case PaneCommand::ScaleLog: V1Click(L1); return 1;
    case PaneCommand::SetIndicatorByName: {
        if (!arg) return 0;
        char name[17] = {};
        // Here arg is a pointer to text. At most 16 bytes are copied into the zeroed 17, then the
        // name is ended at the length from GbkCutLength, since a cut at 16 can split a two-byte
        // character.
        std::memcpy(name, reinterpret_cast<const char*>(arg), strnlen(reinterpret_cast<const char*>(arg), 16));
        name[GbkCutLength(name, 16)] = 0;
        SetIndicatorByName(name, true);
        return 1;
    }
    case PaneCommand::ReloadData: ReloadData(); return 1;
    case PaneCommand::DrawInfoPanel: MsgPagePaint(); return 1;
    case PaneCommand::DeleteAllLines: DeleteAllLines(); return 1;
    // Zero, negative values and tools 18, 19 and 28 leave CursorMode as it is, yet still count as
    // handled.
    case PaneCommand::DrawingTool:
        // The main window keeps the tool; the next press on the chart takes it.
        if (arg > 0 && arg != 18 && arg != 19 && arg != 28) CursorMode = 1;
        return 1;
    default: return RunMoreCommands(command, arg);
    }
}

int32_t TTechForm::PaneState(PaneQuery query) {
    switch (query) {
    // A menu item that does not exist reads as off.
    case PaneQuery::AdjustForwardOn: return N27 && N27->Checked() ? 1 : 0;
    case PaneQuery::AdjustBackwardOn: return N28 && N28->Checked() ? 1 : 0;
    case PaneQuery::HasOverlay: return OverlayList() ? 1 : 0;
    case PaneQuery::RelativeCoordinates: return R1 && R1->Checked() ? 1 : 0;
    case PaneQuery::ReverseOn: return N37 && N37->Checked() ? 1 : 0;
    case PaneQuery::ReverseSubChartsOn: return ReverseSub ? 1 : 0;
    case PaneQuery::LineToolsOn: return NLine && NLine->Checked() ? 1 : 0;
    default: return 0;
    }
}
