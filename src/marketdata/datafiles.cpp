/*
 * Builds the paths of the market data files below the data root and reads ticks, trends, bars,
 * name tables and day records from them. A market or contract name that cannot be joined into a
 * path gives an empty path, which the readers treat like a missing file. Today's tick and trend
 * files are opened through one helper that deletes stale ones, so even a count can remove a file;
 * a damaged historical trend file is cut to zero length instead. Where a reader takes a count by
 * reference, it generally goes in as the buffer's room in records and comes back as the number
 * delivered. The market's member functions at the end forward to the free functions.
 */
#include "marketdata/datafiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "marketdata/codemap.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "win/fileapi.h"

// Relative prefix: DeleteFileA receives such paths as they stand, so the process's working
// directory decides which data tree is touched.
const char kDataRoot[] = "..\\";

namespace {

constexpr uint32_t kSeekFailed = 0xFFFFFFFFu;

// Closes a file handle at scope end.
struct FileCloser {
    // Owned from construction on: a function that sets up a FileCloser must not close the handle
    // itself, and may return from any point.
    int fd;
    ~FileCloser() {
        if (fd != kNoFile) FileClose(fd);
    }
};

// Tests against contractCount, the entries in use, not against the table's capacity. The null test
// covers a market whose table is not allocated.
bool ContractValid(const TMarketData& m, unsigned c) {
    return m.contracts != nullptr && c < m.contractCount;
}

// A contract code as a path part; "" when it may not be joined into a path.
std::string PathCode(const char* code) {
    if (code == nullptr) return {};
    // strnlen stops at 20 bytes, so a code that fills its field without a terminator is not read
    // past that length.
    std::string s(code, strnlen(code, 20));
    return SafePathComponent(s, 20) ? s : std::string();
}

// The code of contract c; "" (no path) for an index outside the table.
const char* CodeOf(const TMarketData& m, unsigned c) {
    // The empty string travels on: ContractFilePath turns it into an empty path, and OpenFresh
    // answers that with kNoFile. This is why the tick and trend path helpers need no index check
    // of their own.
    return ContractValid(m, c) ? m.contracts[c].code : "";
}

bool ShortNameOk(const TMarketData& m) {
    return SafePathComponent(m.ShortName(), sizeof(m.marketInfo.shortName) - 1);
}

// Whole records of `size` bytes after a header of `head` bytes.
int RecordsIn(uint32_t fileSize, int head, int size) {
    // Compared before subtracting, because the unsigned difference would wrap for a file shorter
    // than its header. The division drops a partly written last record: with a 16-byte header and
    // 32-byte records, for example, 100 bytes give 84 / 32 = 2.
    if (fileSize <= static_cast<uint32_t>(head)) return 0;
    return static_cast<int>((fileSize - static_cast<uint32_t>(head)) / static_cast<uint32_t>(size));
}

// Opens a tick or trend file of today for reading. A file whose header is not of the market
// clock's day, or (status 0 or 2) was started before the opening minute, or whose header
// time is out of range, is deleted instead (*purged set). A file too short for its header is
// opened all the same: it holds no record.
int OpenFresh(TMarketData& m, const std::string& path, bool* purged = nullptr) {
    // Cleared first, so that the early returns for an empty path or a missing file report no
    // purge.
    if (purged) *purged = false;
    if (path.empty()) return kNoFile;
    int fd = FileOpen(path.c_str(), "rb");
    if (fd == kNoFile) return kNoFile;
    CDateTime head{};
    // FileRead's result is compared as a byte count, not a record count; the readers below divide
    // it by the record size for the same reason.
    bool whole = FileRead(fd, &head, sizeof head, 1) == sizeof head;
    // A header time outside a session day (hour 0-47, minute 0-59) is damage: stale too.
    bool timeOk = head.hour >= 0 && head.hour <= 47 && head.minute >= 0 && head.minute <= 59;
    // A header that could not be read whole is not judged at all. Example for status 0 or 2: with
    // openMinute 540, a header time of 8:50 is minute 530 and makes the file stale, while 9:00 is
    // minute 540 and keeps it.
    bool stale = whole && (!timeOk || !head.IsSameDay(m.clock) ||
                           (m.IsStatus0Or2() && head.hour * 60 + head.minute < m.marketInfo.openMinute));
    // The file position is now just behind the CDateTime that was read, not at the records, so a
    // caller must seek before it reads.
    if (!stale) return fd;
    // Closed before the delete, since Windows can refuse to delete a file that still has an open
    // handle.
    FileClose(fd);
    win::DeleteFileA(path.c_str());
    if (purged) *purged = true;
    return kNoFile;
}

// Opens the file merely for the side effect of OpenFresh. A missing file, a fresh one and one too
// short for its header all give false.
bool PurgeStale(TMarketData& m, const std::string& path) {
    bool purged = false;
    int fd = OpenFresh(m, path, &purged);
    if (fd != kNoFile) FileClose(fd);
    return purged;
}

std::string TickPath(const TMarketData& m, unsigned c, const char* ext) {
    return ContractFilePath(m, CodeOf(m, c), "tick", ext);
}

std::string TrendPath(const TMarketData& m, unsigned c) {
    return ContractFilePath(m, CodeOf(m, c), "trend", "tr4");
}

// Gives 0 alike for a missing file, one just purged and one that holds just its header; the caller
// cannot tell them apart.
int CountAfterPurge(TMarketData& m, const std::string& path, int head, int size) {
    int fd = OpenFresh(m, path);
    if (fd == kNoFile) return 0;
    int n = RecordsIn(FileSize(fd), head, size);
    FileClose(fd);
    return n;
}

// On entry count is the buffer's room in records, on success the number read. Each failure returns
// before count is assigned, so the caller's value survives. A file without records is a success
// with count 0.
bool ReadTicks(TMarketData& m, void* buffer, unsigned c, int& count, const char* ext) {
    if (buffer == nullptr || !ContractValid(m, c)) return false;
    int fd = OpenFresh(m, TickPath(m, c, ext));
    if (fd == kNoFile) return false;
    FileCloser closer{fd};
    // A negative count is taken as no room; otherwise it would become a huge size_t in the read.
    int n = std::min(RecordsIn(FileSize(fd), kTickHeaderSize, kTickRecordSize), std::max(count, 0));
    if (FileSeek(fd, kTickHeaderSize, win::FILE_BEGIN) == kSeekFailed) return false;
    uint32_t got = n > 0 ? FileRead(fd, buffer, kTickRecordSize, static_cast<size_t>(n)) : 0;
    // Taken from the bytes delivered, so a short read lowers the count and a partial record at the
    // end is not reported.
    count = static_cast<int>(got / kTickRecordSize);
    return true;
}

}  // namespace

// ---- paths ----------------------------------------------------------------------------------

std::string MarketFilePath(const TMarketData& m, const char* file) {
    // The suffix comes with the market information as the short name does: the end of a name.
    if (!ShortNameOk(m) || (m.Suffix()[0] && !SafePathComponent(m.Suffix(), sizeof(m.marketInfo.suffix) - 1)))
        return {};
    char buf[300];
    // Market short name SH, file real and suffix abc give ..\data\SH\real.abc. An empty suffix is
    // accepted and leaves the name ending in a dot.
    std::snprintf(buf, sizeof buf, "%sdata\\%s\\%s.%s", kDataRoot, m.ShortName(), file, m.Suffix());
    return buf;
}

// The code and the short name are checked because they come from market data; folder and ext are
// fixed strings in this file's calls. Code 600000 with folder min1 and ext m12 gives
// ..\data\SH\min1\600000.m12 for a market named SH.
std::string ContractFilePath(const TMarketData& m, const char* code, const char* folder,
                             const char* ext) {
    std::string pc = PathCode(code);
    if (pc.empty() || !ShortNameOk(m)) return {};
    char buf[300];
    std::snprintf(buf, sizeof buf, "%sdata\\%s\\%s\\%s.%s", kDataRoot, m.ShortName(), folder,
                  pc.c_str(), ext);
    return buf;
}

// One folder per contract, with one file per day inside; ClearHisTrend removes the folder as a
// whole.
std::string HisTrendFolder(const TMarketData& m, const char* code) {
    std::string pc = PathCode(code);
    if (pc.empty() || !ShortNameOk(m)) return {};
    char buf[300];
    std::snprintf(buf, sizeof buf, "%sdata\\%s\\htrend\\%s", kDataRoot, m.ShortName(), pc.c_str());
    return buf;
}

std::string HisTrendPath(const TMarketData& m, const char* code, const CDateTime& day) {
    std::string folder = HisTrendFolder(m, code);
    if (folder.empty()) return {};
    // Larger than the folder's buffer: a folder of at most 299 characters, 15 for a backslash and
    // a name like 2024-03-05.ot4, and the terminator make 315.
    char buf[340];
    std::snprintf(buf, sizeof buf, "%s\\%04d-%02d-%02d.ot4", folder.c_str(), day.year, day.month,
                  day.day);
    return buf;
}

std::string BarFilePath(const TMarketData& m, const char* code, int kind) {
    switch (kind) {
        case kBarMin1: return ContractFilePath(m, code, "min1", "m12");
        case kBarMin5: return ContractFilePath(m, code, "min5", "mi2");
        case kBarMin60: return ContractFilePath(m, code, "min60", "hr2");
        case kBarDay: return ContractFilePath(m, code, "day", "da2");
        default: return {};
    }
}

PACKED_DATETIME TickTimeToPackedTime(const TickRecord& tick) {
    // Calls the two-argument overload, which fills its first parameter; the different argument
    // list keeps this from being a recursion.
    PACKED_DATETIME out = PACKED_DATETIME::FromValue(0);
    ::TickTimeToPackedTime(out, PACKED_TICKTIME::FromValue(tick.time));
    return out;
}

// ---- contract table -------------------------------------------------------------------------

bool LoadNameTable(TMarketData& m) {
    // Returning false here or for a missing file leaves the current table and its count as they
    // were. An empty file, in contrast, succeeds and leaves a table of 0 contracts.
    if (m.contracts == nullptr) return false;
    std::string path = MarketFilePath(m, "nametbl");
    int fd = path.empty() ? kNoFile : FileOpen(path.c_str(), "rb");
    if (fd == kNoFile) return false;
    // Limited to the table's capacity, so a longer file cannot write past the contracts array.
    int n = std::min<int>(m.capacity, static_cast<int>(FileSize(fd) / sizeof(IDS)));
    uint32_t got = n > 0 ? FileRead(fd, m.contracts, sizeof(IDS), static_cast<size_t>(n)) : 0;
    FileClose(fd);
    n = static_cast<int>(got / sizeof(IDS));
    m.contractCount = static_cast<uint16_t>(n);
    ClearMappedCodeCache();  // cached mappings point into the table just replaced
    for (int i = 0; i < n; ++i) {
        // Market and contract index are set from the position in the table, whatever the file
        // held, so that a record's handle leads back to the record itself.
        IDS& ids = m.contracts[i];
        ids.marketIndex = m.marketIndex;
        ids.contractIndex = static_cast<uint16_t>(i);
        // Terminated before trimming, because TrimRight gets just the pointer and needs an end to
        // the text.
        ids.code[sizeof ids.code - 1] = 0;
        ids.name[sizeof ids.name - 1] = 0;
        TrimRight(ids.code);
        TrimRight(ids.name);
    }
    // The codes have changed by reading and trimming, so an index built over the old ones must not
    // be used for lookups.
    m.InvalidateCodeIndex();
    // The two tables run in parallel: extended name i belongs to contract i, hence the same n. A
    // missing second file does not fail the load.
    if (m.extNames != nullptr && n > 0) {
        std::string ext = MarketFilePath(m, "nametble");
        int fe = ext.empty() ? kNoFile : FileOpen(ext.c_str(), "rb");
        // Codes the file does not hold stay empty, not those of the table read before.
        std::memset(static_cast<void*>(m.extNames), 0, sizeof(EXTNAME) * static_cast<size_t>(n));
        if (fe != kNoFile) {
            FileRead(fe, m.extNames, sizeof(EXTNAME), static_cast<size_t>(n));
            FileClose(fe);
            for (int i = 0; i < n; ++i) m.extNames[i].code[sizeof(EXTNAME) - 1] = 0;
        }
    }
    ApplyShortNames(m);
    return true;
}

// Returns how many of the two files were accepted, 0 to 2. The name table has to be loaded first:
// contractCount limits the records read, so with 0 contracts nothing is filled.
int LoadOfflineTables(TMarketData& m) {
    int read = 0;
    auto load = [&](const char* name, void* records, size_t size) {
        if (records == nullptr) return;
        std::string path = MarketFilePath(m, name);
        int fd = path.empty() ? kNoFile : FileOpen(path.c_str(), "rb");
        if (fd == kNoFile) return;
        uint32_t fs = FileSize(fd);
        // A size that is not a whole multiple of the record means another layout or a cut file,
        // and the table keeps its content. An empty file passes this test and is counted.
        if (fs % size == 0) {
            size_t n = std::min<size_t>(fs / size, m.contractCount);
            if (n > 0) FileRead(fd, records, size, n);
            ++read;
        }
        FileClose(fd);
    };
    load("real", m.realData, sizeof(REALDATA));
    load("Finance", m.financeData, sizeof(FINANCEDATA));
    return read;
}

// ---- tick and trend files -------------------------------------------------------------------

bool PurgeStaleTk1(TMarketData& m, unsigned c) { return PurgeStale(m, TickPath(m, c, "tk1")); }
bool PurgeStaleNt2(TMarketData& m, unsigned c) { return PurgeStale(m, TickPath(m, c, "nt2")); }
bool PurgeStaleTrend(TMarketData& m, unsigned c) { return PurgeStale(m, TrendPath(m, c)); }

int GetTk1Count(TMarketData& m, unsigned c) {
    return CountAfterPurge(m, TickPath(m, c, "tk1"), kTickHeaderSize, kTickRecordSize);
}
int GetNt2Count(TMarketData& m, unsigned c) {
    return CountAfterPurge(m, TickPath(m, c, "nt2"), kTickHeaderSize, kTickRecordSize);
}
int GetTrendCount(TMarketData& m, unsigned c) {
    return CountAfterPurge(m, TrendPath(m, c), kTrendHeaderSize, kTrendRecordSize);
}

bool ReadTk1(TMarketData& m, void* buffer, unsigned c, int& count) {
    return ReadTicks(m, buffer, c, count, "tk1");
}
bool ReadNt2(TMarketData& m, void* buffer, unsigned c, int& count) {
    return ReadTicks(m, buffer, c, count, "nt2");
}

// With a null buffer just the header and the count are delivered, the count still limited by the
// value passed in. An index outside the table needs no check here, as it yields an empty path.
bool ReadTrend(TMarketData& m, void* buffer, unsigned c, int& count, TrendFileHeader* header) {
    int fd = OpenFresh(m, TrendPath(m, c));
    if (fd == kNoFile) return false;
    FileCloser closer{fd};
    uint32_t size = FileSize(fd);
    // OpenFresh lets a file through that is too short for its header, so that case is rejected
    // here.
    if (size < static_cast<uint32_t>(kTrendHeaderSize)) return false;
    // Back to the start, since OpenFresh has already consumed the first part of the header.
    if (FileSeek(fd, 0, win::FILE_BEGIN) == kSeekFailed) return false;
    count = std::min(RecordsIn(size, kTrendHeaderSize, kTrendRecordSize), std::max(count, 0));
    TrendFileHeader head{};
    if (FileRead(fd, &head, sizeof head, 1) != sizeof head) return false;
    if (header) *header = head;
    if (buffer != nullptr && count > 0) {
        // There is no seek between header and records: this relies on TrendFileHeader being
        // exactly kTrendHeaderSize bytes long.
        uint32_t got = FileRead(fd, buffer, kTrendRecordSize, static_cast<size_t>(count));
        count = static_cast<int>(got / kTrendRecordSize);
    }
    return true;
}

bool ReadHisTrend(TMarketData& m, unsigned c, const CDateTime& day, void* buffer, int& count,
                  int32_t& refPrice, TrendFileHeader* header) {
    // Needed apart from the path, because the contract's record is used below to choose the
    // reference price.
    if (!ContractValid(m, c)) return false;
    std::string path = HisTrendPath(m, CodeOf(m, c), day);
    if (path.empty()) return false;
    // Opened for writing too, because damaged() truncates through this handle.
    int fd = FileOpen(path.c_str(), "r+b");
    if (fd == kNoFile) return false;
    FileCloser closer{fd};
    uint32_t size = FileSize(fd);
    TrendFileHeader head{};
    // Leaves an empty file in place of the damaged one. A later call finds it shorter than the
    // header and fails again, until the file is written anew.
    auto damaged = [&] {
        FileTruncate(fd, 0);
        return false;
    };
    if (size < static_cast<uint32_t>(kTrendHeaderSize) ||
        (size - kTrendHeaderSize) % kHisTrendRecordSize != 0)
        return damaged();
    if (FileRead(fd, &head, sizeof head, 1) != sizeof head) return damaged();
    // refPrice and the header are set before the records are read, so they may hold new values
    // even when the function then returns false.
    refPrice = static_cast<int32_t>(IsSettlementPriceCategory(&m.contracts[c]) ? head.prevSettle
                                                                               : head.prevClose);
    if (header) *header = head;
    int n = static_cast<int>((size - kTrendHeaderSize) / kHisTrendRecordSize);
    // Without a buffer the incoming count is ignored and the full number of records comes back, so
    // a caller can ask for the size first.
    if (buffer != nullptr) n = std::min(n, std::max(count, 0));  // the buffer's room
    if (buffer != nullptr && n > 0) {
        if (FileRead(fd, buffer, kHisTrendRecordSize, static_cast<size_t>(n)) !=
            static_cast<uint32_t>(n) * kHisTrendRecordSize)
            return damaged();
    }
    count = n;
    if (buffer != nullptr && (m.marketInfo.marketType == 1 || m.marketInfo.marketType == 5)) {
        auto* recs = static_cast<HisTrendRecord*>(buffer);
        int first = -1;
        for (int i = 0; i < n; ++i) {
            if (recs[i].volume > 0.00001) {
                first = i;
                break;
            }
        }
        // Carries the open interest of the first traded minute back over the untraded ones before
        // it. With volumes 0, 0, 5 and open interest 900 in the third record, first is 2 and
        // records 1 and 0 both become 900. If no record has volume, first stays -1 and the loop
        // does not run.
        for (int i = first - 1; i >= 0; --i) recs[i].openInterest = recs[i + 1].openInterest;
    }
    return true;
}

bool ClearHisTrend(TMarketData& m, unsigned c) {
    std::string folder = HisTrendFolder(m, CodeOf(m, c));
    // An unusable code or short name must stop here, before an empty path reaches the recursive
    // delete.
    if (folder.empty()) return false;
    return RemoveDirTree(folder.c_str());
}

// ---- bar and day files ----------------------------------------------------------------------

bool ReadBarFile(TMarketData& m, KLINE_REC*& buffer, const char* code, int& count, int kind,
                 int limit) {
    std::string path = BarFilePath(m, code, kind);
    // An unknown kind is refused before count or buffer is touched.
    if (kind != kBarMin1 && kind != kBarMin5 && kind != kBarMin60 && kind != kBarDay) return false;
    count = 0;
    // Bars kept free behind the history: the longest trading day plus 16.
    const int room = m.longestDay + 16;
    int fd = path.empty() ? kNoFile : FileOpen(path.c_str(), "rb");
    if (fd == kNoFile) {
        // A missing file is not an error: the caller gets an empty buffer with room for a day's
        // bars and count 0. The buffer comes from the guarded heap and belongs to the caller.
        if (buffer == nullptr)
            buffer = static_cast<KLINE_REC*>(GuardedAlloc(m.longestDay * kBarRecordSize + 768));
        return buffer != nullptr;
    }
    FileCloser closer{fd};
    // Bar files have no header, so the size divides directly into records.
    int n = static_cast<int>(FileSize(fd) / kBarRecordSize);
    int r = n;
    // The limit covers history and free room together. With longestDay 240 the room is 256, and a
    // limit of 15000 reads at most 14744 bars; a limit below 256 reads none. Limit 0 reads the
    // whole file.
    if (limit != 0) r = std::clamp(limit - room, 0, n);
    if (buffer == nullptr) {
        // Computed in 64 bits so that the size test sees the true product, not one that has
        // overflowed an int.
        int64_t bytes = static_cast<int64_t>(r + room) * kBarRecordSize;
        if (bytes > 0x7FFFFFFF) return false;
        buffer = static_cast<KLINE_REC*>(GuardedAlloc(static_cast<int>(bytes)));
        if (buffer == nullptr) return false;
    }
    // A buffer handed in (from the guarded heap) takes the newest bars that fit in it.
    r = std::min(r, GuardedSize(buffer) / kBarRecordSize);
    if (r > 0) {
        // Skips the oldest bars: of 1000 in the file with r = 300, reading starts at bar 700. A
        // failure here leaves a newly allocated buffer with the caller, who has to free it
        // although the result is false.
        if (FileSeek(fd, (n - r) * kBarRecordSize, win::FILE_BEGIN) == kSeekFailed) return false;
        uint32_t got = FileRead(fd, buffer, kBarRecordSize, static_cast<size_t>(r));
        r = static_cast<int>(got / kBarRecordSize);
    }
    count = r;
    return true;
}

bool ReadTrendHeader(TMarketData& m, const char* code, const CDateTime& day,
                     TrendFileHeader* header) {
    if (header == nullptr || code == nullptr || *code == 0) return false;
    // For the market's current day the live trend file comes first; if it is missing or too short,
    // the search goes on to the historical file of the same date. The live file is opened
    // directly, not through OpenFresh, so asking for a header does not delete it.
    if (day.year == m.clock.year && day.month == m.clock.month && day.day == m.clock.day) {
        std::string path = ContractFilePath(m, code, "trend", "tr4");
        int fd = path.empty() ? kNoFile : FileOpen(path.c_str(), "rb");
        if (fd != kNoFile) {
            bool ok = FileRead(fd, header, sizeof *header, 1) == sizeof *header;
            FileClose(fd);
            if (ok) return true;
        }
    }
    int c = m.FindContractIndex(code);
    if (c < 0) return false;
    int count = 0;
    int32_t ref = 0;
    // The null buffer limits the read to the header; count and reference price are discarded.
    return ReadHisTrend(m, static_cast<unsigned>(c), day, nullptr, count, ref, header);
}

// out must have room for two bars: the one before the date goes to the first, the bar of the date
// to the second. The search relies on the file being in ascending order of packed time.
bool FindDayRecords(TMarketData& m, const char* code, PACKED_DATETIME date, KLINE_REC* out) {
    if (out == nullptr) return false;
    std::string path = BarFilePath(m, code, kBarDay);
    int fd = path.empty() ? kNoFile : FileOpen(path.c_str(), "rb");
    if (fd == kNoFile) return false;
    FileCloser closer{fd};
    int n = static_cast<int>(FileSize(fd) / kBarRecordSize);
    if (n <= 0) return false;
    const uint32_t key = date.Value();
    uint8_t rec[kBarRecordSize];
    auto readAt = [&](int i, uint8_t* dst) {
        return FileSeek(fd, i * kBarRecordSize, win::FILE_BEGIN) != kSeekFailed &&
               FileRead(fd, dst, kBarRecordSize, 1) == static_cast<uint32_t>(kBarRecordSize);
    };
    // Binary search over the times, read record by record: only the touched records are read.
    int lo = 0, hi = n - 1, found = -1;
    // Halves the range at each read, so 1000 bars take at most 10 reads.
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (!readAt(mid, rec)) return false;
        uint32_t t;
        // The packed time is the first 4 bytes of a bar; memcpy reads it from the byte buffer
        // without any alignment demand.
        std::memcpy(&t, rec, 4);
        if (t == key) {
            found = mid;
            break;
        }
        if (t < key) lo = mid + 1;
        else hi = mid - 1;
    }
    // Just an exact match counts; a date between two bars does not fall back to a neighbour.
    if (found < 0) return false;
    auto* slots = reinterpret_cast<uint8_t*>(out);
    std::memcpy(slots + kBarRecordSize, rec, kBarRecordSize);
    if (found > 0) {
        if (!readAt(found - 1, slots)) return false;
    } else {
        // No earlier bar exists, so the first bar's open stands in as previous close and
        // settlement. The other bytes of the first slot are not written and keep what the caller
        // put there.
        std::memcpy(slots + 4, rec + 8, 4);   // close = open of the first bar
        std::memcpy(slots + 36, rec + 8, 4);  // settlement likewise
    }
    return true;
}

// ---- by handle or market index ----------------------------------------------------------------

bool ClearHisTrend(const STKPTR& stk) {
    // Resolves the market from the handle; an unknown market index gives false and deletes
    // nothing.
    TMarketData* m = FindMarket(stk.marketIndex);
    return m != nullptr && ClearHisTrend(*m, stk.contractIndex);
}

bool ReadDayRecords(unsigned marketIndex, const char* code, PACKED_DATETIME date, KLINE_REC* out) {
    TMarketData* m = FindMarket(marketIndex);
    if (out == nullptr || code == nullptr || *code == 0 || m == nullptr) return false;
    return FindDayRecords(*m, code, date, out);
}

bool ReadTrendHeader(unsigned marketIndex, const char* code, const CDateTime& day,
                     TrendFileHeader* header) {
    TMarketData* m = FindMarket(marketIndex);
    if (header == nullptr || code == nullptr || *code == 0 || m == nullptr) return false;
    return ReadTrendHeader(*m, code, day, header);
}

// ---- the readers as members of the market ----------------------------------------------------

bool TMarketData::LoadNameTable() { return ::LoadNameTable(*this); }
// The leading :: is required in these forwarders: inside a member the plain name finds the member
// first and hides the free function.
bool TMarketData::PurgeStaleTk1(unsigned c) { return ::PurgeStaleTk1(*this, c); }
bool TMarketData::PurgeStaleNt2(unsigned c) { return ::PurgeStaleNt2(*this, c); }
bool TMarketData::PurgeStaleTrend(unsigned c) { return ::PurgeStaleTrend(*this, c); }
int TMarketData::GetTk1Count(unsigned c) { return ::GetTk1Count(*this, c); }
int TMarketData::GetNt2Count(unsigned c) { return ::GetNt2Count(*this, c); }
int TMarketData::GetTrendCount(unsigned c) { return ::GetTrendCount(*this, c); }
bool TMarketData::ReadTk1(void* buffer, unsigned c, int& count) { return ::ReadTk1(*this, buffer, c, count); }
bool TMarketData::ReadNt2(void* buffer, unsigned c, int& count) { return ::ReadNt2(*this, buffer, c, count); }
bool TMarketData::ReadTrend(void* buffer, unsigned c, int& count, TrendFileHeader* header) {
    return ::ReadTrend(*this, buffer, c, count, header);
}
bool TMarketData::ReadHisTrend(unsigned c, const CDateTime& day, void* buffer, int& count, int32_t& refPrice,
                               TrendFileHeader* header) {
    return ::ReadHisTrend(*this, c, day, buffer, count, refPrice, header);
}
bool TMarketData::ClearHisTrend(unsigned c) { return ::ClearHisTrend(*this, c); }
// buffer is passed on by reference, so a buffer allocated by the free function reaches the caller,
// who then owns it.
bool TMarketData::ReadBarFile(KLINE_REC*& buffer, const char* code, int& count, int kind, int limit) {
    return ::ReadBarFile(*this, buffer, code, count, kind, limit);
}
bool TMarketData::ReadTrendHeader(const char* code, const CDateTime& day, TrendFileHeader* header) {
    return ::ReadTrendHeader(*this, code, day, header);
}
bool TMarketData::FindDayRecords(const char* code, PACKED_DATETIME date, KLINE_REC* out) {
    return ::FindDayRecords(*this, code, date, out);
}
