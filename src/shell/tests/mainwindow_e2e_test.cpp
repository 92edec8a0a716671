// The whole main window against the simulator on its manual clock at a fixed time: logged in
// through the login dialog, shown maximised, the default page's board live; its picture with
// box glyphs, once the board's first quotes have stopped flashing. The push subscription the
// window computes against the one the simulator holds; the server's forced restart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "controls/zorqtabset.h"
#include "marketdata/market.h"
#include "network/dialogs/sysmsg.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "plat/test_pump.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "support/live_window.h"
#include "support/menu_answer.h"
#include "trade/tradesession.h"
#include "views/adjtitle.h"
#include "views/alarm.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/pagemanager.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"
#include "views/reportschemes.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

using plat::test::Match;
using shelltest::HeldAtTheSimulator;
using shelltest::SubKey;

std::set<SubKey> KeysOf(const std::set<STKMS>& contracts) {
    std::set<SubKey> keys;
    for (const STKMS& c : contracts) {
        const IDS* ids = GetNameRecord(STKPTR(static_cast<uint8_t>(c.marketIndex), 0, c.contractIndex));
        const TMarketData* m = FindMarket(c.marketIndex);
        if (!ids || !m) continue;
        keys.insert({m->marketId, std::string(ids->code, strnlen(ids->code, sizeof ids->code))});
    }
    return keys;
}

class MainWindowLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        shelltest::LiveWindowTest::TearDown();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        plat::test::resetVcl();
    }
    // Every row of the board's first page holds a pushed last price.
    static bool FirstPageQuoted(ReportModel& m) {
        const int rows = std::min(m.RowCount(), std::max(1, m.VisibleRows()));
        if (rows <= 0) return false;
        for (int i = 0; i < rows; ++i) {
            const REALDATA* r = GetRealRecord(m.RowContract(i));
            if (!r) return false;
            const int32_t last = r->lastPrice;  // a packed field
            if (last == 0) return false;
        }
        return true;
    }

    void StartOnline() {
        ASSERT_TRUE(LiveWindowTest::StartOnline());
        ASSERT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 105).empty(); }, 60000));
    }
};

TEST_F(MainWindowLive, TheLoggedInWindowAtAFixedTime) {
    LoadUserSettings();
    frame_ = new TMFrame(Application);
    Application->SetMainForm(frame_);
    frame_->DoCreate();
    ASSERT_EQ(frame_->loginOutcome(), LoginOutcome::Online) << frame_->loginError();
    frame_->Show();
    EXPECT_EQ(frame_->WindowState(), wsMaximized);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->startupDone(); }, 60000));
    // One push login (sent without waiting for an answer: the server may read it later).
    EXPECT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 103).empty(); }, 60000));
    EXPECT_EQ(sim_->requests("push", 103).size(), 1u);
    ASSERT_NE(frame_->Page, nullptr);
    ASSERT_EQ(frame_->Page->panes.GetSize(), 1);
    auto* board = dynamic_cast<TReport*>(frame_->Page->panes[0]);
    ASSERT_NE(board, nullptr);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return FirstPageQuoted(board->Model()); }, 60000));
    // The picture at a fixed size, with the housekeeping and the flashes stopped.
    frame_->Timer1->SetEnabled(false);
    // The light as before its first second: on a slow machine the housekeeping may already have
    // moved it along the brand text.
    frame_->LightState = 0;
    frame_->SetWindowState(wsNormal);
    frame_->SetBounds(0, 0, 800, 480);
    EXPECT_TRUE(plat::test::pumpPending());
    board->Timer1->SetEnabled(false);
    for (int i = 0; i < 17; ++i) board->Timer1Timer(board->Timer1);
    win::RedrawWindow(frame_->Handle(), nullptr, nullptr,
                      win::RDW_INVALIDATE | win::RDW_FRAME | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
    plat::test::vclPump();
    const plat::test::Image shot = plat::test::screenshot(frame_->Handle(), true);
    ASSERT_EQ(shot.width, 800);
    plat::test::expectGolden(shot, SHELL_GOLDEN_DIR, "main_window_live");
    // 帮助 > 免责条款 shows the installed notice.
    frame_->N63Click(nullptr);
    ASSERT_NE(frame_->MessageDialog, nullptr);
    EXPECT_EQ(std::string(frame_->MessageDialog->XPRichEdit1->Lines()->Text()).rfind("免责条款", 0), 0u);
    // The close asks about the default page; quitting asks nothing.
    frame_->Quitting = true;
}

// The set the window computes from its sources (here the board, the status-bar indexes, a
// position in an option with its underlying and an armed alarm) is the set the simulator
// holds after the incremental and after the whole update. Then the server's forced restart.
TEST_F(MainWindowLive, TheSubscriptionIsTheOneTheSimulatorHoldsAndAForcedRestartClosesTheWindow) {
    StartOnline();
    OptionsCalculator* options = CalcCenter::GetInstance()->GetOptions();
    ASSERT_NE(options, nullptr);
    // An option whose underlying the board does not show, and a contract for the alarm.
    std::set<STKMS> before = frame_->CollectPushContracts();
    STKPTR option, alarmed;
    const IDS* underlying = nullptr;
    for (unsigned m = 0; m < GetMarketCount() && !underlying; ++m)
        for (unsigned c = 0; c < GetMarket(m)->contractCount && !underlying; ++c) {
            const STKPTR s(&GetMarket(m)->contracts[c]);
            if (!options->IsOption(s)) continue;
            const IDS* u = options->GetUnderlying(s);
            if (u && !before.count(STKMS(STKPTR(u))) && !before.count(STKMS(s))) {
                option = s;
                underlying = u;
            }
        }
    ASSERT_NE(underlying, nullptr) << "the world has no option of an unshown underlying";
    for (unsigned c = 0; c < GetMarket(underlying->marketIndex)->contractCount; ++c) {
        const STKPTR s(&GetMarket(underlying->marketIndex)->contracts[c]);
        if (!before.count(STKMS(s)) && s != STKPTR(underlying) && !options->IsOption(s)) {
            alarmed = s;
            break;
        }
    }
    ASSERT_NE(alarmed.marketIndex, 255);
    InvestorPosition_Lite p{};
    p.PosiDirection = '2';
    p.Volume = 1;
    p.Handle = TradeHandle{option.marketIndex, option.categoryIndex, option.contractIndex};
    frame_->Trade->positions.Add(p);
    if (!AlarmEngine) AlarmEngine = new TAlarm;
    AlarmData item = AlarmData::New();
    item.contract = StkRaw::From(alarmed);
    AlarmEngine->AddItem(item);
    const std::set<STKMS> computed = frame_->CollectPushContracts();
    for (const STKPTR& s : {option, STKPTR(underlying), alarmed}) EXPECT_EQ(computed.count(STKMS(s)), 1u);
    for (const STKMS& s : before) EXPECT_EQ(computed.count(s), 1u);
    for (const win::WPARAM whole : {0, 1}) {
        SCOPED_TRACE(whole ? "whole set" : "changes only");
        const size_t sent = sim_->requests("push", 105).size();
        win::SendMessageA(frame_->Handle(), UM_UPDATE_SUBSCRIPTION, whole, 0);
        EXPECT_EQ(PushClient.load()->subscription(), computed);
        EXPECT_TRUE(plat::test::pumpUntil([&] {
            const auto requests = sim_->requests("push", 105);
            return requests.size() > sent && HeldAtTheSimulator(requests) == KeysOf(computed);
        }, 60000));
    }
    frame_->Trade->positions.RemoveAll();
    // The server's forced restart: its notice, then the window closes for the entry to start
    // the program again.
    bool closed = false;
    frame_->onCloseStep = [&](const char* stage) { closed = closed || std::strcmp(stage, "done") == 0; };
    plat::test::expectMessageBox(Match("因系统重要数据升级，客户端必须立刻重启，点击确定完成重启。", "提示"), win::IDOK);
    EXPECT_EQ(sim_->command("push restart"), "OK");
    ASSERT_TRUE(plat::test::pumpUntil([&] { return frame_->RestartPending; }, 60000));
    EXPECT_TRUE(frame_->Quitting);
    // The main window's close ran to its end and took the links down.
    EXPECT_TRUE(closed);
    EXPECT_EQ(InfoClient.load(), nullptr);
    EXPECT_EQ(PushClient.load(), nullptr);
}

// What the trader changed comes back after a close and a new start: a column width set in the
// column editor (编辑栏目) and the board's market tab of a page of the trader's own, which the
// page keeps when it saves itself at the close.
class SettingsRoundTripLive : public shelltest::LiveWindowTest {
protected:
    void TearDown() override {
        if (frame_) frame_->Quitting = true;
        shelltest::LiveWindowTest::TearDown();
        menus_.reset();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        EXPECT_TRUE(plat::test::unmetModals().empty());
        plat::test::resetVcl();
    }
    TReport* Board() const {
        if (!frame_ || !frame_->Page || frame_->Page->panes.GetSize() != 1) return nullptr;
        return dynamic_cast<TReport*>(frame_->Page->panes[0]);
    }
    // Logs in and waits for the page's board to show a block.
    TReport* Open() {
        // A market's family tab asks which of its blocks to show in a menu of the board's
        // own: the one shown (ticked) stays, a family of another market gives its first.
        if (!menus_) menus_ = std::make_unique<shelltest::PopupMenuAnswer>(&shelltest::PopupMenuAnswer::TickedOrFirst);
        if (!StartOnline()) return nullptr;
        TReport* board = nullptr;
        if (!plat::test::pumpUntil([&] { return (board = Board()) && board->Model().ShownBlock(); }, 60000)) {
            ADD_FAILURE() << "no board with a block";
            return nullptr;
        }
        return board;
    }
    std::unique_ptr<shelltest::PopupMenuAnswer> menus_;
};

TEST_F(SettingsRoundTripLive, AColumnWidthAndTheMarketTabComeBackAfterACloseAndANewStart) {
    TReport* board = Open();
    ASSERT_NE(board, nullptr);
    ReportModel& m = board->Model();
    ASSERT_GE(m.TabCaptions().size(), 2u);
    const int s = m.SchemeIndex();
    const int column = 2;
    ASSERT_GT(m.ColumnCount(), column);
    const int digits = SchemeWidth(s, column);
    const int wider = digits + 5;
    ASSERT_LE(wider, 20);
    const int pixels = board->DrawGrid1->ColWidths(column);

    // The page saved under a name of its own (另存页面), so that it saves itself at the close.
    plat::test::expectModal<TPageMngr>([](TPageMngr& d) {
        d.Edit1->SetText("我的页面");
        d.Button1->Click();
    });
    frame_->N19Click(nullptr);
    ASSERT_TRUE(plat::test::unmetModals().empty());
    const std::string path = frame_->Page->pagePath;
    ASSERT_NE(path.find("zqpage"), std::string::npos) << path;
    // The pages menu lists it, ticked as the current page.
    bool listed = false;
    for (int i = 0; frame_->N8 && i < frame_->N8->Count(); ++i)
        listed = listed || (frame_->N8->Items(i)->Caption() == "我的页面" && frame_->N8->Items(i)->Checked());
    EXPECT_TRUE(listed);

    // 编辑栏目 from the board's menu: the third column five digits wider.
    plat::test::expectModal<TAdjTitle>([&](TAdjTitle& d) {
        d.ListBox1->SetItemIndex(column);
        d.ListBox1Click(nullptr);
        d.Edit1->SetText(std::to_string(wider).c_str());
        d.Button5->Click();
    });
    board->N10->Click();
    ASSERT_TRUE(plat::test::unmetModals().empty());
    // The OK reloads the shown tab, which asks its market family which block to show.
    EXPECT_EQ(menus_->answered(), 1);
    EXPECT_EQ(SchemeWidth(s, column), wider);
    EXPECT_GT(board->DrawGrid1->ColWidths(column), pixels);
    const int widened = board->DrawGrid1->ColWidths(column);

    // A click on the second market tab.
    win::RECT tab{};
    ASSERT_TRUE(board->Tabs->GetItemRect(1, &tab));
    plat::test::click(board->Tabs->Handle(), (tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return m.CurrentTab() == 1; }, 60000));
    EXPECT_EQ(menus_->answered(), 1);  // a click on a family tab's caption loads its block plainly
    ASSERT_NE(m.ShownBlock(), nullptr);
    const std::string block = m.ShownBlock()->title;

    // Closed by the trader, as 退出 asks; then a new start of the terminal.
    plat::test::expectMessageBox(Match("退出澄岳终端？  ", "确认"), win::IDYES);
    frame_->Close();
    ASSERT_TRUE(plat::test::unmetMessageBoxes().empty());
    if (vcl::Application->MainForm() == frame_) vcl::Application->SetMainForm(nullptr);
    delete frame_;
    frame_ = nullptr;
    DestroyAllMarkets();
    EXPECT_TRUE(plat::test::pumpPending());
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(ColumnSchemeTable, nullptr);  // the close let the table go: the next one is read again
    // The program's next start: the close's quit message belongs to the run that ended, and
    // the login dialog runs by itself.
    win::MSG quit{};
    while (win::PeekMessageA(&quit, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
    }
    plat::test::resetVcl();
    vcl::SetModalDriver(nullptr);

    board = Open();
    ASSERT_NE(board, nullptr);
    ReportModel& again = board->Model();
    EXPECT_EQ(frame_->Page->pagePath, path);
    EXPECT_EQ(again.CurrentTab(), 1);
    ASSERT_NE(again.ShownBlock(), nullptr);
    EXPECT_EQ(std::string(again.ShownBlock()->title), block);
    EXPECT_EQ(SchemeWidth(s, column), wider);
    EXPECT_EQ(again.SchemeIndex(), s);
    EXPECT_EQ(board->DrawGrid1->ColWidths(column), widened);
}

}  // namespace
