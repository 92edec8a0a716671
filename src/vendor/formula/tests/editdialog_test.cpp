// The formula editor: loading a formula into the fields, 测试公式, 确定 under the same number,
// 另存为, the rights, and the user formula file it rewrites.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "catalog.h"
#include "editdialog.h"
#include "formuladialogs.h"
#include "plat/plat_test.h"
#include "plat/test_env.h"
#include "plat/test_files.h"
#include "plat/test_vcl.h"
#include "support/fixtures.h"
#include "support/harness.h"
#include "win/winapi.h"

namespace {

// Called from a static initialiser, so the platform environment is installed before the first test
// body runs.
static auto* const kEditDialogEnv = plat::test::installEnv();

// The base fixture does not start the engine by itself: a test first puts its files into the tree,
// then calls init(), which reads them from the user folder. gtest builds a new fixture object per
// test, so files never carry over from one test to the next, yet they do stay between two init()
// calls of the same test.
class FormulaEditor : public ::testing::Test {
protected:
    void TearDown() override { formula_test::Reset(); }
    // Resets before starting, so a second call in one test acts as a restart of the program over
    // the files the first run left behind. With allowSysEdit 1 a system formula such as MACD can
    // be saved; with 0 it loads as read-only. A failed ASSERT here leaves just this helper, not
    // the calling test.
    void init(int allowSysEdit = 0) {
        formula_test::Reset();
        ASSERT_EQ(_QFCalc_Init(15000, "..\\cfg\\", tree.dos("user\\").c_str(), allowSysEdit, 2), 1);
    }
    // Every formula's record as the writer formats it, for comparing two start-ups.
    std::string allRecords() {
        std::string out;
        auto& cat = formula::Catalog::Get();
        // Numbers run from 1 to the count inclusive, and a number without a slot is skipped.
        // Records are joined in number order, so two formulas that swapped numbers also make the
        // texts differ.
        for (int no = 1; no <= _QFCalc_GetIndexCount(); ++no)
            if (const formula::Slot* s = cat.slot(no)) out += formula::FormatFmlRecord(*s);
        return out;
    }
    // Being a member, the tree outlives TearDown, so the engine is reset while its folders still
    // exist.
    plat::test::TempInstallTree tree;
};

// Carries the cases a rewrite could lose: a group of the user's own, a gap in the periods (10 is
// missing), a note line starting with a dot, and a key the editor does not know. Text blocks end
// at ".END", so a line that begins with a dot is stored with a second one: "..说明" loads as ".说明".
// In a PARAM line the default follows the name, so K defaults to 0.5.
const char kEditUserFile[] =
    "FML 1\r\n"
    "[GROUP]\r\n"
    "100=用户指标\r\n"
    "120=我的分组\r\n"
    "[FORMULA]\r\n"
    "NAME=MYF\r\n"
    "TITLE=我的指标\r\n"
    "GROUP=120\r\n"
    "PERIODS=0-9,11\r\n"
    "PARAM=N,5,1,100,1,0\r\n"
    "PARAM=K,0.5,0.1,2,0.1,1\r\n"
    "DIVIDERS=20,80\r\n"
    "LABELS=0,50,100\r\n"
    "SOURCE=\r\n"
    "A:MA(C,N)*K;\r\n"
    "B:A;\r\n"
    ".END\r\n"
    "NOTE=\r\n"
    "..说明\r\n"
    "第二行\r\n"
    ".END\r\n"
    "LATERKEY=kept\r\n";

TEST_F(FormulaEditor, SavedEditsSurviveARestartUnderTheSameNumber) {
    tree.writeFile("user/userformulas.fml", kEditUserFile);
    init();
    const int myf = _QFCalc_GetIndexNo("MYF");
    // A lookup by name gives 0 when there is no such formula, so real numbers start at 1.
    ASSERT_GT(myf, 0);
    formula::EditDialogModel m;
    ASSERT_TRUE(m.Load(myf));
    EXPECT_FALSE(m.readOnly);
    EXPECT_EQ(m.title, "我的指标");
    EXPECT_EQ(m.group, 120);
    EXPECT_EQ(m.params[1].defaultText, "0.5");
    EXPECT_EQ(m.params[1].stepText, "0.1");
    EXPECT_EQ(m.dividers, "20,80");
    EXPECT_EQ(m.labels, "0,50,100");
    EXPECT_TRUE(m.periods[11]);
    EXPECT_FALSE(m.periods[10]);
    EXPECT_EQ(m.note, ".说明\r\n第二行");

    // Nothing changed: nothing written.
    bool changed = true;
    std::string message;
    formula::EditDialogModel::TestResult r;
    ASSERT_TRUE(m.Save(&changed, &message, &r)) << message;
    // The flag was set to true beforehand, so this also fails if Save returns without writing it.
    EXPECT_FALSE(changed);
    EXPECT_EQ(tree.readFile("user/userformulas.fml"), kEditUserFile);

    m.title = "改过的";
    m.source = "A:MA(C,N)*K;\r\nB:A*2;\r\nC1:A-B;";
    m.params[0].defaultText = "8";
    m.periods[10] = true;
    ASSERT_TRUE(m.Save(&changed, &message, &r)) << message;
    EXPECT_TRUE(changed);
    // Counts output lines, here A, B and C1.
    EXPECT_EQ(r.lines, 3);
    EXPECT_EQ(m.number, myf);
    EXPECT_EQ(tree.readFile("user/userformulas.fml.bak"), kEditUserFile);  // the previous file, kept
    EXPECT_EQ(_QFCalc_GetIndexByNo(myf)->lineCount, 3);

    // An edited system formula is kept as an override; untouched ones are never written.
    init(1);
    // This start also reads back the file with the edited MYF, so the save below rewrites a file
    // that the editor itself has written.
    formula::EditDialogModel macd;
    ASSERT_TRUE(macd.Load(_QFCalc_GetIndexNo("MACD")));
    EXPECT_FALSE(macd.readOnly);
    macd.params[0].defaultText = "10";
    ASSERT_TRUE(macd.Save(&changed, &message, &r)) << message;
    // Taken from memory after the save and compared again after the restart below: equal texts
    // mean that the built-ins plus the file rebuild the same catalogue, numbers included.
    const std::string before = allRecords();
    const std::string file = tree.readFile("user/userformulas.fml");
    EXPECT_NE(file.find("NAME=MACD\r\n"), std::string::npos);
    EXPECT_EQ(file.find("NAME=KDJ\r\n"), std::string::npos);
    // The group and the unknown key have by now passed through two rewrites, one for MYF and one
    // for MACD.
    EXPECT_NE(file.find("120=我的分组\r\n"), std::string::npos);
    EXPECT_NE(file.find("LATERKEY=kept\r\n"), std::string::npos);

    init(1);
    EXPECT_EQ(allRecords(), before);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF"), myf);
    EXPECT_STREQ(_QFCalc_GetIndexByNo(myf)->title, "改过的");
    EXPECT_EQ(formula::Catalog::Get().slot(myf)->source, "A:MA(C,N)*K;\r\nB:A*2;\r\nC1:A-B;");
    EXPECT_EQ(_QFCalc_GetIndexByName("MACD")->flags, QFCALC_FLAG_SYSTEM | QFCALC_FLAG_MODIFIED);
    EXPECT_EQ(static_cast<double>(_QFCalc_GetIndexByName("MACD")->params[0].defaultValue), 10.0);
    EXPECT_FALSE(tree.exists("user/userformulas.fml.bad"));
}

TEST_F(FormulaEditor, TestReportsTheLinesOrTheFirstErrorsPlace) {
    init();
    formula::EditDialogModel m;
    m.LoadNew();
    m.name = "NEW1";
    m.params[0] = {"N", "1", "100", "10", "1"};
    struct Row {
        const char* source;
        bool ok;
        const char* text;  // the start of what the dialog shows
    } rows[] = {
        {"A:MA(C,N);B:A*2;", true, "测试通过，共 2 条输出线。"},
        {"A:MA(C,N);\r\nB:MA(C;", false, "第2行第"},
        {"A:REFX(C,1);", true, "测试通过，共 1 条输出线。使用了未来函数"},
        {"A:NOSUCH(C);", false, "第1行第"},
    };
    for (const Row& row : rows) {
        m.source = row.source;
        const auto r = m.Test();
        EXPECT_EQ(r.ok, row.ok) << row.source;
        // Compares just the leading bytes, so the expected text fixes the line of the error but
        // leaves the column and the compiler's wording after it open.
        EXPECT_EQ(r.text.compare(0, std::strlen(row.text), row.text), 0) << row.source << " -> " << r.text;
        if (!row.ok) {
            EXPECT_GT(r.column, 0) << row.source;
        }
    }
    // Fields that cannot be saved are named before anything is compiled.
    struct Bad {
        void (*set)(formula::EditDialogModel&);
        const char* text;
    } bads[] = {
        {[](formula::EditDialogModel& e) { e.params[0].minText = "x"; }, "第 1 个参数的名称或数值不对。"},
        {[](formula::EditDialogModel& e) { e.params[0].stepText = "0"; }, "第 1 个参数的名称或数值不对。"},
        {[](formula::EditDialogModel& e) { e.dividers = "1,2,3,4,5"; }, "水平分割线最多 4 个数，用逗号分开。"},
        {[](formula::EditDialogModel& e) { e.labels = "1,,2"; }, "坐标线位置最多 11 个数，用逗号分开。"},
        {[](formula::EditDialogModel& e) { e.shortText = "ABCDEFGHI"; }, "拼音简称最多 8 个字母。"},
    };
    // Each case works on its own copy, so one bad field does not spill into the next. The source
    // is replaced by a valid one because m still holds the last failing row, and the message has
    // to come from the field alone.
    for (const Bad& b : bads) {
        formula::EditDialogModel e = m;
        e.source = "A:C;";
        b.set(e);
        bool changed;
        std::string message;
        formula::EditDialogModel::TestResult r;
        EXPECT_FALSE(e.Save(&changed, &message, &r));
        EXPECT_EQ(message, b.text);
    }
    // Neither the test runs nor the refused saves may register the name or create the file.
    EXPECT_EQ(_QFCalc_GetIndexNo("NEW1"), 0);
    EXPECT_FALSE(tree.exists("user/userformulas.fml"));
}

TEST_F(FormulaEditor, LockedAndSystemFormulasAreReadOnlyButCanBeSavedAs) {
    init();
    bool changed;
    std::string message;
    formula::EditDialogModel::TestResult r;
    formula::EditDialogModel k;
    ASSERT_TRUE(k.Load(_QFCalc_GetIndexNo("K")));
    EXPECT_TRUE(k.readOnly);
    formula::EditDialogModel ma;
    ASSERT_TRUE(ma.Load(_QFCalc_GetIndexNo("MA")));
    EXPECT_TRUE(ma.readOnly);  // without the right to edit system formulas
    const std::string source = ma.source;
    // The edit stays in the model after Save refuses it, which is why the SaveAs further down
    // stores "A:C;" and not the system formula's own text.
    ma.source = "A:C;";
    EXPECT_FALSE(ma.Save(&changed, &message, &r));
    EXPECT_EQ(formula::Catalog::Get().slot(_QFCalc_GetIndexNo("MA"))->source, source);

    const int count = _QFCalc_GetIndexCount();
    EXPECT_EQ(ma.SaveAs("MA", &message), 0);  // taken
    EXPECT_EQ(ma.SaveAs("A/B", &message), 0);
    const int no = ma.SaveAs("MYMA", &message);
    // The new formula takes the next number at the end; the two refused names before it used none
    // up.
    EXPECT_EQ(no, count + 1) << message;
    EXPECT_EQ(_QFCalc_GetIndexNo("MYMA"), no);
    EXPECT_EQ(_QFCalc_GetIndexByNo(no)->flags & QFCALC_FLAG_SYSTEM, 0);
    EXPECT_EQ(qfi_group(_QFCalc_GetIndexByNo(no)), qfi_group(_QFCalc_GetIndexByName("MA")));
    // Saved as: the copy is a user formula in the file; the original is untouched.
    init();
    EXPECT_EQ(_QFCalc_GetIndexNo("MYMA"), no);
    EXPECT_EQ(formula::Catalog::Get().slot(no)->source, "A:C;");
    // The line end in the search text matters: without it a record for MACD would match as well.
    EXPECT_EQ(tree.readFile("user/userformulas.fml").find("NAME=MA\r\n"), std::string::npos);
}

TEST_F(FormulaEditor, AFailedWriteKeepsTheOldFormula) {
    tree.writeFile("user/userformulas.fml", kEditUserFile);
    init();
    const int myf = _QFCalc_GetIndexNo("MYF");
    formula::EditDialogModel m;
    ASSERT_TRUE(m.Load(myf));
    // The file has to go first, since a folder cannot be made under a name that is in use.
    std::remove(tree.host("user/userformulas.fml").c_str());
    tree.makeDir("user/userformulas.fml");  // a folder where the file should be: the write fails
    m.source = "A:C;";
    bool changed;
    std::string message;
    formula::EditDialogModel::TestResult r;
    EXPECT_FALSE(m.Save(&changed, &message, &r));
    EXPECT_FALSE(changed);
    EXPECT_EQ(message.rfind("保存公式失败：", 0), 0u) << message;
    // The new source is valid and has one line, so the old text here and the two lines below show
    // that both the source and the compiled result are still the previous ones.
    EXPECT_EQ(formula::Catalog::Get().slot(myf)->source, "A:MA(C,N)*K;\r\nB:A;");
    EXPECT_EQ(_QFCalc_GetIndexByNo(myf)->lineCount, 2);
    // A new formula that could not be written is not left in the catalogue.
    formula::EditDialogModel n;
    n.LoadNew();
    n.name = "NEW2";
    n.source = "A:C;";
    // The folder still blocks the path, so this write fails too.
    EXPECT_FALSE(n.Save(&changed, &message, &r));
    EXPECT_EQ(_QFCalc_GetIndexNo("NEW2"), 0);
}

// ---------------------------------------------------------------- the form

std::vector<std::string> g_editedNames;
// The name may fill all 16 bytes with no terminator, so its length is bounded. The hook is a plain
// function that cannot capture the fixture, hence the global list.
void RecordEdited(const char name16[16]) { g_editedNames.emplace_back(name16, strnlen(name16, 16)); }

// The top-left corner of an image, at most w x h.
plat::test::Image EditCorner(const plat::test::Image& img, int w, int h) {
    plat::test::Image out;
    // Clamped to the image, so at() is never asked for a pixel outside it when the window is
    // smaller than the corner.
    out.width = std::min(w, img.width);
    out.height = std::min(h, img.height);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) out.px.push_back(img.at(x, y));
    return out;
}

// Tests of the form queue their expectations first: a handler per modal dialog and a match per
// message box. _QFCalc_PopupEditDlg then opens the dialog and the handlers run inside that call.
// Checks on its return value and on the catalogue therefore come after it, and TearDown fails the
// test if an expected dialog or box never appeared.
class FormulaEditForm : public FormulaEditor {
protected:
    void SetUp() override {
        tree.writeFile("user/userformulas.fml", kEditUserFile);
        init();
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        // The list is global and would otherwise still hold the names of the previous test.
        g_editedNames.clear();
        _QFCalc_SetChangeHook(&RecordEdited);
        InstallFormulaDialogs();
        myf = _QFCalc_GetIndexNo("MYF");
    }
    void TearDown() override {
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        // The hook and the dialog forms are registered with the engine, not with the fixture, so
        // they are taken out before the base class resets it.
        _QFCalc_SetChangeHook(nullptr);
        _QFCalc_SetDialogForms(nullptr);
        FormulaEditor::TearDown();
    }
    int myf = 0;
};

TEST_F(FormulaEditForm, ACompileErrorKeepsItOpenAtItsPlaceAndOkSavesUnderTheSameNumber) {
    // Meant for the first OK click below, whose compile error raises the warning while the edit
    // dialog is still open.
    plat::test::expectMessageBox(plat::test::Match("", "修改公式", win::MB_ICONWARNING, win::MB_ICONWARNING), win::IDOK);
    plat::test::expectModal<TFormulaEditDlg>([&](TFormulaEditDlg& d) {
        EXPECT_EQ(d.EditName->Text(), "MYF");
        EXPECT_TRUE(d.EditName->ReadOnly());
        EXPECT_EQ(d.EditTitle->Text(), "我的指标");
        EXPECT_EQ(d.ComboGroup->Text(), "我的分组");
        EXPECT_TRUE(d.RadioPlacement[1]->Checked());
        EXPECT_EQ(d.GridParams->Cells(1, 2), "K");
        EXPECT_EQ(d.GridParams->Cells(4, 2), "0.5");
        EXPECT_TRUE(d.ButtonOk->Enabled());
        d.MemoSource->SetText("A:MA(C,N)*K;\r\nB:MA(C;");
        d.ButtonOk->Click();
        plat::test::vclPump();
        // mrNone means the dialog has not been closed.
        EXPECT_EQ(d.ModalResult, vcl::mrNone);
        EXPECT_EQ(d.LabelResult->Caption().rfind("第2行第", 0), 0u) << d.LabelResult->Caption();
        // The first line has 12 characters and its line break 2, so offset 14 is the first
        // character of the second line.
        EXPECT_GE(d.MemoSource->SelStart(), 14);  // on the second line
        // Typed into the text: the caret's place, then OK.
        d.MemoSource->SetText("A:MA(C,N)*K;");
        d.MemoSource->SetSelStart(static_cast<int>(d.MemoSource->Text().size()));
        d.MemoSource->SetFocus();
        plat::test::vclPump();
        // Return must reach the memo as a line break and not press the default button; the two
        // lines counted after the popup depend on the text typed here.
        plat::test::injectKeyPress(win::VK_RETURN);
        plat::test::injectText("B:A*2;");
        plat::test::vclPump();
        // Column 4 holds the default and row 1 the first parameter, so N goes from 5 to 7.
        d.GridParams->SetCells(4, 1, "7");
        d.ButtonOk->Click();
        plat::test::vclPump();
    });
    // Read before the popup, since the handler above has only been queued so far.
    const uint32_t generation = _QFCalc_GetIndexByNo(myf)->generation;
    EXPECT_EQ(_QFCalc_PopupEditDlg(myf), 1);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYF"), myf);
    EXPECT_EQ(_QFCalc_GetIndexByNo(myf)->lineCount, 2);
    const uint32_t after = _QFCalc_GetIndexByNo(myf)->generation;
    EXPECT_GT(after, generation);
    EXPECT_EQ(static_cast<double>(_QFCalc_GetIndexByNo(myf)->params[0].defaultValue), 7.0);
    // One notice in total: the OK click that failed to compile sent none.
    EXPECT_EQ(g_editedNames, std::vector<std::string>{"MYF"});
    // Opened again and closed with OK but unchanged: 0 and no notice.
    plat::test::expectModal<TFormulaEditDlg>([&](TFormulaEditDlg& d) {
        d.ButtonOk->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupEditDlg(myf), 0);
    EXPECT_EQ(g_editedNames.size(), 1u);
}

TEST_F(FormulaEditForm, ALockedFormulaIsReadOnlyButSavesAsANewOne) {
    const int k = _QFCalc_GetIndexNo("K");
    const int count = _QFCalc_GetIndexCount();
    plat::test::expectModal<TFormulaEditDlg>([&](TFormulaEditDlg& d) {
        EXPECT_FALSE(d.ButtonOk->Enabled());
        EXPECT_TRUE(d.ButtonSaveAs->Enabled());
        EXPECT_TRUE(d.MemoSource->ReadOnly());
        // Opens the name dialog from within this handler, so the handler queued next runs before
        // Click returns.
        d.ButtonSaveAs->Click();
        plat::test::vclPump();
    });
    plat::test::expectModal<TFormulaNameDlg>([&](TFormulaNameDlg& d) {
        d.EditName->SetText("MYK");
        d.ButtonOk->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupEditDlg(k), 1);
    EXPECT_EQ(_QFCalc_GetIndexNo("MYK"), count + 1);
    EXPECT_EQ(formula::Catalog::Get().slot(count + 1)->source, formula::Catalog::Get().slot(k)->source);
    // The notice names the new formula, not the locked one it was copied from.
    EXPECT_EQ(g_editedNames, std::vector<std::string>{"MYK"});
}

TEST_F(FormulaEditForm, InsertFunctionPutsTheCallAtTheCaretAndCancelChangesNothing) {
    const std::string file = tree.readFile("user/userformulas.fml");
    plat::test::expectModal<TFormulaEditDlg>([&](TFormulaEditDlg& d) {
        d.MemoSource->SetText("A:;");
        // Offset 2 lies between the colon and the semicolon, so inserting "MA(X,N)" there gives
        // "A:MA(X,N);".
        d.MemoSource->SetSelStart(2);
        d.ButtonInsert->Click();
        plat::test::vclPump();
        EXPECT_EQ(d.MemoSource->Text(), "A:MA(X,N);");
        plat::test::vclPump();
        // Only the top-left 400 x 300 pixels are compared, so changes elsewhere in the window do
        // not affect the golden image.
        plat::test::expectGolden(EditCorner(plat::test::screenshot(d.Handle()), 400, 300), FORMULA_GOLDEN_DIR,
                                 "edit_dialog_myf");
        d.ButtonCancel->Click();
        plat::test::vclPump();
    });
    plat::test::expectModal<TFormulaFunctionDlg>([&](TFormulaFunctionDlg& d) {
        // The first entry is already selected when the dialog opens, so OK alone returns the MA
        // call.
        EXPECT_EQ(d.List->ItemIndex(), 0);
        EXPECT_EQ(d.Chosen(), "MA(X,N)");
        d.ButtonOk->Click();
        plat::test::vclPump();
    });
    EXPECT_EQ(_QFCalc_PopupEditDlg(myf), 0);
    EXPECT_EQ(formula::Catalog::Get().slot(myf)->source, "A:MA(C,N)*K;\r\nB:A;");
    // Compares the whole file with its content from before the popup, so a rewrite that altered
    // even one byte would show.
    EXPECT_EQ(tree.readFile("user/userformulas.fml"), file);
    EXPECT_TRUE(g_editedNames.empty());
}

}  // namespace
