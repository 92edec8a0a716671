// The bonds data centre: the bond files, the notional bonds of the current futures, the
// conversion factor file, the futures lookups and the deliverable-bond blocks; damaged files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analytics/analytics.h"
#include "analytics/bondsdatacenter.h"
#include "analytics/calccenter.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "marketdata/datacenter.h"
#include "marketdata/tests/support/testmarkets.h"
#include "plat/plat_test.h"
#include "plat/test_clock.h"
#include "support/beijingclock.h"
#include "public/configure.h"

namespace {

using testmarkets::Category;


// Gives the object's memory image, which the tests write out as a file record. It suits only plain
// structs without pointers, and the string keeps zero bytes because its length is passed
// explicitly.
template <class T>
std::string Bytes(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The value date also serves as the issue date, and the term is fixed at 5 years whatever the two
// dates say. The defaults describe a bond with one coupon a year.
BondInfoRecord Info(int16_t market, const char* code, const char* name, uint32_t value, uint32_t maturity,
                    float coupon, uint8_t method = 2, uint8_t perYear = 1) {
    BondInfoRecord r;
    std::memset(&r, 0, sizeof r);
    r.marketId = market;
    // strncpy pads a short text with zeros but writes no terminator when the text fills the field.
    // The reader therefore has to limit codes and names by the field size.
    std::strncpy(r.code, code, sizeof r.code);
    std::strncpy(r.name, name, sizeof r.name);
    r.issueDate = value;
    r.valueDate = value;
    r.maturityDate = maturity;
    r.termYears = 5;
    r.issuePrice = 100;
    r.faceValue = 100;
    r.couponRate = coupon;
    r.interestMethod = method;
    r.couponsPerYear = perYear;
    return r;
}

// The four values rise by one from v0, so a test can tell from a single number which slot was
// read: 1.5 gives 1.5, 2.5, 3.5 and 4.5.
BondValueRecord Value(int16_t market, const char* code, float v0) {
    BondValueRecord r;
    std::memset(&r, 0, sizeof r);
    r.marketId = market;
    std::strncpy(r.code, code, sizeof r.code);
    for (int k = 0; k < 4; ++k) r.values[k] = v0 + float(k);
    return r;
}

// The headings are contract code, conversion factor, interbank, Shanghai and Shenzhen. The loader
// finds its columns by these texts, not by position, as the moved-column case shows.
const char kHeader[] = "合约代码,转换因子,银行间,上海,深圳";

// Markets: 0 ZJ (2300; treasury futures and index futures), 1 YH (14000), 2 SH (1000),
// 3 SZ (1001), 4 ZJQ (2390; treasury futures too).
class BondsCenterTest : public ::testing::Test {
protected:
    // Singletons, blocks, cached codes and markets outlive a test, so they are cleared before the
    // new markets are installed. The contracts are added before the centre is set up, and the
    // clock is then fixed at 4 June 2015, on which the expected schedules and the choice of
    // current futures depend.
    void SetUp() override {
        DataCenter::ReleaseInstance();
        ConfigureMgr::ReleaseInstance();
        ConfigureMgr::SetUserFolder("..\\user\\");
        ClearBlocks();
        ClearMappedCodeCache();
        DestroyAllMarkets();
        testmarkets::Install({testmarkets::Info(2300, 1, "ZJ", 16, {Category(0x66), Category(101)}),
                              testmarkets::Info(14000, 8, "YH", 8, {Category(205)}),
                              testmarkets::Info(1000, 0, "SH", 8, {Category(202)}),
                              testmarkets::Info(1001, 0, "SZ", 8, {Category(202)}),
                              testmarkets::Info(2390, 1, "ZJQ", 8, {Category(0x66)})});
        tf1509 = Futures(0, "TF1509");
        tf1512 = Futures(0, "TF1512");
        tf1603 = Futures(0, "TF1603");
        t1509 = Futures(0, "T1509");
        tt1512 = Futures(0, "TT1512");
        index = Futures(0, "TF1506", 1);  // not of the treasury-futures category
        // Row 0 is empty because market 0 holds the futures, which lets bonds be indexed by market
        // number directly.
        const char* codes[4][2] = {{}, {"170010", "170011"}, {"019566", "019567"}, {"101710", "101711"}};
        for (unsigned m = 1; m <= 3; ++m)
            for (const char* code : codes[m]) bonds[m].push_back(STKPTR(testmarkets::AddContract(m, code, 0, 100)));
        InstallOptionsAndBonds();
        center = GetBondsDataCenter();
        ASSERT_NE(center, nullptr);
        plat::test::useFakeClock(beijingclock::Noon(2015, 6, 4));
    }
    void TearDown() override {
        plat::test::restoreHostClock();
        DataCenter::ReleaseInstance();
        UninstallOptionsAndBonds();
        ClearBlocks();
        ClearMappedCodeCache();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }
    // The contract gets the same text as its code and as its extended name, which the treasury
    // futures lookups need. The code cache is cleared because a lookup made earlier could
    // otherwise hide the new contract. category is an index into the market's own category list,
    // so 1 in market 0 means 101.
    STKPTR Futures(unsigned market, const char* ext, uint8_t category = 0) {
        IDS* ids = testmarkets::AddContract(market, ext, category, 1000);
        std::strcpy(g_Markets[market]->extNames[ids->contractIndex].code, ext);
        ClearMappedCodeCache();
        return STKPTR(ids);
    }
    // market is the position in the installed list, not the market number: 2 stands for 1000.
    STKPTR Bond(unsigned market, const char* code) { return STKPTR(FindContractByCode(code, market)); }
    void Csv(const std::string& text) { tree.writeFile("cfg/ChangeFactor.csv", text); }
    // find is used instead of the index operator, which would add an empty entry to the centre's
    // map and so change the state under test. The copy keeps the set's order.
    std::vector<STKPTR> Deliverable(const STKPTR& futures) {
        auto it = center->deliverableBonds.find(futures);
        if (it == center->deliverableBonds.end()) return {};
        return std::vector<STKPTR>(it->second.begin(), it->second.end());
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    STKPTR tf1509, tf1512, tf1603, t1509, tt1512, index;
    std::vector<STKPTR> bonds[4];
    BondsDataCenter* center = nullptr;
};

TEST_F(BondsCenterTest, BondInformationRecords) {
    std::string file = Bytes(Info(1000, "019566", "17附息国债10", 20140601, 20190601, 3.65f));
    file += Bytes(Info(14000, "170010", std::string(64, 'N').c_str(), 20140601, 20190601, 3.0f, 2, 0));
    file += "X";  // 235 bytes: the last byte is no record
    tree.writeFile("cfg/BondsInfo.dat", file);
    // Of the three value records, the first has a bond from the other file, the second has none,
    // and the third belongs to a futures contract, whose record the load creates by itself.
    tree.writeFile("cfg/BondValue.dat", Bytes(Value(1000, "019566", 1.5f)) + Bytes(Value(1000, "019567", 9)) +
                                            Bytes(Value(2300, "TF1509", 7)));
    center->Load(nullptr);
    const BondData* a = center->GetBondData(Bond(2, "019566"));
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "17附息国债10");
    EXPECT_EQ(a->valueDate, 20140601u);
    // The file holds the rate as a float, and 3.65f widened to double is not 3.65, so the
    // comparison is made in float.
    EXPECT_FLOAT_EQ(float(a->couponRate), 3.65f);
    EXPECT_EQ(a->prevCouponDate, 20150601u);
    EXPECT_EQ(a->accruedDays, 3u);
    EXPECT_DOUBLE_EQ(a->bondValue[0], 1.5);
    EXPECT_DOUBLE_EQ(a->bondValue[3], 4.5);
    const BondData* b = center->GetBondData(Bond(1, "170010"));
    ASSERT_NE(b, nullptr);
    // The 64 letters written are cut to 63 to leave room for the terminator.
    EXPECT_EQ(std::strlen(b->name), 63u);
    EXPECT_EQ(b->couponsPerYear, 1u);  // 0 coupons a year are stored as one
    // A value record without its bond changes nothing; futures take theirs.
    EXPECT_EQ(center->GetBondData(Bond(2, "019567")), nullptr);
    ASSERT_NE(center->GetBondData(tf1509), nullptr);
    EXPECT_DOUBLE_EQ(center->GetBondData(tf1509)->bondValue[0], 7);

    // The later of two records of one contract wins; unknown markets and codes are skipped.
    tree.writeFile("cfg/BondsInfo.dat", Bytes(Info(1000, "019566", "first", 20140601, 20190601, 3.0f)) +
                                            Bytes(Info(1000, "019566", "second", 20140601, 20190601, 4.0f)) +
                                            Bytes(Info(1002, "019566", "x", 20140601, 20190601, 4.0f)) +
                                            Bytes(Info(1000, "999999", "x", 20140601, 20190601, 4.0f)));
    center->Load(nullptr);
    EXPECT_STREQ(center->GetBondData(Bond(2, "019566"))->name, "second");
    EXPECT_EQ(center->GetBondData(Bond(1, "170010")), nullptr);  // a second load keeps only its own data
}

TEST_F(BondsCenterTest, NotionalBondsOfTheCurrentFutures) {
    // No bond files are written here, so the five records come from the futures alone. They carry
    // the terms of a notional bond, 3 percent paid yearly on 100, and no coupon dates.
    center->Load(nullptr);
    for (const STKPTR& stk : {tf1509, tf1512, tf1603, t1509, tt1512}) {
        const BondData* d = center->GetBondData(stk);
        ASSERT_NE(d, nullptr);
        EXPECT_STREQ(d->name, "");
        EXPECT_EQ(d->faceValue, 100);
        EXPECT_EQ(d->couponRate, 3);
        EXPECT_EQ(d->interestMethod, 2u);
        EXPECT_EQ(d->couponsPerYear, 1u);
        EXPECT_EQ(d->prevCouponDate, 0u);
    }
    // The term follows the product letters: 5 years for TF, 10 for T and 3 for TT. T is also the
    // start of the other two, so the whole prefix has to be compared.
    EXPECT_EQ(center->GetBondData(tf1509)->termYears, 5);
    EXPECT_EQ(center->GetBondData(t1509)->termYears, 10);
    EXPECT_EQ(center->GetBondData(tt1512)->termYears, 3);
    // The maturity is derived from the code: 1509 is September 2015, whose second Friday is the
    // 11th.
    EXPECT_EQ(center->GetBondData(tf1509)->maturityDate, 20150911u);
    EXPECT_EQ(center->GetBondData(tf1509)->daysToMaturity, 99);
    EXPECT_EQ(center->GetBondData(index), nullptr);
    EXPECT_EQ(center->bonds.size(), 5u);
}

TEST_F(BondsCenterTest, FuturesLookups) {
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("TF", "03"), tf1603);
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("TF", "06").marketIndex, 255);  // TF1506 is no treasury future
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("T", "09"), t1509);
    // TF1512 and TT1512 both exist, but neither may answer for product T. A market index of 255
    // means that no contract was found.
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("T", "12").marketIndex, 255);
    // The lookup by code ignores case and, unlike the one by product and month, also finds
    // contracts outside the treasury futures category.
    EXPECT_EQ(STKPTR(BondsDataCenter::FindFuturesByCode("tf1506")), index);
    EXPECT_EQ(BondsDataCenter::FindFuturesByCode("TF1609"), nullptr);
    EXPECT_EQ(BondsDataCenter::ListBondFutures().size(), 5u);
    // The market list decides the order.
    const STKPTR other = Futures(4, "TF1609");
    // Market 2390 was installed last, so its contract closes the list until the setting below
    // names it ahead of 2300.
    EXPECT_EQ(BondsDataCenter::ListBondFutures().back(), other);
    tree.writeFile("cfg/Setting.ini", "[MarketCollect]\r\nZJS=2390,2300\r\n");
    // The configuration object is released so that the next use reads the new setting file. The
    // user folder then has to be set again.
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    EXPECT_EQ(BondsDataCenter::ListBondFutures().front(), other);
    // The key is the product and the month without the year, so TF1509 and TF1609 share TF09. A
    // code too short to hold a month gives an empty key.
    EXPECT_EQ(BondsDataCenter::BlockKey("TF1509"), "TF09");
    EXPECT_EQ(BondsDataCenter::BlockKey("T1512"), "T12");
    EXPECT_EQ(BondsDataCenter::BlockKey("T15"), "");
}

TEST_F(BondsCenterTest, ConversionFactorFiles) {
    struct Case {
        const char* name;
        std::string text;
        // The factor is compared for each deliverable bond found, so it plays no part in the cases
        // that expect none. In the case without digits the bonds are still linked, with a factor
        // of 0.
        double factor;
        size_t bonds;  // deliverable bonds of TF1509
    } cases[] = {
        {"three markets", std::string(kHeader) + "\r\nTF1509,1.0234,170010,019566,101710\r\n", 1.0234, 3},
        {"moved column", "深圳,合约代码,转换因子,银行间,上海\n101710,TF1509,1.0234,170010,019566\n", 1.0234, 3},
        {"lower-case code", std::string(kHeader) + "\ntf1509,1.0234,170010,019566,101710\n", 1.0234, 3},
        {"trailing letter", std::string(kHeader) + "\nTF1509,1.0234a,170010,019566,101710\n", 1.0234, 3},
        {"no digits", std::string(kHeader) + "\nTF1509,abc,170010,019566,101710\n", 0, 3},
        {"second line wins",
         std::string(kHeader) + "\nTF1509,1.01,170010,019566,101710\n\nTF1509,1.02,170010,019566,101710", 1.02, 3},
        {"header only", std::string(kHeader) + "\r\n", 0, 0},
        {"empty file", "", 0, 0},
        {"short line", std::string(kHeader) + "\nTF1509,1.05,170010\n", 1.05, 1},
        {"extra fields", std::string(kHeader) + ",备注\nTF1509,1.05,170010,019566,101710,x,y,z\n", 1.05, 3},
        {"unknown futures", std::string(kHeader) + "\nTF1809,1.05,170010,019566,101710\n", 0, 0},
        {"no futures column", "转换因子,银行间\n1.05,170010\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Csv(c.text);
        center->Load(nullptr);
        const std::vector<STKPTR> set = Deliverable(tf1509);
        EXPECT_EQ(set.size(), c.bonds);
        for (const STKPTR& bond : set) EXPECT_DOUBLE_EQ(center->GetConversionFactor(bond, tf1509), c.factor);
        // The order comes from the set, not from the file: interbank, Shanghai, Shenzhen by market
        // index, even where the line names the Shenzhen bond first.
        if (c.bonds == 3) {
            EXPECT_EQ(set[0], Bond(1, "170010"));
            EXPECT_EQ(set[1], Bond(2, "019566"));
            EXPECT_EQ(set[2], Bond(3, "101710"));
        }
    }
    // An empty field shifts the later ones one column to the left: 019566 is read as the
    // interbank code and 101710 as the Shanghai code, neither of which those markets list.
    Csv(std::string(kHeader) + "\nTF1509,1.03,,019566,101710\n");
    center->Load(nullptr);
    EXPECT_TRUE(Deliverable(tf1509).empty());
    // Here the same shift produces matches: 170011 moves into the interbank column and 019567 into
    // the Shanghai one, and those markets do list them.
    Csv(std::string(kHeader) + "\nTF1509,1.03,,170011,019567\n");
    center->Load(nullptr);
    EXPECT_EQ(Deliverable(tf1509), (std::vector<STKPTR>{Bond(1, "170011"), Bond(2, "019567")}));
}

TEST_F(BondsCenterTest, DeliverableBlocks) {
    // Two lines for one contract add up, so TF09 gets 3 + 3 = 6 bonds. The T1509 line leaves two
    // fields empty and brings one.
    Csv(std::string(kHeader) + "\nTF1509,1.01,170011,019566,101710\nTF1509,1.02,170010,019567,101711\n" +
        "T1509,1.1,170010,,\nTF1512,1.2,170010,019566,101710\n");
    center->Load(nullptr);
    const BLOCK* tf = FindBlockByIdentity("BuildIn_Bond_TF09");
    ASSERT_NE(tf, nullptr);
    EXPECT_STREQ(tf->title, "TF09可交割券");
    EXPECT_EQ(tf->description, "TF09可交割券");
    EXPECT_EQ(tf->type, 6);
    EXPECT_EQ(tf->value, 14);
    ASSERT_EQ(tf->memberCount, 6);
    for (int i = 0; i < tf->memberCount; ++i) {
        // Members store only market and contract indexes, so a full key is rebuilt from them for
        // the comparison. Strictly rising keys also rule out a bond listed twice.
        const STKPTR stk(uint8_t(tf->members[i].marketIndex), 0, tf->members[i].contractIndex);
        if (i > 0) {
            const STKPTR prev(uint8_t(tf->members[i - 1].marketIndex), 0, tf->members[i - 1].contractIndex);
            EXPECT_LT(prev.GetKey(), stk.GetKey());
        }
    }
    ASSERT_NE(FindBlockByIdentity("BuildIn_Bond_T09"), nullptr);
    EXPECT_EQ(FindBlockByIdentity("BuildIn_Bond_T09")->memberCount, 1);
    ASSERT_NE(FindBlockByIdentity("BuildIn_Bond_TF12"), nullptr);
    EXPECT_EQ(FindBlockByIdentity("BuildIn_Bond_TF03"), nullptr);
    // The block rebuild of the block table makes them again from the loaded centre.
    ReloadAllBlocks();
    ASSERT_NE(FindBlockByIdentity("BuildIn_Bond_TF09"), nullptr);
    EXPECT_EQ(FindBlockByIdentity("BuildIn_Bond_TF09")->memberCount, 6);
    // A futures contract without an extended name gets no block.
    center->deliverableBonds[index].insert(Bond(1, "170010"));
    GetExtNameRecord(index)->code[0] = 0;
    // The blocks of the earlier load are removed first, so that what is found afterwards can only
    // come from the direct build call.
    ClearBlocks();
    center->BuildDeliverableBlocks();
    EXPECT_EQ(FindBlockByIdentity("BuildIn_Bond_TF06"), nullptr);
}

TEST_F(BondsCenterTest, AnExpiredContractOfTheSameMonthGivesWayToTheCurrentOne) {
    // TF1609 listed before TF1509 would be found second by table order; a year on, TF1509 has
    // expired and TF1609 is the contract of product TF and month 09.
    plat::test::setFakeWallClock(beijingclock::Noon(2016, 6, 4));
    // TF1509 was added in SetUp and so stands first in the table. In June 2016 its September 2015
    // expiry has passed, and the later entry has to win on its date.
    const STKPTR tf1609 = Futures(0, "TF1609");
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("TF", "09"), tf1609);
    plat::test::setFakeWallClock(beijingclock::Noon(2015, 6, 4));
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("TF", "09"), tf1509);  // both current: the nearer
    plat::test::setFakeWallClock(beijingclock::Noon(2017, 6, 4));
    EXPECT_EQ(BondsDataCenter::FindFuturesContract("TF", "09"), tf1509);  // both expired: the first

    plat::test::setFakeWallClock(beijingclock::Noon(2016, 6, 4));
    // The expired contract comes last in the file and has more bonds, so neither file order nor
    // block size can produce the expected result by accident.
    Csv(std::string(kHeader) + "\nTF1609,1.02,170010,019567,\nTF1509,1.01,170011,019566,101710\n");
    center->Load(nullptr);
    ASSERT_NE(center->GetBondData(tf1609), nullptr);
    // An expired contract gets no notional bond record, although its line is in the factor file.
    EXPECT_EQ(center->GetBondData(tf1509), nullptr);
    const BLOCK* block = FindBlockByIdentity("BuildIn_Bond_TF09");
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(block->memberCount, 2);  // TF1609's two bonds, not TF1509's three
    EXPECT_EQ(static_cast<unsigned>(block->members[0].contractIndex), Bond(1, "170010").contractIndex);
}

// Damaged bond files: every load ends and the intact records beside the damage still load.
TEST_F(BondsCenterTest, DamagedBondFilesNeverStopTheLoad) {
    // The intact record goes to the end of the file, so it is reached only if the reader gets past
    // the damaged ones before it.
    const BondInfoRecord good = Info(1000, "019566", "good", 20140601, 20190601, 3.65f);
    std::vector<BondInfoRecord> bad = {
        Info(1000, "019567", "v0", 0, 20190601, 3, 2, 2),
        Info(1001, "101710", "13", 20140601, 20190601, 3, 2, 13),
        Info(1001, "101711", "255", 20140601, 20190601, 3, 2, 255),
        Info(14000, "170010", "bad dates", 20150231, 0xFFFFFFFFu, 3, 2, 12),
        Info(14000, "170011", "huge maturity", 20140601, 0xFFFFFFFFu, 3, 2, 12),
        Info(14000, "170010", "method 9", 20140601, 20190601, NAN, 9, 1),
        Info(14000, "170011", "nan", 20140601, 20190601, NAN, 2, 1),
    };
    // These edits go by position: 5 is the record with method 9, 6 loses its code, and 4 gets a
    // name without a terminator. With its code gone, record 6 no longer competes for 170011, which
    // leaves record 4 as the one for that bond.
    bad[5].termYears = NAN;
    std::memset(bad[6].code, 'A', sizeof bad[6].code);  // unterminated code
    std::memset(bad[4].name, 'N', sizeof bad[4].name);
    std::string file;
    for (const BondInfoRecord& r : bad) file += Bytes(r);
    file += Bytes(good);
    tree.writeFile("cfg/BondsInfo.dat", file);
    // The 40 bytes of 0xff follow one intact value record, which must still be applied: its second
    // value is 2 + 1 = 3.
    tree.writeFile("cfg/BondValue.dat", Bytes(Value(1000, "019566", 2)) + std::string(40, '\xff'));
    center->Load(nullptr);
    const BondData* g = center->GetBondData(Bond(2, "019566"));
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->name, "good");
    EXPECT_EQ(g->prevCouponDate, 20150601u);
    EXPECT_DOUBLE_EQ(g->bondValue[1], 3);
    const BondData* v0 = center->GetBondData(Bond(2, "019567"));
    ASSERT_NE(v0, nullptr);
    EXPECT_EQ(v0->prevCouponDate, 0u);  // no value date: no schedule
    EXPECT_EQ(v0->remainingCoupons, 0u);
    ASSERT_NE(center->GetBondData(Bond(3, "101710")), nullptr);
    // The bond is kept even though its coupon count is unusable; only its schedule stays empty.
    EXPECT_EQ(center->GetBondData(Bond(3, "101710"))->prevCouponDate, 0u);  // 13 coupons a year
    ASSERT_NE(center->GetBondData(Bond(1, "170011")), nullptr);
    BondsCalculator& calc = *CalcCenter::GetInstance()->GetBonds();
    // The numbers are ignored here. What counts is that the calculations return for each stored
    // record, including those with NaN terms or a maturity far out of range.
    for (const auto& [stk, data] : center->bonds) {
        double d = 0, c = 0;
        calc.GetDurationConvexity(data, 99, false, d, c);
        calc.GetDurationConvexity(data, 99, true, d, c);
        calc.GetYield(data, 99);
    }

    // Seeded random damage of the three files.
    const std::string goodInfo = file;
    const std::string goodValues = Bytes(Value(1000, "019566", 2)) + Bytes(Value(2300, "TF1509", 1));
    const std::string goodCsv = std::string(kHeader) + "\r\nTF1509,1.0234,170010,019566,101710\r\n";
    // The fixed seed makes the sequence the same in each run, so a failing round can be repeated
    // by its number.
    std::mt19937 rng(20170615);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // The bytes are passed by value, so each round damages a fresh copy and the changes do not
        // pile up. round % 4 picks the kind of damage, which gives 15 rounds of each; round 5, for
        // example, overwrites single bytes.
        auto damage = [&](std::string bytes) {
            switch (round % 4) {
                // The remainder is smaller than the size, so at least one byte is cut off. The
                // test for empty avoids a remainder by zero.
                case 0: bytes.resize(bytes.empty() ? 0 : rng() % bytes.size()); break;
                case 1:
                    for (int k = 0; k < 24 && !bytes.empty(); ++k) bytes[rng() % bytes.size()] = char(rng());
                    break;
                case 2:
                    bytes.resize(rng() % 2000);
                    for (char& ch : bytes) ch = char(rng());
                    break;
                default:
                    // Information records are 117 bytes long, so 87 + 30 = 117 covers the last 30
                    // bytes of each and leaves the first 87 alone. Data shorter than 117 bytes
                    // passes through unchanged.
                    for (size_t at = 87; at + 30 <= bytes.size(); at += 117)
                        for (int k = 0; k < 30; ++k) bytes[at + size_t(k)] = char(rng());
                    break;
            }
            return bytes;
        };
        tree.writeFile("cfg/BondsInfo.dat", damage(goodInfo));
        tree.writeFile("cfg/BondValue.dat", damage(goodValues));
        tree.writeFile("cfg/ChangeFactor.csv", damage(goodCsv));
        // All three files are replaced before the load, so damage in one meets damage in the
        // others.
        center->Load(nullptr);
        for (const auto& [stk, data] : center->bonds) {
            double d = 0, c = 0;
            calc.GetDurationConvexity(data, 99, false, d, c);
            calc.GetYield(data, 99);
            // The map also holds the notional bonds, so futures contracts are passed in the bond's
            // place too, and the call has to cope with that.
            calc.GetNetBasis(stk, tf1509, 0, 0);
        }
    }
}

}  // namespace
