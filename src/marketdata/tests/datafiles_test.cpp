/*
 * Checks the readers of a market's data files, from name tables through tick, trend, history, bar
 * and day files to the building of their paths. Each test but the path test writes byte images
 * made from raw structs into a temporary install tree, calls a reader for the one installed market
 * and compares counts, fields and what is left on disk. The fixture installs that market and its
 * two contracts first, because the readers depend on its folder, capacity, clock and contract
 * count. Later steps of a test often reuse the file of an earlier one, so their order matters.
 */
#include "marketdata/datafiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plat/test_files.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "support/testmarkets.h"
#include "win/winapi.h"

namespace {

using DatafilesBytes = std::string;

// Deletes the old file first so that a rewrite starts from nothing; empty bytes still leave a file
// of length 0. ASSERT_NE returns from this helper only, so the calling test runs on after a failed
// open.
void WriteFileBytes(const std::string& path, const DatafilesBytes& bytes) {
    win::DeleteFileA(path.c_str());
    int fd = FileOpen(path.c_str(), "wb");
    ASSERT_NE(fd, kNoFile) << path;
    if (!bytes.empty()) FileWrite(fd, bytes.data(), 1, bytes.size());
    FileClose(fd);
}

// Returns -1 when the file cannot be opened, which the tests take as deleted, and 0 for a file
// that exists but was emptied. The tests need to tell the two apart.
long SizeOfFile(const std::string& path) {
    int fd = FileOpen(path.c_str(), "rb");
    if (fd == kNoFile) return -1;
    long s = FileSize(fd);
    FileClose(fd);
    return s;
}

// Copies the object's memory as it lies, padding included, so T must be trivially copyable and
// laid out exactly like the record in the file.
template <class T>
DatafilesBytes Raw(const T& v) {
    return DatafilesBytes(reinterpret_cast<const char*>(&v), sizeof v);
}

#pragma pack(push, 1)
struct Bar {  // the 48-byte bar record
    uint32_t time;
    int32_t close, open, high, low;
    double volume;
    uint32_t interest;
    float amount;
    int32_t settle;
    uint8_t rest[8];
};
#pragma pack(pop)
// 4 + 4 x 4 + 8 + 4 + 4 + 4 + 8 = 48. Without packing, 8-byte alignment would move volume from
// offset 20 to 24 and the casts between Bar and KLINE_REC would no longer match the file.
static_assert(sizeof(Bar) == 48);

CDateTime DatafilesAt(int y, int mo, int d, int h, int mi) {
    CDateTime t{};
    t.Set(y, mo, d, h, mi, 0);
    return t;
}

// A header of 2026-12-16 with its time fields as a damaged file may hold them.
CDateTime RawTime(int32_t h, int32_t mi) {
    CDateTime t = DatafilesAt(2026, 12, 16, 9, 0);
    t.hour = h;
    t.minute = mi;
    return t;
}

// One futures market "SQS" (type 1, opening 09:00, longest day 270 minutes) with capacity 1000.
class DataFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        DestroyAllMarkets();
        MARKETINFO info = testmarkets::Info(2300, 1, "SQS", 1000,
                                            {testmarkets::Category(100, "", {{540, 690}, {810, 930}}),  // settlement priced
                                             testmarkets::Category(10, "", {{570, 690}})});
        info.openMinute = 540;
        testmarkets::Install({info});
        m = g_Markets[0];
        // The first category trades 690 - 540 = 150 and 930 - 810 = 120 minutes, 270 together,
        // against 120 for the second. The buffer sizes in the bar test are built on this number.
        ASSERT_EQ(m->longestDay, 270);
        m->clock = DatafilesAt(2026, 12, 16, 10, 15);
        m->status = 1;
        for (const char* sub : {"tick", "trend", "min1", "min5", "min60", "day", "htrend"})
            MakeDirs(("..\\data\\SQS\\" + std::string(sub)).c_str());
        // With these two contracts, index 2 is the first one out of range.
        Add("CU1501", 0);
        Add("SR605", 1);
    }
    void TearDown() override { DestroyAllMarkets(); }

    void Add(const char* code, uint8_t category) { testmarkets::AddContract(0, code, category, 0); }

    static DatafilesBytes TickFile(const CDateTime& started, int records, int extraBytes = 0) {
        TickFileHeader h{started, 0};
        DatafilesBytes b = Raw(h);
        for (int i = 0; i < records; ++i) {
            TickRecord r{static_cast<uint32_t>(i), 1, 1000 + i, 1.0 * i, 7};
            b += Raw(r);
        }
        return b + DatafilesBytes(static_cast<size_t>(extraBytes), 'x');
    }

    // As a member, the tree exists before SetUp makes folders in it and outlives TearDown. The
    // relative data paths of the tests resolve inside it.
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TMarketData* m = nullptr;
};

TEST_F(DataFilesTest, NameTableIsBoundedByCapacityAndCutsTrailingBlanks) {
    // 1100 records are cut to the capacity of 1000; 30 or 54 stray bytes add no record, and a file
    // without a whole record still loads, as an empty table.
    struct Case {
        int records;
        int extra;
        int want;
    } cases[] = {{1100, 0, 1000}, {10, 30, 10}, {0, 54, 0}};
    for (const auto& c : cases) {
        DatafilesBytes file;
        for (int i = 0; i < c.records; ++i) {
            IDS ids;
            std::memset(&ids, ' ', sizeof ids);
            std::memcpy(ids.code, "AB12  ", 6);
            std::memcpy(ids.name, "name", 4);
            ids.code[20] = ids.name[20] = 'z';  // an unterminated field
            // The indexes stored in the file are not taken over: the loader sets them from the
            // market and the record's position, which gives 0 and want - 1 below.
            ids.marketIndex = 9;
            ids.contractIndex = 999;
            file += Raw(ids);
        }
        WriteFileBytes("..\\data\\SQS\\nametbl.zq", file + DatafilesBytes(static_cast<size_t>(c.extra), 'q'));
        ASSERT_TRUE(LoadNameTable(*m)) << c.records;
        ASSERT_EQ(m->contractCount, c.want) << c.records;
        if (c.want > 0) {
            const IDS& last = m->contracts[c.want - 1];
            EXPECT_STREQ(last.code, "AB12");
            EXPECT_STREQ(last.name, "name");  // terminated at byte 20, then blanks cut
            EXPECT_EQ(+last.marketIndex, 0);
            EXPECT_EQ(+last.contractIndex, c.want - 1);
            // All records share one code, so this shows that the search ignores case and returns
            // the first match.
            EXPECT_EQ(m->FindContractIndex("ab12"), 0);
        }
    }
    // No file: the table stays as it is.
    win::DeleteFileA("..\\data\\SQS\\nametbl.zq");
    EXPECT_FALSE(LoadNameTable(*m));
    EXPECT_EQ(+m->contractCount, 0);
}

// Trading codes: a shorter nametble leaves the contracts it does not cover without a code,
// rather than with those of the table read before.
TEST_F(DataFilesTest, TradingCodesFollowTheirFileOnly) {
    ASSERT_NE(m->extNames, nullptr);
    DatafilesBytes names;
    for (const char* code : {"A1", "B2", "C3"}) {
        IDS ids{};
        std::snprintf(ids.code, sizeof ids.code, "%s", code);
        names += Raw(ids);
    }
    WriteFileBytes("..\\data\\SQS\\nametbl.zq", names);
    DatafilesBytes ext;
    for (const char* code : {"a2501", "b2501", "c2501"}) {
        EXTNAME e{};
        std::snprintf(e.code, sizeof e.code, "%s", code);
        ext += Raw(e);
    }
    WriteFileBytes("..\\data\\SQS\\nametble.zq", ext);
    // Record i of nametble belongs to contract i. One call reads both files, so both have to be on
    // disk before it.
    ASSERT_TRUE(LoadNameTable(*m));
    EXPECT_STREQ(m->extNames[2].code, "c2501");
    WriteFileBytes("..\\data\\SQS\\nametble.zq", ext.substr(0, sizeof(EXTNAME)));
    ASSERT_TRUE(LoadNameTable(*m));
    EXPECT_STREQ(m->extNames[0].code, "a2501");
    EXPECT_STREQ(m->extNames[1].code, "");
    EXPECT_STREQ(m->extNames[2].code, "");
}

TEST_F(DataFilesTest, OfflineRealTableIsReadOnlyInWholeRecords) {
    REALDATA r;
    std::memset(&r, 0x11, sizeof r);
    WriteFileBytes("..\\data\\SQS\\real.zq", Raw(r) + Raw(r) + Raw(r));  // 3 records, 2 contracts
    EXPECT_EQ(LoadOfflineTables(*m), 1);
    EXPECT_EQ(+m->realData[1].lastPrice, +r.lastPrice);
    EXPECT_EQ(+m->realData[2].lastPrice, 0);  // beyond the contract count
    // Cleared so that values from the first load cannot pass for a read of the damaged file.
    std::memset(m->realData, 0, sizeof(REALDATA) * 2);
    // One byte too many refuses the table as a whole, even its complete first record, whereas
    // tick, trend and bar files merely lose an incomplete tail.
    WriteFileBytes("..\\data\\SQS\\real.zq", Raw(r) + "x");
    EXPECT_EQ(LoadOfflineTables(*m), 0);
    EXPECT_EQ(+m->realData[0].lastPrice, 0);
}

// The clock stands at 10:15 on 16 December and the opening is 09:00. A file started at 08:30 that
// day is dropped under status 0 and 2 but kept under status 1; one from the day before goes even
// under status 1. The count call itself does the deleting, so merely asking for the number can
// change the disk.
TEST_F(DataFilesTest, StaleTickFilesAreDeletedBeforeCounting) {
    const std::string path = "..\\data\\SQS\\tick\\CU1501.tk1";
    struct Case {
        const char* name;
        CDateTime started;
        uint8_t status;
        int want;  // -1: deleted
    } cases[] = {
        {"yesterday", DatafilesAt(2026, 12, 15, 21, 0), 1, -1},
        {"before the opening while status 2", DatafilesAt(2026, 12, 16, 8, 30), 2, -1},
        {"before the opening while status 0", DatafilesAt(2026, 12, 16, 8, 30), 0, -1},
        {"before the opening while status 1", DatafilesAt(2026, 12, 16, 8, 30), 1, 120},
        {"today after the opening", DatafilesAt(2026, 12, 16, 9, 0), 2, 120},
        // Time fields outside a session day mark the file stale whatever the status (the
        // first overflowed hour x 60 + minute).
        {"hour 2^31 - 1 while status 2", RawTime(INT32_MAX, 59), 2, -1},
        {"hour -2^31 while status 1", RawTime(INT32_MIN, 0), 1, -1},
        {"hour 48", RawTime(48, 0), 1, -1},
        {"minute 60", RawTime(10, 60), 1, -1},
        {"negative minute", RawTime(10, -1), 1, -1},
        {"session hour 47:59", RawTime(47, 59), 2, 120},
    };
    for (const auto& c : cases) {
        WriteFileBytes(path, TickFile(c.started, 120, 20));  // 20 bytes of a cut record
        m->status = c.status;
        int n = GetTk1Count(*m, 0);
        if (c.want < 0) {
            EXPECT_EQ(n, 0) << c.name;
            EXPECT_EQ(SizeOfFile(path), -1) << c.name;
        } else {
            EXPECT_EQ(n, c.want) << c.name;
        }
    }
    // Reading copies min(records, count).
    std::vector<TickRecord> buf(200);
    // count goes in as the room in the buffer and comes back as the number of records copied: 50
    // of the 120 end at price 1000 + 49. The file is the one the last case left behind.
    int count = 50;
    ASSERT_TRUE(ReadTk1(*m, buf.data(), 0, count));
    EXPECT_EQ(count, 50);
    EXPECT_EQ(+buf[49].price, 1049);
    count = 200;
    ASSERT_TRUE(ReadTk1(*m, buf.data(), 0, count));
    EXPECT_EQ(count, 120);
    EXPECT_FALSE(ReadTk1(*m, nullptr, 0, count));
    EXPECT_FALSE(ReadTk1(*m, buf.data(), 2, count));  // not below the contract count
    EXPECT_EQ(GetNt2Count(*m, 0), 0);                 // no file
}

TEST_F(DataFilesTest, TrendFileSizes) {
    const std::string path = "..\\data\\SQS\\trend\\CU1501.tr4";
    TrendFileHeader h{};
    h.started = DatafilesAt(2026, 12, 16, 9, 0);
    h.prevClose = 4321;
    TrendFileHeader out{};
    int count = 10;

    WriteFileBytes(path, Raw(h));  // 49 bytes: a header, no records
    EXPECT_EQ(GetTrendCount(*m, 0), 0);
    // A null buffer is accepted: the header alone is delivered, and count drops from 10 to 0.
    ASSERT_TRUE(ReadTrend(*m, nullptr, 0, count, &out));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(+out.prevClose, 4321u);

    WriteFileBytes(path, Raw(h).substr(0, 48));  // shorter than a header: nothing read
    // Reset so that a header copied from the 48 bytes would show.
    out.prevClose = 0;
    count = 10;
    EXPECT_FALSE(ReadTrend(*m, nullptr, 0, count, &out));
    EXPECT_EQ(+out.prevClose, 0u);

    TrendRecord r{};
    DatafilesBytes file = Raw(h);
    for (int i = 0; i < 5; ++i) {
        r.price = 100 + i;
        file += Raw(r);
    }
    WriteFileBytes(path, file + "abc");
    EXPECT_EQ(GetTrendCount(*m, 0), 5);
    std::vector<TrendRecord> buf(8);
    count = 8;
    ASSERT_TRUE(ReadTrend(*m, buf.data(), 0, count, nullptr));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(+buf[4].price, 104);
}

TEST_F(DataFilesTest, HistoryTrend) {
    MakeDirs("..\\data\\SQS\\htrend\\CU1501");
    const std::string path = "..\\data\\SQS\\htrend\\CU1501\\2026-12-10.ot4";
    const CDateTime day = DatafilesAt(2026, 12, 10, 0, 0);
    TrendFileHeader h{};
    h.started = day;
    h.prevClose = 111;
    h.prevSettle = 222;
    DatafilesBytes file = Raw(h);
    for (int i = 0; i < 5; ++i) {
        HisTrendRecord r{};
        // Records 0 to 2 have no volume, records 3 and 4 have 15 and 20. Reading gives the leading
        // records the open interest of the first one with volume, 900 + 3 = 903, while record 4
        // keeps its 904.
        r.volume = i < 3 ? 0.0 : 5.0 * i;
        r.openInterest = 900 + static_cast<uint32_t>(i);
        file += Raw(r);
    }
    std::vector<HisTrendRecord> buf(5);
    int count = 5;
    int32_t ref = 0;

    WriteFileBytes(path, file);
    ASSERT_TRUE(ReadHisTrend(*m, 0, day, buf.data(), count, ref, nullptr));
    EXPECT_EQ(count, 5);
    EXPECT_EQ(ref, 222);  // settlement-priced category
    for (int i = 0; i < 4; ++i) EXPECT_EQ(+buf[i].openInterest, 903u) << i;
    EXPECT_EQ(+buf[4].openInterest, 904u);

    // A damaged file is emptied, not deleted.
    count = 2;  // the buffer's room bounds the read
    ASSERT_TRUE(ReadHisTrend(*m, 0, day, buf.data(), count, ref, nullptr));
    EXPECT_EQ(count, 2);
    count = 5;
    // 49 header bytes, three 52-byte records and one byte more make 206, which does not divide
    // into whole records. Unlike a tick file with a cut tail, this one is refused.
    WriteFileBytes(path, file.substr(0, 49 + 52 * 3) + "x");
    EXPECT_FALSE(ReadHisTrend(*m, 0, day, buf.data(), count, ref, nullptr));
    EXPECT_EQ(SizeOfFile(path), 0);

    // The trend header of a past day comes from the history file.
    WriteFileBytes(path, file);
    TrendFileHeader out{};
    // The code matches without regard to case; an unknown code and a market index past the table
    // both give false.
    EXPECT_TRUE(ReadTrendHeader(0u, "cu1501", day, &out));
    EXPECT_EQ(+out.prevSettle, 222u);
    EXPECT_FALSE(ReadTrendHeader(0u, "NONE", day, &out));
    EXPECT_FALSE(ReadTrendHeader(3u, "CU1501", day, &out));

    EXPECT_TRUE(ClearHisTrend(STKPTR(0, 0, 0)));
    EXPECT_EQ(SizeOfFile(path), -1);
}

TEST_F(DataFilesTest, BarFilesAreReadFromTheTail) {
    DatafilesBytes file;
    for (int i = 0; i < 800; ++i) {
        Bar b{};
        b.time = 1000u + static_cast<uint32_t>(i);
        b.close = i;
        file += Raw(b);
    }
    WriteFileBytes("..\\data\\SQS\\min5\\CU1501.mi2", file + "tail");
    // The limit counts buffer slots, of which 270 + 16 = 286 stay free behind the bars. So 1000
    // leaves 714 and skips the oldest 800 - 714 = 86, 286 leaves none, and 287 leaves just the
    // newest bar, 799. A limit of 0 means no limit.
    struct Case {
        int limit;
        int want;
        int firstClose;
    } cases[] = {{0, 800, 0}, {1000, 714, 86}, {200, 0, -1}, {286, 0, -1}, {287, 1, 799}};
    for (const auto& c : cases) {
        // A null pointer makes the reader allocate the block; the caller then owns it and releases
        // it with GuardedFree.
        KLINE_REC* buf = nullptr;
        int count = -1;
        ASSERT_TRUE(ReadBarFile(*m, buf, "CU1501", count, kBarMin5, c.limit)) << c.limit;
        ASSERT_NE(buf, nullptr);
        EXPECT_EQ(count, c.want) << c.limit;
        EXPECT_GE(GuardedSize(buf), (count + 270 + 16) * 48);
        if (c.want > 0) {
            EXPECT_EQ(reinterpret_cast<Bar*>(buf)[0].close, c.firstClose) << c.limit;
        }
        GuardedFree(buf);
    }
    // A buffer handed in takes the newest bars that fit in it, and no more.
    KLINE_REC* small = static_cast<KLINE_REC*>(GuardedAlloc(10 * 48));
    int got = -1;
    // No size is passed, so the reader has to take it from the guarded block: 480 / 48 = 10 bars,
    // starting at 800 - 10 = 790.
    ASSERT_TRUE(ReadBarFile(*m, small, "CU1501", got, kBarMin5, 0));
    EXPECT_EQ(got, 10);
    EXPECT_EQ(reinterpret_cast<Bar*>(small)[0].close, 790);
    EXPECT_TRUE(GuardedIntact(small));
    GuardedFree(small);
    // No file: an empty buffer for the current day; another kind: false.
    KLINE_REC* buf = nullptr;
    int count = -1;
    ASSERT_TRUE(ReadBarFile(*m, buf, "CU1501", count, kBarMin1, 0));
    EXPECT_EQ(count, 0);
    // 768 is 16 x 48, so this is again room for 286 bars, 13728 bytes.
    EXPECT_EQ(GuardedSize(buf), 270 * 48 + 768);
    EXPECT_FALSE(ReadBarFile(*m, buf, "CU1501", count, 5, 0));
    EXPECT_FALSE(ReadBarFile(*m, buf, "..\\x", count, kBarMin1, 0) && count != 0);
    GuardedFree(buf);
}

TEST_F(DataFilesTest, DayRecordLookup) {
    DatafilesBytes file;
    for (int i = 0; i < 9; ++i) {
        Bar b{};
        b.time = 5000u + 10u * static_cast<uint32_t>(i);
        b.open = 100 + i;
        b.close = 200 + i;
        file += Raw(b);
    }
    WriteFileBytes("..\\data\\SQS\\day\\CU1501.da2", file);
    Bar out[2];
    // The fill pattern reveals which fields get written. Slot 1 receives the bar found and slot 0
    // the previous close; the first bar has no predecessor, so its own open of 100 is used there.
    std::memset(out, 0x7f, sizeof out);
    auto* recs = reinterpret_cast<KLINE_REC*>(out);
    ASSERT_TRUE(ReadDayRecords(0, "CU1501", PACKED_DATETIME::FromValue(5000), recs));
    EXPECT_EQ(+out[1].open, 100);
    EXPECT_EQ(+out[0].close, 100);   // the first bar's open
    EXPECT_EQ(+out[0].settle, 100);
    EXPECT_EQ(+out[0].high, 0x7f7f7f7f);  // other fields left alone
    // With an earlier bar on file, slot 0 takes its close: for i = 4 the time is 5040, the bar
    // closes at 204 and the one before it at 203.
    for (int i : {1, 4, 8}) {
        ASSERT_TRUE(ReadDayRecords(0, "CU1501", PACKED_DATETIME::FromValue(5000u + 10u * i), recs));
        EXPECT_EQ(+out[1].close, 200 + i);
        EXPECT_EQ(+out[0].close, 199 + i);
    }
    // 5005 lies between two bars and 9000 past the last, so only an exact time matches, not the
    // nearest bar.
    EXPECT_FALSE(ReadDayRecords(0, "CU1501", PACKED_DATETIME::FromValue(5005), recs));
    EXPECT_FALSE(ReadDayRecords(0, "CU1501", PACKED_DATETIME::FromValue(9000), recs));
    EXPECT_FALSE(ReadDayRecords(0, "", PACKED_DATETIME::FromValue(5000), recs));
    EXPECT_FALSE(ReadDayRecords(0, "CU1501", PACKED_DATETIME::FromValue(5000), nullptr));
}

TEST_F(DataFilesTest, CodesAndSuffixesThatAreNoPlainPathPartGiveNoPath) {
    // The code becomes part of a path, so separators, a drive colon, dot-dot and an empty code
    // each yield an empty path rather than one leading elsewhere.
    for (const char* code : {"..", "..\\x", "a/b", "c:d", ""})
        EXPECT_EQ(ContractFilePath(*m, code, "tick", "tk1"), "") << code;
    EXPECT_EQ(ContractFilePath(*m, "CU1501", "tick", "tk1"), "..\\data\\SQS\\tick\\CU1501.tk1");
    EXPECT_EQ(HisTrendPath(*m, "CU1501", DatafilesAt(2026, 1, 2, 0, 0)),
              "..\\data\\SQS\\htrend\\CU1501\\2026-01-02.ot4");
    // The market's file suffix comes from the server as well and ends a file name.
    const std::string suffix = m->marketInfo.suffix;
    for (const char* bad : {"\\..", "/x", "a:b", "..", "*"}) {
        std::snprintf(m->marketInfo.suffix, sizeof m->marketInfo.suffix, "%s", bad);
        EXPECT_EQ(MarketFilePath(*m, "nametbl"), "") << bad;
    }
    // With the old suffix back, the same base name gives a path again, so the failures above rest
    // on the suffix alone.
    std::snprintf(m->marketInfo.suffix, sizeof m->marketInfo.suffix, "%s", suffix.c_str());
    EXPECT_EQ(MarketFilePath(*m, "nametbl"), "..\\data\\SQS\\nametbl." + suffix);
}

}  // namespace
