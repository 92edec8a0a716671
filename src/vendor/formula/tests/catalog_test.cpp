// The catalogue: numbering, lookups, groups and menu listing, and the formula and parameter
// files read at start-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog.h"
#include "plat/test_files.h"
#include "support/harness.h"

namespace {

// The record table belongs to the whole process, so each test here starts from the built-in
// formulas alone and clears the table again afterwards. Numbers and menu order can then be checked
// as exact values.
class FormulaCatalog : public ::testing::Test {
protected:
    void SetUp() override { formula_fixtures::InitBuiltinsOnly(); }
    void TearDown() override { formula_test::Reset(); }
};

TEST_F(FormulaCatalog, NumbersNamesAndLookups) {
    EXPECT_EQ(_QFCalc_GetIndexCount(), 30);
    struct Row {
        const char* name;
        int no;
        int placement;
    };
    // Each row is checked in a circle: name to number, number to record, and name to the same
    // record by address. Placement 0, 1 or 2 must match the record as well.
    for (const Row& r : {Row{"K", 1, 0}, Row{"BAR", 2, 0}, Row{"MA", 4, 2}, Row{"VOL", 11, 1}, Row{"AMOUNT", 12, 1},
                         Row{"MACD", 15, 1}, Row{"BOLL", 8, 2}, Row{"RSI", 20, 1}, Row{"DMA", 17, 1},
                         Row{"ARBR", 28, 1}, Row{"套利分析", 29, 0}, Row{"OX", 30, 0}}) {
        EXPECT_EQ(_QFCalc_GetIndexNo(r.name), r.no) << r.name;
        const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(r.no);
        ASSERT_NE(info, nullptr) << r.name;
        // The unary plus makes a plain integer copy, so the macro neither binds a reference to the
        // field nor prints a small integer type as a character.
        EXPECT_EQ(+info->number, r.no);
        EXPECT_EQ(+info->placement, r.placement) << r.name;
        EXPECT_EQ(_QFCalc_GetIndexByName(r.name), info);
    }
    EXPECT_EQ(_QFCalc_GetIndexNo("macd"), 15);  // ASCII case folded
    // 0 is the answer for no such formula. It cannot clash with a real one because numbering
    // starts at 1.
    EXPECT_EQ(_QFCalc_GetIndexNo("Unknown"), 0);
    EXPECT_EQ(_QFCalc_GetIndexNo("TWR"), 3);
    EXPECT_EQ(_QFCalc_GetIndexNo(nullptr), 0);
    EXPECT_EQ(_QFCalc_GetIndexByName("nothing"), nullptr);
    EXPECT_EQ(_QFCalc_GetIndexByNo(0), nullptr);
    // With 30 records the valid numbers are 1 to 30, so 31 is the first one past the end. Zero and
    // negative numbers get the same null answer.
    EXPECT_EQ(_QFCalc_GetIndexByNo(31), nullptr);
    EXPECT_EQ(_QFCalc_GetIndexByNo(-5), nullptr);
    // At most 16 bytes of the name are read.
    const char padded[20] = {'M', 'A', 'C', 'D', 0, 'x', 'x', 'x'};
    // The NUL at index 4 ends the name, so the x bytes after it play no part and MACD is found.
    EXPECT_EQ(_QFCalc_GetIndexNo(padded), 15);
    // Sixteen characters fill the whole window with no NUL inside it. The lookup must fail rather
    // than match on the first four.
    EXPECT_EQ(_QFCalc_GetIndexNo("MACDMACDMACDMACD"), 0);
    const char* locked[] = {"K", "BAR", "TWR", "OX", "套利分析"};
    for (const char* name : locked) EXPECT_TRUE(_QFCalc_GetIndexByName(name)->flags & QFCALC_FLAG_LOCKED) << name;
    EXPECT_FALSE(_QFCalc_GetIndexByName("MA")->flags & QFCALC_FLAG_LOCKED);
    EXPECT_TRUE(_QFCalc_GetIndexByName("套利分析")->flags & QFCALC_FLAG_INTERNAL);
    // A second start-up keeps every record where it is.
    const QFCALC_INDEXINFO* macd = _QFCalc_GetIndexByNo(15);
    EXPECT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    // The comparison is by address, not by content: a pointer taken before the repeated start-up
    // must still be the one that the lookup returns.
    EXPECT_EQ(_QFCalc_GetIndexByNo(15), macd);
    // Short texts and titles for the keyboard wizard.
    EXPECT_STREQ(_QFCalc_GetIndexByName("K")->shortText, "KX");
    EXPECT_STREQ(_QFCalc_GetIndexByName("K")->title, "K线");
    EXPECT_STREQ(_QFCalc_GetIndexByName("EXPMA")->shortText, "ZSPHYDPJ");
}

// The chart's indicator menu, as it builds its sub-menus.
std::vector<std::string> MenuNames(std::vector<std::string>* captions = nullptr) {
    // Groups form the outer loop and numbers the inner one, so the result is ordered by group
    // first and by number within a group. OX has number 30 but still comes before MA, number 4,
    // because its group is listed earlier.
    std::vector<std::string> names;
    for (int g = 0; g < _QFCalc_GetGroupCount(1); ++g) {
        // The caption is stored before any record is looked at, so a group with nothing to list
        // would still show up here. That lets the caption check prove that such a group is not
        // counted at all.
        if (captions) captions->push_back(_QFCalc_GetGroupName(1, g));
        const int id = _QFCalc_GetGroupID(1, g);
        for (int k = 1; k <= _QFCalc_GetIndexCount(); ++k) {
            const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(k);
            // A record is listed only if it belongs to this group, has type 1 and carries neither
            // flag bit. Bit 0x04 is the one a formula file sets with FLAGS=4, which hides the
            // formula.
            if (!info || info->group != id || info->type != 1 || (info->flags & 0x04) || (info->flags & 0x10)) continue;
            if (std::string(info->name) == "套利分析") continue;
            names.push_back(info->name);
        }
    }
    return names;
}

TEST_F(FormulaCatalog, GroupsAndTheMenuFilter) {
    std::vector<std::string> captions;
    const auto names = MenuNames(&captions);
    // Group 9 holds only the internal arbitrage formula, so it gets no (empty) sub-menu.
    EXPECT_EQ(captions, (std::vector<std::string>{"图表型", "均线型", "路径型", "停损型", "成交量型", "趋势型",
                                                  "超买超卖型", "能量型"}));
    EXPECT_EQ(names, (std::vector<std::string>{"K", "BAR", "TWR", "OX", "MA", "EMA", "EXPMA", "BBI", "BOLL", "ENE", "SAR", "VOL",
                                               "AMOUNT", "OBV", "VR", "MACD", "DMI", "DMA", "TRIX", "KDJ", "RSI",
                                               "WR", "BIAS", "CCI", "ROC", "MTM", "PSY", "ASI", "ARBR"}));
    // Group positions count from 0 while ids are separate values: position 0 has id 1. With eight
    // groups, position 8 is already out of range and gives -1 or a null name.
    EXPECT_EQ(_QFCalc_GetGroupID(1, 0), 1);
    EXPECT_EQ(_QFCalc_GetGroupID(1, 8), -1);
    EXPECT_EQ(_QFCalc_GetGroupName(1, 8), nullptr);
    EXPECT_EQ(_QFCalc_GetGroupCount(2), 0);
    EXPECT_EQ(_QFCalc_GetGroupName(2, 0), nullptr);
    EXPECT_EQ(_QFCalc_GetGroupID(1, -1), -1);
    // A user formula brings the user group.
    formula_test::AddFormula("MYF", "A:C;");
    // The user group exists only once a formula needs it. It is appended at position 8 with id
    // 100, so the positions of the built-in groups do not move.
    EXPECT_EQ(_QFCalc_GetGroupCount(1), 9);
    EXPECT_EQ(_QFCalc_GetGroupID(1, 8), 100);
    EXPECT_STREQ(_QFCalc_GetGroupName(1, 8), "用户指标");
}

// ---------------------------------------------------------------- files

class FormulaFiles : public ::testing::Test {
protected:
    // The temporary folder is a member of the fixture, so it is destroyed after TearDown and still
    // exists while the table is being cleared.
    void TearDown() override { formula_test::Reset(); }
    // Files are read during start-up, so a test must write them before it calls this. The reset
    // comes first so that a second call within one test reads the files anew instead of keeping
    // the records already loaded.
    void init() {
        formula_test::Reset();
        ASSERT_EQ(_QFCalc_Init(15000, "..\\cfg\\", tree.dos("user\\").c_str(), 0, 2), 1);
    }
    plat::test::TempInstallTree tree;
};

// Four records, one for each case: a MACD that overrides the built-in, a hidden formula, one that
// does not compile, and one limited to certain periods. A line holding only .END closes a text
// block, so a text line that begins with a dot is written with two, and the reader removes one.
const char kUserFile[] =
    "FML 1\r\n"
    "; user formulas\r\n"
    "[GROUP]\r\n"
    "100=用户指标\r\n"
    "[FORMULA]\r\n"
    "NAME=MACD\r\n"
    "TITLE=我的MACD\r\n"
    "GROUP=6\r\n"
    "PLACEMENT=1\r\n"
    "FLAGS=0\r\n"
    "PARAM=SHORT,5,2,200,1,0\r\n"
    "PARAM=LONG,10,2,200,1,0\r\n"
    "SOURCE=\r\n"
    "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\r\n"
    "DEA:EMA(DIF,3);\r\n"
    ".END\r\n"
    "NOTE=\r\n"
    "..点开头的一行\r\n"
    ".END\r\n"
    "FUTUREKEY=kept\r\n"
    "[FORMULA]\r\n"
    "NAME=HIDDEN1\r\n"
    "FLAGS=4\r\n"
    "SOURCE=\r\n"
    "A:C;\r\n"
    ".END\r\n"
    "[FORMULA]\r\n"
    "NAME=BAD1\r\n"
    "SOURCE=\r\n"
    "A:MA(C;\r\n"
    ".END\r\n"
    "[FORMULA]\r\n"
    "NAME=DAILY\r\n"
    "PERIODS=7,9-10\r\n"
    "SOURCE=\r\n"
    "A:C;\r\n"
    ".END\r\n";

TEST_F(FormulaFiles, UserFormulasOverrideHideAndKeepBrokenSources) {
    tree.writeFile("user/userformulas.fml", kUserFile);
    // Two deployment records, of which only SYS1 is new. The MA record has one output line, so it
    // can be told apart from the built-in MA with four.
    tree.writeFile("cfg/sysformulas.fml",
                   "FML 1\r\n[FORMULA]\r\nNAME=SYS1\r\nSOURCE=\r\nA:O;\r\n.END\r\n"
                   "[FORMULA]\r\nNAME=MA\r\nSOURCE=\r\nA:O;\r\n.END\r\n");
    init();
    auto& cat = formula::Catalog::Get();
    // Deployment formulas follow the built-ins; one with a built-in's name is skipped.
    EXPECT_EQ(_QFCalc_GetIndexNo("SYS1"), 31);
    EXPECT_EQ(_QFCalc_GetIndexByName("SYS1")->flags, QFCALC_FLAG_SYSTEM);
    EXPECT_EQ(qfi_group(_QFCalc_GetIndexByName("SYS1")), 9);     // no group given: 其他
    EXPECT_EQ(qfi_group(_QFCalc_GetIndexByName("DAILY")), 100);  // no group given: 用户指标
    EXPECT_EQ(qfi_group(_QFCalc_GetIndexByName("MACD")), 6);
    EXPECT_EQ(_QFCalc_GetIndexByName("MA")->lineCount, 4);
    // The user's MACD replaces the system record under its number.
    const QFCALC_INDEXINFO* macd = _QFCalc_GetIndexByName("MACD");
    ASSERT_NE(macd, nullptr);
    EXPECT_EQ(macd, _QFCalc_GetIndexByNo(15));
    // The file says FLAGS=0, yet the record stays a system formula and is marked as modified.
    // Taking over a built-in's number does not turn it into an ordinary user formula.
    EXPECT_EQ(macd->flags, QFCALC_FLAG_SYSTEM | QFCALC_FLAG_MODIFIED);
    EXPECT_EQ(macd->lineCount, 2);
    EXPECT_EQ(macd->paramCount, 2);
    EXPECT_EQ(static_cast<double>(macd->params[0].defaultValue), 5.0);
    EXPECT_STREQ(macd->title, "我的MACD");
    EXPECT_EQ(cat.slot(15)->note, ".点开头的一行");
    // A key the reader does not know is kept with the record as a name and value pair, not dropped
    // and not treated as damage.
    ASSERT_EQ(cat.slot(15)->unknownKeys.size(), 1u);
    EXPECT_EQ(cat.slot(15)->unknownKeys[0].first, "FUTUREKEY");
    // User formulas come after the deployment ones, in file order.
    EXPECT_EQ(_QFCalc_GetIndexNo("HIDDEN1"), 32);
    EXPECT_EQ(_QFCalc_GetIndexNo("BAD1"), 33);
    EXPECT_EQ(_QFCalc_GetIndexNo("DAILY"), 34);
    // 30 built-ins, one deployment formula and three new user formulas make 34. The user's MACD
    // adds nothing because it reuses number 15.
    EXPECT_EQ(_QFCalc_GetIndexCount(), 34);
    // Hidden: found by name, never listed.
    EXPECT_EQ(_QFCalc_GetIndexByName("HIDDEN1")->flags, QFCALC_FLAG_HIDDEN);
    const auto names = MenuNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "HIDDEN1"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DAILY"), 1);
    // Broken: flagged, keeps its source, calculates nothing.
    const QFCALC_INDEXINFO* bad = _QFCalc_GetIndexByName("BAD1");
    EXPECT_TRUE(bad->flags & QFCALC_FLAG_BROKEN);
    EXPECT_EQ(cat.slot(33)->source, "A:MA(C;");
    formula_fixtures::FakeData data(formula_fixtures::F8());
    {
        // The broken record still has a number and can be asked to calculate. The request must
        // fail cleanly with 0.
        formula_fixtures::Calculation c(data, 33);
        EXPECT_EQ(c.calcResult, 0);
    }
    {
        formula_fixtures::Calculation c(data, 15);
        EXPECT_EQ(c.calcResult, 1);
        EXPECT_STREQ(c.out[1].name, "DEA");
        // The user's version has two lines, so the third output must stay empty.
        EXPECT_EQ(c.out[2].count, 0);
    }
    // Availability from PERIODS.
    const QFCALC_INDEXINFO* daily = _QFCalc_GetIndexByName("DAILY");
    // PERIODS=7,9-10 mixes a single period and a range. Listed periods get 0 and the others 2, so
    // 8, which lies between the two entries, is excluded.
    EXPECT_EQ(daily->availability[7], 0);
    EXPECT_EQ(daily->availability[9], 0);
    EXPECT_EQ(daily->availability[8], 2);
    EXPECT_EQ(daily->availability[0], 2);
    {
        formula_fixtures::Calculation c(data, 34, 0);
        // Input for a period that is not allowed is still accepted; it is the calculation that
        // refuses. Period 10 below shows that the end of the range is included.
        EXPECT_EQ(c.inputResult, 1);
        EXPECT_EQ(c.calcResult, 0);
    }
    {
        formula_fixtures::Calculation c(data, 34, 10);
        EXPECT_EQ(c.calcResult, 1);
    }
    // A formula that does not compile is not file damage, so no copy is set aside.
    EXPECT_FALSE(tree.exists("user/userformulas.fml.bad"));
}

TEST_F(FormulaFiles, ADamagedFileIsCopiedAsideAndItsGoodRecordsLoad) {
    // Three kinds of damage: a wrong header line, a name with a space in it, and a last record
    // without its .END. GOOD2 stands after the bad name, so loading it shows that reading resumes
    // at the next record.
    const std::string damaged =
        "FMX 9\r\n[FORMULA]\r\nNAME=GOOD1\r\nSOURCE=\r\nA:C;\r\n.END\r\n"
        "[FORMULA]\r\nNAME=BAD NAME\r\nSOURCE=\r\nA:C;\r\n.END\r\n"
        "[FORMULA]\r\nNAME=GOOD2\r\nPARAM=N,5,1,100,1,0\r\nSOURCE=\r\nA:MA(C,N);\r\n.END\r\n"
        "[FORMULA]\r\nNAME=CUT\r\nSOURCE=\r\nA:C;\r\n";
    tree.writeFile("user/userformulas.fml", damaged);
    init();
    EXPECT_GT(_QFCalc_GetIndexNo("GOOD1"), 0);
    EXPECT_GT(_QFCalc_GetIndexNo("GOOD2"), 0);
    EXPECT_EQ(_QFCalc_GetIndexNo("CUT"), 0);
    // Only GOOD1 and GOOD2 are added to the 30 built-ins.
    EXPECT_EQ(_QFCalc_GetIndexCount(), 32);
    ASSERT_TRUE(tree.exists("user/userformulas.fml.bad"));
    EXPECT_EQ(tree.readFile("user/userformulas.fml.bad"), damaged);
    EXPECT_EQ(tree.readFile("user/userformulas.fml"), damaged);  // never rewritten silently
}

TEST_F(FormulaFiles, ParameterValuesAreReadAndWrittenPerPeriod) {
    // Keys have the form name@period. Besides valid entries there is a duplicate in other letter
    // case, a period outside the 16 that exist, and a value that is not a number.
    tree.writeFile("user/formulaparams.ini", "[MACD]\r\nSHORT@7=10\r\nshort@7=11\r\nLONG@99=5\r\nMID@3=x\r\n[KDJ]\r\nN@0=5\r\n");
    init();
    const QFCALC_INDEXINFO* macd = _QFCalc_GetIndexByName("MACD");
    EXPECT_EQ(qfi_param_value(macd, 0, 7), 10);  // the first of duplicates wins
    EXPECT_EQ(qfi_param_value(macd, 0, 8), 12);
    EXPECT_EQ(qfi_param_value(macd, 2, 3), 9);   // not a number: the default
    EXPECT_EQ(qfi_param_value(_QFCalc_GetIndexByName("KDJ"), 0, 0), 5);
    const int no = _QFCalc_GetIndexNo("MACD");
    // Period -1 stands for all periods, so this one call sets 30 in each of the 16 columns.
    EXPECT_TRUE(formula_test::SetParam(no, 1, -1, 30));
    EXPECT_TRUE(formula_test::RestoreParam(no, 0, 7));
    // The file holds what the table holds; the next start reads it back.
    init();
    // The record is looked up again because the table was reset and filled anew in between.
    macd = _QFCalc_GetIndexByName("MACD");
    EXPECT_EQ(qfi_param_value(macd, 0, 7), 12);
    for (int c = 0; c < 16; ++c) EXPECT_EQ(qfi_param_value(macd, 1, c), 30) << c;
    EXPECT_EQ(qfi_param_value(_QFCalc_GetIndexByName("KDJ"), 0, 0), 5);
    const std::string ini = tree.readFile("user/formulaparams.ini");
    EXPECT_NE(ini.find("LONG@15=30"), std::string::npos);
    // Restoring the default of 12 removes the entry from the file instead of writing the default
    // there.
    EXPECT_EQ(ini.find("SHORT@7"), std::string::npos);
}

TEST_F(FormulaFiles, AFailedParameterWriteKeepsTheTable) {
    init();
    // The folder is made after start-up, so only the write runs into it and the table already
    // holds its defaults.
    tree.makeDir("user/formulaparams.ini");  // a folder where the file should be: the write fails
    const int no = _QFCalc_GetIndexNo("MACD");
    std::string error;
    EXPECT_FALSE(formula::Catalog::Get().SetParamValue(no, 0, 7, 20, &error));
    EXPECT_FALSE(error.empty());
    // The refused 20 must not stay in memory: the table still gives the default of 12, so memory
    // and disk do not drift apart.
    EXPECT_EQ(qfi_param_value(_QFCalc_GetIndexByNo(no), 0, 7), 12);
}

}  // namespace
