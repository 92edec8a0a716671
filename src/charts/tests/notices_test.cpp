// Series notices that arrive while an indicator calculates wait until the calculation is over.
#include <gtest/gtest.h>

#include <vector>

#include "charts/index2.h"
#include "charts/klinemodel.h"
#include "marketdata/dataagent.h"
#include "support/chartworld.h"

using chartworld::DayBar;

namespace {

// A model that counts its redraws and whose line loading raises a notice of its own buffer,
// as a buffer rebuilt in the middle of a load would.
class CountingModel : public KLineModel {
public:
    using KLineModel::KLineModel;
    void Recalculate() override { ++redraws; }
    void LoadLines() override {
        ++lineLoads;
        if (noticeFromLoad) OnSeriesNotice(BarAgent, 100);
    }
    int redraws = 0;
    int lineLoads = 0;
    bool noticeFromLoad = false;
};

class SeriesNoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        w.writeDayFile("SHA", "600000", {DayBar(2026, 3, 2, 10, 12, 9, 11), DayBar(2026, 3, 3, 11, 13, 10, 12)});
        model.contract = w.stock();
        model.periodTag = 8;
        model.SubscribeAgents(0, false);
        ASSERT_TRUE(model.LoadBars(false, true, 0));
        ASSERT_EQ(model.BarCount, 2);
    }
    chartworld::World w;
    CountingModel model{w.view};
};

TEST_F(SeriesNoticeTest, ANoticeInsideACalculationWaitsForItsEnd) {
    {
        CZqIndex2::CalculationGuard calculating;
        GetDataAgent(model.BarAgent)->count = 1;  // the buffer changed meanwhile
        model.OnSeriesNotice(model.BarAgent, 100);
        model.OnSeriesNotice(model.BarAgent, 0);
        EXPECT_EQ(model.PendingNotices(), 2u);
        EXPECT_EQ(model.BarCount, 2);  // not reloaded inside the calculation
        EXPECT_EQ(model.redraws, 0);
    }
    EXPECT_EQ(model.PendingNotices(), 0u);
    EXPECT_EQ(model.BarCount, 1);
    EXPECT_EQ(model.redraws, 1);  // both notices handled by one reload
    // Outside a calculation a notice is handled at once.
    GetDataAgent(model.BarAgent)->count = 2;
    model.OnSeriesNotice(model.BarAgent, 100);
    EXPECT_EQ(model.BarCount, 2);
    EXPECT_EQ(model.redraws, 2);
}

TEST_F(SeriesNoticeTest, ANoticeRaisedByTheModelsOwnLoadNeverReentersIt) {
    model.noticeFromLoad = true;
    ASSERT_TRUE(model.LoadBars(true, false, 2));
    // The load finished first; the notice then reloaded once (without reading the lines again).
    EXPECT_EQ(model.lineLoads, 1);
    EXPECT_EQ(model.redraws, 1);
    EXPECT_EQ(model.PendingNotices(), 0u);
}

TEST_F(SeriesNoticeTest, AModelGoneBeforeTheCalculationEndsIsNotCalled) {
    {
        CZqIndex2::CalculationGuard calculating;
        auto* other = new CountingModel(w.view);
        other->OnSeriesNotice(0, 100);
        delete other;
    }
    SUCCEED();  // ASan reports a use after free otherwise
}

}  // namespace
