/*
 * Runs the file loaders against a temporary install tree and checks both what they read and what
 * they then ask of the quote data client. The fixture installs one futures market with one
 * contract and registers a recording client, which turns each request into a line of text. A test
 * writes a binary file from raw header and record bytes, calls a loader with a buffer, a count and
 * a requester number, and compares the count, the buffer and the recorded lines. Buffers come back
 * to the test, which frees them with GuardedFree.
 */
#include "marketdata/loaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "marketdata/barbuild.h"
#include "plat/test_files.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/testmarkets.h"
#include "win/winapi.h"

namespace {

// Records every request the loaders send.
struct RecordingClient : QuoteDataRequests {
    std::vector<std::string> sent;
    void RequestTicks(unsigned m, unsigned c, uint32_t r) override { Add("ticks", m, c, 0, r); }
    void RequestNt2Ticks(unsigned m, unsigned c, int n, uint32_t r) override { Add("nt2", m, c, n, r); }
    void RequestTrend(unsigned m, unsigned c, uint32_t r) override { Add("trend", m, c, 0, r); }
    void RequestHistTrend(unsigned m, unsigned c, PACKED_DATETIME d, uint32_t r) override {
        Add("htrend", m, c, static_cast<int>(d.Value()), r);
    }
    void RequestHistory(unsigned m, unsigned c, bool force, uint8_t period, int n, bool older,
                        uint32_t r) override {
        // Period and bar count share one number, so period code 4 with 5 minutes is recorded as
        // 4005.
        Add("history", m, c, period * 1000 + n, r);
        // The flags go onto the line that Add has just pushed, so Add has to run first.
        sent.back() += std::string(force ? " force" : "") + (older ? " older" : "");
    }
    void Add(const char* what, unsigned m, unsigned c, int extra, uint32_t r) {
        sent.push_back(std::string(what) + " " + std::to_string(m) + "/" + std::to_string(c) + " " +
                       std::to_string(extra) + " " + std::to_string(r));
    }
};

void LoadersWriteFileBytes(const std::string& path, const std::string& bytes) {
    win::DeleteFileA(path.c_str());
    int fd = FileOpen(path.c_str(), "wb");
    // A fatal assertion in a helper leaves the helper alone; the calling test goes on and fails at
    // its own checks.
    ASSERT_NE(fd, kNoFile) << path;
    FileWrite(fd, bytes.data(), 1, bytes.size());
    FileClose(fd);
}

// Copies the object's memory as it lies, so a test file has the same byte layout as the struct in
// this build. It suits plain records without pointers.
template <class T>
std::string LoadersRaw(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

class LoadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        // One session from minute 540 to 900, that is 09:00 to 15:00, gives the 360-minute day on
        // which the bar counts of the history test rest.
        MARKETINFO info = testmarkets::Info(2300, 1, "SQS", 4, {testmarkets::Category(0, "", {{540, 900}})});
        info.openMinute = 540;
        testmarkets::Install({info});
        m = g_Markets[0];
        m->clock.Set(2026, 12, 16, 10, 0, 0);
        m->status = 1;
        IDS& ids = m->contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "CU1501");
        // The record is filled in place, so the count is raised by hand; without it contract 0
        // would lie past the end of the table.
        m->contractCount = 1;
        for (const char* sub : {"tick", "trend", "htrend\\CU1501"})
            MakeDirs(("..\\data\\SQS\\" + std::string(sub)).c_str());
        SetQuoteDataRequests(&client);
    }
    void TearDown() override {
        // The client is a member of the fixture and dies after this, so the global pointer to it
        // is cleared first.
        SetQuoteDataRequests(nullptr);
        DestroyAllMarkets();
    }

    // Writes a header and n records whose price is 500 plus the record number, so that a price
    // tells which record was read: the last of 120 has 619.
    void WriteTicks(const char* ext, int n) {
        TickFileHeader h{};
        h.started.Set(2026, 12, 16, 9, 0, 0);
        std::string b = LoadersRaw(h);
        for (int i = 0; i < n; ++i) {
            TickRecord r{static_cast<uint32_t>(i), 3, 500 + i, 1.0, 0};
            b += LoadersRaw(r);
        }
        LoadersWriteFileBytes(std::string("..\\data\\SQS\\tick\\CU1501.") + ext, b);
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TMarketData* m = nullptr;
    RecordingClient client;
    const STKPTR stk{0, 0, 0};
};

TEST_F(LoadersTest, TicksAreReadAndTheRestIsRequested) {
    void* buf = nullptr;
    int count = -1;
    // With no file the loader still succeeds: the count goes from -1 to 0, no buffer is made and
    // the request is sent.
    EXPECT_EQ(LoadTk1Ticks(&buf, stk, count, 77), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(client.sent, (std::vector<std::string>{"ticks 0/0 0 77"}));

    WriteTicks("tk1", 120);
    // The buffer comes from the guarded heap because the loader may replace it, and GuardedSize
    // can measure the result.
    buf = GuardedAlloc(10 * kTickRecordSize);  // too small: replaced
    EXPECT_EQ(LoadTk1Ticks(&buf, stk, count, 77), 1);
    EXPECT_EQ(count, 120);
    ASSERT_GE(GuardedSize(buf), 120 * kTickRecordSize);
    // The unary plus gives EXPECT_EQ a temporary value instead of a reference into the record.
    EXPECT_EQ(+static_cast<TickRecord*>(buf)[119].price, 619);
    EXPECT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(GetTk1CountOf(stk), 120);

    // No requester: nothing is sent; no buffer pointer or no contract: 0.
    EXPECT_EQ(LoadTk1Ticks(&buf, stk, count, 0), 1);
    EXPECT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(LoadTk1Ticks(nullptr, stk, count, 77), 0);
    // The market has one contract, so index 3 is out of range.
    EXPECT_EQ(LoadTk1Ticks(&buf, STKPTR(0, 0, 3), count, 77), 0);
    EXPECT_EQ(GetTk1CountOf(STKPTR(5, 0, 0)), 0);
    GuardedFree(buf);
}

TEST_F(LoadersTest, TickDetailsTrendAndHistoryTrend) {
    void* buf = nullptr;
    int count = 0;
    WriteTicks("nt2", 60);
    EXPECT_EQ(LoadNt2Ticks(&buf, stk, count, 5), 1);
    EXPECT_EQ(count, 60);
    GuardedFree(buf);
    // The pointer is cleared after the free, or the next loader would take the freed block for a
    // usable buffer.
    buf = nullptr;

    EXPECT_EQ(LoadTrend(&buf, stk, count, nullptr, 5), 1);
    EXPECT_EQ(count, 0);
    TrendFileHeader h{};
    h.started.Set(2026, 12, 16, 9, 0, 0);
    h.prevClose = 42;
    // Three zeroed records follow the header; the count of 3 comes from the file's length and the
    // 42 from its header.
    LoadersWriteFileBytes("..\\data\\SQS\\trend\\CU1501.tr4", LoadersRaw(h) + std::string(3 * kTrendRecordSize, '\0'));
    TrendFileHeader out{};
    EXPECT_EQ(LoadTrend(&buf, stk, count, &out, 5), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(+out.prevClose, 42u);
    GuardedFree(buf);
    buf = nullptr;

    CDateTime day{};
    day.Set(2026, 12, 10, 0, 0, 0);
    int32_t ref = 0;
    std::vector<HisTrendRecord> his(3);
    // Without a file for that day the result is 0, unlike the tick and trend loaders, which return
    // 1.
    EXPECT_EQ(LoadHisTrend(stk, day, his.data(), count, ref, 9, nullptr, 3), 0);
    LoadersWriteFileBytes("..\\data\\SQS\\htrend\\CU1501\\2026-12-10.ot4",
                   LoadersRaw(h) + std::string(4 * kHisTrendRecordSize, '\0'));
    EXPECT_EQ(LoadHisTrend(stk, day, his.data(), count, ref, 9, nullptr, 3), 1);
    EXPECT_EQ(count, 3);  // four on file, room for three
    EXPECT_EQ(ref, 42);
    // A null output array makes the call count the records on file, here all four.
    EXPECT_EQ(LoadHisTrend(stk, day, nullptr, count, ref, 9, nullptr), 1);
    EXPECT_EQ(count, 4);

    // The three history trend calls leave one line between them, and the order of the lines is the
    // order of the calls.
    std::vector<std::string> want = {"nt2 0/0 50 5", "trend 0/0 0 5", "trend 0/0 0 5",
                                     "htrend 0/0 " + std::to_string(day.ToPacked().Value()) + " 9"};
    EXPECT_EQ(client.sent, want);
}

// History bars: the newest bars of the period's base file that leave room for one trading day,
// aggregated to the period, then the request with the buffer's flags.
TEST_F(LoadersTest, HistoryBarsReadTheNewestFittingBarsAndAsk) {
    // The expected counts below are worked out from a 360-minute day, so the test stops here if it
    // differs.
    ASSERT_EQ(m->longestDay, 360);
    MakeDirs("..\\data\\SQS\\min5");
    std::string file;
    for (int i = 0; i < 1000; ++i) {
        KLINE_REC bar{};
        // 72 five-minute bars a day, 09:05 to 15:00.
        const int day = 1 + i / 72, minute = 545 + 5 * (i % 72);
        // Months are cut at 28 days to keep each date valid. Bar 0 is day 1 at 09:05, and bar 999
        // is day 14 at minute 860, or 14:20.
        bar.time = PACKED_DATETIME::Make(2026, 1 + (day - 1) / 28, 1 + (day - 1) % 28, minute / 60, minute % 60).Value();
        // The close is the bar's position in the file, so the first close read shows where reading
        // began: 1000 - 551 = 449.
        bar.close = i;
        bar.volume = 1;
        file += LoadersRaw(bar);
    }
    LoadersWriteFileBytes("..\\data\\SQS\\min5\\CU1501.mi2", file);

    // 5 minutes (copies): limit 1000 - 360/5 - 1 = 927 leaves 927 - 360 - 16 = 551 file bars.
    KLINE_REC* buf = nullptr;
    int count = -1;
    uint8_t closed = 0;
    EXPECT_EQ(ReadHistoryBars(&buf, 0, "CU1501", count, kPeriod5Min, 5, 1000, true, 77, &closed, false), 1);
    ASSERT_NE(buf, nullptr);
    EXPECT_EQ(count, 551);
    EXPECT_EQ(+buf[0].close, 1000 - 551);
    EXPECT_EQ(closed, 1);
    ASSERT_EQ(client.sent.size(), 1u);
    // The flag after the limit shows up as "older" and the last argument as "force"; the next call
    // swaps them.
    EXPECT_EQ(client.sent.back(), "history 0/0 4005 77 older");

    // 15 minutes: the same bars, three to a bar within each day; the caller's buffer is reused.
    KLINE_REC* same = buf;
    EXPECT_EQ(ReadHistoryBars(&buf, 0, "CU1501", count, kPeriod15Min, 15, 1000, false, 78, &closed, true), 1);
    EXPECT_EQ(buf, same);
    // The bars read start with the last 55 of a day (19 bars), then six whole days of 24 bars
    // and 64 bars of the last day (22 bars).
    EXPECT_EQ(count, 19 + 6 * 24 + 22);
    EXPECT_EQ(client.sent.back(), "history 0/0 5015 78 force");
    GuardedFree(buf);

    // No file: no bars, the request still goes out; bad arguments send nothing.
    buf = nullptr;
    EXPECT_EQ(ReadHistoryBars(&buf, 0, "CU1501", count, kPeriodDay, 1, 1000, true, 79, &closed, false), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(client.sent.back(), "history 0/0 8001 79 older");
    const size_t sent = client.sent.size();
    // A null buffer pointer, an empty code and an unknown market each return 0 before a request
    // goes out.
    EXPECT_EQ(ReadHistoryBars(nullptr, 0, "CU1501", count, kPeriod5Min, 5, 1000, true, 80, &closed, false), 0);
    EXPECT_EQ(ReadHistoryBars(&buf, 0, "", count, kPeriod5Min, 5, 1000, true, 80, &closed, false), 0);
    EXPECT_EQ(ReadHistoryBars(&buf, 3, "CU1501", count, kPeriod5Min, 5, 1000, true, 80, &closed, false), 0);
    EXPECT_EQ(client.sent.size(), sent);
    // Without a requester nothing is asked.
    EXPECT_EQ(ReadHistoryBars(&buf, 0, "CU1501", count, kPeriod5Min, 5, 1000, true, 0, &closed, false), 1);
    EXPECT_EQ(client.sent.size(), sent);
    if (buf) GuardedFree(buf);
}

}  // namespace
