/*
 * Checks what becomes of a hand-sent order when the library accepts it, when the market is closed
 * and when it is refused for another reason. The fixture gives the panels and the pending orders
 * the same scripted message box, so a test sets the answer first and reads the shown texts from
 * boxes afterwards. Results are read back from the recorded inserts, the journal lines under 3012
 * and the session's order store.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orderentry/orderentry.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;
constexpr TradeHandle kSendorderRb{1, 2, 7};

class SendOrderTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        // The first test lowers this to 11 and the same contract is then refused before an insert
        // is recorded.
        session.loginStep = 12;
        tradetest::SetContracts(session, {{"SHFE", "rb2505", kSendorderRb, 1, 0}});
        auto script = [this](const std::string& text, const char* caption, unsigned flags) {
            boxes.push_back(std::string(caption) + ":" + text);
            (void)flags;
            return answer;
        };
        entry.panels.box = script;
        entry.pending.box = script;
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    // Counts the orders kept for a later send, which carry status 'p'.
    int Pending() {
        int n = 0;
        for (int i = 0; i < session.orders.GetSize(); ++i) n += session.orders[i].OrderStatus == 'p';
        return n;
    }
    oetest::JournalSink journal;
    OrderEntry entry{session, hooks, window, [] { return uint8_t{0}; }};
    std::vector<std::string> boxes;
    int answer = win::IDYES;
};

TEST_F(SendOrderTest, AcceptedAndNotAttempted) {
    EXPECT_TRUE(entry.panels.SendOrder(kSendorderRb, '0', '0', '1', 3500, 1));
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].note, "手工下单");
    EXPECT_EQ(lib.inserts[0].priceType, '2');
    EXPECT_EQ(journal.Of(3012).back(), "0|77");
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(entry.panels.SendOrder(TradeHandle{1, 2, 8}, '0', '0', '1', 3500, 1));
    session.loginStep = 11;
    EXPECT_FALSE(entry.panels.SendOrder(kSendorderRb, '0', '0', '1', 0, 1));
    EXPECT_EQ(lib.inserts.size(), 1u);
}

// Setting 0 asks and the answer decides, 1 keeps the order without asking, and 2 only shows the
// error. The text from "Server message" on is cut from both the box and the journal line.
TEST_F(SendOrderTest, ClosedMarketUnderEachAutopendingSetting) {
    lib.orderInsertResult = -1;
    lib.orderInsertMessage = "不是交易时间Server message: 42";
    const std::string offer = "下单出错:不是交易时间\r\n\r\n是否将该委托保存，待开盘后自动发出？";
    struct Row {
        int setting, answer;
        std::vector<std::string> boxes;
        int pending;
    };
    std::vector<std::string> refs;
    const Row rows[] = {
        {0, win::IDNO, {offer}, 0},
        {0, win::IDYES, {offer}, 1},
        {1, win::IDNO, {}, 1},
        {2, win::IDYES, {"错误:不是交易时间"}, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        session.orders.RemoveAll();
        boxes.clear();
        entry.panels.autopending1 = r.setting;
        answer = r.answer;
        // True means that the send was attempted: the insert itself returns -1 here.
        EXPECT_TRUE(entry.panels.SendOrder(kSendorderRb, '1', '0', '1', 0, 2));
        EXPECT_EQ(boxes, r.boxes);
        EXPECT_EQ(Pending(), r.pending);
        EXPECT_EQ(journal.Of(3012).back(), "1||不是交易时间");
        if (r.pending == 1) {
            refs.push_back(session.orders[0].OrderRef);
            EXPECT_EQ(session.orders[0].PriceType, '1');
        }
    }
    // Only the second and third rows keep an order. Emptying the store between rows does not
    // restart the numbering.
    EXPECT_EQ(refs, (std::vector<std::string>{"10000001", "10000002"}));
    // The kept ones were numbered from 10000001 on and saved.
    char next[16] = {};
    win::GetPrivateProfileStringA("Config", "Pending", "", next, sizeof next, session.AccountConsignPath().c_str());
    EXPECT_STREQ(next, "10000003");
}

TEST_F(SendOrderTest, OtherRefusalsShowTheTextWithCloseHelpForCloses) {
    lib.orderInsertResult = -1;
    lib.orderInsertMessage = "超过可平今数量";
    entry.panels.SendOrder(kSendorderRb, '1', '3', '1', 3500, 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("解决方法"), std::string::npos);
    // The length is in bytes, with two for each Chinese character: 4 + 1 + 14 = 19.
    EXPECT_EQ(boxes[0].substr(0, 19), "错误:超过可平今数量");
    entry.panels.SendOrder(kSendorderRb, '1', '0', '1', 3500, 2);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1], "错误:超过可平今数量");
    EXPECT_EQ(Pending(), 0);
}

}  // namespace
