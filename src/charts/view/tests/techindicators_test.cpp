// The K-line chart's pane indicators: formulas put in by name, by placement kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "charts/view/drawview.h"
#include "public/configure.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;

std::string ChainOf(const CZqIndex2* i) {
    std::string out;
    for (; i; i = i->next) out += std::string(out.empty() ? "" : ",") + i->GetDescription();
    return out;
}

class TechIndicators : public ChartViewTest {
protected:
    TTechForm* Open(int panes) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(80));
        if (!page) MakePage();  // one page a test: a second would outlive the world
        MVCDATA_17& d = *page->panes[0]->paneData;
        d.klinePaneCount = panes;
        std::memset(d.indicators, 0, sizeof d.indicators);
        const char* names[] = {"K", "VOL", "MACD"};
        for (int i = 0; i < panes; ++i) std::strcpy(d.indicators[i], names[i]);
        std::memset(d.mainIndicators, 0, sizeof d.mainIndicators);
        TTechForm* c = OpenChart(world->futures());
        if (c) Resize(c, 400, 300);
        return c;
    }
    int Subscriptions() {
        Pump();
        const int n = static_cast<int>(std::count(main->received.begin(), main->received.end(), UM_UPDATE_SUBSCRIPTION));
        main->received.clear();
        return n;
    }
};

TEST_F(TechIndicators, MainIndicatorAdditionsAndMaOnK) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteInt(5, "Parameter", "MaOnK", 0);
    MaOnK = 0;
    TTechForm* c = Open(2);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(ChainOf(c->Panes[0]), "K");
    Subscriptions();
    struct Step {
        const char* name;
        const char* chain;
        int maOnK, subscriptions;
    };
    const Step steps[] = {
        {"NOSUCH", "K", 0, 0},           // not in the catalogue: ignored, no subscription refresh
        {"MA", "K,MA", 1, 1},            // MA on K sets MaOnK
        {"ma", "K,MA", 1, 1},            // already chained: nothing more
        {"BOLL", "K,MA,BOLL", 1, 1},     // another addition joins the end
        {"BAR", "BAR,MA,BOLL", 1, 1},    // a main indicator replaces the head, the chain stays
        {"K", "K,MA,BOLL", 1, 2},        // K with MaOnK: MA is chained already (its call posts too)
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        c->SetIndicatorByName(s.name, true);
        EXPECT_EQ(ChainOf(c->Panes[0]), s.chain);
        EXPECT_EQ(MaOnK, s.maOnK);
        EXPECT_EQ(Subscriptions(), s.subscriptions);
        EXPECT_GT(c->Panes[0]->valueCount, 0u);
    }
    EXPECT_EQ(cfg->GetInt(5, "Parameter", "MaOnK", 0), 1);
    EXPECT_STREQ(c->viewAttr.paneIndicators[0], "K");
}

TEST_F(TechIndicators, SubPaneFormulasReplaceTheSelectedPaneOrAddASecond) {
    TTechForm* one = Open(1);
    ASSERT_NE(one, nullptr);
    ASSERT_EQ(one->PaneCount, 1);
    one->SetIndicatorByName("MACD", true);
    ASSERT_EQ(one->PaneCount, 2);
    EXPECT_EQ(one->SelectedPane, 1u);
    EXPECT_EQ(ChainOf(one->Panes[1]), "MACD");
    EXPECT_DOUBLE_EQ(one->PaneShares[0], 0.6);
    EXPECT_DOUBLE_EQ(one->PaneShares[1], 0.4);
    EXPECT_GT(one->Panes[1]->valueCount, 0u);
    EXPECT_EQ(one->PaneRects[0].top, one->PlotRect.top + 18);
    EXPECT_EQ(one->PaneRects[1].bottom, one->PlotRect.bottom - 16);
    EXPECT_EQ(one->PaneRects[0].bottom, one->PaneRects[1].top);

    TTechForm* three = Open(3);
    ASSERT_NE(three, nullptr);
    three->SelectedPane = 2;
    three->SetIndicatorByName("KDJ", true);
    EXPECT_EQ(ChainOf(three->Panes[1]), "VOL");
    EXPECT_EQ(ChainOf(three->Panes[2]), "KDJ");
    EXPECT_STREQ(three->viewAttr.paneIndicators[2], "KDJ");
    EXPECT_EQ(three->PaneCount, 3);
    // The same name again changes nothing.
    const CZqIndex2* before = three->Panes[2];
    three->SetIndicatorByName("kdj", true);
    EXPECT_EQ(three->Panes[2], before);
}

}  // namespace
