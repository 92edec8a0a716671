// Merging history reply bars into a bar file: conversion, ordering, the three merge cases,
// the 15,000-bar bound, day bars, year 0, and the file time from the market clock.
#include "network/barmerge.h"
#include "network/normalclnt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "plat/test_files.h"
#include "public/packedtime.h"
#include "support/file_times.h"

namespace {

// Bars written as (time, close) pairs are turned into wire records by Wire or file records by
// FileOf, merged on disk by MergeKLineFile and read back as pairs for comparison. The close
// doubles as a mark of origin: in the case table, values from 90 up come from the file and small
// ones from the reply. The fixture supplies what the merge needs around it: a temporary tree,
// market 0 and that market's clock, set to a fixed time. The clock must be set before a merge,
// because the file's write time is derived from it.
uint32_t At(int hour, int minute, int day = 15) { return PACKED_DATETIME::Make(2024, 3, day, hour, minute).Value(); }

// A wire bar whose close is `close`, volume 10 and a part of 4 at wire offset 42.
std::vector<uint8_t> WireBar(uint32_t time, int32_t close) {
    // Bytes that are not set below stay zero. The volume of 10 and the part of 4 are chosen to
    // differ, so the remainder of 6 can be recognised after conversion.
    std::vector<uint8_t> w(kWireBarSize, 0);
    PackedTime48 t(time);
    std::memcpy(w.data(), t.bytes, 6);
    std::memcpy(w.data() + 6, &close, 4);
    const double volume = 10;
    std::memcpy(w.data() + 22, &volume, 8);
    const float part = 4;
    std::memcpy(w.data() + 42, &part, 4);
    return w;
}

std::vector<uint8_t> Wire(const std::vector<std::pair<uint32_t, int32_t>>& bars) {
    std::vector<uint8_t> out;
    for (const auto& b : bars) {
        const auto w = WireBar(b.first, b.second);
        out.insert(out.end(), w.begin(), w.end());
    }
    return out;
}

std::string FileOf(const std::vector<std::pair<uint32_t, int32_t>>& bars) {
    std::string s;
    for (const auto& b : bars) {
        // Value initialisation zeroes the fields a pair does not carry.
        KLINE_REC k{};
        k.time = b.first;
        k.close = b.second;
        s.append(reinterpret_cast<const char*>(&k), sizeof k);
    }
    return s;
}

// (time, close) of each record of a bar file.
std::vector<std::pair<uint32_t, int32_t>> Read(const std::string& bytes) {
    std::vector<std::pair<uint32_t, int32_t>> out;
    // Whole records are read and a cut one at the end is passed over, so a test that cares about
    // stray bytes has to check the file size as well.
    for (size_t o = 0; o + sizeof(KLINE_REC) <= bytes.size(); o += sizeof(KLINE_REC)) {
        KLINE_REC k;
        std::memcpy(&k, bytes.data() + o, sizeof k);
        out.emplace_back(k.time, k.close);
    }
    return out;
}

class BarMergeTest : public ::testing::Test {
protected:
    void SetUp() override {
        MARKETINFO& info = g_MarketInfos[0];
        // The market slot is global and may still hold what an earlier test left there.
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.capacity = 4;
        info.categoryCount = 1;
        g_Markets[0] = new TMarketData(0, info);
        g_MarketCount = 1;
        // The 33 seconds are there so that the file-time test can see them dropped.
        g_Markets[0]->clock.Set(2024, 3, 15, 10, 7, 33);
        path = tree.dos("data\\x.m12");
    }
    void TearDown() override { DestroyAllMarkets(); }
    void Merge(const std::vector<std::pair<uint32_t, int32_t>>& bars, int kind = 1) {
        const auto w = Wire(bars);
        // The merge takes the number of bars, not the number of bytes; the byte length follows
        // from the wire bar size.
        TNormalClnt::MergeKLineFile(nullptr, path.c_str(), w.data(), kind, static_cast<int>(bars.size()), 0);
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    std::string path;
};

TEST_F(BarMergeTest, MergeCases) {
    using Bars = std::vector<std::pair<uint32_t, int32_t>>;
    struct Row {
        const char* name;
        Bars file;  // empty: no file
        Bars reply;
        Bars result;
    };
    // The reply wins a tie: in the interleaved row both sides have a bar at 10:02, and the result
    // holds 2, not 92. Within a reply the times must rise: in the first row 10:01 is kept once
    // with its first close, 1, and the 10:00 that follows it is dropped.
    const Row rows[] = {
        {"into a new file, repeated and earlier bars removed", {}, {{At(10, 1), 1}, {At(10, 1), 2}, {At(10, 0), 3}},
         {{At(10, 1), 1}}},
        {"overlap replaces the file's bars",
         {{At(9, 58), 90}, {At(9, 59), 91}, {At(10, 0), 92}, {At(10, 1), 93}, {At(10, 2), 94}},
         {{At(10, 0), 1}, {At(10, 1), 2}, {At(10, 2), 3}, {At(10, 3), 4}, {At(10, 4), 5}, {At(10, 5), 6}},
         {{At(9, 58), 90}, {At(9, 59), 91}, {At(10, 0), 1}, {At(10, 1), 2}, {At(10, 2), 3}, {At(10, 3), 4},
          {At(10, 4), 5}, {At(10, 5), 6}}},
        {"interleaved", {{At(10, 0), 90}, {At(10, 2), 92}, {At(10, 4), 94}}, {{At(10, 1), 1}, {At(10, 2), 2}, {At(10, 3), 3}},
         {{At(10, 0), 90}, {At(10, 1), 1}, {At(10, 2), 2}, {At(10, 3), 3}, {At(10, 4), 94}}},
        {"older reply goes first", {{At(11, 0), 90}}, {{At(10, 0), 1}}, {{At(10, 0), 1}, {At(11, 0), 90}}},
        {"later reply goes last", {{At(9, 0), 90}}, {{At(10, 0), 1}}, {{At(9, 0), 90}, {At(10, 0), 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one path, so the previous result is removed first; otherwise a row with
        // no file of its own would merge into it.
        if (tree.exists("data/x.m12")) ::remove(tree.host("data/x.m12").c_str());
        if (!row.file.empty()) tree.writeFile("data/x.m12", FileOf(row.file));
        Merge(row.reply);
        EXPECT_EQ(Read(tree.readFile("data/x.m12")), row.result);
    }
}

TEST_F(BarMergeTest, ConvertedFieldsAndTheFileTimeFromTheMarketClock) {
    Merge({{At(10, 1), 7}});
    const std::string bytes = tree.readFile("data/x.m12");
    ASSERT_EQ(bytes.size(), sizeof(KLINE_REC));
    KLINE_REC k;
    std::memcpy(&k, bytes.data(), sizeof k);
    EXPECT_EQ(k.close, 7);
    const double volume = k.volume;
    EXPECT_EQ(volume, 10.0);
    float part, rest;
    // The stored record splits the volume in two: the wire's part of 4 at offset 40, and at 44
    // what is left of the volume, 10 - 4 = 6.
    std::memcpy(&part, bytes.data() + 40, 4);
    std::memcpy(&rest, bytes.data() + 44, 4);
    EXPECT_EQ(part, 4.0f);
    EXPECT_EQ(rest, 6.0f);
    // Market time 10:07 (zone +8 by default) at zone offset 0, seconds dropped.
    EXPECT_EQ(LastWrite(path), UtcFileTime(20240315, 207));
}

TEST_F(BarMergeTest, DayBarsLoseTheirTimeOfDay) {
    // Kind 8 selects day bars: 15:00 on the 14th is stored as 0:00 on the 14th, so the date alone
    // tells bars apart.
    Merge({{At(15, 0, 14), 1}, {At(15, 0, 15), 2}}, 8);
    EXPECT_EQ(Read(tree.readFile("data/x.m12")),
              (std::vector<std::pair<uint32_t, int32_t>>{{At(0, 0, 14), 1}, {At(0, 0, 15), 2}}));
}

TEST_F(BarMergeTest, AYearZeroBarOrAnEmptyReplyLeavesTheFileUntouched) {
    const std::string before = FileOf({{At(9, 0), 90}});
    tree.writeFile("data/x.m12", before);
    // One bar of year 0 rejects the whole reply: the valid 10:00 bar before it is not merged
    // either.
    Merge({{At(10, 0), 1}, {PACKED_DATETIME::Make(0, 3, 15, 10, 1).Value(), 2}});
    EXPECT_EQ(tree.readFile("data/x.m12"), before);
    // With a count of 0 the data pointer may be null, so the merge must return before reading from
    // it.
    TNormalClnt::MergeKLineFile(nullptr, path.c_str(), nullptr, 1, 0, 0);
    EXPECT_EQ(tree.readFile("data/x.m12"), before);
}

TEST_F(BarMergeTest, ALongFileKeepsItsNewestBars) {
    std::vector<std::pair<uint32_t, int32_t>> file;
    // The times rise strictly, as a bar file needs: 500 bars a year over 25 days of 20 hours. The
    // last one, i = 19999, falls on day 25 of January 2039 at 19:00.
    for (int i = 0; i < 20000; ++i) file.emplace_back(PACKED_DATETIME::Make(2000 + i / 500, 1, 1 + i % 500 / 20, i % 20, 0).Value(), i);
    tree.writeFile("data/x.m12", FileOf(file) + "xyz");  // a partial record at the end
    std::vector<std::pair<uint32_t, int32_t>> reply;
    // The year 2100 puts the reply after the whole file, and the falling closes 0 to -9 set it
    // apart from the file's bars.
    for (int i = 0; i < 10; ++i) reply.emplace_back(PACKED_DATETIME::Make(2100, 1, 1, i, 0).Value(), -i);
    Merge(reply);
    const auto result = Read(tree.readFile("data/x.m12"));
    // The bound applies to the file's bars before the reply is added: 20,000 are cut to the newest
    // 15,000, then ten more follow. The first kept close is therefore 20,000 - 15,000 = 5000, and
    // index 14999 is the file's last bar.
    ASSERT_EQ(result.size(), 15010u);
    EXPECT_EQ(tree.readFile("data/x.m12").size(), 15010u * sizeof(KLINE_REC));
    EXPECT_EQ(result.front().second, 5000);
    EXPECT_EQ(result[14999].second, 19999);
    EXPECT_EQ(result.back().second, -9);
}

}  // namespace
