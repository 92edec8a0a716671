/*
 * Panes that write down what reaches them, as quote updates, commands, keys and messages, and
 * answer queries from fields that can be set from outside. RegisterStandIns ties them to view
 * kinds, so a page that makes a view of such a kind gets one of these, and AsStandIn turns the
 * page's pointer back into the recording type. Registration must therefore precede the making of
 * the views.
 */
#include "support/standin_views.h"

#include "views/pagemsgs.h"
#include "win/user.h"

namespace shellstandin {

StandInView::StandInView(const ViewMakeArgs& args, int kind)
    : TChildView(args.page, args.attr, args.paneData, args.history, args.node) {
    InitAttributes(args.attr, kind);
}

StandInView::~StandInView() = default;

// Every code is recorded, but only code 1 changes the pane, giving it the contract and, from p1,
// the block. For the trend, K-line and F10 kinds a nonzero p2 is read as a pointer to a
// VIEW_ATTR_15; other kinds ignore it.
int32_t StandInView::UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) {
    quoteCodes.push_back(code);
    if (code == 1) {
        viewAttr.contract = StkRaw::From(contract);
        viewAttr.currentBlock = p1;
        if (p2 && (viewAttr.kind == kViewTrend || viewAttr.kind == kViewKLine || viewAttr.kind == kViewF10))
            AdoptPaging(*reinterpret_cast<VIEW_ATTR_15*>(p2));
    }
    return 0;
}

// With no rows the result is false and both outputs keep their old values. The index is passed on
// without a check against the rows.
bool StandInView::PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) {
    if (rows.empty()) return false;
    contracts = rows;
    index = currentRow;
    return true;
}

// Commands without a case of their own all become "Other", so the log tells them apart only by
// their argument.
const char* PaneCommandName(PaneCommand c) {
    switch (c) {
    case PaneCommand::PanelCommand: return "PanelCommand";
    case PaneCommand::SetPeriod: return "SetPeriod";
    case PaneCommand::Overlay: return "Overlay";
    case PaneCommand::Arbitrage: return "Arbitrage";
    case PaneCommand::LineTools: return "LineTools";
    case PaneCommand::AdjustForward: return "AdjustForward";
    case PaneCommand::AdjustBackward: return "AdjustBackward";
    case PaneCommand::AdjustNone: return "AdjustNone";
    case PaneCommand::IndicatorManager: return "IndicatorManager";
    case PaneCommand::Reverse: return "Reverse";
    case PaneCommand::SetIndicatorByName: return "SetIndicatorByName";
    case PaneCommand::AddToBlock: return "AddToBlock";
    case PaneCommand::ReloadData: return "ReloadData";
    case PaneCommand::NewsHeadlines: return "NewsHeadlines";
    case PaneCommand::IndicatorParams: return "IndicatorParams";
    case PaneCommand::RangeStatistics: return "RangeStatistics";
    case PaneCommand::ReferenceLines: return "ReferenceLines";
    case PaneCommand::CoordinateRelative: return "CoordinateRelative";
    case PaneCommand::CoordinateAbsolute: return "CoordinateAbsolute";
    case PaneCommand::ScaleValue: return "ScaleValue";
    case PaneCommand::ScalePercent: return "ScalePercent";
    case PaneCommand::ScaleLog: return "ScaleLog";
    case PaneCommand::ReverseSubCharts: return "ReverseSubCharts";
    case PaneCommand::HistoryRecall: return "HistoryRecall";
    case PaneCommand::PriceVolumePage: return "PriceVolumePage";
    case PaneCommand::DrawingTool: return "DrawingTool";
    case PaneCommand::DeleteAllLines: return "DeleteAllLines";
    case PaneCommand::Spiral: return "Spiral";
    default: return "Other";
    }
}

// Logs name and argument as one text, so SetPeriod with 5 gives "SetPeriod 5". For
// SetIndicatorByName the argument is a pointer to a terminated string, copied here at once. Only a
// K-line pane keeps the period, cut to 8 bits.
int32_t StandInView::RunPaneCommand(PaneCommand command, intptr_t arg) {
    std::string text = PaneCommandName(command);
    if (command == PaneCommand::SetIndicatorByName) text += std::string(" ") + reinterpret_cast<const char*>(arg);
    else text += " " + std::to_string(arg);
    commands.push_back(text);
    if (command == PaneCommand::SetPeriod && viewAttr.kind == kViewKLine) viewAttr.period = static_cast<uint8_t>(arg);
    return 1;
}

// Two queries have their own fields, which win over an entry in states; any other query missing
// from states gives 0.
int32_t StandInView::PaneState(PaneQuery query) {
    if (query == PaneQuery::AdjustForwardOn) return adjustForward;
    if (query == PaneQuery::DetailListExpanded) return detailExpanded;
    auto it = states.find(static_cast<int>(query));
    return it == states.end() ? 0 : it->second;
}

void StandInView::WndProc(vcl::TMessage& m) {
    // These two messages end here and never reach the base class; the second also leaves its
    // WParam in sortFields.
    if (m.Msg == UM_CHART_INFO_WINDOW || m.Msg == win::WM_USER + 1508) {
        if (m.Msg != UM_CHART_INFO_WINDOW) sortFields.push_back(static_cast<int>(m.WParam));
        ownMessages.push_back(m.Msg);
        return;
    }
    if (m.Msg == win::WM_KEYDOWN) {
        keys.push_back(m.WParam);
        // Posted rather than sent, so the page handles it after this handler has returned. The key
        // itself still goes on to the base class.
        if (m.WParam == win::VK_ESCAPE && page)
            win::PostMessageA(page->Handle(), UM_VIEW_BACK, 0, reinterpret_cast<win::LPARAM>(this));
    }
    TChildView::WndProc(m);
}

void RegisterStandIns(std::vector<int> except) {
    for (int kind : {0x1001, 0x1002, 0x2000, 0x2001, 0x2003, 0x2004, 0x2006}) {
        bool skip = false;
        for (int e : except) skip = skip || e == kind;
        // The kind is captured by value because the factory runs after the loop has ended. Kinds
        // listed in except are not registered here.
        if (!skip) RegisterViewKind(kind, [kind](const ViewMakeArgs& a) -> TMultiViewChild* { return new StandInView(a, kind); });
    }
}

// Gives null for a null pointer or a pane of another type.
StandInView* AsStandIn(TMultiViewChild* view) { return dynamic_cast<StandInView*>(view); }

}  // namespace shellstandin
