// Market clocks and trading days: each market's clock follows the server's time in the
// market's zone (session hours 24-47 while a night past midnight lasts, standing still at the
// Friday-night cut-off over the weekend), its trading date, the per-category trading minutes,
// and the new-day reset of its real-time records.
//
// The operations work on a TMarketData of the market table; the loader and the push client
// call them with the market. BindCalendarToMarketTable makes the trading calendar and the
// exchange time zones see the loaded markets.
#pragma once

#include <cstdint>

#include "marketdata/market.h"

// The calendar and the time zones read the market table from now on (idempotent).
void BindCalendarToMarketTable();
// Reloads ..\cfg\TimeZone.ini, ..\cfg\daylight.ini and the three calendar files.
void ReloadCalendars();

// Zone offset of a market (whole hours east of UTC, -24 none); 8 until the loader sets it.
int GetMarketTimeZone(unsigned marketIndex);
void SetMarketTimeZone(unsigned marketIndex, int zone);

bool CrossesMidnight(const TMarketData& m);
// Clock from the base clock (ServerBaseTime) converted into the market's zone.
void UpdateClock(TMarketData& m);
// Clock from a given base-zone stamp.
void UpdateClockFrom(TMarketData& m, PACKED_DATETIME stamp);
void SetServerTime(TMarketData& m, const CDateTime& t);
// With the hhmmss of a pushed quote, or 0 to run on from the base time by the tick count.
void AdvanceClock(TMarketData& m, uint32_t hhmmss);
// Stores the calendar date on which the current trading day began; returns whether the
// trading day found is a trading day (false when none is found within ten years back).
bool UpdateTradingDate(TMarketData& m);
void UpdateCategoryMinutes(TMarketData& m);

uint16_t MinuteToBarIndex(const TMarketData& m, unsigned minute, unsigned category);
uint16_t BarIndexToMinute(const TMarketData& m, unsigned index, unsigned category);

bool IsInMarketHours(const TMarketData& m, unsigned minute);
bool IsInCategorySession(const TMarketData& m, unsigned category);
bool IsBeforeCategoryOpen(const TMarketData& m, unsigned category);
bool IsOpenNow(const TMarketData& m);
bool IsInTradingSession(const TMarketData& m);

bool IsTradingDay(const TMarketData& m, const CDateTime& date);
CDateTime GetTradingDay(const TMarketData& m);
CDateTime GetTradingDayOfStored(const TMarketData& m);
CDateTime TradingDayOf(const TMarketData& m, const CDateTime& t);
CDateTime SessionStartDateOf(unsigned marketIndex, const CDateTime& tradingDay);
int GetFridayNightCutoff(const TMarketData& m);
bool IsWeekendBreak(const TMarketData& m, const CDateTime& t);

// New trading day: real-time records zeroed (open interest kept in markets of type 1 and 5),
// the real-time file rewritten, the tick folder (and with the flag the trend folder) deleted.
void ResetRealData(TMarketData& m, bool withTrend);
void ResetForNewDay(TMarketData& m);
