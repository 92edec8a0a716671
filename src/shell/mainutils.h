// Small services of the main form that the main window and the trading code share: the
// one-line local listener, the sort comparators of the trade lists, time and text helpers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "trade/traderrecords.h"

#pragma pack(push, 1)
// Zero-filled by the starter before the listener runs; polled by it afterwards.
struct LocalLineRecord {
    uint8_t done;     // 1 once a whole line arrived
    char line[127];   // the line with its final '\n', NUL-terminated
    int32_t port;     // the local port bound, set before waiting for the peer
    int32_t error;    // 0 running or done; 1 no socket library, 2 no socket, 3 no free port,
                      // 4 listen failed, 5 accept failed, 6 the peer closed before a line end
};
#pragma pack(pop)
static_assert(sizeof(LocalLineRecord) == 136, "LocalLineRecord is 136 bytes");
static_assert(offsetof(LocalLineRecord, port) == 128 && offsetof(LocalLineRecord, error) == 132, "layout");

// A thread procedure: binds 127.0.0.1 from port 800 upwards, takes one connection and reads
// one line (at most 126 bytes, so its NUL stays inside the line field). Returns 0.
unsigned LocalLineListenerProc(LocalLineRecord* record);

// Minutes of the day of a time text ("21:05:09" gives 1265).
int ParseHourMinute(const char* text);
// Adds amount (modulo 256) to the first digit of the text.
void ShiftFirstDigit(char* text, uint8_t amount);
// The text without blanks (at most 31 characters) in a static buffer the next call reuses.
const char* RemoveBlanks(const char* text);

// qsort comparators, ascending.
int CompareContractInfos(const void* a, const void* b);
int CompareExecOrders(const void* a, const void* b);
// By trade time (night-session times first when ResortTrade is on), then trade number.
int CompareTrades(const void* a, const void* b);
int ComparePositions(const void* a, const void* b);
int CompareOrders(const void* a, const void* b);
