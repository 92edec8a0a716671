// Stop lists and stop files: merging, sorting, summaries, trimming, the two file versions, day
// expiry, the stopordr.ini migration and the clean-up.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cmath>

#include "plat/test_env.h"
#include "support/session_fixture.h"

namespace {

// Checks the list of stop and profit entries that belongs to a position, first by itself and then
// through a session that loads it from disk and writes it back. The StopLists cases call AddStop,
// Sort, TrimTo and StopSummary directly. The file cases plant files under the account's folder,
// send position rows one at a time and end the query with an empty reply, then look at the loaded
// lists and the files left behind. Files have to be planted before that last reply, because
// loading, trimming, migration and clean-up are done once it returns.
static auto* const kStopsTestEnv = plat::test::installEnv();

// Two entries merge when their price keys and day validity agree and the sum is small enough: 40 +
// 60 = 100 becomes one entry, 60 + 50 = 110 does not. Whatever happens to the entry count, the
// total volume has to stay v1 + v2, so no hand is lost by merging or by refusing to merge.
TEST(StopLists, MergingTable) {
    struct Row {
        const char* name;
        int v1;
        double s1;
        int day1;
        int v2;
        double s2;
        int day2;
        size_t entries;
    } rows[] = {
        {"60 + 50 stay two", 60, 3521, 0, 50, 3521, 0, 2},
        {"40 + 60 make 100", 40, 3521, 0, 60, 3521, 0, 1},
        {"3521.0004 has the key of 3521.0", 1, 3521.0004, 0, 1, 3521.0, 0, 1},
        {"3521.002 does not", 1, 3521.002, 0, 1, 3521.0, 0, 2},
        {"day-valid and until triggered", 1, 3521, 1, 1, 3521, 0, 2},
        {"two day-valid", 1, 3521, 1, 2, 3521, 1, 1},
    };
    for (const Row& r : rows) {
        StopOrderPointer l;
        l.AddStop(r.v1, r.s1, 0, 3600, 0, r.day1, 0, 20261217, 1);
        l.AddStop(r.v2, r.s2, 0, 3600, 0, r.day2, 0, 20261217, 2);
        EXPECT_EQ(l.entries.size(), r.entries) << r.name;
        EXPECT_EQ(l.TotalVolume(), r.v1 + r.v2) << r.name;
        // The day flag, not the trade day passed with it, decides the expiry: both calls pass
        // 20261217, but with the flag at 0 the entry gets ExpiryDay 0.
        EXPECT_EQ(l.entries[0].ExpiryDay, r.day1 ? 20261217 : 0) << r.name;
    }
    StopOrderPointer t;
    t.AddStop(1, 3500, 5, 0, 0, 0, 0, 0, 1);  // trailing without a last price
    EXPECT_EQ(t.entries[0].TrailingStep, 0);
    // The seventh argument is the last price. With 3550 given, the step of 5 is kept and 3550
    // becomes the price it trails from.
    t.AddStop(1, 3400, 5, 0, 0, 0, 3550, 0, 1);
    EXPECT_EQ(t.entries[1].TrailingStep, 5);
    EXPECT_EQ(t.entries[1].ReferencePrice, 3550);
    t.AddStop(1, 0, 5, 3700, 0, 0, 3550, 0, 1);  // no trailing without a stop
    EXPECT_EQ(t.entries[2].TrailingStep, 0);
}

TEST(StopLists, SortSummaryAndTrim) {
    InvestorPosition_Lite p{};
    StopOrderPointer l;
    l.AddStop(2, 3500, 0, 0, 0, 0, 0, 0, 1);
    l.AddStop(1, 3520, 0, 0, 0, 0, 0, 0, 1);
    l.AddStop(3, 3520, 0, 3700, 0, 0, 0, 0, 1);  // another profit: its own entry
    l.AddStop(1, 0, 0, 3800, 0, 0, 0, 0, 1);
    l.AddStop(1, 0, 0, 3750, 0, 0, 0, 0, 1);
    p.Stops = &l;
    p.PosiDirection = '2';
    // Direction '2' reports the highest stop and the lowest profit price, and sums the volumes at
    // that price: 1 + 3 = 4 hands at 3520. Direction '3' mirrors this, with the lowest stop (3500)
    // and the highest profit (3800).
    StopSummaryResult s = StopSummary(p);
    EXPECT_EQ(s.stopPrice, 3520);
    EXPECT_EQ(s.stopVolume, 4);
    EXPECT_EQ(s.profitPrice, 3700);
    EXPECT_EQ(s.profitVolume, 3);
    p.PosiDirection = '3';
    s = StopSummary(p);
    EXPECT_EQ(s.stopPrice, 3500);
    EXPECT_EQ(s.stopVolume, 2);
    EXPECT_EQ(s.profitPrice, 3800);
    // Entries with a stop come first, 3520 down to 3500 for direction '2', and those with just a
    // profit price follow in ascending order. For '3' both parts run the other way.
    l.Sort('2');
    std::vector<double> order;
    for (const auto& e : l.entries) order.push_back(e.StopPrice > 0 ? e.StopPrice : e.ProfitPrice);
    EXPECT_EQ(order, (std::vector<double>{3520, 3520, 3500, 3750, 3800}));
    EXPECT_EQ(l.entries[1].Volume, 3);  // equal stops keep their order
    l.Sort('3');
    order.clear();
    for (const auto& e : l.entries) order.push_back(e.StopPrice > 0 ? e.StopPrice : e.ProfitPrice);
    EXPECT_EQ(order, (std::vector<double>{3500, 3520, 3520, 3800, 3750}));
    // The list is a local declared after p and destroyed before it, so p must not keep the
    // pointer.
    p.Stops = nullptr;

    StopOrderPointer c;
    c.AddStop(5, 3500, 0, 0, 0, 0, 0, 0, 1);
    c.AddStop(3, 3490, 0, 0, 0, 0, 0, 0, 1);
    c.AddStop(2, 3480, 0, 0, 0, 0, 0, 0, 1);
    // Trimming takes volume from the front. The total is 5 + 3 + 2 = 10, so 6 must go: the first
    // entry disappears with its 5, the second drops from 3 to 2 and the third is untouched. The
    // second call finds 4 hands already and returns false.
    EXPECT_TRUE(c.TrimTo(4));
    ASSERT_EQ(c.entries.size(), 2u);
    EXPECT_EQ(c.entries[0].Volume, 2);
    EXPECT_EQ(c.entries[1].Volume, 2);
    EXPECT_FALSE(c.TrimTo(4));
}

class StopFiles : public ::testing::Test, public tradetest::SessionFixture {
protected:
    void SetUp() override {
        Account();
        session.loginStep = 12;
    }
    // Sends one row of a position query without ending it. Direction and hedge flag also form the
    // end of the stop file's name: cu1707 with '2' and '1' belongs to cu170721.sto.
    void Position(const char* code, char dir, int vol) {
        CZorqInvestorPositionField p{};
        std::strcpy(p.InstrumentID, code);
        p.PosiDirection = dir;
        p.HedgeFlag = '1';
        p.Volume = vol;
        Reply(kReplyInvestorPosition, 0, Rec(p));
    }
    std::string File(const char* name) { return "user/00001234/stoporder/" + std::string(name); }
    // Builds a file record from the raw bytes of a StopOrder, so these tests depend on its memory
    // layout. A size of 48 cuts the record to the length used by zqstop1 files; zqstop2 records
    // have 56 bytes. The size must not exceed sizeof(StopOrder).
    static std::string Record(int volume, double stop, double profit, int expiry, size_t size = 56) {
        StopOrder e{};
        e.Volume = volume;
        e.StopPrice = stop;
        e.ProfitPrice = profit;
        e.ExpiryDay = expiry;
        e.Link = 0x12345678;  // never trusted
        return std::string(reinterpret_cast<const char*>(&e), size);
    }
};

TEST_F(StopFiles, VersionsExpiryAndTheCleanUp) {
    lib.tradeDate = "20261217";
    // The explicit length of 8 keeps the zero byte that ends the header; without it the string
    // would stop at 7 characters and shift the records behind it. Of the four entries, 3 and 1
    // hands remain, which fit the position of 10, so trimming plays no part here.
    tree.tree().writeFile(File("cu17072" "1.sto"), std::string("zqstop2\0", 8) + Record(2, 46000, 0, 20261216) +
                                                      Record(3, 45900, 0, 20261217) + Record(1, 45800, 0, 0) +
                                                      Record(0, 45700, 0, 0));
    tree.tree().writeFile(File("m17093" "1.sto"), std::string("zqstop1\0", 8) + Record(4, 0, 2700, 0, 48));
    tree.tree().writeFile(File("gone11" "21.sto"), std::string("zqstop2\0", 8) + Record(1, 1, 0, 0));
    tree.tree().writeFile(File("ab21.sto"), "short names are not matched");
    Position("cu1707", '2', 10);
    Position("m1709", '3', 4);
    Reply(kReplyInvestorPosition, 0, 0);
    ASSERT_EQ(session.positions.GetSize(), 2);
    const InvestorPosition_Lite& cu = session.positions[0];
    ASSERT_NE(cu.Stops, nullptr);
    ASSERT_EQ(cu.Stops->entries.size(), 2u);  // yesterday's day entry and the empty one dropped
    EXPECT_EQ(cu.Stops->entries[0].Volume, 3);
    EXPECT_EQ(cu.Stops->entries[0].ExpiryDay, 20261217);
    const InvestorPosition_Lite& m = session.positions[1];
    ASSERT_NE(m.Stops, nullptr);
    EXPECT_EQ(m.Stops->entries[0].ProfitPrice, 2700);
    EXPECT_EQ(m.Stops->entries[0].ExpiryDay, 0);
    EXPECT_FALSE(tree.tree().exists(File("gone1121.sto")));
    EXPECT_TRUE(tree.tree().exists(File("ab21.sto")));
    // Every file was written again in the current version, with its link bytes 0.
    const std::string m2 = tree.tree().readFile(File("m17093" "1.sto"));
    ASSERT_EQ(m2.size(), 8u + 56u);
    EXPECT_EQ(m2.substr(0, 8), std::string("zqstop2\0", 8));
    StopOrder back;
    std::memcpy(&back, m2.data() + 8, 56);
    EXPECT_EQ(back.Link, 0u);
    EXPECT_EQ(back.Volume, 4);
}

TEST_F(StopFiles, AnIncompletePositionQueryDeletesNoFile) {
    tree.tree().writeFile(File("gone11" "21.sto"), std::string("zqstop2\0", 8) + Record(1, 1, 0, 0));
    Position("cu1707", '2', 1);
    // Set after the row and before the end of the query. A position missing from such a result may
    // still exist, so a file without a matching position is no proof that it can be deleted.
    session.positionMemFail = true;
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_TRUE(tree.tree().exists(File("gone1121.sto")));
}

TEST_F(StopFiles, TheOlderSettingsAreMigratedOnce) {
    tree.tree().writeFile("user/00001234/stopordr.ini",
                          "[Stop]\r\ncu170721=45000,10,47000,0,x\r\nm170931=2800,0,0\r\n");
    // This file already holds 9 hands at a stop of 1. The migrated settings win over it, and their
    // entry takes its volume from the position, which is 6, because the ini line carries none.
    tree.tree().writeFile(File("cu17072" "1.sto"), std::string("zqstop2\0", 8) + Record(9, 1, 0, 0));
    Position("cu1707", '2', 6);
    Position("m1709", '3', 2);
    Reply(kReplyInvestorPosition, 0, 0);
    EXPECT_FALSE(tree.tree().exists("user/00001234/stopordr.ini"));
    const InvestorPosition_Lite& cu = session.positions[0];
    ASSERT_NE(cu.Stops, nullptr);
    ASSERT_EQ(cu.Stops->entries.size(), 1u);
    EXPECT_EQ(cu.Stops->entries[0].StopPrice, 45000);
    EXPECT_EQ(cu.Stops->entries[0].TrailingStep, 10);
    EXPECT_EQ(cu.Stops->entries[0].ProfitPrice, 47000);
    EXPECT_EQ(cu.Stops->entries[0].Volume, 6);
    EXPECT_EQ(session.positions[1].Stops, nullptr);  // fewer than four commas
}

TEST_F(StopFiles, AFailedWriteKeepsTheOldFile) {
    Position("cu1707", '2', 3);
    Reply(kReplyInvestorPosition, 0, 0);
    ASSERT_TRUE(session.PositionAddStop(0, 2, 46000, 0, 0, 0, 0));
    // SaveStopOrders returns 0 on success and 1 on failure. One entry makes a file of 8 + 56 = 64
    // bytes.
    ASSERT_EQ(session.SaveStopOrders(0, false), 0);
    const std::string before = tree.tree().readFile(File("cu170721.sto"));
    ASSERT_EQ(before.size(), 64u);
    // The replacement cannot be written: its temporary name is taken by a folder.
    tree.tree().makeDir(File("cu170721.sto") + ".tmp." + std::to_string(getpid()));
    // A second price makes a second entry, so a successful save would have changed the file. The
    // comparison below can then tell a kept file from a rewritten one.
    ASSERT_TRUE(session.PositionAddStop(0, 1, 45000, 0, 0, 0, 0));
    EXPECT_EQ(session.SaveStopOrders(0, false), 1);
    EXPECT_EQ(tree.tree().readFile(File("cu170721.sto")), before);
}

// The library's code names the stop file: a code that is no plain file name part gets none,
// so nothing is read or written outside the account's stop folder.
TEST_F(StopFiles, CodesThatAreNoPlainFileNameGetNoStopFile) {
    // Taken as paths from the stop folder, the first would climb three levels to cfg/x21.sto, the
    // second one level to y21.sto, and the third would need a subfolder named a.
    const char* const codes[] = {"..\\..\\..\\cfg\\x", "..\\y", "a/z"};
    const std::string planted = std::string("zqstop2\0", 8) + Record(1, 45000, 0, 0) + Record(1, 44000, 0, 0);
    tree.tree().writeFile("cfg/x21.sto", planted);
    for (const char* code : codes) Position(code, '2', 2);
    Position("cu1707", '2', 2);
    Reply(kReplyInvestorPosition, 0, 0);
    ASSERT_EQ(session.positions.GetSize(), 4);
    EXPECT_EQ(session.positions[0].Stops, nullptr);  // the planted file was not read
    for (int i = 0; i < 3; ++i) {
        // The entry is still accepted in memory for these codes; it is the save that reports 1.
        ASSERT_TRUE(session.PositionAddStop(i, 1, 45000, 0, 0, 0, 0)) << codes[i];
        EXPECT_EQ(session.SaveStopOrders(i, false), 1) << codes[i];
    }
    ASSERT_TRUE(session.PositionAddStop(3, 1, 45000, 0, 0, 0, 0));
    EXPECT_EQ(session.SaveStopOrders(3, false), 0);
    EXPECT_TRUE(tree.tree().exists(File("cu170721.sto")));
    EXPECT_EQ(tree.tree().readFile("cfg/x21.sto"), planted);
    EXPECT_FALSE(tree.tree().exists("user/00001234/y21.sto"));
    EXPECT_FALSE(tree.tree().exists("user/00001234/stoporder/a"));
}

}  // namespace

namespace {

// The monotonic clock does not jump when the wall clock is set, so a difference of two readings is
// a real duration in milliseconds.
int64_t StopsTestNowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000 + t.tv_nsec / 1000000;
}

TEST(StopLists, HostileVolumesAndPrices) {
    StopOrderPointer l;
    StopOrder e{};
    e.Volume = 0x7fffffff;
    e.StopPrice = 3500;
    e.ProfitPrice = 3700;
    // Assigned directly to get past AddStop. The sums are 4294967294, which needs 64 bits; in 32
    // bits they would come out as -2.
    l.entries = {e, e};
    EXPECT_EQ(l.StopVolume(), 2 * int64_t{0x7fffffff});
    EXPECT_EQ(l.ProfitVolume(), 2 * int64_t{0x7fffffff});
    EXPECT_EQ(l.ActiveVolume(), 2 * int64_t{0x7fffffff});
    EXPECT_EQ(l.TotalVolume(), 2 * int64_t{0x7fffffff});
    EXPECT_TRUE(l.TrimTo(3));
    EXPECT_EQ(l.StopVolume(), 3);
    // A merge near 2^31 does not wrap into a small sum.
    StopOrderPointer m;
    m.AddStop(0x7fffffff, 3500, 0, 0, 0, 0, 0, 0, 1);
    m.AddStop(0x7fffffff, 3500, 0, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(m.entries.size(), 2u);

    // A key is the price in thousandths. The result for -2.5, -2499 rather than -2500, fits adding
    // a half and then truncating towards zero. Infinities, NaN and prices too large to convert
    // give 0, since converting an out-of-range double to an integer is undefined in C++.
    struct Row {
        double price;
        int64_t key;
    } rows[] = {{3521.0004, 3521000}, {-2.5, -2499}, {1e12, 1000000000000000}, {1e300, 0}, {-1e300, 0},
                {1e12 * 1.5, 0}, {std::nan(""), 0}, {HUGE_VAL, 0}, {-HUGE_VAL, 0}};
    for (const Row& r : rows) EXPECT_EQ(PriceKey(r.price), r.key) << r.price;
}

}  // namespace

class StopFilesHostile : public StopFiles {};

TEST_F(StopFilesHostile, OutOfRangeEntriesAreDroppedOnLoad) {
    std::string bytes("zqstop2\0", 8);
    bytes += Record(0x7fffffff, 46000, 0, 0) + Record(0x7fffffff, 46000, 0, 0);  // volumes no order carries
    bytes += Record(2, 1e300, 0, 0) + Record(2, std::nan(""), 0, 0) + Record(2, 0, -HUGE_VAL, 0);
    // Sorted for direction '2', 45500 comes before 45000. Trimming to 5 therefore removes the
    // single hand at 45500 first and then cuts the kMaxStopVolume entry down to 5.
    bytes += Record(kMaxStopVolume, 45000, 0, 0) + Record(1, 45500, 0, 0);
    tree.tree().writeFile(File("cu17072" "1.sto"), bytes);
    Position("cu1707", '2', 5);
    Reply(kReplyInvestorPosition, 0, 0);
    const InvestorPosition_Lite& cu = session.positions[0];
    ASSERT_NE(cu.Stops, nullptr);
    // The two in range are kept, sorted and trimmed to the position: the list's first loses its hand.
    ASSERT_EQ(cu.Stops->entries.size(), 1u);
    EXPECT_EQ(cu.Stops->entries[0].StopPrice, 45000);
    EXPECT_EQ(cu.Stops->StopVolume(), 5);
    const std::string back = tree.tree().readFile(File("cu170721.sto"));
    EXPECT_EQ(back.size(), 8u + 56u);
}

TEST_F(StopFilesHostile, ALargeFileLoadsInLinearTimeAndIsBounded) {
    std::string bytes("zqstop2\0", 8);
    // Prices in the worst order for the sort; more entries than a file may hold.
    const int n = static_cast<int>(kMaxStopFileEntries) + 500;
    // Odd positions rise and even ones fall, so neighbouring prices lie far apart. The position of
    // 1000000 hands is large enough that trimming removes nothing and the entry limit alone
    // decides the count.
    for (int i = 0; i < n; ++i) bytes += Record(1, 40000 + (i % 2 ? i : n - i), 0, 0);
    tree.tree().writeFile(File("cu17072" "1.sto"), bytes);
    Position("cu1707", '2', 1000000);
    const auto start = StopsTestNowMs();
    Reply(kReplyInvestorPosition, 0, 0);
    const auto took = StopsTestNowMs() - start;
    const InvestorPosition_Lite& cu = session.positions[0];
    ASSERT_NE(cu.Stops, nullptr);
    ASSERT_EQ(cu.Stops->entries.size(), kMaxStopFileEntries);
    // Written as i + 1 < size because size() - 1 would wrap to a huge value on an empty list.
    for (size_t i = 0; i + 1 < cu.Stops->entries.size(); ++i)
        ASSERT_GE(cu.Stops->entries[i].StopPrice, cu.Stops->entries[i + 1].StopPrice) << i;
    EXPECT_LT(took, 5000);  // the quadratic-per-swap sort took minutes here
}
