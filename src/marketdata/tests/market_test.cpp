/*
 * Checks the market table from construction to destruction: what each market allocates, reads and
 * writes, how markets and contracts are found, how handles are kept in step with the table, and
 * which price serves as reference. One fixture builds a futures and a stock market in a temporary
 * tree, and the tests work on them through the global table. A second fixture holds one market
 * with room for many codes and compares the code index with a plain scan, including after the
 * table changes and while another thread reads. Files have to be in place before the markets are
 * installed, because construction reads settings and clears the tick folder.
 */
#include "marketdata/market.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "plat/plat_test.h"
#include "support/testmarkets.h"
#include "public/guardedheap.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Replaces the whole file, since CREATE_ALWAYS drops old content. A failed open ends this helper
// but not the calling test.
void WriteAll(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
}

DWORD SizeOf(const std::string& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    // A missing file gives a value no expected size here equals, so it can't pass for an empty
    // one.
    if (h == INVALID_HANDLE_VALUE) return 0xFFFFFFFF;
    DWORD size = GetFileSize(h, nullptr);
    CloseHandle(h);
    return size;
}

bool Exists(const std::string& path) {
    // Attributes exist for folders as well as files, so this also answers for the tick folder.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

using testmarkets::AddContract;
using testmarkets::Category;
using testmarkets::Info;

// Two markets: 0 a futures market (type 1, id 2300) and 1 the Shanghai stock market (id 1000).
class MarketTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        // CreateDirectoryA makes one level at a time, so parents come first.
        CreateDirectoryA("..\\data", nullptr);
        CreateDirectoryA("..\\data\\SQS", nullptr);
        CreateDirectoryA("..\\data\\SQS\\tick", nullptr);
        WriteAll("..\\data\\SQS\\tick\\cu1501.tk1", "old ticks");
        // The averaging method is looked up by short name: SQS gets 2, and SH, which has no entry,
        // gets 0.
        WriteAll("..\\cfg\\mktcfgEx.ini", "[AVGSET]\r\nSQS=2\r\n");

        testmarkets::Install({Info(2300, 1, "SQS", 8,
                                   {Category(100, "cu", {{540, 615}, {630, 690}, {810, 900}}),
                                    Category(110, "CUO", {{540, 900}}), Category(204, "sp", {{540, 600}})}),
                              Info(1000, 0, "SH", 6,
                                   {Category(10, "A", {{570, 690}, {780, 900}}), Category(130, "IDX", {{570, 900}})})});

        // Contracts are numbered in the order they are added, per market, and the third argument
        // is the category index. The tests below depend on these positions: the futures are 0 to 3
        // and the stocks 0 to 2.
        AddContract(0, "CU1501", 0, 10);
        AddContract(0, "cu1502", 0, 10);
        AddContract(0, "CU1501-C-40000", 1, 10);
        AddContract(0, "SP01", 2, 10);
        AddContract(1, "600000", 0, 100);
        AddContract(1, "000001", 1, 100);
        AddContract(1, "600000", 0, 100);  // a second equal code: the first one wins
    }
    // Destroying the markets writes files, so it happens here, while the tree member still exists.
    void TearDown() override { DestroyAllMarkets(); }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(MarketTableTest, ConstructionSetsUpEachMarket) {
    TMarketData* futures = g_Markets[0];
    TMarketData* stocks = g_Markets[1];
    EXPECT_EQ(futures->error, 0);
    EXPECT_EQ(+futures->marketInfo.categories[0].totalMinutes, 75 + 60 + 90);
    EXPECT_EQ(+futures->marketInfo.categories[1].totalMinutes, 360);
    // The longest day is the greatest total of the categories: 225, 360 and 60 minutes give 360.
    EXPECT_EQ(futures->longestDay, 360);
    EXPECT_EQ(futures->GetAvgPriceMethod(), 2);
    EXPECT_EQ(stocks->GetAvgPriceMethod(), 0);
    EXPECT_EQ(futures->nameTableOutdated, 1);
    EXPECT_EQ(futures->NewDay, 0);
    EXPECT_EQ(futures->CodeTableDue, 0);
    // Trading codes for futures markets, finance records for the stock exchanges only.
    EXPECT_NE(futures->extNames, nullptr);
    EXPECT_EQ(futures->financeData, nullptr);
    EXPECT_EQ(stocks->extNames, nullptr);
    EXPECT_NE(stocks->financeData, nullptr);
    EXPECT_EQ(GetExtNameMarketCount(), 1u);
    EXPECT_EQ(GetExtNameMarket(0), 0);
    // A position past the end of the list answers 0 and does not fail.
    EXPECT_EQ(GetExtNameMarket(5), 0);
    // The day's tick folder is emptied at construction.
    EXPECT_FALSE(Exists("..\\data\\SQS\\tick\\cu1501.tk1"));
    // The folder itself is gone along with its files, while the folder above it stays.
    EXPECT_FALSE(Exists("..\\data\\SQS\\tick"));
    EXPECT_TRUE(Exists("..\\data"));
}

TEST_F(MarketTableTest, MarketLookups) {
    EXPECT_EQ(GetMarket(1), g_Markets[1]);
    // FindMarketIndex reports a miss as 255, and GetMarket turns 255 into market 0. A caller who
    // skips the check therefore gets the first market and no null pointer. GetMarketId has no such
    // fallback and gives 0.
    EXPECT_EQ(GetMarket(2), g_Markets[0]);    // not below the count: market 0
    EXPECT_EQ(GetMarket(255), g_Markets[0]);
    EXPECT_EQ(GetMarketId(1), 1000);
    EXPECT_EQ(GetMarketId(2), 0);
    EXPECT_EQ(FindMarketIndex(1000), 1);
    EXPECT_EQ(FindMarketIndex(4242), 255);
    EXPECT_EQ(FindMarketById(2300), g_Markets[0]);
    EXPECT_EQ(FindMarketById(4242), nullptr);
    EXPECT_EQ(FindMarketByShortName("sqs"), g_Markets[0]);
    EXPECT_EQ(FindMarketByShortName("SH"), g_Markets[1]);
    EXPECT_EQ(FindMarketByShortName(""), nullptr);
    EXPECT_EQ(FindMarketByShortName(nullptr), nullptr);
    // The whole name has to match; beginning with a known name isn't enough.
    EXPECT_EQ(FindMarketByShortName("SHX"), nullptr);
    EXPECT_EQ(FindCategoryByGroupCode(0, "cuo"), 1);
    // A miss is -1 here, because 0 is a valid category index.
    EXPECT_EQ(FindCategoryByGroupCode(0, "zz"), -1);
    EXPECT_EQ(FindCategoryByGroupCode(5, "cu"), -1);
}

TEST_F(MarketTableTest, ContractLookups) {
    struct Row {
        const char* code;
        unsigned market;
        int expectedIndex;  // -1: not found
    };
    const Row rows[] = {
        {"cu1501", 0, 0},  {"CU1502", 0, 1}, {"Cu1501-c-40000", 0, 2}, {"600000", 1, 0},
        {"000001", 1, 1},  {"600000", 0, -1}, {"", 0, -1},            {"CU1501", 7, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.code) + " in " + std::to_string(r.market));
        IDS* ids = FindContractByCode(r.code, r.market);
        if (r.expectedIndex < 0) {
            EXPECT_EQ(ids, nullptr);
        } else {
            ASSERT_NE(ids, nullptr);
            EXPECT_EQ(+ids->contractIndex, r.expectedIndex);
            EXPECT_EQ(ids->marketIndex, r.market);
        }
    }
    // Stocks 0 and 2 have the same code, and the lower index is returned.
    EXPECT_EQ(g_Markets[1]->FindContractIndex("600000"), 0);
    EXPECT_EQ(FindContractInMarket("cu1502", g_Markets[0]), &g_Markets[0]->contracts[1]);
    EXPECT_EQ(FindContractInMarket("cu1502", nullptr), nullptr);

    uint8_t market = 1;
    STKPTR stk;
    // The market argument is both a hint and a result. With the flag false the search stays in
    // market 1, finds nothing and leaves the variable as it was; with true it goes on to the other
    // markets and stores the one that has the code.
    EXPECT_FALSE(FindContractStkptr("cu1502", market, stk, false));
    EXPECT_EQ(market, 1);
    EXPECT_TRUE(FindContractStkptr("cu1502", market, stk, true));
    EXPECT_EQ(market, 0);
    EXPECT_EQ(stk.marketIndex, 0);
    EXPECT_EQ(stk.contractIndex, 1);
    market = 0;
    EXPECT_EQ(FindContractAnyMarket("000001", market, true), &g_Markets[1]->contracts[1]);
    EXPECT_EQ(market, 1);

    STKPTR cu1502(0, 0, 1);
    EXPECT_EQ(GetNameRecord(cu1502), &g_Markets[0]->contracts[1]);
    EXPECT_EQ(GetRealRecord(cu1502), &g_Markets[0]->realData[1]);
    EXPECT_EQ(GetExtNameRecord(cu1502), &g_Markets[0]->extNames[1]);
    EXPECT_EQ(GetExtNameRecord(STKPTR(1, 0, 0)), nullptr);     // the stock market has none
    EXPECT_EQ(GetNameRecord(STKPTR(0, 0, 4)), nullptr);        // index == contract count
    EXPECT_EQ(GetRealRecord(STKPTR(2, 0, 0)), nullptr);        // market not below the count
    // The cast picks the constructor that takes a contract record; such a handle points to no
    // market.
    EXPECT_EQ(GetNameRecord(STKPTR(static_cast<const IDS*>(nullptr))), nullptr);
}

// Codes of every shape the code index folds: plain ASCII up to the field's 20 bytes, and GBK
// codes whose second byte is an ASCII letter, which keeps its case.
TEST_F(MarketTableTest, CodeLookupsFoldOnlyTheSingleByteLetters) {
    // These take positions 4 to 7 behind the four from SetUp. The characters ` and { stand right
    // beside the lower-case letters, and clearing the case bit would turn them into @ and [, so
    // they show that folding is limited to real letters. The last two codes mix a foldable X or y
    // with a letter that is the second byte of a pair.
    const char* const codes[] = {"AB2501-C-40000-XYZ12", "`{", "\x81\x41X1", "\xB2\xCEy\xB2\x61"};
    for (const char* code : codes) AddContract(0, code, 0, 10);
    struct Row {
        const char* code;
        int expectedIndex;  // -1: not found
    };
    const Row rows[] = {
        {"ab2501-c-40000-xyz12", 4}, {"AB2501-C-40000-XYZ1", -1}, {"AB2501-C-40000-XYZ", -1},
        {"\x81\x41x1", 6},          {"\x81\x61x1", -1},         {"\x81\x41X1", 6},
        {"\xB2\xCEY\xB2\x61", 7},   {"\xB2\xCEY\xB2\x41", -1},  {"z", -1},
        {"`{", 5},                  {"@[", -1},                 {"sp01", 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(g_Markets[0]->FindContractIndex(r.code), r.expectedIndex);
        // The scan must agree with the index, so a wrong folding rule in either one shows.
        EXPECT_EQ(g_Markets[0]->ScanContractIndex(r.code), r.expectedIndex);
    }
}

TEST_F(MarketTableTest, HandlesRecomputeTheirCategory) {
    // Contract 2 is in category 1, whatever the caller passes.
    STKPTR a(0, 7, 2);  // the given category is ignored
    EXPECT_EQ(a.categoryIndex, 1);
    // Four contracts make index 4 the first invalid one, and 255 marks a category that can't be
    // found.
    STKPTR past(0, 0, 4);
    EXPECT_EQ(past.categoryIndex, 255);
    STKPTR noMarket(9, 0, 0);
    EXPECT_EQ(noMarket.categoryIndex, 255);
    STKPTR none(static_cast<const IDS*>(nullptr));
    EXPECT_EQ(none.marketIndex, 255);
    EXPECT_EQ(none.categoryIndex, 255);
    EXPECT_EQ(none.contractIndex, 0xFFFF);
    STKPTR fromIds(&g_Markets[0]->contracts[3]);
    EXPECT_EQ(fromIds.marketIndex, 0);
    EXPECT_EQ(fromIds.categoryIndex, 2);
    EXPECT_EQ(fromIds.contractIndex, 3);

    STKPTR copy(a);
    g_Markets[0]->contracts[2].category = 0;
    // Copying looks the category up again. The handle named copy still holds 1 from before the
    // change, while a handle made from it now gets 0; Assign does the same.
    STKPTR recopied(copy);
    EXPECT_EQ(recopied.categoryIndex, 0);
    STKPTR assigned;
    assigned.Assign(copy);
    EXPECT_EQ(assigned.categoryIndex, 0);
    // For an index past the table this function answers with the last category, where a handle
    // would hold 255.
    EXPECT_EQ(g_Markets[0]->GetContractCategory(99), 2);  // category count - 1

    // Keys order by contract index, then category, then market (signed 32-bit).
    STKPTR k1, k2, k3;
    // Setting the fields directly avoids the lookup that the constructors do, so any combination
    // can be tested.
    k1.marketIndex = 1; k1.categoryIndex = 0; k1.contractIndex = 5;
    k2.marketIndex = 0; k2.categoryIndex = 3; k2.contractIndex = 5;
    k3.marketIndex = 0; k3.categoryIndex = 0; k3.contractIndex = 6;
    EXPECT_LT(k1.GetKey(), k2.GetKey());
    EXPECT_LT(k2.GetKey(), k3.GetKey());
    // The market takes the low byte, the category the next and the contract index the upper half:
    // 3 * 256 + 5 * 65536 = 328448.
    EXPECT_EQ(k2.GetKey(), 0 | (3 << 8) | (5 << 16));
    STKPTR high;
    // Index 0x8000 sets the sign bit, so the key is negative and sorts before all keys with a
    // smaller index.
    high.marketIndex = 0; high.categoryIndex = 0; high.contractIndex = 0x8000;
    EXPECT_LT(high.GetKey(), k1.GetKey());

    // This pair type orders by market first, the reverse of the handle's key.
    EXPECT_TRUE(STKMS(0, 9) < STKMS(1, 0));
    EXPECT_TRUE(STKMS(1, 2) < STKMS(1, 3));
    // Equal pairs are not less than each other, as ordered containers require.
    EXPECT_FALSE(STKMS(STKPTR(1, 0, 1)) < STKMS(1, 1));
}

TEST_F(MarketTableTest, NavigationWraps) {
    TMarketData* futures = g_Markets[0];
    STKPTR last(0, 0, 3);
    STKPTR next = futures->NextContract(last);
    EXPECT_EQ(next.contractIndex, 0);
    EXPECT_EQ(next.categoryIndex, 0);
    STKPTR first(0, 0, 0);
    STKPTR prev = futures->PrevContract(first);
    EXPECT_EQ(prev.contractIndex, 3);
    EXPECT_EQ(prev.categoryIndex, 2);
    EXPECT_EQ(futures->NextContract(STKPTR(0, 0, 1)).contractIndex, 2);
    STKPTR other(1, 0, 1);
    // A handle from another market comes back unchanged, since its index means nothing in this
    // one.
    EXPECT_EQ(futures->NextContract(other).GetKey(), other.GetKey());
    EXPECT_EQ(futures->PrevContract(other).GetKey(), other.GetKey());
}

TEST_F(MarketTableTest, ReferencePrices) {
    struct Row {
        unsigned market;
        unsigned contract;
        int32_t prevSettlement;
        int32_t prevClose;
        int32_t expected;
    };
    const Row rows[] = {
        {0, 0, 0, 3500, 3500},     // futures (100): settlement first, 0 falls back
        {0, 0, 3400, 3500, 3400},
        {0, 2, 1200, 1100, 1200},  // option (110)
        {0, 3, 77, 88, 77},        // 204 is settlement-priced
        {1, 0, 10, 20, 20},        // stock (10): close first
        {1, 1, 10, 20, 20},        // 130 is excluded from the settlement range
        {1, 1, 10, 0, 10},
        {1, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.market) + "/" + std::to_string(r.contract));
        REALDATA* real = &g_Markets[r.market]->realData[r.contract];
        real->prevSettlement = r.prevSettlement;
        real->prevClose = r.prevClose;
        const IDS* ids = &g_Markets[r.market]->contracts[r.contract];
        EXPECT_EQ(GetRefPrice(ids), r.expected);
        // The record, the handle and a raw bar have to give the same price for the same pair of
        // inputs.
        EXPECT_EQ(GetRefPriceOf(STKPTR(ids)), r.expected);

        // The bar is built from bytes to pin the offsets: previous close at byte 4, previous
        // settlement at byte 36.
        unsigned char bar[48] = {};
        memcpy(bar + 4, &r.prevClose, 4);
        memcpy(bar + 36, &r.prevSettlement, 4);
        EXPECT_EQ(GetRefPriceFrom(reinterpret_cast<const KLINE_REC*>(bar), ids), r.expected);
    }
    EXPECT_EQ(GetRefPrice(nullptr), 0);
    EXPECT_FALSE(IsSettlementPriceCategory(nullptr));

    // A category byte beyond the category table names no category.
    IDS* odd = AddContract(1, "BAD", 31, 1);
    g_Markets[1]->realData[odd->contractIndex].prevClose = 5;
    g_Markets[1]->realData[odd->contractIndex].prevSettlement = 6;
    EXPECT_EQ(g_Markets[1]->GetCategoryInfo(odd), nullptr);
    EXPECT_EQ(GetRefPrice(odd), 5);
}

TEST_F(MarketTableTest, CategoryTests) {
    TMarketData* futures = g_Markets[0];
    TMarketData* stocks = g_Markets[1];
    EXPECT_TRUE(futures->IsOptionCategory(1));
    EXPECT_FALSE(futures->IsOptionCategory(0));
    // Index 30 is past the category table and counts as no option.
    EXPECT_FALSE(futures->IsOptionCategory(30));
    EXPECT_TRUE(futures->IsExtNameCategory(0));
    EXPECT_FALSE(futures->IsExtNameCategory(2));  // 204 counts only in spot markets (type 5)
    EXPECT_FALSE(futures->HasBondCategory());
    EXPECT_TRUE(stocks->IsCategory10_40_120(0));
    EXPECT_TRUE(stocks->IsCategory10_130_131_200_201(1));
    EXPECT_TRUE(stocks->IsShanghaiOrShenzhen());
    EXPECT_STREQ(MarketTypeName(1), "国内期货");
    // A type or status without a name of its own gets the same fallback text.
    EXPECT_STREQ(MarketTypeName(9), "未知");
    EXPECT_STREQ(MarketStatusName(2), "转码");
    EXPECT_STREQ(MarketStatusName(7), "未知");
}

TEST_F(MarketTableTest, VolumeDivisorNeverZero) {
    IDS ids;
    memset(&ids, 0, sizeof(ids));
    // A zeroed record would otherwise give a divisor of 0 to whoever divides by it.
    EXPECT_EQ(VolumeDivisor(ids), 1);
    ids.volumeDivisor = 100;
    EXPECT_EQ(VolumeDivisor(&ids), 100);
    // There is one overload for references and one for pointers; the cast selects the pointer one,
    // which accepts null.
    EXPECT_EQ(VolumeDivisor(static_cast<const IDS*>(nullptr)), 1);
}

TEST_F(MarketTableTest, DestructionWritesRealTimeAndFinanceFiles) {
    // A longer file from an earlier day is cut to the records written now.
    CreateDirectoryA("..\\data\\SH", nullptr);
    WriteAll("..\\data\\SH\\real.zq", std::string(270 * 10, 'x'));
    g_Markets[1]->realData[0].lastPrice = 1234;
    // TearDown will call this again on the empty table, so a second call has to be harmless.
    DestroyAllMarkets();
    // One record is written per contract, not per slot of capacity: the stock market has 3
    // contracts and room for 6, so 3 * 270 = 810 bytes remain of the 2700.
    EXPECT_EQ(SizeOf("..\\data\\SH\\real.zq"), 270u * 3);
    EXPECT_EQ(SizeOf("..\\data\\SH\\Finance.zq"), 36u * 3);
    EXPECT_EQ(SizeOf("..\\data\\SQS\\real.zq"), 270u * 4);
    EXPECT_FALSE(Exists("..\\data\\SQS\\Finance.zq"));
    EXPECT_EQ(g_MarketCount, 0);
    // The fallback to market 0 ends when there are no markets at all.
    EXPECT_EQ(GetMarket(0), nullptr);
}

TEST_F(MarketTableTest, UnsafeShortNameWritesNothing) {
    // A short name of two dots would lead the path out of the data folder, to real.zq beside it.
    MARKETINFO info = Info(4000, 3, "..", 2, {Category(1, "g", {})});
    // This market isn't entered in the global table, so the test deletes it itself.
    TMarketData* market = new TMarketData(2, info);
    // With a count of 1 there is a record to write, so the missing file is due to the name and not
    // to an empty table.
    market->contractCount = 1;
    delete market;
    EXPECT_FALSE(Exists("..\\data\\..\\real.zq"));
    EXPECT_FALSE(Exists("..\\real.zq"));
}

TEST_F(MarketTableTest, ContractMapPriority) {
    // The list keeps its order and skips what it can't use: 1000 is market 1, -5, 9999 and the
    // empty item match nothing, 2300 is market 0 and the second 1000 is a duplicate. Two entries
    // remain.
    WriteAll("..\\cfg\\Trading.ini", "[Option]\r\nContractMapPriority=1000,-5,9999,,2300,1000\r\n");
    LoadContractMapPriority();
    ASSERT_EQ(GetExtNameMarketCount(), 2u);
    EXPECT_EQ(GetExtNameMarket(0), 1);
    EXPECT_EQ(GetExtNameMarket(1), 0);
    EXPECT_TRUE(IsExtNameMarket(1));

    WriteAll("..\\cfg\\Trading.ini", "[Option]\r\n");
    LoadContractMapPriority();
    // Without the setting, the futures market alone is listed.
    ASSERT_EQ(GetExtNameMarketCount(), 1u);
    EXPECT_EQ(GetExtNameMarket(0), 0);
}

TEST_F(MarketTableTest, ContractMapPriorityBeforeTheMarketsAreBuilt) {
    // The loader fills the list from the market-information table before it constructs the
    // markets; the market that the list names must get its trading-code array.
    DestroyAllMarkets();
    // Destruction set the count to 0, but the descriptions are still in g_MarketInfos; restoring
    // the count brings back the state in which the list is loaded before any market exists.
    g_MarketCount = 2;
    WriteAll("..\\cfg\\Trading.ini", "[Option]\r\nContractMapPriority=1000\r\n");
    LoadContractMapPriority();
    ASSERT_EQ(GetExtNameMarketCount(), 2u);
    EXPECT_EQ(GetExtNameMarket(0), 1);
    // The futures market joins after the configured one, although the setting doesn't name it.
    EXPECT_EQ(GetExtNameMarket(1), 0);
    // Storing them in the global table hands them to TearDown for deletion.
    for (unsigned m = 0; m < 2; ++m) g_Markets[m] = new TMarketData(m, g_MarketInfos[m]);
    EXPECT_NE(g_Markets[1]->extNames, nullptr);
}

TEST_F(MarketTableTest, FailedAllocationLeavesError3001) {
    // Capacity 1000: the contract array (55,000 bytes) fits, the real-time array does not.
    SetGuardedAllocLimit(60000);
    MARKETINFO info = Info(5000, 4, "BIG", 1000, {Category(1, "g", {{0, 60}})});
    TMarketData* market = new TMarketData(3, info);
    // The limit is global, so it is reset before any check can end the test.
    SetGuardedAllocLimit(0);
    EXPECT_EQ(market->error, kMarketAllocError);
    EXPECT_NE(market->contracts, nullptr);
    EXPECT_EQ(market->realData, nullptr);
    // The session of 60 minutes was not added up, which shows that construction stopped at the
    // failed allocation.
    EXPECT_EQ(+market->marketInfo.categories[0].totalMinutes, 0);
    delete market;  // frees what was allocated
}

TEST(MarketRecords, TextFieldsOfTheDescriptionAreTerminated) {
    // Declared before the market, so it is destroyed after it, when the market has finished with
    // its files.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    MARKETINFO info;
    // No byte is zero, so each text field lacks its end mark and each number is out of any
    // sensible range. The three fields set next are those that steer allocation and type.
    memset(&info, 'A', sizeof(info));
    info.categoryCount = 40;
    info.capacity = 1;
    info.marketType = 0;
    TMarketData market(300, info);
    // Index 300 becomes 0; cutting it to a byte would have given 44.
    EXPECT_EQ(market.marketIndex, 0);
    EXPECT_EQ(strlen(market.ShortName()), sizeof(info.shortName) - 1);
    EXPECT_EQ(+market.marketInfo.categoryCount, kMaxCategories);
    EXPECT_EQ(strlen(market.marketInfo.categories[0].groupCode), 8u);
    // The fill left a session count of 65, which has to be brought down before anything loops over
    // it.
    EXPECT_LE(+market.marketInfo.categories[5].sessionCount, 4);
}

// The code index answers exactly as the scan of the table does, and never from a table that
// has changed since it was built.
class ContractCodeIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        // The capacity of 512 leaves room for the 400 codes of the random test.
        testmarkets::Install({Info(2300, 1, "SQS", 512, {Category(100, "cu", {{540, 900}})})});
        m = g_Markets[0];
    }
    void TearDown() override { DestroyAllMarkets(); }
    // The scan is the reference: it reads the table directly and so can't be out of date.
    void ExpectSameAsScan(const std::string& code) {
        EXPECT_EQ(m->FindContractIndex(code.c_str()), m->ScanContractIndex(code.c_str()))
            << "code of " << code.size() << " bytes: " << ::testing::PrintToString(code);
    }
    // A code field filled to its last byte, with no terminating NUL.
    void AddFullWidth(char c) {
        // The contract is added with an empty code first, and then the whole field is overwritten,
        // its end mark included.
        IDS* ids = AddContract(0, "");
        std::memset(ids->code, c, sizeof ids->code);
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TMarketData* m = nullptr;
};

TEST_F(ContractCodeIndexTest, TableOfCodesAnswersAsTheScan) {
    // \x81\x41 is one GBK character (lead, trail 'A'): its letter byte keeps its case;
    // \x81\x31 is a lone lead byte then '1'; a lead byte may end a code.
    const char* const table[] = {
        "CU1501", "cu1501", "Cu1502", "CU1502 ", "", "\xB2\xE2\xCA\xD4", "\xB2\xE2" "ab",
        "\x81\x41", "\x81\x61", "\x81\x31" "A", "AB\x81", "600000", "600000", "x", "",
    };
    for (const char* code : table) AddContract(0, code);
    // This is entry 15, behind the fifteen codes of the table.
    AddFullWidth('Q');
    // A query of 21 letters fills the field to its last byte and matches. One of 20 letters,
    // checked further down, ends a byte earlier and must not match.
    const std::string fullWidth(21, 'q');
    struct Row {
        const char* code;
        int expected;
    };
    const Row rows[] = {
        {"cu1501", 0},           {"CU1501", 0},          {"cU1502", 2},       {"CU1502", 2},
        {"cu1502 ", 3},          {"CU1502  ", -1},       {"", 4},             {"\xB2\xE2\xCA\xD4", 5},
        {"\xB2\xE2\xCA\xD5", -1}, {"\xB2\xE2" "AB", 6},  {"\x81\x41", 7},     {"\x81\x61", 8},
        {"\x81\x31" "a", 9},     {"ab\x81", 10},         {"600000", 11},      {"X", 13},
        {"CU150", -1},           {"CU15011", -1},        {fullWidth.c_str(), 15},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::PrintToString(std::string(r.code)));
        EXPECT_EQ(m->FindContractIndex(r.code), r.expected);
        ExpectSameAsScan(r.code);
    }
    // If a comparison stopped at the end of the query, this shorter run would match entry 15.
    EXPECT_EQ(m->FindContractIndex(std::string(20, 'q').c_str()), -1);
    EXPECT_EQ(m->FindContractIndex(nullptr), -1);
    EXPECT_EQ(FindContractInMarket("", m), nullptr);  // the helpers still refuse an empty code
    EXPECT_EQ(FindContractByCode("cu1502", 0), &m->contracts[2]);
}

TEST_F(ContractCodeIndexTest, RandomCodesAnswerAsTheScan) {
    // Codes of few distinct bytes, so that case twins, GBK pairs and duplicates abound.
    const char alphabet[] = {'A', 'a', 'B', 'b', '1', ' ', '\x81', '\x41', '\x61', '\xB2', '\xFE', '\x7F'};
    // The fixed seed makes each run produce the same codes, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short cycles, so the upper half is
        // used.
        return (seed >> 16) % n;
    };
    auto randomCode = [&] {
        std::string code;
        // Lengths run from 0 to 5, which includes the empty code.
        const unsigned length = next(6);
        for (unsigned i = 0; i < length; ++i) code += alphabet[next(sizeof alphabet)];
        return code;
    };
    for (int i = 0; i < 400; ++i) AddContract(0, randomCode().c_str());
    // These queries are mostly independent of the table, so they test misses and chance hits; the
    // loop after it asks for each stored code, which must be found at its first position.
    for (int i = 0; i < 3000; ++i) ExpectSameAsScan(randomCode());
    for (unsigned i = 0; i < m->contractCount; ++i) ExpectSameAsScan(m->contracts[i].code);
}

TEST_F(ContractCodeIndexTest, NeverAnswersFromAnOldTable) {
    AddContract(0, "CU1501");
    AddContract(0, "CU1502");
    EXPECT_EQ(m->FindContractIndex("cu1502"), 1);
    // Appended: the count tells.
    AddContract(0, "cu1503");
    EXPECT_EQ(m->FindContractIndex("CU1503"), 2);
    // Rewritten in place by a loader, which says so.
    std::snprintf(m->contracts[0].code, sizeof m->contracts[0].code, "%s", "CU1502");
    // A rewrite leaves the count as it was, so the index can't notice it alone and has to be told.
    m->InvalidateCodeIndex();
    EXPECT_EQ(m->FindContractIndex("cu1502"), 0);  // now the first of two
    EXPECT_EQ(m->FindContractIndex("cu1501"), -1);
    // A new trading day forgets the index too.
    std::snprintf(m->contracts[1].code, sizeof m->contracts[1].code, "%s", "AG1601");
    // The contracts survive the new day; the rewritten code is found at its old position.
    m->ResetForNewDay();
    EXPECT_EQ(m->FindContractIndex("ag1601"), 1);
    // Emptied and refilled to the same count.
    m->contractCount = 0;
    // Three codes were in the table before and three will be again, so the count alone can't tell
    // the two apart. This lookup takes place between them, with the table empty.
    EXPECT_EQ(m->FindContractIndex("ag1601"), -1);
    AddContract(0, "RB1");
    AddContract(0, "RB2");
    AddContract(0, "RB3");
    EXPECT_EQ(m->FindContractIndex("rb3"), 2);
    EXPECT_EQ(m->FindContractIndex("CU1503"), -1);
}

// Lookups on one thread while another has the index rebuilt again and again (past the tables
// it publishes, after which it is rebuilt in place under its lock): every answer right, no
// table freed under a reader, and a rewrite after all that still seen.
TEST_F(ContractCodeIndexTest, LookupsGoOnWhileAnotherThreadRebuilds) {
    constexpr int kCodes = 300;
    auto codeOf = [](int i) { return "C" + std::to_string(i); };
    for (int i = 0; i < kCodes; ++i) AddContract(0, codeOf(i).c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> lookups{0}, wrong{0};
    std::thread reader([&] {
        for (int k = 0; !stop.load(); ++k) {
            // The codes stay the same throughout the rounds, so each has one right answer. Errors
            // are counted and checked on the main thread after the join.
            if (m->FindContractIndex(codeOf(k % kCodes).c_str()) != k % kCodes) wrong.fetch_add(1);
            lookups.fetch_add(1);
        }
    });
    for (int round = 0; round < 60; ++round) {
        // Each round throws the index away, so the lookup after it or one of the reader's has to
        // build it anew.
        m->InvalidateCodeIndex();
        EXPECT_EQ(m->FindContractIndex(codeOf(round).c_str()), round);
        // Some of the reader's lookups between the rebuilds (bounded against a hang only).
        const int seen = lookups.load();
        // Waiting for twenty more lookups makes sure that the reader really works between two
        // rebuilds, even on a machine with a single core.
        for (int spin = 0; lookups.load() < seen + 20 && spin < 100000000; ++spin) std::this_thread::yield();
    }
    stop.store(true);
    // The reader has to be finished before contract 3 is rewritten, since it reads the code fields
    // without any lock of this test.
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
    std::snprintf(m->contracts[3].code, sizeof m->contracts[3].code, "%s", "C7");
    m->InvalidateCodeIndex();
    // Contracts 3 and 7 now share a code, and the lower one is expected.
    EXPECT_EQ(m->FindContractIndex("c7"), 3);
    EXPECT_EQ(m->FindContractIndex("C3"), -1);
}

TEST_F(ContractCodeIndexTest, ReloadedNameTableIsIndexedAfresh) {
    // This fixture makes no data folders, so the test creates them.
    CreateDirectoryA("..\\data", nullptr);
    CreateDirectoryA("..\\data\\SQS", nullptr);
    auto writeTable = [](std::initializer_list<const char*> codes) {
        std::string file;
        for (const char* code : codes) {
            IDS ids;
            // The records are written whole, so clearing them first keeps stray memory out of the
            // file.
            std::memset(&ids, 0, sizeof ids);
            std::snprintf(ids.code, sizeof ids.code, "%s", code);
            file.append(reinterpret_cast<const char*>(&ids), sizeof ids);
        }
        WriteAll("..\\data\\SQS\\nametbl.zq", file);
    };
    writeTable({"AA", "BB", "CC"});
    ASSERT_TRUE(m->LoadNameTable());
    EXPECT_EQ(m->FindContractIndex("bb"), 1);
    writeTable({"BB", "CC", "DD"});  // same count, same buffer, other codes
    // Neither the count nor the buffer changes, so loading itself has to drop the index; an old
    // one would still find BB at 1 and AA at 0.
    ASSERT_TRUE(m->LoadNameTable());
    EXPECT_EQ(m->FindContractIndex("bb"), 0);
    EXPECT_EQ(m->FindContractIndex("dd"), 2);
    EXPECT_EQ(m->FindContractIndex("aa"), -1);
}

}  // namespace
