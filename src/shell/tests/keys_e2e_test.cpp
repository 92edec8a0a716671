// The main road on the live main window against the simulator: a futures code typed over the
// board is listed first by the keyboard wizard, Enter opens the chart of the registered kind
// in the board's pane; F5, F10 and Esc through the pane's history; Enter on a board row; F6
// the user's own block; Ctrl+S the next page and LP3.DAT; "-" the cycle-quote dialog. The chart and F10 views are
// stand-ins registered under the real kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "charts/view/techfm.h"
#include "controls/inputtext.h"
#include "controls/shellstate.h"
#include "controls/xpedit.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "shell/mframe.h"
#include "shell/wizard.h"
#include "trend/selstock.h"
#include "support/live_window.h"
#include "support/standin_views.h"
#include "views/mvmain.h"
#include "views/pagefile.h"
#include "views/pagelist.h"
#include "views/report.h"
#include "win/user.h"

namespace {

class MainRoadE2E : public shelltest::LiveWindowTest {
protected:
    int Kind() { return frame_->Page && frame_->Page->activePane ? frame_->Page->activePane->viewAttr.kind : -1; }
    win::HWND Target() {
        TMultiViewChild* p = frame_->Page->activePane;
        if (auto* r = dynamic_cast<TReport*>(p))
            if (r->DrawGrid1) return r->DrawGrid1->Handle();
        return p->Handle();
    }
    // A key as the application's queue delivers it to the pane (through the message hook).
    void Key(win::UINT message, win::WPARAM key) {
        win::PostMessageA(Target(), message, key, 0);
        plat::test::vclPump();
    }
    static std::string PageFile(const char* title) {
        PageModel model;
        model.LoadPageFile("..\\cfg\\none.ppg");
        char t[64] = {};
        std::snprintf(t, sizeof t, "%s", title);
        return model.BuildPageBytes(t);
    }
};

TEST_F(MainRoadE2E, TypeACodeEnterChartsKeysAndPages) {
    tree_.writeFile("cfg/zqpage0.ppg", PageFile("期货一"));
    tree_.writeFile("cfg/zqpage1.ppg", PageFile("期货二"));
    ASSERT_TRUE(StartOnline());
    plat::test::vclPump();
    shellstandin::RegisterStandIns({0x2001, 0x2000, 0x2003, 0x2006});
    ASSERT_EQ(Kind(), kViewBoard);
    auto* board = dynamic_cast<TReport*>(frame_->Page->activePane);
    ASSERT_NE(board, nullptr);
    std::vector<STKPTR> rows;
    int32_t current = 0;
    ASSERT_TRUE(board->PagingContracts(rows, current));
    ASSERT_GE(rows.size(), 2u);
    const IDS* ids = GetNameRecord(rows[1]);
    ASSERT_NE(ids, nullptr);
    const std::string code(ids->code, strnlen(ids->code, sizeof ids->code));
    frame_->MenuItem94->SetChecked(false);  // K-line first

    // The code typed over the board: the wizard lists it first; Enter opens the K-line.
    bool listedFirst = false;
    plat::test::expectModal<TSmartKB>([&](TSmartKB& kb) {
        plat::test::pumpUntilIdle();
        EXPECT_EQ(kb.Edit1->Text(), code.substr(0, 1));
        kb.Edit1->SetText(code.c_str());
        listedFirst = kb.ContractTotal > 0 && code == kb.Contracts[0].code;
        win::WORD key = win::VK_RETURN;
        kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    });
    Key(win::WM_CHAR, static_cast<uint8_t>(code[0]));
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(listedFirst);
    ASSERT_EQ(Kind(), kViewKLine);
    EXPECT_EQ(frame_->Page->activePane->viewAttr.contract.ToStk().GetKey(), rows[1].GetKey());

    // F5: the trend; F10 (a system key): the F10 view; Esc back through the history.
    Key(win::WM_KEYDOWN, win::VK_F5);
    EXPECT_EQ(Kind(), kViewTrend);
    Key(win::WM_SYSKEYDOWN, win::VK_F10);
    EXPECT_EQ(Kind(), kViewF10);
    Key(win::WM_KEYDOWN, win::VK_ESCAPE);
    EXPECT_EQ(Kind(), kViewTrend);
    Key(win::WM_KEYDOWN, win::VK_ESCAPE);
    EXPECT_EQ(Kind(), kViewKLine);
    Key(win::WM_KEYDOWN, win::VK_ESCAPE);
    ASSERT_EQ(Kind(), kViewBoard);

    // Enter on a board row: a chart.
    Key(win::WM_KEYDOWN, win::VK_RETURN);
    EXPECT_TRUE(Kind() == kViewTrend || Kind() == kViewKLine) << Kind();
    Key(win::WM_KEYDOWN, win::VK_ESCAPE);
    ASSERT_EQ(Kind(), kViewBoard);

    // F6: the user's own block on the board.
    Key(win::WM_KEYDOWN, win::VK_F6);
    ASSERT_EQ(Kind(), kViewBoard);
    const BLOCK* own = FindBlockById(static_cast<uint16_t>(frame_->Page->activePane->viewAttr.currentBlock));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->type, 5);

    // Ctrl+S: the next page, remembered in LP3.DAT.
    ASSERT_GE(PageCount, 2);
    frame_->Page->pagePath = PageList[0].path;
    plat::test::injectKeyPress('S', plat::test::Mods{false, true, false});
    plat::test::vclPump();
    EXPECT_EQ(frame_->Page->pagePath, PageList[1].path);
    EXPECT_EQ(ReadLastPagePath(), PageList[1].path);

    // "-" as the keyboard types it (the key, then its character): the cycle-quote dialog shows
    // the interval, and the character of the key that opened it does not replace it.
    std::string shown;
    plat::test::expectModal<TInputTextDlg>([&](TInputTextDlg& d) {
        plat::test::pumpUntilIdle();
        shown = d.Edit1->Text();
        d.ModalResult = vcl::mrCancel;
    });
    plat::test::injectKey(win::VK_OEM_MINUS, true);
    plat::test::injectText("-");
    plat::test::injectKey(win::VK_OEM_MINUS, false);
    plat::test::vclPump();
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_EQ(shown, std::to_string(PageTime));
}

}  // namespace

namespace {

// Keys as the keyboard gives them (to the focus window): the board's grid has them at the
// start; the wizard closed by Esc gives them back, so the next code typed opens it again;
// Down and Enter then act on the board. A suite of its own: its
// login runs before any modal expectation of the process.
class WizardFocusE2E : public MainRoadE2E {};

TEST_F(WizardFocusE2E, TheWizardClosedByEscLeavesTheKeysWithTheMainWindow) {
    ASSERT_TRUE(StartOnline());
    plat::test::vclPump();
    shellstandin::RegisterStandIns({0x2001, 0x2000, 0x2003, 0x2006});
    ASSERT_EQ(Kind(), kViewBoard);
    // At the start the board's grid has the keys.
    const win::HWND before = win::GetFocus();
    EXPECT_EQ(before, Target());
    for (int round = 0; round < 2; ++round) {
        bool opened = false;
        plat::test::expectModal<TSmartKB>([&](TSmartKB& kb) {
            EXPECT_TRUE(plat::test::pumpPending());
            opened = true;
            EXPECT_EQ(kb.Edit1->Text(), "c");
            plat::test::key(win::VK_ESCAPE);
            plat::test::vclPump();
        });
        plat::test::typeUtf8("c");
        plat::test::vclPump();
        EXPECT_TRUE(opened) << "round " << round;
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_EQ(win::GetFocus(), before) << "round " << round;
        EXPECT_EQ(win::GetActiveWindow(), frame_->Handle());
    }
    // Down moves the board's row, Enter opens the row's chart.
    auto* board = dynamic_cast<TReport*>(frame_->Page->activePane);
    ASSERT_NE(board, nullptr);
    const int row = board->DrawGrid1->Row();
    plat::test::key(win::VK_DOWN);
    plat::test::vclPump();
    EXPECT_EQ(board->DrawGrid1->Row(), row + 1);
    frame_->MenuItem94->SetChecked(false);
    plat::test::key(win::VK_RETURN);
    plat::test::vclPump();
    EXPECT_EQ(Kind(), kViewKLine);
}

}  // namespace

namespace {

// The contract picker of a K-line overlay (商品叠加) takes its contract from the keyboard
// wizard: a code typed in the open picker opens the wizard, whose Enter puts the contract
// into the picker and presses its OK; the chart then carries the overlay. Once the picker
// has gone the keys are the main window's again.
class PickerWizardE2E : public MainRoadE2E {};

TEST_F(PickerWizardE2E, ACodeTypedInTheOverlayPickerIsPickedThroughTheWizard) {
    ASSERT_TRUE(StartOnline());
    plat::test::vclPump();
    auto* board = dynamic_cast<TReport*>(frame_->Page->activePane);
    ASSERT_NE(board, nullptr);
    std::vector<STKPTR> rows;
    int32_t current = 0;
    ASSERT_TRUE(board->PagingContracts(rows, current));
    ASSERT_GE(rows.size(), 2u);
    const IDS* other = GetNameRecord(rows[1]);
    ASSERT_NE(other, nullptr);
    const std::string code(other->code, strnlen(other->code, sizeof other->code));
    frame_->MenuItem94->SetChecked(false);  // K-line first
    Key(win::WM_KEYDOWN, win::VK_RETURN);
    auto* chart = dynamic_cast<TTechForm*>(frame_->Page->activePane);
    ASSERT_NE(chart, nullptr);
    ASSERT_NE(GetNameRecord(chart->contract), other);

    bool pickerMarked = false, wizardOpened = false;
    plat::test::expectModal<TSelStockDlg>([&](TSelStockDlg& picker) {
        pickerMarked = g_activeSelStockDlg == &picker && ActiveContractPicker != nullptr;
        plat::test::expectModal<TSmartKB>([&](TSmartKB& kb) {
            plat::test::pumpUntilIdle();
            wizardOpened = true;
            kb.Edit1->SetText(code.c_str());
            win::WORD key = win::VK_RETURN;
            kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
        });
        plat::test::typeUtf8(code.substr(0, 1));
        plat::test::vclPump();
    });
    chart->N29Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
    EXPECT_TRUE(pickerMarked);
    EXPECT_TRUE(wizardOpened);
    EXPECT_EQ(g_activeSelStockDlg, nullptr);
    EXPECT_EQ(ActiveContractPicker, nullptr);
    EXPECT_EQ(HotKeysSuspended, 0);
    ASSERT_TRUE(chart->InOverlayMode());
    EXPECT_EQ(chart->PaneDataOverlays(), std::vector<STKPTR>{rows[1]});
    // The chart keeps its own contract; the next key is the main window's again (F5: the trend).
    EXPECT_NE(GetNameRecord(chart->contract), other);
    Key(win::WM_KEYDOWN, win::VK_F5);
    EXPECT_EQ(Kind(), kViewTrend);
}

}  // namespace
