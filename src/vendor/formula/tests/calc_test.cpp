// The calculation sequence as the indicator object runs it: callback slots asked, refusals and
// failures, and the output object's life.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "support/harness.h"

namespace {

using formula_fixtures::Calculation;
using formula_fixtures::FakeData;

// Each test starts with the engine holding just the built-in formulas and resets it afterwards.
// The engine's catalogue and bar limit are global, so a formula added or a limit set in one test
// would otherwise still hold in the next. The tests go through the exported functions in their
// working order: a handle takes input, calculates into an output object, and both are released by
// the caller.
class FormulaCalc : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

TEST_F(FormulaCalc, OneCalculationAsksTheSlotsOfTheMainFetch) {
    FakeData data(formula_fixtures::W15k());
    Calculation c(data, _QFCalc_GetIndexNo("MACD"), 7, "cu1505");
    ASSERT_EQ(c.inputResult, 1);
    ASSERT_EQ(c.calcResult, 1);
    // Input asks market, decimals and bars in this order, and MACD adds no question of its own
    // when it calculates. The count is asserted because the lines below index the calls.
    ASSERT_EQ(data.calls.size(), 3u);
    EXPECT_EQ(data.calls[0].slot, 1);                 // market: type and sessions
    EXPECT_EQ(data.calls[0].args[0], 0x0001);
    EXPECT_EQ(data.calls[1].slot, 28);                // price decimals: type 5, field 1
    EXPECT_EQ(data.calls[1].args[0], 5);
    EXPECT_EQ(data.calls[1].args[1], 1);
    EXPECT_EQ(data.calls[1].text, "cu1505");
    const auto& fetch = data.calls[2];
    EXPECT_EQ(fetch.slot, 9);
    EXPECT_EQ(fetch.text, "cu1505");
    EXPECT_EQ(fetch.args[0], 0x0001);                 // contract word
    EXPECT_EQ(fetch.args[1], 7);                      // period
    EXPECT_EQ(fetch.args[2], 0);                      // date
    EXPECT_EQ(fetch.args[3], 15000);                  // the buffer's capacity
    EXPECT_EQ(fetch.args[4], 0);
    EXPECT_EQ(fetch.args[5], 0);                      // ex-rights mode: the callback's own
    // valueCount: the count of record 0
    EXPECT_EQ(c.out[0].count, formula_fixtures::kW15kBars);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(c.out[k].count, formula_fixtures::kW15kBars);
}

// The capacity asked for is the larger of the limit and 15000: a limit of 20000 stays, 100 is
// raised to 15000. A limit of 0 makes the initialisation return 0, yet a calculation still works,
// with 15000.
TEST_F(FormulaCalc, TheBarBufferHoldsTheBarLimitAndAtLeast15000) {
    struct Row {
        int limit;
        int init;
        long long capacity;
    };
    for (const Row& r : {Row{20000, 1, 20000}, Row{100, 1, 15000}, Row{0, 0, 15000}}) {
        // SetUp has already initialised the engine, so each row resets it first to have its own
        // limit take effect.
        formula_test::Reset();
        EXPECT_EQ(_QFCalc_Init(r.limit, "", "", 0, 2), r.init);
        FakeData data(formula_fixtures::F8());
        Calculation c(data, _QFCalc_GetIndexNo("MA"));
        EXPECT_EQ(c.calcResult, 1);
        ASSERT_EQ(data.calls.back().slot, 9);
        EXPECT_EQ(data.calls.back().args[3], r.capacity) << r.limit;
    }
    // A callback that answers more bars than the buffer holds is cut to the capacity.
    FakeData many(formula_fixtures::F8());
    many.producer = [](CALC_HISDATA* out, int capacity) {
        std::memset(out, 0, sizeof(CALC_HISDATA) * static_cast<size_t>(capacity));
        for (int i = 0; i < capacity; ++i) {
            out[i].year = 2015;
            out[i].month = 1;
            out[i].day = 1;
            out[i].close = i;
        }
        // The producer writes exactly the capacity but reports ten more. The count has to be cut
        // before a record is read, since nothing lies behind the last one. The last row's limit of
        // 0 is still in force, hence 15000 below.
        return capacity + 10;
    };
    Calculation c(many, _QFCalc_GetIndexNo("MA"));
    EXPECT_EQ(c.out[0].count, 15000);
}

TEST_F(FormulaCalc, RefusalsAndFailuresLeaveTheRecordsZeroed) {
    FakeData data(formula_fixtures::F8());
    const int macd = _QFCalc_GetIndexNo("MACD");
    {
        data.failing = {9};
        Calculation c(data, macd);
        EXPECT_EQ(c.inputResult, 0);
        QFCalcHandle h = _QFCalc_NewCalcObject();
        // The same failure through the plain functions: the input returns 0, the calculation after
        // it returns 0 as well, and the handle has an error text to give.
        EXPECT_EQ(_QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(_QFCalc_Calc1(h, macd, c.out), 0);
        char text[128];
        EXPECT_GT(_QFCalc_GetLastError(h, text, sizeof text), 0);
        _QFCalc_DeleteCalcObject(h);
        EXPECT_EQ(c.out[0].count, 0);
        EXPECT_EQ(c.out[0].values, nullptr);
        // Cleared so that the refusals below come from their own arguments and not from the
        // failing fetch.
        data.failing.clear();
    }
    // These periods are refused before the callback is asked anything. The last one shows that the
    // period is cut to its low 16 bits before the check: 0x1000D becomes 13.
    for (int period : {13, 16, 19, 0x10000 + 13}) {
        data.calls.clear();
        Calculation c(data, macd, period);
        EXPECT_EQ(c.inputResult, 0) << period;
        EXPECT_TRUE(data.calls.empty()) << period;
    }
    {
        Calculation c(data, macd, 0x10000 + 7);  // only the low 16 bits count
        EXPECT_EQ(c.calcResult, 1);
    }
    // The formula number plays no part in the input, which succeeds here; a number without a
    // formula is refused at the calculation.
    for (int no : {0, 31, 999, -1}) {
        Calculation c(data, no);
        EXPECT_EQ(c.inputResult, 1);
        EXPECT_EQ(c.calcResult, 0) << no;
        EXPECT_EQ(c.out[0].count, 0);
    }
    // Bad arguments.
    QFCalcHandle h = _QFCalc_NewCalcObject();
    // One bad argument at a time: no handle, no contract code, no callback. None of these calls
    // gives h any input, which the calculation below relies on.
    EXPECT_EQ(_QFCalc_InputData(nullptr, 1, "x", 0, 7, &data, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(_QFCalc_InputData(h, 1, nullptr, 0, 7, &data, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(_QFCalc_InputData(h, 1, "x", 0, 7, nullptr, 0, 0, 0, 0, 0), 0);
    QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
    EXPECT_EQ(_QFCalc_Calc1(h, macd, out), 0);  // no input
    EXPECT_EQ(_QFCalc_Calc1(nullptr, macd, out), 0);
    _QFCalc_DeleteCalcObject(h);
    _QFCalc_DeleteCalcObject(nullptr);
    // Destroying takes the address of the caller's pointer and sets the pointer to null, so a
    // second call finds nothing left to release. A null address is accepted too.
    _QFCalc_DestroyOutObject(&out);
    EXPECT_EQ(out, nullptr);
    _QFCalc_DestroyOutObject(&out);
    _QFCalc_DestroyOutObject(nullptr);
}

// The missing parenthesis does not keep the formula out of the catalogue: it gets a number and an
// entry with one line, marked broken, and the refusal comes at the calculation.
TEST_F(FormulaCalc, ABrokenFormulaCalculatesNothing) {
    const int no = formula_test::AddFormula("BROKEN1", "A:MA(C;");
    ASSERT_GT(no, 0);
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(no);
    EXPECT_TRUE(info->flags & QFCALC_FLAG_BROKEN);
    EXPECT_EQ(info->lineCount, 1);
    FakeData data(formula_fixtures::F8());
    Calculation c(data, no);
    EXPECT_EQ(c.calcResult, 0);
}

// No bars is a success and not a failure: both calls return 1 and the lines have a count of 0.
TEST_F(FormulaCalc, NoBarsGiveEmptyLines) {
    FakeData data;
    Calculation c(data, _QFCalc_GetIndexNo("KDJ"));
    EXPECT_EQ(c.inputResult, 1);
    EXPECT_EQ(c.calcResult, 1);
    EXPECT_EQ(c.out[0].count, 0);
    EXPECT_EQ(c.out[2].style, 0);
}

TEST_F(FormulaCalc, CalculatingAgainIntoAnOutputReleasesTheFormerResult) {
    // A gives a text result, whose block the counter below sees; B gives a second line, which must
    // vanish when a formula with fewer lines is calculated into the same output.
    const int text = formula_fixtures::AddSource("A:'x'; B:C*2;");
    FakeData data(formula_fixtures::F8());
    // The counter covers the whole process, so the test compares with the value at the start
    // instead of with 0.
    const int before = qfv_live_text_blocks().load();
    QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
    QFCalcHandle h = _QFCalc_NewCalcObject();
    ASSERT_EQ(_QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(_QFCalc_Calc1(h, text, out), 1);
    ASSERT_EQ(_QFCalc_Calc1(h, text, out), 1);
    // Two calculations have run but just one block is alive: the second released the block of the
    // first before keeping its own.
    EXPECT_EQ(qfv_live_text_blocks().load(), before + 1);
    ASSERT_EQ(_QFCalc_Calc1(h, _QFCalc_GetIndexNo("K"), out), 1);
    EXPECT_EQ(qfv_live_text_blocks().load(), before);
    EXPECT_EQ(out[0].style, 17);
    EXPECT_EQ(out[1].count, 0);  // the second line of the earlier result is gone
    _QFCalc_DeleteCalcObject(h);
    _QFCalc_DestroyOutObject(&out);
}

// Every line of two results alike: record fields, and each value's type and bytes (texts by
// their contents).
void ExpectSameOutput(const QFCALC_OUTLINE* a, const QFCALC_OUTLINE* b, int no) {
    // The counts are asserted because the loops below run over x's counts and read y with the same
    // indexes. A failed assertion leaves this function only, so the caller goes on to the next
    // formula.
    for (int k = 0; k < QFCALC_MAX_LINES; ++k) {
        const QFCALC_OUTLINE& x = a[k];
        const QFCALC_OUTLINE& y = b[k];
        ASSERT_EQ(x.count, y.count) << no << " line " << k;
        ASSERT_EQ(x.extraCount, y.extraCount) << no << " line " << k;
        EXPECT_EQ(std::memcmp(x.name, y.name, sizeof x.name), 0) << no << " line " << k;
        EXPECT_EQ(qfo_style(&x), qfo_style(&y)) << no << " line " << k;
        EXPECT_EQ(qfo_color(&x), qfo_color(&y)) << no << " line " << k;
        EXPECT_EQ(qfo_decimals(&x), qfo_decimals(&y)) << no << " line " << k;
        int differing = 0;
        // Array 0 holds the line's main values and arrays 1 to extraCount the further ones, hence
        // the inclusive bound.
        for (int j = 0; j <= x.extraCount; ++j)
            for (int i = 0; i < x.count; ++i) {
                const _qfvariant* u = qfo_value(&x, j, i);
                const _qfvariant* v = qfo_value(&y, j, i);
                ASSERT_TRUE(u && v);
                // Comparing bytes lets two empty values with the same bits count as equal, which a
                // comparison of the numbers would not, as NaN differs from itself. Texts live in
                // separate blocks per result, so their pointers may differ while the contents
                // agree.
                const bool same = u->type == v->type &&
                                  (u->type == _qfvariant::Text ? std::strcmp(u->text(), v->text()) == 0
                                                               : std::memcmp(u, v, sizeof *u) == 0);
                // At most three differing bars are reported per line, so that one wrong column of
                // 15000 bars does not flood the log.
                if (!same && ++differing <= 3)
                    ADD_FAILURE() << no << " line " << k << " array " << j << " bar " << i << ": " << u->number()
                                  << " against " << v->number();
            }
    }
}

// A callback whose other contracts have bars of their own: the main bars moved up by 1,000.
class TwoSeriesData : public FakeData {
public:
    using FakeData::FakeData;
    int32_t GetHisDayData(uint16_t mkt, const char* code, uint16_t period, uint32_t date, CALC_HISDATA* arr,
                          int32_t* count, intptr_t capacity, intptr_t unused, uint8_t exRightsMode) override {
        const int32_t ok = FakeData::GetHisDayData(mkt, code, period, date, arr, count, capacity, unused, exRightsMode);
        // Word 255 is the one other contracts are fetched under; the chart's own is 0x0001. With
        // the shift, C-"IF00$CLOSE" gives -1000 where the same bars meet, and 0 would betray that
        // the main bars were read instead.
        if (ok && mkt == 255)
            for (int i = 0; i < *count; ++i) {
                arr[i].open += 1000;
                arr[i].high += 1000;
                arr[i].low += 1000;
                arr[i].close += 1000;
            }
        return ok;
    }
};

TEST_F(FormulaCalc, CalculationsSharingOneFetchGiveTheValuesOfTheirOwnFetch) {
    std::vector<CALC_HISDATA> bars = formula_fixtures::W15k();
    for (int i : {0, 1, 7000, 14999}) bars[static_cast<size_t>(i)].year = bars[static_cast<size_t>(i)].month =
        bars[static_cast<size_t>(i)].day = 0;  // unfilled records: their prices read as empty
    std::vector<int> nos;
    // Numbers without a formula are skipped, so gaps among the built-ins do no harm.
    for (int no = 1; no <= 28; ++no)
        if (_QFCalc_GetIndexByNo(no)) nos.push_back(no);
    // This formula needs the callback during the calculation, for another contract's bars and for
    // a quote. Together with the next one it also reads all seven price columns.
    nos.push_back(formula_fixtures::AddSource("A:C-\"IF00$CLOSE\";B:MA(\"IF00$CLOSE\",5)+O;C1:DYNAINFO(3);"));
    nos.push_back(formula_fixtures::AddSource("A:OPI+AMOUNT-VOL;B:HHV(H,5)-LLV(L,5);X:C;"));
    // Three callbacks keep three separate call logs: first feeds the one shared fetch, sharing
    // serves the handles that share it, and own serves the calculations with a fetch of their own.
    TwoSeriesData first(bars), sharing(bars), own(bars);
    QFCalcHandle source = _QFCalc_NewCalcObject();
    ASSERT_EQ(_QFCalc_InputData(source, 0x0001, "cu1505", 0, 7, &first, 0, 0, 0, 0, 0), 1);
    for (size_t k = 0; k < nos.size(); ++k) {
        const int no = nos[k];
        Calculation alone(own, no);
        ASSERT_EQ(alone.calcResult, 1) << no;
        QFCalcHandle h = _QFCalc_NewCalcObject();
        QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
        ASSERT_EQ(_QFCalc_ShareInput(h, source, &sharing), 1);
        // Halfway the first source is deleted before h calculates, and h takes its place. The
        // later handles therefore share from a handle that was itself given its bars by sharing.
        if (k == nos.size() / 2) {  // the bars stay with the handles that still hold them
            _QFCalc_DeleteCalcObject(source);
            source = h;
        }
        ASSERT_EQ(_QFCalc_Calc1(h, no, out), 1) << no;
        ExpectSameOutput(alone.out, out, no);
        _QFCalc_DestroyOutObject(&out);
        // The handle that became the source must outlive its round; it is deleted after the loop.
        if (h != source) _QFCalc_DeleteCalcObject(h);
    }
    _QFCalc_DeleteCalcObject(source);
    // The sharing calculations fetched no main bars and asked their own callback the rest.
    bool quote = false;
    for (const auto& call : sharing.calls) {
        EXPECT_FALSE(call.slot == 9 && call.args[0] != 255) << "main bars fetched again";
        // The market's type and sessions come along with the shared input, so slot 1 is not asked
        // again.
        EXPECT_NE(call.slot, 1);
        // A quote question for the chart's own contract shows that DYNAINFO went to the callback
        // given to the share. Calls under 255 are left out, as those belong to the other contract.
        quote = quote || (call.slot == 11 && call.args[0] != 255);
    }
    EXPECT_TRUE(quote);
}

// Each row lacks one thing and has the rest in order, so the refusal can be traced to it.
TEST_F(FormulaCalc, SharingNeedsAHandleWithInputAndACallback) {
    FakeData data(formula_fixtures::F8());
    QFCalcHandle source = _QFCalc_NewCalcObject();
    QFCalcHandle empty = _QFCalc_NewCalcObject();
    ASSERT_EQ(_QFCalc_InputData(source, 0x0001, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 1);
    const int ma = _QFCalc_GetIndexNo("MA");
    struct Row {
        QFCalcHandle from;
        CDataReadyBase* cb;
        const char* why;
    };
    for (const Row& r : {Row{nullptr, &data, "no source"}, Row{empty, &data, "a source without input"},
                         Row{source, nullptr, "no callback"}}) {
        QFCalcHandle h = _QFCalc_NewCalcObject();
        // The handle first gets good input of its own. The calculation that fails below then shows
        // that the refused share dropped this input too, and did not leave the old bars in use.
        ASSERT_EQ(_QFCalc_InputData(h, 0x0001, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 1);
        EXPECT_EQ(_QFCalc_ShareInput(h, r.from, r.cb), 0) << r.why;
        QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
        // A refused share leaves the handle without input, as a failed fetch does.
        EXPECT_EQ(_QFCalc_Calc1(h, ma, out), 0) << r.why;
        EXPECT_EQ(out[0].count, 0) << r.why;
        _QFCalc_DestroyOutObject(&out);
        _QFCalc_DeleteCalcObject(h);
    }
    EXPECT_EQ(_QFCalc_ShareInput(nullptr, source, &data), 0);
    _QFCalc_DeleteCalcObject(empty);
    _QFCalc_DeleteCalcObject(source);
}

TEST(FormulaCalcBeforeInit, TheCatalogueIsEmpty) {
    // No fixture here, as SetUp would fill the catalogue. The reset removes whatever an earlier
    // test left.
    formula_test::Reset();
    EXPECT_EQ(_QFCalc_GetIndexCount(), 0);
    EXPECT_EQ(_QFCalc_GetIndexByNo(1), nullptr);
    // Formula numbers start at 1, so 0 stands for a name that is not found, while the group's ID
    // below uses -1.
    EXPECT_EQ(_QFCalc_GetIndexNo("K"), 0);
    EXPECT_EQ(_QFCalc_GetIndexByName("K"), nullptr);
    EXPECT_EQ(_QFCalc_GetGroupCount(1), 0);
    EXPECT_EQ(_QFCalc_GetGroupName(1, 0), nullptr);
    EXPECT_EQ(_QFCalc_GetGroupID(1, 0), -1);
    EXPECT_EQ(_QFCalc_PopupParamDlg(1, 7), 0);
}

}  // namespace
