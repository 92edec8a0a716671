// The five option code parse rules over a small market table.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/calccenter.h"
#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"
#include "public/configure.h"

namespace {

using testmarkets::Category;
using Parts = std::vector<std::string>;

// The fixture builds six small markets in the order 2100, 2101, 2000, 2300, 1000, 2390. The market
// argument of Add and Option is the position in that order, so 1 means 2101 and 5 means 2390.
// SetUp lists the underlyings; a test then adds an option and hands it to one rule of calc, which
// either splits the code into parts or finds the underlying. Settings and markets are reset before
// and after a test, so nothing carries over.
class OptionRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        ClearMappedCodeCache();
        DestroyAllMarkets();
        AddExtNameMarket(4);  // the stock market keeps extended names too
        testmarkets::Install({testmarkets::Info(2100, 1, "DL", 16, {Category(100)}),
                              testmarkets::Info(2101, 1, "DLQ", 16, {Category(110)}),
                              testmarkets::Info(2000, 1, "SQ", 16, {Category(100), Category(110)}),
                              testmarkets::Info(2300, 1, "ZJ", 16, {Category(101)}),
                              testmarkets::Info(1000, 0, "SH", 16, {Category(10), Category(111)}),
                              testmarkets::Info(2390, 1, "ZJQ", 16, {Category(112)})});
        Add(0, "M1707", "m1707");
        Add(2, "CU1707", "cu1707");
        Add(2, "SR707", "SR707");
        // This future is recognised by its extended name IF1707, not by its numeric code. The rule
        // four tests rely on it as the future of month 1707.
        Add(3, "040107", "IF1707");
        Add(4, "000300", "");
        Add(4, "510050", "");
    }
    void TearDown() override {
        ClearMappedCodeCache();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    // The category is a position in the market's category list, not a type code: in market 4, 0
    // stands for type 10 and 1 for type 111. The extended name is written just where the market
    // keeps such names, and is cut to the record size.
    STKPTR Add(unsigned market, const char* code, const char* ext, uint8_t category = 0) {
        IDS* ids = testmarkets::AddContract(market, code, category, 1);
        if (g_Markets[market]->extNames)
            std::snprintf(g_Markets[market]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", ext);
        // Code lookups are cached, so the cache is dropped after an insert to let the next lookup
        // see the new contract.
        ClearMappedCodeCache();
        return STKPTR(ids);
    }
    // The options made here share the code OPT, so the extended name alone tells them apart.
    // Market 2 holds futures and options together, which is why its options need category 1 (type
    // 110).
    STKPTR Option(unsigned market, const char* ext) { return Add(market, "OPT", ext, market == 2 ? 1 : 0); }
    // The manager is released after the file is written, so the next read takes the new text and
    // lists read from the old file are forgotten.
    void UseSettings(const std::string& text) {
        tree.writeFile("cfg/Setting.ini", text);
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    OptionsCalculator calc;
};

TEST_F(OptionRulesTest, RuleTwoSplitsAtDashes) {
    EXPECT_EQ(calc.SplitCodeRule2(Option(1, "m1707-C-2800")), (Parts{"m1707", "C", "2800"}));
    // The empty piece between two dashes is dropped, so this still counts as three parts. Two or
    // four real pieces give an empty result.
    EXPECT_EQ(calc.SplitCodeRule2(Option(1, "m1707--C-2800")), (Parts{"m1707", "C", "2800"}));
    EXPECT_EQ(calc.SplitCodeRule2(Option(1, "m1707-C")), Parts{});
    EXPECT_EQ(calc.SplitCodeRule2(Option(1, "m1707-C-2800-1")), Parts{});
    EXPECT_EQ(calc.SplitCodeRule2(Option(1, "y1707-C-2800")), Parts{});  // no such underlying
    EXPECT_EQ(calc.SplitCodeRule2(Option(1, "")), Parts{});
    EXPECT_STREQ(calc.FindUnderlyingRule2(Option(1, "M1707-P-2800"))->code, "M1707");
}

TEST_F(OptionRulesTest, RuleThreeFindsTheLetterBetweenDigits) {
    // The letter comes back as written, so p stays lower case. The empty results include a strike
    // of one digit, a code with nothing before the letter, and a letter other than C or P.
    struct Case {
        const char* ext;
        Parts want;
    } cases[] = {
        {"cu1707C48000", {"cu1707", "C", "48000"}},
        {"SR707p6000", {"SR707", "p", "6000"}},
        {"cu1707C4", {}},
        {"C1707", {}},
        {"cu1707X48000", {}},
        {"cu1708C48000", {}},  // the underlying is not listed
        {"1234567890123456789C12", {}},  // a part [0] of 19 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        EXPECT_EQ(calc.SplitCodeRule3(Option(2, c.ext)), c.want);
    }
    EXPECT_STREQ(calc.FindUnderlyingRule3(Option(2, "cu1707P40000"))->code, "CU1707");
    EXPECT_EQ(calc.FindUnderlyingRule3(Option(2, "cu1707P4")), nullptr);
}

TEST_F(OptionRulesTest, RuleOneNeedsItsMarketList) {
    // This layout is reversed: C2800m1707 has to come back as m1707, C, 2800. Without a Rule1 list
    // in the settings it is refused, although M1707 is listed.
    const STKPTR stk = Option(1, "C2800m1707");
    EXPECT_EQ(calc.SplitCodeRule1(stk), Parts{});
    EXPECT_EQ(calc.FindUnderlyingRule1(stk), nullptr);
    UseSettings("[OptionParseRule]\r\nRule1=9999, 2100\r\n");  // an unknown market is passed over
    EXPECT_EQ(calc.SplitCodeRule1(stk), (Parts{"m1707", "C", "2800"}));
    // Rule one turns the letter into upper case, where rule three keeps it as it stands.
    EXPECT_EQ(calc.SplitCodeRule1(Option(1, "p2800m1707")), (Parts{"m1707", "P", "2800"}));
    EXPECT_EQ(calc.SplitCodeRule1(Option(1, "X2800m1707")), Parts{});
    EXPECT_STREQ(calc.FindUnderlyingRule1(stk)->code, "M1707");
}

// Two contracts take part: IO1707 needs the future IF1707 in market 2300, yet the underlying
// returned is the index 000300 in market 1000.
TEST_F(OptionRulesTest, RuleFourChecksTheFuturesAndGivesTheIndex) {
    const STKPTR io = Option(5, "IO1707-C-3400");
    EXPECT_EQ(calc.SplitCodeRule4(io), (Parts{"IO1707", "C", "3400"}));
    const IDS* index = calc.FindUnderlyingRule4(io);
    ASSERT_NE(index, nullptr);
    EXPECT_STREQ(index->code, "000300");
    EXPECT_EQ(index->marketIndex, 4);
    // No futures of that month, an unknown product, a single piece.
    EXPECT_EQ(calc.SplitCodeRule4(Option(5, "IO1708-C-3400")), Parts{});
    EXPECT_EQ(calc.SplitCodeRule4(Option(5, "XO1707-C-3400")), Parts{});
    // The split hands a single piece back unchanged, so a non-empty result alone does not mean
    // that an underlying exists.
    const STKPTR single = Option(5, "IO1707");
    EXPECT_EQ(calc.SplitCodeRule4(single), Parts{"IO1707"});
    EXPECT_EQ(calc.FindUnderlyingRule4(single), nullptr);
    EXPECT_EQ(calc.SplitCodeRule4(Option(5, "1707-C-3400")), Parts{});
    // A special entry of the product makes it known.
    UseSettings("[SpecialOptionParseRule]\r\nXO=IF,1000,510050\r\nYO=IF,1000\r\n");
    // The entry names a futures prefix, a market id and a code. XO1707 is therefore checked
    // against IF1707 and resolves to 510050 in market 1000, while YO has no third value and is
    // refused.
    const STKPTR xo = Option(5, "XO1707-P-3400");
    EXPECT_EQ(calc.SplitCodeRule4(xo), (Parts{"XO1707", "P", "3400"}));
    EXPECT_STREQ(calc.FindUnderlyingRule4(xo)->code, "510050");
    EXPECT_EQ(calc.SplitCodeRule4(Option(5, "YO1707-P-3400")), Parts{});
}

TEST_F(OptionRulesTest, RuleFiveReadsTheNameAndTheExtendedName) {
    // The name reads as code, letter, month, M, strike, but the parts come back as code, letter,
    // strike, M, month. With an empty extended name the strike keeps its leading zero, 02350.
    const STKPTR plain = Add(4, "10000901", "", 1);
    std::snprintf(GetNameRecord(plain)->name, 21, "%s", "510050C1707M02350");
    EXPECT_EQ(calc.SplitCodeRule5(plain), (Parts{"510050", "C", "02350", "M", "1707"}));
    EXPECT_STREQ(calc.FindUnderlyingRule5(plain)->code, "510050");

    // The literal is broken before 7 and 2350 because a hex escape would otherwise swallow the
    // digits after it. The digits at the end of this name replace the strike of the contract name,
    // giving 2350 instead of 02350.
    const STKPTR named = Add(4, "10000902", "50ETF\xb9\xba" "7\xd4\xc2" "2350", 1);
    std::snprintf(GetNameRecord(named)->name, 21, "%s", "510050P1707M02350");
    EXPECT_EQ(calc.SplitCodeRule5(named), (Parts{"510050", "P", "2350", "M", "1707"}));

    // An extended name that is present but does not end in digits fails the rule; it does not fall
    // back to the strike in the contract name.
    const STKPTR digitless = Add(4, "10000903", "ABCDEF", 1);
    std::snprintf(GetNameRecord(digitless)->name, 21, "%s", "510050C1707M02350");
    EXPECT_EQ(calc.SplitCodeRule5(digitless), Parts{});

    // Without a month the result still has five parts, the last two empty, so the positions stay
    // fixed.
    const STKPTR noMonth = Add(4, "10000904", "", 1);
    std::snprintf(GetNameRecord(noMonth)->name, 21, "%s", "510050C02350");
    EXPECT_EQ(calc.SplitCodeRule5(noMonth), (Parts{"510050", "C", "02350", "", ""}));

    const STKPTR unknown = Add(4, "10000905", "", 1);
    std::snprintf(GetNameRecord(unknown)->name, 21, "%s", "510300C1707M02350");
    EXPECT_EQ(calc.SplitCodeRule5(unknown), Parts{});
    EXPECT_EQ(calc.FindUnderlyingRule5(unknown), nullptr);

    // A name field filled to its last byte is read as 20 characters.
    const STKPTR full = Add(4, "10000906", "", 1);
    // The 21 bytes leave no room for a terminator. The X in the last byte is not read, and the
    // strike takes the digits up to it: 02350999.
    std::memcpy(GetNameRecord(full)->name, "510050C1707M02350999X", 21);
    EXPECT_EQ(calc.SplitCodeRule5(full), (Parts{"510050", "C", "02350999", "M", "1707"}));
}

TEST_F(OptionRulesTest, UnterminatedExtendedNamesAreCutAtTheirField) {
    const STKPTR stk = Option(2, "");
    // Twenty characters count and the X in byte 21 is ignored, which leaves 13 digits of strike
    // after cu1707C.
    std::memcpy(GetExtNameRecord(stk)->code, "cu1707C4800012345678X", 21);
    EXPECT_EQ(calc.SplitCodeRule3(stk), (Parts{"cu1707", "C", "4800012345678"}));
}

TEST_F(OptionRulesTest, TheFirstReadOfAMarketListIsKept) {
    UseSettings("");
    const STKPTR stk = Option(1, "m1707-C-2800");
    EXPECT_EQ(calc.SplitCodeRule2(stk).size(), 3u);
    // The list now names market 2000 alone, while m1707 is in 2100, so the same option no longer
    // splits.
    UseSettings("[OptionParseRule]\r\nRule2=2000\r\n");
    EXPECT_EQ(calc.SplitCodeRule2(stk), Parts{});
    // Until the caches are cleared, a changed setting is not seen.
    tree.writeFile("cfg/Setting.ini", "[OptionParseRule]\r\nRule2=2101,2100\r\n");
    EXPECT_EQ(calc.SplitCodeRule2(stk), Parts{});
    ConfigureMgr::GetInstance()->ClearCache();
    EXPECT_EQ(calc.SplitCodeRule2(stk).size(), 3u);
}

}  // namespace
