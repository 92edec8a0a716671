// Start-up utility object and the process-wide user settings it fills: folders, colours,
// fonts, the chart period order, the hot-key table and the date stamp.
#pragma once

#include <cstdint>
#include <string>

#include "public/hotkey.h"
#include "public/packedtime.h"
#include "win/base.h"

// ---- process-wide settings ---------------------------------------------------------------------
// The user's folder, always ending in a backslash.
extern char UserFolder[260];
// Setting.ini [Parameter] LastTheme.
extern int LastTheme;
// Setting.ini [Parameter] MaxDataRecords: bars a series buffer holds.
extern int BarLimit;
// The test tools' average-price method of the trend chart: -1 each market's own method (the
// default, "服务端优先"), else 1 amount, 2 accumulated amount, 0 trade count.
extern int AveragePriceOverride;
// The current date and time as the system knows it, at zone offset 0: the computer's UTC
// clock after UpdateDateStamp, the server's time once the push client has one.
extern PACKED_DATETIME ServerBaseTime;

constexpr int kUserColorCount = 72;
constexpr int kUserFontCount = 17;
// Colour slot i holds clrfont.ini COLOR<i+1> of the current theme.
extern uint32_t SystemColorTable[kUserColorCount];

#pragma pack(push, 1)
struct UserFont {
    uint8_t style;  // 1 bold, 2 italic, 4 underline, 8 strike-out
    char face[15];
    int32_t size;   // character height in pixels (fonts are made with its negative)
};
#pragma pack(pop)
static_assert(sizeof(UserFont) == 20);
extern UserFont UserFontTable[kUserFontCount];

// Chart periods: ids 0 to 14 with their codes in the CycleOrder text.
constexpr int kPeriodCount = 15;
struct PeriodCycleEntry {
    int32_t id;
    int32_t shown;
};
extern PeriodCycleEntry PeriodCycleOrder[kPeriodCount];
constexpr const char* kDefaultCycleOrder = "0T,11,13,15,115,130,160,1120,1240,0Y,1D,1W,1M,1S,0X";
// The code of a period id ("T", "1", ... "240"); "" for an unknown id.
const char* PeriodCode(int id);

constexpr int kHotKeyTableSize = 128;
constexpr int kHotKeyCount = 84;
// Entry i holds command id i + 1.
extern HotKeyEntry HotKeyTable[kHotKeyTableSize];

// usersetting.ini [Parameter] OnlineSrvMode.
extern int OnlineSrvMode;
// ..\cfg\Trading.ini [Option] GrapPriceMode.
extern int GrapPriceMode;
// ..\cfg\NightTrade.ini [Option] ResortTrade and BeginMinute.
extern bool NightResortTrade;
extern int NightBeginMinute;

// The folder used when the configured user folder cannot be written: the folder of the
// configured one's last name two levels above the program folder ("..\..\<name>\"), or
// "..\..\" when the configured value names no parent.
std::string UserFolderFallback(const char* configured);

// ---- operations --------------------------------------------------------------------------------
void LoadUserSettings();
void LoadUserColors(int theme);
void LoadUserFonts(int theme);
void LoadBarLimit();
// BarLimit x 48 + 100 bytes from the guarded heap, made on the first call; null when memory
// runs out (the next call tries again).
void* GetDataRecordBuffer();
void UpdateDateStamp();
void LoadCycleOrder();
void SaveCycleOrder();
// Parses a CycleOrder text into PeriodCycleOrder (at most 63 characters are read).
void ParseCycleOrder(const char* text);
// The CycleOrder text of PeriodCycleOrder.
void FormatCycleOrder(char* out, int size);
void LoadHotKeys();
void SaveHotKeys();
// The command id (1 to 84) of the first entry in display order that the virtual key with the
// current CTRL, SHIFT and ALT states matches; 0 when none does.
int HotKeyCommandOfKey(win::UINT virtualKey);

// Quote-detail item layouts (defui.ini [UI] DetailItem3<kind>): up to 128 item numbers ended
// by a 0.
void LoadDetailItemsOfKind(int kind, uint8_t* items, bool systemOnly);
void SaveDetailItemsOfKind(int kind, const uint8_t* items);

// The start-up sequence. The program defines one static instance, constructed before the
// main form.
class TUtilData {
public:
    TUtilData();
    ~TUtilData();
    TUtilData(const TUtilData&) = delete;
    TUtilData& operator=(const TUtilData&) = delete;

    // Whether construction starts the clock-check thread (on by default).
    static void SetClockCheckEnabled(bool on);
};
