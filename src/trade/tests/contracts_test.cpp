// The contract table: contract replies through Contract.dat into the sorted table with the
// account's per-product defaults and stop forms, the product names, and the failure paths.
#include <gtest/gtest.h>

#include "marketdata/codemap.h"
#include "marketdata/market.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/test_env.h"
#include "support/session_fixture.h"

namespace {

// Contract replies are replayed against two small quote markets, and the session's table, labels
// and hook calls are then checked. A reply with status 0 and a buffer adds one instrument, and the
// same status with buffer 0 ends the list and builds the table. A non-zero status abandons what
// was collected. The quote markets are global, so the fixture builds them before each test and
// tears them down after it.
static auto* const kContractsTestEnv = plat::test::installEnv();

class ContractTable : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        // The markets must be installed before Add runs, since it writes into their extNames
        // arrays.
        MARKETINFO a = testmarkets::Info(2200, 1, "ZZS", 16, {testmarkets::Category(0, "", {{540, 900}})});
        MARKETINFO b = testmarkets::Info(2300, 1, "ZZD", 16, {testmarkets::Category(0, "", {{540, 900}})});
        testmarkets::Install({a, b});
        Add(1, "zrb1605", "rb1605", "螺纹1605");
        Add(0, "zrb1601", "rb1601", "螺纹1601");
        Add(1, "zm1709c", "m1709-C-2800");
        // No test sends an instrument for cu1707, so the expected count of 3 also proves that a
        // contract known only to the quote side stays out.
        Add(0, "zcu", "cu1707");
        ClearExtNameMarkets();
        AddExtNameMarket(0);
        AddExtNameMarket(1);
        ClearMappedCodeCache();
        hooks.optionCodes = {"m1709-C-2800"};
    }
    void TearDown() override {
        ClearMappedCodeCache();
        ClearExtNameMarkets();
        DestroyAllMarkets();
    }
    // The market's own code goes to AddContract, while the trading code goes into the extNames
    // slot with the same contractIndex; that pairing lets rb1605 lead to zrb1605.
    void Add(unsigned market, const char* code, const char* trading, const char* name = "") {
        IDS* ids = testmarkets::AddContract(market, code);
        std::snprintf(ids->name, sizeof ids->name, "%s", name);
        std::snprintf(g_Markets[market]->extNames[ids->contractIndex].code, sizeof(EXTNAME), "%s", trading);
    }
    void Instrument(const char* exchange, const char* code, int multiplier = 10) {
        CZorqInstrumentField i{};
        std::strcpy(i.ExchangeID, exchange);
        std::strcpy(i.InstrumentID, code);
        i.Multiplier = multiplier;
        i.PriceTick = 1;
        // A marker value: the first test expects to find it again in Ints112[0] of the table's
        // record.
        i.Ints144[0] = 500;
        Reply(kReplyInstrument, 0, Rec(i));
    }
};

TEST_F(ContractTable, BuiltSortedWithTheAccountsDefaults) {
    tree.tree().writeFile("user/00001234/Consign.ini",
                          "[DefVol]\r\nrb=3\r\n[DefCloseVol]\r\nrb=2\r\n[AutoBuyStop]\r\nrb=5,10,1\r\nm期权=0.5,1.2,1\r\n"
                          "[AutoSellStop]\r\nrb=0,10,1\r\n");
    // The ini file is written after Account() has run, so cached settings are dropped to have it
    // read afresh.
    ConfigureMgr::GetInstance()->ClearCache();
    ASSERT_NE(g_Markets[0]->extNames, nullptr);
    EXPECT_EQ(GetExtNameMarketCount(), 2u);
    EXPECT_NE(ResolveMappedCode("rb1601", 0), nullptr);
    // Sent out of table order on purpose: rb1605 arrives first but must end up behind rb1601.
    Instrument("SHFE", "rb1605");
    Instrument("SHFE", "rb1601");
    Instrument("DCE", "m1709-C-2800");
    Instrument("SHFE", "xx9999");  // unknown on the quote side: left out of the table
    EXPECT_EQ(window.Text("Label10"), "更新合约列表...3");
    // Records wait in this file until the closing reply, which removes it.
    EXPECT_TRUE(tree.tree().exists("user/00001234/Contract.dat"));
    Reply(kReplyInstrument, 0, 0);
    EXPECT_FALSE(tree.tree().exists("user/00001234/Contract.dat"));
    ASSERT_EQ(session.contractCount, 3);
    // The unknown xx9999 is still kept here, hence 4 against 3 in the table.
    EXPECT_EQ(session.instruments.size(), 4u);
    // Sorted by the quote handle: market 0 before market 1.
    EXPECT_STREQ(session.contracts[0].InstrumentID, "rb1601");
    EXPECT_STREQ(session.contracts[1].InstrumentID, "rb1605");
    EXPECT_STREQ(session.contracts[2].InstrumentID, "m1709-C-2800");
    // Upper case finds rb1605, so the lookup ignores case.
    const CContractInfo* rb = session.FindTradeContract("RB1605");
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->Handle.market, 1);
    EXPECT_EQ(rb->DefVol, 3);
    EXPECT_EQ(rb->DefCloseVol, 2);
    EXPECT_EQ(rb->BuyStopTicks, 5u);
    EXPECT_EQ(rb->BuyProfitTicks, 10u);
    EXPECT_EQ(rb->BuyAutoValue, 1u);
    EXPECT_EQ(rb->SellStopTicks, 0u);
    EXPECT_EQ(rb->SellAutoValue, 0u);  // no stop, no auto value
    EXPECT_EQ(rb->Multiplier, 10);
    EXPECT_EQ(rb->Ints112[0], 500);
    const CContractInfo* opt = session.FindTradeContract("m1709-C-2800");
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(opt->DefVol, 1);  // missing: 1
    EXPECT_EQ(opt->DefCloseVol, 0);
    // For the option, 0.5,1.2,1 is read as fractional distances and the tick fields stay 0; for
    // rb, 5,10,1 fills the ticks.
    EXPECT_DOUBLE_EQ(opt->BuyStopDistance, 0.5);
    EXPECT_DOUBLE_EQ(opt->BuyProfitDistance, 1.2);
    EXPECT_EQ(opt->BuyAutoValue, 1u);
    EXPECT_EQ(opt->BuyStopTicks, 0u);
    // One product name per product, in table order.
    ASSERT_EQ(session.productNames.GetSize(), 2);
    EXPECT_STREQ(session.productNames[0].name, "rb 螺纹");  // letters, a blank, the name up to its digits
    EXPECT_EQ(session.productNames[0].isOption, 0);
    EXPECT_EQ(session.productNames[1].isOption, 1);
    EXPECT_EQ(session.loginStep, 3);
    EXPECT_EQ(hooks.count("XPButton4Click"), 1);
    EXPECT_EQ(hooks.count("LoadConditionOrders:20261217"), 1);
    EXPECT_EQ(hooks.count("LoadAutoStopDefaults"), 1);
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(ContractTable, NoTradableContractEndsTheLogin) {
    Instrument("SHFE", "xx9999");
    Reply(kReplyInstrument, 0, 0);
    EXPECT_EQ(session.contractCount, 0);
    EXPECT_EQ(window.Text("Label10"), "没有可以交易的合约。");
    EXPECT_EQ(hooks.count("OnTradeCloseClick"), 1);
    // A failed query leaves nothing for the next one, which starts from an empty file.
    Instrument("SHFE", "rb1601");
    // Status 1 discards the rb1601 just collected, so the next list yields rb1605 alone.
    Reply(kReplyInstrument, 1, lib.NewText("合约查询失败"));
    EXPECT_EQ(window.Text("Label10"), "合约查询失败");
    Instrument("SHFE", "rb1605");
    Reply(kReplyInstrument, 0, 0);
    ASSERT_EQ(session.contractCount, 1);
    EXPECT_STREQ(session.contracts[0].InstrumentID, "rb1605");
    EXPECT_TRUE(lib.everyBufferOnce());
}

TEST_F(ContractTable, ProductCodes) {
    CContractInfo c{};
    struct Row {
        const char* code;
        const char* product;
    } rows[] = {{"IF1506", "IF"}, {"a1509", "a"}, {"SPD_a1509", "SPD_a1509"}, {"m1709-C-2800", "m期权"}};
    // Plain codes keep their leading letters, a code starting with SPD_ stays whole, and the
    // option gets its letters plus a suffix, the same key the ini file uses for its stops.
    for (const Row& r : rows) {
        std::strcpy(c.InstrumentID, r.code);
        EXPECT_EQ(session.ProductCodeOf(c), r.product) << r.code;
    }
}

}  // namespace
