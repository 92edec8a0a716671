// The page file's container records and every older leaf record a file of version 5 to 16
// holds or that the upgrade chain passes through. All little-endian, packed, fixed sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "views/viewattr.h"

#pragma pack(push, 1)

// Fixed at 76 bytes: 8 + 64 + 4. The eight characters of "zqpage17" fill magic completely, leaving
// no room for a terminator, so it has to be compared by length and not as a C string.
struct PAGE_FILE_HEADER {
    char magic[8];        // "zqpage17": the two digits are the version
    char title[64];       // GBK, NUL-terminated
    int32_t bodyLength;   // 72
};
static_assert(sizeof(PAGE_FILE_HEADER) == 76);

// The child links are body positions rather than pointers, so the record means the same wherever
// the body is loaded. Since 0 stands for no child, a node stored at position 0 cannot be named as
// a child.
struct PAGE_NODE_RECORD {
    int32_t firstChild;   // body position, 0 = none
    int32_t secondChild;
    int32_t leaf;         // non-zero: the node holds a pane
    int32_t splitKind;    // 1 left, 2 right, 3 top, 4 bottom
    float share;
};
static_assert(sizeof(PAGE_NODE_RECORD) == 20);

// ---- in-memory view records of the chain ---------------------------------------------------

struct VIEW_ATTR_5 {
    // The trailing numbers here and in the records below are byte offsets from the start of the
    // record. Adding, widening or reordering a field shifts what follows it and makes stored bytes
    // land in the wrong fields, which is what the size and offset assertions catch.
    int16_t kind;                 // 0
    StkRaw contract;              // 2
    uint8_t pad6[2];
    int32_t columnCount;          // 8
    int32_t fixedColumns;         // 12
    int32_t sortField;            // 16
    uint8_t columnFields[64];     // 20
    int32_t tabCount;             // 84
    int32_t currentBlock;         // 88
    // Sixteen entries of 4 bytes run from 92 to 156. VIEW_ATTR_11 holds the same field in 2-byte
    // entries, so the values have to be converted one by one and cannot be copied as a block.
    int32_t tabBlocks[16];        // 92
    int32_t dropped156;           // 156
    int32_t paneCount;            // 160
    char paneIndicators[6][16];   // 164
    uint8_t period;               // 260
    uint8_t pad261[3];
    int32_t viewFlags;            // 264
};
static_assert(sizeof(VIEW_ATTR_5) == 268 && offsetof(VIEW_ATTR_5, tabBlocks) == 92);
static_assert(offsetof(VIEW_ATTR_5, paneCount) == 160 && offsetof(VIEW_ATTR_5, viewFlags) == 264);

// Grows by appending 8 bytes, 268 to 276. The older record stays whole at the front, so an upgrade
// can copy it into base unchanged and then has two fields left to fill.
struct VIEW_ATTR_10 {
    VIEW_ATTR_5 base;
    int32_t zoomStep;             // 268
    int32_t kindParam;            // 272
};
static_assert(sizeof(VIEW_ATTR_10) == 276);

// Cannot embed VIEW_ATTR_10, because an array in the middle changes size: 64 entries of 2 bytes
// take 128 bytes where 16 entries of 4 took 64. Every field after tabBlocks therefore sits 64
// bytes higher, for example paneCount at 224 instead of 160.
struct VIEW_ATTR_11 {
    int16_t kind;                 // 0
    StkRaw contract;              // 2
    uint8_t pad6[2];
    int32_t columnCount;          // 8
    int32_t fixedColumns;         // 12
    int32_t sortField;            // 16
    uint8_t columnFields[64];     // 20
    int32_t tabCount;             // 84
    int32_t currentBlock;         // 88
    uint16_t tabBlocks[64];       // 92
    int32_t dropped220;           // 220
    int32_t paneCount;            // 224
    char paneIndicators[6][16];   // 228
    uint8_t period;               // 324
    uint8_t pad325[3];
    int32_t viewFlags;            // 328
    int32_t zoomStep;             // 332
    int32_t kindParam;            // 336
};
static_assert(sizeof(VIEW_ATTR_11) == 340 && offsetof(VIEW_ATTR_11, paneCount) == 224);
static_assert(offsetof(VIEW_ATTR_11, period) == 324 && offsetof(VIEW_ATTR_11, kindParam) == 336);

struct VIEW_ATTR_12 {
    VIEW_ATTR_11 base;
    uint8_t detailItems[32];      // 340
    uint32_t property;            // 372
};
static_assert(sizeof(VIEW_ATTR_12) == 376);

struct VIEW_ATTR_13 {
    VIEW_ATTR_12 base;
    char webUrl[128];             // 376
};
static_assert(sizeof(VIEW_ATTR_13) == 504);

// Carries two detailItems arrays: the 32-byte one nested inside VIEW_ATTR_12 at offset 340 and
// this 64-byte one at 504. Code must pick the right one by its path, since both names compile.
struct VIEW_ATTR_14 {
    VIEW_ATTR_13 base;
    uint8_t detailItems[64];      // 504
};
static_assert(sizeof(VIEW_ATTR_14) == 568);

// ---- stored view records ---------------------------------------------------------------------

struct VIEW_ATTR_FILE_VERSION_7 {
    VIEW_ATTR_5 attr;
    // As many names as attr.tabBlocks has entries, 16 bytes each, 256 bytes in all: 268 + 256 =
    // 524.
    char blockNames[16][16];      // 268
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_7) == 524);

struct VIEW_ATTR_FILE_VERSION_8 {
    VIEW_ATTR_10 attr;
    char blockNames[16][16];      // 276
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_8) == 532);

struct VIEW_ATTR_FILE_VERSION_10 {
    VIEW_ATTR_FILE_VERSION_8 v8;
    char contractText[32];        // 532
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_10) == 564);

// With 64 names the table takes 1024 bytes, so contractText moves from 532 in version 10 to 340 +
// 1024 = 1364.
struct VIEW_ATTR_FILE_VERSION_11 {
    VIEW_ATTR_11 attr;
    char blockNames[64][16];      // 340
    char contractText[32];        // 1364
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_11) == 1396);

struct VIEW_ATTR_FILE_VERSION_12 {
    VIEW_ATTR_12 attr;
    char blockNames[64][16];      // 376
    char contractText[32];        // 1400
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_12) == 1432);

struct VIEW_ATTR_FILE_VERSION_13 {
    VIEW_ATTR_13 attr;
    char blockNames[64][16];      // 504
    char contractText[32];        // 1528
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_13) == 1560);

// Behind the first 568 bytes lies a complete version 13 record, so v13 can be upgraded just as a
// version 13 leaf is. The skipped bytes still count towards the stored size of 2128.
struct VIEW_ATTR_FILE_VERSION_14 {
    VIEW_ATTR_14 ignored;         // 0: not read
    VIEW_ATTR_FILE_VERSION_13 v13;  // 568
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_14) == 2128);

struct VIEW_ATTR_FILE_VERSION_15 {
    VIEW_ATTR_15 attr;
    char blockNames[64][16];      // 660
    char contractText[32];        // 1684
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_15) == 1716);

// Keeps the same attributes as version 15 but widens each block entry from 16 to 32 bytes. The
// table takes 64 × 32 = 2048 bytes, which puts contractText at 660 + 2048 = 2708.
struct VIEW_ATTR_FILE_VERSION_17 {
    VIEW_ATTR_15 attr;
    char blockIdentities[64][32]; // 660
    char contractText[32];        // 2708

    // Fills the stored form from a view's attributes (the paging handle is never stored).
    void Pack(const VIEW_ATTR_15& a);
};
static_assert(sizeof(VIEW_ATTR_FILE_VERSION_17) == 2740);
static_assert(offsetof(VIEW_ATTR_FILE_VERSION_17, contractText) == 2708);

// ---- pane data ------------------------------------------------------------------------------

struct MVCDATA_5 {
    int32_t tabCount;             // 0
    int32_t currentBlock;         // 4
    int32_t tabIds[16];           // 8
    int32_t columnCount;          // 72
    int32_t fixedColumns;         // 76
    int32_t sortField;            // 80
    uint8_t columnFields[64];     // 84
    int32_t trendPaneCount;       // 148
    int32_t klinePaneCount;       // 152
    char indicators[6][16];       // 156
    char mainIndicators[8][16];   // 252
    StkRaw overlays[8];           // 380
    int32_t overlaySetting;       // 412
    // The 96 entries span 1536 bytes up to entries, so RefLineRaw has to stay 16 bytes; any other
    // size fails the offset assertion on entries.
    RefLineRaw refLines[6][16];   // 416
    uint8_t entries[14][128];     // 1952
    uint8_t bytes[4];             // 3744
    uint8_t dropped3748[4];       // 3748
};
static_assert(sizeof(MVCDATA_5) == 3752 && offsetof(MVCDATA_5, overlays) == 380);
static_assert(offsetof(MVCDATA_5, refLines) == 416 && offsetof(MVCDATA_5, entries) == 1952);

struct MVCDATA_7 {
    MVCDATA_5 base;
    float paneShares[5];          // 3752
    uint8_t dropped3772[4];       // 3772
};
static_assert(sizeof(MVCDATA_7) == 3776);

struct MVCDATA_8 {
    MVCDATA_7 base;
    uint8_t dropped3776[8];       // 3776
};
static_assert(sizeof(MVCDATA_8) == 3784);

struct MVCDATA_10 {
    MVCDATA_8 base;
    char overlayTexts[8][32];     // 3784
};
static_assert(sizeof(MVCDATA_10) == 4040);

// Laid out anew rather than built on MVCDATA_10. The wider tabIds array adds 64 bytes and the
// dropped fields of the older records, 4 + 4 + 8, are gone, so the total rises by 48 to 4088.
// Offsets do not move evenly: columnCount goes up by 64, paneShares by 60 and overlayTexts by 48.
struct MVCDATA_11 {
    int32_t tabCount;             // 0
    int32_t currentBlock;         // 4
    int16_t tabIds[64];           // 8
    int32_t columnCount;          // 136
    int32_t fixedColumns;         // 140
    int32_t sortField;            // 144
    uint8_t columnFields[64];     // 148
    int32_t trendPaneCount;       // 212
    int32_t klinePaneCount;       // 216
    char indicators[6][16];       // 220
    char mainIndicators[8][16];   // 316
    StkRaw overlays[8];           // 444
    int32_t overlaySetting;       // 476
    RefLineRaw refLines[6][16];   // 480
    uint8_t entries[14][128];     // 2016
    uint8_t bytes[4];             // 3808
    float paneShares[5];          // 3812
    char overlayTexts[8][32];     // 3832
};
static_assert(sizeof(MVCDATA_11) == 4088 && offsetof(MVCDATA_11, overlays) == 444);
static_assert(offsetof(MVCDATA_11, entries) == 2016 && offsetof(MVCDATA_11, overlayTexts) == 3832);

struct MVCDATA_12 {
    MVCDATA_11 base;
    uint8_t dropped4088[32];      // 4088
    uint32_t property;            // 4120
    uint8_t reserved4124[4];      // 4124
};
static_assert(sizeof(MVCDATA_12) == 4128);

// The first 4160 bytes of MVCDATA_17.
constexpr size_t kMvcData15Size = 4160;

#pragma pack(pop)

// Sizes of the leaf's view record and pane data by file version; false for a version that
// does not exist (6, or outside 5-17).
bool LeafRecordSizes(int version, size_t& viewBytes, size_t& paneBytes);

// Turns a leaf's stored view record and pane data of a file version into the current records
// (every upgrade step; tab blocks and contracts found again by name, identity or text).
// The inputs must hold exactly the sizes of LeafRecordSizes.
void UpgradeViewRecord(int version, const uint8_t* bytes, VIEW_ATTR_15& out);
// Neither upgrade function takes a buffer length or returns a result. The caller has to get the
// sizes from LeafRecordSizes, and see it return true, before passing any bytes here.
void UpgradePaneData(int version, const uint8_t* bytes, MVCDATA_17& out);
