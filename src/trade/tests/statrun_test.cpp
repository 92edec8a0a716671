// A statistics run over a period against a recording broker: the days asked, the cache filled
// and used (a second run asks nothing), days without a statement skipped, another day's
// statement not cached, damaged cache files moved aside and asked again, the failures that
// end a run, the period of the last week on a Monday, and the dialog gone mid-run.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "support/trade_tree.h"
#include "trade/statistics/statcache.h"
#include "trade/statistics/statrun.h"

namespace {

static auto* const kStatRunEnv = plat::test::installEnv();

std::string SrunRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class StatisticsRun : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dir = std::string(TRADE_GOLDEN_DIR) + "/statements/";
        tree.tree().writeFile("cfg/clear.ini", SrunRead(dir + "clear_kw.ini"));
        tree.tree().makeDir("user/00001234");
        tree.tree().makeDir("data");
        run = std::make_unique<StatementRun>(tables, Host());
    }
    StatementRunHost Host() {
        StatementRunHost h;
        h.query = [this](const char* date) {
            asked.push_back(date);
            return refuseFrom != 0 && static_cast<int>(asked.size()) >= refuseFrom ? -2 : 0;
        };
        h.isTradingDay = [this](int d) { return !holidays.count(d); };
        h.postDone = [this] { ++done; };
        h.windowAlive = [this] { return alive; };
        h.box = [this](const std::string& text, const char* caption) { boxes.push_back(text + "|" + caption); };
        h.restore = [this] { ++restored; };
        h.accountFolder = "..\\user\\00001234";
        h.keywordFile = "..\\cfg\\clear.ini";
        h.scratch = "..\\data\\temp";
        return h;
    }
    // The broker's reply to the last request: its statement as the library's file.
    void Reply(const std::string& day) {
        const std::string text = SrunRead(std::string(TRADE_GOLDEN_DIR) + "/statements/kw_" + day + ".txt");
        tree.tree().writeFile("bin/reply.txt", text);
        run->OnStatement(".\\reply.txt");
        EXPECT_FALSE(tree.tree().exists("bin/reply.txt"));
    }
    void Answer() {
        while (run->Busy() && !asked.empty() && answered < asked.size()) Reply(asked[answered++]);
    }
    bool Cached(const char* day) { return tree.tree().exists(std::string("user/00001234/settle/") + day); }
    StatementPeriod Week() {
        StatementPeriod p;
        EXPECT_TRUE(MakeStatementPeriod(4, 0, 20170608, 20170614, p));
        return p;
    }

    tradetest::TradeTree tree;
    StatisticsTables tables;
    std::unique_ptr<StatementRun> run;
    std::vector<std::string> asked, boxes;
    std::set<int> holidays{20170610, 20170611};
    size_t answered = 0;
    int done = 0, restored = 0, refuseFrom = 0;
    bool alive = true;
};

TEST_F(StatisticsRun, AskedOnceThenAnsweredFromTheCache) {
    ASSERT_TRUE(run->Begin(Week(), 20170615));
    EXPECT_TRUE(run->Busy());
    Answer();
    EXPECT_EQ(asked, (std::vector<std::string>{"20170608", "20170609", "20170612", "20170613", "20170614"}));
    EXPECT_EQ(done, 1);
    EXPECT_EQ(tables.StatementCount, 5);
    for (const char* d : {"20170608", "20170609", "20170612", "20170613", "20170614"}) EXPECT_TRUE(Cached(d)) << d;
    // The cached bytes are the broker's text.
    std::string text;
    ASSERT_TRUE(UnpackStatementText(tree.tree().readFile("user/00001234/settle/20170614"), text));
    EXPECT_EQ(text, SrunRead(std::string(TRADE_GOLDEN_DIR) + "/statements/kw_20170614.txt"));
    // A second run asks the broker nothing and has ended when Begin returns.
    StatisticsTables again;
    StatementRun second(again, Host());
    asked.clear();
    ASSERT_TRUE(second.Begin(Week(), 20170615));
    EXPECT_TRUE(asked.empty());
    EXPECT_FALSE(second.Busy());
    EXPECT_EQ(done, 2);
    EXPECT_EQ(again.StatementCount, 5);
    EXPECT_FALSE(tree.tree().exists("data/temp"));
}

TEST_F(StatisticsRun, DaysWithoutAStatementAndAnotherDaysStatementAreNotCached) {
    ASSERT_TRUE(run->Begin(Week(), 20170615));
    Reply("20170608");
    // 20170609 is not generated: skipped.
    run->OnStatement("结算单未生成");
    // 20170612 answered with the 20170608 statement again: rejected, not cached.
    Reply("20170608");
    Reply("20170613");
    run->OnStatement("结算单未发布");
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(Cached("20170608"));
    EXPECT_FALSE(Cached("20170609"));
    EXPECT_FALSE(Cached("20170612"));
    EXPECT_TRUE(Cached("20170613"));
    EXPECT_FALSE(Cached("20170614"));
    EXPECT_EQ(tables.StatementCount, 2);
}

TEST_F(StatisticsRun, DamagedCacheFilesAreMovedAsideAndAskedAgain) {
    tree.tree().makeDir("user/00001234/settle");
    std::string good;
    ASSERT_TRUE(PackStatementText(SrunRead(std::string(TRADE_GOLDEN_DIR) + "/statements/kw_20170609.txt"), good));
    tree.tree().writeFile("user/00001234/settle/20170608", "ab");
    tree.tree().writeFile("user/00001234/settle/20170609", good);
    std::string rejected;
    ASSERT_TRUE(PackStatementText("no statement here", rejected));
    tree.tree().writeFile("user/00001234/settle/20170612", rejected);
    ASSERT_TRUE(run->Begin(Week(), 20170615));
    Answer();
    EXPECT_EQ(asked, (std::vector<std::string>{"20170608", "20170612", "20170613", "20170614"}));
    EXPECT_EQ(tree.tree().readFile("user/00001234/settle/20170608.bad"), "ab");
    EXPECT_EQ(tree.tree().readFile("user/00001234/settle/20170612.bad"), rejected);
    EXPECT_TRUE(Cached("20170608"));
    EXPECT_TRUE(Cached("20170612"));
    EXPECT_EQ(tables.StatementCount, 5);
}

TEST_F(StatisticsRun, FailuresEndTheRun) {
    // No trading day before the current one.
    EXPECT_FALSE(run->Begin(Week(), 20170608));
    EXPECT_EQ(boxes, (std::vector<std::string>{"当前日期区间内没有结算信息|提示"}));
    // The first request not sent: the button stays as it was.
    boxes.clear();
    refuseFrom = 1;
    EXPECT_FALSE(run->Begin(Week(), 20170615));
    EXPECT_EQ(boxes, (std::vector<std::string>{"查询交易日失败，请稍后重试|提示"}));
    EXPECT_EQ(restored, 0);
    EXPECT_FALSE(run->Busy());
    // A later request not sent ends the run and restores the button.
    asked.clear();
    boxes.clear();
    refuseFrom = 2;
    ASSERT_TRUE(run->Begin(Week(), 20170615));
    Reply("20170608");
    EXPECT_EQ(boxes, (std::vector<std::string>{"查询交易日失败，请稍后重试|提示"}));
    EXPECT_EQ(restored, 1);
    EXPECT_FALSE(run->Busy());
    EXPECT_TRUE(tables.dates.empty());
    // An error reply: tables emptied, button back.
    refuseFrom = 0;
    asked.clear();
    ASSERT_TRUE(run->Begin(Week(), 20170615));
    run->OnError();
    EXPECT_EQ(restored, 2);
    EXPECT_FALSE(run->Busy());
    EXPECT_EQ(done, 0);
}

TEST_F(StatisticsRun, LastWeekOnAMondayAndTheDialogGoneMidRun) {
    std::tm monday{};
    monday.tm_year = 2017 - 1900;
    monday.tm_mon = 5;
    monday.tm_mday = 19;
    monday.tm_hour = 10;
    monday.tm_isdst = -1;
    StatementPeriod p;
    ASSERT_TRUE(MakeStatementPeriod(2, std::mktime(&monday), 0, 0, p));
    EXPECT_EQ(p.start, 20170612);
    EXPECT_EQ(p.end, 20170618);
    EXPECT_EQ(p.days, 7);
    ASSERT_TRUE(MakeStatementPeriod(3, std::mktime(&monday), 0, 0, p));
    EXPECT_EQ(p.start, 20170520);
    EXPECT_EQ(p.days, 30);
    EXPECT_FALSE(MakeStatementPeriod(4, 0, 20170614, 20170613, p));
    // A Sunday end: the last day asked is the Friday.
    holidays = {20170617, 20170618};
    ASSERT_TRUE(MakeStatementPeriod(2, std::mktime(&monday), 0, 0, p));
    ASSERT_TRUE(run->Begin(p, 20170619));
    Reply("20170612");
    Reply("20170613");
    alive = false;
    Reply("20170614");
    EXPECT_EQ(asked, (std::vector<std::string>{"20170612", "20170613", "20170614"}));
    EXPECT_TRUE(Cached("20170614"));
    EXPECT_FALSE(run->Busy());
    // Through to the end with the window there.
    alive = true;
    asked.clear();
    StatisticsTables t2;
    StatementRun r2(t2, Host());
    ASSERT_TRUE(r2.Begin(p, 20170619));
    EXPECT_EQ(asked, (std::vector<std::string>{"20170615"}));
    EXPECT_EQ(ShiftStatementDay(20170301, -1), 20170228);
    EXPECT_EQ(ShiftStatementDay(20161231, 1), 20170101);
    EXPECT_EQ(ShiftStatementDay(20170230, 1), 0);
}

}  // namespace
