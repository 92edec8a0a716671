// Data request senders of the quote/info client.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "marketdata/barbuild.h"
#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/requestqueue.h"
#include "public/refermgr.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace {

// The contract of a request when the user may see its market's category; else null.
const IDS* PermittedContract(unsigned market, unsigned contract, const TMarketData** outMarket) {
    // Both limits are checked before the table is indexed, and a null slot counts as no market.
    // *outMarket is written only on success, so a caller must return on null before it uses the
    // market.
    if (market >= g_MarketCount || market >= 256 || !g_Markets[market]) return nullptr;
    const TMarketData& m = *g_Markets[market];
    const IDS* ids = m.GetIds(contract);
    if (!ids || !HasMarketRight(market, ids->category)) return nullptr;
    *outMarket = &m;
    return ids;
}

// The record starts zeroed, so a field its sender does not set goes out as 0; RequestHistory
// relies on this when it has no bars to continue from. The requester number travels in the pointer
// field as a plain integer and must not be dereferenced.
InfoRequest Request(uint8_t kind, unsigned market, const IDS& ids, uint32_t requester) {
    InfoRequest r{};
    r.kind = kind;
    r.market = static_cast<uint16_t>(market);
    // Copies the smaller of the two sizes, so neither array is overrun. The last byte is then
    // forced to zero because a code that fills the array would otherwise have no terminator.
    std::memcpy(r.code, ids.code, sizeof ids.code < sizeof r.code ? sizeof ids.code : sizeof r.code);
    r.code[sizeof r.code - 1] = '\0';
    r.target = reinterpret_cast<const void*>(uintptr_t{requester});
    return r;
}

// Size of a file, -1 when it cannot be opened.
int64_t FileSizeOf(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return -1;
    const win::DWORD size = win::GetFileSize(h, nullptr);
    win::CloseHandle(h);
    // Failure becomes -1, so the callers can take any size from 0 up, an empty file included, as
    // proof that the file exists.
    return size == win::INVALID_FILE_SIZE ? -1 : int64_t{size};
}

// Succeeds only when all size bytes arrive. ReadFile also reports success at the end of a file
// with fewer bytes, so the count is compared to turn a file shorter than its head into a failure.
bool ReadHead(const std::string& path, void* head, size_t size) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    win::DWORD got = 0;
    const bool ok = win::ReadFile(h, head, static_cast<win::DWORD>(size), &got, nullptr) && got == size;
    win::CloseHandle(h);
    return ok;
}

bool ReadAt(const std::string& path, int64_t offset, void* out, size_t size) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    win::DWORD got = 0;
    // The offset is passed as a signed 32-bit value, so it must stay below 2 GB. A failed seek
    // stops the chain before anything is read.
    const bool ok = win::SetFilePointer(h, static_cast<win::LONG>(offset), nullptr, win::FILE_BEGIN) !=
                        win::INVALID_SET_FILE_POINTER &&
                    win::ReadFile(h, out, static_cast<win::DWORD>(size), &got, nullptr) && got == size;
    win::CloseHandle(h);
    return ok;
}

bool SameDate(const CDateTime& a, const CDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// A tick or trend file's head of the market's current day: the market clock when the file was
// started, in session time (a night market's hours after midnight count on from 24, up to 47).
// A time that clock cannot show is a bad head: the file is dropped and its data asked again.
bool GoodHead(const CDateTime& started, const TMarketData& m) {
    return started.hour >= 0 && started.hour <= 47 && started.minute >= 0 && started.minute <= 59 &&
           SameDate(started, m.clock);
}

// Bytes in front of the first trend record; record i therefore starts at 49 + i *
// kTrendRecordSize.
constexpr int64_t kTrendHeadSize = 49;

// Whether a file was last written on the market's trading day: its time in the market's zone
// and session convention, moved back to a trading day when it lies before the open.
bool WrittenOnTradingDay(const TMarketData& m, const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    win::FILETIME ft{};
    const bool got = win::GetFileTime(h, nullptr, nullptr, &ft) != 0;
    win::CloseHandle(h);
    win::SYSTEMTIME st{};
    if (!got || !win::FileTimeToSystemTime(&ft, &st)) return false;
    const PACKED_DATETIME base = PACKED_DATETIME::Make(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    CDateTime local{};
    local.FromPacked(g_ReferMgr.BaseToMarketTime(m.marketIndex, base));
    CDateTime day = CDateTime::ToSessionTime(local, m.GetFridayNightCutoff(), m.CrossesMidnight(),
                                             m.marketInfo.closeMinute);
    // With an opening minute of 570 (09:30), a file written at 08:10 is at minute 490 and belongs
    // to an earlier trading day. The loop steps back before it tests, so the written date itself
    // is never accepted in this case.
    if (day.hour * 60 + day.minute < m.marketInfo.openMinute) {
        // At most a fortnight back: a calendar without trading days cannot hold the loop.
        for (int i = 0; i < 14; ++i) {
            day.PrevDay();
            if (m.IsTradingDay(day)) break;
        }
    }
    return SameDate(day, m.tradingDate);
}

// Whether the open file was last written on an earlier date than the market's current one
// (its time in the market's zone and session convention); its last-write time in *ft.
bool WrittenBeforeMarketDate(const TMarketData& m, win::HANDLE h, win::FILETIME* ft) {
    win::SYSTEMTIME st{};
    // An unreadable time counts as not stale, so RequestHistory leaves such a file uncut.
    if (!win::GetFileTime(h, nullptr, nullptr, ft) || !win::FileTimeToSystemTime(ft, &st)) return false;
    const PACKED_DATETIME base = PACKED_DATETIME::Make(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
    CDateTime local{};
    local.FromPacked(g_ReferMgr.BaseToMarketTime(m.marketIndex, base));
    const CDateTime day = CDateTime::ToSessionTime(local, m.GetFridayNightCutoff(), m.CrossesMidnight(),
                                                   m.marketInfo.closeMinute);
    // Year, month and day form one number, 5 March 2024 giving 20240305, so a plain comparison
    // orders the dates.
    const int a = day.year * 10000 + day.month * 100 + day.day;
    const int b = m.clock.year * 10000 + m.clock.month * 100 + m.clock.day;
    return a < b;
}

// Clears the time of day, so two bars of one date give equal values whatever their minute.
uint32_t DateOf(uint32_t packed) {
    PACKED_DATETIME t = PACKED_DATETIME::FromValue(packed);
    t.hour = 0;
    t.minute = 0;
    return t.Value();
}

// Borrows like a subtraction: 10:00 becomes 09:59, while 00:00 becomes 23:59 and the date steps
// back as well. A value with a month, day, hour or minute outside the checked ranges is returned
// unchanged.
PACKED_DATETIME MinuteBack(PACKED_DATETIME t) {
    if (t.month == 0 || t.month > 12 || t.day == 0 || t.hour > 23 || t.minute > 59) return t;
    if (t.minute > 0) {
        t.minute = t.minute - 1;
    } else if (t.hour > 0) {
        t.minute = 59;
        t.hour = t.hour - 1;
    } else {
        t.minute = 59;
        t.hour = 23;
        StepBackOneDay(t);
    }
    return t;
}

// Older bars are asked for only while the file holds fewer bars than this.
constexpr int kHistoryKeptBars = 15000;

}  // namespace

// Compares the bar file with the market's trading day and queues at most one request: for the
// latest bars when there is nothing usable on disk, for bars after the last one, or for bars
// before the first one. A stale file first loses its newest bars so that they are fetched again,
// which is why it is opened for writing. When force and older are both set, force wins.
void TNormalClnt::RequestHistory(unsigned market, unsigned contract, bool force, uint8_t chartPeriod, int n,
                                 bool older, uint32_t requester) {
    const TMarketData* m = nullptr;
    const IDS* ids = PermittedContract(market, contract, &m);
    if (!ids) return;
    InfoRequest r = Request(kReqHistory, market, *ids, requester);
    const int kind = HistoryRequestFileKind(chartPeriod, n);
    const bool dayKind = kind == kBarDay;
    r.subKind = kind;
    // Tested before the file is opened, so a repeated call cannot cut the file while its request
    // is still pending.
    if (IsHistoryRequestPending(r.code, market, kind)) return;
    const std::string path = BarFilePath(*m, r.code, kind);
    if (path.empty()) return;

    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, win::FILE_SHARE_READ,
                                     nullptr, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) {
        EnqueueRequest(r);  // no file: the latest bars
        return;
    }
    const win::DWORD size = win::GetFileSize(h, nullptr);
    // The division ignores a partial record at the end, and an unreadable size counts as no bars.
    int64_t bars = size == win::INVALID_FILE_SIZE ? 0 : int64_t{size} / int64_t(sizeof(KLINE_REC));
    win::FILETIME written{};
    const bool stale = WrittenBeforeMarketDate(*m, h, &written);
    if (stale) {
        int64_t keep = bars;
        if (dayKind) {
            // A stale day file gives up its last five bars: 100 bars become 95, and a file of five
            // or fewer is emptied.
            keep = bars > 5 ? bars - 5 : 0;
        } else if (bars > 1) {
            // The tail is 1444 bars at most, just enough to look 1440 bars back from the last one.
            const int64_t want = bars < 1444 ? bars : 1444;
            std::vector<KLINE_REC> tail(static_cast<size_t>(want));
            win::DWORD got = 0;
            if (win::SetFilePointer(h, static_cast<win::LONG>((bars - want) * int64_t(sizeof(KLINE_REC))), nullptr,
                                    win::FILE_BEGIN) != win::INVALID_SET_FILE_POINTER &&
                win::ReadFile(h, tail.data(), static_cast<win::DWORD>(want * sizeof(KLINE_REC)), &got, nullptr) &&
                got == want * sizeof(KLINE_REC)) {
                const uint32_t lastDate = DateOf(tail[size_t(want - 1)].time);
                // A date has 1440 minutes, so if the bar 1440 places before the last still has the
                // same date, there are more bars than one a minute allows and the whole file is
                // given up.
                if (want > 1440 && DateOf(tail[size_t(want - 1 - 1440)].time) == lastDate) {
                    keep = 0;
                } else {
                    // Walks back over the bars of the last date; k ends on the last bar of an
                    // earlier date, or at -1. With 5000 bars of which the last 240 share a date, k
                    // goes from 1443 to 1203 and keep is 5000 - 240 = 4760. If the tail could not
                    // be read, keep still equals bars and nothing is cut.
                    int64_t k = want - 1;
                    while (k >= 0 && DateOf(tail[size_t(k)].time) == lastDate) --k;
                    keep = bars - (want - 1 - k);
                }
            }
        } else {
            keep = 0;
        }
        if (keep != bars) {
            win::SetFilePointer(h, static_cast<win::LONG>(keep * int64_t(sizeof(KLINE_REC))), nullptr,
                                win::FILE_BEGIN);
            // The count follows only a cut that succeeded, so bars keeps matching the file for the
            // reads below.
            if (win::SetEndOfFile(h)) bars = keep;
            // Cutting the file would renew its last-write time. The old time is put back so that
            // the file still counts as stale on the next call if no reply has rewritten it.
            win::SetFileTime(h, nullptr, nullptr, &written);
        }
    }
    KLINE_REC first{}, last{};
    bool haveBars = false;
    if (bars >= 1) {
        win::DWORD got1 = 0, got2 = 0;
        // Each read seeks first because the steps above may have moved the file position. The last
        // bar is needed to continue forward and the first to continue backward, so one failed read
        // discards both.
        haveBars = win::SetFilePointer(h, 0, nullptr, win::FILE_BEGIN) != win::INVALID_SET_FILE_POINTER &&
                   win::ReadFile(h, &first, sizeof first, &got1, nullptr) && got1 == sizeof first &&
                   win::SetFilePointer(h, static_cast<win::LONG>((bars - 1) * int64_t(sizeof(KLINE_REC))), nullptr,
                                       win::FILE_BEGIN) != win::INVALID_SET_FILE_POINTER &&
                   win::ReadFile(h, &last, sizeof last, &got2, nullptr) && got2 == sizeof last;
    }
    win::CloseHandle(h);
    // Reached when the cut emptied the file or a read failed; the request goes out with both
    // params 0, as if there were no file.
    if (!haveBars) {
        EnqueueRequest(r);
        return;
    }
    PACKED_DATETIME nextDay = PACKED_DATETIME::FromValue(DateOf(last.time));
    AddOneDay(nextDay);
    const uint32_t tradingDay =
        PACKED_DATETIME::Make(m->tradingDate.year, m->tradingDate.month, m->tradingDate.day).Value();
    // If the last bar is of the 4th and the trading day is the 6th, the 5th is missing and newer
    // bars are due; with a last bar of the 5th nothing is missing. Without force, a file already
    // written on the market's current date is not asked for again.
    if (force || (nextDay.Value() < tradingDay && !older)) {
        if (!stale && !force) return;
        r.param1 = dayKind ? nextDay.Value() : EndOfMinute(PACKED_DATETIME::FromValue(last.time));
        r.param2 = 0;
    } else if (older && bars < kHistoryKeptBars) {
        // The mirror of the branch above: param1 is 0 and param2 is the limit just before the
        // first bar held, the previous day for day bars or the previous minute otherwise. A first
        // bar at 09:31 gives 09:30.
        r.param1 = 0;
        if (dayKind) {
            PACKED_DATETIME before = PACKED_DATETIME::FromValue(DateOf(first.time));
            StepBackOneDay(before);
            r.param2 = before.Value();
        } else {
            r.param2 = MinuteBack(PACKED_DATETIME::FromValue(first.time)).Value();
        }
    } else {
        return;
    }
    EnqueueRequest(r);
}

void TNormalClnt::RequestWeight(unsigned market, unsigned contract, uint32_t requester) {
    const TMarketData* m = nullptr;
    const IDS* ids = PermittedContract(market, contract, &m);
    if (!ids) return;
    InfoRequest r = Request(kReqWeight, market, *ids, requester);
    const std::string path = ContractFilePath(*m, r.code, "weight", "wgt");
    if (path.empty()) return;
    const bool exists = FileSizeOf(path) >= 0;
    if (exists && WrittenOnTradingDay(*m, path)) return;
    // The old file is deleted only once the queue has taken the request; a dropped request leaves
    // it in place.
    if (EnqueueRequest(r) && exists) win::DeleteFileA(path.c_str());
}

// Asks for ticks from the count already on disk, sent in param1. Without a file param1 stays 0,
// and a file that fails the checks is deleted and its count reset to 0.
void TNormalClnt::RequestTicks(unsigned market, unsigned contract, uint32_t requester) {
    const TMarketData* m = nullptr;
    const IDS* ids = PermittedContract(market, contract, &m);
    if (!ids) return;
    InfoRequest r = Request(kReqTicks, market, *ids, requester);
    const std::string path = ContractFilePath(*m, r.code, "tick", "tk1");
    if (path.empty()) return;
    const int64_t size = FileSizeOf(path);
    if (size >= 0) {
        // Counts whole records after the header; a file shorter than the header holds none.
        const uint32_t count = size >= int64_t(sizeof(TickFileHeader))
                                   ? static_cast<uint32_t>((size - int64_t(sizeof(TickFileHeader))) / kTickRecordSize)
                                   : 0;
        if (IsTickRequestPending(r.code, market, count)) return;
        TickFileHeader head{};
        const bool haveHead = ReadHead(path, &head, sizeof head);
        if (!haveHead || !GoodHead(head.started, *m)) {
            win::DeleteFileA(path.c_str());
            r.param1 = 0;
        } else if (m->IsStatus0Or2()) {
            // A file started before the open is dropped even when its date is right: with an
            // opening minute of 570, one started at 09:10 (550) begins again from 0.
            if (head.started.hour * 60 + head.started.minute < m->marketInfo.openMinute) {
                win::DeleteFileA(path.c_str());
                r.param1 = 0;
            } else {
                r.param1 = count;
            }
        } else if (count < head.serverTicks) {
            r.param1 = count;
        } else {
            return;  // closed and complete
        }
    }
    EnqueueRequest(r);
}

void TNormalClnt::RequestNt2Ticks(unsigned market, unsigned contract, int count, uint32_t requester) {
    const TMarketData* m = nullptr;
    const IDS* ids = PermittedContract(market, contract, &m);
    if (!ids) return;
    InfoRequest r = Request(kReqNt2Ticks, market, *ids, requester);
    // The pending test does not look at count, so a second call with a different count is dropped
    // while the first is pending.
    if (IsNt2RequestPending(r.code, market)) return;
    r.param1 = static_cast<uint32_t>(count);
    EnqueueRequest(r);
}

// Queues a trend request that continues from the records on disk. On the way it may raise two
// fields of the contract's live data from the last stored record.
void TNormalClnt::RequestTrend(unsigned market, unsigned contract, uint32_t requester) {
    const TMarketData* m = nullptr;
    const IDS* ids = PermittedContract(market, contract, &m);
    if (!ids) return;
    InfoRequest r = Request(kReqTrend, market, *ids, requester);
    if (IsTrendRequestPending(r.code, market)) return;
    const std::string path = ContractFilePath(*m, r.code, "trend", "tr4");
    if (path.empty()) return;
    const int64_t size = FileSizeOf(path);
    int64_t records = 0;
    if (size >= 0) {
        CDateTime started{};
        records = size >= kTrendHeadSize ? (size - kTrendHeadSize) / kTrendRecordSize : 0;
        const bool haveHead = ReadHead(path, &started, sizeof started);
        if (!haveHead || !GoodHead(started, *m)) {
            win::DeleteFileA(path.c_str());
            records = 0;
        } else if (m->IsStatus0Or2()) {
            if (started.hour * 60 + started.minute < m->marketInfo.openMinute) {
                win::DeleteFileA(path.c_str());
                records = 0;
            }
        } else {
            // In the other market states a file with a good head is enough, whatever number of
            // records it holds.
            return;
        }
        // The start of a record: four bytes, then a double at offset 4.
        uint8_t last[12];
        if (records > 0 && ReadAt(path, kTrendHeadSize + (records - 1) * kTrendRecordSize, last, sizeof last)) {
            if (REALDATA* real = m->GetReal(contract)) {
                auto* bytes = reinterpret_cast<uint8_t*>(real);
                double held, latest;
                std::memcpy(&held, bytes + 50, sizeof held);
                std::memcpy(&latest, last + 4, sizeof latest);
                // The live double is replaced only by a larger one, so an older file cannot lower
                // it. The four bytes at 46 are copied together with the double at 50 so that both
                // come from the same record. memcpy is used because these offsets need not be
                // aligned for a double.
                if (held < latest) {
                    std::memcpy(bytes + 46, last, 4);
                    std::memcpy(bytes + 50, &latest, sizeof latest);
                }
            }
        }
    }
    // Sends the index of the last record held, not the number: 120 records give 119, and both 0
    // and 1 give 0. The field has 16 bits, so the index must not exceed 32767.
    r.count2 = static_cast<int16_t>(records > 0 ? records - 1 : 0);
    EnqueueRequest(r);
}

void TNormalClnt::RequestHistTrend(unsigned market, unsigned contract, PACKED_DATETIME day, uint32_t requester) {
    const TMarketData* m = nullptr;
    const IDS* ids = PermittedContract(market, contract, &m);
    if (!ids) return;
    InfoRequest r = Request(kReqHistTrend, market, *ids, requester);
    // The time is cleared so that param1 names the day alone; a refusal reports this same value in
    // InfoDataMissingDay.
    day.hour = 0;
    day.minute = 0;
    r.param1 = day.Value();
    EnqueueRequest(r);
}

// Unlike the other senders here it checks no market right, because market carries the sort mode.
// Here target is a real pointer; FindPendingSortRequest hands it back with the tag to route the
// reply. The caller must not free items afterwards.
void TNormalClnt::RequestSortData(uint32_t tag, int fieldId, uint16_t countOrBlock, STKPTR* items,
                                  const void* target, uint16_t market) {
    InfoRequest r{};
    r.kind = kReqSortData;
    r.subKind = fieldId;
    r.count3 = countOrBlock;
    r.items = items;
    r.tag = tag;
    r.target = target;
    r.market = market;
    EnqueueRequest(r);
}
