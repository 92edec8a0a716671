/*
 * Merges bars received from the network into a bar file on disk. The wire bars are converted to
 * file records, reduced to strictly rising times, and combined with the newest part of the file,
 * which is then rewritten from its start. Bad input or a failed read leaves the existing bars as
 * they were, while a failed write deletes the file. On success the file's write time is set to the
 * market's clock, not the computer's.
 */
#include "network/barmerge.h"
#include "network/normalclnt.h"

#include <cstring>

#include "marketdata/market.h"
#include "public/guardedheap.h"
#include "public/packedtime.h"
#include "public/refermgr.h"
#include "win/fileapi.h"
#include "win/kernel.h"

namespace {

// The market's current date-time at zone offset 0 as a file time, seconds 0; false for a
// market that does not exist or a clock that does not convert.
bool MarketFileTime(unsigned market, win::FILETIME* out) {
    if (market >= g_MarketCount || !g_Markets[market]) return false;
    const TMarketData& m = *g_Markets[market];
    const CDateTime calendar = CDateTime::FromSessionTime(m.clock, m.GetFridayNightCutoff());
    const PACKED_DATETIME base = g_ReferMgr.MarketToBaseTime(static_cast<unsigned char>(market), calendar.ToPacked());
    win::SYSTEMTIME st{};
    st.wYear = static_cast<win::WORD>(base.year);
    st.wMonth = static_cast<win::WORD>(base.month);
    st.wDay = static_cast<win::WORD>(base.day);
    st.wHour = static_cast<win::WORD>(base.hour);
    st.wMinute = static_cast<win::WORD>(base.minute);
    // Zero for a date that does not convert, in which case the merge simply leaves out the time
    // stamp.
    return win::SystemTimeToFileTime(&st, out) != 0;
}

bool WriteAll(win::HANDLE h, const void* data, size_t bytes) {
    win::DWORD written = 0;
    // WriteFile can succeed with fewer bytes than asked, so the count is compared as well.
    return win::WriteFile(h, data, static_cast<win::DWORD>(bytes), &written, nullptr) && written == bytes;
}

}  // namespace

void TNormalClnt::MergeKLineFile(TNormalClnt*, const char* path, const uint8_t* wireBars, int periodKind, int count,
                                 unsigned market) {
    if (!path || !*path || !wireBars || count <= 0) return;
    // Kinds 8 to 12 are compared by date alone; the others keep hour and minute.
    const bool dayBars = periodKind >= 8 && periodKind <= 12;

    // 1. Convert.
    auto* bars = static_cast<KLINE_REC*>(GuardedAllocBytes(size_t(count) * sizeof(KLINE_REC)));
    if (!bars) return;
    for (int i = 0; i < count; ++i) {
        const uint8_t* w = wireBars + size_t(i) * kWireBarSize;
        PackedTime48 t;
        std::memcpy(t.bytes, w, sizeof t.bytes);
        KLINE_REC& k = bars[i];
        k.time = t.DateTime().Value();
        // A wire bar starts with a 6-byte time where the record has 4 bytes, so the next 40 bytes
        // move from offset 6 to offset 4. The fields are copied bytewise because they are not
        // aligned in the wire data.
        std::memcpy(reinterpret_cast<uint8_t*>(&k) + 4, w + 6, 40);
        double volume;
        float part;
        std::memcpy(&volume, w + 22, sizeof volume);
        std::memcpy(&part, w + 42, sizeof part);
        // The record's last field is not sent but derived: a volume of 1000 with a part of 600
        // leaves 400 at offset 44.
        const float rest = static_cast<float>(volume - part);
        std::memcpy(reinterpret_cast<uint8_t*>(&k) + 44, &rest, sizeof rest);
    }

    // 2. Day bars lose their time of day; year 0 ends the merge; keep strictly increasing.
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // The time of day must go before the comparison below, so that two bars of one date count
        // as duplicates.
        PACKED_DATETIME t = PACKED_DATETIME::FromValue(bars[i].time);
        if (dayBars) {
            t.hour = 0;
            t.minute = 0;
            bars[i].time = t.Value();
        }
        if (t.year == 0) {
            GuardedFree(bars);
            return;
        }
        // Of equal times the first bar stays, and a bar older than the last kept one is dropped.
        // The first bar always passes, so n is at least 1 afterwards and bars[n - 1] is valid.
        // Compacting in place works because n never exceeds i.
        if (n > 0 && bars[i].time <= bars[n - 1].time) continue;
        if (n != i) bars[n] = bars[i];
        ++n;
    }

    // 3. Merge with the file.
    win::HANDLE h = win::CreateFileA(path, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr, win::OPEN_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) {
        GuardedFree(bars);
        return;
    }
    const win::DWORD size = win::GetFileSize(h, nullptr);
    // Whole records only: a partial one at the end is not counted, and a file shorter than one
    // record is treated as empty.
    const int existing = size == win::INVALID_FILE_SIZE ? 0 : static_cast<int>(size / sizeof(KLINE_REC));
    bool written = true;
    if (existing == 0) {
        win::SetFilePointer(h, 0, nullptr, win::FILE_BEGIN);
        written = WriteAll(h, bars, size_t(n) * sizeof(KLINE_REC));
    } else {
        // Only the newest kMergeKeptBars records are read back. As the result is written from the
        // start of the file, older ones drop out, which bounds the file's growth.
        const int kept = existing < kMergeKeptBars ? existing : kMergeKeptBars;
        auto* old = static_cast<KLINE_REC*>(GuardedAllocBytes(size_t(kept) * sizeof(KLINE_REC)));
        auto* out = old ? static_cast<KLINE_REC*>(GuardedAllocBytes(size_t(kept + n) * sizeof(KLINE_REC))) : nullptr;
        win::DWORD read = 0;
        const bool ok = out &&
                        win::SetFilePointer(h, static_cast<win::LONG>((existing - kept) * sizeof(KLINE_REC)), nullptr,
                                            win::FILE_BEGIN) != win::INVALID_SET_FILE_POINTER &&
                        win::ReadFile(h, old, static_cast<win::DWORD>(kept * sizeof(KLINE_REC)), &read, nullptr) &&
                        read == kept * sizeof(KLINE_REC);
        // Nothing has been written yet, so giving up here keeps the file intact.
        if (!ok) {
            if (out) GuardedFree(out);
            if (old) GuardedFree(old);
            GuardedFree(bars);
            win::CloseHandle(h);
            return;
        }
        int total = 0;
        // If the two ranges do not overlap, they are simply joined, older part first.
        if (bars[n - 1].time < old[0].time) {
            std::memcpy(out, bars, size_t(n) * sizeof(KLINE_REC));
            std::memcpy(out + n, old, size_t(kept) * sizeof(KLINE_REC));
            total = n + kept;
        } else if (old[kept - 1].time < bars[0].time) {
            std::memcpy(out, old, size_t(kept) * sizeof(KLINE_REC));
            std::memcpy(out + kept, bars, size_t(n) * sizeof(KLINE_REC));
            total = n + kept;
        } else {
            int a = 0, b = 0;
            while (a < n && b < kept) {
                // On equal times the received bar replaces the stored one: new 10, 20 and old 20,
                // 30 give 10, the new 20, and 30. Both inputs must be ascending for this.
                if (bars[a].time <= old[b].time) {
                    if (bars[a].time == old[b].time) ++b;
                    out[total++] = bars[a++];
                } else {
                    out[total++] = old[b++];
                }
            }
            while (a < n) out[total++] = bars[a++];
            while (b < kept) out[total++] = old[b++];
        }
        // Reading moved the file position to the end, so it has to return to the start before the
        // rewrite.
        win::SetFilePointer(h, 0, nullptr, win::FILE_BEGIN);
        written = WriteAll(h, out, size_t(total) * sizeof(KLINE_REC));
        GuardedFree(out);
        GuardedFree(old);
    }
    GuardedFree(bars);

    // 4. Cut and stamp, or give the file up.
    if (written && win::SetEndOfFile(h)) {
        // The file now ends right after the last bar written, which removes leftovers when the
        // result is shorter than before.
        win::FILETIME ft{};
        if (MarketFileTime(market, &ft)) win::SetFileTime(h, nullptr, nullptr, &ft);
        win::CloseHandle(h);
    } else {
        // The handle was opened without sharing, so it must be closed before the file can be
        // deleted. Deleting avoids leaving a half-written series behind.
        win::CloseHandle(h);
        win::DeleteFileA(path);
    }
}
