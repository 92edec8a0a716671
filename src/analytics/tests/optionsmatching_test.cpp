// Matching options to their underlyings over a small market table: which markets and contracts
// are looked at, which rule names the record, the product lists and trees, the timestamps.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "analytics/analytics.h"
#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"
#include "plat/test_pump.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/timerecorder.h"

namespace {

using testmarkets::Category;

// The fixture lists futures, an ETF and options over six markets, in the order 2100, 2101, 2000,
// 2001, 1100, 1000, then installs the options and bonds centres. SetUp does not load the options
// centre: a test calls Load, or reloads the whole registry, and then reads the records, product
// lists or time stamps. The contracts include cases that must not match, such as an option without
// an underlying and a futures category inside an option market.
class OptionsMatchingTest : public ::testing::Test {
protected:
    void SetUp() override {
        DataCenter::ReleaseInstance();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        // Rule one works just for the markets listed here, so without this line C2800m1707 would
        // find no underlying.
        tree.writeFile("cfg/Setting.ini", "[OptionParseRule]\r\nRule1=2100\r\n");
        ClearMappedCodeCache();
        DestroyAllMarkets();
        AddExtNameMarket(5);
        testmarkets::Install({testmarkets::Info(2100, 1, "DL", 16, {Category(100), Category(101)}),
                              testmarkets::Info(2101, 1, "DLQ", 16, {Category(110), Category(101)}),
                              testmarkets::Info(2000, 1, "SQ", 16, {Category(100)}),
                              testmarkets::Info(2001, 1, "SQQ", 16, {Category(110)}),
                              testmarkets::Info(1100, 1, "XX", 16, {Category(101)}),
                              testmarkets::Info(1000, 0, "SH", 16, {Category(20), Category(111)})});
        ab = Add(0, "AB1509", "ab1509", "AB1509", 0);
        // The product is the part of the name before its first digit, so this name gives an empty
        // product.
        m = Add(0, "M1707", "m1707", "9M1707", 0);  // a name beginning with a digit
        y = Add(0, "Y1707", "y1707", "Y1707", 1);   // not of type 100
        abCall = Add(1, "O1", "ab1509-C-100", "", 0);
        abPut = Add(1, "O2", "ab1509-P-100", "", 0);
        mCall = Add(1, "O3", "m1707-C-2800", "", 0);
        yCall = Add(1, "O4", "y1707-C-10", "", 0);
        // The code has a valid dashed layout, but no zz1707 is listed, so the rules find no
        // underlying for it.
        orphan = Add(1, "O5", "zz1707-C-1", "", 0);
        plain = Add(1, "F1", "ab1509-C-200", "", 1);  // a futures category in an option market
        ruleOne = Add(1, "O6", "C2800m1707", "", 0);
        cu = Add(2, "CU1707", "cu1707", "CU1707", 0);
        cuCall = Add(3, "O7", "cu1707C46000", "", 0);
        // The code would parse, but market 1100 has no option category.
        outside = Add(4, "X1", "ab1509-C-300", "", 0);
        etf = Add(5, "510050", "", "50ETF", 0);
        etfCall = Add(5, "10000001", "50ETF call 2350", "510050C1707M02350", 1);
        etfPut = Add(5, "10000002", "50ETF put 2350", "510050P1707M02350", 1);
        InstallOptionsAndBonds();
        center = GetOptionsDataCenter();
        ASSERT_NE(center, nullptr);
    }
    void TearDown() override {
        // Stamps point at contract records, so an empty run is recorded before the markets are
        // destroyed. The centres go next, and the markets they refer to go after them.
        TimeRecorder::GetInstance()->Start();
        TimeRecorder::GetInstance()->Stop();
        DataCenter::ReleaseInstance();
        UninstallOptionsAndBonds();
        ClearMappedCodeCache();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    // The category is a position in the market's list, so 1 in market 1 is type 101, a futures
    // type, and 1 in market 5 is type 111. Both texts are cut to their fields.
    STKPTR Add(unsigned market, const char* code, const char* ext, const char* name, uint8_t category) {
        IDS* ids = testmarkets::AddContract(market, code, category, 1);
        std::snprintf(ids->name, sizeof ids->name, "%s", name);
        if (g_Markets[market]->extNames)
            std::snprintf(g_Markets[market]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", ext);
        return STKPTR(ids);
    }
    // A set is returned so that a comparison does not depend on the order of the products.
    std::set<std::string> Products(int type) {
        const std::vector<std::string> v = center->GetProductsOfCategory(type);
        return std::set<std::string>(v.begin(), v.end());
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    STKPTR ab, m, y, abCall, abPut, mCall, yCall, orphan, plain, ruleOne, cu, cuCall, outside, etf, etfCall, etfPut;
    OptionsDataCenter* center = nullptr;
};

TEST_F(OptionsMatchingTest, RulesAreTriedInOrderAndNameTheRecord) {
    center->Load(nullptr);
    EXPECT_EQ(center->GetOptionsData(abCall)->ruleName, "Rule2");
    EXPECT_EQ(center->GetOptionsData(cuCall)->ruleName, "Rule3");
    EXPECT_EQ(center->GetOptionsData(ruleOne)->ruleName, "Rule1");
    // The prefix is the underlying part of C2800m1707, not the start of the text.
    EXPECT_EQ(center->GetOptionsData(ruleOne)->codePrefix, "m1707");
    // The record keeps the market of the underlying, 2000, and not 2001 where the option trades.
    EXPECT_EQ(center->GetOptionsData(cuCall)->underlyingMarketId, 2000);
    EXPECT_EQ(center->GetOptionsData(etfCall)->ruleName, "Rule5");
    EXPECT_EQ(center->GetOptionsData(etfCall)->underlyingMarketId, 1000);
    for (const STKPTR& stk : {orphan, plain, outside, ab, etf}) EXPECT_FALSE(center->IsOption(stk));
    // The two maps must agree: as many underlyings as records, and the set of an underlying must
    // contain each option that points to it.
    EXPECT_EQ(center->underlyingOf.size(), center->optionsData.size());
    for (const auto& [option, under] : center->underlyingOf) EXPECT_TRUE(center->optionsOf[under].count(option));
    // Options of one underlying come back in the order they were listed, the call before the put.
    EXPECT_EQ(center->GetOptionsOf(ab), (std::vector<STKPTR>{abCall, abPut}));
    // Eight options share these five, since mCall and ruleOne both lead to m.
    EXPECT_EQ(center->GetUnderlyingList().size(), 5u);  // ab, m, y, cu, the ETF
}

TEST_F(OptionsMatchingTest, ProductListsAndTrees) {
    center->Load(nullptr);
    // Type-100 underlyings: name prefix -> name -> options; a digit-first name adds an empty
    // product; a type-101 underlying adds nothing.
    EXPECT_EQ(center->GetMonthsOfProduct("AB"), std::vector<std::string>{"AB1509"});
    EXPECT_EQ(center->GetOptionsOfMonth("AB", "AB1509"), (std::vector<STKPTR>{abCall, abPut}));
    // The query names the option type 110, while the products come from the type 100 underlyings.
    // The empty product comes from the name 9M1707.
    EXPECT_EQ(Products(110), (std::set<std::string>{"", "AB", "CU"}));
    EXPECT_TRUE(center->GetMonthsOfProduct("Y").empty());
    // The option has a record, but its type 101 underlying puts it in no product tree, so its
    // month key is empty.
    EXPECT_EQ(center->GetMonthKeyOfOption(yCall), "");
    // Stock options: the underlying's name once, its months.
    EXPECT_EQ(Products(111), std::set<std::string>{"50ETF"});
    EXPECT_EQ(center->GetMonthsOfProduct("50ETF"), std::vector<std::string>{"1707"});
    EXPECT_EQ(center->GetOptionsOfMonth("50ETF", "1707"), (std::vector<STKPTR>{etfCall, etfPut}));
    EXPECT_EQ(center->GetOptionsData(etfPut)->strikeRaw, 2350);
    // A put has sign 1 and a call has sign -1.
    EXPECT_EQ(center->GetOptionsData(etfPut)->callPutSign, 1);
    EXPECT_TRUE(Products(112).empty());
}

TEST_F(OptionsMatchingTest, UnplacedOptionsAreTimedAsOneItem) {
    TimeRecorder* timer = TimeRecorder::GetInstance();
    timer->Start();
    center->Load(nullptr);
    timer->Stop();
    const auto stamps = timer->Stamps().find(5);
    ASSERT_NE(stamps, timer->Stamps().end());
    int sequence = -1;
    std::vector<int> nodes;
    // The contract is looked up first for its sequence number, because stamps of the same item may
    // carry no contract pointer and can be matched by sequence alone.
    for (const auto& s : stamps->second)
        if (s.item == GetNameRecord(orphan)) sequence = s.sequence;
    ASSERT_GE(sequence, 0);
    std::set<const IDS*> items;
    for (const auto& s : stamps->second) {
        if (s.sequence == sequence) nodes.push_back(s.node);
        if (s.item) items.insert(s.item);
    }
    // The failed search runs through nodes 0, 1 and 2 under one sequence, so an option without an
    // underlying is still timed to its end.
    EXPECT_EQ(nodes, (std::vector<int>{0, 1, 2}));
    // Contracts of other categories, and of markets without options, are not timed.
    EXPECT_FALSE(items.count(GetNameRecord(plain)));
    EXPECT_FALSE(items.count(GetNameRecord(outside)));
    EXPECT_TRUE(items.count(GetNameRecord(cuCall)));
}

TEST_F(OptionsMatchingTest, TheRegistryReloadHoldsBothCentresAndReportsTheirSteps) {
    // The spy writes into this vector, so it is declared first and outlives the window.
    std::vector<plat::test::SpyMessage> posted;
    plat::test::MessageSpy window{posted};
    ASSERT_EQ(DataCenter::GetInstance()->ReloadAll(window.hwnd()), 1);
    // The progress messages are posted, not handled during the reload, so the queue has to be run
    // before they can be counted.
    plat::test::pumpUntilIdle();
    std::vector<uintptr_t> steps;
    for (const plat::test::SpyMessage& msg : posted)
        if (msg.msg == kDataInitProgressMsg) steps.push_back(msg.wParam);
    EXPECT_EQ(steps, (std::vector<uintptr_t>{0, 1, 2, 3, 4}));
    // The centre is fetched again instead of using the pointer from SetUp, since the reload goes
    // through the registry.
    ASSERT_NE(GetOptionsDataCenter(), nullptr);
    EXPECT_TRUE(GetOptionsDataCenter()->IsOption(abCall));
    EXPECT_NE(dynamic_cast<BondsDataCenter*>(DataCenter::GetInstance()->GetCenter(kBondsCenter)), nullptr);
    // Without the installation the registry holds empty stand-ins again.
    UninstallOptionsAndBonds();
    DataCenter::GetInstance()->ReloadAll(nullptr);
    EXPECT_EQ(GetOptionsDataCenter(), nullptr);
    // Mapped codes found while the options centre was present must not answer the next lookup.
    ClearMappedCodeCache();
    EXPECT_EQ(FindContractByMappedCode("ab1509-C-100", 1), GetNameRecord(abCall));  // by its trading code
}

}  // namespace
