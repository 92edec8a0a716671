// The data request senders: the market right, the local tick and trend files deciding
// whether and from where to ask, and the requests they queue.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/time.h>
#include <string>
#include <vector>

#include "marketdata/barbuild.h"
#include "marketdata/datafiles.h"
#include "marketdata/loaders.h"
#include "marketdata/market.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/requestqueue.h"
#include "plat/test_clock.h"
#include "plat/test_files.h"

namespace {

// Checks which requests a TNormalClnt queues for a single made-up market with the contract cu2405.
// A test writes data files into a temporary install tree, sets the market's status or trading day,
// calls one of the client's request methods and reads g_queued, which RecordQueued fills in place
// of the wire. The requests pass through the real queue, which can itself drop a repeat, so loops
// over several cases reset the queue and g_queued before each one. Market, rights and queue are
// globals that the fixture sets up and clears. The last test compares how requests and the K-line
// reader choose a base file.
std::vector<InfoRequest> g_queued;
int RecordQueued(InfoRequest& r) {
    g_queued.push_back(r);
    return 1;
}

// Builds a header followed by zeroed records. The header fields set here do not say how many ticks
// are held, so that number shows only in the file's length; serverTicks is the separate total the
// closed market is compared with.
std::string TickFile(const CDateTime& day, uint32_t serverTicks, int ticks) {
    TickFileHeader head{};
    head.started = day;
    head.serverTicks = serverTicks;
    std::string s(reinterpret_cast<const char*>(&head), sizeof head);
    s.append(size_t(ticks) * kTickRecordSize, '\0');
    return s;
}

// A time in March 2024. The hour may go past 23, as in Day(15, 34, 0) for 10:00 after the midnight
// of a night session.
CDateTime Day(int d, int hour = 9, int minute = 0) {
    CDateTime t{};
    t.Set(2024, 3, d, hour, minute, 0);
    return t;
}

class SenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::useFakeClock();
        ResetQueuedRequests();
        SetQueueSendFunction(RecordQueued);
        g_queued.clear();
        MARKETINFO& info = g_MarketInfos[0];
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.capacity = 4;
        info.categoryCount = 1;
        // The open, 9:00, is 540 minutes after midnight. A tick file of the same day that was
        // started earlier, such as at 8:50, is not continued.
        info.openMinute = 9 * 60;
        // The short name is also the market's directory below data, so the paths in the tests must
        // use the same spelling.
        std::strcpy(info.shortName, "SHFE");
        g_Markets[0] = new TMarketData(0, info);
        g_MarketCount = 1;
        TMarketData& m = *g_Markets[0];
        IDS& ids = m.contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::strcpy(ids.code, "cu2405");
        m.contractCount = 1;
        // This clock defines "today" for the file heads: a tick file started on the 15th can be
        // continued, one from the 14th cannot.
        m.clock = Day(15, 10, 30);
        ClearLoginRights();
        // Categories are bits counted from the top: 0x80000000 grants category 0, 0x40000000
        // category 1.
        g_MarketRights[0] = MarketRight{2300, 0x80000000u};
    }
    // The queue is emptied before the recorder is removed, and DestroyAllMarkets disposes of the
    // market that SetUp created with new.
    void TearDown() override {
        ResetQueuedRequests();
        SetQueueSendFunction(nullptr);
        ClearLoginRights();
        DestroyAllMarkets();
        plat::test::restoreHostClock();
    }
    // GoogleTest builds a new fixture object for each test, so every test has its own tree, ready
    // before SetUp runs.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TNormalClnt client;
};

TEST_F(SenderTest, TicksAskFromWhatTheFileHolds) {
    struct Row {
        const char* name;
        bool file;
        CDateTime started;
        uint32_t serverTicks;
        int ticks;
        uint8_t status;
        int expectParam1;  // -1: nothing asked
        bool fileKept;
    };
    // A file that can be continued is asked for from its own tick count: 5 records give param1 5.
    // Once the market is closed (status 1), the header's total decides: 7 of 7 asks nothing, 7 of
    // 9 asks from 7. A file of another day, or one started before the open, is deleted and asked
    // for from 0.
    const Row rows[] = {
        {"no file", false, {}, 0, 0, 2, 0, false},
        {"today, running", true, Day(15), 0, 5, 2, 5, true},
        {"today, started before the open", true, Day(15, 8, 50), 0, 5, 0, 0, false},
        {"another day", true, Day(14), 9, 9, 1, 0, false},
        {"closed and complete", true, Day(15), 7, 7, 1, -1, true},
        {"closed, incomplete", true, Day(15), 9, 7, 1, 7, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Without the reset, the unanswered tick request of the row before could make the queue
        // drop this row's request as a repeat.
        ResetQueuedRequests();
        g_queued.clear();
        ::remove(tree.host("data/SHFE/tick/cu2405.tk1").c_str());
        if (row.file) tree.writeFile("data/SHFE/tick/cu2405.tk1", TickFile(row.started, row.serverTicks, row.ticks));
        g_Markets[0]->status = row.status;
        client.RequestTicks(0, 0, 77);
        if (row.expectParam1 < 0) {
            EXPECT_TRUE(g_queued.empty());
        } else {
            ASSERT_EQ(g_queued.size(), 1u);
            EXPECT_EQ(g_queued[0].kind, kReqTicks);
            EXPECT_EQ(g_queued[0].param1, uint32_t(row.expectParam1));
            EXPECT_STREQ(g_queued[0].code, "cu2405");
            // The requester's number 77 travels as the target pointer and is compared only as a
            // value.
            EXPECT_EQ(g_queued[0].target, reinterpret_cast<const void*>(uintptr_t{77}));
        }
        EXPECT_EQ(tree.exists("data/SHFE/tick/cu2405.tk1"), row.fileKept);
    }
}

// A head whose start the market clock cannot show (an hour outside 0-47, the session time of a
// night market's hours after midnight, or a minute outside 0-59) is a bad head: the tick or
// trend file is dropped and its data asked for from the start, the quote record left alone.
TEST_F(SenderTest, AHeadWhoseTimeIsNoTimeOfDayDropsTheFile) {
    struct Row {
        const char* name;
        int32_t hour, minute;
    };
    // The first hour is 2^28 + 21; times 60 it is 16106128620, which does not fit in 32 bits. The
    // hour must therefore be checked itself, before any minutes are worked out from it.
    const Row rows[] = {
        {"hour whose minutes overflow", 268435477, 0}, {"hour 48", 48, 0}, {"negative hour", -1, 30},
        {"minute 60", 10, 60}, {"negative minute", 10, -2}, {"lowest hour", INT32_MIN, 0},
    };
    g_Markets[0]->status = 2;
    // A copy taken by value, since the check after each row compares the live quote record with it
    // byte by byte.
    const REALDATA before = *g_Markets[0]->GetReal(0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CDateTime started = Day(15);
        started.hour = row.hour;
        started.minute = row.minute;
        TrendFileHeader head{};
        head.started = started;
        std::string trend(reinterpret_cast<const char*>(&head), kTrendHeaderSize);
        // The records are filled with 0x7F and not zero, so taking the last one over into the
        // quote record would show up in the comparison.
        trend.append(3 * kTrendRecordSize, '\x7F');
        tree.writeFile("data/SHFE/trend/cu2405.tr4", trend);
        tree.writeFile("data/SHFE/tick/cu2405.tk1", TickFile(started, 0, 5));
        ResetQueuedRequests();
        g_queued.clear();
        client.RequestTrend(0, 0, 5);
        client.RequestTicks(0, 0, 5);
        ASSERT_EQ(g_queued.size(), 2u);
        EXPECT_EQ(g_queued[0].kind, kReqTrend);
        // Both requests start from 0, although the files hold 3 trend records and 5 ticks: nothing
        // behind a bad head is used.
        EXPECT_EQ(g_queued[0].count2, 0);
        EXPECT_EQ(g_queued[1].kind, kReqTicks);
        EXPECT_EQ(g_queued[1].param1, 0u);
        EXPECT_FALSE(tree.exists("data/SHFE/trend/cu2405.tr4"));
        EXPECT_FALSE(tree.exists("data/SHFE/tick/cu2405.tk1"));
        EXPECT_EQ(std::memcmp(g_Markets[0]->GetReal(0), &before, sizeof before), 0);
    }
    // A night market's head after midnight (10:00 of the session's next day) stays.
    TrendFileHeader night{};
    // Hour 34 is 24 + 10 and lies within 0 to 47, so the head is valid. Two records give count2 =
    // 1, the index of the last one.
    night.started = Day(15, 34, 0);
    std::string file(reinterpret_cast<const char*>(&night), kTrendHeaderSize);
    file.append(2 * kTrendRecordSize, '\0');
    tree.writeFile("data/SHFE/trend/cu2405.tr4", file);
    ResetQueuedRequests();
    g_queued.clear();
    client.RequestTrend(0, 0, 5);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].count2, 1);
    EXPECT_TRUE(tree.exists("data/SHFE/trend/cu2405.tr4"));
}

TEST_F(SenderTest, NothingIsAskedWithoutTheMarketRight) {
    g_MarketRights[0].mask = 0x40000000u;  // category 1 only
    client.RequestTicks(0, 0, 1);
    client.RequestTrend(0, 0, 1);
    client.RequestNt2Ticks(0, 0, 3, 1);
    client.RequestHistTrend(0, 0, PACKED_DATETIME::Make(2024, 3, 14, 15, 0), 1);
    // The market holds one contract, so index 5 is out of range and must be turned away before it
    // is used.
    client.RequestTicks(0, 5, 1);  // no such contract
    EXPECT_TRUE(g_queued.empty());
}

TEST_F(SenderTest, TrendAndHistoricalTrendRequests) {
    // A trend file of today with 3 records: asked from the last one; the last record raises
    // the real-time fields at 46 and 50.
    TrendFileHeader head{};
    head.started = Day(15);
    std::string file(reinterpret_cast<const char*>(&head), kTrendHeaderSize);
    file.append(3 * kTrendRecordSize, '\0');
    // Time and value go into the third record, at index 2: the time in its first 4 bytes, the
    // value in the 8 bytes after it.
    const uint32_t t = 0x1234;
    const double v = 42.5;
    std::memcpy(&file[kTrendHeaderSize + 2 * kTrendRecordSize], &t, 4);
    std::memcpy(&file[kTrendHeaderSize + 2 * kTrendRecordSize + 4], &v, 8);
    tree.writeFile("data/SHFE/trend/cu2405.tr4", file);
    g_Markets[0]->status = 2;
    client.RequestTrend(0, 0, 5);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].kind, kReqTrend);
    // Three records give 2, not 3: the last record held is requested again.
    EXPECT_EQ(g_queued[0].count2, 2);
    const auto* real = reinterpret_cast<const uint8_t*>(g_Markets[0]->GetReal(0));
    ASSERT_NE(real, nullptr);
    uint32_t storedTime;
    double storedValue;
    // Copied with memcpy because offsets 46 and 50 are not aligned for a uint32_t or a double.
    std::memcpy(&storedTime, real + 46, 4);
    std::memcpy(&storedValue, real + 50, 8);
    EXPECT_EQ(storedTime, t);
    EXPECT_EQ(storedValue, v);
    // Pending: not asked again.
    client.RequestTrend(0, 0, 5);
    EXPECT_EQ(g_queued.size(), 1u);

    client.RequestHistTrend(0, 0, PACKED_DATETIME::Make(2024, 3, 14, 15, 7), 5);
    ASSERT_EQ(g_queued.size(), 2u);
    EXPECT_EQ(g_queued[1].kind, kReqHistTrend);
    // Only the day is sent: the 15:07 passed in is cut off, so any time on the 14th asks for the
    // same trend.
    EXPECT_EQ(g_queued[1].param1, PACKED_DATETIME::Make(2024, 3, 14).Value());
}

TEST_F(SenderTest, WeightsAreAskedUnlessWrittenOnTheTradingDay) {
    g_Markets[0]->tradingDate = Day(15, 0, 0);
    const std::string rel = "data/SHFE/weight/cu2405.wgt";
    // Writes one record, then sets the file time by hand, since writing stamps it with the
    // present. timegm reads the fields as UTC, which keeps the result independent of the host's
    // time zone; 2:00 UTC is 10:00 market time.
    auto writtenAt = [&](int day, int utcHour) {
        tree.writeFile(rel, std::string(kWeightRecordSize, 'w'));
        tm t{};
        t.tm_year = 2024 - 1900;
        t.tm_mon = 2;
        t.tm_mday = day;
        t.tm_hour = utcHour;
        const time_t when = timegm(&t);
        timeval tv[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(::utimes(tree.host(rel).c_str(), tv), 0);
    };
    writtenAt(15, 2);  // 10:00 market time on the trading day
    client.RequestWeight(0, 0, 9);
    EXPECT_TRUE(g_queued.empty());
    EXPECT_TRUE(tree.exists(rel));

    // Last written on the 14th while the trading day is the 15th, so the file is out of date. It
    // is removed only when the request was really queued, as the next step shows.
    writtenAt(14, 2);  // the day before: stale, deleted once queued
    client.RequestWeight(0, 0, 9);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].kind, kReqWeight);
    EXPECT_FALSE(tree.exists(rel));

    // The same request is still unanswered: the queue drops it, and the file stays.
    writtenAt(14, 2);
    client.RequestWeight(0, 0, 9);
    EXPECT_EQ(g_queued.size(), 1u);
    EXPECT_TRUE(tree.exists(rel));

    ::remove(tree.host(rel).c_str());  // a missing file is asked for
    // Two steps are needed before the same weights can be asked for again: reply 18 completes the
    // open request, and the reset clears the history, where an answered weight request would go on
    // blocking a new one.
    CompleteRequestHead(InfoHead{kInfoTag, 18, 1, 0, 0, 0, 0, 0});
    ResetQueuedRequests();
    client.RequestWeight(0, 0, 9);
    EXPECT_EQ(g_queued.size(), 2u);
}

uint32_t Bar(int day, int hour, int minute) { return PACKED_DATETIME::Make(2024, 3, day, hour, minute).Value(); }

void SetMtime(const std::string& hostPath, int day, int utcHour) {
    tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 2;
    t.tm_mday = day;
    t.tm_hour = utcHour;
    const time_t when = timegm(&t);
    timeval tv[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimes(hostPath.c_str(), tv), 0);
}

TEST_F(SenderTest, HistoryRangesFromTheBarFile) {
    g_Markets[0]->tradingDate = Day(15, 0, 0);
    struct Row {
        const char* name;
        uint8_t period;  // chart period code
        int n;
        std::vector<uint32_t> bars;  // empty: no file
        int writtenDay;              // UTC day of the last write, 10:00 market time
        bool force, older;
        bool asked;
        uint32_t start, end;
        size_t barsAfter;
    };
    // A newer range starts one minute after the last bar: 14:59 gives 15:00, and 23:59 gives 0:00
    // of the next day. An older range ends one minute before the first bar: 9:00 gives 8:59. When
    // the file was last written on the 14th, the bars of its last day go first: both bars of the
    // 13th are cut, one bar is left, and the request starts at 10:01 on the 12th.
    const Row rows[] = {
        {"no file", 1, 1, {}, 0, false, false, true, 0, 0, 0},
        {"14:59 the day before the trading day", 1, 1, {Bar(14, 14, 58), Bar(14, 14, 59)}, 15, false, false, false, 0,
         0, 2},
        {"the same, forced", 1, 1, {Bar(14, 14, 58), Bar(14, 14, 59)}, 15, true, false, true, Bar(14, 15, 0), 0, 2},
        {"23:59 two days ago, forced", 3, 7, {Bar(13, 23, 59)}, 15, true, false, true, Bar(14, 0, 0), 0, 1},
        {"written yesterday: the last day is cut", 1, 1, {Bar(12, 10, 0), Bar(13, 9, 0), Bar(13, 9, 1)}, 14, false,
         false, true, Bar(12, 10, 1), 0, 1},
        {"older from 9:00", 1, 1, {Bar(14, 9, 0), Bar(14, 9, 1)}, 15, false, true, true, 0, Bar(14, 8, 59), 2},
        {"older from 0:00", 1, 1, {Bar(14, 0, 0)}, 15, false, true, true, 0, Bar(13, 23, 59), 1},
        {"up to date", 1, 1, {Bar(15, 9, 0)}, 15, false, false, false, 0, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetQueuedRequests();
        g_queued.clear();
        // The path must follow the same choice as the sender, or the test would prepare a file
        // that RequestHistory does not read. Any kind other than kBarMin5 is taken here as the
        // one-minute file.
        const int kind = HistoryRequestFileKind(row.period, row.n);
        const std::string rel = kind == kBarMin5 ? "data/SHFE/min5/cu2405.mi2" : "data/SHFE/min1/cu2405.m12";
        ::remove(tree.host(rel).c_str());
        if (!row.bars.empty()) {
            std::string file;
            for (uint32_t t : row.bars) {
                KLINE_REC k{};
                k.time = t;
                file.append(reinterpret_cast<const char*>(&k), sizeof k);
            }
            tree.writeFile(rel, file);
            // Must come after the write, which would otherwise leave the present time on the file.
            SetMtime(tree.host(rel), row.writtenDay, 2);
        }
        client.RequestHistory(0, 0, row.force, row.period, row.n, row.older, 3);
        if (!row.asked) {
            EXPECT_TRUE(g_queued.empty());
        } else {
            ASSERT_EQ(g_queued.size(), 1u);
            EXPECT_EQ(g_queued[0].kind, kReqHistory);
            EXPECT_EQ(g_queued[0].subKind, kind);
            EXPECT_EQ(g_queued[0].param1, row.start);
            EXPECT_EQ(g_queued[0].param2, row.end);
        }
        // The file size shows whether bars were cut: only the row written the day before loses
        // any, from 3 down to 1.
        if (!row.bars.empty()) EXPECT_EQ(tree.readFile(rel).size(), row.barsAfter * sizeof(KLINE_REC));
    }
}

TEST_F(SenderTest, AStaleDayFileLosesFiveBarsAndKeepsItsTime) {
    g_Markets[0]->tradingDate = Day(15, 0, 0);
    const std::string rel = "data/SHFE/day/cu2405.da2";
    std::string file;
    for (int i = 0; i < 100; ++i) {
        KLINE_REC k{};
        // With 28 bars to a month each date exists: bar 0 is 1 January, bar 99 is 16 April, and
        // bar 94, the last one kept, is 11 April.
        k.time = PACKED_DATETIME::Make(2023, 1 + i / 28, 1 + i % 28).Value();
        file.append(reinterpret_cast<const char*>(&k), sizeof k);
    }
    tree.writeFile(rel, file);
    SetMtime(tree.host(rel), 14, 2);
    struct stat before {};
    ASSERT_EQ(::stat(tree.host(rel).c_str(), &before), 0);
    client.RequestHistory(0, 0, false, 8, 1, false, 3);
    EXPECT_EQ(tree.readFile(rel).size(), 95 * sizeof(KLINE_REC));
    struct stat after {};
    ASSERT_EQ(::stat(tree.host(rel).c_str(), &after), 0);
    // Cutting the file would normally give it a new time. Keeping the old one means the shortened
    // file still counts as written on the 14th and is not mistaken for an up-to-date one.
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    ASSERT_EQ(g_queued.size(), 1u);
    EXPECT_EQ(g_queued[0].subKind, kBarDay);
    // Bar 95 is 2023-04-11; the request starts the day after.
    EXPECT_EQ(g_queued[0].param1, PACKED_DATETIME::Make(2023, 4, 12).Value());
}

TEST_F(SenderTest, ADroppedClientIsNoLongerTheRequestSide) {
    // A client separate from the fixture's own, so it can be deleted in mid-test. Its destructor
    // has to withdraw the registered pointer, or GetQuoteDataRequests would return a deleted
    // object.
    auto* other = new TNormalClnt;
    SetQuoteDataRequests(other);
    delete other;
    EXPECT_EQ(GetQuoteDataRequests(), nullptr);
}

}  // namespace

namespace {

// The base file a history request asks for is the one the K-line reader reads.
TEST(HistoryBaseFile, RequestAndReadAgreeForEveryMultiplier) {
    struct Row {
        int n;
        int kind;
        int minutes;
    };
    // Multipliers of 0 and below fall back to the one-minute file, while 5 and 60 have files of
    // their own. If the two functions disagreed, the bars fetched would land in one file and the
    // reader would open another.
    const Row rows[] = {{-60, kBarMin1, 1}, {0, kBarMin1, 1}, {1, kBarMin1, 1}, {5, kBarMin5, 5}, {60, kBarMin60, 60}};
    for (const Row& row : rows) {
        EXPECT_EQ(HistoryRequestFileKind(3, row.n), row.kind) << row.n;
        EXPECT_EQ(HistoryFileMinutes(3, row.n), row.minutes) << row.n;
    }
}

}  // namespace
