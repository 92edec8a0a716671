// The exercise-order query step of the trade window on the in-process library: the account's
// [Option] SupportOptionExec and the library's query entry point decide whether the day's
// declarations are asked for; a refused query at the login chain's step 6 returns to the
// login screen with its text, elsewhere a box shows it unless the 行权 page is active.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "trade/traderapi.h"
#include "trade/window/tradewindow.h"
#include "win/winapi.h"

namespace {

static auto* const kExecQueryEnv = plat::test::installEnv();

std::vector<int>* g_eqFlags = nullptr;
int g_eqResult = 0;

int EqQueryExecOrder(int inChain) {
    if (g_eqFlags) g_eqFlags->push_back(inChain);
    return g_eqResult;
}

class ExecOrderQueryStep : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
        Account();
        TradeWindowShell shell;
        shell.mainWindow = [this] { return spy->hwnd(); };
        frame = std::make_unique<TradeWindow>(session, window, hooks, nullptr, shell);
        g_eqFlags = &flags;
        g_eqResult = 0;
    }
    void TearDown() override {
        g_eqFlags = nullptr;
        frame.reset();
        session.execOrders.RemoveAll();
        ResetTradeLoggerApi();
    }
    std::unique_ptr<TradeWindow> frame;
    std::vector<int> flags;
};

TEST_F(ExecOrderQueryStep, SettingEntryPointAndRefusals) {
    const struct {
        const char* seat;     // the seat's installed ..\cfg\Consign.ini, null: empty
        const char* consign;  // the account's Consign.ini, null: empty
        bool entryPoint;      // the library has QueryExecOrder
        int result;           // its answer
        int step;             // the login step or page
        int flag;             // the flag it receives, -1: not asked
        int stepAfter;
        const char* label10;  // the login screen's notice, null: unchanged
        const char* box;      // the error box, null: none
    } rows[] = {
        // Not asked: without the setting, with it at 0 or 2, without the entry point; the
        // chain moves on to the positions (step 5).
        {nullptr, nullptr, true, 0, 6, -1, 5, "正在查询持仓...", nullptr},
        {nullptr, "[Option]\r\nSupportOptionExec=0\r\n", true, 0, 6, -1, 5, "正在查询持仓...", nullptr},
        {nullptr, "[Option]\r\nSupportOptionExec=1\r\n", false, 0, 6, -1, 5, "正在查询持仓...", nullptr},
        {nullptr, "[Option]\r\nSupportOptionExec=2\r\n", true, 0, 6, -1, 5, "正在查询持仓...", nullptr},
        // Asked: in the chain (flag 1) with the notice, after it (flag 0) without.
        {nullptr, "[Option]\r\nSupportOptionExec=1\r\n", true, 0, 6, 1, 6, "正在查询行权宣告...", nullptr},
        {nullptr, "[Option]\r\nSupportOptionExec=1\r\n", true, 0, 12, 0, 12, nullptr, nullptr},
        // The broker seat's installed settings answer where the account's are silent, not
        // where they say otherwise.
        {"[Option]\r\nSupportOptionExec=1\r\n", nullptr, true, 0, 6, 1, 6, "正在查询行权宣告...", nullptr},
        {"[Option]\r\nSupportOptionExec=1\r\n", "[Option]\r\nSupportOptionExec=0\r\n", true, 0, 6, -1, 5,
         "正在查询持仓...", nullptr},
        // Refused: at trading a box; on the 行权 page nothing; at step 6 the login screen
        // with the text (last: it logs out).
        {nullptr, "[Option]\r\nSupportOptionExec=1\r\n", true, -2, 12, 0, 12, nullptr, "查询行权宣告失败 (-2) "},
        {nullptr, "[Option]\r\nSupportOptionExec=1\r\n", true, 7, 21, 0, 21, nullptr, nullptr},
        {nullptr, "[Option]\r\nSupportOptionExec=1\r\n", true, 7, 6, 1, -1, "查询行权宣告失败 (7) ", nullptr},
    };
    int n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(n++);
        const std::string consign = "user/00001234/Consign.ini";
        tree.tree().writeFile(consign, r.consign ? r.consign : "");
        tree.tree().writeFile("cfg/Consign.ini", r.seat ? r.seat : "");
        ConfigureMgr::GetInstance()->ClearCache();
        GetTraderApi().QueryExecOrder = r.entryPoint ? EqQueryExecOrder : nullptr;
        g_eqResult = r.result;
        flags.clear();
        plat::test::resetMessageBoxes();
        if (r.box) plat::test::expectMessageBox(plat::test::Match(r.box, "错误"), win::IDOK);
        window.SetText("Label10", "-");
        CZorqExecOrderField old{};
        CopyField(old.InstrumentID, "m1707-C-2800");
        session.execOrders.Add(old);
        window.List(kExecList).Append(0, {{0, "x"}});
        session.loginStep = r.step;
        frame->OnExecOrderRefreshClick();
        EXPECT_EQ(flags, r.flag < 0 ? std::vector<int>{} : std::vector<int>{r.flag});
        // The store and the list are emptied before any query.
        EXPECT_EQ(session.execOrders.GetSize(), 0);
        EXPECT_EQ(window.List(kExecList).Count(), 0);
        if (r.stepAfter >= 0) {
            EXPECT_EQ(session.loginStep, r.stepAfter);
        }
        EXPECT_EQ(window.Text("Label10"), r.label10 ? r.label10 : "-");
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        EXPECT_EQ(plat::test::shownBoxes().size(), r.box ? 1u : 0u);
    }
}

}  // namespace
