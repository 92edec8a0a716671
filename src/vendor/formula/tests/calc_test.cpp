// The calculation sequence as the indicator object runs it: callback slots asked, refusals and
// failures, and the output object's life.
#include <gtest/gtest.h>

#include <cstring>

#include "support/harness.h"

namespace {

using formula_fixtures::Calculation;
using formula_fixtures::FakeData;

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

TEST_F(FormulaCalc, TheBarBufferHoldsTheBarLimitAndAtLeast15000) {
    struct Row {
        int limit;
        int init;
        long long capacity;
    };
    for (const Row& r : {Row{20000, 1, 20000}, Row{100, 1, 15000}, Row{0, 0, 15000}}) {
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
        EXPECT_EQ(_QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 0);
        EXPECT_EQ(_QFCalc_Calc1(h, macd, c.out), 0);
        char text[128];
        EXPECT_GT(_QFCalc_GetLastError(h, text, sizeof text), 0);
        _QFCalc_DeleteCalcObject(h);
        EXPECT_EQ(c.out[0].count, 0);
        EXPECT_EQ(c.out[0].values, nullptr);
        data.failing.clear();
    }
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
    for (int no : {0, 31, 999, -1}) {
        Calculation c(data, no);
        EXPECT_EQ(c.inputResult, 1);
        EXPECT_EQ(c.calcResult, 0) << no;
        EXPECT_EQ(c.out[0].count, 0);
    }
    // Bad arguments.
    QFCalcHandle h = _QFCalc_NewCalcObject();
    EXPECT_EQ(_QFCalc_InputData(nullptr, 1, "x", 0, 7, &data, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(_QFCalc_InputData(h, 1, nullptr, 0, 7, &data, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(_QFCalc_InputData(h, 1, "x", 0, 7, nullptr, 0, 0, 0, 0, 0), 0);
    QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
    EXPECT_EQ(_QFCalc_Calc1(h, macd, out), 0);  // no input
    EXPECT_EQ(_QFCalc_Calc1(nullptr, macd, out), 0);
    _QFCalc_DeleteCalcObject(h);
    _QFCalc_DeleteCalcObject(nullptr);
    _QFCalc_DestroyOutObject(&out);
    EXPECT_EQ(out, nullptr);
    _QFCalc_DestroyOutObject(&out);
    _QFCalc_DestroyOutObject(nullptr);
}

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

TEST_F(FormulaCalc, NoBarsGiveEmptyLines) {
    FakeData data;
    Calculation c(data, _QFCalc_GetIndexNo("KDJ"));
    EXPECT_EQ(c.inputResult, 1);
    EXPECT_EQ(c.calcResult, 1);
    EXPECT_EQ(c.out[0].count, 0);
    EXPECT_EQ(c.out[2].style, 0);
}

TEST_F(FormulaCalc, CalculatingAgainIntoAnOutputReleasesTheFormerResult) {
    const int text = formula_fixtures::AddSource("A:'x'; B:C*2;");
    FakeData data(formula_fixtures::F8());
    const int before = qfv_live_text_blocks().load();
    QFCALC_OUTLINE* out = _QFCalc_CreateOutObject();
    QFCalcHandle h = _QFCalc_NewCalcObject();
    ASSERT_EQ(_QFCalc_InputData(h, 1, "cu1505", 0, 7, &data, 0, 0, 0, 0, 0), 1);
    ASSERT_EQ(_QFCalc_Calc1(h, text, out), 1);
    ASSERT_EQ(_QFCalc_Calc1(h, text, out), 1);
    EXPECT_EQ(qfv_live_text_blocks().load(), before + 1);
    ASSERT_EQ(_QFCalc_Calc1(h, _QFCalc_GetIndexNo("K"), out), 1);
    EXPECT_EQ(qfv_live_text_blocks().load(), before);
    EXPECT_EQ(out[0].style, 17);
    EXPECT_EQ(out[1].count, 0);  // the second line of the earlier result is gone
    _QFCalc_DeleteCalcObject(h);
    _QFCalc_DestroyOutObject(&out);
}

TEST(FormulaCalcBeforeInit, TheCatalogueIsEmpty) {
    formula_test::Reset();
    EXPECT_EQ(_QFCalc_GetIndexCount(), 0);
    EXPECT_EQ(_QFCalc_GetIndexByNo(1), nullptr);
    EXPECT_EQ(_QFCalc_GetIndexNo("K"), 0);
    EXPECT_EQ(_QFCalc_GetIndexByName("K"), nullptr);
    EXPECT_EQ(_QFCalc_GetGroupCount(1), 0);
    EXPECT_EQ(_QFCalc_GetGroupName(1, 0), nullptr);
    EXPECT_EQ(_QFCalc_GetGroupID(1, 0), -1);
    EXPECT_EQ(_QFCalc_PopupParamDlg(1, 7), 0);
}

}  // namespace
