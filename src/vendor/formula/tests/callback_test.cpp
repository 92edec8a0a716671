// The functions and words read through the data callback: what each asks of which slot, and
// the value it gives, including the failures that leave the value invalid.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "compiler.h"
#include "support/harness.h"

namespace {

using formula_fixtures::Calculation;
using formula_fixtures::FakeData;
using formula_fixtures::kEmpty;

// A callback with a quote, finance figures, two system blocks and a market clock.
class QuoteFakeData : public FakeData {
public:
    using FakeData::FakeData;
    int32_t GetReportData(uint8_t mkt, const char* code, CALC_REPORTDATA* out) override {
        // The base class logs the question and applies the failing set, so each override calls it
        // first; a refusal leaves out untouched.
        if (!FakeData::GetReportData(mkt, code, out)) return 0;
        // The fields not set below stay 0. DYNAINFO(3) relies on this: it reads such a price of 0,
        // which has to come out as empty.
        std::memset(out, 0, sizeof *out);
        out->last = 123.5;
        out->volume = 4200;
        out->bid[0] = 123.0f;
        out->bidVolume[0] = 5;
        out->ask[4] = 125.0f;
        return 1;
    }
    int32_t GetStockInfo(uint8_t mkt, const char* code, CALC_STOCKINFO* out) override {
        if (!FakeData::GetStockInfo(mkt, code, out)) return 0;
        // The values are 10, 20, 30 and so on, so a result tells which field was read: FINANCE(3)
        // must give 30, the third.
        for (int k = 0; k < 8; ++k) out->value[k] = 10.0 * (k + 1);
        return 1;
    }
    int32_t GetSysBlockCount(uint8_t mkt) override {
        FakeData::GetSysBlockCount(mkt);
        return failing.count(6) ? 0 : 2;
    }
    int32_t GetSysBlock(uint8_t mkt, CALC_BLOCKINFO* arr, int32_t capacity) override {
        FakeData::GetSysBlock(mkt, arr, capacity);
        const char* titles[] = {"有色", "农产品"};
        for (int k = 0; k < 2 && k < capacity; ++k) {
            std::memset(&arr[k], 0, sizeof arr[k]);
            std::strcpy(arr[k].title, titles[k]);
            // The titles get the ids 7 and 8, and the content is then asked by id. Only block 7
            // has any contracts below.
            arr[k].id = 7 + k;
        }
        return 2;
    }
    int32_t GetBlockContent(uint16_t blockId, uint32_t* arr, int32_t capacity) override {
        FakeData::GetBlockContent(blockId, arr, capacity);
        // Block 8 exists but is empty, so INBLOCK gives 0 for it. That differs from a title that
        // is not in the list, for which the value is empty.
        if (blockId != 7 || capacity < 2) return 0;
        // An entry holds the contract's serial in the high 16 bits and the market in the low 16.
        // This one shares the chart's market and differs in the serial, so comparing markets alone
        // would match it.
        arr[0] = (5u << 16) | 1;  // another contract
        arr[1] = (1u << 16) | 1;  // the chart's: serial 1 in market 1
        return 2;
    }
    int32_t GetDataDate(uint8_t mkt, uint64_t* out) override {
        if (!FakeData::GetDataDate(mkt, out)) return 0;
        // From the low end: 6 bits of minute, 5 of hour, 5 of day, 4 of month, then the year. The
        // word goes into the upper half of the 64-bit result. CURRDATE makes (2015 - 1900) * 10000
        // + 508 = 1150508 of it, and CURRTIME 104500.
        const uint32_t packed = 45u | (10u << 6) | (8u << 11) | (5u << 16) | (2015u << 20);  // 2015-05-08 10:45
        *out = static_cast<uint64_t>(packed) << 32;
        return 1;
    }
    int32_t TimeToPoint(uint16_t mktCat, int32_t hhmm) override {
        FakeData::TimeToPoint(mktCat, hhmm);
        // The quotient shows which argument arrived: 1030 gives 10, and the 150000 that TIME has
        // on a bar at 15:00 gives 1500. The formula's number is thus passed on without scaling.
        return hhmm / 100;
    }
    // Ex-rights events: one before the first bar, one on the third bar's day (2015-01-07) and
    // one on 2015-01-09.
    int32_t GetWeight(uint8_t mkt, const char* code, CALC_WEIGHT* arr, int32_t* count) override {
        // The count is both input and output: the room in arr on entry, the number of events on
        // return. It is read before the base call, which gets the same pointer.
        const int32_t room = *count;
        if (!FakeData::GetWeight(mkt, code, arr, count)) return 0;
        const uint8_t days[3][2] = {{12, 31}, {1, 7}, {1, 9}};
        // Without an array the call just asks for the size. A calculation therefore asks slot 13
        // twice, once for the count and once for the events, and a single time when the first
        // question fails.
        if (!arr) {
            *count = 3;
            return 1;
        }
        *count = room < 3 ? room : 3;
        for (int k = 0; k < *count; ++k) {
            std::memset(&arr[k], 0, sizeof arr[k]);
            // The first event falls on 2014-12-31, before the first bar; the other two are in
            // 2015.
            arr[k].year = k == 0 ? 2014 : 2015;
            arr[k].month = days[k][0];
            arr[k].day = days[k][1];
        }
        return 1;
    }
    int32_t GetBondInfo(uint8_t mkt, const char* code, CALC_BONDINFO* out) override {
        FakeData::GetBondInfo(mkt, code, out);
        // On failure the fields stay unset, so a value may be taken from out only when the call
        // returns 1.
        if (failing.count(27)) return 0;
        out->maturityDate = 20250115;
        out->couponRate = 2.5f;
        out->daysToMaturity = 3650;
        out->isFuture = 1;
        return 1;
    }
    int32_t QueryExtended(uint32_t type, intptr_t a1, intptr_t a2, intptr_t a3, intptr_t a4, intptr_t a5,
                          intptr_t a6, intptr_t a7) override {
        const int32_t r = FakeData::QueryExtended(type, a1, a2, a3, a4, a5, a6, a7);
        // Other types keep the base class's answer, among them the price decimals asked during
        // input. That question is why the rows for slot 28 expect two calls and not one.
        if (failing.count(28) || (type != 1 && type != 3)) return r;
        const int32_t dateValue = 20151218;
        const double number = type == 1 ? 101.25 : 3500;
        // a1 selects the field and a4 carries the address for the result. The two date fields are
        // written as 4-byte integers and the others as 8-byte doubles, so the reader has to know
        // each field's width: a date read as a double would give a wrong number.
        if ((type == 1 && a1 == 2) || (type == 3 && a1 == 6)) std::memcpy(reinterpret_cast<void*>(a4), &dateValue, 4);
        else std::memcpy(reinterpret_cast<void*>(a4), &number, 8);
        return 1;
    }
};

// Every formula a test adds goes away with the reset, so the tests do not see each other's
// sources.
class FormulaCallbackData : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }

    // Counts the logged questions to one slot; the comparison adds 1 for each match.
    static int Calls(const FakeData& d, int slot) {
        int n = 0;
        for (const auto& c : d.calls) n += c.slot == slot;
        return n;
    }
};

// One formula with the value expected on the last bar and the traffic it may cause. The call count
// matters as much as the value, since it shows that a question is neither repeated per bar nor
// repeated per use.
struct CallbackRow {
    const char* source;
    double last;      // the value at the last bar (NaN: empty)
    int slot;         // the slot it asks
    int calls;        // how often in one calculation
    int failingSlot;  // -1: none fails
};

TEST_F(FormulaCallbackData, EachValueComesFromItsSlotOncePerCalculation) {
    // INBLOCK walks three slots: 6 for the number of blocks, 7 for the list, 8 for the content of
    // the block with that title. Its rows stop at different stages: an unknown title is asked of
    // slot 7 and has no value, and with slot 6 failing there is no value either. The first row
    // uses the same quote field twice and still expects one question.
    const std::vector<CallbackRow> rows = {
        {"A:DYNAINFO(8)+DYNAINFO(8)*0;", 123.5, 11, 1, -1},
        {"A:DYNAINFO(9);", 4200, 11, 1, -1},
        {"A:DYNAINFO(3);", kEmpty, 11, 1, -1},  // a price of 0 is no price
        {"A:DYNAINFO(20);", 123, 11, 1, -1},
        {"A:DYNAINFO(25);", 5, 11, 1, -1},
        {"A:DYNAINFO(34);", 125, 11, 1, -1},
        {"A:DYNAINFO(8);", kEmpty, 11, 1, 11},
        {"A:FINANCE(3);", 30, 12, 1, -1},
        {"A:FINANCE(3);", kEmpty, 12, 1, 12},
        {"A:INBLOCK('有色');", 1, 8, 1, -1},
        {"A:INBLOCK('农产品');", 0, 8, 1, -1},
        {"A:INBLOCK('无此板块');", kEmpty, 7, 1, -1},
        {"A:INBLOCK('有色');", kEmpty, 6, 1, 6},
        {"A:ISCODE('cu1505');", 1, 25, 1, -1},
        {"A:CURRDATE;", 1150508, 14, 1, -1},
        {"A:CURRTIME;", 104500, 14, 1, -1},
        {"A:CURRDATE;", kEmpty, 14, 1, 14},
        {"A:TOTALMINUTE;", 225, 18, 1, -1},
        {"A:CURRMINUTE;", 100, 19, 1, -1},
        {"A:MARKETSTATUS;", 1, 15, 1, -1},
        {"A:MARKETID;", 1, 22, 1, -1},
        {"A:MARKETTYPE;", 1, 1, 1, -1},  // the one question of the data input
        {"A:SYSCOLOR(3);", 0xFFFFFF - 2, 2, 1, -1},
        {"A:TIMETOPOINT(1030);", 10, 20, 1, -1},
        {"A:TIMETOPOINT(TIME);", 1500, 20, 1, -1},  // daily bars at 15:00: one distinct time, one question
        {"A:UNIT;", kEmpty, 28, 2, -1},  // the fake answers only the decimals query
        {"A:RISKFREE;", kEmpty, 28, 2, -1},
        {"A:DAYSLEFT;", kEmpty, 28, 2, -1},
        {"A:BONDINFO(4);", 20250115, 27, 1, -1},
        {"A:BONDINFO(8);", 2.5, 27, 1, -1},
        {"A:BONDINFO(13);", 1, 27, 1, -1},
        {"A:BONDINFO(9);", kEmpty, 27, 1, 27},
        {"A:BONDQ(2);", 20151218, 28, 2, -1},  // an integer field
        {"A:BONDQ(21);", 101.25, 28, 2, -1},   // a double field
        {"A:BONDQ(21);", kEmpty, 28, 2, 28},
        {"A:OPTQ(4);", 3500, 28, 2, -1},
        {"A:OPTQ(6);", 20151218, 28, 2, -1},
        {"A:ISEXRIGHT;", 0, 13, 2, -1},
        {"A:ISEXRIGHT;", kEmpty, 13, 1, 13},
    };
    for (const CallbackRow& row : rows) {
        SCOPED_TRACE(row.source);
        const int no = formula_fixtures::AddSource(row.source);
        ASSERT_GT(no, 0);
        // A fresh callback per row starts the call log at zero and leaves no failing slot from the
        // row before.
        QuoteFakeData data(formula_fixtures::F8());
        if (row.failingSlot >= 0) data.failing.insert(row.failingSlot);
        Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);  // a failing slot never fails the calculation
        const auto v = c.line(0);
        // Asserted, because back() below needs at least one value.
        ASSERT_EQ(v.size(), 8u);
        // NaN is not equal to itself, so an empty value needs its own check.
        if (std::isnan(row.last)) EXPECT_TRUE(std::isnan(v.back())) << v.back();
        else EXPECT_DOUBLE_EQ(v.back(), row.last);
        EXPECT_EQ(Calls(data, row.slot), row.calls);
    }
}

TEST_F(FormulaCallbackData, ExRightsMarksTheFirstBarOnOrAfterEachEvent) {
    const int no = formula_fixtures::AddSource("A:ISEXRIGHT;");
    ASSERT_GT(no, 0);
    QuoteFakeData data(formula_fixtures::F8());  // daily bars 2015-01-05 ... 2015-01-12
    data.bars.erase(data.bars.begin() + 4);     // no bar on 2015-01-09: the event marks 01-10
    Calculation c(data, no);
    ASSERT_EQ(c.calcResult, 1);
    // The bars are now 01-05 to 01-08, 01-10, 01-11 and 01-12. The event of 01-07 marks index 2
    // and that of 01-09 marks index 4, the next bar there is. The event before the first bar marks
    // nothing, so index 0 stays 0.
    EXPECT_EQ(c.line(0), (std::vector<double>{0, 0, 1, 0, 1, 0, 0}));
}

// A second calculation asks again: the values are the quote's of that moment.
TEST_F(FormulaCallbackData, ARecalculationReadsTheQuoteAgain) {
    const int no = formula_fixtures::AddSource("A:C-DYNAINFO(8);");
    QuoteFakeData data(formula_fixtures::F8());
    Calculation c(data, no);
    ASSERT_EQ(c.calcResult, 1);
    QFCalcHandle h = _QFCalc_NewCalcObject();
    // A new handle on the same callback, so both calculations count in one log. The result goes
    // into c's output object and replaces the first, which is what the line read below belongs to.
    ASSERT_EQ(_QFCalc_InputData(h, 0x0001, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(_QFCalc_Calc1(h, no, c.out), 1);
    EXPECT_EQ(Calls(data, 11), 2);
    // The last close is 15, so the result is -108.5.
    EXPECT_DOUBLE_EQ(c.line(0).back(), 15 - 123.5);
    _QFCalc_DeleteCalcObject(h);
}

// Aligns by leaving the foreign bars as they are, except one record left unfilled.
class AligningFakeData : public FakeData {
public:
    using FakeData::FakeData;
    // The index of the record to blank after aligning; -1 blanks none.
    int unfilled = -1;
    void AlignData(const void* first, int32_t firstCount, uint16_t stride, int32_t firstPeriod, void* second,
                   int32_t secondCount, int32_t recLen, int32_t secondPeriod, intptr_t unused) override {
        FakeData::AlignData(first, firstCount, stride, firstPeriod, second, secondCount, recLen, secondPeriod, unused);
        // The aligned array has one record per bar of the first series, so the index is checked
        // against firstCount. Clearing the first 4 bytes is enough for the engine to take the
        // record as unfilled, though its prices are still there.
        if (unfilled >= 0 && unfilled < firstCount)
            std::memset(static_cast<char*>(second) + static_cast<size_t>(unfilled) * recLen, 0, 4);
    }
};

TEST_F(FormulaCallbackData, AForeignContractIsResolvedFetchedAndAlignedOnce) {
    // Four references but two contracts, because IF00 and if00 are kept apart as written. Reading
    // CLOSE and H of IF00 must not fetch it twice.
    const int no = formula_fixtures::AddSource("A:\"IF00$CLOSE\"-C;\nB:\"if00$VOL\"+\"IF00$H\"*0;");
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->flags & QFCALC_FLAG_FOREIGN);
    ASSERT_EQ(qfi_contract_count(info), 2);  // codes as written: the callback's lookup folds them
    EXPECT_EQ(qfi_contract_market(info, 0), 0xFFFF);  // not resolved before the first calculation
    {
        AligningFakeData data(formula_fixtures::F8());
        data.unfilled = 2;
        Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);
        const auto a = c.line(0);
        EXPECT_DOUBLE_EQ(a[0], 0);
        // The prices of this record were left in place, so an empty value shows that the engine
        // goes by the cleared start of the record and not by the price.
        EXPECT_TRUE(std::isnan(a[2]));  // an unfilled aligned record is no value
        EXPECT_DOUBLE_EQ(a[7], 0);
        EXPECT_DOUBLE_EQ(c.line(1)[7], 200);
        // One lookup and one alignment per contract, although IF00 is used in both lines.
        EXPECT_EQ(Calls(data, 24), 2);
        EXPECT_EQ(Calls(data, 21), 2);
        EXPECT_EQ(Calls(data, 9), 3);  // the chart's bars and each other contract's once
        EXPECT_EQ(Calls(data, 11), 2);  // registered for the push
        for (const auto& call : data.calls)
            if (call.slot == 11) EXPECT_EQ(call.args[0], 255);
        // The calculation writes the market it found back into the catalogue's entry, where it was
        // 0xFFFF before.
        EXPECT_EQ(qfi_contract_market(info, 0), 1);
        EXPECT_STREQ(qfi_contract_code(info, 0), "IF00");
    }
    {
        FakeData data(formula_fixtures::F8());
        // The calculation above did resolve these codes, but a lookup that fails now still leaves
        // the values empty. The calculation itself succeeds, and no fetch, alignment or quote
        // follows for a contract that was not found.
        data.failing.insert(24);  // a code the tables do not hold
        Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);
        for (double v : c.line(0)) EXPECT_TRUE(std::isnan(v));
        EXPECT_EQ(Calls(data, 9), 1);
        EXPECT_EQ(Calls(data, 11), 0);
        EXPECT_EQ(Calls(data, 21), 0);
    }
    std::string many = "A:0";
    // Builds seventeen different codes, c1500 to c1516, in one formula, which is more than the
    // compiler accepts.
    for (int k = 0; k < 17; ++k) many += "+\"c" + std::to_string(1500 + k) + "$C\"";
    struct Refused {
        std::string source;
        int code;
    };
    for (const Refused& r : std::vector<Refused>{{many + ";", formula::E_BAD_REFERENCE},
                                                 {"A:\"cu1505$SETTLE\";", formula::E_BAD_REFERENCE},
                                                 {"A:\"$CLOSE\";", formula::E_BAD_REFERENCE},
                                                 {"A:\"MACD.DIF\";", formula::E_UNSUPPORTED_REFERENCE}}) {
        SCOPED_TRACE(r.source);
        // Compiled without a function that looks up other formulas. A dotted reference such as
        // MACD.DIF can then not be followed and has a code of its own, apart from the malformed
        // contract references.
        EXPECT_EQ(formula::Compile(r.source, {}).diag.code, r.code);
    }
}

}  // namespace

namespace {

class FormulaReferences : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }

    // Uses EXPECT because the ASSERT macros return without a value and so do not fit in a function
    // that returns one.
    static std::vector<double> Run(int no) {
        FakeData data(formula_fixtures::F8());
        Calculation c(data, no);
        EXPECT_EQ(c.calcResult, 1);
        return c.line(0);
    }
};

TEST_F(FormulaReferences, ALineOfAnotherFormulaIsComputedWithItsParameters) {
    // MACD's DIF at its own parameters (12, 26 at every period), and with constants.
    const int own = formula_fixtures::AddSource("A:\"MACD.DIF\";");
    // The name is found in either case. DIF minus DEA with the constants 2, 4 and 2 must match the
    // next source, which writes the same steps out: DIF less its 2-bar average.
    const int given = formula_fixtures::AddSource("A:\"macd.dif\"(2,4,2)-\"MACD.DEA\"(2,4,2);");
    const int direct = formula_fixtures::AddSource("DIF:=EMA(CLOSE,2)-EMA(CLOSE,4);\nA:DIF-EMA(DIF,2);");
    const int plain = formula_fixtures::AddSource("A:EMA(CLOSE,12)-EMA(CLOSE,26);");
    const auto a = Run(own), b = Run(plain);
    for (size_t i = 0; i < a.size(); ++i) EXPECT_DOUBLE_EQ(a[i], b[i]) << i;
    const auto c = Run(given), d = Run(direct);
    for (size_t i = 0; i < c.size(); ++i) EXPECT_DOUBLE_EQ(c[i], d[i]) << i;
    // A parameter changed at the daily period reaches the referring formula.
    ASSERT_TRUE(formula_test::SetParam(_QFCalc_GetIndexNo("MACD"), 0, 7, 2));
    ASSERT_TRUE(formula_test::SetParam(_QFCalc_GetIndexNo("MACD"), 1, 7, 4));
    // The formula was not added or edited again, so the new values 2 and 4 reach it through MACD's
    // parameters and are not frozen from the time it was compiled.
    const auto e = Run(own);
    const int check = formula_fixtures::AddSource("A:EMA(CLOSE,2)-EMA(CLOSE,4);");
    const auto f = Run(check);
    for (size_t i = 0; i < e.size(); ++i) EXPECT_DOUBLE_EQ(e[i], f[i]) << i;
}

TEST_F(FormulaReferences, ChainsCyclesMissingHiddenAndDeletedTargets) {
    // A chain of three: RTOP reads RMID, which reads RBASE. With a last close of 15 this gives (15
    // * 2 + 1) * 10 = 310.
    const int base = formula_test::AddFormula("RBASE", "X:C*2;", "", 1);
    const int mid = formula_test::AddFormula("RMID", "Y:\"RBASE.X\"+1;", "", 1);
    const int top = formula_test::AddFormula("RTOP", "Z:\"RMID.Y\"*10;", "", 1);
    ASSERT_GT(top, 0);
    EXPECT_DOUBLE_EQ(Run(top)[7], (15 * 2 + 1) * 10);

    // An edit of the base compiles its dependants again.
    ASSERT_TRUE(formula_test::EditFormula(base, "X:C*3;"));
    // Just the base was edited, yet the top now gives (45 + 1) * 10 = 460, so the change passes
    // through the middle formula as well.
    EXPECT_DOUBLE_EQ(Run(top)[7], (15 * 3 + 1) * 10);

    // A reference back to a formula on the chain is refused, and so are its dependants.
    EXPECT_FALSE(formula_test::EditFormula(base, "X:\"RTOP.Z\";"));
    // The refused text still replaces the base's former one: the base is broken too and not left
    // at its last good version.
    for (int no : {base, mid, top}) {
        SCOPED_TRACE(no);
        EXPECT_TRUE(_QFCalc_GetIndexByNo(no)->flags & QFCALC_FLAG_BROKEN);
    }
    ASSERT_TRUE(formula_test::EditFormula(base, "X:C;"));  // mended: all three compile again
    EXPECT_FALSE(_QFCalc_GetIndexByNo(top)->flags & QFCALC_FLAG_BROKEN);
    EXPECT_DOUBLE_EQ(Run(top)[7], (15 + 1) * 10);

    // A null message means that the refusal is checked but not its wording.
    struct Refused {
        const char* source;
        const char* message;
    };
    for (const Refused& r : std::vector<Refused>{
             {"A:\"NOSUCH.X\";", "引用的公式 NOSUCH 不存在"},
             {"A:\"RBASE.W\";", "公式 RBASE 没有输出线 W"},
             {"A:\"K.X\";", nullptr},
             {"A:\"MACD.DIF\"(1,2);", "公式 MACD 需要 3 个参数，这里有 2 个"},
             {"A:\"MACD\";", nullptr},
         }) {
        SCOPED_TRACE(r.source);
        // The lookup given here answers with an empty target for every name, so none of these
        // sources can yield a program.
        const formula::CompileResult res = formula::Compile(
            r.source, {}, [](const std::string&) { return formula::ReferenceTarget{}; }, "");
        EXPECT_FALSE(res.program);
        // The same source through the catalogue: it is kept under a number although broken, and
        // its message can then be read by that number.
        const int no = formula_fixtures::AddSourceUnchecked(r.source);
        ASSERT_GT(no, 0);
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
        EXPECT_TRUE(info->flags & QFCALC_FLAG_BROKEN);
        if (r.message) EXPECT_STREQ(formula_fixtures::CompileMessage(no).c_str(), r.message);
    }

    // A hidden target refuses its referrers; showing it again brings them back.
    ASSERT_TRUE(formula_test::HideFormula(base, true));
    // Hiding changes no source text; the formula that refers to the target is refused all the
    // same, with a message different from that for a missing one.
    EXPECT_TRUE(_QFCalc_GetIndexByNo(mid)->flags & QFCALC_FLAG_BROKEN);
    EXPECT_EQ(formula_fixtures::CompileMessage(mid), "引用的公式 RBASE 已隐藏");
    ASSERT_TRUE(formula_test::HideFormula(base, false));
    EXPECT_FALSE(_QFCalc_GetIndexByNo(mid)->flags & QFCALC_FLAG_BROKEN);

    // A deleted target: its number is gone, the referrers refused; a built-in is never deleted.
    ASSERT_TRUE(formula_test::DeleteFormula(base));
    EXPECT_EQ(_QFCalc_GetIndexByNo(base), nullptr);
    EXPECT_TRUE(_QFCalc_GetIndexByNo(mid)->flags & QFCALC_FLAG_BROKEN);
    // The message changes from hidden to missing, so the referring formula was compiled again when
    // its target was deleted.
    EXPECT_EQ(formula_fixtures::CompileMessage(mid), "引用的公式 RBASE 不存在");
    EXPECT_FALSE(formula_test::DeleteFormula(_QFCalc_GetIndexNo("MACD")));
}

}  // namespace

namespace {

// A callback that asks the engine again from inside its bar fetch, without end: the engine
// refuses the ninth level and every level returns.
TEST(FormulaCallbackNesting, ACalculationInsideACallbackStopsAtEightLevels) {
    formula_fixtures::InitBuiltinsOnly();
    const int no = _QFCalc_GetIndexNo("MA");
    FakeData data(formula_fixtures::F8());
    int deepest = 0, level = 0, refused = 0;
    // The hook runs for each slot asked and acts on the bar fetch alone. As every nested input
    // fetches bars from the same callback, each level opens the next from inside its own fetch.
    data.hook = [&](int slot) {
        if (slot != 9) return;
        ++level;
        deepest = std::max(deepest, level);
        QFCalcHandle h = _QFCalc_NewCalcObject();
        QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
        // The outer calculation's fetch is level 1 and each nested input adds one. At level 8 this
        // call would be the ninth input; it returns 0 without fetching, so the hook is not entered
        // again and the levels unwind.
        if (_QFCalc_InputData(h, 0x0001, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0) == 1) {
            _QFCalc_Calc1(h, no, out);
        } else {
            // Reached once, as each level starts a single nested input and only the innermost is
            // refused.
            ++refused;
        }
        // Both objects are released on either path, also after a refusal.
        _QFCalc_DestroyOutObject(&out);
        _QFCalc_DeleteCalcObject(h);
        --level;
    };
    Calculation c(data, no);
    // The refusal deep inside does not spread: the outermost input and calculation still succeed.
    EXPECT_EQ(c.inputResult, 1);
    EXPECT_EQ(c.calcResult, 1);
    EXPECT_EQ(deepest, 8);
    EXPECT_EQ(refused, 1);
    formula_test::Reset();
}

}  // namespace

namespace {

// Gives "(empty)" for a missing value or one that is not a text, so that it can be told from a
// text of length zero, which the CATEGORYNAME row expects.
std::string CallbackTextAt(const QFCALC_OUTLINE* r, int j, int i) {
    const _qfvariant* v = qfo_value(r, j, i);
    return v && v->type == _qfvariant::Text ? v->text() : std::string("(empty)");
}

TEST(FormulaTextWords, TheContractsAndTheMarketsTextsComeFromTheCallback) {
    formula_fixtures::InitBuiltinsOnly();
    struct Row {
        const char* source;
        int j, i;
        const char* text;
        int failing;
    };
    // For DRAWTEXT the text is in array 1, the first further array, and is present just on bars
    // where the condition holds: bar 7 has it, bar 6 does not. With slot 5 failing, STKNAME gives
    // no value instead of an empty text.
    for (const Row& r : std::vector<Row>{
             {"A:STKNAME;", 0, 7, "NAME", -1},
             {"A:STKNAME;", 0, 7, "(empty)", 5},
             {"A:CODE;", 0, 0, "cu1505", -1},
             {"A:MARKETNAME;", 0, 3, "TEST", -1},
             {"X:=CATEGORYNAME; A:X;", 0, 3, "", -1},
             {"DRAWTEXT(C>O,H,NAMEOF('IF00'));", 1, 7, "NAME", -1},
             {"DRAWTEXT(C>O,H,NAMEOF('IF00'));", 1, 6, "(empty)", -1},
             {"PANETEXT(1,0,STKNAME);", 1, 1, "NAME", -1},
         }) {
        SCOPED_TRACE(r.source);
        const int no = formula_fixtures::AddSource(r.source);
        FakeData data(formula_fixtures::F8());
        if (r.failing >= 0) data.failing.insert(r.failing);
        Calculation c(data, no);
        ASSERT_EQ(c.calcResult, 1);
        EXPECT_EQ(CallbackTextAt(c.out, r.j, r.i), r.text);
    }
    FakeData data(formula_fixtures::F8());
    Calculation c(data, formula_fixtures::AddSource("DRAWTEXT(C>O,H,NAMEOF('IF00'));"));
    bool asked = false;
    // NAMEOF must ask for the contract it names, under word 255, and not for the chart's own. The
    // value alone would not show this, because STKNAME gives the same "NAME".
    for (const auto& call : data.calls) asked |= call.slot == 5 && call.args[0] == 255 && call.text == "IF00";
    EXPECT_TRUE(asked);
    // A text word cannot be compared with a text, and NAMEOF takes a quoted code but not another
    // text word.
    for (const char* bad : {"A:STKNAME='x';", "A:NAMEOF(CODE);"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(formula::Compile(bad, {}).program);
    }
    // A bitmap's file name cannot come from a text word either, and has an error code of its own.
    EXPECT_EQ(formula::Compile("DRAWBKBMP(1,STKNAME);", {}).diag.code, formula::E_BAD_FILE_NAME);
    // No fixture does this here, so the test itself removes the formulas it added.
    formula_test::Reset();
}

}  // namespace
