// The chart side tools: the time-cycle table's dates (month ends, leap Februaries, the year
// end, impossible dates) and its place on the chart with a golden; reference values typed in
// cells, the reference lines dialog on the chart and its file; the big-order dialog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "charts/index2.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trend/sidetools.h"

namespace {

using viewtest::ChartViewTest;

class SideTools : public ChartViewTest {};

// Days are counted across month ends: from 15-05-08, 23 days reach the end of May, so 25 gives
// June 2, and 87 uses up June's 30 and July's 31 as well and ends on August 3. February has 29
// days in 2016 and in 2000, the year is written with two digits (the day after 2099 ends is in
// 00), and a month of 0 or 13 or a day of 0 yields an empty text.
TEST_F(SideTools, CycleDatesWalkMonthByMonth) {
    const struct {
        int y, m, d, days;
        const char* date;
    } cases[] = {
        {2015, 5, 8, 0, "15-05-08"},   {2015, 5, 8, 25, "15-06-02"},  {2015, 5, 8, 29, "15-06-06"},
        {2015, 5, 8, 87, "15-08-03"},  {2015, 5, 8, 58, "15-07-05"},  {2016, 2, 28, 1, "16-02-29"},
        {2016, 2, 28, 2, "16-03-01"},  {2015, 2, 28, 1, "15-03-01"},  {2000, 2, 1, 29, "00-03-01"},
        {2099, 12, 31, 1, "00-01-01"}, {2015, 12, 20, 43, "16-02-01"}, {2015, 13, 1, 5, ""},
        {2015, 0, 1, 5, ""},           {2015, 5, 0, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d) + " +" +
                     std::to_string(c.days));
        EXPECT_EQ(CycleDateAfter(c.y, c.m, c.d, c.days), c.date);
    }
    // sqrt(F) x P of the first and last rows, truncated.
    EXPECT_EQ(static_cast<int>(std::sqrt(55.0) * 87.97), 652);
    // The table's rectangle from the chart font's size.
    const UserFont saved = UserFontTable[9];
    UserFontTable[9].size = 12;
    // With null as the first argument the call still returns the rectangle: at size 12 it is 210
    // wide and 143 high.
    const win::RECT r = DrawTimeCycleTable(nullptr, 10, 20, 20150508);
    EXPECT_EQ(r.right - r.left, 4 * 53 - 2);
    EXPECT_EQ(r.bottom - r.top, 11 * 13);
    UserFontTable[9] = saved;
}

TEST_F(SideTools, TheChartDrawsTheTableWhileTheSwitchIsOn) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    Resize(c, 400, 300);
    c->Recalculate();
    c->PaintChart(true);
    plat::test::pumpUntilIdle();
    // The picture without the table serves twice: the table must change it, and switching the
    // table off must bring back the same pixels.
    const plat::test::Image off = plat::test::screenshot(c->Handle(), false);
    EXPECT_EQ(c->RunPaneCommand(PaneCommand::Spiral, 1), 1);
    EXPECT_TRUE(c->CycleTableOn);
    plat::test::pumpUntilIdle();
    const plat::test::Image on = plat::test::screenshot(c->Handle(), false);
    plat::test::expectGolden(on, CHARTVIEW_GOLDEN_DIR, "kline_cycle_table");
    c->RunPaneCommand(PaneCommand::Spiral, 0);
    plat::test::pumpUntilIdle();
    EXPECT_FALSE(c->CycleTableOn);
    EXPECT_TRUE(plat::test::screenshot(c->Handle(), false).px == off.px);
    EXPECT_FALSE(on.px == off.px);
}

TEST_F(SideTools, ReferenceValuesFromTypedCells) {
    // Text before the number is skipped and reading stops at the first character that does not
    // fit, so 1-2 gives 1, and 1.2.3 gives 1.2 with one decimal. A lone sign or point counts as
    // found with value 0, while letters alone do not.
    const struct {
        const char* text;
        bool found;
        double value;
        uint32_t decimals;
    } cells[] = {
        {"12.50", true, 12.5, 2}, {"abc-3.2x", true, -3.2, 1}, {"1-2", true, 1, 0},  {"-", true, 0, 0},
        {".", true, 0, 0},        {"+.5", true, 0.5, 1},       {"1.2.3", true, 1.2, 1}, {"abc", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const auto& k : cells) {
        SCOPED_TRACE(k.text);
        double v = 99;
        uint32_t d = 99;
        EXPECT_EQ(ParseRefValueText(k.text, v, d), k.found);
        if (k.found) {
            EXPECT_DOUBLE_EQ(v, k.value);
            EXPECT_EQ(d, k.decimals);
        }
    }
}

TEST_F(SideTools, TheReferenceDialogEditsTheMainPanesValuesAndTheirFile) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(c->Panes[0], nullptr);
    // Drops values the pane may already have, so the two added here fill the dialog's first rows.
    c->Panes[0]->refLineCount = 0;
    c->Panes[0]->AddRefValue(45000.5, 1);
    c->Panes[0]->AddRefValue(0.125, 3);
    std::string shown1, shown2;
    // The handler is registered before the command that opens the dialog, because a modal dialog
    // holds up its caller until it is closed.
    plat::test::expectModal<TIndexRefLineDlg>([&](TIndexRefLineDlg& d) {
        shown1 = d.StringGrid1->Cells(1, 1);
        shown2 = d.StringGrid1->Cells(1, 2);
        EXPECT_EQ(d.StringGrid2->Cells(0, 8), "  16");
        d.StringGrid1->SetCells(1, 1, "12.50");
        d.StringGrid1->SetCells(1, 2, "12.5");  // the same value once
        d.StringGrid1->SetCells(1, 3, "abc");
        d.StringGrid2->SetCells(1, 1, "abc-3.2x");
        d.ModalResult = vcl::mrOk;
        d.Button1Click(nullptr);
    });
    c->RunPaneCommand(PaneCommand::ReferenceLines, 0);
    EXPECT_EQ(shown1, "45000.5");
    EXPECT_EQ(shown2, "0.125");
    // Four cells give two values: 12.50 and 12.5 are one, kept with the two decimals of the first,
    // abc holds no number, and abc-3.2x gives -3.2.
    ASSERT_EQ(c->Panes[0]->refLineCount, 2u);
    const double v0 = c->Panes[0]->refLines[0].value, v1 = c->Panes[0]->refLines[1].value;  // packed records
    const uint32_t d0 = c->Panes[0]->refLines[0].decimals;
    EXPECT_EQ(v0, 12.5);
    EXPECT_EQ(d0, 2u);
    EXPECT_EQ(v1, -3.2);
    std::ifstream in(world->tree.host("user/RefLine.dat"), std::ios::binary);
    EXPECT_TRUE(in.good());
    // A value typed into a cell and 确定 clicked at once, without Enter, counts.
    plat::test::expectModal<TIndexRefLineDlg>([](TIndexRefLineDlg& d) {
        d.StringGrid1->SetRow(3);
        d.StringGrid1->SetEditorMode(true);
        ASSERT_NE(d.StringGrid1->InplaceEditor(), nullptr);
        // The text sits in the in-place editor and not yet in the cell, so Button1Click has to
        // take it over; row 3 is the first free one after the two values.
        d.StringGrid1->InplaceEditor()->SetText("46000");
        d.ModalResult = vcl::mrOk;
        d.Button1Click(nullptr);
    });
    c->R3Click(nullptr);
    ASSERT_EQ(c->Panes[0]->refLineCount, 3u);
    const double typed = c->Panes[0]->refLines[2].value;
    EXPECT_EQ(typed, 46000.0);
    // Cancel leaves the values.
    plat::test::expectModal<TIndexRefLineDlg>([](TIndexRefLineDlg& d) {
        d.StringGrid1->SetCells(1, 1, "7");
        d.ModalResult = vcl::mrCancel;
    });
    c->R3Click(nullptr);
    EXPECT_EQ(c->Panes[0]->refLineCount, 3u);
    // Empty only if each expected dialog really opened.
    EXPECT_TRUE(plat::test::unmetModals().empty());
}

TEST_F(SideTools, TheBigOrderDialog) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (int enabled : {0, 1}) {
        cfg->WriteInt(6, "UI", "BVEnabled", enabled);
        TBigAmount d(nullptr);
        EXPECT_EQ(d.XPCheckBox1->Checked(), enabled != 0);
        EXPECT_EQ(d.Edit1->Text(), "0");
        EXPECT_EQ(d.UpDown1->Max(), 32767);
    }
    const struct {
        const char* typed;
        int volume;
    } typed[] = {{"120", 120}, {"abc", 0}, {"40000", 32767}, {"-5", 0}, {"", 0}};
    TBigAmount d(nullptr);
    for (const auto& t : typed) {
        // Volume follows the text now in the edit and keeps it between 0 and 32767, the maximum of
        // the up-down control: 40000 becomes 32767, while -5 and text without a number become 0.
        d.Edit1->SetText(t.typed);
        EXPECT_EQ(d.Volume(), t.volume) << t.typed;
    }
}

}  // namespace
