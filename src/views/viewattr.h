// View attributes (VIEW_ATTR_15), the pane data of a pane's place (MVCDATA_17), the view
// kinds, the display option word and the shared paging list of the chart and F10 views.
//
// Both records are stored byte for byte inside page files, so each is packed and pinned to its
// exact size. Contract handles inside them are plain 4-byte values (StkRaw); the live STKPTR is
// built from them where a contract is resolved.
#pragma once

#include <cstddef>
#include <cstdint>

#include "marketdata/market.h"

// View kinds (the 16-bit first field of VIEW_ATTR_15).
enum VIEW_KIND : int16_t {
    kViewBlank = 0,
    kViewTrend = 0x1001,
    kViewKLine = 0x1002,
    kViewRanking = 0x2000,
    kViewBoard = 0x2001,
    kViewNews = 0x2003,
    kViewF10 = 0x2004,
    kViewExchangeInfo = 0x2005,
    kViewOptionBoard = 0x2006,
};

// The bits of `property` (defui.ini [UI] Property).
namespace ViewProperty {
constexpr uint32_t kDetailsBottomUp = 0x1;
constexpr uint32_t kInfoLeft = 0x4;
constexpr uint32_t kTrendNotCentred = 0x8;
constexpr uint32_t kMinuteTodayOnly = 0x10;
constexpr uint32_t kNoAxis = 0x20;
constexpr uint32_t kAxisRight = 0x40;
constexpr uint32_t kWheelPage = 0x80;
constexpr uint32_t kWheelContract = 0x100;
constexpr uint32_t kNoEnterCycle = 0x200;
constexpr uint32_t kTickNoAverage = 0x400;
constexpr uint32_t kVolumeRedGreen = 0x1000;
constexpr uint32_t kOpenInterestFlat = 0x2000;
constexpr uint32_t kHidePositionLines = 0x4000;
constexpr uint32_t kFromQuoteBoard = 0x8000;
}  // namespace ViewProperty

constexpr int kMaxTabs = 64;
constexpr int kMaxColumns = 128;
constexpr int kMaxChartPanes = 6;
constexpr int kMaxQuoteField = 98;

#pragma pack(push, 1)

// A contract handle as records store it: market, category, contract index.
struct StkRaw {
    uint8_t marketIndex;
    uint8_t categoryIndex;
    uint16_t contractIndex;

    STKPTR ToStk() const { return STKPTR(marketIndex, categoryIndex, contractIndex); }
    static StkRaw From(const STKPTR& s) { return StkRaw{s.marketIndex, s.categoryIndex, s.contractIndex}; }
    static StkRaw Terminator() { return StkRaw{255, 255, 0xFFFF}; }
    bool IsTerminator() const { return marketIndex == 255 || categoryIndex == 255 || contractIndex == 0xFFFF; }
};
static_assert(sizeof(StkRaw) == 4);

struct VIEW_ATTR_15 {
    int16_t kind;                  // 0
    StkRaw contract;               // 2
    uint8_t reserved6[2];          // 6
    int32_t columnCount;           // 8
    int32_t fixedColumns;          // 12
    int32_t sortField;             // 16
    uint8_t columnFields[128];     // 20
    int32_t tabCount;              // 148
    int32_t currentBlock;          // 152
    union {
        uint16_t tabBlocks[64];    // 156
        struct {
            uint16_t tabIds0to59[60];
            int32_t pagingIndex;   // 276: in transit only (chart and F10 kinds)
            uint32_t pagingList;   // 280: handle of a live PagingList; 0 in stored records
        } paging;
    };
    int32_t paneCount;             // 284
    char paneIndicators[6][16];    // 288
    uint8_t period;                // 384
    uint8_t reserved385[3];        // 385
    int32_t viewFlags;             // 388
    int32_t zoomStep;              // 392
    int32_t kindParam;             // 396
    uint8_t detailItems[128];      // 400
    uint32_t property;             // 528
    char webUrl[128];              // 532

    // All zero; `property` from the configuration; `webUrl` from defui.ini [News] WebURL1.
    VIEW_ATTR_15();
    // All 660 bytes zero, nothing read (the upgrade steps and the tests start from this).
    struct Zero {};
    explicit VIEW_ATTR_15(Zero);

    void LoadProperty();
    void SaveProperty() const;
};
static_assert(sizeof(VIEW_ATTR_15) == 660);
static_assert(offsetof(VIEW_ATTR_15, columnFields) == 20 && offsetof(VIEW_ATTR_15, tabCount) == 148);
static_assert(offsetof(VIEW_ATTR_15, tabBlocks) == 156 && offsetof(VIEW_ATTR_15, paging.pagingIndex) == 276);
static_assert(offsetof(VIEW_ATTR_15, paging.pagingList) == 280 && offsetof(VIEW_ATTR_15, paneCount) == 284);
static_assert(offsetof(VIEW_ATTR_15, paneIndicators) == 288 && offsetof(VIEW_ATTR_15, period) == 384);
static_assert(offsetof(VIEW_ATTR_15, viewFlags) == 388 && offsetof(VIEW_ATTR_15, kindParam) == 396);
static_assert(offsetof(VIEW_ATTR_15, detailItems) == 400 && offsetof(VIEW_ATTR_15, property) == 528);
static_assert(offsetof(VIEW_ATTR_15, webUrl) == 532);

// One reference line of an indicator pane (16 bytes; a fresh one is all zero).
struct RefLineRaw {
    uint8_t bytes[16];
};

struct MVCDATA_17 {
    int32_t tabCount;                  // 0
    int32_t currentBlock;              // 4
    int16_t tabIds[64];                // 8
    int32_t columnCount;               // 136
    int32_t fixedColumns;              // 140
    int32_t sortField;                 // 144
    uint8_t columnFields[128];         // 148
    int32_t trendPaneCount;            // 276
    int32_t klinePaneCount;            // 280
    char indicators[6][16];            // 284
    char mainIndicators[8][16];        // 380
    StkRaw overlays[8];                // 508
    int32_t overlaySetting;            // 540
    RefLineRaw refLines[6][16];        // 544
    uint8_t entries[14][128];          // 2080
    uint8_t overlayWithoutIndicator;   // 3872
    uint8_t overlayByte;               // 3873
    uint8_t linkFlag;                  // 3874
    uint8_t infoPanelShown;            // 3875
    float paneShares[5];               // 3876
    char overlayTexts[8][32];          // 3896
    uint32_t property;                 // 4152
    uint8_t reserved4156[4];           // 4156
    char blockIdentities[64][32];      // 4160

    // The fresh record: zero, the overlay terminator, the reference-line terminators, the
    // free marks of the fourteen entries, `property` from the configuration.
    MVCDATA_17();
    struct Zero {};
    explicit MVCDATA_17(Zero);

    void StoreBlockIdentities();
    void ResolveBlockIdentities();
    // toTexts: handles to texts (writing); otherwise texts to handles (loading).
    void SyncOverlayTexts(bool toTexts);
};
static_assert(sizeof(MVCDATA_17) == 6208);
static_assert(offsetof(MVCDATA_17, columnCount) == 136 && offsetof(MVCDATA_17, columnFields) == 148);
static_assert(offsetof(MVCDATA_17, trendPaneCount) == 276 && offsetof(MVCDATA_17, indicators) == 284);
static_assert(offsetof(MVCDATA_17, mainIndicators) == 380 && offsetof(MVCDATA_17, overlays) == 508);
static_assert(offsetof(MVCDATA_17, overlaySetting) == 540 && offsetof(MVCDATA_17, refLines) == 544);
static_assert(offsetof(MVCDATA_17, entries) == 2080 && offsetof(MVCDATA_17, overlayWithoutIndicator) == 3872);
static_assert(offsetof(MVCDATA_17, paneShares) == 3876 && offsetof(MVCDATA_17, overlayTexts) == 3896);
static_assert(offsetof(MVCDATA_17, property) == 4152 && offsetof(MVCDATA_17, blockIdentities) == 4160);

#pragma pack(pop)

// Fills a record with the defaults of a kind; 1 for the kinds with defaults, 0 otherwise.
int FillDefaultViewAttr(int kind, VIEW_ATTR_15& a);

// Bounds the counts that index the record's arrays (tabs 0-64, columns 0-128, frozen columns
// at most the columns, K-line panes 1-6), terminates the texts and empties field ids above 98
// is left to the readers (they give no value and no caption). Values in range stay as they are.
void ClampViewAttr(VIEW_ATTR_15& a);
void ClampPaneData(MVCDATA_17& d);

// The contract of a record as "%s %s" (market short name, code) into a 32-byte field; false
// (field all zero) when the handle does not resolve.
bool ContractText(const STKPTR& stk, char out[32]);
// The contract named by a 32-byte "%s %s" text; false when the text has no blank or names no
// known market or contract.
bool ContractFromText(const char text[32], STKPTR& out);

// ---- the shared paging list ------------------------------------------------------------

// One block from the guarded heap: the three words, then the array right behind them.
struct PagingList {
    STKPTR* items;
    int32_t count;
    int32_t holders;
};

// A list of the contracts (holders 0) with its handle (never 0), or null without memory.
PagingList* NewPagingList(const STKPTR* contracts, int count);
// The live list of a handle; null for 0 or a handle not (or no longer) in the table.
PagingList* PagingListFromHandle(uint32_t handle);
uint32_t PagingListHandle(const PagingList* list);
void TakePagingList(PagingList* list);
// Frees the list when its holders drop below 1.
void ReleasePagingList(PagingList* list);
// The index before or after k; k is taken modulo the count; -1 for an empty list (no paging).
int PagingPrev(const PagingList* list, int k);
int PagingNext(const PagingList* list, int k);
// Lists still alive (tests).
int LivePagingLists();
