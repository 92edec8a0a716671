// The block tabs of the board a chart came from, kept by title across a reload of the block
// table: the surviving blocks' new ids go into the board's history entry, the view's own
// attributes and the pane data; without a survivor the counts stay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/view/drawview.h"
#include "marketdata/blocks.h"
#include "support/viewworld.h"
#include "views/viewattr.h"

namespace {

using viewtest::ChartViewTest;

class ChartBlocksTest : public ChartViewTest {
protected:
    void TearDown() override {
        ClearBlocks();
        ChartViewTest::TearDown();
    }
    int Add(const char* identity, const char* title) {
        return AddOrUpdateBlock(identity, title, {}, "", 0, nullptr, 0, kBlockUser);
    }
};

TEST_F(ChartBlocksTest, KeptTitlesFindTheirBlocksAfterAReload) {
    const int a = Add("CustomBlk_1", "甲"), b = Add("CustomBlk_2", "乙"), c = Add("CustomBlk_3", "丙");
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
    TTechForm* chart = OpenChart(world->futures());
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(chart->history, nullptr);
    // Without a board entry nothing is kept.
    chart->BoardBlockNames = {"x"};
    chart->LoadBoardBlocks();
    EXPECT_EQ(chart->BoardBlockNames, std::vector<std::string>{"x"});
    VIEW_ATTR_15 board(VIEW_ATTR_15::Zero{});
    board.kind = kViewBoard;
    board.tabCount = 4;
    board.tabBlocks[0] = static_cast<uint16_t>(a);
    board.tabBlocks[1] = 900;  // no such block
    board.tabBlocks[2] = static_cast<uint16_t>(b);
    board.tabBlocks[3] = static_cast<uint16_t>(c);
    board.currentBlock = b;
    chart->history->Add(board);
    chart->history->Add(VIEW_ATTR_15(VIEW_ATTR_15::Zero{}));  // a newer entry of another kind
    const int entry = chart->history->GetCount() - 2;
    chart->LoadBoardBlocks();
    EXPECT_EQ(chart->BoardBlockNames, (std::vector<std::string>{"甲", "乙", "丙"}));
    EXPECT_EQ(chart->BoardCurrentBlock, "乙");
    // The reload: new ids, 甲 renamed, 丙 gone.
    ClearBlocks();
    Add("Other", "丁");
    Add("Other2", "戊");
    const int b2 = Add("CustomBlk_2", "乙");
    Add("CustomBlk_1", "甲甲");
    ASSERT_NE(b2, b);
    chart->ApplyBoardBlocks();
    const VIEW_ATTR_15& kept = (*chart->history)[entry];
    EXPECT_EQ(kept.tabCount, 1);
    EXPECT_EQ(kept.tabBlocks[0], b2);
    EXPECT_EQ(kept.currentBlock, b2);
    EXPECT_EQ(chart->viewAttr.tabCount, 1);
    EXPECT_EQ(chart->viewAttr.tabBlocks[0], b2);
    EXPECT_EQ(chart->viewAttr.currentBlock, b2);
    ASSERT_NE(chart->paneData, nullptr);
    EXPECT_EQ(chart->paneData->tabCount, 1);
    EXPECT_EQ(chart->paneData->tabIds[0], b2);
    EXPECT_EQ(chart->paneData->currentBlock, b2);
    // No surviving title: the counts stay.
    chart->BoardBlockNames = {"丙"};
    (*chart->history)[entry].tabCount = 3;
    chart->ApplyBoardBlocks();
    EXPECT_EQ((*chart->history)[entry].tabCount, 3);
    EXPECT_EQ(chart->paneData->tabCount, 1);
}

}  // namespace
