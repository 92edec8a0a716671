// The analysis and special-function menus: their states as they open, the indicator
// sub-menus from the formula engine, the chart commands handed to the active pane and those
// that first switch it; the help menu's switches at start-up.
#include <cstring>
#include <string>

#include "formula/formula.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "shell/mframe.h"
#include "views/viewattr.h"
#include "win/user.h"

namespace {

constexpr uint8_t kAnaUserSettingIni = 7;

// A null view counts as not a K-line one, so callers can pass the result of ActiveView() straight
// in without a check of their own.
bool AnaIsKLine(TMultiViewChild* v) { return v && v->viewAttr.kind == kViewKLine; }
bool AnaIsTrend(TMultiViewChild* v) { return v && v->viewAttr.kind == kViewTrend; }

// The item's caption up to the first tab or the 16-character name column, blanks trimmed.
std::string AnaIndicatorName(const std::string& caption) {
    // Only the first 15 bytes are read. BuildIndicatorMenu pads the name to 16 bytes before it
    // adds the title, so the title never gets in: "MA", fourteen blanks and a title give back
    // "MA".
    std::string name = caption.substr(0, 15);
    const size_t end = name.find_last_not_of(' ');
    // A column of blanks alone shrinks to nothing here, the next search then finds nothing either,
    // and the caller gets an empty string.
    name.resize(end == std::string::npos ? 0 : end + 1);
    const size_t begin = name.find_first_not_of(' ');
    return begin == std::string::npos ? std::string() : name.substr(begin);
}

}  // namespace

// Runs the message loop for about ms milliseconds, so that messages queued by a pane switch are
// handled before the next command. The time is checked only between messages, so a slow handler
// can stretch the wait. Handlers run inside this call and may change the active view, which is why
// callers ask ActiveView() again afterwards.
void TMFrame::SettleFor(uint32_t ms) {
    const uint32_t start = win::GetTickCount();
    win::MSG m{};
    while (!IsTickElapsed(start, win::GetTickCount(), ms)) {
        if (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
            win::TranslateMessage(&m);
            win::DispatchMessageA(&m);
        } else {
            // With the queue empty the loop rests for 10 ms instead of spinning on the processor.
            win::Sleep(10);
        }
    }
}

// ---- the help menu -------------------------------------------------------------------------

void TMFrame::BuildHelpMenu() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    auto shown = [](vcl::TMenuItem* item) { return item && item->Visible(); };
    auto show = [](vcl::TMenuItem* item, bool on) {
        if (item) item->SetVisible(on);
    };
    // A non-zero value hides these seven items whatever the "Help" section says; N47, MenuItem170
    // and N62 are left as they stand.
    if (cfg->GetInt(kAnaUserSettingIni, "Parameter", "OlInfoAndQk", 0) != 0) {
        for (vcl::TMenuItem* item : {MenuItem167, N66, N63, N68, N64, F1, N72}) show(item, false);
    } else {
        show(MenuItem167, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowManual", 1) != 0);
        show(N66, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowFAQ", 0) != 0);
        show(N47, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowHotkey", 1) != 0);
        show(N63, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowDisclaimer", 1) != 0);
        show(MenuItem170, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowUserInfo", 1) != 0);
        // Unlike its neighbours this switch can only hide: with the setting on, N64 keeps the
        // visibility it already has.
        if (cfg->GetInt(kAnaUserSettingIni, "Help", "ShowOnlineSrv", 1) == 0) show(N64, false);
        show(F1, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowFeedback", 1) != 0);
        show(N72, cfg->GetInt(kAnaUserSettingIni, "Help", "ShowAbout", 1) != 0);
        // The groups are read back from the items after all the switches are applied, since N64
        // may have been hidden elsewhere and an item may be null. N62 and N68 each need a shown
        // item in both groups they stand between: with ShowDisclaimer and ShowUserInfo both 0 the
        // middle group is empty and both are hidden.
        const bool first = shown(MenuItem167) || shown(N66) || shown(N47);
        const bool middle = shown(N63) || shown(MenuItem170);
        const bool last = shown(N64) || shown(F1) || shown(N72);
        show(N62, first && middle);
        show(N68, middle && last);
    }
    LoadUserInfoTexts();
}

// ---- menus filled as they open ---------------------------------------------------------------

void TMFrame::MenuItem117Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    // Hidden first, so it stays hidden when the active pane is not a K-line one; the branch below
    // shows it again only for a market of type 0.
    if (AdjustMenu) AdjustMenu->SetVisible(false);
    if (AnaIsKLine(active)) {
        TMarketData* market = GetMarket(active->viewAttr.contract.marketIndex);
        if (AdjustMenu) AdjustMenu->SetVisible(market && market->marketInfo.marketType == 0);
        const bool forward = active->PaneState(PaneQuery::AdjustForwardOn) != 0;
        // Forward wins should the pane report both, so exactly one of the three states is true and
        // gets its check mark.
        const bool backward = !forward && active->PaneState(PaneQuery::AdjustBackwardOn) != 0;
        if (N42) N42->SetChecked(forward);
        if (N43) N43->SetChecked(backward);
        if (N40) N40->SetChecked(!forward && !backward);
    }
    const bool overlay = AnaIsKLine(active) && active->PaneState(PaneQuery::HasOverlay) != 0;
    if (OverlayCoordMenu) OverlayCoordMenu->SetVisible(overlay);
    if (overlay) {
        const bool relative = active->PaneState(PaneQuery::RelativeCoordinates) != 0;
        if (R1) R1->SetChecked(relative);
        if (AbsoluteCoordItem) AbsoluteCoordItem->SetChecked(!relative);
    }
    // Hidden only for a K-line pane that answers OverlayObjectEmpty; with any other pane, or none,
    // it shows.
    if (P1) P1->SetVisible(!(AnaIsKLine(active) && active->PaneState(PaneQuery::OverlayObjectEmpty) != 0));
    // Refilled at each opening, so the list follows what the formula engine holds at that moment.
    if (IndicatorMenu) BuildIndicatorMenu(IndicatorMenu);
}

void TMFrame::N70Click(TObject*) {
    if (SpecialIndicatorMenu) BuildIndicatorMenu(SpecialIndicatorMenu);
}

// Empties the parent and fills it with one sub-menu per formula group. Groups are numbered from 0
// but formulas from 1, hence the two loop forms. The whole formula list is walked once per group,
// and a group without a matching formula still gets its entry.
void TMFrame::BuildIndicatorMenu(vcl::TMenuItem* parent) {
    parent->Clear();
    const int groups = _QFCalc_GetGroupCount(1);
    const int count = _QFCalc_GetIndexCount();
    for (int g = 0; g < groups; ++g) {
        auto* group = new vcl::TMenuItem(this);
        const char* groupName = _QFCalc_GetGroupName(1, g);
        group->SetCaption(groupName ? groupName : "");
        parent->Add(group);
        const int groupId = _QFCalc_GetGroupID(1, g);
        for (int n = 1; n <= count; ++n) {
            const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(n);
            // A formula is listed when it is of this group and of type 1, with neither bit 0x04
            // nor bit 0x10 set: flags of 0x08 pass, 0x04 or 0x18 do not.
            if (!info || info->group != groupId || info->type != 1 || (info->flags & 0x14) != 0) continue;
            // The length is bounded by the array, so a name that fills the field without a closing
            // zero is still read correctly.
            const std::string name(info->name, strnlen(info->name, sizeof info->name));
            if (name == "套利分析") continue;
            std::string caption = name;
            // This padding is the layout AnaIndicatorName relies on to find the name again, so the
            // two must change together.
            if (caption.size() < 16) caption.resize(16, ' ');
            std::string title(info->title, strnlen(info->title, sizeof info->title));
            // With a name of 16 bytes or fewer, this keeps the whole caption within 127 bytes.
            if (title.size() > 111) title.resize(111);
            caption += title;
            auto* item = new vcl::TMenuItem(this);
            item->SetCaption(caption);
            // The handler gets only the item as its sender; the formula is known from the caption
            // alone.
            item->OnClick = [this](TObject* s) { RefreshIndex(s); };
            group->Add(item);
        }
    }
}

void TMFrame::G1Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (!AnaIsKLine(active)) return;
    if (CtrlR1) CtrlR1->SetChecked(active->PaneState(PaneQuery::ReverseOn) != 0);
    if (S2) S2->SetChecked(active->PaneState(PaneQuery::ReverseSubChartsOn) != 0);
}


// ---- commands handed to the active pane ---------------------------------------------------------

bool TMFrame::EnsureKLinePane(bool wait) {
    TMultiViewChild* active = ActiveView();
    if (!active) return false;
    if (!AnaIsKLine(active)) {
        ToolButton3Click(nullptr);
        if (wait) SettleFor(500);
    }
    // The view is asked for again, because the switch or the messages handled meanwhile may have
    // put another one in place. False means the switch did not lead to a K-line pane.
    return AnaIsKLine(ActiveView());
}

void TMFrame::RefreshIndex(TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || !EnsureKLinePane(true)) return;
    const std::string name = AnaIndicatorName(item->Caption());
    if (name.empty()) return;
    // The name is at most 15 bytes long, so the zeroed array always ends it. The pane receives the
    // address of this local array, which is valid only until the handler returns.
    char buffer[17] = {};
    std::memcpy(buffer, name.data(), name.size() < 16 ? name.size() : 16);
    ActiveView()->RunPaneCommand(PaneCommand::SetIndicatorByName, reinterpret_cast<intptr_t>(buffer));
}

void TMFrame::MenuItem127Click(TObject*) {
    if (TMultiViewChild* active = ActiveView(); AnaIsKLine(active))
        active->RunPaneCommand(PaneCommand::IndicatorParams, 0);
}

void TMFrame::Q2Click(TObject*) {
    if (TMultiViewChild* active = ActiveView(); AnaIsKLine(active))
        active->RunPaneCommand(PaneCommand::RangeStatistics, 0);
}

void TMFrame::R3Click(TObject*) {
    if (TMultiViewChild* active = ActiveView(); AnaIsKLine(active))
        active->RunPaneCommand(PaneCommand::ReferenceLines, 0);
}

void TMFrame::R1Click(TObject* Sender) {
    TMultiViewChild* active = ActiveView();
    if (!AnaIsKLine(active)) return;
    // One handler serves both items: any sender other than AbsoluteCoordItem asks for relative
    // coordinates.
    active->RunPaneCommand(Sender == AbsoluteCoordItem ? PaneCommand::CoordinateAbsolute
                                                       : PaneCommand::CoordinateRelative,
                           0);
}

void TMFrame::V1Click(TObject* Sender) {
    TMultiViewChild* active = ActiveView();
    if (!AnaIsKLine(active)) return;
    // Any sender other than P1 and L2 falls to the value scale. MainChartWindow::ShowChartScale
    // sets the check marks by the same three-way split.
    const PaneCommand command = Sender == P1   ? PaneCommand::ScalePercent
                                : Sender == L2 ? PaneCommand::ScaleLog
                                               : PaneCommand::ScaleValue;
    active->RunPaneCommand(command, 0);
}

void TMFrame::S2Click(TObject*) {
    if (TMultiViewChild* active = ActiveView(); AnaIsKLine(active))
        active->RunPaneCommand(PaneCommand::ReverseSubCharts, 0);
}

// ---- commands that first switch the pane -------------------------------------------------------

void TMFrame::HistoryRecallClick(TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    TMultiViewChild* active = ActiveView();
    if (!item || !active) return;
    if (!AnaIsTrend(active)) {
        CycleTrendClick(nullptr);
        // The new trend pane gets half a second of message handling before the recall is sent to
        // it.
        SettleFor(500);
    }
    if (TMultiViewChild* now = ActiveView(); AnaIsTrend(now)) {
        // The recall is the minute trend's: a trend chart showing ticks (闪电图优先 opens it so)
        // goes to its minutes first.
        if (now->viewAttr.viewFlags & 8) now->SwitchTrendMode();
        // The item's Tag tells the pane which recall is wanted, so each menu item using this
        // handler needs its own Tag.
        now->RunPaneCommand(PaneCommand::HistoryRecall, static_cast<intptr_t>(item->Tag));
    }
}

void TMFrame::N75Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (!active) return;
    if (!AnaIsTrend(active)) CycleTrendClick(nullptr);
    // The switch may have replaced the view, so it is fetched anew; if no trend pane came up,
    // nothing is sent.
    if (TMultiViewChild* now = ActiveView(); AnaIsTrend(now)) now->RunPaneCommand(PaneCommand::PriceVolumePage, 0);
}

void TMFrame::N76Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (!active) return;
    // Either chart kind will do here; only another kind of pane is switched, and then to the
    // K-line.
    if (!AnaIsKLine(active) && !AnaIsTrend(active)) ToolButton3Click(nullptr);
    N65Click(nullptr);
}

void TMFrame::N77Click(TObject*) {
    if (!ActiveView()) return;
    // The result is not used: A1Click runs whichever pane is active afterwards.
    EnsureKLinePane(false);
    A1Click(nullptr);
}

void TMFrame::N78Click(TObject*) {
    if (!ActiveView()) return;
    EnsureKLinePane(false);
    N81Click(nullptr);
}
