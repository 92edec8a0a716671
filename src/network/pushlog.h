// Diagnostic logs of the push client's quote items: the quote trace of one contract
// (Setting.ini [Log] Code) into .\<code>-<yyyymmdd>.txt, and the latency log of the test
// contract ([Log] TestMarket, TestCode, with "/latency" on the command line), whose ask-1
// fields carry the server's send time: straight into .\Lt<yyyymmdd>.csv for quotes with
// depth, or into LatencyLog for settled quotes until the menu saves it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
struct DataLogUnit {
    uint32_t serverTime;  // hhmmssmmm of the server (ask-1 price x 1,000 + ask-1 volume)
    uint32_t localTime;   // hour x 10,000,000 + minute x 100,000 + second x 1,000 + ms
    uint32_t value1;      // bid-1 price
    int32_t value2;       // bid-1 volume
};
#pragma pack(pop)
static_assert(sizeof(DataLogUnit) == 16);

// The records of settled test-contract quotes, in arrival order (main thread only).
extern std::vector<DataLogUnit> LatencyLog;

// Empties LatencyLog.
void ClearLatencyLog();
// Writes LatencyLog to today's latency file, replacing it; 0 when it cannot be written.
int WriteLatencyCsv();

// One line of the latency file.
std::string LatencyCsvLine(uint32_t localTime, uint32_t value1, int32_t value2, uint32_t serverTime);
// Today's file names.
std::string LatencyCsvPath();
std::string QuoteTracePath(const char* code);

// Where the latency log looks for "/latency" (null: the program's command line).
void SetLatencyCommandLine(const char* commandLine);
bool LatencySwitchOn();
