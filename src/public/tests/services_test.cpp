// Compile-level check of the foundation services the other subsystems call: each name exists
// and takes and gives what its callers rely on. A mismatch fails the build of this test.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "public/configure.h"
#include "public/detailitems.h"
#include "public/earray.h"
#include "public/emap.h"
#include "public/esock.h"
#include "public/ewnd.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/hotkey.h"
#include "public/logger.h"
#include "public/md5.h"
#include "public/optionsxml.h"
#include "public/packedtime.h"
#include "public/refermgr.h"
#include "public/savedtext.h"
#include "public/timerecorder.h"
#include "public/utildata.h"
#include "public/workday.h"
#include "orderpanels/tradelistmgr.h"
#include "win/base.h"

using HwndProcMap = EMap<win::HWND, win::WNDPROC>;

namespace {

// Declared but not defined: it appears only inside decltype, which does not evaluate its operand.
// It yields an lvalue of any type without needing a constructor, and ref<const T> limits the call
// to const members.
template <class T>
T& ref();

// The result type must match exactly, with no conversion allowed: int in place of bool fails.
// Arguments are only checked for being accepted, so ordinary conversions still pass there. The
// expression is not parenthesised inside decltype, so a plain variable or member gives its
// declared type instead of a reference. A comma outside parentheses would split the macro
// arguments, which is why a two-parameter template such as EMap needs an alias before it can be
// used here.
#define SIG(expr, type) static_assert(std::is_same_v<decltype(expr), type>, #expr)

// Date types.
SIG(ref<CDateTime>().FromPacked(PACKED_DATETIME{}), void);
SIG(ref<CDateTime>().ToPacked(), PACKED_DATETIME);
SIG(ref<CDateTime>().ToPackedTick(), PACKED_TICKTIME);
SIG(ref<CDateTime>().FromPackedTick(PACKED_TICKTIME{}), void);
// Called through the class name, so it has to be static, and the const source means that it may
// not ask for a mutable one.
SIG(CDateTime::FromSessionTime(ref<const CDateTime>(), 0), CDateTime);
SIG(ref<CDateTime>().PrevDay(), void);
SIG(ref<CDateTime>().NextDay(), void);
SIG(ref<CDateTime>().PrevMonth(), void);
SIG(ref<CDateTime>().PrevMinute(), void);
SIG(ref<CDateTime>().SetFromInts(20261216, 235959), void);
SIG(ref<CDateTime>().SetDate(2026, 12, 16), void);
SIG(ref<CDateTime>().Set(2026, 12, 16, 1, 2, 3), void);
SIG(ref<CDateTime>().Clear(), void);
SIG(ref<CDateTime>().ClearTime(), void);
// From here the object is const, so dropping const from one of these queries or comparisons breaks
// the build.
SIG(ref<const CDateTime>().IsValid(), bool);
SIG(ref<const CDateTime>().IsSameDay(ref<const CDateTime>()), bool);
SIG(ref<const CDateTime>().DayOfWeek(), int);
SIG(ref<const CDateTime>() <= ref<const CDateTime>(), bool);
SIG(ref<const CDateTime>() < ref<const CDateTime>(), bool);
SIG(ref<const CDateTime>() >= ref<const CDateTime>(), bool);
SIG(ref<const CDateTime>() > ref<const CDateTime>(), bool);
SIG(ref<const CDateTime>() != ref<const CDateTime>(), bool);
// Assignment has to return a reference to the target; a void or by-value result would not match.
SIG(ref<CDateTime>() = ref<const CDateTime>(), CDateTime&);
// 24 bytes are six four-byte fields with nothing between or after them. A field added to the
// struct fails here before it can upset code that depends on the size.
static_assert(sizeof(CDateTime) == 24);
static_assert(sizeof(PACKED_DATETIME) == 4 && sizeof(PACKED_TICKTIME) == 4);
SIG(ref<const PACKED_DATETIME>() < ref<const PACKED_DATETIME>(), bool);
SIG(AddOneDay(ref<PACKED_DATETIME>()), void);
SIG(StepBackOneDay(ref<PACKED_DATETIME>()), void);
SIG(ref<CTime32>().Assign(ref<const win::SYSTEMTIME>()), void);
SIG(ref<CTime32>().DecMinute(), void);
static_assert(std::is_constructible_v<CTime32, const win::SYSTEMTIME&>);
// Copying must work and the object must stay one 32-bit word, so a virtual function or an extra
// member would be caught.
static_assert(std::is_copy_constructible_v<CTime32> && sizeof(CTime32) == 4);
SIG(ref<CTime64>().Assign(ref<const win::SYSTEMTIME>()), void);
SIG(ref<CTime64>().NextDay(), void);
static_assert(std::is_default_constructible_v<CTime64>);
// The three integers are year, month and day.
static_assert(std::is_constructible_v<CTime64, int, int, int>);
SIG(ref<const CTime64>() < ref<const CTime64>(), bool);

// Time zones and trading calendar.
SIG(g_ReferMgr.BaseToMarketTime(0, PACKED_DATETIME{}), PACKED_DATETIME);
SIG(g_ReferMgr.MarketToBaseTime(0, PACKED_DATETIME{}), PACKED_DATETIME);
SIG(g_ReferMgr.BaseToReferTime(PACKED_DATETIME{}), PACKED_DATETIME);
SIG(g_ReferMgr.MarketToReferTime(0, PACKED_DATETIME{}), PACKED_DATETIME);
SIG(g_ReferMgr.MarketToReferTickTime(0, PACKED_TICKTIME{}), PACKED_TICKTIME);
// The typed null names the pointer form of the call, as opposed to the by-value form on the line
// before. Nothing is dereferenced, since the call is never made.
SIG(g_ReferMgr.MarketToReferTickTime(0, static_cast<const PACKED_TICKTIME*>(nullptr)), PACKED_TICKTIME);
SIG(g_ReferMgr.MarketToReferHour(0, 0), int);
SIG(g_ReferMgr.MarketToReferDateTime(0, ref<const CDateTime>()), CDateTime);
SIG(g_ReferMgr.ReferToMarketDateTime(0, ref<const CDateTime>()), CDateTime);
SIG(g_ReferMgr.GetCurrentRefer(), int);
SIG(g_ReferMgr.GetReferCount(), int);
SIG(g_ReferMgr.GetReferName(0), const char*);
SIG(g_ReferMgr.SetCurrentRefer(0), void);
SIG(g_ReferMgr.GetMarketZoneName(0, nullptr, 0), int);
SIG(g_WorkdayMgr.IsTradingDay(0, ref<const CDateTime>()), bool);
// A variable, not a call: its declared type must be exactly this, so adding const or turning it
// into a reference fails.
SIG(ServerBaseTime, PACKED_DATETIME);

// Configuration store.
SIG(ConfigureMgr::GetInstance(), ConfigureMgr*);
// Plain reads have to work on a const store. The cached reads further down ask only for a mutable
// one, which leaves them free to fill their cache.
SIG(ref<const ConfigureMgr>().GetInt(4, "", "", 0, false), int32_t);
SIG(ref<const ConfigureMgr>().GetString(4, "", "", "", false), std::string);
SIG(ref<ConfigureMgr>().WriteInt(4, "", "", 0), void);
SIG(ref<ConfigureMgr>().WriteString(4, "", "", ""), void);
SIG(ref<const ConfigureMgr>().GetIntList(4, "", "", "", ",", false), std::vector<int32_t>);
SIG(ref<const ConfigureMgr>().GetStringList(4, "", "", "", ",", false), std::vector<std::string>);
// The list is passed as const, so writing it may not require a modifiable vector.
SIG(ref<ConfigureMgr>().WriteIntList(4, "", "", ref<const std::vector<int32_t>>(), ","), void);
SIG(ref<ConfigureMgr>().GetCachedInt(4, "", "", 0), int32_t);
SIG(ref<ConfigureMgr>().GetCachedIntList(4, "", "", "", ","), std::vector<int32_t>);
SIG(ref<ConfigureMgr>().GetCachedStringList(4, "", "", "", ","), std::vector<std::string>);
SIG(ref<ConfigureMgr>().IsInIntList(4, "", "", "", 0, ","), bool);
SIG(ref<ConfigureMgr>().IsInStringList(4, "", "", "", "", ",", true), bool);
SIG(ref<ConfigureMgr>().ClearCache(), void);
SIG(ref<ConfigureMgr>().SetAccountFolder(""), void);
SIG(ref<ConfigureMgr>().ClearAccountFolder(), void);
// Static, with a typed buffer and a size_t length, so it can be called without a store instance.
SIG(ConfigureMgr::CopyToBuffer(static_cast<char*>(nullptr), size_t{0}, ""), void);

// Containers, heap, wrappers.
SIG(ref<EArray<win::RECT>>().Add(ref<const win::RECT>()), int);
SIG(ref<EArray<int>>().RemoveAt(0, 1), void);
SIG(ref<EArray<int>>().RemoveAll(), void);
SIG(ref<const EArray<int>>().GetSize(), int);
SIG(ref<EArray<int>>().GetData(), int*);
// Lookup works on a const map and delivers the value through its second argument, leaving the
// return value free to be an int.
SIG(ref<const HwndProcMap>().Lookup(nullptr, ref<win::WNDPROC>()), int);
// The reference result lets a caller assign through the index expression; a map returning a copy
// would fail here.
SIG(ref<HwndProcMap>()[nullptr], win::WNDPROC&);
SIG(ref<HwndProcMap>().RemoveKey(nullptr), int);
SIG(GuardedAlloc(0), void*);
SIG(GuardedFree(nullptr), void);
SIG(GuardedSize(nullptr), int);
SIG(ref<EWnd>().Create(0, 0, 0, 0, 0, 0, nullptr), int);
SIG(ref<EWnd>().WindowProc(0, 0, 0), win::LRESULT);
SIG(ref<EWnd>().GetDC(), win::HDC);
SIG(ref<EWnd>().ReleaseDC(nullptr), void);
SIG(ref<EWnd>().GetTextExtent(""), win::SIZE);
SIG(ref<EWnd>().Redraw(), void);
SIG(ref<EWnd>().Invalidate(), void);
SIG(ref<EWnd>().Destroy(), void);
// Needed wherever a derived socket is deleted through an ESock pointer: without a virtual
// destructor that deletion is undefined behaviour.
static_assert(std::has_virtual_destructor_v<ESock>);
SIG(ref<ESock>().Create(), int);
SIG(ref<ESock>().Connect("", 0), int);
SIG(ref<ESock>().SelectEvents(0), int);
SIG(ESock::GetLastError(), int);
SIG(ref<ESock>().Close(), void);
SIG(CreateSocketWindow(), int);
SIG(EnableSocketLock(), void);
SIG(DisableSocketLock(), void);

// Helpers.
SIG(IsTickElapsed(0u, 0u, 0u), bool);
SIG(TrimBlanks(static_cast<char*>(nullptr)), void);
SIG(EscapeAmpersands(ref<std::string>()), void);
SIG(MakeDirs(""), bool);
// A temporary string must be accepted, so the parameter can be a value or a const reference but
// not a plain reference.
SIG(AnsiStringToBuf(std::string(), nullptr, 0), int);
SIG(PackedDayOfWeek(PACKED_DATETIME{}), int);
SIG(ComparePackedDate(PACKED_DATETIME{}, PACKED_DATETIME{}), int);
SIG(CompareUnsigned(0u, 0u), int);
SIG(DecryptSavedText("", static_cast<char*>(nullptr)), void);
SIG(MD5Update(static_cast<MD5_CTX*>(nullptr), nullptr, size_t{0}), void);
SIG(MD5Final(static_cast<MD5_CTX*>(nullptr)), void);

// Start-up settings and tables.
SIG(UserFolder, char[260]);
SIG(GrapPriceMode, int);
SIG(OnlineSrvMode, int);
SIG(NightResortTrade, bool);
SIG(NightBeginMinute, int);
// The array length is part of the type, so a table that grows or shrinks by one entry fails here.
// The same holds for the fonts, cycles and hot keys below.
SIG(SystemColorTable, uint32_t[72]);
SIG(UserFontTable, UserFont[17]);
SIG(PeriodCycleOrder, PeriodCycleEntry[15]);
SIG(HotKeyTable, HotKeyEntry[128]);
// The element count alone would not notice a changed entry, so the size of one entry is pinned as
// well.
static_assert(sizeof(HotKeyEntry) == 40);
SIG(LoadUserColors(0), void);
SIG(LoadUserFonts(0), void);
SIG(LoadCycleOrder(), void);
SIG(SaveCycleOrder(), void);
SIG(LoadHotKeys(), void);
SIG(SaveHotKeys(), void);
SIG(HotKeyCommandOfKey(0), int);
SIG(UpdateDateStamp(), void);
SIG(GetDetailItemKind(ref<const STKPTR>()), int);
// Loading takes a writable byte buffer while saving takes a const one, so each call shows which
// way the data goes.
SIG(LoadDetailItems(ref<const STKPTR>(), static_cast<uint8_t*>(nullptr), false), void);
SIG(SaveDetailItems(ref<const STKPTR>(), static_cast<const uint8_t*>(nullptr)), void);
SIG(PriceColorIndex(0, 0), int);
SIG(LoadDetailItemsOfKind(0, static_cast<uint8_t*>(nullptr), false), void);
SIG(SaveDetailItemsOfKind(0, static_cast<const uint8_t*>(nullptr)), void);
SIG(FormatHotkeyText(static_cast<const HotKeyEntry*>(nullptr), static_cast<char*>(nullptr)), void);
SIG(ParseHotkeyText(static_cast<HotKeyEntry*>(nullptr), static_cast<char*>(nullptr)), void);
SIG(FormatHotkeyCaption(static_cast<const HotKeyEntry*>(nullptr), static_cast<char*>(nullptr)), void);

// Latency recorder and logger.
SIG(TimeRecorder::GetInstance(), TimeRecorder*);
SIG(ref<TimeRecorder>().Record(0u, 1, 0), void);
SIG(ref<TimeRecorder>().AttachValue(0u, nullptr), void);
SIG(ref<TimeRecorder>().Start(), void);
SIG(ref<TimeRecorder>().Stop(), void);
SIG(ref<TimeRecorder>().Save(""), bool);
SIG(LoadLoggerDll(), int);
// These are data members holding function pointers. Comparing them with the logger typedefs fixes
// their parameter lists and calling conventions too, which a check of a call's result could not
// do.
SIG(GetTradeLoggerApi().Open, logger::OpenFn);
SIG(GetTradeLoggerApi().Close, logger::CloseFn);
SIG(GetTradeLoggerApi().GetErrorMsg, logger::GetErrorMsgFn);
SIG(GetTradeLoggerApi().Log, logger::LogFn);
SIG(GetTradeLoggerApi().Logs, logger::LogsFn);
SIG(GetTradeLoggerApi().GetDllVersion, logger::GetDllVersionFn);

// XML reference files.
SIG(ref<UtilitySpace::CommonParser>().ParseFile(std::string()), bool);
SIG(ref<const UtilitySpace::OptionsXMLParser>().GetValue(std::string(), std::string()), std::string);
static_assert(std::is_base_of_v<UtilitySpace::CommonParser, UtilitySpace::OptionsXMLParser>);
// Lets a parser be destroyed through a base pointer without cutting its cleanup short.
static_assert(std::has_virtual_destructor_v<UtilitySpace::OptionsXMLParser>);

// Trade-list column layouts (the list fillers ask them where a column lives).
SIG(TradeListMgr::GetInstance(), TradeListMgr*);
SIG(TradeListMgr::DestroyInstance(), void);
// The questions about a layout work on a const manager; ReloadColumns, which changes it, is asked
// of a mutable one.
SIG(ref<const TradeListMgr>().GetColumnPosition(0, 0), int);
SIG(ref<const TradeListMgr>().GetVisibleColumnCount(0), int);
SIG(ref<const TradeListMgr>().GetColumnAt(0, 0), int);
SIG(ref<const TradeListMgr>().IsColumnHidden(0, 0), bool);
SIG(ref<const TradeListMgr>().GetColumnCaption(0, 0), const char*);
SIG(ref<const TradeListMgr>().FormatColumnOrder(0), std::string);
SIG(ref<TradeListMgr>().ReloadColumns(), bool);
SIG(TradeListMgr::GetListName(0), const char*);

#undef SIG

// The assertions above are settled while compiling, so at run time there is nothing left to check.
// The test gives the group a visible entry in the results.
TEST(FoundationServices, NamesAndSignaturesCompile) { SUCCEED(); }

TEST(FoundationServices, PriceColorIndex) {
    // The smallest 32-bit integer stands for no value. Compared as an ordinary number it would
    // rank below every reference and wrongly give 18.
    const int32_t none = static_cast<int32_t>(0x80000000u);
    struct Case {
        int32_t value, reference;
        // 18 is below the reference, 19 is level and 20 is above. A value of 0 or none gives 19
        // whatever the reference is, while a reference of 0 or none compares as zero: 50 gives 20
        // and -5 gives 18.
        int want;
    } cases[] = {
        {0, 100, 19}, {none, 100, 19}, {100, 100, 19}, {101, 100, 20},
        {99, 100, 18}, {50, 0, 20}, {50, none, 20}, {-5, 0, 18},
    };
    for (const auto& c : cases) EXPECT_EQ(PriceColorIndex(c.value, c.reference), c.want) << c.value << " " << c.reference;
}

}  // namespace
