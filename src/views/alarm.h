// The price alarm engine: at most 100 items, each naming a contract and up to five limits;
// every pushed quote is checked against the armed items of its contract, a triggered item is
// stamped and its sound queued for the engine's sound thread, which plays every queued sound
// three times. Items and the two options persist in ALARM.SET of the user folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "marketdata/market.h"
#include "public/earray.h"
#include "public/locks.h"
#include "views/viewattr.h"
#include "win/base.h"

constexpr int kMaxAlarmItems = 100;
constexpr int kAlarmSoundSlots = 20;
constexpr uint32_t kAlarmUnsetBits = 0xFFFFFFFFu;

constexpr uint32_t kAlarmAbove = 0x01;
constexpr uint32_t kAlarmBelow = 0x02;
constexpr uint32_t kAlarmHands = 0x10;
constexpr uint32_t kAlarmVolume = 0x20;
constexpr uint32_t kAlarmFifth = 0x40;

constexpr win::UINT UM_SHOW_ALARM = 0x0400 + 1506;

#pragma pack(push, 1)
// One record of ALARM.SET (ZQAS04; a ZQAS03 record is its first 52 bytes).
struct ALARM_FILE_RECORD {
    char shortName[9];
    char code[23];
    uint32_t limits[5];      // float32 bits; all ones = unset
    char soundPath[260];
};
#pragma pack(pop)
static_assert(sizeof(ALARM_FILE_RECORD) == 312);

// One item (memory only; copied whole).
struct AlarmData {
    StkRaw contract;
    uint32_t triggerFlags;   // 0 armed
    float limits[5];         // price upper, price lower, current hands, volume, fifth
    char soundPath[260];
    win::SYSTEMTIME triggerTime;
    // A record whose market or contract was not found at load: kept as read (312 bytes),
    // never checked, written back in its place.
    uint8_t unresolved;
    ALARM_FILE_RECORD kept;

    static AlarmData New();
    static bool IsSet(float limit);
    static float Unset();
};

struct AlarmSoundSlot {
    int32_t pending;         // free when below 1
    char path[260];          // "BEP": the built-in beep
};

class TAlarm {
public:
    TAlarm();
    ~TAlarm();
    TAlarm(const TAlarm&) = delete;
    TAlarm& operator=(const TAlarm&) = delete;

    bool soundOption = true;
    bool popupOption = true;

    void Load();
    bool Save();
    int AddItem(const AlarmData& item);
    bool RemoveItem(int index);
    void CheckQuote(const STKPTR& contract, const REALDATA& r);
    // The day change (hour 23 to 0 in UTC+8): every resolved item is armed again.
    void RearmAll();
    void OnTimer() {}
    void StartSoundThread();
    void StopSoundThread();
    // Empties the pool and the queues (the alarm window's "中止声音").
    void ClearSounds();

    bool HasSounds() const { return pool_ != nullptr; }
    bool SoundThreadRunning() const { return thread_.joinable(); }
    // Sounds waiting in queue 0 (each plays once from every queue).
    int QueuedSounds();

    EArray<AlarmData> items{kMaxAlarmItems, kMaxAlarmItems};

    // Posts go to the main window; the two alarm windows come later and plug in here.
    win::HWND mainWindow = nullptr;
    std::function<bool()> popupVisible;
    std::function<void()> fillPopup;
    std::function<bool()> settingsVisible;
    std::function<void()> fillSettings;

private:
    void QueueSound(const char* path);  // under the lock
    void SoundLoop();
    bool WaitStop(uint32_t ms);          // true when told to stop

    AlarmSoundSlot* pool_ = nullptr;
    AlarmSoundSlot** queues_[3] = {nullptr, nullptr, nullptr};
    ECriticalSection lock_;
    std::thread thread_;
    std::atomic<int32_t> running_{0};
    std::atomic<bool> finished_{false};
    win::HANDLE stopEvent_ = nullptr;
};

// The one engine, created and freed by the main window.
extern TAlarm* AlarmEngine;

extern const char kAlarmNoMemoryText[];
