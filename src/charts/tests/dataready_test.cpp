/*
 * Exercises the slots through which CZqDataReady hands contracts, quotes, bars, weights, and bond
 * and option figures to its callers. Each fixture test gets its own world of markets and contracts
 * and one CZqDataReady on that world's view. The tests write straight into the shared market
 * records, agents and data centres, then call a slot and check its return flag and the caller's
 * buffer, so a record has to be set before the call that reads it. Buffers are often prefilled
 * with a marker, which shows what a slot leaves alone. The period maps are free functions and need
 * no world.
 */
#include "charts/dataready.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "analytics/bondsdatacenter.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/dataagent.h"
#include "support/chartworld.h"
#include "analytics/calccenter.h"

using chartworld::DayBar;
using chartworld::Weight;

namespace {

// The order of the members matters: data is built from w.view, and is destroyed before the world
// it refers to.
class DataReadyTest : public ::testing::Test {
protected:
    chartworld::World w;
    CZqDataReady data{w.view};
};

TEST_F(DataReadyTest, FindContractBySuffixMarketAndCode) {
    EXPECT_EQ(data.FindContract(255, "600000.SH"), GetNameRecord(w.stock()));
    // Market suffixes match without regard to case, and so do codes, as CU1509 shows below. Market
    // 255 leaves the market open, while a real index limits the search to that market.
    EXPECT_EQ(data.FindContract(255, "600000.sh"), GetNameRecord(w.stock()));
    EXPECT_EQ(data.FindContract(255, "X.Y.ABC"), GetNameRecord(w.xy()));         // XY in ABC
    EXPECT_EQ(data.FindContract(255, "Q.R.ABC"), GetNameRecord(w.dotted()));     // QR missing: whole code
    EXPECT_EQ(data.FindContract(255, "cu1509"), GetNameRecord(w.futures2()));
    EXPECT_EQ(data.FindContract(1, "CU1509"), GetNameRecord(w.futures2()));
    EXPECT_EQ(data.FindContract(0, "cu1509"), nullptr);
    EXPECT_EQ(data.FindContract(3, "cu1509"), nullptr);                          // no market 3
    EXPECT_EQ(data.FindContract(1, "1234567890123456789012"), nullptr);          // 22 characters
    EXPECT_EQ(data.FindContract(255, "600000.SZ"), nullptr);
    EXPECT_EQ(data.GetSerial(1, "cu1509"), 1);
    // An unknown code gives -1, since 0 is a valid index.
    EXPECT_EQ(data.GetSerial(1, "nope"), -1);
}

TEST_F(DataReadyTest, IsContractMatchesProductPrefixesFollowedByADigit) {
    struct Case {
        const char* text;
        int want;
    } cases[] = {{"cu", 1}, {"cu15", 1}, {"CU1505", 1}, {"c", 0}, {"cu1", 1}, {"cu1505x", 0}, {"zn", 0}};
    for (const Case& c : cases) EXPECT_EQ(data.IsContract(1, "cu1505", c.text), c.want) << c.text;
    EXPECT_EQ(data.IsContract(1, "TF1509", "TF"), 1);
    EXPECT_EQ(data.IsContract(1, "nope", "cu"), 0);
}

TEST(DataReadyPeriods, BothMapsAndValidity) {
    struct To {
        uint8_t kind;
        int32_t n;
        // Kind 6 with a count that has no code of its own, such as 7, becomes code 6, and kind 7
        // with count 3 becomes code 10. Pairs that fit nowhere, such as {8, 2} and {0, 1}, end at
        // 13.
        uint16_t code;
    } to[] = {{6, 1, 0},   {6, 3, 1},   {6, 5, 2},  {6, 15, 3}, {6, 30, 4},  {6, 60, 5},  {6, 7, 6},
              {6, 120, 14}, {6, 240, 15}, {7, 1, 7}, {7, 3, 10}, {8, 1, 8},   {9, 1, 9},   {10, 1, 11},
              {12, 1, 12},  {11, 1, 13},  {3, 0, 13}, {8, 2, 13}, {0, 1, 13}};
    for (const To& t : to) EXPECT_EQ(ToEnginePeriod(t.kind, t.n), t.code) << int(t.kind) << "," << t.n;
    struct From {
        uint16_t code;
        uint8_t kind;
        // The maps are not inverses: {12, 1} gives code 12, but code 12 gives {11, 1}, which goes
        // back to 13. Code that stores one form must not count on a round trip.
        int32_t n;
    } from[] = {{0, 6, 1},  {1, 6, 3},  {2, 6, 5},  {3, 6, 15}, {4, 6, 30},   {5, 6, 60},   {6, 6, 7},
                {7, 7, 1},  {8, 8, 1},  {9, 9, 1},  {10, 7, 7}, {11, 10, 1},  {12, 11, 1},  {13, 3, 1},
                {14, 6, 120}, {15, 6, 240}, {16, 0, 1}, {999, 0, 1}};
    for (const From& f : from) {
        // Both outputs start at 99 to show that they are written for invalid codes too: 16 and 999
        // give kind 0 and count 1.
        uint8_t kind = 99;
        int32_t n = 99;
        // The 7 is the caller's own count. It comes back only for codes 6 and 10, which hold no
        // count themselves; code 3 still gives 15.
        FromEnginePeriod(f.code, 7, kind, n);
        EXPECT_EQ(kind, f.kind) << f.code;
        EXPECT_EQ(n, f.n) << f.code;
        EXPECT_EQ(IsEnginePeriodValid(f.code), f.code < 16) << f.code;
    }
}

TEST_F(DataReadyTest, MarketCodesBothWays) {
    EXPECT_EQ(data.MarketIDConversion(0), 1);    // id 1000
    EXPECT_EQ(data.MarketIDConversion(1), 8);    // id 2300
    EXPECT_EQ(data.MarketIDConversion(2), 3);    // id 20000
    // An index past the table is not an error here: it gives market 0's code, so callers can't use
    // the result to detect a bad index.
    EXPECT_EQ(data.MarketIDConversion(200), 1);  // beyond the count: market 0
    EXPECT_EQ(data.IndexMarketIDConversion(1), 0);
    EXPECT_EQ(data.IndexMarketIDConversion(8), 1);
    // Market 2 gave code 3 above, yet the way back does not find it; 255 is the answer for no
    // match.
    EXPECT_EQ(data.IndexMarketIDConversion(3), 255);  // no market has id 0
    EXPECT_EQ(data.IndexMarketIDConversion(26), 255);
    EXPECT_EQ(data.IndexMarketIDConversion(5), 255);  // 2000 is not loaded
    // Has to come last, because the checks above read the market table. With no market 0 left to
    // fall back on, the conversion gives 0.
    DestroyAllMarkets();
    EXPECT_EQ(data.MarketIDConversion(0), 0);  // empty table
    EXPECT_EQ(data.GetMarketCount(), 0);
}

TEST_F(DataReadyTest, MarketInfoStatusAndSessions) {
    CALC_MARKETINFO info;
    // The 0xEE bytes remain in fields the slot does not write, which the second call below relies
    // on.
    std::memset(&info, 0xEE, sizeof info);
    // The argument holds the category in its high byte and the market index in its low byte:
    // 0x0701 below is category 7 of market 1, and 0x0003 names a market that does not exist.
    ASSERT_EQ(data.GetMarketInfo(0x0000, &info), 1);
    EXPECT_STREQ(info.name, "market1000");
    EXPECT_STREQ(info.shortName, "SHA");
    EXPECT_EQ(+info.index, 0);
    EXPECT_EQ(+info.marketType, 0);
    // Session times are minutes of the day: 570 is 9 * 60 + 30, or 09:30, and 900 is 15:00.
    EXPECT_EQ(+info.sessionStart, 570);
    EXPECT_EQ(+info.sessionEnd, 900);
    EXPECT_EQ(+info.contracts, 2);  // 600000 and the unsafe code
    // A category beyond the table: name, index and type only.
    std::memset(&info, 0xEE, sizeof info);
    ASSERT_EQ(data.GetMarketInfo(0x0701, &info), 1);
    EXPECT_EQ(+info.index, 1);
    EXPECT_EQ(+info.marketType, 1);
    EXPECT_EQ(+info.sessionStart, 0xEEEE);
    EXPECT_EQ(+info.contracts, static_cast<int32_t>(0xEEEEEEEE));
    EXPECT_EQ(data.GetMarketInfo(0x0003, &info), 0);

    // An unknown market gives -1, which keeps it apart from the valid answers 0 and 1.
    EXPECT_EQ(data.GetMarketStatus(7), -1);
    for (uint8_t status : {0, 1, 3}) {
        g_Markets[1]->status = status;
        EXPECT_EQ(data.GetMarketStatus(1), 0) << int(status);
    }
    g_Markets[1]->status = 2;
    // Status 2 alone is not tied to one answer in this setup, so the minute is set as well to make
    // the result certain.
    g_Markets[1]->minuteOfDay = 0;  // outside every session
    EXPECT_EQ(data.GetMarketStatus(1), 1);

    // The total is less than the 330 minutes from 570 to 900, so callers can't derive it from the
    // session's start and end.
    EXPECT_EQ(data.GetTotalMinute(0x0000), 240);
    EXPECT_EQ(data.GetTotalMinute(0x0009), 0);
    // The time is passed as hours and minutes in decimal: 931 is 09:31, which is minute 9 * 60 +
    // 31 = 571 for MinuteToBarIndex.
    EXPECT_EQ(data.TimeToPoint(0x0000, 931), g_Markets[0]->MinuteToBarIndex(571, 0));
    char name[21];
    int32_t cat = -1;
    ASSERT_EQ(data.GetStkGruopName(0, "600001", name, &cat), 1);
    EXPECT_EQ(cat, 1);
    EXPECT_STREQ(name, "cat10");
    EXPECT_EQ(data.GetStockType(2, "XY"), 255);  // market type 9
    EXPECT_EQ(data.GetStockType(1, "cu1505"), 1);
    EXPECT_EQ(data.GetStockType(1, "nope"), 255);
    int32_t mkt = -1, type = -1;
    char code[32];
    ASSERT_EQ(data.GetCodeInfo("cu1509", &mkt, code, &type), 1);
    EXPECT_EQ(mkt, 1);
    EXPECT_STREQ(code, "cu1509");
    EXPECT_EQ(type, 1);
    // The contract exists, but the call fails when the market and code outputs are null, even with
    // the type output given.
    EXPECT_EQ(data.GetCodeInfo("cu1509", nullptr, nullptr, &type), 0);
    // Room for ten against four contracts: entry 4 stays empty, so the number of contracts ends
    // the fill before the capacity does.
    std::vector<CALC_CODEINFO> codes(10);
    ASSERT_EQ(data.GetCode(1, codes.data(), 10), 1);
    EXPECT_STREQ(codes[2].code, "TF1509");
    EXPECT_STREQ(codes[2].extName, "TF1509");
    EXPECT_EQ(+codes[3].index, 3);
    EXPECT_EQ(+codes[4].code[0], 0);  // only the four contracts
}

TEST_F(DataReadyTest, AlignBarsWithEqualAndDifferingPeriods) {
    auto bar = [](int day, double close) {
        CALC_HISDATA b;
        // Zeroing sets every byte of the record, which the memcmp of whole records below needs.
        std::memset(&b, 0, sizeof b);
        b.year = 2026, b.month = 3, b.day = static_cast<uint8_t>(day);
        b.close = close;
        return b;
    };
    const std::vector<CALC_HISDATA> first = {bar(2, 1), bar(3, 2), bar(4, 3)};
    // Equal date lists: the second series is unchanged.
    std::vector<CALC_HISDATA> same = {bar(2, 10), bar(3, 20), bar(4, 30)};
    const std::vector<CALC_HISDATA> copy = same;
    data.AlignData(first.data(), 3, 92, 7, same.data(), 3, 92, 7, 0);
    EXPECT_EQ(std::memcmp(same.data(), copy.data(), sizeof(CALC_HISDATA) * 3), 0);
    for (bool equal : {false, true}) {
        // The third element is only room. AlignData works in place and the second series grows
        // from 2 bars to the 3 of the first, so its buffer must hold as many bars as the first
        // series has.
        std::vector<CALC_HISDATA> second = {bar(2, 10), bar(4, 30), bar(4, 0)};
        // Day 3 is missing from the second series, so index 1 becomes a copy of day 2's bar dated
        // day 3, and day 4's bar moves from index 1 to index 2.
        data.AlignData(first.data(), 3, 92, 7, second.data(), 2, 92, equal ? 7 : 8, 0);
        EXPECT_DOUBLE_EQ(second[1].close, 10) << equal;  // the previous record ...
        EXPECT_EQ(+second[1].day, 3) << equal;              // ... with the first series' date
        EXPECT_EQ(+second[1].position, 1) << equal;
        // A bar put into a gap is marked as filled only when the two periods differ; with equal
        // periods the copy carries no mark.
        EXPECT_EQ(+second[1].filled, equal ? 0 : 1);
        EXPECT_DOUBLE_EQ(second[2].close, 30) << equal;
    }
    // Two second-series bars within one first-series bar merge: high, low, summed double at 52.
    std::vector<CALC_HISDATA> fine = {bar(2, 10), bar(3, 11), bar(3, 0)};
    fine[0].high = 15, fine[0].low = 8, fine[0].openInterest = 5;
    fine[1].year = 2026, fine[1].month = 3, fine[1].day = 2, fine[1].hour = 10;
    fine[1].high = 12, fine[1].low = 6, fine[1].openInterest = 7;
    std::vector<CALC_HISDATA> one = {bar(2, 0)};
    // Hour 23 puts the end of the single first-series bar after both fine bars, at hours 0 and 10
    // of the same day, so both belong to it.
    one[0].hour = 23;
    std::vector<CALC_HISDATA> out = fine;
    // The merge takes the higher high of 15 and 12, the lower low of 8 and 6, the sum 5 + 7 = 12
    // and the last close, 11. The time is that of the first series' bar.
    data.AlignData(one.data(), 1, 92, 7, out.data(), 2, 92, 6, 0);
    EXPECT_DOUBLE_EQ(out[0].high, 15);
    EXPECT_DOUBLE_EQ(out[0].low, 6);
    EXPECT_DOUBLE_EQ(out[0].openInterest, 12);
    EXPECT_DOUBLE_EQ(out[0].close, 11);
    EXPECT_EQ(+out[0].hour, 23);
}

TEST_F(DataReadyTest, ReportDataPostsOncePerNewContractAndFillsTheSides) {
    const uint32_t window = win::HandleValue(w.view);
    // The test holds its own subscription for the same window and contract, so that there is an
    // agent whose side volumes and amount can be set before the slot reads them.
    const int trend = SubscribeDataAgent(w.futures(), 3, 0, window, kSubscriberWindow);
    ASSERT_GE(trend, 0);
    GetDataAgent(trend)->volumeSideA = 300;  // buyer-initiated
    GetDataAgent(trend)->volumeSideB = 200;
    GetDataAgent(trend)->amountSum = 5000;
    REALDATA* real = GetRealRecord(w.futures());
    // Prices come out divided by 10, so 1000 and 1010 read 100 and 101. Order volumes 30 and 40
    // become 3 and 4 with the volumeDivisor of 10, while volume 12 and open interest 77 pass
    // unchanged.
    real->prevClose = 1000, real->lastPrice = 1010, real->openInterest = 77, real->volume = 12;
    real->bid[0] = {1005, 30}, real->ask[0] = {1015, 40};
    GetNameRecord(w.futures())->volumeDivisor = 10;
    CALC_REPORTDATA r;
    ASSERT_EQ(data.GetReportData(1, "cu1505", &r), 1);
    EXPECT_EQ(w.takeSubscriptionNotices(), 1);
    ASSERT_EQ(data.GetReportData(1, "cu1505", &r), 1);
    // The contract is already in realTimeSet after the first call, so asking again must not post
    // another notice; a caller that polls would otherwise flood the window.
    EXPECT_EQ(w.takeSubscriptionNotices(), 0);
    EXPECT_DOUBLE_EQ(r.prevClose, 100);
    EXPECT_DOUBLE_EQ(r.last, 101);
    EXPECT_DOUBLE_EQ(r.volume, 12);
    EXPECT_DOUBLE_EQ(r.openInterest, 77);
    EXPECT_DOUBLE_EQ(r.turnover, 500);      // futures: the trend's turnover / scale
    // The sides cross over in name: volumeSideB feeds innerVolume and volumeSideA feeds
    // outerVolume. Unequal values, 200 and 300, make a swap show.
    EXPECT_DOUBLE_EQ(r.innerVolume, 200);   // 80: direction 2
    EXPECT_DOUBLE_EQ(r.outerVolume, 300);   // 88: direction 1, 外盘
    EXPECT_FLOAT_EQ(r.bid[0], 100.5f);
    EXPECT_EQ(+r.bidVolume[0], 3);
    EXPECT_EQ(+r.askVolume[0], 4);
    ASSERT_EQ(data.GetReportData(255, "cu1509", &r), 1);
    EXPECT_EQ(w.takeSubscriptionNotices(), 1);
    EXPECT_EQ(data.realTimeSet.size(), 2u);
    EXPECT_EQ(data.GetReportData(1, "nope", &r), 0);
    // The agent is still live after the slot's calls and stops being live once the test
    // unsubscribes, so the slot neither ended this subscription nor left one of its own behind.
    EXPECT_TRUE(GetDataAgent(trend)->IsLive());  // the slot left its own subscription only
    UnsubscribeDataAgent(trend, window, kSubscriberWindow);
    EXPECT_FALSE(GetDataAgent(trend)->IsLive());
}

TEST_F(DataReadyTest, ReportDataOfAMarketOfTypeThreeHasNoOrderBook) {
    g_Markets[2]->marketInfo.marketType = 3;
    REALDATA* real = GetRealRecord(w.xy());
    real->lastPrice = 50;
    // Real orders are put in the record, so the zeros checked below can't come from an empty book.
    real->bid[0] = {49, 10};
    real->ask[0] = {51, 10};
    CALC_REPORTDATA r;
    // The marker bytes make sure that the zeros at offsets 96 to 319 were written by the slot; the
    // last price, 50 / 10 = 5.0, is still delivered.
    std::memset(&r, 0x55, sizeof r);
    ASSERT_EQ(data.GetReportData(2, "XY", &r), 1);
    EXPECT_DOUBLE_EQ(r.last, 5.0);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (int k = 96; k < 320; ++k) EXPECT_EQ(bytes[k], 0) << k;
}

TEST_F(DataReadyTest, LiveObjectsAndTheirRealTimeContracts) {
    // The fixture's own object is already registered, so the test compares against this count
    // instead of zero.
    const size_t before = CZqDataReady::LiveObjects().size();
    auto* a = new CZqDataReady(w.view);
    auto* b = new CZqDataReady(w.view);
    EXPECT_EQ(CZqDataReady::LiveObjects().size(), before + 2);
    // A null output is allowed: the contract is still recorded as a real-time one, which is all
    // this test needs.
    a->GetReportData(1, "cu1505", nullptr);
    b->GetReportData(1, "cu1509", nullptr);
    b->GetReportData(0, "600000", nullptr);
    std::set<STKMS> seen;
    CZqDataReady::ForEachRealTimeContract([&](const STKMS& s) { seen.insert(s); });
    // The pairs are market and contract index: cu1505 from a, then cu1509 and 600000 from b. The
    // walk therefore joins the sets of all live objects.
    EXPECT_EQ(seen, (std::set<STKMS>{STKMS(1, 0), STKMS(1, 1), STKMS(0, 0)}));
    delete a;
    EXPECT_EQ(CZqDataReady::LiveObjects().count(a), 0u);
    EXPECT_EQ(CZqDataReady::LiveObjects().count(b), 1u);
    delete b;
    EXPECT_EQ(CZqDataReady::LiveObjects().size(), before);
}

TEST_F(DataReadyTest, WeightsAndTheUnkeptSeries) {
    // The last argument adds one stray byte after the two 36-byte records, giving 73 bytes. The
    // count is rounded down, so the partial record is ignored.
    w.writeWeightFile("SHA", "600000", {Weight(2026, 3, 3, 10000, 0, 0, 50, 0), Weight(2026, 3, 5, 1, 2, 3, 4, 5)}, 1);
    int32_t count = -5;
    // A null buffer asks for the count alone; the caller then sizes its buffer and calls again.
    ASSERT_EQ(data.GetWeight(0, "600000", nullptr, &count), 1);
    EXPECT_EQ(count, 2);  // 73 bytes: two whole records
    std::vector<CALC_WEIGHT> out(2);
    ASSERT_EQ(data.GetWeight(0, "600000", out.data(), &count), 1);
    EXPECT_EQ(+out[1].year, 2026);
    EXPECT_EQ(+out[1].day, 5);
    EXPECT_EQ(+out[1].transfer, 5u);
    EXPECT_EQ(+out[0].dividend, 50u);
    // A missing file still returns 1 and leaves the count alone, so callers must set it beforehand
    // and can't take the flag as proof that records exist.
    count = -5;
    EXPECT_EQ(data.GetWeight(0, "600001", nullptr, &count), 1);  // no file
    EXPECT_EQ(count, -5);
    EXPECT_EQ(data.GetWeight(1, "cu1505", nullptr, &count), 0);  // not a type-0 market
    EXPECT_EQ(data.GetWeight(0, "..\\600002", nullptr, &count), 1);  // unsafe path: nothing read
    EXPECT_EQ(count, -5);

    // Four records of 172 bytes with a count of 3: the slot zeroes the first 516 bytes, returns 0
    // and keeps the count. The fourth record shows that it stops there.
    std::vector<uint8_t> zl(4 * 172, 0x5A);
    int32_t n = 3;
    EXPECT_EQ(data.GetHisZLData(0, "600000", 7, 0, zl.data(), &n, 0, 0), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(zl[3 * 172 - 1], 0);
    EXPECT_EQ(zl[3 * 172], 0x5A);
}

TEST_F(DataReadyTest, ExtendedQueriesOverTheOptionAndBondCentres) {
    // The first argument picks the group of queries and the second the field within it. Groups 1
    // to 5 are served; 0 and 6 lie outside and give 0.
    EXPECT_EQ(data.QueryExtended(0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(data.QueryExtended(6, 0, 0, 0, 0, 0, 0, 0), 0);
    double rate = -1;
    // Group 4 takes its output pointer in the third argument, where the other groups expect a
    // market index. A null pointer there still counts as success.
    EXPECT_EQ(data.QueryExtended(4, 0, reinterpret_cast<intptr_t>(&rate), 0, 0, 0, 0, 0), 1);
    EXPECT_DOUBLE_EQ(rate, 0.0);
    EXPECT_EQ(data.QueryExtended(4, 0, 0, 0, 0, 0, 0, 0), 1);
    int32_t v = -1;
    const auto cu = reinterpret_cast<intptr_t>("cu1505");
    EXPECT_EQ(data.QueryExtended(5, 0, 1, cu, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 100);
    EXPECT_EQ(data.QueryExtended(5, 1, 1, cu, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(data.QueryExtended(5, 2, 1, cu, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 0);

    // Bonds.
    BondsDataCenter* bonds = GetBondsDataCenter();
    ASSERT_NE(bonds, nullptr);
    BondsCalculator* calc = CalcCenter::GetInstance()->GetBonds();
    BondData bond;
    bond.stk = w.bond();
    std::snprintf(bond.name, sizeof bond.name, "21国债15");
    bond.issueDate = 20210101, bond.valueDate = 20210101, bond.maturityDate = 20310101;
    bond.daysToMaturity = 1500, bond.termYears = 10, bond.couponRate = 3.0, bond.interestMethod = 2;
    bond.couponsPerYear = 1, bond.faceValue = 100, bond.accruedInterest = 1.25, bond.presentValue = 99.5;
    bond.bondValue[1] = 1.1;
    // The maps are filled directly, and before any query, because the slots look the records up by
    // contract at the time of the call.
    bonds->bonds[w.bond()] = bond;
    BondData notional = bond;
    notional.stk = w.bondFutures();
    bonds->bonds[w.bondFutures()] = notional;
    bonds->conversionFactors[w.bond()][w.bondFutures()] = 1.0234;
    // The bond's price has three implied decimals, so 100500 reads as 100.5.
    GetRealRecord(w.bond())->lastPrice = 100500;
    const auto bc = reinterpret_cast<intptr_t>("019547");
    double d = -1;
    const auto pd = reinterpret_cast<intptr_t>(&d);
    // Taken from the same calculator the slot uses, so this checks the price passed in and the
    // step to percent, not the yield formula itself.
    const double yield = calc->GetYield(bond, 100.5) * 100;
    // The September contract is the only TF futures: the factor for "09"; none for "03".
    ASSERT_EQ(BondsDataCenter::FindFuturesContract("TF", "09"), w.bondFutures());
    struct Case {
        intptr_t field;
        int result;
        double value;
    } cases[] = {{21, 1, 100.5}, {20, 1, 101.75}, {22, 1, yield}, {30, 1, 0.0}, {34, 1, 0.0},
                 {33, 1, 1.1},   {42, 1, 1.0234}, {40, 1, 0.0},   {25, 1, 99.5}, {9, 1, 1500}, {8, 1, 3.0}};
    for (const Case& c : cases) {
        // Resetting to -1 keeps the value of the previous field from passing for this one.
        d = -1;
        EXPECT_EQ(data.QueryExtended(1, c.field, 0, bc, pd, 0, 0, 0), c.result) << c.field;
        EXPECT_NEAR(d, c.value, 1e-9) << c.field;
    }
    EXPECT_EQ(data.QueryExtended(1, 44, 0, bc, pd, 0, 0, 0), 0);
    // The type behind the output pointer depends on the field: dates such as field 2 are written
    // as 32-bit integers, the fields in the table above as doubles. A wrong pointer type is not
    // caught by the compiler, as everything is passed as intptr_t.
    EXPECT_EQ(data.QueryExtended(1, 2, 0, bc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 20210101);
    d = -1;
    // Field 45 shifts the arguments: the fifth is the futures contract's market index, the sixth
    // its code and the seventh the output. An unknown code, as in the next call, fails and leaves
    // the output as it was.
    EXPECT_EQ(data.QueryExtended(1, 45, 0, bc, 1, reinterpret_cast<intptr_t>("TF1509"), pd, 0), 1);
    EXPECT_DOUBLE_EQ(d, 1.0234);
    d = -1;
    EXPECT_EQ(data.QueryExtended(1, 45, 0, bc, 1, reinterpret_cast<intptr_t>("TF9999"), pd, 0), 0);
    EXPECT_DOUBLE_EQ(d, -1);
    // The contract of field 45 named in market index 0: a4 is 0 and still a market, not a
    // missing output.
    bonds->conversionFactors[w.bond()][w.stock()] = 0.9876;
    EXPECT_EQ(data.QueryExtended(1, 45, 0, bc, 0, reinterpret_cast<intptr_t>("600000"), pd, 0), 1);
    EXPECT_DOUBLE_EQ(d, 0.9876);
    d = -1;
    EXPECT_EQ(data.QueryExtended(1, 45, 0, bc, 0, reinterpret_cast<intptr_t>("600000"), 0, 0), 0);
    // Every other field still needs its output.
    EXPECT_EQ(data.QueryExtended(1, 21, 0, bc, 0, 0, 0, 0), 0);
    // Bond futures (category 102) take the notional yield.
    GetRealRecord(w.bondFutures())->lastPrice = 98000;
    EXPECT_EQ(data.QueryExtended(1, 22, 1, reinterpret_cast<intptr_t>("TF1509"), pd, 0, 0, 0), 1);
    EXPECT_NEAR(d, calc->GetNotionalYield(notional, 98.0) * 100, 1e-12);
    // No last and no reference price: no yield.
    GetRealRecord(w.bondFutures())->lastPrice = 0;
    EXPECT_EQ(data.QueryExtended(1, 22, 1, reinterpret_cast<intptr_t>("TF1509"), pd, 0, 0, 0), 0);

    CALC_BONDINFO info;
    ASSERT_EQ(data.GetBondInfo(0, "019547", &info), 1);
    EXPECT_EQ(+info.marketId, 1000);
    EXPECT_STREQ(info.name, "21国债15");
    EXPECT_EQ(+info.maturityDate, 20310101);
    EXPECT_FLOAT_EQ(info.price2, 100.0f);
    EXPECT_FLOAT_EQ(info.couponRate, 3.0f);
    EXPECT_EQ(+info.daysToMaturity, 1500);
    EXPECT_EQ(+info.isFuture, 0);
    ASSERT_EQ(data.GetBondInfo(1, "TF1509", &info), 1);
    EXPECT_EQ(+info.isFuture, 1);
    // The record alone is not enough: the contract's own category is checked as well, so this call
    // has to fail although a bond is stored.
    bonds->bonds[w.stock()] = bond;  // a record for a contract of another category
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(data.GetBondInfo(0, "600000", &info), 0);
    EXPECT_EQ(+info.issueDate, 0);  // cleared first

    // Dates: a bond gives its own figures; dated contracts their last trading days.
    EXPECT_EQ(data.QueryExtended(2, 2, 0, bc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 20310101);
    EXPECT_EQ(data.QueryExtended(2, 1, 0, bc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 1500);
    CommonCalculator* common = CalcCenter::GetInstance()->GetCommon();
    const PACKED_DATETIME last = common->GetLastTradingDay(2300, "TF1509", false);
    ASSERT_EQ(+last.year, 2015u);
    ASSERT_EQ(+last.month, 9u);
    // The bars further down are dated 5 and 20 September and have to fall on either side of this
    // day, so the range is asserted before they are used.
    ASSERT_TRUE(last.day > 5 && last.day < 20);
    const auto tf = reinterpret_cast<intptr_t>("TF1509");
    EXPECT_EQ(data.QueryExtended(2, 1, 1, tf, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    // Both end days count, hence the added one: a contract whose last day is today has 1 day left.
    EXPECT_EQ(v, calc->DaysBetweenPackedDates(BondsCalculator::Today(), last) + 1);
    EXPECT_EQ(data.QueryExtended(2, 2, 1, tf, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, static_cast<int32_t>(PackedToYmd(last)));
    std::vector<CALC_HISDATA> bars(3);
    std::memset(bars.data(), 0, bars.size() * sizeof(CALC_HISDATA));
    const int dates[3][3] = {{2015, 9, 5}, {2015, 9, 20}, {2015, 10, 1}};
    for (int k = 0; k < 3; ++k) {
        bars[k].year = static_cast<uint16_t>(dates[k][0]);
        bars[k].month = static_cast<uint8_t>(dates[k][1]);
        bars[k].day = static_cast<uint8_t>(dates[k][2]);
    }
    // Before the month's last trading day: this year's contract; after it: next year's.
    const PACKED_DATETIME rolled[3] = {last, common->GetLastTradingDay(2300, "TF1609", false),
                                       common->GetLastTradingDay(2300, "TF1609", false)};
    int32_t days[4] = {-1, -1, -1, -1};
    // Field 3 takes an array of bars, their count and an array for the results, and gives each bar
    // the days left from its own date. Field 4 below takes the same arguments and gives the last
    // trading day itself as a yyyymmdd number.
    ASSERT_EQ(data.QueryExtended(2, 3, 1, tf, reinterpret_cast<intptr_t>(bars.data()), 3,
                                 reinterpret_cast<intptr_t>(days), 0),
              1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(days[k], calc->DaysBetweenPackedDates(PACKED_DATETIME::Make(dates[k][0], dates[k][1], dates[k][2]),
                                                        rolled[k]) + 1)
            << k;
    // On 20 September 2015 that year's contract has ended, so the count runs to September 2016;
    // without the roll it would be negative.
    EXPECT_GT(days[1], 300);
    // Three bars were passed, so the fourth element must keep its marker.
    EXPECT_EQ(days[3], -1);
    ASSERT_EQ(data.QueryExtended(2, 4, 1, tf, reinterpret_cast<intptr_t>(bars.data()), 3,
                                 reinterpret_cast<intptr_t>(days), 0),
              1);
    EXPECT_EQ(days[0], static_cast<int32_t>(PackedToYmd(last)));
    // Splits yyyymmdd: dividing by 10000 leaves the year, and the remainder divided by 100 leaves
    // the month.
    EXPECT_EQ(days[1] / 10000, 2016);
    EXPECT_EQ(days[1] % 10000 / 100, 9);

    // Options.
    OptionsData opt;
    opt.categoryType = 110;
    opt.callPutSign = -1;
    opt.strikeRaw = 46000, opt.strikeDivisor = 1, opt.exerciseRatio = 10, opt.exerciseStyle = 1;
    opt.expiryDate = PACKED_DATETIME::Make(2015, 8, 7);
    // cu1509 is turned into an option by its record in this map, and the next line makes cu1505
    // its underlying. Both entries are needed, as field 0 below reads the link.
    GetOptionsDataCenter()->optionsData[w.futures2()] = opt;
    GetOptionsDataCenter()->underlyingOf[w.futures2()] = w.futures();
    const auto oc = reinterpret_cast<intptr_t>("cu1509");
    EXPECT_EQ(data.QueryExtended(3, 1, 1, oc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 2);  // futures option
    EXPECT_EQ(data.QueryExtended(3, 3, 1, oc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    // The stored sign and the reported code differ: a callPutSign of -1 is a call and comes out as
    // 0.
    EXPECT_EQ(v, 0);  // call
    EXPECT_EQ(data.QueryExtended(3, 2, 1, oc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(data.QueryExtended(3, 4, 1, oc, pd, 0, 0, 0), 1);
    EXPECT_DOUBLE_EQ(d, 46000);
    EXPECT_EQ(data.QueryExtended(3, 5, 1, oc, pd, 0, 0, 0), 1);
    EXPECT_DOUBLE_EQ(d, 10);
    EXPECT_EQ(data.QueryExtended(3, 6, 1, oc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 1);
    EXPECT_EQ(v, 20150807);
    // Field 0 writes text, so it needs a character buffer in place of the integer or double the
    // other fields use.
    char under[32] = {};
    EXPECT_EQ(data.QueryExtended(3, 0, 1, oc, reinterpret_cast<intptr_t>(under), 0, 0, 0), 1);
    EXPECT_STREQ(under, "cu1505");
    EXPECT_EQ(data.QueryExtended(3, 9, 1, oc, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 0);
    EXPECT_EQ(data.QueryExtended(3, 1, 1, cu, reinterpret_cast<intptr_t>(&v), 0, 0, 0), 0);  // not an option
}

}  // namespace
