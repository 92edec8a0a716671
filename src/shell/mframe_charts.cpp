#include "shell/mframe_charts.h"

#include <memory>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "controls/tooltip.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "trend/trendhooks.h"
#include "trend/view/trendform.h"
#include "views/mvmain.h"

namespace {

class MainChartWindow : public ChartMainWindow {
public:
    explicit MainChartWindow(TMFrame* f) : frame(f) {}
    win::HWND MainHandle() override { return frame->HandleAllocated() ? frame->Handle() : nullptr; }
    EToolTip* SharedToolTip() override {
        if (!tip && frame->HandleAllocated()) tip = std::make_unique<EToolTip>(frame->Handle());
        return tip.get();
    }
    // The trade window frame joins with the trade window; until then it is never shown.
    bool TradeFrameVisible() override { return false; }

    TMFrame* frame;
    std::unique_ptr<EToolTip> tip;
};

std::unique_ptr<MainChartWindow> g_mainChartWindow;

}  // namespace

void InstallChartMainWindow(TMFrame* frame) {
    g_mainChartWindow = std::make_unique<MainChartWindow>(frame);
    SetChartMainWindow(g_mainChartWindow.get());
}

void RemoveChartMainWindow(TMFrame* frame) {
    if (!g_mainChartWindow || g_mainChartWindow->frame != frame) return;
    SetChartMainWindow(nullptr);
    g_mainChartWindow.reset();
}

void RegisterShellChartViews() { RegisterChartViews(); }

void ApplyKLineZoom(TMultiViewMain* page) {
    if (!page) return;
    const int level = ConfigureMgr::GetInstance()->GetInt(5, "Parameter", "ZoomLevel", 16);
    for (int i = page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* chart = dynamic_cast<TTechForm*>(page->panes[i])) chart->SetZoomLevel(static_cast<unsigned>(level));
}

void RegisterShellTrendViews(win::HWND main) {
    RegisterTrendViews();
    trendhooks::SetMainWindow(main);
}

void ApplyTrendTickZoom(TMultiViewMain* page) {
    if (!page) return;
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
