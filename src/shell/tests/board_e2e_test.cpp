// The live quote board against the simulator: a fresh installation's default page is one
// board whose tabs are the four futures markets' blocks, whose rows are the contracts of the
// first in the name table's order, and whose cells follow the quotes the push server sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_gdi.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

using namespace vcl;

namespace {

std::string CodeOf(const STKPTR& s) {
    const IDS* ids = GetNameRecord(s);
    return ids ? std::string(ids->code, strnlen(ids->code, sizeof ids->code)) : std::string();
}

class LiveBoard : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        UnattendedLogin = true;  // the login dialog's 登录 pressed as in a headless run
        plat::test::netLoopbackOnly();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        sim_ = std::make_unique<zqsim::Simulator>(zqsim::Config{});
        sim_->start();
        zqfix::InstallOptions io;
        io.ports = sim_->ports();
        io.safe_pwd = EncryptSavedText("demo");
        zqfix::install(sim_->world(), tree_.root(), io);
        ConfigureMgr::GetInstance()->MakeFolders();
        ConfigureMgr::GetInstance()->ClearCache();
        // Colours the flash can be told by, until the main window loads the installed scheme.
        std::memcpy(savedColours_, SystemColorTable, sizeof savedColours_);
        for (int k = 1; k <= kUserColorCount; ++k) SystemColorTable[k - 1] = uint32_t(0x050301 * k) & 0xFFFFFF;
        SystemColorTable[25 - 1] = 0x0000C0;
        SystemColorTable[42 - 1] = 0xFFFFFF;
    }
    void TearDown() override {
        delete frame_;
        frame_ = nullptr;
        DestroyAllMarkets();
        plat::test::pumpUntilIdle(200);
        sim_->stop();
        const auto violations = sim_->violations();
        EXPECT_TRUE(violations.empty()) << (violations.empty() ? "" : violations[0].text);
        ConfigureMgr::ReleaseInstance();
        EnableSocketLock();
        UnattendedLogin = false;
        std::memcpy(SystemColorTable, savedColours_, sizeof savedColours_);
    }

    // Logs in, shows the main window and answers its default page's board.
    TReport* Start() {
        frame_ = new TMFrame(Application);
        frame_->DoCreate();
        if (frame_->loginOutcome() != LoginOutcome::Online) {
            ADD_FAILURE() << frame_->loginError();
            return nullptr;
        }
        frame_->Show();
        if (!plat::test::pumpUntil([&] { return frame_->startupDone(); }, 10000)) return nullptr;
        if (!frame_->Page || frame_->Page->panes.GetSize() != 1) return nullptr;
        return dynamic_cast<TReport*>(frame_->Page->panes[0]);
    }
    int ColumnOf(ReportModel& m, int field) {
        for (int c = 0; c < m.ColumnCount(); ++c)
            if (m.ColumnField(c) == field) return c;
        return -1;
    }

    plat::test::WinsockScope winsock_;
    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    std::unique_ptr<zqsim::Simulator> sim_;
    TMFrame* frame_ = nullptr;
    uint32_t savedColours_[kUserColorCount];
};

TEST_F(LiveBoard, TheDefaultBoardShowsTheFuturesMarketsAndTheContractsOfTheFirst) {
    TReport* board = Start();
    ASSERT_NE(board, nullptr);
    ReportModel& m = board->Model();
    // The tabs are the futures markets' blocks, in the order of the installed SysBlocks; market
    // blocks are family tabs (their caption marked "^").
    EXPECT_EQ(m.TabCaptions(), (std::vector<std::string>{"^上海期货", "^大连商品", "^郑州商品", "^中金所"}));
    ASSERT_NE(m.ShownBlock(), nullptr);
    const BLOCK* sq = FindBlockByName("上海期货");
    ASSERT_NE(sq, nullptr);
    EXPECT_EQ(m.ShownBlock()->id, sq->id);
    // The rows are the market's contracts of the day, in contract-index order (the 序 order).
    const std::vector<zqfix::Contract>& listing = sim_->world().listing(2000, sim_->world().ref_day);
    ASSERT_FALSE(listing.empty());
    ASSERT_EQ(m.RowCount(), int(listing.size()));
    for (int i = 0; i < m.RowCount(); ++i) EXPECT_EQ(CodeOf(m.RowContract(i)), listing[size_t(i)].code) << i;
    // The visible rows' names come from the name table.
    const int nameColumn = ColumnOf(m, 1);
    ASSERT_GE(nameColumn, 0);
    int shown = 0;
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r, ++shown)
        EXPECT_EQ(LookOfCell(m, nameColumn, r).text, listing[size_t(r - 1)].name) << r;
    EXPECT_GT(shown, 3);
    // The visible rows are subscribed at the push server.
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 105).empty(); }, 5000));
    ASSERT_NE(PushClient.load(), nullptr);
    EXPECT_TRUE(plat::test::pumpUntil([&] {
        const std::set<STKMS>& held = PushClient.load()->subscription();
        for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r)
            if (!held.count(STKMS(m.RowContract(r - 1)))) return false;
        return true;
    }, 5000));
}

TEST_F(LiveBoard, APushedLastPriceChangesItsCellWhichFlashes) {
    TReport* board = Start();
    ASSERT_NE(board, nullptr);
    ReportModel& m = board->Model();
    ASSERT_GT(m.RowCount(), 0);
    const int lastColumn = ColumnOf(m, 6);
    ASSERT_GE(lastColumn, 0);
    ASSERT_TRUE(plat::test::pumpUntil([&] { return !sim_->requests("push", 105).empty(); }, 5000));
    // The selected row's contract: its last price is set at the simulator, 30 above the current.
    const int row = m.TopRow();
    const STKPTR contract = m.RowContract(row - 1);
    const IDS* ids = GetNameRecord(contract);
    ASSERT_NE(ids, nullptr);
    const std::string code = CodeOf(contract);
    const REALDATA* real = GetRealRecord(contract);
    ASSERT_NE(real, nullptr);
    const uint32_t scale = ids->priceScale ? ids->priceScale : 1;
    const double before = real->lastPrice > 0 ? double(real->lastPrice) / scale : 1000.0;
    const double target = before + 30;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%.*f", int(ids->priceDecimals), target);
    ASSERT_NE(LookOfCell(m, lastColumn, row).text, expected);
    char line[96];
    std::snprintf(line, sizeof line, "quote set 2000:%s last=%.4f", code.c_str(), target);
    ASSERT_EQ(sim_->command(line), "OK");

    plat::test::GdiLog log;
    bool drawn = false;
    EXPECT_TRUE(plat::test::pumpUntil([&] {
        sim_->advance(500);
        for (const plat::gdi::GdiRecord& rec : log.records())
            drawn = drawn || (rec.op == plat::gdi::GdiRecord::Text && rec.text == expected);
        return drawn;
    }, 10000)) << "the cell never showed " << expected;
    log.stop();
    EXPECT_EQ(int64_t(real->lastPrice), int64_t(std::llround(target * scale)));
    EXPECT_EQ(LookOfCell(m, lastColumn, row).text, expected);
    // Drawn as a flash: white text on the flash fill.
    bool flashed = false;
    for (const plat::gdi::GdiRecord& rec : log.records())
        flashed = flashed || (rec.op == plat::gdi::GdiRecord::Text && rec.text == expected && rec.color == UserColor(42));
    EXPECT_TRUE(flashed);
}

}  // namespace
