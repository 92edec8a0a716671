// Copying a trend series buffer's minutes for a chart: the buffer keeps volume and amount as
// running totals of the day; the charts plot them per minute.
#pragma once

#include "marketdata/datafiles.h"
#include "marketdata/market.h"

// Copies n records into destination and turns their running volume and amount into
// per-minute values, from the last record back to the second (the first keeps its total);
// a falling total gives 0. Returns n, or 0 (nothing copied) when n <= 0 or a pointer is null.
int CopyTrendRecordsAsIncrements(const STKPTR& contract, const TrendRecord* records, int n,
                                 TrendRecord* destination);
