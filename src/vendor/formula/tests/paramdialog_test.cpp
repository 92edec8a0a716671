// The indicator parameter dialog: its model's rules on the catalogue and formulaparams.ini, and
// the form on the headless display driven as a user would.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "formuladialogs.h"
#include "paramdialog.h"
#include "plat/plat_test.h"
#include "plat/test_env.h"
#include "plat/test_vcl.h"
#include "support/harness.h"
#include "win/winapi.h"

namespace {

static auto* const kParamDialogEnv = plat::test::installEnv();

using plat::test::Match;

std::vector<std::string> g_changedNames;
void RecordChange(const char name16[16]) { g_changedNames.emplace_back(name16, strnlen(name16, 16)); }

class FormulaParamDialog : public ::testing::Test {
protected:
    void SetUp() override {
        formula_fixtures::InitBuiltinsOnly();
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        g_changedNames.clear();
        _QFCalc_SetChangeHook(&RecordChange);
        InstallFormulaDialogs();
        macd = _QFCalc_GetIndexNo("MACD");
    }
    void TearDown() override {
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        _QFCalc_SetChangeHook(nullptr);
        _QFCalc_SetDialogForms(nullptr);
        formula_test::Reset();
    }
    static double Value(int no, int p, int period) { return qfi_param_value(_QFCalc_GetIndexByNo(no), p, period); }
    int macd = 0;
};

TEST_F(FormulaParamDialog, TheModelChecksRangesAndStoresForOnePeriodOrAll) {
    formula::ParamDialogModel m;
    ASSERT_FALSE(m.Load(999, 7));
    ASSERT_TRUE(m.Load(macd, 7));
    EXPECT_EQ(m.Caption(), "指标参数 — MACD 平滑异同平均线");
    EXPECT_EQ(m.CurrentScopeCaption(), "仅用于当前周期（日线）");
    ASSERT_EQ(m.rows.size(), 3u);
    EXPECT_EQ(m.rows[0].name, "SHORT");
    EXPECT_EQ(m.rows[0].value, 12);

    struct Row {
        std::vector<std::string> texts;
        int bad;  // -1: accepted
        const char* message;
    };
    for (const Row& r : std::vector<Row>{
             {{"10", "26", "9"}, -1, nullptr},
             {{" 10 ", "26", "9"}, -1, nullptr},
             {{"10", "201", "9"}, 1, "参数 LONG 的取值范围为 2～200。"},
             {{"1", "26", "9"}, 0, "参数 SHORT 的取值范围为 2～200。"},
             {{"10", "26", "9x"}, 2, "参数 MID 的取值范围为 2～200。"},
             {{"10", "", "9"}, 1, nullptr},
             {{"nan", "26", "9"}, 0, nullptr},
         }) {
        std::vector<double> values;
        int bad = -1;
        std::string message;
        EXPECT_EQ(m.Check(r.texts, &values, &bad, &message), r.bad < 0) << r.texts[0] << r.texts[1] << r.texts[2];
        if (r.bad >= 0) {
            EXPECT_EQ(bad, r.bad);
        }
        if (r.message) {
            EXPECT_EQ(message, r.message);
        }
    }

    bool changed = false;
    std::string error;
    ASSERT_TRUE(m.Save({10, 26, 9}, &changed, &error));
    EXPECT_TRUE(changed);  // SHORT at the daily period
    EXPECT_EQ(Value(macd, 0, 7), 10);
    EXPECT_EQ(Value(macd, 0, 8), 12);
    EXPECT_EQ(_QFCalc_LastParamScope(), 0);
    ASSERT_TRUE(m.Save({10, 26, 9}, &changed, &error));
    EXPECT_FALSE(changed);  // the same values, flags already cleared
    m.allPeriods = true;
    ASSERT_TRUE(m.Save({11, 26, 9}, &changed, &error));
    EXPECT_TRUE(changed);
    for (int period : {0, 7, 8, 15}) EXPECT_EQ(Value(macd, 0, period), 11) << period;
    EXPECT_EQ(_QFCalc_LastParamScope(), 1);
    m.allPeriods = false;
    ASSERT_TRUE(m.RestoreDefaults(&changed, &error));
    EXPECT_TRUE(changed);
    EXPECT_EQ(Value(macd, 0, 7), 12);
    EXPECT_EQ(Value(macd, 0, 8), 11);  // other periods keep theirs
    EXPECT_EQ(m.rows[0].value, 12);   // the model shows what is stored now
    EXPECT_EQ(g_changedNames.size(), 3u);
}

TEST_F(FormulaParamDialog, TypedValuesAndOkChangeTheParameterAndFireTheHookOnce) {
    plat::test::expectModal<TIndexParamDlg>([&](TIndexParamDlg& d) {
        EXPECT_EQ(d.Grid->Cells(1, 1), "12");
        EXPECT_EQ(d.Grid->Cells(4, 2), "26");
        EXPECT_TRUE(d.RadioCurrent->Checked());
        d.Grid->SetCol(1);
        d.Grid->SetRow(1);
        d.Grid->SetFocus();
        plat::test::vclPump();
        d.Grid->SetEditorMode(true);
        ASSERT_NE(d.Grid->InplaceEditor(), nullptr);
        d.Grid->InplaceEditor()->SetText("");
        plat::test::injectText("8");
        plat::test::vclPump();
        d.ButtonOk->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupParamDlg(macd, 7), 1);
    EXPECT_EQ(Value(macd, 0, 7), 8);
    EXPECT_EQ(g_changedNames, std::vector<std::string>{"MACD"});
}

TEST_F(FormulaParamDialog, AValueOutOfRangeKeepsTheDialogOpenAndCancelChangesNothing) {
    plat::test::expectMessageBox(Match("参数 MID 的取值范围为 2～200。", "指标参数", win::MB_ICONWARNING, ~0u), win::IDOK);
    plat::test::expectModal<TIndexParamDlg>([&](TIndexParamDlg& d) {
        d.Grid->SetCells(1, 3, "500");
        d.ButtonOk->Click();
        plat::test::vclPump();
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_EQ(d.Grid->Row(), 3);
        d.ButtonCancel->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupParamDlg(macd, 7), 0);
    EXPECT_EQ(Value(macd, 2, 7), 9);
    EXPECT_TRUE(g_changedNames.empty());
}

TEST_F(FormulaParamDialog, NoParametersAnUnknownNumberAndAllPeriods) {
    // K has no parameters: a notice and 0; an unknown number: no window at all.
    plat::test::expectMessageBox(Match("K 指标没有可设置的参数。"), win::IDOK);
    EXPECT_EQ(_QFCalc_PopupParamDlg(_QFCalc_GetIndexNo("K"), 7), 0);
    EXPECT_EQ(_QFCalc_PopupParamDlg(9999, 7), 0);
    plat::test::expectModal<TIndexParamDlg>([&](TIndexParamDlg& d) {
        EXPECT_EQ(d.RadioCurrent->Caption(), "仅用于当前周期（5分）");
        d.Grid->SetCells(1, 2, "30");
        d.RadioAll->SetChecked(true);
        d.ButtonOk->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupParamDlg(macd, 2), 1);
    EXPECT_EQ(_QFCalc_LastParamScope(), 1);
    for (int period : {0, 2, 7, 15}) EXPECT_EQ(Value(macd, 1, period), 30) << period;
}

TEST_F(FormulaParamDialog, TheDialogsGolden) {
    plat::test::expectModal<TIndexParamDlg>([&](TIndexParamDlg& d) {
        plat::test::vclPump();
        plat::test::expectGolden(plat::test::screenshot(d.Handle()), FORMULA_GOLDEN_DIR, "param_dialog_macd");
        d.ButtonCancel->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupParamDlg(macd, 7), 0);
}

}  // namespace
