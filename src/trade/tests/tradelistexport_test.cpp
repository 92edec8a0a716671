// The lists' export through their "导出" buttons: the orders, trades and positions lists of a
// fixed day written to files and compared byte for byte with the goldens (PLAT_UPDATE_GOLDEN=1
// rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "controls/xpbutton.h"
#include "controls/xplistview.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "public/filehelpers.h"
#include "support/panel_fixture.h"
#include "trade/window/tradelists.h"
#include "trade/window/tradewindow.h"
#include "trade/window/tradewindowview.h"

namespace {

// Loads one session with fixed orders, trades and positions, carries them through the fillers into
// the list controls, clicks each list's export button and compares the written bytes with a stored
// golden. The shell's tick and date are constants, so the result does not hang on the day of the
// run. Rows have to be filled and then synced before a click, because the export is checked
// against what the lists hold at that moment.
static auto* const kTradeListExportEnv = plat::test::installEnv();
using tradetest::PanelFixture;

// Binary mode keeps the CRLF line ends as they are on disk. A file that can't be opened gives an
// empty string, so a missing golden shows up as a mismatch and not as an error of its own.
std::string TleRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void TleGolden(const std::string& bytes, const char* name) {
    const std::string path = std::string(TRADE_GOLDEN_DIR) + "/" + name;
    const char* update = std::getenv("PLAT_UPDATE_GOLDEN");
    // The pointer is tested first because getenv returns null for an unset variable. Only the
    // exact text "1" rewrites; in that mode nothing is compared.
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << bytes;
        return;
    }
    EXPECT_EQ(bytes, TleRead(path)) << name;
}

class TradeListExport : public ::testing::Test, public PanelFixture {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        // The shell's functions are filled in before the window is constructed with it.
        shell.mainWindow = [this] { return mainForm->Handle(); };
        shell.shown = [] { return true; };
        shell.tick = [] { return 4242u; };
        shell.today = [] { return 20261217; };
        frame = std::make_unique<TradeWindow>(session, window, hooks, entry.get(), shell);
        frame->Create(mainForm);
        session.loginStep = 12;
    }
    // The window is destroyed before the pump, so messages left over from its destruction are
    // handled here and not in the next test.
    void TearDown() override {
        session.orders.RemoveAll();
        frame.reset();
        plat::test::vclPump(100);
    }
    TradeWindowShell shell;
    std::unique_ptr<TradeWindow> frame;
};

TEST_F(TradeListExport, OrdersTradesAndPositionsEqualTheirGoldens) {
    Quote(kCu, 45560, 45550, 45570);
    Quote(kRb, 3500, 3499, 3501);
    TradeListsPage* lists = frame->View()->Lists;
    ASSERT_NE(lists, nullptr);
    // A working buy, a filled sell, a cancelled buy, a part-filled close.
    session.orders.Add(tradetest::MakeOrder("11", "rb2505", '0', '0', 2, 0, '3', '3', 3498));
    session.orders.Add(tradetest::MakeOrder("12", "cu1707", '1', '0', 1, 1, '0', '3', 45550));
    session.orders.Add(tradetest::MakeOrder("13", "rb2505", '0', '0', 1, 0, '5', '3', 3490));
    session.orders.Add(tradetest::MakeOrder("14", "cu1707", '1', '1', 3, 1, '1', '3', 45560));
    // One lot each for orders 12 and 14, agreeing with the filled volumes given above: 1 of 1 and
    // 1 of 3.
    for (const CZorqTradeField& t :
         {tradetest::MakeTrade("12", "cu1707", '1', '0', 1, 45550, "09:31:02", "T1"),
          tradetest::MakeTrade("14", "cu1707", '1', '1', 1, 45560, "09:40:15", "T2")})
        Reply(kReplyTradeReturn, 0, Rec(t));
    AddPosition(kCu, '2', '1', 2, 2, 0, 45500);
    AddPosition(kRb, '3', '1', 1, 5, 0, 3510);
    // All orders are wanted, not just the working ones; the count of 4 below includes the filled
    // and the cancelled order.
    session.ordersWorkingOnly = false;
    session.tradeListMode = 0;
    entry->fills.FillOrders();
    entry->fills.FillTrades();
    entry->fills.FillPositions(true);
    lists->SyncLists();
    ASSERT_EQ(lists->XPListView1->Items()->Count(), 4);
    ASSERT_EQ(lists->XPListView2->Items()->Count(), 2);
    ASSERT_GE(lists->XPListView3->Items()->Count(), 2);

    const std::string base = session.AccountConsignPath() + ".golden";
    // The chosen path has no extension: the export appends ".csv". The three exports share this
    // one path, so each file is read back before the next click overwrites it.
    lists->chooseExportPath = [&] { return base; };
    struct Case {
        zqctl::TXPButton* button;
        const char* golden;
    };
    for (const Case& c : {Case{lists->XPButton53, "export_orders.csv"}, Case{lists->XPButton49, "export_trades.csv"},
                          Case{lists->XPButton28, "export_positions.csv"}}) {
        SCOPED_TRACE(c.golden);
        ASSERT_NE(c.button, nullptr);
        c.button->Click();
        std::string bytes;
        ASSERT_TRUE(ReadWholeFile(base + ".csv", bytes));
        TleGolden(bytes, c.golden);
    }
}

}  // namespace
