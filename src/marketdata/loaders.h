// Loaders of a contract's tick, tick-detail, trend and history-trend files: they read what is
// on disk into a guarded-heap buffer and ask the current quote client for the rest.
#pragma once

#include <cstdint>
#include <string>

#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "public/packedtime.h"

// The requests the loaders send; the current quote client implements them. `requester` is the
// value handed back with the reply (0: no request is sent).
class QuoteDataRequests {
public:
    virtual ~QuoteDataRequests() = default;
    virtual void RequestTicks(unsigned market, unsigned contract, uint32_t requester) = 0;
    virtual void RequestNt2Ticks(unsigned market, unsigned contract, int count, uint32_t requester) = 0;
    virtual void RequestTrend(unsigned market, unsigned contract, uint32_t requester) = 0;
    virtual void RequestHistTrend(unsigned market, unsigned contract, PACKED_DATETIME day,
                                  uint32_t requester) = 0;
    // K-line history of a chart period code (`CHART_PERIOD`) and multiplier n. force asks for
    // the bars after the base file's last bar, older for the bars before its first bar. The
    // base file is the one HistoryRequestFileKind names. A client without it asks for nothing.
    virtual void RequestHistory(unsigned market, unsigned contract, bool force, uint8_t chartPeriod, int n,
                                bool older, uint32_t requester) {
        (void)market, (void)contract, (void)force, (void)chartPeriod, (void)n, (void)older, (void)requester;
    }
    // The ex-rights weight records of a stock contract; the reply rewrites its weight file. A
    // client without it asks for nothing.
    virtual void RequestWeight(unsigned market, unsigned contract, uint32_t requester) {
        (void)market, (void)contract, (void)requester;
    }
};

// The bar file a history request of a chart period code rests on (a BarFileKind): code 3
// becomes 1, 4 or 7 by n (not a multiple of 5, a multiple of 5 but not of 60, a multiple of
// 60; n below 1 counts as 1) and code 12 becomes 8; then codes up to 3 the 1-minute file, 7, 13 and 14 the 60-minute
// file, 8 to 12 the day file and every other code the 5-minute file.
int HistoryRequestFileKind(uint8_t chartPeriod, int n);
// The path of that file for a contract code ("" when the code is not a plain name).
std::string HistoryRequestFilePath(const TMarketData& m, const char* code, uint8_t chartPeriod, int n);

// History bars of a K-line buffer: reads the newest bars of the base file of the chart period
// (`HistoryFileMinutes`) into the shared record buffer, at most as many as leave room for one
// trading day in a buffer of barLimit bars (`HistoryBarLimit`), aggregates them into *buffer
// (made with MaxDataRecords bars and some spare room when null; a buffer handed in takes no more
// bars than fit in it) and stores their number in count; then, with a requester and a quote
// client, sends the history request with the force and older flags. 0 for a null buffer
// pointer, an empty code or a market index out of range (nothing sent); else the bar-file
// read's result (0 without the shared buffer or when the file cannot be read, the request
// still going out).
int ReadHistoryBars(KLINE_REC** buffer, unsigned marketIndex, const char* code, int& count, uint8_t chartPeriod,
                    int periodMinutes, int barLimit, bool older, uint32_t requester, uint8_t* historyClosed,
                    bool force);

// The current quote client's request side (null when there is none).
void SetQuoteDataRequests(QuoteDataRequests* client);
QuoteDataRequests* GetQuoteDataRequests();

int GetTk1CountOf(const STKPTR& stk);

// Each loader: 0 when buffer is null or the handle names no contract, or the buffer cannot be
// had (count 0, nothing sent). With no records on disk, sends the request and returns 1 with
// count 0. Otherwise resizes *buffer (GuardedAlloc) to hold the records when it is too small,
// reads them, sends the request again (the server continues from the local count) and returns
// the read result (1 read, 0 failed).
int LoadTk1Ticks(void** buffer, const STKPTR& stk, int& count, uint32_t requester);
int LoadNt2Ticks(void** buffer, const STKPTR& stk, int& count, uint32_t requester);
int LoadTrend(void** buffer, const STKPTR& stk, int& count, TrendFileHeader* header,
              uint32_t requester);
// Most records of one day's history trend (one per minute and the opening auction).
constexpr int kMaxHisTrendRecords = 1441;
// The history trend of a day into the caller's buffer of `capacity` records (null: header and
// count only); 1 when read. When it cannot be read and a requester is given, asks for it.
int LoadHisTrend(const STKPTR& stk, const CDateTime& day, HisTrendRecord* buffer, int& count,
                 int32_t& refPrice, uint32_t requester, TrendFileHeader* header,
                 int capacity = kMaxHisTrendRecords);
