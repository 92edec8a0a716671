// Requests of the quote/info client: the InfoRequest record every sender fills in (and the
// request queue stores whole), the request kinds with their wire codes, and the body
// encoder that TNormalClnt::SendRequest runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "marketdata/dataio.h"
#include "marketdata/market.h"

// Request kinds (InfoRequest::kind); 0 is an empty entry.
enum InfoRequestKind : uint8_t {
    kReqNone = 0,
    kReqMarketInfo = 3,        // wire code 60
    kReqNameTableHeads = 4,    // 61
    kReqCodeTable = 5,         // 51
    kReqHistory = 8,           // 12
    kReqTrend = 9,             // 10
    kReqNt2Ticks = 10,         // 11
    kReqWeight = 12,           // 18
    kReqTicks = 13,            // 20
    kReqLogin1 = 15,           // 3
    kReqLogin2 = 16,           // 4
    kReqVersion = 19,          // 70
    kReqServerMessages = 21,   // 120
    kReqSortData = 23,         // 101
    kReqChangePassword1 = 26,  // 30
    kReqChangePassword2 = 27,  // 29
    kReqFile1 = 28,            // 206
    kReqFile2 = 29,            // 207
    kReqBlockTypes = 30,       // 113
    kReqBlockIndex = 31,       // 114
    kReqBlockData = 32,        // 111
    kReqHistTrend = 33,        // 31
    kReqNameTableEx = 34,      // 34
    kReqFinance = 35,          // 14
    kReqBondsInfo = 37,        // 121
    kReqBondValues = 38,       // 123
};

// The in-memory request record. Value-initialise it (InfoRequest r{}): every field a kind
// does not name stays 0. The record lives only in memory (the queue keeps it whole), so the
// target, the item list and the raw body are real pointers.
struct InfoRequest {
    uint8_t kind;             // InfoRequestKind
    int32_t subKind;          // period kind, sort field id, file offset, block type number
    int16_t mode;             // message kind, bond-value mode, sort mode
    uint16_t market;          // market index (message kind 2: all-messages flag; bond values
                              // in mode 1: the market id)
    char code[24];            // contract code; for a password change the new password
    uint32_t param1;          // start time, record count, local file size, packed date
    uint32_t param2;          // end time
    int32_t param3;           // code-table stamp, configuration-file stamp or date
    uint32_t param4;          // configuration-file time
    int32_t param5;           // configuration-file broker id (-1: without one)
    int16_t count1;           // code table: echoed head value
    int16_t count2;           // code table: first index; trend: last local record index
    uint16_t count3;          // code table: capacity; sort: item count or block id; raw: length
    int16_t count4;           // code table: total records
    uint32_t tag;             // sort: caller's tag
    char fileName[32];        // configuration or block file name of a file download
    STKPTR* items;            // sort: item list (count3 entries), owned until encoded
    const uint8_t* rawBody;   // kind 32: the caller's body (count3 bytes), not owned
    const void* target;       // who gets the reply (window handle or object)
    uint32_t stamp;           // tick count when sent, then when completed
};

// Item lists of sort requests: allocated here, freed by the encoder once copied (or by
// FreeSortItems when a request is dropped unsent).
STKPTR* AllocSortItems(size_t count);
void FreeSortItems(InfoRequest& request);

// Wire code of a request kind; 0 for a kind without an encoding.
uint8_t WireCodeOfKind(uint8_t kind);

// Sort category byte of a quote field id (code 101); -1 when the field has none.
int SortCategoryOfField(int fieldId);

// Block lookup of sort requests over a block: the block's type and its first member's
// market index and category index. Installed by the block table; without it (or for an
// unknown block or one without members) a block sort request is not sent.
struct SortBlockSource {
    uint8_t type;
    uint8_t marketIndex;
    uint8_t categoryIndex;
};
using SortBlockLookup = bool (*)(uint16_t blockId, SortBlockSource* out);
void SetSortBlockLookup(SortBlockLookup lookup);

// Fills `body` (capacity bytes, at least 128, zeroed here first) for the request and sets the wire code.
// Returns the body length, or -1 when the kind has no encoding, a sort field has no
// category, a block cannot be found, or the body would exceed `capacity`. A sort request's
// item list is freed and its pointer cleared whether or not the body was built.
// Login kinds take their body from BuildLoginBody (network/login.h).
int EncodeInfoRequest(InfoRequest& request, uint8_t* code, uint8_t* body, size_t capacity);

// Configuration-file stamps from a file's last-write time in UTC.
struct ConfigFileStamp {
    bool found;
    uint32_t size;
    uint32_t hourStamp;  // YYYYMMDDHH (code 206)
    uint32_t date;       // YYYYMMDD (code 207)
    uint32_t time;       // HHMM (code 207)
};
ConfigFileStamp StampOfConfigFile(const char* name);

// Local data the bodies read (besides the market-information file, kMarketInfoPath), the
// same files the login download writes.
constexpr const char* kRealTimeMessageFile = ".\\RTMSG.TMP";
constexpr const char* kBlockTypeIndexFile = "..\\cfg\\Block\\BlockType.idx";
// The block index of one block type: ..\cfg\Block\Block<type>.idx.
std::string BlockIndexFilePath(int type);
constexpr size_t kServerMessageSize = 234;
// Most data bytes asked for per configuration-file reply.
constexpr uint32_t kFileChunkWanted = 32768;
