/*
 * Keeps a list of price alarms, tests incoming quotes against them, and plays the sounds of those
 * that trigger on a worker thread. Load and Save carry the list and two options to and from
 * ALARM.SET. CheckQuote marks an item as triggered, queues sound names and notifies the windows;
 * SoundLoop takes the names out again and plays them. Sound names sit in a fixed pool of slots,
 * with queues of pointers into it, and lock_ guards both. A null pool_ means that sound is off,
 * while checking and popups go on.
 */
#include "views/alarm.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>

#include "plat/atomic_file.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "win/crt.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/mmsystem.h"
#include "win/user.h"

TAlarm* AlarmEngine = nullptr;
const char kAlarmNoMemoryText[] = "内存不足，价格预警系统无法正常运行。  ";

namespace {

// Queued when a triggered item has no sound file of its own that exists; the path is relative to
// the current directory.
const char kDefaultSound[] = ".\\alarm.wav";

std::string AlarmPath() { return ConfigureMgr::GetUserFolder() + "ALARM.SET"; }

bool FileExists(const char* path) {
    return path[0] && win::GetFileAttributesA(path) != win::INVALID_FILE_ATTRIBUTES;
}

// Copies the bits and doesn't convert the value: 0x3F800000 becomes 1.0f. ToBits is the reverse,
// so limits are kept in the file as raw bits.
float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
uint32_t ToBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Selects the quantity the fifth limit is compared with: open interest for these codes, amount for
// the rest. Code 131 gives true, 132 false.
bool IsFifthOnOpenInterest(uint8_t typeCode) {
    return (typeCode >= 100 && typeCode <= 131) || typeCode == 201 || typeCode == 204;
}

}  // namespace

AlarmData AlarmData::New() {
    AlarmData d;
    std::memset(&d, 0, sizeof d);
    // Zero is a real limit, so zeroed memory isn't enough: with limits[2] at 0, any currentHands
    // of 0 or more would trigger the item.
    for (float& l : d.limits) l = Unset();
    return d;
}

// Any NaN counts as not set, whatever its bits.
bool AlarmData::IsSet(float limit) { return !std::isnan(limit); }
float AlarmData::Unset() { return FromBits(kAlarmUnsetBits); }

TAlarm::TAlarm() {
    Load();
    pool_ = static_cast<AlarmSoundSlot*>(GuardedAlloc(static_cast<int>(sizeof(AlarmSoundSlot) * kAlarmSoundSlots)));
    bool ok = pool_ != nullptr;
    for (auto& q : queues_) {
        if (!ok) break;
        q = static_cast<AlarmSoundSlot**>(GuardedAlloc(static_cast<int>(sizeof(AlarmSoundSlot*) * kAlarmSoundSlots)));
        ok = q != nullptr;
    }
    // All or nothing: whatever was allocated is released again, and pool_ stays null, which makes
    // the sound methods return early.
    if (!ok) {
        for (auto& q : queues_) {
            if (q) GuardedFree(q);
            q = nullptr;
        }
        if (pool_) GuardedFree(pool_);
        pool_ = nullptr;
        win::MessageBoxA(nullptr, kAlarmNoMemoryText, "警告", win::MB_TOPMOST | win::MB_ICONWARNING);
        return;
    }
    StartSoundThread();
}

TAlarm::~TAlarm() {
    // The thread reads the pool and the queues, so it has to end before they are freed below.
    StopSoundThread();
    Save();
    for (auto& q : queues_) {
        if (q) GuardedFree(q);
        q = nullptr;
    }
    if (pool_) GuardedFree(pool_);
    pool_ = nullptr;
}

void TAlarm::Load() {
    items.Clear();
    const std::string path = AlarmPath();
    FILE* f = win::dos_fopen(path.c_str(), "rb");
    if (!f) return;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    char magic[6];
    // Stays 0 for a short file or an unknown magic, and Load then leaves the list empty. A
    // "ZQAS03" record fills only the first 52 bytes of ALARM_FILE_RECORD, and the rest stays zero.
    size_t recordSize = 0;
    if (size >= 6 && std::fread(magic, 1, 6, f) == 6) {
        if (std::memcmp(magic, "ZQAS03", 6) == 0) recordSize = 52;
        else if (std::memcmp(magic, "ZQAS04", 6) == 0) recordSize = 312;
    }
    if (recordSize == 0) {
        std::fclose(f);
        return;
    }
    // Bit 0 is the sound option and bit 1 the popup option, so 3 turns both on. A file under 10
    // bytes leaves both as they were.
    int32_t options = 0;
    if (size >= 10 && std::fread(&options, 4, 1, f) == 1) {
        soundOption = (options & 1) != 0;
        popupOption = (options & 2) != 0;
    }
    // The header takes 10 bytes. A "ZQAS04" file of 700 bytes gives 690 / 312 = 2 records, and the
    // incomplete tail is ignored.
    long n = size >= 10 ? (size - 10) / static_cast<long>(recordSize) : 0;
    if (n > kMaxAlarmItems) n = kMaxAlarmItems;
    for (long i = 0; i < n; ++i) {
        ALARM_FILE_RECORD rec;
        std::memset(&rec, 0, sizeof rec);
        if (std::fread(&rec, 1, recordSize, f) != recordSize) break;
        AlarmData item = AlarmData::New();
        char shortName[9];
        char code[23];
        std::memcpy(shortName, rec.shortName, 9);
        std::memcpy(code, rec.code, 23);
        // The fields in the file may lack a terminator. Only the copies are changed, so rec stays
        // as read in case it has to be kept.
        GbkTerminateField(shortName, 9);
        GbkTerminateField(code, 23);
        const TMarketData* market = FindMarketByShortName(shortName);
        const IDS* ids = market ? FindContractInMarket(code, market) : nullptr;
        if (!ids) {
            // The contract can't be found now, so the raw record is kept for Save to write back,
            // and CheckQuote skips the item.
            item.unresolved = 1;
            item.kept = rec;
            if (items.Add(item) < 0) break;
            continue;
        }
        item.contract = StkRaw::From(STKPTR(ids));
        for (int k = 0; k < 5; ++k) item.limits[k] = FromBits(rec.limits[k]);
        if (recordSize == 312) {
            std::memcpy(item.soundPath, rec.soundPath, sizeof item.soundPath);
            GbkTerminateField(item.soundPath, sizeof item.soundPath);
            // A path whose file is gone is cleared; the item then uses the default sound, and the
            // next Save writes the empty path.
            if (!FileExists(item.soundPath)) std::memset(item.soundPath, 0, sizeof item.soundPath);
        }
        if (items.Add(item) < 0) break;
    }
    std::fclose(f);
}

// Writes the "ZQAS04" layout even if the list came from a "ZQAS03" file. The whole content is
// built in memory first and handed over in one write.
bool TAlarm::Save() {
    std::string out("ZQAS04", 6);
    const int32_t options = (soundOption ? 1 : 0) + (popupOption ? 2 : 0);
    out.append(reinterpret_cast<const char*>(&options), 4);
    for (int i = 0; i < items.GetSize(); ++i) {
        const AlarmData& item = items[i];
        ALARM_FILE_RECORD rec;
        std::memset(&rec, 0, sizeof rec);
        if (item.unresolved) {
            rec = item.kept;
        } else {
            // Items hold market and contract indices, while the file holds the market's short name
            // and the code, which Load uses to find the contract again.
            const STKPTR stk = item.contract.ToStk();
            const IDS* ids = GetNameRecord(stk);
            const TMarketData* m = FindMarket(stk.marketIndex);
            if (m) GbkCopyTruncated(rec.shortName, sizeof rec.shortName, m->ShortName());
            if (ids) GbkCopyTruncated(rec.code, sizeof rec.code, ids->code);
            for (int k = 0; k < 5; ++k) rec.limits[k] = ToBits(item.limits[k]);
            GbkCopyTruncated(rec.soundPath, sizeof rec.soundPath, item.soundPath);
        }
        out.append(reinterpret_cast<const char*>(&rec), sizeof rec);
    }
    return plat::AtomicWriteFile(AlarmPath().c_str(), out);
}

// Returns -1 when the list is full. The stored copy starts untriggered, so passing in an edited
// item that had already fired arms it again.
int TAlarm::AddItem(const AlarmData& item) {
    if (items.GetSize() >= kMaxAlarmItems) return -1;
    AlarmData copy = item;
    copy.triggerFlags = 0;
    std::memset(&copy.triggerTime, 0, sizeof copy.triggerTime);
    GbkTerminateField(copy.soundPath, sizeof copy.soundPath);
    return items.Add(copy);
}

bool TAlarm::RemoveItem(int index) {
    if (index < 0 || index >= items.GetSize()) return false;
    items.RemoveAt(index, 1);
    return true;
}

// CheckQuote skips items with trigger flags, so clearing them lets the next matching quote fire
// the item again.
void TAlarm::RearmAll() {
    for (int i = 0; i < items.GetSize(); ++i) {
        items[i].triggerFlags = 0;
        std::memset(&items[i].triggerTime, 0, sizeof items[i].triggerTime);
    }
}

void TAlarm::CheckQuote(const STKPTR& c, const REALDATA& r) {
    // A price of 0 would meet any lower limit of 0 or more, so such quotes are dropped before any
    // limit is tested.
    if (r.lastPrice == 0 || static_cast<uint32_t>(r.lastPrice) == 0x80000000u) return;
    const IDS* ids = GetNameRecord(c);
    if (!ids) return;
    const TMarketData* market = FindMarket(c.marketIndex);
    const CATEGORYINFO* category = market ? market->GetCategoryInfo(ids) : nullptr;
    bool triggered = false;
    bool needDefault = false;
    // Points into the items themselves, which works because the list isn't changed before the
    // names are copied by QueueSound. AddItem and Load keep the list within kMaxAlarmItems.
    const char* queued[kMaxAlarmItems];
    int queuedCount = 0;
    for (int i = 0; i < items.GetSize(); ++i) {
        AlarmData& item = items[i];
        // An item fires once and then rests until its flags are cleared.
        if (item.unresolved || item.triggerFlags != 0) continue;
        if (item.contract.marketIndex != c.marketIndex || item.contract.contractIndex != c.contractIndex) continue;
        uint32_t flags = 0;
        const bool upper = AlarmData::IsSet(item.limits[0]);
        const bool lower = AlarmData::IsSet(item.limits[1]);
        if ((upper || lower) && ids->priceScale != 0) {
            // Prices are integers scaled by priceScale: 12345 with a scale of 100 is 123.45, which
            // meets an upper limit of 123. A scale of 0 skips both price limits and so avoids the
            // division.
            const double x = static_cast<double>(r.lastPrice) / static_cast<double>(ids->priceScale);
            if (upper && x >= static_cast<double>(item.limits[0])) flags |= kAlarmAbove;
            if (lower && x <= static_cast<double>(item.limits[1])) flags |= kAlarmBelow;
        }
        if (AlarmData::IsSet(item.limits[2]) && static_cast<double>(r.currentHands) >= static_cast<double>(item.limits[2]))
            flags |= kAlarmHands;
        if (AlarmData::IsSet(item.limits[3]) && r.volume / VolumeDivisor(ids) >= static_cast<double>(item.limits[3]))
            flags |= kAlarmVolume;
        if (AlarmData::IsSet(item.limits[4])) {
            // Without a category the amount is used.
            const double v = category && IsFifthOnOpenInterest(category->typeCode) ? static_cast<double>(r.openInterest) : r.amount;
            if (v >= static_cast<double>(item.limits[4])) flags |= kAlarmFifth;
        }
        if (flags == 0) continue;
        // One quote can meet several limits, and all of them are recorded together.
        item.triggerFlags = flags;
        win::GetLocalTime(&item.triggerTime);
        triggered = true;
        if (soundOption) {
            // Only a flag is set here, so several items without a usable file queue the default
            // sound once.
            if (!FileExists(item.soundPath)) needDefault = true;
            else queued[queuedCount++] = item.soundPath;
        }
    }
    if (!triggered) return;
    if (pool_) {
        // One lock covers the whole batch, so its entries stay together: the items' own sounds,
        // then the beep, then the default.
        EAutoLock hold(lock_);
        for (int i = 0; i < queuedCount; ++i) QueueSound(queued[i]);
        // "BEP" is a marker, not a file name; SoundLoop turns it into a tone. It is queued whether
        // or not soundOption is on.
        QueueSound("BEP");
        if (needDefault) QueueSound(kDefaultSound);
    }
    // A popup already on screen is refilled directly; a hidden one is requested by message, and
    // only with popupOption on.
    if (popupVisible && popupVisible()) {
        if (fillPopup) fillPopup();
    } else if (popupOption) {
        win::PostMessageA(mainWindow, UM_SHOW_ALARM, 0, 0);
    }
    if (settingsVisible && settingsVisible() && fillSettings) fillSettings();
    win::PostMessageA(mainWindow, UM_UPDATE_SUBSCRIPTION, 0, 0);
}

// The caller must hold lock_. Takes the first slot with no plays pending and puts a pointer to it
// in the first gap of each queue, so a sound is repeated once per queue. When no slot is free the
// sound is dropped.
void TAlarm::QueueSound(const char* path) {
    if (!pool_) return;
    for (int s = 0; s < kAlarmSoundSlots; ++s) {
        AlarmSoundSlot& slot = pool_[s];
        if (slot.pending >= 1) continue;
        std::memset(slot.path, 0, sizeof slot.path);
        GbkCopyTruncated(slot.path, sizeof slot.path, path);
        slot.pending = 3;
        for (auto* q : queues_)
            for (int p = 0; p < kAlarmSoundSlots; ++p)
                if (!q[p]) {
                    q[p] = &slot;
                    break;
                }
        return;
    }
}

void TAlarm::ClearSounds() {
    if (!pool_) return;
    // Slots and queues are cleared under one lock, so no queue keeps a pointer to an emptied slot.
    // A sound already playing goes on, as SoundLoop works from its own copy of the path.
    EAutoLock hold(lock_);
    std::memset(static_cast<void*>(pool_), 0, sizeof(AlarmSoundSlot) * kAlarmSoundSlots);
    for (auto* q : queues_) std::memset(static_cast<void*>(q), 0, sizeof(AlarmSoundSlot*) * kAlarmSoundSlots);
}

int TAlarm::QueuedSounds() {
    if (!pool_) return 0;
    EAutoLock hold(lock_);
    int n = 0;
    while (n < kAlarmSoundSlots && queues_[0][n]) ++n;
    return n;
}

void TAlarm::StartSoundThread() {
    if (thread_.joinable() || !pool_) return;
    // Both flags are set before the thread starts; with running_ still 0, SoundLoop would end at
    // once.
    running_ = 1;
    finished_ = false;
    // Manual reset: once signalled, the event stays so, and a later wait returns immediately too.
    stopEvent_ = win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr);
    thread_ = std::thread([this] { SoundLoop(); });
}

void TAlarm::StopSoundThread() {
    if (!thread_.joinable()) return;
    // Cleared before the event is set, so a wait that wakes up sees the stop.
    running_ = 0;
    if (stopEvent_) win::SetEvent(stopEvent_);
    // Ends a sound that plays, also one that started just after the flag was cleared; at least
    // once, since the thread may have ended before the first look at it.
    do {
        win::PlaySoundA(nullptr, nullptr, 0);
        if (!finished_) usleep(1000);
    } while (!finished_);
    thread_.join();
    // Closed only after the join, since the thread may wait on this handle until then.
    if (stopEvent_) win::CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
}

// Pauses for up to ms and returns true if the thread should end. The flag decides, not the wait's
// result, so a timeout with running_ still set gives false.
bool TAlarm::WaitStop(uint32_t ms) {
    if (!running_) return true;
    win::WaitForSingleObject(stopEvent_, ms);
    return !running_;
}

void TAlarm::SoundLoop() {
    // Its destructor sets finished_ on every way out of the loop; StopSoundThread keeps polling
    // until it sees that.
    struct Finished {
        std::atomic<bool>& flag;
        ~Finished() { flag = true; }
    } finished{finished_};
    if (WaitStop(1000)) return;
    while (running_) {
        char path[260] = {};
        bool taken = false;
        {
            // The lock is held just to take an entry and copy its path, so CheckQuote doesn't have
            // to wait while a sound plays.
            EAutoLock hold(lock_);
            // The first queue that isn't empty wins. A and B queued together play A, B, then A, B
            // again from the next queue, and a new sound goes ahead of the repeats.
            for (auto* q : queues_) {
                if (!q[0]) continue;
                AlarmSoundSlot* slot = q[0];
                std::memmove(q, q + 1, sizeof(AlarmSoundSlot*) * (kAlarmSoundSlots - 1));
                q[kAlarmSoundSlots - 1] = nullptr;
                std::memcpy(path, slot->path, sizeof path);
                // At 0 the slot is free for QueueSound again.
                --slot->pending;
                taken = true;
                break;
            }
        }
        if (!taken) {
            if (WaitStop(1000)) return;
            continue;
        }
        if (std::strcmp(path, "BEP") == 0) {
            win::Beep(597, 500);
        } else {
            const uint32_t start = win::GetTickCount();
            win::PlaySoundA(path, nullptr, win::SND_FILENAME);
            // PlaySoundA returns when the sound has ended, so this is its length. Short or failed
            // sounds are padded to 500 ms: after 120 ms the thread waits another 380. The unsigned
            // subtraction stays right when the tick count wraps.
            const uint32_t took = win::GetTickCount() - start;
            if (took < 500 && WaitStop(500 - took)) return;
        }
    }
}
