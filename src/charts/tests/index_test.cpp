/*
 * Checks how formula indicators get their bars, calculate and hand values to their lines. The
 * fixture writes day bars and a weight file into a test world and loads them through a chart
 * model; from there a calculation goes through CZqIndex2::Calculate, or the bar callback of
 * CZqDataReady is called directly. SetIndex has to choose a formula before Calculate, which leaves
 * an output array that the lines point into until Reset or the next calculation. The adjustment
 * modes, the colour table and the formula table are shared by the whole process, so tests set them
 * right before the call that reads them.
 */
#include "charts/index2.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "charts/dataready.h"
#include "charts/klinemodel.h"
#include "formula/formula.h"
#include "marketdata/dataagent.h"
#include "public/utildata.h"
#include "support/chartworld.h"

using chartworld::DayBar;
using chartworld::Weight;

namespace {

// A loaded day chart with forward adjustment: eight bars from 2 to 9 March, prices in hundredths.
// Open, high and low are fixed offsets from the close, so each expected field follows from closes
// alone: bar 1 closes at 1030 and therefore opens at 1025, with a high of 1050 and a low of 1010.
class IndicatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<KLINE_REC> bars;
        const int32_t closes[] = {1000, 1030, 1010, 1080, 1100, 1050, 1120, 1150};
        for (int i = 0; i < 8; ++i)
            bars.push_back(DayBar(2026, 3, 2 + i, closes[i] - 5, closes[i] + 20, closes[i] - 20, closes[i], 100 + i,
                                  40 + i, 1000.5f + i));
        w.writeDayFile("SHA", "600000", bars);
        // 1 bonus share per 10 on the 5th bar's day: the first four bars are adjusted forward.
        w.writeWeightFile("SHA", "600000", {Weight(2026, 3, 6, 10000, 0, 0, 0, 0)});
        model.contract = w.stock();
        model.periodTag = 8;
        model.exRightsChoice = 1;
        // The order matters: LoadBars adjusts with the records LoadWeights has read and takes its
        // bars from the agent that SubscribeAgents sets up, so it comes last.
        model.LoadWeights();
        model.SubscribeAgents(0, false);
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can index
        // model.Bars without checking again.
        ASSERT_TRUE(model.LoadBars(false, true, 0));
        ids = GetNameRecord(w.stock());
    }

    // Declared before model because model is built from w.view; members are destroyed in reverse
    // order, so the world outlives the model.
    chartworld::World w;
    KLineModel model{w.view};
    const IDS* ids = nullptr;
};

TEST_F(IndicatorTest, MovingAverageOfTheAdjustedClosesThroughTheEngine) {
    // Forward adjustment applies the events later than a bar and cuts the fraction: 909.09 becomes
    // 909. Bar 4 falls on the event's own day and keeps its 1100.
    ASSERT_EQ(model.Bars[0].close, 909);  // 1000 x 10 / 11
    ASSERT_EQ(model.Bars[4].close, 1100);
    ASSERT_TRUE(model.SetPaneIndicator(0, "MA"));
    CZqIndex2* ma = model.Panes[0];
    EXPECT_EQ(ma->GetLineCount(), 4);
    // 7 with 1 is the day period; the last argument says whether the indicators chained through
    // next are calculated too.
    ma->Calculate(w.view, 7, 1, ids, false);
    ASSERT_EQ(ma->valueCount, 8u);
    const CZqIndexLine* ma5 = ma->GetLine(0);
    // Index 4 is the first with five closes behind it. There the adjusted closes 909, 936, 918,
    // 981 and 1100 give 48.44 / 5 = 9.688, while the raw ones checked below give 52.20 / 5 =
    // 10.44.
    for (int i = 4; i < 8; ++i) {
        double sum = 0;
        for (int k = i - 4; k <= i; ++k) sum += model.Bars[k].close / 100.0;
        EXPECT_NEAR(ma5->GetValue(0, i)->number(), sum / 5, 1e-9) << i;
    }
    // An index equal to the bar count gives the empty value, not a null pointer, so the result can
    // be dereferenced.
    EXPECT_TRUE(ma5->GetValue(0, 8)->empty());
    // Unadjusted, the first value changes.
    ExRightsMode = 0;
    // The model is not reloaded: Calculate fetches bars under the mode set at that moment, and
    // ma5, taken earlier, stays valid because the line objects survive a recalculation.
    ma->Calculate(w.view, 7, 1, ids, false);
    EXPECT_NEAR(ma5->GetValue(0, 4)->number(), (10.00 + 10.30 + 10.10 + 10.80 + 11.00) / 5, 1e-9);
}

TEST_F(IndicatorTest, TheBarSlotFillsEveryFieldAndStopsAtTheCapacity) {
    CZqDataReady data(w.view);
    std::vector<CALC_HISDATA> out(8);
    // The fill pattern exposes a field that the callback leaves unwritten: the fields expected to
    // be 0 would still hold 0xAB bytes.
    std::memset(out.data(), 0xAB, out.size() * sizeof(CALC_HISDATA));
    int32_t count = -1;
    // The 8 after the count pointer is the capacity of out, and the final 1 asks for forward
    // adjustment whatever the chart's mode is.
    ASSERT_EQ(data.GetHisDayData(0, "600000", 7, 0, out.data(), &count, 8, 0, 1), 1);
    ASSERT_EQ(count, 8);
    const CALC_HISDATA& b = out[1];
    // EXPECT_EQ takes references. The plus passes a promoted copy instead of a reference into a
    // 92-byte record, whose fields cannot all be aligned across an array, and makes byte fields
    // print as numbers.
    EXPECT_EQ(+b.year, 2026);
    EXPECT_EQ(+b.month, 3);
    EXPECT_EQ(+b.day, 3);
    EXPECT_EQ(+b.hour, 0);
    EXPECT_EQ(+b.minute, 0);
    EXPECT_EQ(+b.zero, 0);
    EXPECT_EQ(+b.filled, 0);
    EXPECT_EQ(+b.position, 1);
    EXPECT_DOUBLE_EQ(b.close, 9.36);   // 1030 x 10 / 11 = 936
    EXPECT_DOUBLE_EQ(b.open, 9.31);    // 1025 -> 931
    EXPECT_DOUBLE_EQ(b.high, 9.54);    // 1050 -> 954
    EXPECT_DOUBLE_EQ(b.low, 9.18);     // 1010 -> 918
    EXPECT_DOUBLE_EQ(b.volume, 101);
    EXPECT_DOUBLE_EQ(b.openInterest, 41);
    EXPECT_DOUBLE_EQ(b.amount, 1001.5);  // the bar's amount, not open interest again
    for (uint8_t s : b.settle) EXPECT_EQ(s, 0);  // market type 0
    EXPECT_DOUBLE_EQ(b.extra1, 0);
    EXPECT_DOUBLE_EQ(b.extra2, 0);
    EXPECT_DOUBLE_EQ(out[5].close, 10.50);  // after the event: untouched

    // Capacity 3: three records written, the fourth untouched; the count follows.
    std::memset(out.data(), 0xAB, out.size() * sizeof(CALC_HISDATA));
    ASSERT_EQ(data.GetHisDayData(0, "600000", 7, 0, out.data(), &count, 3, 0, 0), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&out[3])[0], 0xAB);
    // Mode 0 takes the chart's mode; with none set the bars stay raw.
    CallbackExRightsMode = 0;
    ASSERT_EQ(data.GetHisDayData(0, "600000", 7, 0, out.data(), &count, 8, 0, 0), 1);
    EXPECT_DOUBLE_EQ(out[0].close, 10.00);
    // Backward adjustment raises bars from the event's day on, so bar 4, untouched in mode 1, now
    // changes: 1100 x 11 / 10 = 1210.
    CallbackExRightsMode = 2;
    ASSERT_EQ(data.GetHisDayData(0, "600000", 7, 0, out.data(), &count, 8, 0, 0), 1);
    EXPECT_DOUBLE_EQ(out[4].close, 12.10);  // 1100 raised by 1.1
    // A null array still reports the number of bars; an unknown contract gives 0.
    ASSERT_EQ(data.GetHisDayData(0, "600000", 7, 0, nullptr, &count, 0, 0, 0), 1);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(data.GetHisDayData(0, "999999", 7, 0, out.data(), &count, 8, 0, 0), 0);
}

// The counterpart of the zero settlement bytes above: market 1 is of type 1, so the bar's
// settlement price is passed on.
TEST_F(IndicatorTest, SettlementBytesFollowTheMarketType) {
    KLINE_REC bar = DayBar(2026, 3, 2, 100, 120, 90, 110);
    bar.settlement = 115;
    w.writeDayFile("SQS", "cu1505", {bar});
    CZqDataReady data(w.view);
    CALC_HISDATA out[1];
    int32_t count = 0;
    ASSERT_EQ(data.GetHisDayData(1, "cu1505", 7, 0, out, &count, 1, 0, 0), 1);
    ASSERT_EQ(count, 1);
    double settle;
    // The settlement is declared as raw bytes, so it is copied into a double rather than read
    // through a cast pointer, which could break alignment and aliasing rules.
    std::memcpy(&settle, out[0].settle, 8);
    EXPECT_DOUBLE_EQ(settle, 11.5);  // type 1: divided by the scale of 10
}

// Line i is tied to record i of one contiguous output array, in the order the formula names its
// results.
TEST_F(IndicatorTest, ThreeLinesBindToTheFirstThreeRecords) {
    const int no = formula_test::AddFormula("T3LINES", "LA:CLOSE;\r\nLB:OPEN;\r\nLC:HIGH;");
    ASSERT_GT(no, 0);
    CZqIndex2 ind;
    ASSERT_TRUE(ind.SetIndex(no));
    ASSERT_EQ(ind.GetLineCount(), 3);
    ind.Calculate(w.view, 7, 1, ids, false);
    ASSERT_NE(ind.output, nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ind.GetLine(i)->GetRecord(), ind.output + i) << i;
    EXPECT_EQ(+ind.valueCount, static_cast<uint32_t>(qfo_count(ind.output)));
    EXPECT_EQ(+ind.contract, ids);
    // Again: the first output is released before the second is made; the lines follow it.
    ind.Calculate(w.view, 7, 1, ids, false);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ind.GetLine(i)->GetRecord(), ind.output + i) << i;
        // Bar 7 lies after the event, so its raw prices hold in forward mode: close 1150, open
        // 1145 and high 1170.
        EXPECT_NEAR(ind.GetLine(i)->GetValue(0, 7)->number(), i == 0 ? 11.50 : i == 1 ? 11.45 : 11.70, 1e-9);
    }
    // Reset drops the output and unbinds the lines but keeps the line objects; GetLine still
    // returns them, now with a null record.
    ind.Reset(false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ind.GetLine(i)->GetRecord(), nullptr);
    EXPECT_EQ(+ind.output, nullptr);
    EXPECT_EQ(+ind.valueCount, 0u);
}

TEST_F(IndicatorTest, IndicatorsOfOneScopeShareTheBarsOfTheirPeriodAndModeAndAskTheirOwnCallback) {
    // DYNAINFO makes the formula ask for a quote as well as bars, which lets the test tell shared
    // bars from callbacks that must stay separate.
    const int no = formula_test::AddFormula("TSHARED", "X:CLOSE;\r\nY:DYNAINFO(7);");
    ASSERT_GT(no, 0);
    CZqIndex2 adjusted, again, raw, minutes;
    for (CZqIndex2* ind : {&adjusted, &again, &raw, &minutes}) ASSERT_TRUE(ind->SetIndex(no));
    {
        // Bars are shared while this object lives, which is why it sits in a block of its own: the
        // calculation after the block has to fetch again.
        CZqIndex2::SharedInputScope scope;
        // The mode is switched inside one scope on purpose. If the shared bars were found by
        // contract and period alone, raw would receive the adjusted 9.09 instead of 10.00.
        ExRightsMode = 1;
        adjusted.Calculate(w.view, 7, 1, ids, false);
        again.Calculate(w.view, 7, 1, ids, false);
        minutes.Calculate(w.view, 6, 5, ids, false);  // another period: no minute bars here
        ExRightsMode = 0;
        raw.Calculate(w.view, 7, 1, ids, false);  // another mode: the raw bars
    }
    ASSERT_EQ(adjusted.valueCount, 8u);
    ASSERT_EQ(again.valueCount, 8u);
    ASSERT_EQ(raw.valueCount, 8u);
    EXPECT_EQ(minutes.valueCount, 0u);
    EXPECT_NEAR(adjusted.GetLine(0)->GetValue(0, 0)->number(), 9.09, 1e-9);
    EXPECT_NEAR(raw.GetLine(0)->GetValue(0, 0)->number(), 10.00, 1e-9);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(again.GetLine(0)->GetValue(0, i)->number(), adjusted.GetLine(0)->GetValue(0, i)->number()) << i;
    // Each asked the quote through its own callback, which keeps the contract for the push.
    for (CZqIndex2* ind : {&adjusted, &again, &raw})
        EXPECT_EQ(ind->dataReady->realTimeSet.count(STKMS(w.stock())), 1u);
    // Once the scope ended, the next calculation fetches the bars again and sees a change.
    CDataAgent* agent = GetDataAgent(model.BarAgent);
    ASSERT_TRUE(agent && agent->records);
    // The change goes into the agent's records, the source of the next fetch, and not into the
    // model's own copy. 1150 + 100 reads as 12.50.
    static_cast<KLINE_REC*>(agent->records)[7].close += 100;
    again.Calculate(w.view, 7, 1, ids, false);
    EXPECT_NEAR(again.GetLine(0)->GetValue(0, 7)->number(), 12.50, 1e-9);
    static_cast<KLINE_REC*>(agent->records)[7].close -= 100;
}

TEST_F(IndicatorTest, CalculationsThatStopLeaveNoValues) {
    // An unknown number.
    CZqIndex2 unknown;
    // The rejected number is still stored, but no lines are made. From then on the getters answer
    // with null, 0 or -1 and Calculate returns without an output, so callers may use such an
    // object.
    EXPECT_FALSE(unknown.SetIndex(9999));
    EXPECT_EQ(+unknown.indexNo, 9999);
    EXPECT_EQ(+unknown.lines, nullptr);
    EXPECT_EQ(unknown.GetIndexDesc(), nullptr);
    EXPECT_EQ(unknown.GetDescription(), nullptr);
    EXPECT_EQ(unknown.GetTitle(), nullptr);
    EXPECT_EQ(unknown.GetPlacement(), 0);
    EXPECT_EQ(unknown.GetParamCount(), 0);
    EXPECT_EQ(unknown.GetParamName(0), nullptr);
    EXPECT_EQ(unknown.GetParamType(0), -1);
    EXPECT_FALSE(unknown.IsPeriodSupported(7, 1));
    unknown.Calculate(w.view, 7, 1, ids, false);
    EXPECT_EQ(+unknown.valueCount, 0u);
    EXPECT_EQ(+unknown.output, nullptr);

    // A period without engine code (13): stops before any calculation object.
    CZqIndex2 ma;
    ASSERT_TRUE(ma.SetIndex(_QFCalc_GetIndexNo("MA")));
    EXPECT_EQ(ToEnginePeriod(3, 0), 13);
    ma.Calculate(w.view, 3, 0, ids, false);
    EXPECT_EQ(+ma.valueCount, 0u);
    EXPECT_EQ(+ma.output, nullptr);
    // SetIndex has already made the line objects, so GetLine gives a line here, though no record
    // is bound to it.
    EXPECT_EQ(ma.GetLine(0)->GetRecord(), nullptr);

    // A formula not usable at the day period (availability 2); its chain is not computed either.
    const int no = formula_test::AddFormula("NODAY", "X:CLOSE;");
    ASSERT_GT(no, 0);
    // availability is indexed by engine period, so slot 7 blocks the day period and leaves minutes
    // usable. The formula was added by this test, so changing its table entry leaves the stock
    // formulas alone.
    const_cast<QFCALC_INDEXINFO*>(_QFCalc_GetIndexByNo(no))->availability[7] = 2;
    CZqIndex2 head;
    ASSERT_TRUE(head.SetIndex(no));
    head.next = new CZqIndex2;
    ASSERT_TRUE(head.next->SetIndex(_QFCalc_GetIndexNo("MA")));
    EXPECT_FALSE(head.IsPeriodSupported(7, 1));
    // The final true asks for the chain as well, yet the head's stop also ends the walk: next
    // stays without values although MA itself supports the day period.
    head.Calculate(w.view, 7, 1, ids, true);
    EXPECT_EQ(+head.valueCount, 0u);
    EXPECT_EQ(head.next->valueCount, 0u);
    head.Calculate(w.view, 6, 5, ids, true);  // usable at 5 minutes: both run (no bars: 0 values)
    EXPECT_NE(head.output, nullptr);
    EXPECT_NE(head.next->output, nullptr);

    // An any-minute chart: code 6 and the callback's period count 7.
    EXPECT_EQ(ToEnginePeriod(6, 7), 6);
    ma.Calculate(w.view, 6, 7, ids, false);
    ASSERT_NE(ma.dataReady, nullptr);
    EXPECT_EQ(ma.dataReady->periodCount, 7);
}

TEST(IndicatorTables, AssignLineColorsWrapsAfterEightColours) {
    // Each slot gets a colour that names its index, so the colours read back show which slots were
    // used.
    for (int i = 0; i < kUserColorCount; ++i) SystemColorTable[i] = 0x100 + i;
    chartworld::World w;
    // Nine automatic lines over a chain of three: a 4-line, a 4-line and a 1-line formula.
    const IDS* ids = GetNameRecord(w.stock());
    w.writeDayFile("SHA", "600000", {DayBar(2026, 3, 2, 1, 2, 1, 2)});
    CZqIndex2 a;
    ASSERT_TRUE(a.SetIndex(_QFCalc_GetIndexNo("MA")));
    a.next = new CZqIndex2;
    ASSERT_TRUE(a.next->SetIndex(_QFCalc_GetIndexNo("EMA")));
    a.next->next = new CZqIndex2;
    ASSERT_TRUE(a.next->next->SetIndex(_QFCalc_GetIndexNo("BBI")));
    // The chain is calculated first because a line without a record answers -1 for its colour.
    a.Calculate(w.view, 7, 1, ids, true);
    int c = 3;
    // Each call returns the slot for the next indicator. Starting at 3, the eight lines of MA and
    // EMA take slots 3 to 10, the ninth line wraps to 3, and 4 comes back.
    for (CZqIndex2* ind = &a; ind; ind = ind->next) c = ind->AssignLineColors(c);
    EXPECT_EQ(c, 4);
    std::vector<int32_t> got;
    for (CZqIndex2* ind = &a; ind; ind = ind->next)
        for (CZqIndexLine* l = ind->lines; l; l = l->next) got.push_back(l->GetColor());
    const std::vector<int32_t> want = {0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A, 0x103};
    EXPECT_EQ(got, want);
    // The table is global, so it is cleared for the tests that follow.
    for (int i = 0; i < kUserColorCount; ++i) SystemColorTable[i] = 0;
}

TEST(IndicatorTables, ReferenceValuesKeepOneEntryPerValueAndAtMostSixteen) {
    CZqIndex2 ind;
    EXPECT_TRUE(ind.AddRefValue(2.5, 1));
    EXPECT_TRUE(ind.AddRefValue(2.5, 1));
    EXPECT_EQ(+ind.refLineCount, 1u);
    // Fifteen new values, 11 to 25, join the 2.5 that was stored once despite two calls. That
    // fills the sixteen places, so 99 is refused and index 16 gives null.
    for (int i = 1; i < 16; ++i) EXPECT_TRUE(ind.AddRefValue(10.0 + i, 0));
    EXPECT_EQ(+ind.refLineCount, 16u);
    EXPECT_FALSE(ind.AddRefValue(99.0, 2));
    EXPECT_EQ(+ind.refLineCount, 16u);
    EXPECT_EQ(ind.GetRefLine(16), nullptr);
    ASSERT_NE(ind.GetRefLine(0), nullptr);
    EXPECT_EQ(ind.GetRefLine(0)->decimals, 1u);
    EXPECT_DOUBLE_EQ(ind.GetRefLine(0)->value, 2.5);
}

TEST(IndicatorTables, VariantComparisonsDecideByTheOtherType) {
    _qfvariant i3, d3, text, empty, zero, one;
    i3.rawSetInt(3);
    // Differs from 3 by 1e-9, which the comparison must still treat as equal, from either side.
    d3.rawSetDouble(3.000000001);
    text.rawSetText(qfv_text_new("abc", 3));
    zero.rawSetInt(0);
    one.rawSetInt(1);
    EXPECT_TRUE(i3 == &d3);
    EXPECT_TRUE(d3 == &i3);
    // Text against an integer fits neither operator, so !(a == b) must not be used in place of a
    // != b.
    EXPECT_FALSE(text == &one);
    EXPECT_FALSE(text != &one);
    // Decided by the other value: an integer 0 differs from the empty value, while the empty
    // value compared with an integer fits neither operator.
    EXPECT_TRUE(zero != &empty);
    EXPECT_FALSE(zero == &empty);
    EXPECT_FALSE(empty == &zero);
    EXPECT_FALSE(empty != &zero);
    EXPECT_TRUE(empty == &empty);
    _qfvariant copy = text;
    EXPECT_TRUE(copy == &text);
    const int32_t live = qfv_live_text_blocks().load();
    // The destructor is run by hand to drop the reference early. The placement new then puts a
    // valid empty value in its place, because the destructor runs again at the end of the scope.
    copy.~_qfvariant();
    new (&copy) _qfvariant();
    EXPECT_EQ(qfv_live_text_blocks().load(), live);  // an earlier copy only drops its reference
}

TEST(IndicatorTables, UsesContractComparesMarketAndExactCode) {
    chartworld::World w;
    CZqIndex2 plain;
    ASSERT_TRUE(plain.SetIndex(_QFCalc_GetIndexNo("MA")));
    // MA names no contracts, so the answer is false for any contract.
    EXPECT_FALSE(plain.UsesContract(w.stock()));
    const int no = formula_test::AddFormula("USESCU", "X:CLOSE;");
    ASSERT_GT(no, 0);
    QFCALC_INDEXINFO* info = const_cast<QFCALC_INDEXINFO*>(_QFCalc_GetIndexByNo(no));
    info->contractCount = 1;
    info->contracts[0].market = 1;
    // The copy below brings six characters without a terminator; the zeros written here end the
    // code.
    std::memset(info->contracts[0].code, 0, sizeof info->contracts[0].code);
    std::memcpy(info->contracts[0].code, "cu1505", 6);
    CZqIndex2 foreign;
    ASSERT_TRUE(foreign.SetIndex(no));
    EXPECT_TRUE(foreign.UsesContract(w.futures()));
    EXPECT_FALSE(foreign.UsesContract(w.futures2()));
    EXPECT_FALSE(foreign.UsesContract(w.stock()));
    // Changing the table after SetIndex still changes the answer, so the indicator reads the
    // formula's entry at each call and keeps no copy of the code.
    std::memcpy(info->contracts[0].code, "CU1505", 6);
    EXPECT_FALSE(foreign.UsesContract(w.futures()));  // case counts
}

}  // namespace

namespace {

TEST(IndicatorLine, ALineWithoutRecordAndValuesWrittenIntoTheOutput) {
    CZqIndexLine none;
    EXPECT_EQ(none.GetStyle(), 1);
    EXPECT_FALSE(none.IsVisible());
    EXPECT_EQ(none.GetWidth(), 0);
    EXPECT_EQ(none.GetFontSize(), 255);
    EXPECT_EQ(none.GetDecimals(), 0);
    EXPECT_EQ(none.GetName(), nullptr);
    EXPECT_EQ(none.GetColor(), -1);
    // Compares addresses: a missing value is the one shared empty value, so callers get a readable
    // object and must not write to it.
    EXPECT_EQ(none.GetValue(0, 0), CZqIndexLine::EmptyValue());

    chartworld::World w;
    w.writeDayFile("SHA", "600000", {DayBar(2026, 3, 2, 1, 2, 1, 2), DayBar(2026, 3, 3, 1, 2, 1, 3)});
    CZqIndex2 ind;
    ASSERT_TRUE(ind.SetIndex(_QFCalc_GetIndexNo("MA")));
    ind.Calculate(w.view, 7, 1, GetNameRecord(w.stock()), false);
    ASSERT_EQ(ind.valueCount, 2u);
    CZqIndexLine* line = ind.lines;
    line->GetRecord()->decimals = 11;
    // Decimals above 10 fall back to 2, while 10 itself is still accepted.
    EXPECT_EQ(line->GetDecimals(), 2);
    line->GetRecord()->decimals = 10;
    EXPECT_EQ(line->GetDecimals(), 10);
    EXPECT_EQ(line->GetValue(0, 2), CZqIndexLine::EmptyValue());  // i = n
    EXPECT_EQ(line->GetValue(1, 0), CZqIndexLine::EmptyValue());  // an array the record lacks
    const int32_t live = qfv_live_text_blocks().load();
    _qfvariant text;
    text.rawSetText(qfv_text_new("up", 2));
    // SetValue writes into the output record and takes its own reference to the text. Index 5 lies
    // beyond the two values and is ignored.
    line->SetValue(0, 1, text);
    line->SetValue(0, 5, text);  // beyond n: nothing
    EXPECT_STREQ(line->GetValue(0, 1)->text(), "up");
    // Dropping the local reference first leaves the output as the only holder, so the count of
    // live + 1 proves that SetValue kept the text alive.
    text.~_qfvariant();
    new (&text) _qfvariant();
    EXPECT_EQ(qfv_live_text_blocks().load(), live + 1);  // the output's copy keeps the text
    ind.Reset(false);
    EXPECT_EQ(qfv_live_text_blocks().load(), live);  // released with the output
}

}  // namespace
