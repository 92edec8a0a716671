// Time-zone information from the process TZ, local/UTC conversions, and the refusals of
// the calls that would change the host clock, zone or privileges.
#include <strings.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "kernel/kobject.h"
#include "kernel/timecalc.h"
#include "plat/clock.h"
#include "win/kernel.h"

namespace plat {

namespace {

// Builds Windows time-zone data from the process time zone and converts times between UTC and
// local. GmtOff supplies the zone's offset at a given second, in seconds east of UTC;
// GetTimeZoneInformation samples it over a year, narrows each change down with FindChange and
// writes it as a rule with RuleDate. In the other direction, TziBiasAt evaluates such rules
// through RuleLocalSecs when a caller passes its own zone. Windows biases are minutes to add to
// local time, so their sign is opposite to GmtOff's. Calls that would set the clock or zone fail
// with an error, and privilege requests succeed without enabling anything.
long GmtOff(int64_t secs, bool* dst = nullptr) {
    struct tm tm {};
    if (!LocalTm(secs, &tm)) {
        if (dst) *dst = false;
        return 0;
    }
    if (dst) *dst = tm.tm_isdst > 0;
    return tm.tm_gmtoff;
}

void PutName(win::WCHAR* out, const char* name) {
    size_t i = 0;
    // Stops at 31 characters so the terminator fits in the 32nd place. A null name gives an empty
    // string, and the unsigned cast keeps bytes above 127 from being sign-extended.
    for (; name && name[i] && i < 31; ++i) out[i] = static_cast<unsigned char>(name[i]);
    out[i] = 0;
}

// The first second in (lo, hi] whose offset differs from lo's; lo and hi must differ.
int64_t FindChange(int64_t lo, int64_t hi) {
    long base = GmtOff(lo);
    // The offset at lo always equals base and the one at hi never does, so the loop closes in on a
    // change. A 31-day span takes at most 22 halvings.
    while (hi - lo > 1) {
        int64_t mid = lo + (hi - lo) / 2;
        if (GmtOff(mid) == base)
            lo = mid;
        else
            hi = mid;
    }
    return hi;
}

// Windows rule form of a transition: month, weekday, occurrence (5 = last), local time.
void RuleDate(int64_t localSecs, win::SYSTEMTIME* rule) {
    win::SYSTEMTIME st{};
    MicrosToSystemTime(localSecs * 1000000, &st);
    // wYear stays 0, which RuleLocalSecs reads as a rule that repeats every year.
    std::memset(rule, 0, sizeof(*rule));
    rule->wMonth = st.wMonth;
    rule->wDayOfWeek = st.wDayOfWeek;
    // A day with no same weekday left in its month counts as the last one: in March the 25th gives
    // 5 (25 + 7 > 31), while the 24th gives 4.
    rule->wDay = static_cast<win::WORD>(st.wDay + 7u > DaysInMonth(st.wYear, st.wMonth) ? 5 : (st.wDay - 1) / 7 + 1);
    rule->wHour = st.wHour;
    rule->wMinute = st.wMinute;
    rule->wSecond = st.wSecond;
}

// Local time (seconds since 1970, as if UTC) at which a rule takes effect in year y.
int64_t RuleLocalSecs(const win::SYSTEMTIME& r, int64_t y) {
    unsigned day;
    if (r.wYear != 0) {
        // With a year set, wDay is a day of the month, not an occurrence.
        day = r.wDay;
    } else {
        int64_t first = DaysFromCivil(y, r.wMonth, 1);
        unsigned dow1 = static_cast<unsigned>(((first % 7) + 11) % 7);
        // Finds the first matching weekday, then adds whole weeks. For the last Sunday of October
        // 2024, the 1st is a Tuesday, so 1 + 5 + 28 = 34, and the loop below steps back to the
        // 27th.
        day = 1 + (r.wDayOfWeek + 7 - dow1) % 7 + 7u * (r.wDay ? r.wDay - 1u : 0u);
        while (day > DaysInMonth(y, r.wMonth)) day -= 7;
    }
    return DaysFromCivil(y, r.wMonth, day) * 86400 + r.wHour * 3600 + r.wMinute * 60 + r.wSecond;
}

// Minutes to add to local time to get UTC under tzi for the UTC instant utcSecs.
long TziBiasAt(const win::TIME_ZONE_INFORMATION& tzi, int64_t utcSecs) {
    long standard = tzi.Bias + tzi.StandardBias;
    // A zero month in either rule means that the zone has no daylight time.
    if (tzi.DaylightDate.wMonth == 0 || tzi.StandardDate.wMonth == 0) return standard;
    long daylight = tzi.Bias + tzi.DaylightBias;
    win::SYSTEMTIME now{};
    // The rules carry no year, so the year comes from the instant's local standard time.
    MicrosToSystemTime((utcSecs - standard * 60) * 1000000, &now);
    // Each switch is given in the clock in force just before it, so the start is converted with
    // the standard bias and the end with the daylight bias.
    int64_t start = RuleLocalSecs(tzi.DaylightDate, now.wYear) + standard * 60;  // UTC
    int64_t end = RuleLocalSecs(tzi.StandardDate, now.wYear) + daylight * 60;    // UTC
    // In the southern hemisphere daylight time runs across the new year, so start lies after end
    // and the test becomes an "or".
    bool dst = start < end ? (utcSecs >= start && utcSecs < end) : (utcSecs >= start || utcSecs < end);
    return dst ? daylight : standard;
}

// exchange() returns the old value, so only the first caller prints, even when several threads
// race.
std::atomic<bool> g_loggedClock{false};
std::atomic<bool> g_loggedZone{false};

// Holds no state; its kind alone lets AdjustTokenPrivileges tell a token handle from others.
class TokenObject final : public KernelObject {
public:
    KernelKind kind() const override { return KernelKind::Token; }
};

}  // namespace
}  // namespace plat

namespace win {

DWORD GetTimeZoneInformation(TIME_ZONE_INFORMATION* tzi) {
    if (!tzi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return TIME_ZONE_ID_INVALID;
    }
    std::memset(tzi, 0, sizeof(*tzi));
    int64_t now = plat::FloorDiv(plat::clock().utcMicros(), 1000000);
    bool dstNow = false;
    long offNow = plat::GmtOff(now, &dstNow);
    struct tm tmNow {};
    plat::LocalTm(now, &tmNow);
    int year = tmNow.tm_year + 1900;
    // Look for another offset in this year (month by month).
    int64_t yearStart = plat::DaysFromCivil(year, 1, 1) * 86400 - offNow;
    long stdOff = offNow, dstOff = offNow;
    bool hasDst = dstNow;
    int64_t prev = yearStart;
    long prevOff = plat::GmtOff(prev);
    // 0 means that no such change was found in the year.
    int64_t toDst = 0, toStd = 0;
    for (int m = 1; m <= 12; ++m) {
        // The sample points use today's offset, so they may be off from local midnight. That is
        // enough to notice a change, and FindChange then finds its exact second.
        int64_t t = (m < 12 ? plat::DaysFromCivil(year, static_cast<unsigned>(m + 1), 1)
                            : plat::DaysFromCivil(year + 1, 1, 1)) * 86400 - offNow;
        bool dst = false;
        long off = plat::GmtOff(t, &dst);
        if (off != prevOff) {
            int64_t change = plat::FindChange(prev, t);
            bool dstAfter = false;
            // The flag at the first second after the change tells its direction.
            plat::GmtOff(change, &dstAfter);
            if (dstAfter)
                toDst = change;
            else
                toStd = change;
            hasDst = true;
        }
        if (dst)
            dstOff = off;
        else
            stdOff = off;
        prev = t;
        prevOff = off;
    }
    struct tm tmStd {};
    // The standard name must come from an instant in standard time. During daylight time that is
    // the switch back, or the start of the year if none was found.
    plat::LocalTm(dstNow ? (toStd ? toStd : yearStart) : now, &tmStd);
    // UTC+8 has an offset of 28800 seconds and so a Bias of -480.
    tzi->Bias = static_cast<LONG>(-stdOff / 60);
    plat::PutName(tzi->StandardName, tmStd.tm_zone);
    // Both switches are needed to write a pair of rules. A zone that only moved its standard
    // offset this year ends here too.
    if (!hasDst || toDst == 0 || toStd == 0) {
        plat::PutName(tzi->DaylightName, tmStd.tm_zone);
        return TIME_ZONE_ID_UNKNOWN;
    }
    struct tm tmDst {};
    plat::LocalTm(toDst, &tmDst);
    plat::PutName(tzi->DaylightName, tmDst.tm_zone);
    // Relative to Bias, so one hour of daylight time gives -60. StandardBias keeps its 0 from the
    // memset.
    tzi->DaylightBias = static_cast<LONG>(-(dstOff - stdOff) / 60);
    // In a zone at UTC+1 that switches both ways at 01:00 UTC, the daylight rule reads 02:00 and
    // the standard rule 03:00.
    plat::RuleDate(toDst + stdOff, &tzi->DaylightDate);       // in standard local time
    plat::RuleDate(toStd + dstOff, &tzi->StandardDate);          // in daylight local time
    return dstNow ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

BOOL SetTimeZoneInformation(const TIME_ZONE_INFORMATION*) {
    if (!plat::g_loggedZone.exchange(true))
        std::fprintf(stderr, "SetTimeZoneInformation refused: the host time zone is never changed\n");
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

BOOL SetSystemTime(const SYSTEMTIME*) {
    if (!plat::g_loggedClock.exchange(true))
        std::fprintf(stderr, "SetSystemTime refused: the host clock is never changed\n");
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return FALSE;
}

// Passed on without conversion, since SetSystemTime never reads the value.
BOOL SetLocalTime(const SYSTEMTIME* st) { return SetSystemTime(st); }

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // As on Windows, the offset in force now is used, whatever the date converted.
    int64_t now = plat::FloorDiv(plat::clock().utcMicros(), 1000000);
    // Seconds to 100-ns units: 28800 becomes 288000000000.
    int64_t off = static_cast<int64_t>(plat::GmtOff(now)) * 10000000;
    plat::SetFileTimeValue(local, static_cast<uint64_t>(static_cast<int64_t>(plat::FileTimeValue(*utc)) + off));
    return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc) {
    if (!utc || !local) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t now = plat::FloorDiv(plat::clock().utcMicros(), 1000000);
    int64_t off = static_cast<int64_t>(plat::GmtOff(now)) * 10000000;
    plat::SetFileTimeValue(utc, static_cast<uint64_t>(static_cast<int64_t>(plat::FileTimeValue(*local)) - off));
    return TRUE;
}

BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* utc, SYSTEMTIME* local) {
    if (!utc || !local || !plat::SystemTimeValid(*utc)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t micros = plat::SystemTimeToMicros(*utc);
    int64_t secs = plat::FloorDiv(micros, 1000000);
    // A null tzi means the process zone. The bias is negated to become an offset: -480 minutes
    // gives 28800 seconds.
    long offSecs = tzi ? -plat::TziBiasAt(*tzi, secs) * 60 : plat::GmtOff(secs);
    plat::MicrosToSystemTime(micros + static_cast<int64_t>(offSecs) * 1000000, local);
    return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* local, SYSTEMTIME* utc) {
    if (!utc || !local || !plat::SystemTimeValid(*local)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t micros = plat::SystemTimeToMicros(*local);
    int64_t secs = plat::FloorDiv(micros, 1000000);
    long off;
    if (tzi) {
        // Two passes settle the offset near a transition.
        long bias = plat::TziBiasAt(*tzi, secs + tzi->Bias * 60);
        // The first pass reached UTC with Bias alone; this one uses the bias that pass found.
        bias = plat::TziBiasAt(*tzi, secs + bias * 60);
        off = -bias * 60;
    } else {
        // secs is local time read as if it were UTC, so the first offset may be from the wrong
        // side of a switch. If UTC+1 goes to UTC+2 at 01:00 UTC, local 01:30 first gives 7200;
        // looking again at 23:30 UTC gives the right 3600.
        long guess = plat::GmtOff(secs);
        off = plat::GmtOff(secs - guess);
    }
    plat::MicrosToSystemTime(micros - static_cast<int64_t>(off) * 1000000, utc);
    return TRUE;
}

// ---- privileges ----------------------------------------------------------------------------
BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token) {
    if (!token || process != GetCurrentProcess()) {
        // A foreign process is reported before a null token pointer.
        SetLastError(process != GetCurrentProcess() ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = plat::NewKernelHandle(std::make_shared<plat::TokenObject>());
    if (!*token) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    return TRUE;
}

BOOL LookupPrivilegeValueA(LPCSTR, LPCSTR name, LUID* luid) {
    static const struct {
        const char* name;
        DWORD value;
    } kPrivileges[] = {
        {"SeIncreaseQuotaPrivilege", 5}, {"SeSystemtimePrivilege", 12}, {"SeBackupPrivilege", 17},
        {"SeRestorePrivilege", 18},      {"SeShutdownPrivilege", 19},   {"SeDebugPrivilege", 20},
        {"SeTimeZonePrivilege", 34},
    };
    if (!name || !luid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The comparison ignores case, and *luid is left untouched when no name matches.
    for (const auto& p : kPrivileges) {
        if (strcasecmp(p.name, name) == 0) {
            luid->LowPart = p.value;
            luid->HighPart = 0;
            return TRUE;
        }
    }
    SetLastError(1313);  // ERROR_NO_SUCH_PRIVILEGE
    return FALSE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, TOKEN_PRIVILEGES*, DWORD bufferLength, TOKEN_PRIVILEGES* previous,
                           DWORD* returnLength) {
    if (!plat::GetKernelObject<plat::TokenObject>(token, plat::KernelKind::Token)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (previous) {
        // An empty previous state needs only its count field, so a DWORD is enough room.
        if (bufferLength < sizeof(DWORD)) {
            if (returnLength) *returnLength = sizeof(DWORD);
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        previous->PrivilegeCount = 0;  // nothing was enabled, so nothing to restore
    }
    if (returnLength) *returnLength = sizeof(DWORD);
    // The call returns TRUE although nothing was enabled, so callers learn the outcome only from
    // GetLastError.
    SetLastError(ERROR_NOT_ALL_ASSIGNED);
    return TRUE;
}

}  // namespace win
