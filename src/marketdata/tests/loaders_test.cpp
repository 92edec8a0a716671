#include "marketdata/loaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_files.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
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
    void Add(const char* what, unsigned m, unsigned c, int extra, uint32_t r) {
        sent.push_back(std::string(what) + " " + std::to_string(m) + "/" + std::to_string(c) + " " +
                       std::to_string(extra) + " " + std::to_string(r));
    }
};

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    win::DeleteFileA(path.c_str());
    int fd = FileOpen(path.c_str(), "wb");
    ASSERT_NE(fd, kNoFile) << path;
    FileWrite(fd, bytes.data(), 1, bytes.size());
    FileClose(fd);
}

template <class T>
std::string Raw(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

class LoadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.marketType = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "SQS");
        info.capacity = 4;
        info.openMinute = 540;
        info.categoryCount = 1;
        info.categories[0].sessionCount = 1;
        info.categories[0].sessionStart[0] = 540;
        info.categories[0].sessionEnd[0] = 900;
        std::memcpy(info.suffix, "zq", 3);
        g_MarketInfos[0] = info;
        g_Markets[0] = m = new TMarketData(0, info);
        g_MarketCount = 1;
        m->clock.Set(2026, 12, 16, 10, 0, 0);
        m->status = 1;
        IDS& ids = m->contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "CU1501");
        m->contractCount = 1;
        for (const char* sub : {"tick", "trend", "htrend\\CU1501"})
            MakeDirs(("..\\data\\SQS\\" + std::string(sub)).c_str());
        SetQuoteDataRequests(&client);
    }
    void TearDown() override {
        SetQuoteDataRequests(nullptr);
        DestroyAllMarkets();
    }

    void WriteTicks(const char* ext, int n) {
        TickFileHeader h{};
        h.started.Set(2026, 12, 16, 9, 0, 0);
        std::string b = Raw(h);
        for (int i = 0; i < n; ++i) {
            TickRecord r{static_cast<uint32_t>(i), 3, 500 + i, 1.0, 0};
            b += Raw(r);
        }
        WriteFileBytes(std::string("..\\data\\SQS\\tick\\CU1501.") + ext, b);
    }

    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TMarketData* m = nullptr;
    RecordingClient client;
    const STKPTR stk{0, 0, 0};
};

TEST_F(LoadersTest, TicksAreReadAndTheRestIsRequested) {
    void* buf = nullptr;
    int count = -1;
    EXPECT_EQ(LoadTk1Ticks(&buf, stk, count, 77), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(client.sent, (std::vector<std::string>{"ticks 0/0 0 77"}));

    WriteTicks("tk1", 120);
    buf = GuardedAlloc(10 * kTickRecordSize);  // too small: replaced
    EXPECT_EQ(LoadTk1Ticks(&buf, stk, count, 77), 1);
    EXPECT_EQ(count, 120);
    ASSERT_GE(GuardedSize(buf), 120 * kTickRecordSize);
    EXPECT_EQ(+static_cast<TickRecord*>(buf)[119].price, 619);
    EXPECT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(GetTk1CountOf(stk), 120);

    // No requester: nothing is sent; no buffer pointer or no contract: 0.
    EXPECT_EQ(LoadTk1Ticks(&buf, stk, count, 0), 1);
    EXPECT_EQ(client.sent.size(), 2u);
    EXPECT_EQ(LoadTk1Ticks(nullptr, stk, count, 77), 0);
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
    buf = nullptr;

    EXPECT_EQ(LoadTrend(&buf, stk, count, nullptr, 5), 1);
    EXPECT_EQ(count, 0);
    TrendFileHeader h{};
    h.started.Set(2026, 12, 16, 9, 0, 0);
    h.prevClose = 42;
    WriteFileBytes("..\\data\\SQS\\trend\\CU1501.tr4", Raw(h) + std::string(3 * kTrendRecordSize, '\0'));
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
    EXPECT_EQ(LoadHisTrend(stk, day, his.data(), count, ref, 9, nullptr, 3), 0);
    WriteFileBytes("..\\data\\SQS\\htrend\\CU1501\\2026-12-10.ot4",
                   Raw(h) + std::string(4 * kHisTrendRecordSize, '\0'));
    EXPECT_EQ(LoadHisTrend(stk, day, his.data(), count, ref, 9, nullptr, 3), 1);
    EXPECT_EQ(count, 3);  // four on file, room for three
    EXPECT_EQ(ref, 42);
    EXPECT_EQ(LoadHisTrend(stk, day, nullptr, count, ref, 9, nullptr), 1);
    EXPECT_EQ(count, 4);

    std::vector<std::string> want = {"nt2 0/0 50 5", "trend 0/0 0 5", "trend 0/0 0 5",
                                     "htrend 0/0 " + std::to_string(day.ToPacked().Value()) + " 9"};
    EXPECT_EQ(client.sent, want);
}

}  // namespace
