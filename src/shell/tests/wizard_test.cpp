// The keyboard wizard's search on generated markets: the order of the contracts, the stock-code
// and month-code forms, the pinyin initials, the bounds, and the keys of its input box.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "marketdata/market.h"
#include "plat/plat_test.h"
#include "plat/test_files.h"
#include "plat/test_screen.h"
#include "plat/test_pump.h"
#include "formula/formula.h"
#include "views/pagelist.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "shell/wizard.h"
#include "controls/xpedit.h"
#include "win/user.h"

namespace {

// Gives each test empty markets, a newly created settings object and an install tree of its own,
// and builds the wizard when a test first asks for it. Tests either call the searches directly, or
// set the text of Edit1 and let its change handler run the search.
class SmartKBSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        tree_.makeDir("user");
        LoadHotKeys();
    }
    void TearDown() override {
        delete kb_;
        // The extended names that Add installs live in this fixture's ext_ array, so those
        // pointers are taken out of the markets before DestroyAllMarkets can meet them.
        for (unsigned m = 0; m < GetMarketCount(); ++m)
            if (g_Markets[m] && ownExt_[m]) g_Markets[m]->extNames = nullptr;
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    // Futures (type 1, with extended names) then the two stock markets.
    void InstallDefault() {
        using testmarkets::Category;
        using testmarkets::Info;
        // Add takes the position in this list as its market number: 0 is the type-1 market, 1 is
        // type 3, and 2 and 3 carry the ids 1000 and 1001 that the stock-code candidates look up.
        // ext_ holds 16 names per market, so a contract with an extended name needs an index below
        // 16.
        testmarkets::Install({Info(2000, 1, "SQ", 16, {Category(100, "CU")}), Info(2300, 3, "OT", 16, {Category(101)}),
                              Info(1000, 0, "SH", 16, {Category(20)}), Info(1001, 0, "SZ", 16, {Category(20)})});
        // The order of these calls matters: the expected lists follow it, and so does index 2 for
        // ag1707 in the Enter test.
        Add(0, "cu1707", "沪铜1707", "cu1707");
        Add(0, "cu17", "沪铜连续", "cu17");
        Add(0, "ag1707", "白银1707", "ag1707");
        Add(1, "cu", "铜现货", nullptr);
        Add(1, "CUX1", "铜指数", nullptr);
        Add(2, "600123", "兰花科创", nullptr);
        Add(2, "000123", "上证样本", nullptr);
        Add(3, "001234", "深市样本", nullptr);
        Add(3, "601234", "沪市样本", nullptr);
        Add(3, "123", "壹贰叁", nullptr);
    }
    void Add(unsigned market, const char* code, const char* name, const char* ext) {
        IDS* ids = testmarkets::AddContract(market, code);
        std::snprintf(ids->name, sizeof ids->name, "%s", name);
        if (ext) {
            TMarketData* m = g_Markets[market];
            // The first extended name of a market lends it the fixture's array; ownExt_ tells
            // TearDown to take it back.
            if (!m->extNames) {
                m->extNames = ext_[market];
                ownExt_[market] = true;
            }
            // Stored under the contract's own index, because the search reads extNames[c] beside
            // contracts[c]. The size 21 leaves 20 characters and the terminator.
            std::snprintf(m->extNames[ids->contractIndex].code, 21, "%s", ext);
        }
    }
    // The constructor reads the PYLEVEL2 settings, so a test that writes them has to do so before
    // its first call here.
    TSmartKB& Kb() {
        if (!kb_) kb_ = new TSmartKB(nullptr);
        return *kb_;
    }
    // Runs the contract search alone, so commands, indicators and pages cannot enter the expected
    // lists, and returns the codes in list order.
    std::vector<std::string> Codes(const char* input) {
        Kb().SearchContracts(input);
        std::vector<std::string> out;
        for (int i = 0; i < Kb().ContractTotal; ++i) out.emplace_back(Kb().Contracts[i].code);
        return out;
    }

    plat::test::TempInstallTree tree_ = plat::test::makeInstallTree();
    TSmartKB* kb_ = nullptr;
    EXTNAME ext_[4][16] = {};
    bool ownExt_[4] = {};
};

// For "cu", cu1707 and cu17 are appended from market 0, then the exact cu of market 1 is inserted
// at position 0 and CUX1 appended. For "123", the two stock candidates are in the list first and
// the exact 123 of market 3 is put in front of them.
TEST_F(SmartKBSearchTest, ExactCodesComeFirstThenStockCandidatesThenTheRest) {
    InstallDefault();
    // "cu": the type-1 market has no exact "cu"; the other market's exact one leads.
    EXPECT_EQ(Codes("cu"), (std::vector<std::string>{"cu", "cu1707", "cu17", "CUX1"}));
    // "cu17": the exact match of the futures market goes first.
    EXPECT_EQ(Codes("CU17"), (std::vector<std::string>{"cu17", "cu1707"}));
    // Three digits: "600"+ddd and "000"+ddd ahead of the plain prefix matches; four digits
    // "00"+dddd and "60"+dddd.
    EXPECT_EQ(Codes("123"), (std::vector<std::string>{"123", "600123", "000123"}));
    // Market 2 has no 001234, so that lookup goes on to market 3. Both codes get in as candidates
    // only, since neither begins with 1234.
    EXPECT_EQ(Codes("1234"), (std::vector<std::string>{"001234", "601234"}));
}

// The decade digit of 2017 is 1, so cu707 becomes cu1707 and meets the extended name; 2027 makes
// it cu2707, which no contract has. yearOverride keeps the result independent of the clock.
TEST_F(SmartKBSearchTest, TheMonthCodeTakesTheDecadeDigitAgainstExtendedNames) {
    InstallDefault();
    Kb().yearOverride = 2017;
    EXPECT_EQ(Codes("cu707"), (std::vector<std::string>{"cu1707"}));
    Kb().yearOverride = 2027;
    EXPECT_TRUE(Codes("cu707").empty());
}

TEST_F(SmartKBSearchTest, PinyinInitials) {
    InstallDefault();
    TSmartKB& kb = Kb();
    struct Row {
        const char* name;
        const char* input;
        bool match;
    } rows[] = {
        {"沪铜1707", "HT", true},  {"沪铜1707", "ht17", true}, {"沪铜1707", "T1", true},  {"沪铜1707", ".T", true},
        {"沪铜1707", "TH", false}, {"沪铜1707", "1707", false}, {"Ａ股指数", "AG", true}, {"沪铜", "沪", false},
        {"座", "Z", true},         {"", "A", false},           {"铜", "", false},
    };
    // 沪铜1707 becomes six cells, two wide and four digits. "ht17" fits from the first cell and "T1"
    // from the second, while "TH" fits nowhere; "1707" is refused for having no letter, and the
    // dot of ".T" stands for any one cell.
    for (const Row& r : rows) EXPECT_EQ(kb.MatchPinyinInitials(r.name, r.input, static_cast<int>(std::strlen(r.input))), r.match) << r.input;
    // D7F9 is the last character of Z; I, U and V have none of their own.
    const char lastZ[] = {static_cast<char>(0xD7), static_cast<char>(0xF9), 0};
    EXPECT_TRUE(kb.MatchPinyinInitials(lastZ, "Z", 1));
    const char level2[] = {static_cast<char>(0xD8), static_cast<char>(0xA2), 0};
    EXPECT_FALSE(kb.MatchPinyinInitials(level2, "I", 1));
    // A contract is found by initials, a Chinese input only by prefix.
    EXPECT_EQ(Codes("BY"), (std::vector<std::string>{"ag1707"}));
    // The initials refuse bytes from 0x80 up, which leaves Chinese input to the name's prefix: 白银
    // begins the name, 银 stands inside it.
    EXPECT_EQ(Codes("白银"), (std::vector<std::string>{"ag1707"}));
    EXPECT_TRUE(Codes("银").empty());
}

TEST_F(SmartKBSearchTest, LevelTwoCharactersComeFromTheSettingsAndKeepSixteen) {
    std::string value;
    // Writes D8A1 to D8B4 for the letter I. The sixteenth is D8B0, so D8B1 is the first one that
    // must not match.
    for (int i = 0; i < 20; ++i) {
        value.push_back(static_cast<char>(0xD8));
        value.push_back(static_cast<char>(0xA1 + i));
    }
    ConfigureMgr::GetInstance()->WriteString(4, "PYLEVEL2", "I", value.c_str());
    ConfigureMgr::GetInstance()->ClearCache();
    TSmartKB& kb = Kb();
    ASSERT_TRUE(kb.HasPyLevel2);
    const char first[] = {static_cast<char>(0xD8), static_cast<char>(0xA1), 0};
    const char sixteenth[] = {static_cast<char>(0xD8), static_cast<char>(0xB0), 0};
    const char seventeenth[] = {static_cast<char>(0xD8), static_cast<char>(0xB1), 0};
    EXPECT_TRUE(kb.MatchPinyinInitials(first, "I", 1));
    EXPECT_TRUE(kb.MatchPinyinInitials(sixteenth, "i", 1));
    EXPECT_FALSE(kb.MatchPinyinInitials(seventeenth, "I", 1));
    EXPECT_FALSE(kb.MatchPinyinInitials(first, "U", 1));
}

TEST_F(SmartKBSearchTest, ManyMatchesStopAtTheContractBound) {
    using testmarkets::Category;
    using testmarkets::Info;
    // 600 contracts match "zz": all 300 of the type-1 market are taken, then 212 of the other,
    // which makes 512.
    testmarkets::Install({Info(2000, 1, "AA", 400, {Category(100)}), Info(2100, 3, "BB", 400, {Category(100)})});
    for (unsigned m = 0; m < 2; ++m)
        for (int i = 0; i < 300; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "zz%u%03d", m, i);
            testmarkets::AddContract(m, code);
        }
    EXPECT_EQ(Codes("zz").size(), 512u);
    EXPECT_TRUE(Kb().Search("zz"));
    EXPECT_LE(Kb().RowTotal, TSmartKB::kMaxRows);
}

// Two thousand indicators that all begin with the input: the rows stop at the grid's bound, the
// first ones kept in catalogue order, and the contracts after them add nothing.
TEST_F(SmartKBSearchTest, ManyIndicatorsStopAtTheRowBound) {
    InstallDefault();
    ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    // Keeps the number of the first formula added, so that Rows[0] can show that the earliest ones
    // survive the bound.
    int first = 0;
    for (int i = 0; i < 2000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "CU%04d", i);
        const int no = formula_test::AddFormula(name, "A:C;");
        ASSERT_GT(no, 0) << name;
        if (!first) first = no;
    }
    TSmartKB& kb = Kb();
    ASSERT_TRUE(kb.Search("cu"));
    EXPECT_EQ(kb.RowTotal, TSmartKB::kMaxRows);
    int indicators = 0, contracts = 0;
    // Search adds indicators before contracts, so once they fill the rows the cu contracts of
    // InstallDefault find no place.
    for (int i = 0; i < kb.RowTotal; ++i) {
        indicators += kb.Rows[i].kind == 2;
        contracts += kb.Rows[i].kind == 1;
    }
    EXPECT_EQ(indicators, TSmartKB::kMaxRows);
    EXPECT_EQ(contracts, 0);
    EXPECT_EQ(kb.Rows[0].index, first);
    formula_test::Reset();
}

TEST_F(SmartKBSearchTest, CommandsAreListedByTypedCodeInScanOrder) {
    TSmartKB& kb = Kb();
    ASSERT_TRUE(kb.Search("6"));
    ASSERT_GE(kb.RowTotal, 2);
    EXPECT_EQ(kb.Rows[0].kind, 0);
    EXPECT_EQ(HotKeyTable[kb.Rows[0].index].code, 10);  // "6+ENTER": the day chart first
    // The rows of the search for "6" must go as well: an empty input resets RowTotal before it
    // returns false.
    EXPECT_FALSE(kb.Search(""));
    EXPECT_EQ(kb.RowTotal, 0);
}

TEST_F(SmartKBSearchTest, EnterWithoutRowsClearsAndKeepsTheWindowAPickCloses) {
    InstallDefault();
    TSmartKB& kb = Kb();
    // SetText fires the change handler, so the search has already run when RowTotal is read.
    kb.Edit1->SetText("qqqq");
    EXPECT_EQ(kb.RowTotal, 0);
    EXPECT_FALSE(kb.DrawGrid1->Enabled());
    win::WORD key = win::VK_RETURN;
    kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    EXPECT_EQ(kb.Edit1->Text(), "");
    EXPECT_EQ(kb.ModalResult, vcl::mrNone);
    EXPECT_FALSE(kb.Picked);
    kb.Edit1->SetText("ag1707");
    ASSERT_GE(kb.RowTotal, 1);
    key = win::VK_RETURN;
    kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    EXPECT_TRUE(kb.Picked);
    EXPECT_EQ(kb.PickRowKind, 1);
    EXPECT_EQ(kb.PickKind, 1);
    // ag1707 was the third contract added to market 0. PickKind is 1 for an indicator too;
    // PickRowKind tells the two apart.
    EXPECT_EQ(kb.PickAttr.contract.contractIndex, 2);
    EXPECT_EQ(kb.ModalResult, vcl::mrOk);
    // Escape: no pick.
    key = win::VK_ESCAPE;
    // Picked is still true from the Enter above, so this also shows that Escape takes back an
    // earlier pick.
    kb.Edit1KeyDown(kb.Edit1, key, vcl::TShiftState{});
    EXPECT_FALSE(kb.Picked);
}

// The wizard as drawn with one row of each kind: a command, a contract, an indicator and a
// page, off-screen with box glyphs.
class SmartKBGolden : public SmartKBSearchTest {
protected:
    // The test points PageList at an array in its own body, so the saved list is put back before
    // the base class deletes the wizard.
    void TearDown() override {
        PageList = savedList_;
        PageCount = savedCount_;
        SmartKBSearchTest::TearDown();
    }
    // Taken while the fixture is constructed, before the test body changes the globals.
    CPageData* savedList_ = PageList;
    int32_t savedCount_ = PageCount;
};

TEST_F(SmartKBGolden, FourRowKinds) {
    InstallDefault();
    ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    CPageData pages[1] = {};
    std::snprintf(pages[0].title, sizeof pages[0].title, "%s", "我的页面");
    PageList = pages;
    PageCount = 1;
    TSmartKB& kb = Kb();
    // Fills Contracts only: the exact cu1707 lands at position 0, which the row {1, 0} below
    // refers to. The rows themselves are written by hand.
    ASSERT_TRUE(kb.SearchContracts("cu1707"));
    const int macd = _QFCalc_GetIndexNo("MACD");
    ASSERT_GT(macd, 0);
    int dayChart = -1;
    // A command row holds a position in HotKeyTable, not a code, so the position of code 10 is
    // looked up.
    for (int i = 0; i < kHotKeyTableSize; ++i)
        if (HotKeyTable[i].code == 10) dayChart = i;
    ASSERT_GE(dayChart, 0);
    const SMARTKB_ROW rows[] = {{0, uint16_t(dayChart)}, {1, 0}, {2, uint16_t(macd)}, {3, 0}};
    kb.RowTotal = 4;
    for (int i = 0; i < 4; ++i) kb.Rows[i] = rows[i];
    kb.DrawGrid1->SetEnabled(true);
    kb.DrawGrid1->SetRowCount(kb.RowTotal);
    // Has to follow the rows and their count, because it measures the texts of those rows.
    kb.FitColumns();
    kb.Show();
    plat::test::pumpUntilIdle();
    plat::test::expectGolden(plat::test::renderOffscreen(kb.Handle()), SHELL_GOLDEN_DIR, "wizard_four_kinds");
}

}  // namespace
