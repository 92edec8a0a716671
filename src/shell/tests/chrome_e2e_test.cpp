// The chrome of the live main window against the simulator: the status bar's three default
// indexes move with the simulator's pushes, the quote strip shows the cards of the board's block
// and repaints single cards as quotes arrive, and 选项 → "确定" closes the display settings
// with the window repainted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "plat/test_gdi.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "shell/dialogs/quoteoption.h"
#include "support/live_window.h"
#include "controls/shellstate.h"
#include "trend/selstock.h"
#include "views/mvmain.h"
#include "win/user.h"

namespace {

class ChromeLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        plat::test::resetVcl();
    }
    plat::test::Image Strip() {
        win::RedrawWindow(frame_->Panel2->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
        return plat::test::screenshot(frame_->Panel2->Handle(), false);
    }
    // The texts a repaint of the strip draws (the tests' glyphs are boxes of one width: a
    // figure that changes its digits alone changes no pixel).
    std::vector<std::string> StripTexts() {
        plat::test::GdiLog log;
        win::RedrawWindow(frame_->Panel2->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
        log.stop();
        return log.texts();
    }
};

TEST_F(ChromeLive, StatusBarIndexesMoveWithThePushes) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->StatusBar, nullptr);
    EXPECT_TRUE(frame_->StatusBar->Visible());
    ASSERT_TRUE(frame_->Panel2->Visible());
    const plat::test::Image first = Strip();
    ASSERT_GT(first.width, 0);
    EXPECT_FALSE(plat::test::isBlank(first));
    const std::vector<std::string> firstTexts = StripTexts();
    ASSERT_FALSE(firstTexts.empty());
    // The pushes reach the indexes: the strip's figures change. The simulator's clock is manual:
    // the quotes of the start may all have arrived before the first picture on a loaded machine,
    // so the clock moves in two-second slots until the strip shows a later index quote.
    auto nowMs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
    };
    double last = nowMs();
    auto changed = [&] {
        if (nowMs() - last < 250) return false;
        last = nowMs();
        return StripTexts() != firstTexts;
    };
    bool moved = false;
    for (int slot = 0; slot < 60 && !moved; ++slot) {
        sim_->advance(2000);
        moved = plat::test::pumpUntil(changed, 600);
    }
    // The pushes of those slots may still be on their way on a loaded machine.
    if (!moved) moved = plat::test::pumpUntil(changed, 60000);
    EXPECT_TRUE(moved);
}

TEST_F(ChromeLive, TheQuoteStripShowsTheBoardsBlockAndRepaintsCardsOnPushes) {
    ASSERT_TRUE(StartOnline());
    ASSERT_NE(frame_->Page, nullptr);
    ASSERT_GT(frame_->Page->panes.GetSize(), 0);
    BLOCK* block = FindBlockById(frame_->Page->panes[0]->viewAttr.currentBlock);
    ASSERT_NE(block, nullptr);
    ASSERT_GT(block->memberCount, 0);
    frame_->StripBlock = block;
    frame_->StripBlockId = block->id;
    ASSERT_FALSE(frame_->Q1->Checked());
    frame_->Q1Click(frame_->Q1);  // "报价排(&Q)"
    EXPECT_TRUE(plat::test::pumpPending());
    ASSERT_TRUE(frame_->DrawGrid1->Visible());
    const int cells = std::min<int>(frame_->QuoteStripCells(), block->memberCount);
    ASSERT_GT(cells, 0);
    // The cards show the block's first members by name.
    std::vector<std::string> texts;
    {
        plat::test::GdiLog log;
        win::RedrawWindow(frame_->DrawGrid1->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
        log.stop();
        texts = log.texts();
    }
    for (int i = 0; i < std::min(cells, 3); ++i) {
        const BLKSTKPTR& m = block->members[i];
        const IDS* ids = GetNameRecord(STKPTR(static_cast<uint8_t>(m.marketIndex), m.categoryIndex, m.contractIndex));
        ASSERT_NE(ids, nullptr);
        const std::string name(ids->name, strnlen(ids->name, sizeof ids->name));
        EXPECT_NE(std::find(texts.begin(), texts.end(), name), texts.end()) << i;
    }
    // The simulator's pushes of the block's contracts repaint their cards one at a time: its
    // manual clock moves in half-second slots until a card has been repainted.
    const int before = frame_->stripRepaints();
    auto repainted = [&] { return frame_->stripRepaints() > before; };
    for (int slot = 0; slot < 60 && !repainted(); ++slot) {
        sim_->advance(500);
        plat::test::pumpUntil(repainted, 300);
    }
    // The pushes of those slots may still be on their way on a loaded machine.
    EXPECT_TRUE(plat::test::pumpUntil(repainted, 60000));
}

TEST_F(ChromeLive, OptionsOkClosesTheDialog) {
    ASSERT_TRUE(StartOnline());
    bool shown = false;
    plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
        shown = true;
        EXPECT_EQ(std::string(d.Caption()), "参数设置");
        d.XPButton1->Click();
    });
    frame_->O2Click(nullptr);
    EXPECT_TRUE(plat::test::pumpPending());
    EXPECT_TRUE(shown);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(frame_->Visible());
}

// 状态栏和工具栏's "选择" opens the contract picker over the dialog, kept as the active picker
// (the keyboard wizard's target) while it is up; the picked contract shows in its row as
// market and contract name, and the settings dialog is the modal dialog again afterwards.
TEST_F(ChromeLive, TheStatusBarRowsSelectButtonPicksAContract) {
    vcl::SetModalDriver(nullptr);  // the login dialog runs its own loop
    ASSERT_TRUE(StartOnline());
    const TMarketData* sq = FindMarketById(2000);
    ASSERT_NE(sq, nullptr);
    const IDS* cu = GetNameRecord(STKPTR(sq->marketIndex, 0, 0));
    ASSERT_NE(cu, nullptr);
    std::string shown;
    plat::test::expectModal<TQuoteOptionDlg>([&](TQuoteOptionDlg& d) {
        d.SelectPage(3);
        plat::test::expectModal<TSelStockDlg>([&](TSelStockDlg& picker) {
            EXPECT_NE(ActiveContractPicker, nullptr);
            EXPECT_EQ(ModalDialogOpen, 1);
            EXPECT_EQ(picker.Owner(), &d);
            picker.m_selected = STKPTR(sq->marketIndex, cu->category, 0);
            picker.ModalResult = vcl::mrOk;
        });
        d.StatusBarStockSelect[0]->Click();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_EQ(ActiveContractPicker, nullptr);
        EXPECT_EQ(ModalDialogOpen, 1);
        shown = d.StatusBarStock[0]->Text();
        EXPECT_TRUE(d.StatusBarStockVol[0]->Enabled());
        d.XPButton2->Click();  // 取消
    });
    frame_->O2Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    const std::string marketName(sq->marketInfo.name, strnlen(sq->marketInfo.name, sizeof sq->marketInfo.name));
    EXPECT_EQ(shown, marketName + "/" + std::string(cu->name, strnlen(cu->name, sizeof cu->name)));
    EXPECT_EQ(ModalDialogOpen, 0);
}

}  // namespace
