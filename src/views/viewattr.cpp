/*
 * Builds the default settings of a view from the configuration, bounds the counts and texts of
 * records, and turns run-time handles into texts and back. Constructors zero a record and read the
 * configuration; FillDefaultViewAttr then rewrites it for one kind. Block ids and contract indices
 * can differ between runs, so block identities and contract texts are stored beside them and
 * resolved again later. The paging lists are separate: counted blocks of contracts, reached
 * through a table of numeric handles that a record can carry in place of a pointer.
 */
#include "views/viewattr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "formula/formula.h"
#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"

namespace {

const char kDefaultSysBlocks[] = "上海期货交易所 大连商品期交所 郑州商品期交所 中国金融期交所";
// The default columns of a board, in display order. They are copied as raw bytes, so the element
// size must match columnFields and the length must match the columnCount set with them.
constexpr uint8_t kBoardColumns[16] = {0, 1, 6, 24, 25, 26, 28, 29, 7, 10, 59, 30, 3, 4, 5, 11};

// maxBytes excludes the terminator: 127 is passed for the 128 byte webUrl.
std::string ConfigString(uint8_t id, const char* section, const char* key, const char* def, size_t maxBytes) {
    std::string s = ConfigureMgr::GetInstance()->GetString(id, section, key, def);
    s.resize(GbkCutLength(s, maxBytes));
    return s;
}

// The blank-separated names of [Parameter] SysBlocks (at most 511 bytes of text).
std::vector<std::string> SysBlockNames() {
    std::string text = ConfigString(kSettingIni, "Parameter", "SysBlocks", kDefaultSysBlocks, 511);
    std::vector<std::string> names;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        // Trailing blanks end the scan with i equal to start; the test keeps them from adding an
        // empty name.
        if (i > start) names.push_back(text.substr(start, i - start));
    }
    return names;
}

// The item trimmed and cut to 15 bytes on a character boundary.
std::string IndicatorItem(const std::string& item) {
    // The cut comes before the trimming, so leading blanks count towards the 15 bytes.
    char buf[16];
    GbkCopyTruncated(buf, sizeof buf, item.c_str());
    TrimBlanks(buf);
    return buf;
}

// An unknown name gives -1, which callers can tell from the placements they test for.
int Placement(const std::string& name) {
    const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByName(name.c_str());
    if (!info) return -1;
    return info->placement;
}

// Expects a zeroed record and writes only the "unused" marks. Just the first element of each list
// is marked, as readers stop there.
void FillFresh(MVCDATA_17& d) {
    d.overlays[0] = StkRaw::Terminator();
    for (auto& pane : d.refLines) std::memset(pane[0].bytes + 8, 0xFF, 8);
    for (auto& e : d.entries) std::memset(e, 0xFF, 8);
}

}  // namespace

// The order is fixed: the memset would wipe whatever was read before it.
VIEW_ATTR_15::VIEW_ATTR_15() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    LoadProperty();
    std::string url = ConfigString(kDefUiIni, "News", "WebURL1", "", 127);
    ConfigureMgr::CopyToBuffer(webUrl, sizeof webUrl, url.c_str());
}

// Reads no configuration, so it also works before one is set up.
VIEW_ATTR_15::VIEW_ATTR_15(Zero) { std::memset(static_cast<void*>(this), 0, sizeof *this); }

void VIEW_ATTR_15::LoadProperty() {
    property = static_cast<uint32_t>(ConfigureMgr::GetInstance()->GetInt(kDefUiIni, "UI", "Property", 0));
}

void VIEW_ATTR_15::SaveProperty() const {
    // The property is a set of 32 unsigned bits passed as a signed number, so a value with the top
    // bit set goes out negative.
    ConfigureMgr::GetInstance()->WriteInt(kDefUiIni, "UI", "Property", static_cast<int32_t>(property));
}

MVCDATA_17::MVCDATA_17() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    FillFresh(*this);
    property = static_cast<uint32_t>(ConfigureMgr::GetInstance()->GetInt(kDefUiIni, "UI", "Property", 0));
}

MVCDATA_17::MVCDATA_17(Zero) { std::memset(static_cast<void*>(this), 0, sizeof *this); }

// An id without a block leaves its slot empty, and slots keep the positions of their tabs.
void MVCDATA_17::StoreBlockIdentities() {
    std::memset(blockIdentities, 0, sizeof blockIdentities);
    // As unsigned, a negative count turns into a huge one and the next line caps it, so -1 is
    // treated as 64 and the loop stays inside the arrays.
    uint32_t n = static_cast<uint32_t>(tabCount);
    if (n > 64) n = 64;
    for (uint32_t i = 0; i < n; ++i) {
        // Ids are held as signed 16 bit values; the cast restores those above 32767 before the
        // lookup.
        const BLOCK* b = FindBlockById(static_cast<uint16_t>(tabIds[i]));
        if (b) GbkCopyTruncated(blockIdentities[i], 32, b->identity);
    }
}

// Blocks that no longer exist are dropped and the gap is closed: A, missing, C becomes A, C with a
// count of 2. The identities aren't moved, so afterwards they may not line up with the ids until
// StoreBlockIdentities runs again.
void MVCDATA_17::ResolveBlockIdentities() {
    uint32_t n = static_cast<uint32_t>(tabCount);
    if (n > 64) n = 64;
    int16_t found[64] = {};
    int count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        char id[32];
        std::memcpy(id, blockIdentities[i], 32);
        id[31] = 0;
        if (!id[0]) continue;
        if (const BLOCK* b = FindBlockByIdentity(id)) found[count++] = static_cast<int16_t>(b->id);
    }
    std::memset(tabIds, 0, sizeof tabIds);
    // With nothing found, one tab of id 0 remains, the same form FillDefaultViewAttr gives a board
    // without blocks.
    if (count == 0) {
        tabCount = 1;
    } else {
        std::memcpy(tabIds, found, sizeof(int16_t) * count);
        tabCount = count;
    }
}

// Overlays end at the first terminator, or after eight entries when the list is full. In the other
// direction the first text that doesn't resolve ends the list: "SQ cu1101" followed by an empty
// text gives one overlay and a terminator in slot 1, and later slots are left as they were.
void MVCDATA_17::SyncOverlayTexts(bool toTexts) {
    if (toTexts) {
        std::memset(overlayTexts, 0, sizeof overlayTexts);
        for (int j = 0; j < 8; ++j) {
            if (overlays[j].IsTerminator()) break;
            ContractText(overlays[j].ToStk(), overlayTexts[j]);
        }
        return;
    }
    for (int i = 0; i < 8; ++i) {
        STKPTR s;
        if (!ContractFromText(overlayTexts[i], s)) {
            overlays[i] = StkRaw::Terminator();
            break;
        }
        overlays[i] = StkRaw::From(s);
    }
}

int FillDefaultViewAttr(int kind, VIEW_ATTR_15& a) {
    // The address is saved because the memset below clears the whole record; only the two web
    // kinds get it back.
    char url[128];
    std::memcpy(url, a.webUrl, sizeof url);
    url[127] = 0;
    std::memset(static_cast<void*>(&a), 0, sizeof a);
    a.kind = static_cast<int16_t>(kind);

    const std::vector<std::string> names = SysBlockNames();
    for (const std::string& name : names) {
        if (name.size() < 3 || name.size() > 15) continue;
        const BLOCK* b = FindBlockByName(name.c_str());
        // An empty block can't supply a contract, so the search goes on to the next name. The
        // board's tab loop below accepts such a block.
        if (!b || b->memberCount == 0 || !b->members) continue;
        const BLKSTKPTR& m = b->members[0];
        a.contract = StkRaw::From(STKPTR(static_cast<uint8_t>(m.marketIndex), m.categoryIndex, m.contractIndex));
        a.currentBlock = b->id;
        break;
    }
    a.LoadProperty();

    switch (kind) {
    case kViewTrend:
    case kViewF10:
        return 1;
    case kViewKLine: {
        std::string mainText = ConfigString(kDefUiIni, "UI", "MainGraph", "K", 255);
        // Only the first item of the list counts. Without a comma, find gives npos and substr
        // takes the whole text.
        std::string main = IndicatorItem(mainText.substr(0, mainText.find(',')));
        int placement = main.empty() ? -1 : Placement(main);
        if (placement < 0 || placement == 1 || placement == 2) main = "K";
        GbkCopyTruncated(a.paneIndicators[0], 16, main.c_str());
        int filled = 1;
        std::string subText = ConfigString(kDefUiIni, "UI", "SubGraph", "VOL,MACD", 255);
        size_t pos = 0;
        // pos may equal the size: for "VOL," the last round starts at 4, reads an empty item,
        // skips it and leaves, since no comma follows.
        while (pos <= subText.size() && filled < kMaxChartPanes) {
            size_t comma = subText.find(',', pos);
            std::string item = IndicatorItem(subText.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
            if (!item.empty() && Placement(item) == 1) GbkCopyTruncated(a.paneIndicators[filled++], 16, item.c_str());
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        a.paneCount = filled;
        a.period = static_cast<uint8_t>(ConfigureMgr::GetInstance()->GetInt(kDefUiIni, "UI", "DefCycle", 8));
        a.kindParam = 1;
        return 1;
    }
    case kViewRanking:
        a.tabCount = 1;
        a.tabBlocks[0] = 11;
        return 1;
    case kViewBoard: {
        a.zoomStep = 1;
        a.kindParam = -1;
        int tabs = 0;
        for (const std::string& name : names) {
            if (tabs >= kMaxTabs) break;
            if (name.size() < 3 || name.size() > 15) continue;
            if (const BLOCK* b = FindBlockByName(name.c_str())) a.tabBlocks[tabs++] = b->id;
        }
        // The count is at least 1; with no block found, the single tab is the zeroed id 0.
        a.tabCount = tabs > 0 ? tabs : 1;
        a.columnCount = 16;
        std::memcpy(a.columnFields, kBoardColumns, sizeof kBoardColumns);
        return 1;
    }
    case kViewNews:
    case kViewExchangeInfo:
        std::memcpy(a.webUrl, url, sizeof url);
        return 1;
    default:
        return 0;
    }
}

// Corrects in place and leaves values in range alone. columnCount must be settled before
// fixedColumns, which is bounded by it.
void ClampViewAttr(VIEW_ATTR_15& a) {
    if (a.tabCount < 0) a.tabCount = 0;
    if (a.tabCount > kMaxTabs) a.tabCount = kMaxTabs;
    if (a.columnCount < 0) a.columnCount = 0;
    if (a.columnCount > kMaxColumns) a.columnCount = kMaxColumns;
    if (a.fixedColumns < 0) a.fixedColumns = 0;
    if (a.fixedColumns > a.columnCount) a.fixedColumns = a.columnCount;
    if (a.kind == kViewKLine) {
        if (a.paneCount < 1) a.paneCount = 1;
        if (a.paneCount > kMaxChartPanes) a.paneCount = kMaxChartPanes;
    }
    for (auto& name : a.paneIndicators) GbkTerminateField(name, 16);
    GbkTerminateField(a.webUrl, sizeof a.webUrl);
}

void ClampPaneData(MVCDATA_17& d) {
    if (d.tabCount < 0) d.tabCount = 0;
    if (d.tabCount > kMaxTabs) d.tabCount = kMaxTabs;
    if (d.columnCount < 0) d.columnCount = 0;
    if (d.columnCount > kMaxColumns) d.columnCount = kMaxColumns;
    if (d.fixedColumns < 0) d.fixedColumns = 0;
    if (d.fixedColumns > d.columnCount) d.fixedColumns = d.columnCount;
    // Unlike in ClampViewAttr, 0 panes are allowed here, because this record isn't tied to the
    // K-line kind.
    if (d.klinePaneCount > kMaxChartPanes) d.klinePaneCount = kMaxChartPanes;
    if (d.klinePaneCount < 0) d.klinePaneCount = 0;
    for (auto& name : d.indicators) GbkTerminateField(name, 16);
    for (auto& name : d.mainIndicators) GbkTerminateField(name, 16);
    for (auto& text : d.overlayTexts) GbkTerminateField(text, 32);
    for (auto& id : d.blockIdentities) GbkTerminateField(id, 32);
    // A NaN or infinity would spread through sums made with the shares, so it becomes 0. Finite
    // values are kept whatever their size or sign.
    for (float& s : d.paneShares)
        if (!std::isfinite(s)) s = 0.0f;
}

// Writes "short name, blank, code", such as "SQ cu1101". The output is cleared first, so a failure
// leaves an empty text.
bool ContractText(const STKPTR& stk, char out[32]) {
    std::memset(out, 0, 32);
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return false;
    const TMarketData* m = FindMarket(ids->marketIndex);
    if (!m) return false;
    char shortName[12];
    char code[22];
    GbkCopyTruncated(shortName, sizeof shortName, m->ShortName());
    GbkCopyTruncated(code, sizeof code, ids->code);
    const std::string text = std::string(shortName) + " " + code;
    // The parts can reach 11 + 1 + 21 = 33 bytes, more than the 31 that fit, so the joined text is
    // cut again.
    GbkCopyTruncated(out, 32, text.c_str());
    return true;
}

// The reverse of ContractText; out is written only on success. The split is at the first blank, so
// a code may contain blanks but a short name may not.
bool ContractFromText(const char text[32], STKPTR& out) {
    char buf[33];
    std::memcpy(buf, text, 32);
    buf[32] = 0;
    GbkTerminateField(buf, 32);
    char* blank = std::strchr(buf, ' ');
    if (!blank) return false;
    *blank = 0;
    const TMarketData* m = FindMarketByShortName(buf);
    if (!m) return false;
    const IDS* ids = FindContractInMarket(blank + 1, m);
    if (!ids) return false;
    out = STKPTR(ids);
    return true;
}

// ---- paging lists -----------------------------------------------------------------------

namespace {
std::mutex g_pagingMutex;  // the lists are used on the main thread; the table is cheap to guard
std::vector<PagingList*> g_pagingTable;  // handle = index + 1
}  // namespace

// The header and the items share one allocation, so a single free releases both. The new list has
// no holder: whoever keeps it must call TakePagingList.
PagingList* NewPagingList(const STKPTR* contracts, int count) {
    if (count < 0) count = 0;
    const size_t bytes = sizeof(PagingList) + sizeof(STKPTR) * static_cast<size_t>(count);
    auto* list = static_cast<PagingList*>(GuardedAllocBytes(bytes));
    if (!list) return nullptr;
    list->items = reinterpret_cast<STKPTR*>(list + 1);
    // The memory is raw, so the items are constructed in place. GuardedFree runs no destructors,
    // which means STKPTR must own nothing.
    for (int i = 0; i < count; ++i) new (&list->items[i]) STKPTR(contracts[i]);
    list->count = count;
    list->holders = 0;
    std::lock_guard<std::mutex> lock(g_pagingMutex);
    for (auto& slot : g_pagingTable)
        if (!slot) {
            // Reusing a free slot leaves the other handles valid. If lists 1 to 3 exist and 2 is
            // freed, the next list gets handle 2, so an old handle may come to name a different
            // list.
            slot = list;
            return list;
        }
    g_pagingTable.push_back(list);
    return list;
}

// The lock covers only the lookup. The result is no hold, and the pointer is good only while
// someone else holds the list.
PagingList* PagingListFromHandle(uint32_t handle) {
    std::lock_guard<std::mutex> lock(g_pagingMutex);
    if (handle == 0 || handle > g_pagingTable.size()) return nullptr;
    return g_pagingTable[handle - 1];
}

uint32_t PagingListHandle(const PagingList* list) {
    std::lock_guard<std::mutex> lock(g_pagingMutex);
    for (size_t i = 0; i < g_pagingTable.size(); ++i)
        if (list && g_pagingTable[i] == list) return static_cast<uint32_t>(i + 1);
    return 0;
}

// The count is changed without the mutex, so taking and releasing rely on staying on one thread.
void TakePagingList(PagingList* list) {
    if (list) ++list->holders;
}

void ReleasePagingList(PagingList* list) {
    if (!list) return;
    // A list that was never taken goes from 0 to -1 and is freed as well.
    if (--list->holders >= 1) return;
    {
        // The slot is cleared before the memory is freed, so a lookup by handle can't return a
        // dead list.
        std::lock_guard<std::mutex> lock(g_pagingMutex);
        for (auto& slot : g_pagingTable)
            if (slot == list) slot = nullptr;
    }
    GuardedFree(list);
}

int PagingPrev(const PagingList* list, int k) {
    if (!list || list->count <= 0) return -1;
    const int c = list->count;
    // In C++ the remainder keeps the sign of k, so c is added and the remainder taken again: with
    // 3 items -1 becomes 2, and 7 becomes 1.
    k = ((k % c) + c) % c;
    // Adding c keeps the step back from 0 positive: 3 + 0 - 1 = 2, the last item.
    return (c + k - 1) % c;
}

int PagingNext(const PagingList* list, int k) {
    if (!list || list->count <= 0) return -1;
    const int c = list->count;
    k = ((k % c) + c) % c;
    return (k + 1) % c;
}

// Counts occupied slots, as freed ones stay in the table as null; its length alone would give the
// peak.
int LivePagingLists() {
    std::lock_guard<std::mutex> lock(g_pagingMutex);
    int n = 0;
    for (auto* p : g_pagingTable)
        if (p) ++n;
    return n;
}
