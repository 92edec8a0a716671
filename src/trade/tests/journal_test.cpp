// The trade journal over the logger stand-in: opening, the clean-up of old journals, dumps,
// and the cancel and re-send steps of an order modification.
#include <gtest/gtest.h>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

static auto* const kEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::MakeOrder;

class TradeJournal : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
    }
    void TearDown() override {
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    std::string Journal(const std::string& day) { return tree.tree().readFile("user/00001234/tradelog/" + day + ".qhl"); }
};

TEST_F(TradeJournal, OpenWriteAndReopenTheSameDay) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    session.WriteJournal(3016, "1|SHFE");
    session.WriteJournalPair(3012, "0|", "77");
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));  // closes the first, appends
    EXPECT_NE(session.journalHandle, 0);
    session.WriteJournal(3072, "1|1|");
    session.CloseJournal();
    EXPECT_EQ(session.journalHandle, 0);
    EXPECT_EQ(Journal("20261217"), "3016|1|SHFE\r\n3012|0||77\r\n3072|1|1|\r\n");
}

TEST_F(TradeJournal, AFailedOpenShowsItsBox) {
    tree.tree().writeFile("user/00001234/tradelog", "not a folder");
    plat::test::expectMessageBox(Match("无法创建日志，无法打开日志文件。\n\n", "错误", win::MB_ICONERROR, win::MB_ICONMASK),
                                 win::IDOK);
    EXPECT_FALSE(session.OpenJournal("00001234", 20261217));
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_EQ(session.journalHandle, 0);
    // An id that cannot name a folder is refused the same way, before any folder is made.
    plat::test::expectMessageBox(Match("无法创建日志", "错误"), win::IDOK);
    EXPECT_FALSE(session.OpenJournal("..\\x", 20261217));
    EXPECT_FALSE(tree.tree().exists("user/x"));
}

TEST_F(TradeJournal, OldJournalsGoAfterThirtyDays) {
    for (const char* n : {"20261117.qhl", "20261116.qhl", "abc.qhl", "20261399.qhl", "20261217.qhl", "20260228x.qhl"})
        tree.tree().writeFile(std::string("user/00001234/tradelog/") + n, "x");
    tree.tree().makeDir("user/00001234/tradelog/20200101.qhl");
    session.DeleteOldJournals(20261217);
    auto exists = [&](const char* n) { return tree.tree().exists(std::string("user/00001234/tradelog/") + n); };
    EXPECT_TRUE(exists("20261117.qhl"));   // 30 days old
    EXPECT_FALSE(exists("20261116.qhl"));  // 31 days old
    EXPECT_FALSE(exists("abc.qhl"));       // no leading digits
    EXPECT_TRUE(exists("20261399.qhl"));   // digits that are no date
    EXPECT_TRUE(exists("20261217.qhl"));
    EXPECT_FALSE(exists("20260228x.qhl"));
    EXPECT_TRUE(exists("20200101.qhl"));   // a folder
    // Month ends and leap days: 20240131 + 30 days = 20240301.
    tree.tree().writeFile("user/00001234/tradelog/20240131.qhl", "x");
    session.DeleteOldJournals(20240301);
    EXPECT_TRUE(exists("20240131.qhl"));
    session.DeleteOldJournals(20240302);
    EXPECT_FALSE(exists("20240131.qhl"));
}

TEST_F(TradeJournal, DumpsEndWithTheirEmptyLine) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    session.JournalDump(3005, {});
    session.JournalDump(3005, {"cu1707|46010.000|0|0|2"});
    session.CloseJournal();
    EXPECT_EQ(Journal("20261217"), "3005|\r\n3005|cu1707|46010.000|0|0|2\r\n3005|\r\n");
}

TEST_F(TradeJournal, ReinsertAndCancelFromAPanel) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    CZorqOrderField o = MakeOrder("12", "cu1707", '1', '1', 5, 2, '1', '3', 46010);
    struct Row {
        double price;
        int volume;
        double sentPrice;
        int sentVolume;
        char priceType;
    } rows[] = {{-1, 0, 46010, 3, '2'}, {0, 4, 0, 4, '1'}, {46020, 1, 46020, 1, '2'}};
    for (const Row& r : rows) {
        EXPECT_TRUE(session.ReinsertOrder(o, r.price, r.volume));
        ASSERT_FALSE(lib.inserts.empty());
        const auto& in = lib.inserts.back();
        EXPECT_EQ(in.price, r.sentPrice);
        EXPECT_EQ(in.volume, r.sentVolume);
        EXPECT_EQ(in.priceType, r.priceType);
        EXPECT_EQ(in.note, "手工下单");
        EXPECT_EQ(in.code, "cu1707");
        EXPECT_EQ(in.dir, '1');
        EXPECT_EQ(in.offset, '1');
    }
    lib.orderInsertResult = 3;
    lib.orderInsertMessage = "价格超出涨跌停Server message: detail";
    plat::test::expectMessageBox(Match("价格超出涨跌停", "错误", win::MB_ICONWARNING, win::MB_ICONMASK), win::IDOK);
    EXPECT_FALSE(session.ReinsertOrder(o, -1, 0));
    EXPECT_EQ(plat::test::shownBoxes().at(0).text, "价格超出涨跌停");
    lib.orderActionResult = 5;
    EXPECT_FALSE(session.CancelOrderFromPanel(o));
    lib.orderActionResult = 0;
    EXPECT_TRUE(session.CancelOrderFromPanel(o));
    EXPECT_EQ(lib.requests.back(), "OrderAction:手工撤单");
    session.CloseJournal();
    EXPECT_EQ(Journal("20261217"),
              "3013|12|手动改单\r\n3012|0||77\r\n3013|12|手动改单\r\n3012|0||77\r\n3013|12|手动改单\r\n3012|0||77\r\n"
              "3013|12|手动改单\r\n3014|1|5\r\n");
}

}  // namespace
