// The trade journal over the logger stand-in: opening, the clean-up of old journals, dumps,
// and the cancel and re-send steps of an order modification.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "marketdata/market.h"
#include "public/logger.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

static auto* const kJournalTestEnv = plat::test::installEnv();
using plat::test::Match;
using tradetest::MakeOrder;

class TradeJournal : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        RegisterLoggerStandIn();
        ASSERT_EQ(LoadLoggerDll(), 1);
    }
    // Closes the journal while the logger's entry points are still bound, also when an ASSERT left
    // the test early. Most tests have already closed it, so a second close must do no harm.
    void TearDown() override {
        session.CloseJournal();
        ResetTradeLoggerApi();
    }
    // Takes the trading day as yyyymmdd, which is the file's name. Call it after CloseJournal, as
    // the tests do, so that the lines are complete on disk.
    std::string Journal(const std::string& day) { return tree.tree().readFile("user/00001234/tradelog/" + day + ".qhl"); }
};

TEST_F(TradeJournal, OpenWriteAndReopenTheSameDay) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    session.WriteJournal(3016, "1|SHFE");
    // The pair call puts its own bar between the two parts: "0|" and "77" become "0||77", with an
    // empty field in the middle.
    session.WriteJournalPair(3012, "0|", "77");
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));  // closes the first, appends
    EXPECT_NE(session.journalHandle, 0);
    session.WriteJournal(3072, "1|1|");
    session.CloseJournal();
    EXPECT_EQ(session.journalHandle, 0);
    EXPECT_EQ(Journal("20261217"), "3016|1|SHFE\r\n3012|0||77\r\n3072|1|1|\r\n");
}

TEST_F(TradeJournal, AFailedOpenShowsItsBox) {
    // A plain file where the journal folder belongs makes the opening fail.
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
    // Its name is years past the limit, so being a folder is what keeps it.
    tree.tree().makeDir("user/00001234/tradelog/20200101.qhl");
    session.DeleteOldJournals(20261217);
    auto exists = [&](const char* n) { return tree.tree().exists(std::string("user/00001234/tradelog/") + n); };
    EXPECT_TRUE(exists("20261117.qhl"));   // 30 days old
    EXPECT_FALSE(exists("20261116.qhl"));  // 31 days old
    EXPECT_FALSE(exists("abc.qhl"));       // no leading digits
    EXPECT_TRUE(exists("20261399.qhl"));   // digits that are no date
    EXPECT_TRUE(exists("20261217.qhl"));
    // The name begins with a date far more than thirty days back, and the x behind the digits does
    // not save the file.
    EXPECT_FALSE(exists("20260228x.qhl"));
    EXPECT_TRUE(exists("20200101.qhl"));   // a folder
    // Month ends and leap days: 20240131 + 30 days = 20240301.
    tree.tree().writeFile("user/00001234/tradelog/20240131.qhl", "x");
    session.DeleteOldJournals(20240301);
    EXPECT_TRUE(exists("20240131.qhl"));
    // One day later the file is 31 days old and goes: the limit itself is still kept, as with
    // 20261117 above.
    session.DeleteOldJournals(20240302);
    EXPECT_FALSE(exists("20240131.qhl"));
}

TEST_F(TradeJournal, DumpsEndWithTheirEmptyLine) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    // An empty dump still writes its closing line, so a reader can tell an empty list from a
    // missing one. The two dumps together give three lines.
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
        // Must be fatal: back() on an empty list is undefined.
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
    // The whole text is compared here: the library's message is cut from "Server message" on
    // before the user sees it.
    EXPECT_EQ(plat::test::shownBoxes().at(0).text, "价格超出涨跌停");
    lib.orderActionResult = 5;
    EXPECT_FALSE(session.CancelOrderFromPanel(o));
    lib.orderActionResult = 0;
    EXPECT_TRUE(session.CancelOrderFromPanel(o));
    EXPECT_EQ(lib.requests.back(), "OrderAction:手工撤单");
    session.CloseJournal();
    // A re-send writes 3013 before the library answers, so the refused fourth one leaves a 3013
    // with no 3012 after it. The refused cancel leaves 3014 with its result 5, the accepted cancel
    // nothing.
    EXPECT_EQ(Journal("20261217"),
              "3013|12|手动改单\r\n3012|0||77\r\n3013|12|手动改单\r\n3012|0||77\r\n3013|12|手动改单\r\n3012|0||77\r\n"
              "3013|12|手动改单\r\n3014|1|5\r\n");
}

TEST_F(TradeJournal, SettingsLineHoldsItsThirtyFourFields) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    TradeSettings& t = session.Settings();
    t.expressOrder = 1;
    // Prints as 1 in the sixth field, since a switch is written as on or off; the second line has
    // 0 there. Numbers such as the offset -2 keep their value, and the hedge flag '3' prints as
    // the character, not as its code.
    t.autopending1 = 2;
    t.defaultPrice = 3;
    t.hedgeFlag = '3';
    t.priceOffset = -2;
    t.timeOutS = 9;
    t.reInputOrderS = 0;
    t.priceOffsetSSell = 4;
    session.JournalTradeSettings();
    t.autopending1 = 0;
    t.reInputOrder = 7;  // a switch prints as 0/1
    session.JournalTradeSettings();
    session.CloseJournal();
    EXPECT_EQ(Journal("20261217"),
              "3004|1|1|0|1|0|1|0|3|0|3|0|-2|5|1|0|0|2|0|0|9|0|0|1|1|0|4|9|0|0|1|0|0|0|0|\r\n"
              "3004|1|1|0|1|0|0|1|3|0|3|0|-2|5|1|0|0|2|0|0|9|0|0|1|1|0|4|9|0|0|1|0|0|0|0|\r\n");
}

TEST_F(TradeJournal, TriggerQuoteLine) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    CContractInfo c{};
    std::strcpy(c.InstrumentID, "cu1707");
    REALDATA real{};
    // Quotes are whole thousandths: 46010000 prints as 46010.000.
    real.lastPrice = 46010000;
    real.bid[0] = {46000000, 7};
    real.ask[0] = {static_cast<int32_t>(0x80000000u), 0};  // no ask: 0.000
    REALDATAEX h{};
    // Price, bid and ask differ by a factor of ten, so swapped columns would show. Each step
    // prints as one group of three, the first as 1.000|0.100|0.010.
    for (int i = 0; i < 5; ++i) {
        h.recentPrices[i] = (i + 1) * 1000;
        h.recentBids[i] = (i + 1) * 100;
        h.recentAsks[i] = (i + 1) * 10;
    }
    session.JournalTriggerQuote(c, real, &h);
    // Without the history its fifteen fields print as 0.000, so the line keeps its number of
    // fields.
    session.JournalTriggerQuote(c, real, nullptr);
    session.CloseJournal();
    EXPECT_EQ(Journal("20261217"),
              "3003|cu1707|46010.000|46000.000|7|0.000|0|1.000|0.100|0.010|2.000|0.200|0.020|3.000|0.300|0.030|"
              "4.000|0.400|0.040|5.000|0.500|0.050\r\n"
              "3003|cu1707|46010.000|46000.000|7|0.000|0|0.000|0.000|0.000|0.000|0.000|0.000|0.000|0.000|0.000|"
              "0.000|0.000|0.000|0.000|0.000|0.000\r\n");
}

TEST_F(TradeJournal, ConditionOrdersLastToFirstThenTheEmptyLine) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    session.JournalConditionOrders({});  // nothing in force: the closing line alone
    // The argument's type sets how many bytes are copied, hence the explicit int32_t and uint32_t
    // below. memcpy also avoids alignment trouble in a byte array.
    auto put = [](uint8_t* b, int at, auto v) { std::memcpy(b + at, &v, sizeof v); };
    uint8_t price[128] = {}, timed[128] = {};
    std::strcpy(reinterpret_cast<char*>(price), "m1709");
    price[32] = '0', price[33] = '1', price[35] = 2, price[36] = 3, price[37] = 1, price[38] = 1;
    put(price, 40, int32_t{5}), put(price, 44, int32_t{-2}), put(price, 48, int32_t{30});
    // Not each stored value reaches the line. The 9.0 at offset 64 prints as 0.000 in this record,
    // while the other record's 46100.0 at the same offset is printed.
    put(price, 56, 2801.5), put(price, 64, 9.0), put(price, 72, 2750.0), put(price, 80, 2900.0), put(price, 88, 4.0);
    put(price, 96, int32_t{20261217});
    price[104] = 1, price[105] = 1;
    const uint16_t set[6] = {2026, 12, 17, 9, 30, 5};
    // The values land at 112, 114, 118, 120, 122 and 124. The two bytes at 116 are skipped, as in
    // a SYSTEMTIME, where the day of the week sits between month and day.
    for (int i = 0; i < 6; ++i) put(price, 112 + 2 * i + (i >= 2 ? 2 : 0), set[i]);
    std::strcpy(reinterpret_cast<char*>(timed), "cu1707");
    timed[32] = '1', timed[33] = '0', timed[35] = 2, timed[36] = 3, timed[37] = 3, timed[38] = 2;
    put(timed, 44, int32_t{-2}), put(timed, 48, int32_t{30}), put(timed, 64, 46100.0);
    // Offset 56 holds a double in the first record but a packed time here: hour from bit 12,
    // minute from bit 6, second below. 14, 5 and 9 give 57673, printed as 140509.
    put(timed, 56, uint32_t{(14u << 12) | (5u << 6) | 9u});
    timed[104] = 1;
    session.JournalConditionOrders({price, timed});
    session.CloseJournal();
    EXPECT_EQ(Journal("20261217"),
              "3007|\r\n"
              "3007|cu1707|3|0|0|0.000|140509|2|0|46100.000|1|0|0|0|0|0.000|0.000|0.000|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|"
              "\r\n"
              "3007|m1709|1|2|3|2801.500|0|1|-2|0.000|0|1|5|20261217|1|2750.000|4.000|2900.000|30|1|0|2026|12|17|9|30|5|"
              "0|0|0|0|0|0|0|\r\n"
              "3007|\r\n");
}

TEST_F(TradeJournal, AutoStopDefaultLines) {
    ASSERT_TRUE(session.OpenJournal("00001234", 20261217));
    // Tick distances print as whole numbers, the prices of the next call with two decimals: 1.5
    // becomes 1.50.
    session.JournalAutoStopTicks("cu", false, 10, 20, 3);
    session.JournalAutoStopPrices("m期权", true, 1.5, 2.25, 0);
    session.CloseJournal();
    EXPECT_EQ(Journal("20261217"), "3018|cu|2|10|20|3\r\n3018|m期权|3|1.50|2.25|0\r\n");
}

TEST_F(TradeJournal, LoginDoneStepsOncePerTradingDay) {
    Account();
    tree.tree().writeFile("user/00001234/tradelog/20261101.qhl", "old");
    tree.tree().writeFile("user/00001234/ordrtime.ini", "[General]\r\nDate=20261216\r\n[Insert]\r\n7=09:00:00\r\n");
    // Already dated with the current trading day, so its content must survive the login, unlike
    // the file above.
    tree.tree().writeFile("user/00001234/scriptorder.ini", "[General]\r\nDate=20261217\r\n[X]\r\nk=1\r\n");
    session.autoOrdersArmed = true;
    ASSERT_TRUE(session.LoginDoneJournal(true, 30010042));
    EXPECT_FALSE(session.autoOrdersArmed);
    EXPECT_FALSE(tree.tree().exists("user/00001234/tradelog/20261101.qhl"));
    const std::string times = tree.tree().readFile("user/00001234/ordrtime.ini");
    EXPECT_NE(times.find("Date=20261217"), std::string::npos);
    EXPECT_EQ(times.find("09:00:00"), std::string::npos);  // yesterday's file started afresh
    EXPECT_NE(tree.tree().readFile("user/00001234/scriptorder.ini").find("k=1"), std::string::npos);
    ASSERT_TRUE(session.LoginDoneJournal(false, 30010042));  // the same day again
    EXPECT_EQ(std::count(lib.requests.begin(), lib.requests.end(), "QueryCFMMC"), 1);
    session.CloseJournal();
    const std::string j = Journal("20261217");
    // What follows 3001|1| is not compared, so the text is checked up to there and again from the
    // 3002 line on.
    const size_t disk = j.find("3001|1|");
    ASSERT_NE(disk, std::string::npos);
    EXPECT_EQ(j.substr(0, disk), "3072|1|1|\r\n");
    // The program version 30010042 prints as 3.1.42. The last 3072 line comes from the second
    // login, which appended to the same file, and its 0 is the false passed there.
    EXPECT_NE(j.find("3002|0|3.1.42\r\n3008|3|\r\n3009|3|\r\n3010|3|\r\n3072|1|0|\r\n"), std::string::npos);
    // A new trading day allows the query again; the day of the last one is kept as LASTCFMMC in
    // the account's Consign.ini.
    lib.tradeDate = "20261218";
    ASSERT_TRUE(session.LoginDoneJournal(true, 30010042));
    EXPECT_EQ(std::count(lib.requests.begin(), lib.requests.end(), "QueryCFMMC"), 2);
    EXPECT_NE(tree.tree().readFile("user/00001234/Consign.ini").find("LASTCFMMC=20261218"), std::string::npos);
    // The system Consign.ini can turn the daily query off.
    tree.tree().writeFile("cfg/Consign.ini", "[UI]\r\nCFMMC=0\r\n");
    lib.tradeDate = "20261221";
    ASSERT_TRUE(session.LoginDoneJournal(true, 30010042));
    EXPECT_EQ(std::count(lib.requests.begin(), lib.requests.end(), "QueryCFMMC"), 2);
    // A journal that cannot be opened stops the steps after its box.
    session.CloseJournal();
    std::filesystem::remove_all(tree.tree().host("user/00001234/tradelog"));
    tree.tree().writeFile("user/00001234/tradelog", "not a folder");
    plat::test::expectMessageBox(Match("无法创建日志", "错误"), win::IDOK);
    // Lifts the setting that switched the query off, so that the count staying at 2 on this new
    // day is due to the failed opening alone.
    tree.tree().writeFile("cfg/Consign.ini", "");
    lib.tradeDate = "20261222";
    EXPECT_FALSE(session.LoginDoneJournal(true, 30010042));
    EXPECT_EQ(std::count(lib.requests.begin(), lib.requests.end(), "QueryCFMMC"), 2);
}

}  // namespace
