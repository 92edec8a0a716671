// Exact-time searches over time-sorted series: K-line bars (48-byte records whose first
// 32 bits are the PACKED_DATETIME of the bar) and plain arrays of packed times.
#pragma once

#include <cstdint>

struct KLINE_REC;

// Size of one K-line bar record.
constexpr unsigned kKlineRecordSize = 48;

// Index of the bar whose time (compared unsigned) equals the key; -1 when the array is empty
// or null, the key lies outside the first and last times or falls between two neighbours.
int FindBarByTime(const KLINE_REC* bars, int count, uint32_t key);
// The same, tried first at `hint` (the bar after the last one found, when times are looked up
// in order): the hint is taken when its time equals the key and neither neighbour's does,
// the one answer the search gives in a sorted array; else the search runs.
int FindBarByTimeNear(const KLINE_REC* bars, int count, uint32_t key, int hint);
// The same over an array of 32-bit times.
int FindPackedTime(const uint32_t* times, int count, uint32_t key);
