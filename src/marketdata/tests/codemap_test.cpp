/*
 * Exercises the lookup that turns a trading code into a contract pointer: the digit rules, the
 * per-market settings, option aliases and the cache of earlier answers. The fixture puts two small
 * markets into the global tables and points the configuration at a temporary install tree, so a
 * test steers the code by writing ini keys and then calling the lookup. Markets, alias callback,
 * cache and configuration are process-wide state, which is why they are reset before and after a
 * test. Later tests cover the index and overlap lists and the shortened names, which read the same
 * settings.
 */
#include "marketdata/codemap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marketdata/datafiles.h"
#include "plat/test_files.h"
#include "public/filehelpers.h"
#include "public/configure.h"
#include "support/testmarkets.h"

namespace {


// A pair passes as soon as one listed rule accepts it: "SR1605" against "SR605" fails under "0"
// alone but passes under "0,1". Rows sharing a pair but not its rules pin down where one rule
// stops, such as "AP2105" and "AP05", which match under 2 and not under 1. The "5,9,x" and "7,,1"
// rows show that unknown or empty entries match nothing and do not stop a later valid rule.
TEST(CodeMatchRules, Table) {
    struct Case {
        const char* candidate;
        const char* wanted;
        const char* rules;
        bool want;
    } cases[] = {
        {"SR1605", "SR605", "0,1", true},
        {"SR1605", "SR605", "0", false},
        {"sr605", "SR605", "0", true},
        {"AB123", "A1B2", "1", false},  // first digits at 2 and 1
        {"SR605", "SR1605", "1", true}, // either order
        {"AP2105", "AP05", "2", true},
        {"AP2105", "AP05", "1", false},
        {"SR1605", "SR605", "3", true},
        {"IF1605", "IF05", "4", true},
        {"IF1605", "IF05", "3", false},
        {"ABC", "ABC1", "1", true},     // no digit: first digit at the length
        {"ABC", "ABCD", "1", false},
        {"SR1605", "SR605", "5,9,x", false},
        {"SR1605", "SR605", "7,,1", true},
        {"", "", "0", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchMappedCode(c.candidate, c.wanted, c.rules), c.want)
            << c.candidate << " / " << c.wanted << " rules " << c.rules;
}

// Market 0: futures, id 2200, with trading codes; market 1: Shanghai stocks, id 1000.
class CodeMapTest : public ::testing::Test {
protected:
    // The old configuration instance has to go before the folder is set and a new one is fetched,
    // or settings cached by an earlier test could answer here. Markets must exist before Add,
    // which writes straight into g_Markets.
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        cfg = ConfigureMgr::GetInstance();
        cfg->MakeFolders();
        DestroyAllMarkets();
        ClearMappedCodeCache();
        SetOptionAliasLookup(nullptr);
        Make(0, 2200, 1, "ZZS");
        Make(1, 1000, 0, "SH");
        // Make fills one slot and leaves the count alone, so it is set by hand.
        g_MarketCount = 2;
        // The order of the Add calls fixes the indexes used with At: in market 0, zsr1605 is 0,
        // zif1605 is 1 and zop is 2; in market 1, 000300 is 1 and 040188 is 2.
        Add(0, "zsr1605", "SR1605");
        Add(0, "zif1605", "IF1605");
        Add(0, "zop", "OPT1");
        Add(1, "600000", nullptr);
        Add(1, "000300", nullptr);
        Add(1, "040188", nullptr);
    }
    void TearDown() override {
        // The options test installs a lambda that refers to its own local counter. That local is
        // gone by now, so the callback has to be removed before anything else can run a lookup.
        SetOptionAliasLookup(nullptr);
        ClearMappedCodeCache();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    void Make(unsigned index, uint16_t id, uint8_t type, const char* shortName) {
        MARKETINFO info = testmarkets::Info(id, type, shortName, 16, {testmarkets::Category(0, "", {{540, 900}})});
        g_MarketInfos[index] = info;
        g_Markets[index] = new TMarketData(index, info);
    }
    // Appends at the current count and returns a pointer into the market's own array, so the
    // pointer lasts only as long as the market does. The extNames entry is touched only when a
    // trading code is given.
    IDS* Add(unsigned market, const char* code, const char* trading) {
        TMarketData* m = g_Markets[market];
        unsigned c = m->contractCount++;
        IDS& ids = m->contracts[c];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "%s", code);
        std::snprintf(ids.name, sizeof ids.name, "name%u", c);
        ids.marketIndex = static_cast<uint8_t>(market);
        ids.contractIndex = static_cast<uint16_t>(c);
        if (trading) std::snprintf(m->extNames[c].code, sizeof(EXTNAME), "%s", trading);
        return &ids;
    }
    IDS* At(unsigned market, unsigned c) { return &g_Markets[market]->contracts[c]; }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr* cfg = nullptr;
};

TEST_F(CodeMapTest, MappingFollowsTheMarketRules) {
    // Market id 2200 defaults to "0,1".
    EXPECT_EQ(FindContractByMappedCode("SR605", 0), At(0, 0));
    // Found without regard to case. "IF05" lacks two digits of "IF1605", which rules 0 and 1 do
    // not bridge.
    EXPECT_EQ(FindContractByMappedCode("if1605", 0), At(0, 1));
    EXPECT_EQ(FindContractByMappedCode("IF05", 0), nullptr);
    EXPECT_EQ(FindContractByMappedCode("600000", 1), nullptr);  // no trading codes there
    EXPECT_EQ(FindContractByMappedCode("", 0), nullptr);
    EXPECT_EQ(FindContractByMappedCode("SR605", 7), nullptr);

    // SR605 was found above; without clearing, the cached hit would hide the changed rule.
    ClearMappedCodeCache();
    cfg->WriteString(kTradingIni, "MarketCodeMapRule", "2200", "0");
    EXPECT_EQ(FindContractByMappedCode("SR605", 0), nullptr);
    cfg->WriteString(kTradingIni, "MarketCodeMapRule", "2200", "4");
    EXPECT_EQ(ResolveMappedCode("IF05", 0), At(0, 1));

    // A configured replacement code, cut to 31 characters.
    cfg->WriteString(kTradingIni, "MarketCodeMapRule", "2200", "0");
    cfg->WriteString(kTradingIni, "CodeMapping", "X1", "IF1605");
    // Under rule 0 "X1" can only reach IF1605 through the replacement. The next lookup of "X1"
    // gives another answer with no clearing between them, so ResolveMappedCode works from the
    // current settings and not from the cache.
    EXPECT_EQ(ResolveMappedCode("X1", 0), At(0, 1));
    cfg->WriteString(kTradingIni, "CodeMapping", "X1", std::string(40, 'Q').c_str());
    EXPECT_EQ(ResolveMappedCode("X1", 0), nullptr);

    // Own quote codes count in the markets listed for it.
    EXPECT_EQ(ResolveMappedCode("ZSR1605", 0), nullptr);
    cfg->WriteString(kTradingIni, "Option", "ContractMapByZQCode", "1000,2200");
    // The stored quote code is "zsr1605", so this comparison ignores case as well.
    EXPECT_EQ(ResolveMappedCode("ZSR1605", 0), At(0, 0));
}

TEST_F(CodeMapTest, OptionsAreMatchedByTheirAliasesOnly) {
    int calls = 0;
    // Returning false sends a contract back to matching by its trading code; returning true puts
    // the aliases in its place. The counter shows how many contracts a walk has visited.
    SetOptionAliasLookup([&](const IDS& ids, std::vector<std::string>& aliases) {
        ++calls;
        if (std::strcmp(ids.code, "zop") != 0) return false;
        aliases = {"OPX-1", "OPX-2"};
        return true;
    });
    EXPECT_EQ(ResolveMappedCode("opx-2", 0), At(0, 2));
    EXPECT_EQ(ResolveMappedCode("OPT1", 0), nullptr);  // its trading code is not used
    calls = 0;

    // The cache: a miss is kept, so a second lookup does not walk the market again.
    EXPECT_EQ(FindContractByMappedCode("NONE", 0), nullptr);
    // The miss asked about the three contracts of market 0. SR605 then stops at the first
    // contract, adding one call, and the repeats add none: 3 + 1 = 4, with two entries cached.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(FindContractByMappedCode("NONE", 0), nullptr);
    EXPECT_EQ(FindContractByMappedCode("SR605", 0), At(0, 0));
    EXPECT_EQ(FindContractByMappedCode("SR605", 0), At(0, 0));
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(MappedCodeCacheSize(), 2u);

    // A rebuilt table must not hand out the old pointers: clearing forces a new walk.
    std::snprintf(g_Markets[0]->extNames[1].code, sizeof(EXTNAME), "NONE");
    // Contract 1 now carries this trading code, yet the miss stored earlier still answers.
    EXPECT_EQ(FindContractByMappedCode("NONE", 0), nullptr);
    ClearMappedCodeCache();
    EXPECT_EQ(MappedCodeCacheSize(), 0u);
    EXPECT_EQ(FindContractByMappedCode("NONE", 0), At(0, 1));

    // Reloading a contract table and freeing the markets both empty it.
    ASSERT_GT(MappedCodeCacheSize(), 0u);
    const std::string table = MarketFilePath(*g_Markets[0], "nametbl");
    MakeDirs("..\\data\\ZZS");
    const int fd = FileOpen(table.c_str(), "wb");
    ASSERT_NE(fd, kNoFile);
    // Writes the contracts back unchanged, so the reload has a valid table to read and the emptied
    // cache can only come from the reload itself.
    FileWrite(fd, g_Markets[0]->contracts, sizeof(IDS), g_Markets[0]->contractCount);
    FileClose(fd);
    ASSERT_TRUE(LoadNameTable(*g_Markets[0]));
    EXPECT_EQ(MappedCodeCacheSize(), 0u);
    FindContractByMappedCode("SR605", 0);
    ASSERT_GT(MappedCodeCacheSize(), 0u);
    DestroyAllMarkets();
    EXPECT_EQ(MappedCodeCacheSize(), 0u);
}

TEST_F(CodeMapTest, LxidxAndFastOverlapLists) {
    cfg->WriteString(kSpconfigIni, "LXIDX", "a", "2200,SR605");   // by mapped code
    cfg->WriteString(kSpconfigIni, "LXIDX", "b", "1000,600000");  // by code
    cfg->WriteString(kSpconfigIni, "LXIDX", "c", "1000");         // too few fields
    cfg->WriteString(kSpconfigIni, "LXIDX", "d", "4444,600000");  // unknown market
    cfg->WriteString(kSpconfigIni, "LXIDX", "e", "1000,999999");  // unknown code
    // Two of the five entries resolve; the others are left out without spoiling the set.
    LoadLxidxSet();
    EXPECT_EQ(LxidxSet().size(), 2u);
    EXPECT_TRUE(IsLxidxContract(1, "600000"));
    EXPECT_TRUE(IsLxidxContract(0, "SR605"));
    EXPECT_FALSE(IsLxidxContract(1, "000300"));

    // The key is the first four characters of the contract's code, so 040188 is looked up as
    // "0401".
    EXPECT_EQ(FindFastOverlapContractOf(STKPTR(At(1, 2))), At(1, 1));  // "0401" -> 000300
    EXPECT_EQ(GetFastOverlapMarkets("0401"), (std::vector<uint16_t>{0, 21004, 2300}));
    EXPECT_EQ(FindFastOverlapContract("9999"), nullptr);
    EXPECT_EQ(FindFastOverlapContractOf(STKPTR(At(1, 0))), nullptr);  // 6 characters, "6000"
    EXPECT_EQ(FindFastOverlapContractOf(STKPTR()), nullptr);
    // The value holds a market id, a code and then the overlapping markets. It takes effect on the
    // next call, with no reload step.
    cfg->WriteString(kSettingIni, "FastOverlap", "0405", "1000,600000,7");
    EXPECT_EQ(FindFastOverlapContract("0405"), At(1, 0));
    EXPECT_EQ(GetFastOverlapMarkets("0405"), (std::vector<uint16_t>{7}));
}

TEST_F(CodeMapTest, ShortNamesReplaceTheFirstFittingKey) {
    std::snprintf(At(0, 0)->name, sizeof(IDS::name), "ABBA");
    std::snprintf(At(0, 1)->name, sizeof(IDS::name), "01234567890123456BB");
    cfg->WriteString(kShortNameIni, "ZZS", "AB", "x");
    cfg->WriteString(kShortNameIni, "ZZS", "B", "yy");
    ApplyShortNames(*g_Markets[0]);
    EXPECT_STREQ(At(0, 0)->name, "ABBA");  // switched off

    cfg->WriteString(kSettingIni, "Parameter", "ShowShortStockName", "1");
    ApplyShortNames(*g_Markets[0]);
    // "AB" becomes "x" and the replacing ends there; applying "B" as well would have given "xyyA".
    EXPECT_STREQ(At(0, 0)->name, "xBA");  // only the smaller key
    // "B" -> "yy" would make 21 bytes: does not fit with its NUL, so the name stays.
    EXPECT_STREQ(At(0, 1)->name, "01234567890123456BB");
    EXPECT_STREQ(At(0, 2)->name, "name2");
}

}  // namespace
