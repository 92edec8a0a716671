// The market table downloads: while the market table is built after login, the market loader
// asks the quote/info client (still synchronous, on the login thread) for the name-table heads
// of all markets, each market's code/name table with its extended names, the finance data of
// the two stock markets and the bond values. InstallQuoteClientLoadSteps hands these to the
// loader (TDataIO) so that it loads the markets online.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "marketdata/market.h"
#include "network/synclink.h"

class TNormalClnt;

#pragma pack(push, 1)
// Head of a code-table reply part, kept as the market's ntblhead file (14 bytes).
struct NameTableHead {
    uint32_t stamp;
    uint16_t echo;
    uint16_t market;  // not read
    uint16_t first;
    uint16_t count;
    uint16_t total;
};
// One market's record of the name-table heads reply (19 bytes).
struct NameHeadRecord {
    uint16_t marketId;
    uint8_t status;
    uint32_t date;   // yyyymmdd
    uint32_t time;   // hhmmss (session hours past midnight)
    uint32_t stamp;
    uint16_t echo;
    uint16_t total;
};
#pragma pack(pop)
static_assert(sizeof(NameTableHead) == 14);
static_assert(sizeof(NameHeadRecord) == 19);

constexpr size_t kCodeRecordSize = 52;
constexpr size_t kExtNameRecordSize = 42;
constexpr size_t kExtNamePrefixSize = 6;
constexpr size_t kFinanceHeadSize = 9;
constexpr size_t kFinanceRecordSize = 34;

// A 52-byte code-table record as the contract at `index` of market `marketIndex`: code and
// name end at their first NUL (byte 20 at the latest), the rest of each field zero.
void CodeRecordToIds(const uint8_t* record, uint8_t marketIndex, uint16_t index, IDS& out);

// Puts the eight values of a 34-byte finance record into the first 32 bytes of the contract's
// finance entry. False (nothing written) when the market keeps no finance records or the
// record's contract index is not below the contract count.
bool ApplyFinanceRecord(TMarketData& market, const uint8_t* record);

// The market's ntblhead file, or 14 zero bytes when it is missing or short.
NameTableHead ReadNameTableHead(const TMarketData& market);

// Name-table heads of all markets: status, clock and trading date of every market in the
// table; with the compare flag also each market's name-table-outdated flag. The number of
// head records received, -1 on a failed exchange or a code-61 reply without any record.
int DownloadNameTableHeads(SyncLink& link, bool compare);
int DownloadNameTableHeads(TNormalClnt& client, bool compare);
// The same in two steps, for a thread that does not own the market table: the records
// received (the count, or -1 as above), then their effect on the table (main thread).
int FetchNameTableHeads(SyncLink& link, std::vector<NameHeadRecord>& records);
int FetchNameTableHeads(TNormalClnt& client, std::vector<NameHeadRecord>& records);
void ApplyNameTableHeads(const std::vector<NameHeadRecord>& records, bool compare);

// The market's code/name table in passes, written to its nametbl and ntblhead files, then its
// extended names (nametble). The contract count after the download; 0 after a refusal (the
// server's text becomes the error text) or when the server says the table is current (the
// local files are left untouched); -1 on a failed exchange.
int DownloadNameTable(SyncLink& link, unsigned marketIndex);
int DownloadNameTable(TNormalClnt& client, unsigned marketIndex);

// Finance records of market 1000 or 1001: 0 done (also for a reply of another code), -1 on a
// failed exchange. Records naming a contract the table does not hold are skipped.
int DownloadFinance(SyncLink& link, unsigned marketIndex);
int DownloadFinance(TNormalClnt& client, unsigned marketIndex);

// Bond values of a market id into ..\cfg\BondValue.dat (each record replaces the one with the
// same key, or is appended). True when bonds are switched off, the file cannot be written or
// the exchange completes; false on a failed exchange.
bool DownloadBondValues(SyncLink& link, uint16_t marketId);
bool DownloadBondValues(TNormalClnt& client, uint16_t marketId);

// A market's tables from the current quote client: its name table, and for markets 1000 and
// 1001 its finance data. A failed name-table download drops the current client (cleared from
// InfoClient and deleted) and gives false; a failed finance download gives false and keeps it.
// When the server sends no table (current, or refused) the local one is read.
bool DownloadTables(TMarketData& market);

// Makes market loading (TDataIO) use the current quote client: online while InfoClient is
// set, the name-table heads with the compare flag, DownloadTables and the bond values. The
// other steps stay as they were.
void InstallQuoteClientLoadSteps();

extern const char* const kBondValuePath;  // "..\cfg\BondValue.dat"
