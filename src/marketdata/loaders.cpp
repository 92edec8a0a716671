/*
 * Serves chart data in two steps: what the local files hold is returned at once, and the quote
 * client is asked for the rest. Ticks, tick details and trends share one path, Load, which finds
 * the market, counts the records, makes room, reads and then sends the request. A day's history
 * trend is requested only when its file cannot be read, while K-line bars are read into a shared
 * buffer and aggregated from there into the caller's. The client pointer is the only state kept
 * here.
 */
#include "marketdata/loaders.h"

#include <atomic>

#include "marketdata/barbuild.h"
#include "marketdata/dataagent.h"
#include "public/guardedheap.h"
#include "public/utildata.h"

namespace {

// Not owned. Users load it once into a local, so that the null check and the call see the same
// client even if another thread replaces it in between.
std::atomic<QuoteDataRequests*> g_requests{nullptr};

// Turns a handle into its market only when the contract index is also in range, so callers may use
// stk.contractIndex without checking it again.
TMarketData* MarketOf(const STKPTR& stk) {
    TMarketData* m = FindMarket(stk.marketIndex);
    if (m == nullptr || m->contracts == nullptr || stk.contractIndex >= m->contractCount) return nullptr;
    return m;
}

// Makes *buffer hold at least n records of `size` bytes; false when it cannot be had.
bool EnsureRoom(void** buffer, int n, int size) {
    // Multiplied in 64 bits and then limited, because GuardedAlloc takes an int.
    int64_t bytes = static_cast<int64_t>(n) * size;
    if (bytes > 0x7FFFFFFF) return false;
    if (*buffer != nullptr && GuardedSize(*buffer) < bytes) {
        // Old contents are dropped, not copied, as the caller is about to overwrite them. The
        // buffer may move, and it is null afterwards if the allocation fails.
        GuardedFree(*buffer);
        *buffer = nullptr;
    }
    if (*buffer == nullptr) *buffer = GuardedAlloc(static_cast<int>(bytes));
    return *buffer != nullptr;
}

enum class Kind { kTk1, kNt2, kTrend };

void Request(Kind kind, const STKPTR& stk, uint32_t requester) {
    QuoteDataRequests* client = g_requests.load();
    if (requester == 0 || client == nullptr) return;
    switch (kind) {
        case Kind::kTk1: client->RequestTicks(stk.marketIndex, stk.contractIndex, requester); break;
        case Kind::kNt2: client->RequestNt2Ticks(stk.marketIndex, stk.contractIndex, 50, requester); break;
        case Kind::kTrend: client->RequestTrend(stk.marketIndex, stk.contractIndex, requester); break;
    }
}

int Load(Kind kind, void** buffer, const STKPTR& stk, int& count, TrendFileHeader* header,
         uint32_t requester) {
    TMarketData* m = MarketOf(stk);
    // Leaves count untouched, unlike the failures further down, which set it to 0.
    if (buffer == nullptr || m == nullptr) return 0;
    const unsigned c = stk.contractIndex;
    int n = kind == Kind::kTk1   ? GetTk1Count(*m, c)
            : kind == Kind::kNt2 ? GetNt2Count(*m, c)
                                 : GetTrendCount(*m, c);
    if (n == 0) {
        Request(kind, stk, requester);
        count = 0;
        return 1;
    }
    const int size = kind == Kind::kTrend ? kTrendRecordSize : kTickRecordSize;
    if (!EnsureRoom(buffer, n, size)) {
        count = 0;
        return 0;
    }
    // The reader is given the number of records the buffer was just sized for.
    count = n;
    bool ok = kind == Kind::kTk1   ? ReadTk1(*m, *buffer, c, count)
              : kind == Kind::kNt2 ? ReadNt2(*m, *buffer, c, count)
                                   : ReadTrend(*m, *buffer, c, count, header);
    // A failed read may leave part of the buffer filled, so no record is reported. The request
    // still goes out.
    if (!ok) count = 0;
    Request(kind, stk, requester);
    return ok ? 1 : 0;
}

}  // namespace

void SetQuoteDataRequests(QuoteDataRequests* client) { g_requests.store(client); }
QuoteDataRequests* GetQuoteDataRequests() { return g_requests.load(); }

int GetTk1CountOf(const STKPTR& stk) {
    TMarketData* m = MarketOf(stk);
    return m ? GetTk1Count(*m, stk.contractIndex) : 0;
}

int LoadTk1Ticks(void** buffer, const STKPTR& stk, int& count, uint32_t requester) {
    return Load(Kind::kTk1, buffer, stk, count, nullptr, requester);
}

int LoadNt2Ticks(void** buffer, const STKPTR& stk, int& count, uint32_t requester) {
    return Load(Kind::kNt2, buffer, stk, count, nullptr, requester);
}

int LoadTrend(void** buffer, const STKPTR& stk, int& count, TrendFileHeader* header,
              uint32_t requester) {
    return Load(Kind::kTrend, buffer, stk, count, header, requester);
}

// Works on the caller's buffer and never allocates. The result is 0 even when a request has been
// sent, so the caller must load again after the reply. A handle that names no contract leaves
// count as it was and sends nothing.
int LoadHisTrend(const STKPTR& stk, const CDateTime& day, HisTrendRecord* buffer, int& count,
                 int32_t& refPrice, uint32_t requester, TrendFileHeader* header, int capacity) {
    TMarketData* m = MarketOf(stk);
    if (m == nullptr) return 0;
    int n = capacity;
    if (ReadHisTrend(*m, stk.contractIndex, day, buffer, n, refPrice, header)) {
        count = n;
        return 1;
    }
    count = 0;
    QuoteDataRequests* client = g_requests.load();
    if (requester != 0 && client != nullptr)
        client->RequestHistTrend(stk.marketIndex, stk.contractIndex, day.ToPacked(), requester);
    return 0;
}

int HistoryRequestFileKind(uint8_t chartPeriod, int n) {
    int code = chartPeriod;
    // Without this, n = 0 would count as a multiple of 60 and choose the 60-minute file.
    if (n < 1) n = 1;  // as the reader (HistoryFileMinutes): a period is at least 1 minute
    // With code 3, n = 120 gives 7 and the 60-minute file, n = 15 gives 4 and so the 5-minute
    // file, and n = 7 gives 1 and the 1-minute file.
    if (code == 3) code = n % 60 == 0 ? 7 : n % 5 == 0 ? 4 : 1;
    else if (code == 12) code = 8;
    if (code <= 3) return kBarMin1;
    if (code == 7 || code == 13 || code == 14) return kBarMin60;
    if (code >= 8 && code <= 12) return kBarDay;
    return kBarMin5;
}

std::string HistoryRequestFilePath(const TMarketData& m, const char* code, uint8_t chartPeriod, int n) {
    return BarFilePath(m, code, HistoryRequestFileKind(chartPeriod, n));
}

int ReadHistoryBars(KLINE_REC** buffer, unsigned marketIndex, const char* code, int& count, uint8_t chartPeriod,
                    int periodMinutes, int barLimit, bool older, uint32_t requester, uint8_t* historyClosed,
                    bool force) {
    count = 0;
    TMarketData* m = FindMarket(marketIndex);
    if (buffer == nullptr || code == nullptr || *code == 0 || m == nullptr) return 0;
    const int n = periodMinutes;
    int result = 0;
    int fileKind = 0;
    // A period without a base file leaves fileKind at 0, which skips the read below but not the
    // request.
    switch (HistoryFileMinutes(chartPeriod, n)) {
        case 1: fileKind = kBarMin1; break;
        case 5: fileKind = kBarMin5; break;
        case 60: fileKind = kBarMin60; break;
        case 1440: fileKind = kBarDay; break;
        default: break;
    }
    const int limit = HistoryBarLimit(chartPeriod, n, barLimit, m->longestDay);
    KLINE_REC* shared = static_cast<KLINE_REC*>(GetDataRecordBuffer());
    if (shared != nullptr && fileKind != 0 && limit > 0) {
        int read = 0;
        // The shared buffer is overwritten by each call, so nothing may be kept in it between
        // calls.
        result = ReadBarFile(*m, shared, code, read, fileKind, limit) ? 1 : 0;
        if (result && read > 0) {
            if (*buffer == nullptr) {
                // The product is formed in 64 bits before it is narrowed for the allocator.
                const int64_t bytes = static_cast<int64_t>(MaxDataRecords()) * kBarRecordSize + 768;
                *buffer = static_cast<KLINE_REC*>(GuardedAlloc(static_cast<int>(bytes)));
            }
            // The aggregation may not write over its source.
            if (*buffer != nullptr && *buffer != shared) {
                // An aggregation never gives more bars than it takes.
                const int room = GuardedSize(*buffer) / kBarRecordSize;
                AggregateHistoryBars(chartPeriod, n, shared, read < room ? read : room, *buffer, &count, m,
                                     historyClosed);
            }
        }
    }
    QuoteDataRequests* client = g_requests.load();
    // A code that the market does not list gives -1 and no request, though its bars may still have
    // been read from disk.
    const int contract = m->FindContractIndex(code);
    if (requester != 0 && client != nullptr && contract >= 0)
        client->RequestHistory(marketIndex, static_cast<unsigned>(contract), force, chartPeriod, n, older, requester);
    return result;
}
