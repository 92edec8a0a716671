// The settlement-statement parser on both statement forms (keyword and '|' table) with their
// keyword files, its edge cases, the number rule, and the statement cache's format and its
// damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

#include "plat/test_env.h"
#include "support/trade_tree.h"
#include "trade/statistics/statcache.h"
#include "trade/statistics/statparser.h"

namespace {

// Feeds literal statements and ini texts through normalising and parsing, then compares the filled
// StatisticsTables field by field. The fixture keeps one set of tables across Parse calls, so a
// test can see how a second statement adds to, or is refused by, what the first one left; the ini
// and start date have to be set before the Parse that relies on them. The cache checks go from
// text to packed bytes to files and back, then repeat the unpacking on broken bytes. Many checks
// depend on the literals being GBK bytes, because they place a title or a bar across or inside
// two-byte characters.
static auto* const kStatisticsEnv = plat::test::installEnv();

// The amounts agree with each other, so keep them in step when editing: 1077014.58 + 10000.00 -
// 135.00 = 1086879.58, and less the margin of 327750.00 that leaves 759129.58. The six trade fees
// add up to 135.00 and the six position margins to 327750.00. The close table has its title and
// header but no rows.
const char* const kStKeywordStatement[] = {
    "                              模拟期货经纪有限公司",
    "                              交易结算单(盯市)",
    "客户号: 00001234        客户名称: 模拟客户甲        日  期: 20170614",
    "",
    "资金状况  币种：人民币",
    "上日结存: 1077014.58    出入金: 10000.00    手续费: 135.00",
    "当日结存: 1086879.58    保证金占用: 327750.00    可用资金: 759129.58",
    "",
    "成交记录",
    "--------------------------------------------------------------------------------",
    "成交日期 交易所 合约 买卖 投保 成交价 手数 成交额 开平 手续费 平仓盈亏",
    "--------------------------------------------------------------------------------",
    "20170614 上期所 cu1707 买 投机 46000 3 690000.00 开 34.50 0.00",
    "20170614 中金所 IF1707 卖 投机 3550 1 1065000.00 开 24.50 0.00",
    "20170614 大商所 m1707 买 投机 2750 10 275000.00 开 30.00 0.00",
    "20170614 郑商所 SR709 买 投机 6500 5 325000.00 开 15.00 0.00",
    "20170614 大商所 m1707-C-2800 买 投机 55 5 2750.00 开 25.00 0.00",
    "20170614 中金所 TF1709 买 投机 97.5 2 1950000.00 开 6.00 0.00",
    "--------------------------------------------------------------------------------",
    "",
    "平仓明细",
    "--------------------------------------------------------------------------------",
    "平仓日期 交易所 合约 买卖 成交价 开仓日期 开仓价 手数 昨结算 平仓盈亏",
    "--------------------------------------------------------------------------------",
    "--------------------------------------------------------------------------------",
    "",
    "持仓汇总",
    "--------------------------------------------------------------------------------",
    "合约 买持 买均价 卖持 卖均价 今结算 浮动盈亏 保证金占用 投保",
    "--------------------------------------------------------------------------------",
    "IF1707 0 0.00 1 3550.00 3550 0.00 159750.00 投机",
    "SR709 5 6500.00 0 0.00 6500 0.00 32500.00 投机",
    "TF1709 2 97.50 0 0.00 97.5 0.00 39000.00 投机",
    "cu1707 3 46000.00 0 0.00 46000 0.00 69000.00 投机",
    "m1707 10 2750.00 0 0.00 2750 0.00 27500.00 投机",
    "m1707-C-2800 5 55.00 0 0.00 55 0.00 0.00 投机",
    "--------------------------------------------------------------------------------",
};

// The funds row has doubled bars while the other rows have single ones, the trade row splits the
// contract into product and month, and the position row leaves the name cell blank. The balances
// follow on: 529394.26 - 11.50 = 529382.76, less 23000.00 of margin gives 506382.76.
const char* const kStTableStatement[] = {
    "                              模拟期货经纪有限公司",
    "                              客户交易结算日报",
    "",
    "客户帐单_交易编码",
    "|==============================================================================|",
    "| 客户号 | 客户名称 | 日期 |",
    "|==============================================================================|",
    "| 00005678 | 模拟客户乙 | 20170614 |",
    "|==============================================================================|",
    "",
    "客户帐单_资金清单",
    "|==============================================================================|",
    "| 上日结存 | 入金 | 出金 | 手续费 | 平仓盈亏 | 持仓盈亏 | 当日结存 | 保证金占用 | 可用资金 |",
    "|==============================================================================|",
    "|| 529394.26 || 0.00 || 0.00 || 11.50 || 0.00 || 0.00 || 529382.76 || 23000.00 || 506382.76 ||",
    "|==============================================================================|",
    "",
    "成交记录",
    "|==============================================================================|",
    "| 成交日期 | 交易所 | 品种 | 交割期 | 买卖 | 投保 | 成交价 | 手数 | 成交额 | 开平 | 手续费 | 平仓盈亏 |",
    "|==============================================================================|",
    "| 20170614 | 上期所 | cu | 1707 | 买 | 投机 | 46000 | 1 | 230000.00 | 开 | 11.50 | 0.00 |",
    "|------------------------------------------------------------------------------|",
    "",
    "持仓汇总",
    "|==============================================================================|",
    "| 合约 | 合约名称 | 买持 | 买均价 | 卖持 | 卖均价 | 今结算 | 浮动盈亏 | 保证金占用 | 投保 |",
    "|==============================================================================|",
    "| cu1707 |  | 1 | 46000.00 | 0 | 0.00 | 46000 | 0.00 | 23000.00 | 投机 |",
    "|------------------------------------------------------------------------------|",
};

// A line distance of 4 counts from the title line: ruler 1, header 2, ruler 3, first data row 4.
// Column numbers start at 1, and Column Limit is the number of cells in one row. The terminator
// "--" matches the closing ruler but not the single hyphens in m1707-C-2800. There are no 入金 or 出金
// keys here, which KeywordForm relies on.
const char* const kStKeywordIni[] = {
    "[Base]",
    "展示形式=关键字匹配形式",
    "客户号显示=客户号:",
    "客户名称显示=客户名称:",
    "日期显示=日  期:",
    "[Asset]",
    "展示形式=关键字匹配形式",
    "上日结存显示=上日结存:",
    "当日结存显示=当日结存:",
    "可用资金显示=可用资金:",
    "保证金占用显示=保证金占用:",
    "出入金显示=出入金:",
    "手续费显示=手续费:",
    "[Position]",
    "持仓汇总显示=持仓汇总",
    "表格名称与内容的行距=4",
    "终止信号=--",
    "Column Limit=9",
    "合约代码-列=1",
    "买持-列=2",
    "买均价-列=3",
    "卖持-列=4",
    "卖均价-列=5",
    "今结算-列=6",
    "浮动盈亏-列=7",
    "保证金占用-列=8",
    "投保-列=9",
    "[Record]",
    "成交记录显示=成交记录",
    "表格名称与内容的行距=4",
    "终止信号=--",
    "Column Limit=11",
    "成交日期-列=1",
    "交易所-列=2",
    "合约-列=3",
    "买卖-列=4",
    "投保-列=5",
    "成交价-列=6",
    "手数-列=7",
    "成交额-列=8",
    "开平-列=9",
    "手续费-列=10",
    "平仓盈亏-列=11",
    "[Cover and Liquidation]",
    "平仓明细显示=平仓明细",
    "终止信号=--",
    "Column Limit=10",
    "成交日期-列=1",
    "交易所-列=2",
    "合约-列=3",
    "买卖-列=4",
    "成交价-列=5",
    "开仓日期-列=6",
    "开仓价-列=7",
    "手数-列=8",
    "昨结算-列=9",
    "平仓盈亏-列=10",
};

// Here the base and funds data are found by table title and column number instead of by a label.
// The funds columns skip 5 and 6, the two profit cells, so the closing balance is column 7. The
// trade section has no 合约 column, only 品种 and 交割期, so the contract can come only from joining
// those two.
const char* const kStTableIni[] = {
    "[Base]",
    "展示形式=表格形式",
    "客户基本信息显示=客户帐单_交易编码",
    "表格名称与内容的行距=4",
    "资产帐号-列=1",
    "客户姓名-列=2",
    "时间-列=3",
    "[Asset]",
    "展示形式=表格形式",
    "客户帐单_资金清单显示=客户帐单_资金清单",
    "表格名称与内容的行距=4",
    "Column Limit=9",
    "起初结存-列=1",
    "入金-列=2",
    "出金-列=3",
    "手续费-列=4",
    "期末结存-列=7",
    "保证金-列=8",
    "可用资金-列=9",
    "[Position]",
    "持仓汇总显示=持仓汇总",
    "表格名称与内容的行距=4",
    "终止信号=--",
    "Column Limit=10",
    "合约代码-列=1",
    "合约名称-列=2",
    "买持-列=3",
    "买均价-列=4",
    "卖持-列=5",
    "卖均价-列=6",
    "今结算-列=7",
    "浮动盈亏-列=8",
    "保证金占用-列=9",
    "投保-列=10",
    "[Record]",
    "成交记录显示=成交记录",
    "表格名称与内容的行距=4",
    "终止信号=--",
    "Column Limit=12",
    "成交日期-列=1",
    "交易所-列=2",
    "品种-列=3",
    "交割期-列=4",
    "买卖-列=5",
    "投保-列=6",
    "成交价-列=7",
    "手数-列=8",
    "成交额-列=9",
    "开平-列=10",
    "手续费-列=11",
    "平仓盈亏-列=12",
};

// Taking the array by reference lets N be deduced, so a statement can gain or lose lines without a
// count to maintain. The last line gets its CRLF too.
template <size_t N>
std::string StLines(const char* const (&lines)[N]) {
    std::string out;
    for (const char* l : lines) out += std::string(l) + "\r\n";
    return out;
}

// Each test gets its own tree and empty tables. Within a test the tables accumulate, so a case
// that needs a clean start must reset them or use its own instance.
class StatementParsing : public ::testing::Test {
protected:
    // Replaces the whole ini. Parse names the same file as ..\cfg\clear.ini, so the text written
    // last is the one the next Parse works with.
    void Ini(const std::string& text) { tree.tree().writeFile("cfg/clear.ini", text); }
    // Builds a new parser for each call, so a changed ini takes effect while the results stay in
    // the shared tables. The raw text is normalised first because the parser expects bars already
    // turned into blanks.
    bool Parse(const std::string& raw) {
        StatementParser p(tables, "..\\cfg\\clear.ini");
        return p.ParseStatementText(NormaliseStatementText(raw));
    }
    // The size bound cuts a date that is too long and still ends it with a NUL.
    void Start(const char* d) { std::snprintf(tables.StartDate, sizeof tables.StartDate, "%s", d); }
    tradetest::TradeTree tree;
    StatisticsTables tables;
};

// A statement dated on the start date itself belongs to the period, so its flows and tables are
// all taken.
TEST_F(StatementParsing, KeywordForm) {
    Ini(StLines(kStKeywordIni));
    Start("20170614");
    ASSERT_TRUE(Parse(StLines(kStKeywordStatement)));
    EXPECT_STREQ(tables.AccountNumber, "00001234");
    EXPECT_STREQ(tables.CustomerName, "模拟客户甲");
    ASSERT_EQ(tables.dates.size(), 1u);
    EXPECT_STREQ(tables.dates[0].Date, "20170614");
    // One statement gives two opening entries: the previous balance with no date, then its own
    // closing balance under its date. The closing list gets only the latter, so the two lists
    // differ in length by one.
    ASSERT_EQ(tables.priceBegin.size(), 2u);
    EXPECT_STREQ(tables.priceBegin[0].Date, "");
    EXPECT_DOUBLE_EQ(tables.priceBegin[0].Equity, 1077014.58);
    EXPECT_STREQ(tables.priceBegin[1].Date, "20170614");
    EXPECT_DOUBLE_EQ(tables.priceBegin[1].Equity, 1086879.58);
    ASSERT_EQ(tables.priceEnd.size(), 1u);
    EXPECT_DOUBLE_EQ(tables.priceEnd[0].Equity, 1086879.58);
    EXPECT_EQ(tables.keYongZiJin, std::vector<double>{759129.58});
    EXPECT_EQ(tables.baoZhengJin, std::vector<double>{327750.00});
    // 出入金, then the absent 入金 and 出金 keys: zero entries are added in this form.
    EXPECT_EQ(tables.chuRuJin, (std::vector<double>{10000.00, 0, -0.0}));
    EXPECT_EQ(tables.shouXuFei, std::vector<double>{135.00});
    ASSERT_EQ(tables.trades.size(), 6u);
    // Row 4 is the option, picked because its contract contains hyphens; if a single hyphen ended
    // the table, this row and the one after it would be lost.
    const ChengJiaoJiLu& t = tables.trades[4];
    EXPECT_STREQ(t.StatementDate, "20170614");
    EXPECT_STREQ(t.TradeDate, "20170614");
    EXPECT_STREQ(t.Exchange, "大商所");
    EXPECT_STREQ(t.Contract, "m1707-C-2800");
    EXPECT_STREQ(t.BuySell, "买");
    EXPECT_STREQ(t.Hedge, "投机");
    EXPECT_DOUBLE_EQ(t.Price, 55);
    EXPECT_EQ(t.Volume, 5);
    EXPECT_DOUBLE_EQ(t.Turnover, 2750.00);
    EXPECT_STREQ(t.OpenClose, "开");
    EXPECT_DOUBLE_EQ(t.Fee, 25.00);
    // The close table's title is present, but an empty table must not turn its rulers or header
    // into a record.
    EXPECT_TRUE(tables.closes.empty());
    ASSERT_EQ(tables.positions.size(), 6u);
    EXPECT_STREQ(tables.positions[0].Contract, "IF1707");
    EXPECT_EQ(tables.positions[0].SellVolume, 1);
    EXPECT_DOUBLE_EQ(tables.positions[0].SellAvgPrice, 3550.00);
    EXPECT_DOUBLE_EQ(tables.positions[0].Margin, 159750.00);
    EXPECT_STREQ(tables.positions[5].Hedge, "投机");
    EXPECT_TRUE(tables.TradesHaveClosePnl);
    EXPECT_TRUE(tables.PositionsHaveFloatPnl);
    EXPECT_EQ(tables.StatementCount, 1);
    // The same day again is not counted twice.
    EXPECT_FALSE(Parse(StLines(kStKeywordStatement)));
    EXPECT_EQ(tables.StatementCount, 1);
    EXPECT_EQ(tables.trades.size(), 6u);
}

// The position and trade tables' two flags follow a statement only when it holds that table;
// the titles' bytes standing across characters (B0B3 D6B2 ... for 持仓汇总) are no title.
TEST_F(StatementParsing, TheTableFlagsChangeOnlyWithTheirTable) {
    // Start and statement date are equal, so the tables would be read if their titles were found;
    // the flags can stay false only because the titles are not recognised.
    Ini(StLines(kStKeywordIni));
    Start("20170614");
    const std::string whole = StLines(kStKeywordStatement);
    // Cuts at whichever title comes first, so the kept part has the base and funds data that Parse
    // needs to succeed but neither table.
    const size_t cut = std::min(whole.find("成交记录"), whole.find("持仓汇总"));
    ASSERT_NE(cut, std::string::npos);
    // The B0 in front pairs with the title's first byte and shifts every later pair by one, and
    // the A1 behind completes the last pair. A plain byte search would still find both titles.
    const std::string across = std::string("\xB0") + "持仓汇总" + "\xA1\r\n\xB0" + "成交记录" + "\xA1\r\n";
    ASSERT_TRUE(Parse(whole.substr(0, cut) + across));
    EXPECT_TRUE(tables.trades.empty());
    EXPECT_FALSE(tables.TradesHaveClosePnl);
    EXPECT_FALSE(tables.PositionsHaveFloatPnl);
}

// With the start at 20170615 and the statement at 20170614, the statement only supplies the
// opening balance: its closing equity of 1086879.58 becomes the first entry, and the recorded date
// is the start date, not the statement's own.
TEST_F(StatementParsing, KeywordStatementBeforeTheStartOpensThePeriod) {
    Ini(StLines(kStKeywordIni));
    Start("20170615");
    ASSERT_TRUE(Parse(StLines(kStKeywordStatement)));
    ASSERT_EQ(tables.dates.size(), 1u);
    EXPECT_STREQ(tables.dates[0].Date, "20170615");
    ASSERT_EQ(tables.priceBegin.size(), 2u);
    EXPECT_DOUBLE_EQ(tables.priceBegin[0].Equity, 1086879.58);
    EXPECT_STREQ(tables.priceBegin[1].Date, "20170615");
    // No flows and no tables from before the period.
    EXPECT_TRUE(tables.chuRuJin.empty());
    EXPECT_TRUE(tables.shouXuFei.empty());
    EXPECT_TRUE(tables.trades.empty());
    EXPECT_TRUE(tables.positions.empty());
    // A second one before the start is rejected.
    std::string earlier = StLines(kStKeywordStatement);
    // Only the first match is replaced, which is the date in the heading; the trade rows keep
    // 20170614. The rejection therefore rests on the heading date.
    earlier.replace(earlier.find("20170614"), 8, "20170613");
    EXPECT_FALSE(Parse(earlier));
    EXPECT_EQ(tables.StatementCount, 1);
}

// Once the bars are blanks, the empty name cell is nothing but blanks. If it were dropped as a
// cell, every later column would move left and the buy volume would read 46000 instead of 1.
TEST_F(StatementParsing, TableFormWithBarsAnEmptyNameCellAndJoinedContract) {
    Ini(StLines(kStTableIni));
    Start("20170614");
    ASSERT_TRUE(Parse(StLines(kStTableStatement)));
    EXPECT_STREQ(tables.AccountNumber, "00005678");
    EXPECT_STREQ(tables.CustomerName, "模拟客户乙");
    ASSERT_EQ(tables.dates.size(), 1u);
    EXPECT_STREQ(tables.dates[0].Date, "20170614");
    ASSERT_EQ(tables.priceBegin.size(), 2u);
    EXPECT_DOUBLE_EQ(tables.priceBegin[0].Equity, 529394.26);
    EXPECT_DOUBLE_EQ(tables.priceBegin[1].Equity, 529382.76);
    EXPECT_DOUBLE_EQ(tables.priceEnd[0].Equity, 529382.76);
    // Deposits and withdrawals of 0 add nothing in this form.
    EXPECT_TRUE(tables.chuRuJin.empty());
    EXPECT_EQ(tables.shouXuFei, std::vector<double>{11.50});
    EXPECT_EQ(tables.baoZhengJin, std::vector<double>{23000.00});
    EXPECT_EQ(tables.keYongZiJin, std::vector<double>{506382.76});
    ASSERT_EQ(tables.trades.size(), 1u);
    // Product "cu" and month "1707" are joined without a separator.
    EXPECT_STREQ(tables.trades[0].Contract, "cu1707");
    EXPECT_STREQ(tables.trades[0].Exchange, "上期所");
    EXPECT_EQ(tables.trades[0].Volume, 1);
    EXPECT_DOUBLE_EQ(tables.trades[0].Fee, 11.50);
    ASSERT_EQ(tables.positions.size(), 1u);
    const ChiCangMingXiJsd& p = tables.positions[0];
    EXPECT_STREQ(p.Contract, "cu1707");
    EXPECT_EQ(p.BuyVolume, 1);
    EXPECT_DOUBLE_EQ(p.BuyAvgPrice, 46000.00);
    EXPECT_DOUBLE_EQ(p.SettlementPrice, 46000);
    EXPECT_DOUBLE_EQ(p.Margin, 23000.00);
    EXPECT_STREQ(p.Hedge, "投机");
}

TEST_F(StatementParsing, EdgeCases) {
    // '|' runs: single and doubled become one blank; a GBK character whose trail byte is '|'
    // stays whole.
    EXPECT_EQ(NormaliseStatementText("a|b||c"), "a b c");
    EXPECT_EQ(NormaliseStatementText("客户蕓|x"), "客户蕓 x");
    EXPECT_EQ(NormaliseStatementText("no bars"), "no bars");
    // The explicit length of 9 keeps the NUL and what follows it in the input; without it the
    // literal would already end at "cut" and the case would test nothing. Normalising stops at the
    // first NUL.
    EXPECT_EQ(NormaliseStatementText(std::string("cut\0here|", 9)), "cut");
    // A line distance of 1 puts the data directly under each title, so the texts below need no
    // rulers or headers.
    const std::string ini =
        "[Base]\r\n展示形式=表格形式\r\n客户基本信息显示=基本\r\n表格名称与内容的行距=1\r\n资产帐号-列=1\r\n"
        "客户姓名-列=2\r\n时间-列=0\r\n"
        "[Asset]\r\n展示形式=表格形式\r\n客户帐单_资金清单显示=资金\r\n表格名称与内容的行距=1\r\nColumn Limit=3\r\n"
        "入金-列=1\r\n出金-列=2\r\n期末结存-列=3\r\n"
        "[Record]\r\n成交记录显示=成交\r\n表格名称与内容的行距=1\r\n终止信号=--\r\nColumn Limit=3\r\n"
        "合约-列=1\r\n品种-列=2\r\n交割期-列=3\r\n"
        "[Position]\r\n持仓汇总显示=持仓\r\n表格名称与内容的行距=-5\r\nColumn Limit=0\r\n";
    Ini(ini);
    // A name whose GBK bytes hold 0x7C; product and month joined over the contract cell;
    // "--5" ends the table; a zero deposit adds nothing; a date column of 0 reads no date.
    const std::string s1 =
        "基本\r\n00009999 蕓甲 \r\n资金\r\n||0|| 250 || 1000.5 ||\r\n成交\r\nx cu 1707\r\nal1709 al 09\r\nzz --5 q\r\n";
    ASSERT_TRUE(Parse(s1));
    EXPECT_STREQ(tables.CustomerName, "蕓甲");
    EXPECT_STREQ(tables.AccountNumber, "00009999");
    EXPECT_TRUE(tables.dates.empty());  // an empty date is accepted, not recorded
    // Withdrawals are stored negated, so 250 in the 出金 column becomes -250, while the deposit of 0
    // leaves no entry.
    EXPECT_EQ(tables.chuRuJin, std::vector<double>{-250});
    // Three cells make a row: "x cu 1707" gives cu1707, and "al1709 al 09" gives al09 because the
    // joined parts win over the contract cell. The row begun by "zz" is dropped when "--5" ends
    // the table.
    ASSERT_EQ(tables.trades.size(), 2u);
    EXPECT_STREQ(tables.trades[0].Contract, "cu1707");
    EXPECT_STREQ(tables.trades[1].Contract, "al09");
    // A second statement with an empty date is accepted too; a Column Limit of 0 and a
    // negative line distance read nothing and end.
    EXPECT_TRUE(Parse(s1 + "持仓\r\n1 2 3\r\n"));
    EXPECT_EQ(tables.StatementCount, 2);
    EXPECT_TRUE(tables.positions.empty());
    // The funds table's first configured cell must be a number.
    EXPECT_FALSE(Parse("基本\r\n1 2 20170101\r\n资金\r\nabc 1 2\r\n"));
    EXPECT_FALSE(Parse("no titles at all\r\n"));
    EXPECT_EQ(tables.StatementCount, 2);
    // A title split across a character boundary is not found.
    Ini("[Base]\r\n展示形式=表格形式\r\n客户基本信息显示=|\r\n");
    EXPECT_FALSE(Parse("蕓\r\n"));
    // Huge column numbers are only map keys.
    Ini("[Base]\r\n日期显示=D:\r\n[Position]\r\n持仓汇总显示=P\r\n表格名称与内容的行距=1\r\nColumn Limit=2\r\n"
        "合约代码-列=2000000000\r\n买持-列=1\r\n");
    // Separate tables are needed because the fixture's already hold two statements. The text goes
    // straight to the parser, as it contains no bars.
    StatisticsTables fresh;
    StatementParser p(fresh, "..\\cfg\\clear.ini");
    EXPECT_TRUE(p.ParseStatementText("D: 20170101\r\nP\r\n7 x 8 y\r\n"));
    // Rows are cut by cell count, not by line: with a limit of 2, the single line "7 x 8 y"
    // becomes the rows (7, x) and (8, y), and column 1 supplies the buy volumes 7 and 8. No cell
    // ever reaches column 2000000000.
    ASSERT_EQ(fresh.positions.size(), 2u);
    EXPECT_EQ(fresh.positions[0].BuyVolume, 7);
    EXPECT_EQ(fresh.positions[1].BuyVolume, 8);
}

TEST_F(StatementParsing, AKeywordMatchesOnlyWhereACharacterStarts) {
    // The keyword's two bytes (A1 B0) also stand across two characters (B0A1 B0A1): only the
    // occurrence that starts a character counts, wherever it lies in a run of double bytes.
    Ini("[Base]\r\n日期显示=\xA1\xB0\r\n");
    // In the first row a byte search would stop at offset 1, inside B0A1 B0A1, while the real
    // keyword starts at offset 4. The second row lengthens the run before it. In the third a lone
    // B0 precedes the blank; whether it stands alone or takes the blank with it, A1B0 still starts
    // a character. The last row holds only the false match.
    const struct {
        const char* text;
        const char* date;
    } rows[] = {
        {"\xB0\xA1\xB0\xA1\xA1\xB0 20170105\r\n", "20170105"},
        {"\xB0\xA1\xB0\xA1\xB0\xA1\xB0\xA1\xA1\xB0 20170106\r\n", "20170106"},
        {"\xB0\xA1\xB0 \xA1\xB0 20170107\r\n", "20170107"},
        {"\xB0\xA1\xB0\xA1 20170108\r\n", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.date);
        // Earlier rows would otherwise leave their dates behind and affect whether the next
        // statement is accepted.
        tables = StatisticsTables{};
        ASSERT_TRUE(Parse(r.text));
        // The row without a match still adds one entry, holding an empty date, unlike the table
        // form in EdgeCases, where an empty date adds none.
        ASSERT_EQ(tables.dates.size(), 1u);
        EXPECT_STREQ(tables.dates[0].Date, r.date);
    }
}

// A number may have one leading sign, needs a digit before the point and allows one point at most;
// exponents and trailing signs are refused. Refusing "--5" keeps a terminator from passing as a
// negative amount.
TEST(StatementNumbers, IsNumberText) {
    const struct {
        const char* text;
        bool number;
    } rows[] = {{"", false},    {"+", false},  {"-", false},   {".", false},  {".5", false},
                {"0.5", true},  {"1.2.3", false}, {"-3", true}, {"12", true},  {"0", true},
                {"1e5", false}, {"3-", false},  {"+0.00", true}, {"--5", false}};
    for (const auto& r : rows) EXPECT_EQ(IsNumberText(r.text), r.number) << r.text;
}

// A missing file, an empty file and one past the size limit all fail; a successful load returns
// text that is already normalised.
TEST(StatementText, BoundedReaderOfTheFile) {
    tradetest::TradeTree t;
    std::string text;
    EXPECT_FALSE(LoadStatementText("..\\data\\none.txt", text));
    t.tree().writeFile("data/empty.txt", "");
    EXPECT_FALSE(LoadStatementText("..\\data\\empty.txt", text));
    t.tree().writeFile("data/s.txt", "a||b");
    ASSERT_TRUE(LoadStatementText("..\\data\\s.txt", text));
    EXPECT_EQ(text, "a b");
    t.tree().writeFile("data/big.txt", "x");
    // Growing a one-byte file to one byte over the limit avoids building that much text in memory.
    // The file has to exist before it can be resized.
    std::filesystem::resize_file(t.tree().host("data/big.txt"), kStatementTextLimit + 1);
    EXPECT_FALSE(LoadStatementText("..\\data\\big.txt", text));
    // The string still held "a b" from the earlier load, so this shows that a failed load clears
    // it and leaves no stale statement for the caller.
    EXPECT_TRUE(text.empty());
}

// The expected bytes are built here by hand instead of through the packing code, so a change to
// the header or compression level shows up even if packing and unpacking still agree with each
// other.
TEST(StatementCache, FormatAndDamagedFiles) {
    tradetest::TradeTree t;
    const std::string text = StLines(kStKeywordStatement);
    std::string packed;
    ASSERT_TRUE(PackStatementText(text, packed));
    // The length (little-endian) and one zlib stream at level 1 of the text.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    // compressBound gives the worst-case size, and compress2 then replaces it with the bytes
    // actually written; without the later resize the expected stream would end in unused zeros.
    std::string stream(size, '\0');
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(stream.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                        static_cast<uLong>(text.size()), 1),
              Z_OK);
    stream.resize(size);
    const auto n = static_cast<uint32_t>(text.size());
    // Brace initialisation keeps all four bytes, including zero ones, which a C string would cut
    // off. A length of 0x0A0B, for example, is stored as 0B 0A 00 00.
    const std::string head{static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                           static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
    EXPECT_EQ(packed, head + stream);
    std::string back;
    ASSERT_TRUE(UnpackStatementText(packed, back));
    EXPECT_EQ(back, text);
    // An empty text packs to no bytes.
    ASSERT_TRUE(PackStatementText("", packed));
    EXPECT_TRUE(packed.empty());
    // Files: packed from a source, unpacked into a scratch file.
    t.tree().makeDir("user/00001234/settle");
    t.tree().writeFile("data/st.txt", text);
    const std::string cache = StatementCacheFile("..\\user\\00001234", "20170614");
    EXPECT_EQ(cache, "..\\user\\00001234\\settle\\20170614");
    ASSERT_TRUE(PackStatementFile("..\\data\\st.txt", cache.c_str()));
    ASSERT_TRUE(UnpackStatementFile(cache.c_str(), "..\\data\\out.txt"));
    EXPECT_EQ(t.tree().readFile("data/out.txt"), text);
    // Damaged files unpack to an empty scratch file and go aside as .bad.
    std::string good;
    ASSERT_TRUE(PackStatementText(text, good));
    std::string zeroLength = good, huge = good, damaged = good;
    // The stream stays intact but the stated length is 0, although an empty text is packed without
    // any header at all.
    zeroLength[0] = zeroLength[1] = zeroLength[2] = zeroLength[3] = 0;
    // Byte 3 is the top byte of the length, so the header now claims at least 2 * 2^24 = 33554432
    // bytes for a text of a few kilobytes.
    huge[3] = 0x02;
    // Flips bits in the middle of the file, past the four length bytes, so the header is still
    // right and the fault lies in the zlib stream.
    damaged[good.size() / 2] ^= 0x55;
    // A correct header followed by half the stream: the data runs out before the stated length and
    // the stream's end are reached.
    const std::string shortLength = good.substr(0, 4) + stream.substr(0, stream.size() / 2);
    // The first two cases are shorter than the four-byte header. Each pass writes the cache file
    // anew because the pass before moved it away.
    for (const std::string& bytes : {std::string(), std::string("abc"), zeroLength, huge, damaged, shortLength}) {
        t.tree().writeFile("user/00001234/settle/20170614", bytes);
        EXPECT_FALSE(UnpackStatementFile(cache.c_str(), "..\\data\\out.txt")) << bytes.size();
        EXPECT_EQ(t.tree().readFile("data/out.txt"), "");
        // Unpacking leaves the damaged file where it is; moving it aside is a separate call. From
        // the second pass on a .bad file already exists, so the move has to replace it, and the
        // last check confirms it holds this pass's bytes.
        ASSERT_TRUE(MoveCacheFileAside(cache.c_str()));
        EXPECT_FALSE(t.tree().exists("user/00001234/settle/20170614"));
        EXPECT_EQ(t.tree().readFile("user/00001234/settle/20170614.bad"), bytes);
    }
}

}  // namespace
