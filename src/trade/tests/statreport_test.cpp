// The trade report: the page of a week of statements in both layouts (goldens), an imported
// statement whose customer name needs escaping, the close statistics, the trading result,
// the equity chart's scale and points, and the number formats.
#include <gtest/gtest.h>

#include <limits>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/test_env.h"
#include "support/trade_tree.h"
#include "trade/statistics/statparser.h"
#include "trade/statistics/statreport.h"

namespace {

static auto* const kStatReportEnv = plat::test::installEnv();

std::string SrtRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SrtGolden(const std::string& page, const char* name) {
    const std::string path = std::string(TRADE_GOLDEN_DIR) + "/" + name;
    const char* update = std::getenv("PLAT_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path, std::ios::binary) << page;
        return;
    }
    EXPECT_EQ(page, SrtRead(path)) << name;
}

// A week of one account's statements through the parser, as a report run reads them.
void SrtWeek(StatisticsTables& t, tradetest::TradeTree& tree, const char* form) {
    const std::string dir = std::string(TRADE_GOLDEN_DIR) + "/statements/";
    tree.tree().writeFile("cfg/clear.ini", SrtRead(dir + "clear_" + form + ".ini"));
    std::snprintf(t.StartDate, sizeof t.StartDate, "20170608");
    std::snprintf(t.EndDate, sizeof t.EndDate, "20170614");
    StatementParser parser(t, "..\\cfg\\clear.ini");
    for (const char* day : {"20170608", "20170609", "20170612", "20170613", "20170614"})
        ASSERT_TRUE(parser.ParseStatementText(
            NormaliseStatementText(SrtRead(dir + form + "_" + day + ".txt"))))
            << form << day;
}

TEST(TradeReport, WeekInBothLayouts) {
    tradetest::TradeTree tree;
    for (const char* form : {"kw", "tb"}) {
        StatisticsTables t;
        SrtWeek(t, tree, form);
        EXPECT_EQ(t.StatementCount, 5);
        EXPECT_EQ(t.priceBegin.size(), 6u);
        BuildCloseStatistics(t);
        t.TradingResult = ComputeTradingResult(t);
        const std::string page = WriteReportPage(t, std::strcmp(form, "tb") == 0, ".\\images\\Report_05.bmp");
        SrtGolden(page, std::strcmp(form, "kw") == 0 ? "toji_a.html" : "toji_b.html");
        EXPECT_NE(page.find("<meta charset=\"gbk\" />"), std::string::npos);
    }
}

TEST(TradeReport, ImportedStatementWithMarkupInTheName) {
    tradetest::TradeTree tree;
    const std::string dir = std::string(TRADE_GOLDEN_DIR) + "/statements/";
    tree.tree().writeFile("cfg/clear.ini", SrtRead(dir + "clear_kw.ini"));
    std::string text = SrtRead(dir + "kw_20170614.txt");
    const std::string name = "模拟客户甲";
    text.replace(text.find(name), name.size(), "<&>\"x");
    StatisticsTables t;
    t.StatementCount = 1;
    StatementParser(t, "..\\cfg\\clear.ini").ParseStatementText(NormaliseStatementText(text));
    EXPECT_STREQ(t.CustomerName, "<&>\"x");
    BuildCloseStatistics(t);
    t.TradingResult = ComputeTradingResult(t);
    const std::string page = WriteReportPage(t, false, ".\\images\\Report_05.bmp");
    EXPECT_NE(page.find("<td>姓名: &lt;&amp;&gt;&quot;x</td>\n"), std::string::npos);
    EXPECT_EQ(page.find("<&>"), std::string::npos);
    SrtGolden(page, "toji_import.html");
}

TEST(TradeReport, CloseStatisticsAndResult) {
    StatisticsTables t;
    auto trade = [&](const char* contract, const char* side, const char* oc, int volume, double pnl) {
        ChengJiaoJiLu r{};
        std::snprintf(r.Contract, sizeof r.Contract, "%s", contract);
        std::snprintf(r.BuySell, sizeof r.BuySell, "%s", side);
        std::snprintf(r.OpenClose, sizeof r.OpenClose, "%s", oc);
        r.Volume = volume;
        r.ClosePnl = pnl;
        t.trades.push_back(r);
    };
    // Nothing closed: the section keeps its header and a total of zeros.
    trade("cu1707", "买", "开", 2, 0);
    t.TradesHaveClosePnl = true;
    BuildCloseStatistics(t);
    EXPECT_TRUE(t.closeStats.empty());
    std::string page = WriteReportPage(t, false, "c.bmp");
    EXPECT_NE(page.find("<td bgcolor=\"#ecf9ff\"><strong>总计</strong></td>\n<td bgcolor=\"#ecf9ff\">&nbsp;</td>\n"
                        "<td bgcolor=\"#ecf9ff\">&nbsp;</td>\n<td bgcolor=\"#ecf9ff\"><strong>0</strong></td>\n"
                        "<td bgcolor=\"#ecf9ff\"><strong>0</strong></td>\n<td bgcolor=\"#ecf9ff\"><strong>0</strong></td>\n"
                        "<td bgcolor=\"#ecf9ff\"><strong>0.00</strong></td>\n"
                        "<td bgcolor=\"#ecf9ff\"><strong>0.00</strong></td>\n"),
              std::string::npos);
    // A contract closed both ways is one row; a P/L of 0 is a win.
    trade("cu1707", "卖", "平", 2, 0);
    trade("cu1707", "买", "平今", 1, -50);
    trade("m1709", "卖", "平", 3, 1234567.8);
    BuildCloseStatistics(t);
    ASSERT_EQ(t.closeStats.size(), 2u);
    const PingCangTongJi& cu = t.closeStats[0];
    EXPECT_EQ(cu.All.Count, 2);
    EXPECT_EQ(cu.All.Volume, 3);
    EXPECT_EQ(cu.LongWin.Count, 1);
    EXPECT_EQ(cu.ShortLoss.Count, 1);
    EXPECT_EQ(cu.LongLoss.Count, 0);
    EXPECT_DOUBLE_EQ(cu.All.Pnl, -50);
    page = WriteReportPage(t, false, "c.bmp");
    EXPECT_NE(page.find("<td bgcolor=\"#f7f5be\"><strong>1.23457e+06</strong></td>"), std::string::npos);
    // An empty counter divides to the fixed 0.0.
    EXPECT_NE(page.find("<td bgcolor=\"#f5f5f5\">0.0</td>"), std::string::npos);
    // Without a close P/L in the trades the close records count, by trade date.
    t.TradesHaveClosePnl = false;
    PingCangMingXi c1{}, c2{};
    std::snprintf(c1.Contract, sizeof c1.Contract, "b");
    std::snprintf(c1.TradeDate, sizeof c1.TradeDate, "20170614");
    std::snprintf(c2.Contract, sizeof c2.Contract, "a");
    std::snprintf(c2.TradeDate, sizeof c2.TradeDate, "20170612");
    t.closes = {c1, c2};
    BuildCloseStatistics(t);
    ASSERT_EQ(t.closeStats.size(), 2u);
    EXPECT_STREQ(t.closeStats[0].Contract, "a");
    // The result: closing - opening - flows.
    t.priceBegin = {StatEquity{"", 1000}, StatEquity{"20170614", 1500}};
    t.priceEnd = {StatEquity{"20170614", 1500}};
    t.chuRuJin = {300, -100};
    EXPECT_DOUBLE_EQ(ComputeTradingResult(t), 300);
    EXPECT_DOUBLE_EQ(ComputeTradingResult(StatisticsTables{}), 0);
}

// A statement's equity may be no number or beyond any scale (its text read "nan" or "1e999"):
// such a point takes no part in the scale and lies on the bottom line; points of a scale of
// huge values stay in the picture's neighbourhood.
TEST(TradeReport, EquityChartOfValuesThatAreNoNumbers) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    StatisticsTables t;
    t.priceBegin = {StatEquity{"", nan}, StatEquity{"1", 1000000}, StatEquity{"2", inf}, StatEquity{"3", -inf},
                    StatEquity{"4", 1200000}};
    EquityChart c = ComputeEquityChart(t, 48);
    ASSERT_EQ(c.points.size(), 5u);
    EXPECT_DOUBLE_EQ(c.top, 1200000);
    EXPECT_DOUBLE_EQ(c.bottom, 1000000);
    for (size_t i : {size_t{0}, size_t{2}, size_t{3}}) EXPECT_EQ(c.points[i].y, 182) << i;
    EXPECT_EQ(c.points[1].y, 182);
    EXPECT_EQ(c.points[4].y, 27);
    t.priceBegin = {StatEquity{"", 1e300}, StatEquity{"1", -1e300}, StatEquity{"2", 5}};
    c = ComputeEquityChart(t, 48);
    for (const EquityChart::Point& p : c.points) {
        EXPECT_GE(p.y, -100000);
        EXPECT_LE(p.y, 100000);
    }
}

TEST(TradeReport, EquityChartScale) {
    StatisticsTables t;
    EXPECT_TRUE(ComputeEquityChart(t, 48).points.empty());
    // A single statement: the opening point at x 60, the closing one at 365.
    t.priceBegin = {StatEquity{"", 1077014.58}, StatEquity{"20170614", 1086879.58}};
    EquityChart c = ComputeEquityChart(t, 48);
    ASSERT_EQ(c.points.size(), 2u);
    EXPECT_EQ(c.points[0].x, 60);
    EXPECT_EQ(c.points[1].x, 365);
    EXPECT_DOUBLE_EQ(c.top, 1100000);
    EXPECT_DOUBLE_EQ(c.bottom, 1000000);
    EXPECT_EQ(c.axisLabels[4], "110.00");
    EXPECT_TRUE(c.points[1].labelled);
    EXPECT_TRUE(c.points[0].labelled);
    // Equal equities: top = bottom + 1, the curve on the bottom line.
    t.priceBegin = {StatEquity{"", 100000}, StatEquity{"20170614", 100000}};
    c = ComputeEquityChart(t, 48);
    EXPECT_DOUBLE_EQ(c.top, c.bottom + 1);
    EXPECT_EQ(c.points[0].y, 182);
    // Everything below 0.01: the top is 10000 before rounding.
    t.priceBegin = {StatEquity{"", 0.001}, StatEquity{"x", 0.002}};
    c = ComputeEquityChart(t, 48);
    EXPECT_DOUBLE_EQ(c.top, 10000);
    EXPECT_DOUBLE_EQ(c.bottom, 0.001);
    // Thirty points: the date labels thin out from the right.
    t.priceBegin.clear();
    for (int i = 0; i < 30; ++i) t.priceBegin.push_back(StatEquity{"20170601", 1000.0 + i});
    c = ComputeEquityChart(t, 48);
    EXPECT_TRUE(c.points[29].labelled);
    EXPECT_FALSE(c.points[28].labelled);
    int labelled = 0;
    for (const auto& p : c.points) labelled += p.labelled;
    EXPECT_GT(labelled, 3);
    EXPECT_LT(labelled, 8);
}

TEST(TradeReport, NumberFormatsAndEscaping) {
    EXPECT_EQ(ReportGeneral(1234567.8), "1.23457e+06");
    EXPECT_EQ(ReportGeneral(46000), "46000");
    EXPECT_EQ(ReportGeneral(97.5), "97.5");
    EXPECT_EQ(ReportFixed2(1077014.58), "1077014.58");
    EXPECT_EQ(ReportEscape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
}

}  // namespace
