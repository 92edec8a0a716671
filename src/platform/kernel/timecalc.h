// Calendar arithmetic shared by the time, time-zone and file-time code of the kernel.
#pragma once

#include <time.h>

#include <cstdint>

#include "win/base.h"

namespace plat {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeEpochDelta = 116444736000000000LL;

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d);  // days since 1970-01-01
void CivilFromDays(int64_t days, int64_t* y, unsigned* m, unsigned* d);
unsigned DaysInMonth(int64_t y, unsigned m);
int64_t FloorDiv(int64_t a, int64_t b);

// Microseconds since 1970 (UTC) to SYSTEMTIME fields, day of week included, and back.
void MicrosToSystemTime(int64_t micros, win::SYSTEMTIME* st);
int64_t SystemTimeToMicros(const win::SYSTEMTIME& st);
bool SystemTimeValid(const win::SYSTEMTIME& st);

uint64_t MicrosToFileTimeValue(int64_t micros);
int64_t FileTimeValueToMicros(uint64_t v);
uint64_t FileTimeValue(const win::FILETIME& ft);
void SetFileTimeValue(win::FILETIME* ft, uint64_t v);

// localtime_r of a second count in the process time zone.
bool LocalTm(int64_t secs, struct tm* out);

}  // namespace plat
