// The options data centre over the simulator's default world: every option code layout, the
// records, the product trees, the aliases, option.xml items and pushed fields across reloads.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/codemap.h"
#include "support/worldtree.h"

namespace {

// A zero date gives 0000-00-00, which the tables below use for a date that is not set.
std::string OptionsworldText(PACKED_DATETIME d) {
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(d.year), unsigned(d.month), unsigned(d.day));
    return text;
}

// Compares whole strings, so a longer alias that merely contains the text does not count.
bool Has(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
        if (x == s) return true;
    return false;
}

// The fixture writes the simulator's built-in world into a temporary tree and loads its markets,
// but not the data centres. A test first changes files or contract records if it needs to, then
// calls Reload and reads the options centre. Changes made after that take effect with another
// load. The tests that check pushed fields or repeated damage call Load on the same centre, so its
// earlier records are there when the new ones are built.
class OptionsWorldTest : public ::testing::Test {
protected:
    void SetUp() override { tree.LoadMarkets(); }

    OptionsDataCenter& Reload() {
        DataCenter::GetInstance()->ReloadAll(nullptr);
        OptionsDataCenter* center = GetOptionsDataCenter();
        // ASSERT_NE cannot be used here, because it returns without a value and this function has
        // to return a reference.
        EXPECT_NE(center, nullptr);
        return *center;
    }
    // The first option of category 111 in market 1000.
    const IDS* EtfOption() {
        TMarketData* m = FindMarketById(1000);
        // A missing market ends the search at once and gives null. A contract whose category byte
        // has no entry is passed over.
        for (unsigned c = 0; m && c < m->contractCount; ++c) {
            const CATEGORYINFO* cat = ContractCategory(&m->contracts[c]);
            if (cat && cat->typeCode == 111) return &m->contracts[c];
        }
        return nullptr;
    }

    // The tree is built from the world, so the world has to be declared first.
    zqfix::World world = zqfix::World::builtin();
    worldtree::Tree tree{world};
};

TEST_F(OptionsWorldTest, EveryCodeLayoutGetsItsRecord) {
    OptionsDataCenter& center = Reload();
    OptionsCalculator* calc = CalcCenter::GetInstance()->GetOptions();
    // One row for each code layout. The raw strike is the strike times the divisor: 3550 with
    // divisor 100 is stored as 355000. SR709 keeps its three-digit month in the prefix although
    // its underlying is SR1709. Style 1 leaves the exercise start unset, and style 0 sets it to
    // the expiry. A null underlyingExt marks the index option, whose underlying is checked by code
    // and market instead.
    struct Case {
        uint16_t market;
        const char* ext;
        const char* rule;
        uint16_t underlyingMarket;
        const char* underlyingExt;
        const char* prefix;
        const char* series;
        const char* product;
        int32_t strikeRaw, divisor, style;
        const char* expiry;
        const char* start;
    } cases[] = {
        {2001, "cu1707C46000", "Rule3", 2000, "cu1707", "cu1707", "cu1707-C", "cu", 46000, 1, 1, "2017-06-26",
         "0000-00-00"},
        {2101, "m1707-C-2800", "Rule2", 2100, "m1707", "m1707", "m1707-C", "m", 2800, 1, 1, "2017-06-21", "0000-00-00"},
        {2201, "SR709C6500", "Rule3", 2200, "SR1709", "SR709", "SR709-C", "SR", 6500, 1, 1, "2017-07-31",
         "0000-00-00"},
        {2390, "IO1707-C-3550", "Rule4", 2300, nullptr, "IO1707", "IO1707-C", "IO", 355000, 100, 0, "2017-07-21",
         "2017-07-21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const IDS* ids = worldtree::Find(c.market, c.ext);
        ASSERT_NE(ids, nullptr);
        const STKPTR stk(ids);
        const OptionsData* d = center.GetOptionsData(stk);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->ruleName, c.rule);
        EXPECT_EQ(d->underlyingMarketId, c.underlyingMarket);
        EXPECT_EQ(d->codePrefix, c.prefix);
        EXPECT_EQ(d->seriesName, c.series);
        EXPECT_EQ(d->productCode, c.product);
        // The rows are all calls, hence the fixed sign.
        EXPECT_EQ(d->callPutSign, -1);
        EXPECT_EQ(d->strikeRaw, c.strikeRaw);
        EXPECT_EQ(d->strikeDivisor, c.divisor);
        EXPECT_EQ(d->exerciseStyle, c.style);
        EXPECT_EQ(d->exerciseRatio, 1);
        EXPECT_EQ(OptionsworldText(d->expiryDate), c.expiry);
        EXPECT_EQ(OptionsworldText(d->exerciseEnd), c.expiry);
        EXPECT_EQ(OptionsworldText(d->exerciseStart), c.start);
        const IDS* under = center.GetUnderlying(stk);
        ASSERT_NE(under, nullptr);
        // For the index option the record names the futures market 2300, while the underlying
        // itself is in market 1000, so the two have to be checked separately.
        if (c.underlyingExt) {
            EXPECT_EQ(CommonDataCenter::GetExtName(STKPTR(under)), c.underlyingExt);
        } else {
            EXPECT_STREQ(under->code, "000300");
            EXPECT_EQ(GetMarketId(under->marketIndex), 1000);
        }
        EXPECT_TRUE(center.IsUnderlying(STKPTR(under)));
        // The roles do not mix: an option is not an underlying, and an underlying has no option
        // record.
        EXPECT_FALSE(center.IsUnderlying(stk));
        EXPECT_EQ(center.GetOptionsData(STKPTR(under)), nullptr);
        // The aliases: the dashed form and the option's own trading code.
        const std::vector<std::string> aliases = center.GetCodeAliases(stk);
        // The dashed form uses the plain strike, so the divisor is taken out again: 355000 / 100
        // gives IO1707-C-3550, and cu1707C46000 becomes cu1707-C-46000.
        const std::string dashed = std::string(c.prefix) + "-C-" + std::to_string(c.strikeRaw / c.divisor);
        EXPECT_TRUE(Has(aliases, dashed)) << dashed;
        EXPECT_TRUE(Has(aliases, c.ext));
        // They reach the code mapping.
        EXPECT_EQ(FindContractByMappedCode(dashed.c_str(), ids->marketIndex), ids);
        EXPECT_EQ(FindContractByMappedCode(c.ext, ids->marketIndex), ids);
        EXPECT_TRUE(calc->IsOption(stk));
    }
    // m1707-C-2800 is its own dashed alias: one alias only.
    EXPECT_EQ(center.GetCodeAliases(STKPTR(worldtree::Find(2101, "m1707-C-2800"))).size(), 1u);

    // Product trees: futures underlyings by name prefix, index options by product and month.
    const IDS* cu1707 = worldtree::Find(2000, "cu1707");
    ASSERT_NE(cu1707, nullptr);
    const std::string cuName(cu1707->name);
    // The product key is the underlying's name up to its first digit, and the month key is the
    // whole name. Both are derived from the loaded world, so the test does not depend on how the
    // name is written.
    const std::string cuPrefix = cuName.substr(0, cuName.find_first_of("0123456789"));
    EXPECT_TRUE(Has(center.GetMonthsOfProduct(cuPrefix), cuName));
    const std::vector<STKPTR> cuMonth = center.GetOptionsOfMonth(cuPrefix, cuName);
    // For a futures underlying the month list and the list of its options must agree in content
    // and order.
    EXPECT_EQ(cuMonth, center.GetOptionsOf(STKPTR(cu1707)));
    EXPECT_GE(cuMonth.size(), 2u);
    EXPECT_TRUE(Has(center.GetProductsOfCategory(110), cuPrefix));
    EXPECT_TRUE(Has(center.GetMonthsOfProduct("IO"), "IO1707"));
    EXPECT_TRUE(Has(center.GetMonthsOfProduct("HO"), "HO1707"));
    EXPECT_TRUE(Has(center.GetProductsOfCategory(112), "IO"));
    const STKPTR io(worldtree::Find(2390, "IO1707-C-3550"));
    // The key joins product and month with a bar, the same two values that GetOptionsOfMonth
    // takes.
    EXPECT_EQ(center.GetMonthKeyOfOption(io), "IO|IO1707");
    EXPECT_STREQ(center.GetUnderlyingOfMonth("IO", "IO1707")->code, "000300");
    // The label's strike is the strike itself, whatever the option's own price scale.
    EXPECT_EQ(calc->GetShortCode(io), "07C3550");
    // The label of an option on a future has no month, while the index option above shows the last
    // two digits of 1707.
    EXPECT_EQ(calc->GetShortCode(STKPTR(worldtree::Find(2001, "cu1707C46000"))), "C46000");
    // Orders go by the futures market: 2390 gives 2300 although the index is in 1000, and 2001
    // gives 2000.
    EXPECT_EQ(calc->GetOrderMarketGroup(io), 2300);
    EXPECT_EQ(calc->GetOrderMarketGroup(STKPTR(worldtree::Find(2001, "cu1707C46000"))), 2000);
}

TEST_F(OptionsWorldTest, EtfOptionsTakeTheStrikeFromTheExtendedName) {
    OptionsDataCenter& center = Reload();
    const IDS* ids = EtfOption();
    ASSERT_NE(ids, nullptr);
    const STKPTR stk(ids);
    const OptionsData* d = center.GetOptionsData(stk);
    ASSERT_NE(d, nullptr) << ids->name;
    // The name may fill its field without a terminator, so the length is limited to 20.
    const std::string name(ids->name, strnlen(ids->name, 20));
    SCOPED_TRACE(name);
    EXPECT_EQ(d->ruleName, "Rule5");
    EXPECT_EQ(d->categoryType, 111);
    EXPECT_EQ(d->codePrefix, "510050");
    EXPECT_EQ(d->underlyingMarketId, 1000);
    // The name holds the code at 0 to 5, the letter at 6 and the month at 7 to 10, as in
    // 510050C1707M02350.
    const std::string month = name.substr(7, 4);
    EXPECT_EQ(d->seriesName, "510050-" + month + "-" + name.substr(6, 1));
    const std::string ext = CommonDataCenter::GetExtName(stk);
    // Takes the digits at the end of the extended name. If the name were digits alone, npos + 1
    // wraps to 0 and the whole text is used.
    const std::string digits = ext.substr(ext.find_last_not_of("0123456789") + 1);
    // The digits already count thousandths, so they are stored unscaled: 2350 with divisor 1000 is
    // a strike of 2.350.
    EXPECT_EQ(d->strikeRaw, std::stoi(digits));
    EXPECT_EQ(d->strikeDivisor, 1000);  // the ETF has three decimals
    EXPECT_EQ(d->exerciseStyle, 0);
    EXPECT_EQ(d->exerciseRatio, 1);
    // Market 1000 has no calendar rule: the expiry comes from the push feed later.
    const PACKED_DATETIME unadjusted =
        CalcCenter::GetInstance()->GetCommon()->GetLastTradingDay(1000, "510050", true);
    EXPECT_EQ(d->expiryDate.Value(), unadjusted.Value());
    const IDS* under = center.GetUnderlying(stk);
    ASSERT_NE(under, nullptr);
    EXPECT_STREQ(under->code, "510050");
    const std::string underName(under->name, strnlen(under->name, 20));
    EXPECT_EQ(d->productCode, underName);
    EXPECT_TRUE(Has(center.GetProductsOfCategory(111), underName));
    EXPECT_TRUE(Has(center.GetMonthsOfProduct(underName), month));
    const std::vector<std::string> aliases = center.GetCodeAliases(stk);
    // The extended name of these options is not a trading code, so the dashed form is the single
    // alias.
    ASSERT_EQ(aliases.size(), 1u);
    EXPECT_EQ(aliases[0], "510050-" + month + "-" + name.substr(6, 1) + "-" + digits);
}

TEST_F(OptionsWorldTest, OptionXmlItemsSetTheStyleAndTheDates) {
    // The file is written before Reload because the options take their style and ratio from it
    // while loading. An item is keyed by the underlying's code and covers the options on it: T3003
    // sets the exercise style and T3006 the exercise ratio.
    tree.files.writeFile("data/SQ/option.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root><List>\r\n"
                         "<Item Code=\"cu1707\" T3003=\"0\" T3006=\"1\"/>\r\n"
                         "<Item Code=\"cu1708\" T3003=\"2\" T3006=\"\"/>\r\n"
                         "<Item Code=\"cu1709\" T3003=\" 1x\" T3006=\"10\"/>\r\n"
                         "</List></Root>\r\n");
    OptionsDataCenter& center = Reload();
    // The parser is asked for by the underlying, not by the option.
    ASSERT_NE(center.GetParserOf(STKPTR(worldtree::Find(2000, "cu1707"))), nullptr);
    const OptionsData* european = center.GetOptionsData(STKPTR(worldtree::Find(2001, "cu1707C46000")));
    ASSERT_NE(european, nullptr);
    // Style 0 replaces the default 1 and moves the exercise start to the expiry, so start, end and
    // expiry are one day.
    EXPECT_EQ(european->exerciseStyle, 0);
    EXPECT_EQ(OptionsworldText(european->expiryDate), "2017-06-26");
    EXPECT_EQ(OptionsworldText(european->exerciseStart), "2017-06-26");
    EXPECT_EQ(OptionsworldText(european->exerciseEnd), "2017-06-26");
    const IDS* cu1708 = worldtree::Find(2000, "cu1708");
    ASSERT_NE(cu1708, nullptr);
    const std::vector<STKPTR> bermudan = center.GetOptionsOf(STKPTR(cu1708));
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(bermudan.empty());
    for (const STKPTR& stk : bermudan) {
        const OptionsData* d = center.GetOptionsData(stk);
        EXPECT_EQ(d->exerciseStyle, 2);
        EXPECT_EQ(d->exerciseRatio, 1);  // an empty attribute gives 1, not 0
        // With style 2 the expiry and the exercise end stay zero, where styles 0 and 1 take a date
        // from the calendar.
        EXPECT_EQ(d->expiryDate.Value(), 0u);
        EXPECT_EQ(d->exerciseEnd.Value(), 0u);
    }
    const IDS* cu1709 = worldtree::Find(2000, "cu1709");
    ASSERT_NE(cu1709, nullptr);
    // The style text has a leading blank and a trailing x and is still read as 1. The ratio shows
    // that the item was used, since its default is 1 and not 10.
    for (const STKPTR& stk : center.GetOptionsOf(STKPTR(cu1709))) {
        EXPECT_EQ(center.GetOptionsData(stk)->exerciseStyle, 1);
        EXPECT_EQ(center.GetOptionsData(stk)->exerciseRatio, 10);
    }
    // Markets without an option.xml item keep the defaults.
    const OptionsData* m = center.GetOptionsData(STKPTR(worldtree::Find(2101, "m1707-C-2800")));
    EXPECT_EQ(m->exerciseStyle, 1);
    EXPECT_EQ(m->exerciseRatio, 1);
}

// Pushed values belong to the running session and must survive a rebuild, while the fields derived
// from codes and files must be computed again. The test pushes some values, spoils some derived
// ones, loads again and checks both groups.
TEST_F(OptionsWorldTest, ASecondLoadKeepsOnlyThePushedFields) {
    OptionsDataCenter& center = Reload();
    const STKPTR io(worldtree::Find(2390, "IO1707-C-3550"));
    const STKPTR cu(worldtree::Find(2001, "cu1707C46000"));
    // The push feed: style 1 first, then the expiry, then volatilities and a delta.
    ASSERT_TRUE(center.ApplyPushedItem(io, 3003, 1.9));
    // The date arrives as a number in the form year, month, day: 20170726 becomes 2017-07-26.
    ASSERT_TRUE(center.ApplyPushedItem(io, 3005, 20170726.0));
    ASSERT_TRUE(center.ApplyPushedItem(io, 3008, 0.25));
    ASSERT_TRUE(center.SetDataBytes(io, OptField::Delta, 0.5));
    ASSERT_TRUE(center.ApplyPushedItem(cu, 3006, 10000.0));
    // Damage of fields that are rebuilt.
    center.GetOptionsData(io)->seriesName = "junk";
    center.GetOptionsData(io)->strikeRaw = 1;
    center.codeAliases[io].insert("junk");
    // Load runs on the same centre instead of a registry reload, so that the pushed values are
    // there to be carried over.
    center.Load(nullptr);
    // The record is looked up again after the load and no earlier pointer is kept, because the
    // load rebuilds the records.
    const OptionsData* d = center.GetOptionsData(io);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->seriesName, "IO1707-C");
    EXPECT_EQ(d->strikeRaw, 355000);
    EXPECT_FALSE(Has(center.GetCodeAliases(io), "junk"));
    EXPECT_EQ(d->exerciseStyle, 1);
    EXPECT_EQ(d->expirySet, 1);
    EXPECT_EQ(OptionsworldText(d->expiryDate), "2017-07-26");
    EXPECT_EQ(OptionsworldText(d->exerciseEnd), "2017-07-26");
    // The calendar gave this option style 0 with a start on 2017-07-21. The pushed style 1 clears
    // the start, and the second load must not bring it back.
    EXPECT_EQ(d->exerciseStart.Value(), 0u);
    EXPECT_DOUBLE_EQ(d->impliedVolatility, 0.25);
    EXPECT_DOUBLE_EQ(d->delta, 0.5);
    // Gamma was never pushed, so it stays 0 although delta beside it is kept.
    EXPECT_DOUBLE_EQ(d->gamma, 0.0);
    EXPECT_EQ(center.GetOptionsData(cu)->exerciseRatio, 10000);
    // Options that received nothing are rebuilt as they were.
    const OptionsData* other = center.GetOptionsData(STKPTR(worldtree::Find(2101, "m1707-C-2800")));
    // No field is marked as pushed, so there was nothing to carry over for this option.
    EXPECT_EQ(other->pushedFields, 0u);
    EXPECT_EQ(other->exerciseRatio, 1);
}

TEST_F(OptionsWorldTest, BrokenInputLeavesTheGoodRecordsLoaded) {
    // A malformed option.xml: no parser, the defaults apply.
    tree.files.writeFile("data/SQ/option.xml", "<Root><List><Item Code=\"cu1707\" T3003=\"0\"></Root");
    // A category byte beyond the market's categories: that contract is no option.
    IDS* broken = worldtree::Find(2001, "cu1707C46000");
    ASSERT_NE(broken, nullptr);
    // Category positions are small numbers, so 200 has no entry in the market's list.
    broken->category = 200;
    // An extended name filled to its last byte without a terminator.
    IDS* full = worldtree::Find(2101, "m1707-C-2800");
    ASSERT_NE(full, nullptr);
    EXTNAME* ext = GetExtNameRecord(STKPTR(full));
    // With no terminator and no digit in the field, reading must stop at the field's end and the
    // rules find nothing to split.
    std::memset(ext->code, 'C', sizeof ext->code);
    OptionsDataCenter& center = Reload();
    EXPECT_EQ(center.GetParserOf(STKPTR(worldtree::Find(2000, "cu1707"))), nullptr);
    EXPECT_FALSE(center.IsOption(STKPTR(broken)));
    EXPECT_FALSE(center.IsOption(STKPTR(full)));
    // The put has the same underlying as the broken call, so it shows that one bad contract does
    // not cost its neighbours their records.
    const IDS* good = worldtree::Find(2001, "cu1707P46000");
    ASSERT_NE(good, nullptr);
    const OptionsData* d = center.GetOptionsData(STKPTR(good));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->callPutSign, 1);
    // The broken file asked for style 0 on cu1707. Style 1 shows that nothing of it was used, not
    // even the item that was complete.
    EXPECT_EQ(d->exerciseStyle, 1);
    EXPECT_TRUE(center.IsOption(STKPTR(worldtree::Find(2390, "IO1707-C-3550"))));
}

TEST_F(OptionsWorldTest, SeededDamageOfOptionFilesAndCodesNeverStopsTheLoad) {
    OptionsDataCenter& center = Reload();
    // This option and the contracts it depends on are in markets 2390, 2300 and 1000, which the
    // damage below does not touch, so it must survive each round.
    const STKPTR io(worldtree::Find(2390, "IO1707-C-3550"));
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Root><List>\r\n"
        "<Item Code=\"cu1707\" T3003=\"0\" T3006=\"1\"/>\r\n<Item Code=\"cu1708\" T3003=\"2\"/>\r\n"
        "</List></Root>\r\n";
    TMarketData* sqq = FindMarketById(2001);
    ASSERT_NE(sqq, nullptr);
    // The fixed seed repeats the damage from run to run, and the trace names the round that
    // failed.
    std::mt19937 rng(20170615);
    for (int round = 0; round < 16; ++round) {
        SCOPED_TRACE(round);
        std::string bytes = xml;
        // Odd rounds overwrite up to 12 bytes and keep the length. Even rounds cut the file at a
        // random place, possibly to nothing.
        if (round % 2) {
            for (int k = 0; k < 12; ++k) bytes[rng() % bytes.size()] = char(rng());
        } else {
            bytes.resize(rng() % bytes.size());
        }
        tree.files.writeFile("data/SQ/option.xml", bytes);
        // The file of the other market is one random byte repeated up to 299 times, or empty.
        tree.files.writeFile("data/DL/option.xml", std::string(rng() % 300, char(rng())));
        // A few option contracts of market 2001 get random bytes in their codes and categories.
        for (int k = 0; k < 4; ++k) {
            // The contracts are not repaired between rounds, so the damage in market 2001 adds up.
            // The code and name fields are filled to the last byte and may lack a terminator.
            const unsigned c = rng() % sqq->contractCount;
            for (char& ch : sqq->extNames[c].code) ch = char(rng());
            for (char& ch : sqq->contracts[c].name) ch = char(rng());
            sqq->contracts[c].category = uint8_t(rng());
        }
        // The codes were changed in place, so mappings cached from the old text have to go before
        // the load.
        ClearMappedCodeCache();
        center.Load(nullptr);
        EXPECT_TRUE(center.IsOption(io));
        // The result is not compared; the call just has to return for an intact option.
        CalcCenter::GetInstance()->GetOptions()->GetShortCode(io);
        // The remaining records may include options whose names are damaged or whose underlying
        // has no price. Both calculations must come back for them, and v is not checked.
        for (const auto& [stk, data] : center.optionsData) {
            double v = 0;
            CalcCenter::GetInstance()->GetOptions()->GetPremiumRate(stk, v);
            CalcCenter::GetInstance()->GetOptions()->GetTimeValue(stk, v);
        }
    }
}

}  // namespace
