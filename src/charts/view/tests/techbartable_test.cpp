// The bar table: opened by the panel commands in place of the chart (info window off, flag
// set, last row selected), its cells by market type and period, the first bar's flat colour,
// Esc closing it, and a golden of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "public/utildata.h"
#include "support/viewworld.h"

namespace {

using viewtest::ChartViewTest;
using chartworld::DayBar;

class TechBarTable : public ChartViewTest {
protected:
    uint32_t saved[kUserColorCount] = {};
    void SetUp() override {
        ChartViewTest::SetUp();
        std::copy(SystemColorTable, SystemColorTable + kUserColorCount, saved);
    }
    void TearDown() override {
        std::copy(saved, saved + kUserColorCount, SystemColorTable);
        ChartViewTest::TearDown();
    }
};

TEST_F(TechBarTable, CellsByMarketTypeAndPeriod) {
    // Two futures day bars (type 1, scale 10) and two stock day bars (type 0, scale 100).
    std::vector<KLINE_REC> fut = {DayBar(2015, 5, 8, 44500, 44600, 44400, 44550, 1200, 3456),
                                  DayBar(2015, 5, 11, 44550, 44700, 44300, 44400, 1300, 3500)};
    world->writeDayFile("SQS", "cu1505", fut);
    std::vector<KLINE_REC> stk = {DayBar(2015, 5, 8, 1000, 1050, 990, 1010, 5000, 0, 123456.0f),
                                  DayBar(2015, 5, 11, 1010, 1020, 1000, 1010, 6000, 0, 98765.0f)};
    world->writeDayFile("SHA", "600000", stk);
    const struct {
        bool futures;
        int col, row;
        const char* text;
        int slot;  // colour slot
    } cells[] = {
        {true, 0, 0, "时间", 21},
        {true, 6, 0, "持仓量", 21},
        {false, 6, 0, "成交额(万)", 21},
        {true, 0, 1, "2015-05-08", 30},
        {true, 1, 1, "4450.00 ", 19},  // the first bar in the flat colour
        {true, 4, 1, "4455.00 ", 19},
        {true, 1, 2, "4455.00 ", 19},  // against the previous close
        {true, 2, 2, "4470.00 ", 20},
        {true, 4, 2, "4440.00 ", 18},
        {true, 5, 2, "    1300", 30},
        {true, 6, 2, "3500", 30},
        {false, 1, 1, "10.00   ", 19},
        {false, 6, 1, "   12.35", 30},  // amount x 0.0001
        {false, 6, 3, "", 30},          // past the bars
    };
    for (bool futures : {true, false}) {
        TTechForm* c = OpenChart(futures ? world->futures() : world->stock(), 8);  // replaces the last
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(c->BarCount, 2);
        for (const auto& k : cells) {
            if (k.futures != futures) continue;
            SCOPED_TRACE(std::string(k.text) + " col " + std::to_string(k.col) + " row " + std::to_string(k.row));
            uint32_t colour = 0;
            EXPECT_EQ(c->BarTableText(k.col, k.row, &colour), k.text);
            EXPECT_EQ(colour, SystemColorTable[k.slot] & 0xFFFFFF);
        }
    }
}

TEST_F(TechBarTable, MinuteRowsShowMonthDayAndTime) {
    std::vector<KLINE_REC> bars = {DayBar(2015, 5, 8, 44500, 44600, 44400, 44550, 1200, 3456)};
    bars[0].time = PACKED_DATETIME::Make(2015, 5, 8, 9, 5).Value();
    world->writeDayFile("SQS", "cu1505", bars);
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    // The rows only read the period: every minute period (1 to 7, 120 and 240 minutes) shows
    // "%02d-%02d %02d:%02d" in the reference time zone, the day-or-longer ones the date.
    for (int tag = 1; tag <= 14; ++tag) {
        SCOPED_TRACE(tag);
        c->periodTag = static_cast<uint8_t>(tag);
        const std::string t = c->BarTableText(0, 1, nullptr);
        if (tag <= 7 || tag >= 13) {
            EXPECT_EQ(t.size(), 11u);
            EXPECT_EQ(t.substr(0, 6), "05-08 ");
        } else {
            EXPECT_EQ(t, "2015-05-08");
        }
    }
}

TEST_F(TechBarTable, PanelCommandsOpenItAndEscClosesIt) {
    // A theme of the table's own colours: rows, header, selection, texts, rises and falls.
    const std::pair<int, uint32_t> theme[] = {{0, 0x000000}, {16, 0x000000}, {62, 0x202020}, {63, 0x800000},
                                              {33, 0x404040}, {21, 0x00FFFF}, {30, 0xFFFFFF}, {19, 0xFFFFFF},
                                              {18, 0x00FF00}, {20, 0x0000FF}};
    for (const auto& t : theme) SystemColorTable[t.first] = t.second;
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    c->Recalculate();
    for (uint8_t code : {28, 29}) {
        SCOPED_TRACE(code);
        c->CrossHairOn = true;
        c->CursorBar = 5;
        c->Panel2->SetVisible(true);
        c->OnPanelCommand(code);
        ASSERT_TRUE(c->DrawGrid1->Visible());
        EXPECT_FALSE(c->Panel2->Visible());
        EXPECT_FALSE(c->CrossHairOn);
        EXPECT_EQ(c->CursorBar, -1);
        EXPECT_EQ(c->DrawGrid1->RowCount(), c->BarCount + 1);
        EXPECT_EQ(c->DrawGrid1->Row(), c->BarCount);
        EXPECT_EQ(c->viewAttr.viewFlags & 0x02, 0x02);
        if (code == 28) {
            plat::test::pumpUntilIdle();
            plat::test::expectGolden(plat::test::screenshot(c->Handle(), false), CHARTVIEW_GOLDEN_DIR, "bar_table");
        }
        // Keys other than Esc go to the grid; Esc gives the chart back.
        win::WORD key = win::VK_LEFT;
        c->FormKeyDown(c, key, vcl::TShiftState());
        EXPECT_TRUE(c->DrawGrid1->Visible());
        c->viewAttr.viewFlags |= 0xF0;
        key = win::VK_ESCAPE;
        c->FormKeyDown(c, key, vcl::TShiftState());
        EXPECT_FALSE(c->DrawGrid1->Visible());
        EXPECT_EQ(c->DrawGrid1->RowCount(), 2);
        EXPECT_EQ(c->viewAttr.viewFlags & 0xF2, 0);
    }
}

// A colour scheme chosen while the table shows recolours it at once: the space below the last
// row takes the new background.
TEST_F(TechBarTable, AnOpenTableTakesANewColourScheme) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(3));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    c->OnPanelCommand(28);
    ASSERT_TRUE(c->DrawGrid1->Visible());
    plat::test::pumpUntilIdle();
    SystemColorTable[0] = 0x123456;
    SystemColorTable[33] = 0x203040;
    c->ApplyColors();
    plat::test::pumpUntilIdle();
    const plat::test::Image shot = plat::test::screenshot(c->DrawGrid1->Handle(), false);
    ASSERT_GT(shot.height, 200);
    EXPECT_EQ(plat::test::pixel(shot, 10, shot.height - 10), 0x123456u);
}

// Esc typed while the grid has the focus closes the table and nothing more: the chart stays in
// its page (no step back to the view before it); the next Esc of the chart steps back.
TEST_F(TechBarTable, EscTypedInTheGridClosesOnlyTheTable) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    c->Recalculate();
    c->OnPanelCommand(28);
    ASSERT_TRUE(c->DrawGrid1->Visible());
    win::SetFocus(c->DrawGrid1->Handle());
    ASSERT_EQ(win::GetFocus(), c->DrawGrid1->Handle());
    plat::test::injectKeyPress(win::VK_ESCAPE);
    plat::test::pumpUntilIdle();
    ASSERT_EQ(page->panes[0], c);
    EXPECT_FALSE(c->DrawGrid1->Visible());
    win::MSG m{};
    EXPECT_FALSE(win::PeekMessageA(&m, c->page->Handle(), UM_VIEW_BACK, UM_VIEW_BACK, win::PM_REMOVE));
    // The next Esc is the chart's own: back.
    win::WORD esc = win::VK_ESCAPE;
    c->FormKeyDown(c, esc, vcl::TShiftState());
    EXPECT_TRUE(win::PeekMessageA(&m, c->page->Handle(), UM_VIEW_BACK, UM_VIEW_BACK, win::PM_REMOVE));
}

}  // namespace
