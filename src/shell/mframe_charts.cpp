/*
 * Connects the charts with the main window in both directions. Charts reach the frame's tool bar,
 * scale menu, drawing-tools box and order functions through one MainChartWindow object and a set
 * of callbacks, while the frame reaches its charts through functions that walk the panes of a page
 * and act on those of the right class. The installed object and the frame used by the
 * drawing-tools callbacks are kept in two file-wide variables. InstallChartMainWindow sets both,
 * and RemoveChartMainWindow must be called with the same frame before that frame goes away.
 */
#include "shell/mframe_charts.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "controls/shelldialogs.h"
#include "controls/tooltip.h"
#include "network/locallink.h"
#include "orderentry/chartmarks.h"
#include "orderpanels/orderpanelmgr.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "trade/tradesession.h"
#include "trade/traderrecords.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"
#include "trend/trendhooks.h"
#include "trend/view/trendform.h"
#include "trend/cycleorder.h"
#include "trend/linedialogs.h"
#include "trend/linetoolbox.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "win/user_win.h"

namespace {

// Reads the frame's members afresh at each call, so a box or button made later is found without a
// new installation. The frame is borrowed, not owned, and its optional members may be null.
class MainChartWindow : public ChartMainWindow {
public:
    explicit MainChartWindow(TMFrame* f) : frame(f) {}
    // Null as long as the frame has no window handle, so callers must be ready for that.
    win::HWND MainHandle() override { return frame->HandleAllocated() ? frame->Handle() : nullptr; }
    EToolTip* SharedToolTip() override {
        // Made on the first request after the frame has its handle; before that the answer is null
        // and a later call tries again. This object owns the tip, so the returned pointer dies
        // with it.
        if (!tip && frame->HandleAllocated()) tip = std::make_unique<EToolTip>(frame->Handle());
        return tip.get();
    }
    // A chart opened while the trade window shows keeps its embedded order panel folded.
    bool TradeFrameVisible() override {
        TradeWindowView* view = frame->TradeFrame ? frame->TradeFrame->View() : nullptr;
        return view && view->FrameVisible();
    }

    bool LineToolBoxExists() override { return frame->LineToolBox != nullptr; }
    bool LineToolBoxShown() override { return frame->LineToolBox && frame->LineToolBox->Visible(); }
    int LineToolId() override { return frame->LineToolIndex; }
    void SetLineToolId(int id) override { frame->LineToolIndex = id; }
    void ReleaseLineToolButton() override {
        if (frame->LineToolBox) frame->LineToolBox->ReleaseToolButton();
    }
    void ToggleLineToolBox() override { frame->LineBtnClick(nullptr); }
    bool SetOrderContractFromChart(const STKPTR& contract, double price) override {
        return frame->SetOrderContractFromChart(contract, price);
    }
    // A double click on a side-panel price in price mode 1.
    void ExpressOrderFromChart() override { frame->ExpressOrderFromChart(); }
    void ShowChartPeriod(int tag) override {
        // The three view buttons come up first, then the loop presses the one period button whose
        // number equals the tag. Tag 4 presses Cycle[4], the 5-minute button, and releases the
        // other thirteen; a tag outside 1 to 14 leaves every period button up and touches no menu
        // item.
        for (vcl::TToolButton* b : {frame->CycleReport, frame->CycleTrend, frame->CycleTick})
            if (b) b->SetDown(false);
        for (int k = 1; k <= 14; ++k) {
            if (frame->Cycle[k]) frame->Cycle[k]->SetDown(k == tag);
            if (frame->PeriodItems[k] && k == tag) frame->PeriodItems[k]->SetChecked(true);
        }
        if (frame->ToolBar1) frame->ToolBar1->Invalidate();
    }

    void ShowChartScale(int tag) override {
        // Tag 1 checks P1, 2 checks L2 and any other value V1, matching the commands V1Click
        // sends.
        vcl::TMenuItem* item = tag == 1 ? frame->P1 : tag == 2 ? frame->L2 : frame->V1;
        if (item) item->SetChecked(true);
    }

    TMFrame* frame;
    std::unique_ptr<EToolTip> tip;
};

std::unique_ptr<MainChartWindow> g_mainChartWindow;

}  // namespace

namespace {

// The drawing-tools callbacks capture nothing and find the frame here; null makes the box and
// button callbacks do nothing.
TMFrame* g_lineToolFrame = nullptr;

// Null unless the active pane is both marked as K-line and really a TTechForm, so callers need
// only one test.
TTechForm* ActiveKLine(TMFrame* frame) {
    TMultiViewChild* v = frame ? frame->ActiveView() : nullptr;
    return v && v->viewAttr.kind == kViewKLine ? dynamic_cast<TTechForm*>(v) : nullptr;
}

// The drawing-tools box of the main window: made on first use, a child of the main window.
TLineToolBox* MakeLineToolBox(TMFrame* frame) {
    if (frame->LineToolBox) return frame->LineToolBox;
    // The hooks keep the bare frame pointer. The box is created with the frame as its owner and
    // parent, so it is not meant to outlive it.
    TLineToolBox::Hooks hooks;
    hooks.setTool = [frame](int id) { frame->LineToolIndex = id; };
    hooks.tool = [frame]() { return frame->LineToolIndex; };
    hooks.klineActive = [frame]() { return ActiveKLine(frame) != nullptr; };
    hooks.deleteAll = [frame]() {
        if (TTechForm* chart = ActiveKLine(frame)) chart->DeleteAllLines();
    };
    hooks.spiral = [frame](bool on) {
        if (TTechForm* chart = ActiveKLine(frame)) chart->RunPaneCommand(PaneCommand::Spiral, on ? 1 : 0);
    };
    // Closing the box clears the frame's flag, lifts the tool bar button and ends line drawing in
    // all K-line panes of the page, not just the active one.
    hooks.closed = [frame]() {
        frame->LineToolBoxShown = false;
        if (frame->LineBtn) frame->LineBtn->SetDown(false);
        if (frame->Page)
            for (int i = 0; i < frame->Page->panes.GetSize(); ++i)
                if (frame->Page->panes[i]->viewAttr.kind == kViewKLine)
                    frame->Page->panes[i]->RunPaneCommand(PaneCommand::LineTools, 0);
    };
    hooks.mainWindow = [frame]() { return frame->HandleAllocated() ? frame->Handle() : nullptr; };
    auto* box = new TLineToolBox(frame, std::move(hooks));
    box->SetParent(frame);
    // Without a window handle a width of 800 is assumed. The box is 83 wide and starts 204 left of
    // the right edge: a client width of 1000 puts it at 796 to 879.
    const int width = frame->HandleAllocated() ? frame->ClientWidth() : 800;
    box->SetBounds(width - 204, 52, 83, box->Height());
    frame->LineToolBox = box;
    return box;
}

void InstallLineToolBoxOpeners(TMFrame* frame) {
    g_lineToolFrame = frame;
    ShellDialogs().lineToolBox = [](win::HWND, bool show) {
        if (!g_lineToolFrame) return;
        // A request to hide must not create the box just to hide it.
        if (!show && !g_lineToolFrame->LineToolBox) return;
        TLineToolBox* box = MakeLineToolBox(g_lineToolFrame);
        // The buttons are released before the box disappears, so none is still pressed when it is
        // shown again.
        if (!show) box->ReleaseAllButtons();
        box->SetVisible(show);
        if (show) box->BringToFront();
    };
    ShellDialogs().lineToolButton = [](int number, bool down) {
        if (!g_lineToolFrame || !g_lineToolFrame->LineToolBox) return;
        if (vcl::TSpeedButton* b = g_lineToolFrame->LineToolBox->Button(number)) b->SetDown(down);
    };
    ShellDialogs().lineToolButtonDown = [](int number) {
        // Without a box no button can be down, and asking does not create one.
        if (!g_lineToolFrame || !g_lineToolFrame->LineToolBox) return false;
        vcl::TSpeedButton* b = g_lineToolFrame->LineToolBox->Button(number);
        return b && b->Down();
    };
    // Snapping is on without a box or with its "自动吸附" ticked.
    trendhooks::SetSnapTicked([]() {
        return !g_lineToolFrame || !g_lineToolFrame->LineToolBox || g_lineToolFrame->LineToolBox->SnapTicked();
    });
    // 周期设置(&Y): the period cycle order.
    ShellDialogs().cycleOrder = [](win::HWND) {
        TCycleOrder dialog(nullptr);
        return dialog.ShowModal() == vcl::mrOk;
    };
    // The text of a text figure as it is placed.
    trendhooks::SetTextDialog([](TLine* line) {
        // Lives until the function returns, so it covers the whole run of the dialog.
        ModalDialogScope scope;
        return RunTextLineDialog(line);
    });
}

}  // namespace

void InstallChartMainWindow(TMFrame* frame) {
    g_mainChartWindow = std::make_unique<MainChartWindow>(frame);
    // The charts get a bare pointer; g_mainChartWindow keeps the object alive for as long as they
    // may use it.
    SetChartMainWindow(g_mainChartWindow.get());
    InstallLineToolBoxOpeners(frame);
}

void RemoveChartMainWindow(TMFrame* frame) {
    // A frame other than the installed one is ignored, so its closing cannot take the services
    // away from the frame that is in use.
    if (!g_mainChartWindow || g_mainChartWindow->frame != frame) return;
    if (g_lineToolFrame == frame) {
        g_lineToolFrame = nullptr;
        ShellDialogs().lineToolBox = nullptr;
        ShellDialogs().lineToolButton = nullptr;
        ShellDialogs().lineToolButtonDown = nullptr;
        trendhooks::SetSnapTicked(nullptr);
        trendhooks::SetTextDialog(nullptr);
        ShellDialogs().cycleOrder = nullptr;
    }
    // The pointer is withdrawn from the charts before the object is destroyed, so they are not
    // left with a dangling one.
    SetChartMainWindow(nullptr);
    g_mainChartWindow.reset();
}

void RegisterShellChartViews() { RegisterChartViews(); }

void ApplyKLineZoom(TMultiViewMain* page) {
    if (!page) return;
    int level = ConfigureMgr::GetInstance()->GetInt(5, "Parameter", "ZoomLevel", 16);
    // A level the width tables do not hold reads as the default, as a chart opened now reads it.
    if (level < 0 || level > 28) level = 16;
    // Panes that are not K-line charts fail the cast and are skipped. A stored level of 28 is
    // applied as it is, while 29 or -1 has already become 16.
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* chart = dynamic_cast<TTechForm*>(page->panes[i])) chart->SetZoomLevel(static_cast<unsigned>(level));
}

void RegisterShellTrendViews(win::HWND main) {
    RegisterTrendViews();
    trendhooks::SetMainWindow(main);
}

void InstallChartOrderServices(TMFrame* frame) {
    // The charts' positions and working orders of a contract: the trade session's stores while
    // logged in to trading, else the companion's records of the local link (shown only).
    ChartOrders().readMarks = [frame](const char* code, const char* second, const STKPTR& stk, POSITION_LINE_REC* marks,
                                      int capacity, std::vector<ORDER_LINE_REC>& orders) {
        // The records are copied byte for byte below. These checks catch a difference in size but
        // not a changed order of fields, so both members of each pair must keep the same layout.
        static_assert(sizeof(POSITION_LINE_REC) == sizeof(LocalPositionRecord));
        static_assert(sizeof(ORDER_LINE_REC) == sizeof(LocalOrderRecord));
        // The buffer holds 0 to 64 records whatever the caller asks for: a capacity of 100 gives
        // 64, a negative one gives 0. Its size, not the raw capacity, is passed on as the limit.
        std::vector<LocalPositionRecord> positions(static_cast<size_t>(std::clamp(capacity, 0, 64)));
        std::vector<LocalOrderRecord> found;
        const int n = GetChartOrderMarks(frame ? frame->Trade : nullptr, code, second, positions.data(),
                                         static_cast<int>(positions.size()), &found, 429496729u, stk);
        // A null marks pointer skips the positions only; the orders are still delivered.
        for (int i = 0; marks && i < n; ++i) std::memcpy(&marks[i], &positions[static_cast<size_t>(i)], sizeof marks[i]);
        for (const LocalOrderRecord& r : found) {
            ORDER_LINE_REC o;
            std::memcpy(&o, &r, sizeof o);
            // Orders are added to what the vector already holds, so a caller wanting a fresh list
            // must empty it first.
            orders.push_back(o);
        }
    };
    // The colour dialogs of the four kinds of line, made on first use.
    ChartOrders().colourDialog = [frame](int kind) -> vcl::TColorDialog* {
        if (!frame) return nullptr;
        // Kinds 1, 2, 4 and 5 map to slots 0 to 3; any other kind, 3 included, has no dialog and
        // gives null.
        const int i = kind == 1 ? 0 : kind == 2 ? 1 : kind == 4 ? 2 : kind == 5 ? 3 : -1;
        if (i < 0) return nullptr;
        // CreateShellBars fills these slots too, so this only serves one that is still empty. The
        // frame owns the dialog and callers must not delete it.
        if (!frame->ColorDialogs[i]) frame->ColorDialogs[i] = new vcl::TColorDialog(frame);
        return frame->ColorDialogs[i];
    };
}

void ApplyTrendTickZoom(TMultiViewMain* page) {
    if (!page) return;
    // The level reaches SetTickZoom just as it is read, with 3 as the default.
    const int level = ConfigureMgr::GetInstance()->GetInt(5, "Parameter", "TickZoomLevel", 3);
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* trend = dynamic_cast<TRendForm*>(page->panes[i])) trend->SetTickZoom(level);
}

void ResetTrendViewAttributes(TMultiViewMain* page) {
    if (!page) return;
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* trend = dynamic_cast<TRendForm*>(page->panes[i])) trend->ResetViewAttr();
}

void RefreshTrendOrderLines(TMultiViewMain* page) {
    if (!page) return;
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* trend = dynamic_cast<TRendForm*>(page->panes[i])) trend->RefreshOrderLines();
}

void RefreshKLineOrderLines(TMultiViewMain* page) {
    if (!page) return;
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* chart = dynamic_cast<TTechForm*>(page->panes[i])) {
            // The order matters: the lines are brought up to date first, so that the recalculation
            // and the painting after it work with the new ones.
            chart->RefreshOrderLines();
            chart->Recalculate();
            chart->PaintChart(true);
        }
}

void ResetKLineViewAttrs(TMultiViewMain* page) {
    if (!page) return;
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* chart = dynamic_cast<TTechForm*>(page->panes[i])) chart->ResetViewAttr();
}
