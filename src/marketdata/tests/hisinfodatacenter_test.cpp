// Historical trading periods: the definitions of HisInfos.xml by expiry date, their sessions
// after midnight, the fallback to today's category sessions, and the centre in the registry.
#include "marketdata/hisinfodatacenter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "marketdata/datacenter.h"
#include "plat/plat_test.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "support/blockfiles.h"
#include "support/testmarkets.h"

namespace {

using testmarkets::AddContract;
using testmarkets::Category;
using testmarkets::Info;

// Builds the session list of one definition from pairs of start and end times. An empty list gives
// an element without children, which the tests use for a definition that has no sessions.
std::string TradeFields(const std::vector<std::pair<const char*, const char*>>& sessions) {
    std::string out = "<TradeFields>";
    for (const auto& [start, end] : sessions)
        out += std::string("<TradeField Start=\"") + start + "\" End=\"" + end + "\"/>";
    return out + "</TradeFields>";
}

// The fields and rules arrive as finished XML and the date is inserted as it stands, so nothing is
// escaped here.
std::string HisInfo(const char* date, const std::string& fields, const std::string& rules) {
    return std::string("<HisInfo ExpireDate=\"") + date + "\">" + fields + "<Rules>" + rules + "</Rules></HisInfo>";
}

// Covers every contract of market 2000, whereas the rule below it is limited to the group AL.
const char kMarketRule[] = "<Rule Category=\"Market\" MarketID=\"2000\"/>";
const char kGroupRuleAL[] = "<Rule Category=\"MarketAndGroup\" MarketID=\"2000\" GroupCode=\"AL\"/>";

// (start, end) pairs and the total of a session table.
std::vector<int> Table(const CATEGORYINFO* t) {
    std::vector<int> out;
    // A null table gives an empty vector, which differs from a table without sessions, since that
    // still yields its total.
    if (!t) return out;
    // The limit of four keeps the loop inside the session arrays even if the count is wrong.
    for (unsigned i = 0; i < t->sessionCount && i < 4; ++i) {
        out.push_back(t->sessionStart[i]);
        out.push_back(t->sessionEnd[i]);
    }
    out.push_back(t->totalMinutes);
    return out;
}

// Markets: 0 SQ (2000; CU with a night session: cu1505; AL: al1505), 1 ZJ (2300: IF1505).
class HisInfoCenterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        ConfigureMgr::SetUserFolder("..\\user\\");
        CATEGORYINFO cu = Category(100, "CU", {{1260, 1500}, {540, 615}, {630, 690}, {810, 900}});
        // The four sessions last 240, 75, 60 and 90 minutes, together 465.
        cu.totalMinutes = 465;
        testmarkets::Install({Info(2000, 1, "SQ", 8, {cu, Category(101, "AL", {{540, 690}, {810, 900}})}),
                              Info(2300, 1, "ZJ", 8, {Category(101, "IF", {{555, 690}, {780, 915}})})});
        AddContract(0, "cu1505", 0);
        AddContract(0, "al1505", 1);
        AddContract(1, "IF1505", 0);
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        for (unsigned t = 1; t <= 4; ++t) DataCenter::SetFactory(t, nullptr);
        DataCenter::ReleaseInstance();
        DestroyAllMarkets();
        ConfigureMgr::ReleaseInstance();
    }

    void WriteFile(const std::string& body) {
        tree.writeFile("cfg/HisInfos.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>" + body + "</Root>\n");
    }

    // The first number is the index of the market and the last that of the contract, in the order
    // in which SetUp installs them.
    const STKPTR cu{0, 0, 0}, al{0, 0, 1}, ifc{1, 0, 0};
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
};

TEST_F(HisInfoCenterTest, SessionsOfAPastDayComeFromTheEarliestDefinitionAfterIt) {
    // The later date comes first in the file, so a lookup that trusted the file order would pick
    // the wrong definition.
    WriteFile(HisInfo("2015-06-01", TradeFields({{"21:00", "02:30"}, {"09:00", "10:15"}, {"10:30", "11:30"}, {"13:30", "15:00"}}),
                      kMarketRule) +
              HisInfo("2014-12-26", TradeFields({{"09:00", "11:30"}, {"13:30", "15:00"}}), kMarketRule));
    HisInfoDataCenter center;
    center.Load(nullptr);
    ASSERT_EQ(center.byExpireDate.size(), 2u);

    // Kept as a pointer because the fallback has to return the market's own category, not an equal
    // copy of it.
    const CATEGORYINFO* today = &g_Markets[0]->marketInfo.categories[0];
    // In the expected tables a session that ends before it starts runs past midnight: 02:30
    // becomes 150 + 1440 = 1590, and the sessions after it move by 1440 too, so 09:00 becomes
    // 1980. The last number is the total: 330 + 75 + 60 + 90 = 555.
    struct Case {
        const char* date;
        std::vector<int> want;
        bool market;
    } cases[] = {
        {"2014-12-01", {540, 690, 810, 900, 240}, false},
        {"2014-12-26", {1260, 1590, 1980, 2055, 2070, 2130, 2250, 2340, 555}, false},  // the day itself: the next one
        {"2015-01-05", {1260, 1590, 1980, 2055, 2070, 2130, 2250, 2340, 555}, false},
        {"2015-06-01", {}, true},
        {"2016-01-04", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        const CATEGORYINFO* got = center.GetSessions(cu, c.date, 0);
        if (c.market) {
            EXPECT_EQ(got, today);
            // On or after the last expiry date no definition applies, and that is what leads to
            // today's sessions.
            EXPECT_EQ(center.FindDefinition(cu, c.date, 0), nullptr);
        } else {
            EXPECT_EQ(Table(got), c.want);
        }
    }
    // Kind 1 has no data: today's sessions; a contract of another market: its own category.
    EXPECT_EQ(center.GetSessions(cu, "2014-12-01", 1), today);
    EXPECT_EQ(center.GetSessions(ifc, "2014-12-01", 0), &g_Markets[1]->marketInfo.categories[0]);
    // No name record: nothing.
    EXPECT_EQ(center.GetSessions(STKPTR(0, 0, 99), "2014-12-01", 0), nullptr);
    EXPECT_EQ(center.GetSessions(STKPTR(7, 0, 0), "2014-12-01", 0), nullptr);
}

TEST_F(HisInfoCenterTest, FirstMatchingDefinitionOfADateWins) {
    // The definition of 2015-02-01 is the nearest one after the day asked for, but it has no
    // sessions, so the search goes on to 2015-03-01. There the order in the file decides.
    WriteFile(HisInfo("2015-03-01", TradeFields({{"09:00", "11:30"}}), kGroupRuleAL) +
              HisInfo("2015-03-01", TradeFields({{"09:00", "10:00"}}), kMarketRule) +
              HisInfo("2015-03-01", TradeFields({}), kMarketRule) +
              HisInfo("2015-02-01", TradeFields({}), kMarketRule));
    HisInfoDataCenter center;
    center.Load(nullptr);
    EXPECT_EQ(Table(center.GetSessions(al, "2015-01-10", 0)), (std::vector<int>{540, 690, 150}));
    // The first definition does not cover cu; the one without sessions is never taken.
    EXPECT_EQ(Table(center.GetSessions(cu, "2015-01-10", 0)), (std::vector<int>{540, 600, 60}));
    const HisInfoData* d = center.FindDefinition(cu, "2015-01-10", 0);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->MatchesContract(cu));
    EXPECT_FALSE(d->MatchesContract(ifc));
    // A definition without rules covers no contract at all.
    HisInfoData none;
    EXPECT_FALSE(none.MatchesContract(cu));
}

TEST_F(HisInfoCenterTest, SessionsAfterMidnightMovePast1440) {
    WriteFile(HisInfo("2016-01-01", TradeFields({{"21:00", "23:59"}, {"00:00", "02:30"}, {"09:00", "10:15"}}), kMarketRule) +
              HisInfo("2017-01-01",
                      TradeFields({{"09:00", "10:00"}, {"10:00", "11:00"}, {"11:00", "11:30"}, {"13:00", "14:00"}, {"14:00", "15:00"}}),
                      kMarketRule) +
              HisInfo("2018-01-01", TradeFields({{"09:00", "10:15"}, {"10:30", "11:30"}, {"13:30", "15:00"}}), kMarketRule));
    HisInfoDataCenter center;
    center.Load(nullptr);
    // The start at 00:00 lies before the previous end at 23:59, so it and what follows move by
    // 1440: 0 becomes 1440 and 540 becomes 1980. The total is 179 + 150 + 75 = 404.
    EXPECT_EQ(Table(center.GetSessions(cu, "2015-12-01", 0)), (std::vector<int>{1260, 1439, 1440, 1590, 1980, 2055, 404}));
    // Five sessions in the file: four are kept.
    EXPECT_EQ(Table(center.GetSessions(cu, "2016-12-01", 0)), (std::vector<int>{540, 600, 600, 660, 660, 690, 780, 840, 210}));
    // Start times that rise through the day are left unshifted: 75 + 60 + 90 = 225.
    EXPECT_EQ(Table(center.GetSessions(cu, "2017-12-01", 0)), (std::vector<int>{540, 615, 630, 690, 810, 900, 225}));
}

TEST_F(HisInfoCenterTest, TheRegistryReloadHoldsTheRealCentre) {
    WriteFile(HisInfo("2014-12-26", TradeFields({{"09:00", "11:30"}}), kMarketRule));
    std::vector<plat::test::SpyMessage> posted;
    plat::test::MessageSpy window{posted};
    ASSERT_EQ(DataCenter::GetInstance()->ReloadAll(window.hwnd()), 1);
    // The cast yields null if the registry holds another type under this number, so it also proves
    // which centre was built.
    auto* center = dynamic_cast<HisInfoDataCenter*>(DataCenter::GetInstance()->GetCenter(kHisInfoCenter));
    ASSERT_NE(center, nullptr);
    EXPECT_EQ(center->byExpireDate.size(), 1u);
    EXPECT_EQ(Table(center->GetSessions(cu, "2014-12-01", 0)), (std::vector<int>{540, 690, 150}));
    // The progress messages reach the spy when the queue is pumped, so the search for step 4 has
    // to come after this.
    plat::test::pumpUntilIdle();
    bool step4 = false;
    for (const plat::test::SpyMessage& m : posted) step4 |= m.msg == kDataInitProgressMsg && m.wParam == 4;
    EXPECT_TRUE(step4);
    // A centre made on demand before any reload is empty.
    DataCenter::ReleaseInstance();
    // The file is still on disk, so an empty centre shows that creating one does not load it.
    center = dynamic_cast<HisInfoDataCenter*>(DataCenter::GetInstance()->GetCenter(kHisInfoCenter));
    ASSERT_NE(center, nullptr);
    EXPECT_TRUE(center->byExpireDate.empty());
}

TEST_F(HisInfoCenterTest, MissingOrDamagedFilesLeaveTheCentreEmpty) {
    {
        // No HisInfos.xml has been written yet, so this is the case of the missing file: nothing
        // is loaded and today's sessions answer.
        HisInfoDataCenter center;
        center.Load(nullptr);
        EXPECT_TRUE(center.byExpireDate.empty());
        EXPECT_EQ(center.GetSessions(cu, "2014-12-01", 0), &g_Markets[0]->marketInfo.categories[0]);
    }
    const std::string good =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root><FileInfo><Code>x</Code></FileInfo>" +
        HisInfo("2015-06-01", TradeFields({{"21:00", "02:30"}, {"09:00", "10:15"}, {"10:30", "11:30"}, {"13:30", "15:00"}}),
                std::string(kMarketRule) + "<Rule Category=\"MarketAndCode\" MarketID=\"2300\"><Code Category=\"Wildcards\">IF*</Code></Rule>") +
        HisInfo("2014-12-26", TradeFields({{"09:00", "11:30"}, {"13:30", "15:00"}}), kGroupRuleAL) + "</Root>\n";
    // The fixed seed repeats the same damage in each run, so a failing round can be reproduced
    // from its number.
    std::mt19937 rng(1153);
    for (int round = 0; round < 150; ++round) {
        const std::string bytes = blockfiles::Damaged(good, rng, round);
        tree.writeFile("cfg/HisInfos.xml", bytes);
        SCOPED_TRACE("round " + std::to_string(round));
        HisInfoDataCenter center;
        center.Load(nullptr);
        // A second parse of the same file tells whether the damage made it unreadable. If so, the
        // centre must be empty. If it still parses, the content is open and the limits below are
        // what is checked.
        UtilitySpace::HisInfoXMLParser probe;
        if (!probe.ParseFile(kHisInfoFile)) {
            EXPECT_TRUE(center.byExpireDate.empty());
        }
        for (const auto& entry : center.byExpireDate)
            for (const HisInfoData* d : entry.second) ASSERT_LE(d->sessions.sessionCount, 4);
        // Whatever the damage, a known contract must get a table, from a surviving definition or
        // from today's category, with at most four sessions.
        for (const STKPTR& s : {cu, al, ifc}) {
            const CATEGORYINFO* t = center.GetSessions(s, "2014-01-01", 0);
            ASSERT_NE(t, nullptr);
            ASSERT_LE(t->sessionCount, 4);
        }
    }
}

}  // namespace
