// The world of the chart-view tests: the chart fixture world (markets, install tree, formula
// engine, a recording quote client), box-glyph fonts, a stand-in main window that is both the
// pages' and the charts' main window, and a page whose pane shows the chart under test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "controls/tooltip.h"
#include "support/chartworld.h"
#include "vcl/forms.h"
#include "views/mvchild.h"
#include "views/mvmain.h"

namespace viewtest {

// The main window as the pages and charts see it: an MDI form whose work area holds the page.
class ChartTestMain : public vcl::TForm, public PageMainWindow, public ChartMainWindow {
public:
    ChartTestMain(int width, int height);
    ~ChartTestMain() override;
    const char* ClassName() const override { return "TMFrame"; }

    win::HWND MainHandle() override { return Handle(); }
    void ShowToolGroup(int, bool) override {}
    int32_t SetOrderContract(const STKPTR& contract, int, void*) override {
        orderContracts.push_back(contract);
        return 1;
    }
    void ReleasePeriodButtons() override {}
    void PressCycleButton(CycleButton) override {}
    void ShowLineTools(bool) override {}
    bool AutoSavePage() override { return false; }
    void ActivateMainWindow() override {}
    EToolTip* SharedToolTip() override;
    bool TradeFrameVisible() override { return tradeFrameVisible; }
    // The drawing-tools box as the charts read it: whether it exists and its tool id.
    bool LineToolBoxExists() override { return toolBox; }
    int LineToolId() override { return lineTool; }
    void SetLineToolId(int id) override { lineTool = id; }
    void ReleaseLineToolButton() override { ++toolButtonsReleased; }
    // Prices taken from a side panel into the order entry, and the express orders asked for.
    bool SetOrderContractFromChart(const STKPTR& contract, double price) override {
        chartPrices.push_back({contract, price});
        return true;
    }
    void ExpressOrderFromChart() override { ++expressOrders; }
    std::vector<std::pair<STKPTR, double>> chartPrices;
    int expressOrders = 0;
    bool toolBox = false;
    int lineTool = -1, toolButtonsReleased = 0;

    // The program's messages (WM_USER and above) that reached the window, in order.
    std::vector<win::UINT> received;
    std::unique_ptr<EToolTip> tip;
    bool tradeFrameVisible = false;

protected:
    void WndProc(vcl::TMessage& m) override {
        if (m.Msg >= win::WM_USER && m.Msg < 0x8000) received.push_back(m.Msg);
        vcl::TForm::WndProc(m);
    }

public:
    std::vector<STKPTR> orderContracts;
};

// n day bars of the futures contract from 2026-01-05 on (weekdays), a gentle wave.
std::vector<KLINE_REC> WaveBars(int n, int32_t base = 45000);

class ChartViewTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A page in a main window whose work area is w x h.
    void MakePage(int w = 600, int h = 400);
    // The page's only pane replaced by a K-line chart of the contract (pane data: the place's).
    TTechForm* OpenChart(const STKPTR& contract, uint8_t period = 8);
    // Gives the chart's window exactly that client size and lets it lay out.
    void Resize(TTechForm* chart, int w, int h);
    void Pump();
    TTechForm* Chart() { return page ? dynamic_cast<TTechForm*>(page->panes[0]) : nullptr; }

    std::unique_ptr<chartworld::World> world;
    ChartTestMain* main = nullptr;
    TMultiViewMain* page = nullptr;
};

}  // namespace viewtest
