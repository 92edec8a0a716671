/*
 * Converts the view and pane records of older page files to the current VIEW_ATTR_15 and
 * MVCDATA_17, and packs a view for version 17. Each V or P step lifts a record by one format or
 * resolves the names stored beside it, and a record enters the chain at the step for its own
 * version. LeafRecordSizes tells how many bytes a version's two records take, and the two Upgrade
 * functions expect at least that many. Blocks and contracts are looked up again from stored names,
 * identities or texts where a version has them. Values an old format lacks come from the
 * configuration or a fixed default.
 */
#include "views/pagerecords.h"

#include <cstring>

#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/gbktext.h"

namespace {


// Stands in for the property field in records older than that field; 0 when the setting is absent.
uint32_t ConfiguredProperty() {
    return static_cast<uint32_t>(ConfigureMgr::GetInstance()->GetInt(kDefUiIni, "UI", "Property", 0));
}

void ConfiguredWebUrl(char out[128]) {
    std::string url = ConfigureMgr::GetInstance()->GetString(kDefUiIni, "News", "WebURL1", "");
    // Clearing all 128 bytes first leaves no stray stack contents behind a short address, since
    // the buffer becomes part of a record.
    std::memset(out, 0, 128);
    GbkCopyTruncated(out, 128, url.c_str());
}

StkRaw Assigned(const StkRaw& raw) {
    STKPTR s;
    s.Assign(raw.ToStk());
    return StkRaw::From(s);
}

bool LooksUpTabsByName(int kind) {
    return kind == kViewRanking || kind == kViewBoard || kind == kViewOptionBoard;
}

// Tab blocks by name: for the ranking view and both boards, the blocks named by the slots
// below the stored tab count replace the stored ids; others keep theirs.
template <class Id>
void TabsByName(int kind, int32_t& tabCount, Id* ids, int capacity, const char (*names)[16], int slots) {
    if (!LooksUpTabsByName(kind)) return;
    // As unsigned, a negative count turns into a huge one and is cut to the slot count: -1 with 16
    // slots reads all 16.
    uint32_t n = static_cast<uint32_t>(tabCount);
    if (n > static_cast<uint32_t>(slots)) n = static_cast<uint32_t>(slots);
    int found = 0;
    // 64 is the largest capacity passed in; a caller with more tabs would need a bigger buffer
    // here.
    Id out[64] = {};
    for (uint32_t i = 0; i < n && found < capacity; ++i) {
        char name[16];
        // The name is copied so that it can be terminated without changing the record.
        std::memcpy(name, names[i], 16);
        GbkTerminateField(name, 16);
        // Empty and unknown names are dropped and the rest close up: two known names around an
        // empty one give ids 0 and 1 and a count of 2.
        if (!name[0]) continue;
        if (const BLOCK* b = FindBlockByName(name)) out[found++] = static_cast<Id>(b->id);
    }
    for (int i = 0; i < capacity; ++i) ids[i] = i < found ? out[i] : Id(0);
    // The count never falls below 1; with nothing found, that one tab has block id 0.
    tabCount = found > 0 ? found : 1;
}

void ContractByText(StkRaw& contract, const char text[32]) {
    STKPTR s;
    // When the text gives no contract, the one stored in binary form stays.
    if (ContractFromText(text, s)) contract = StkRaw::From(s);
}

// ---- view record steps -----------------------------------------------------------------------

VIEW_ATTR_10 V1(const VIEW_ATTR_5& a) {
    VIEW_ATTR_10 r;
    std::memcpy(&r.base, &a, sizeof a);
    r.zoomStep = 1;
    // Formats before VIEW_ATTR_10 have no kindParam, so it is set by kind: -1 for the board, 1 for
    // the others.
    r.kindParam = a.kind == kViewBoard ? -1 : 1;
    return r;
}

VIEW_ATTR_5 V2(const VIEW_ATTR_FILE_VERSION_7& s) {
    VIEW_ATTR_5 r = s.attr;
    TabsByName(r.kind, r.tabCount, r.tabBlocks, 16, s.blockNames, 16);
    return r;
}

VIEW_ATTR_10 V3(const VIEW_ATTR_FILE_VERSION_8& s) {
    VIEW_ATTR_10 r = s.attr;
    TabsByName(r.base.kind, r.base.tabCount, r.base.tabBlocks, 16, s.blockNames, 16);
    return r;
}

VIEW_ATTR_10 V4(const VIEW_ATTR_FILE_VERSION_10& s) {
    VIEW_ATTR_10 r = V3(s.v8);
    ContractByText(r.base.contract, s.contractText);
    return r;
}

VIEW_ATTR_11 V5(const VIEW_ATTR_10& a) {
    VIEW_ATTR_11 r;
    // The tab list grows from 16 to 64 entries here, and the clearing leaves the 48 new ones at 0.
    std::memset(&r, 0, sizeof r);
    const VIEW_ATTR_5& b = a.base;
    r.kind = b.kind;
    r.contract = Assigned(b.contract);
    r.columnCount = b.columnCount;
    r.fixedColumns = b.fixedColumns;
    r.sortField = b.sortField;
    std::memcpy(r.columnFields, b.columnFields, 64);
    r.tabCount = b.tabCount;
    r.currentBlock = b.currentBlock;
    // Ids narrow to 16 bits and the upper half is dropped: 0x00010005 becomes 5.
    for (int i = 0; i < 16; ++i) r.tabBlocks[i] = static_cast<uint16_t>(b.tabBlocks[i] & 0xFFFF);
    r.paneCount = b.paneCount;
    std::memcpy(r.paneIndicators, b.paneIndicators, sizeof r.paneIndicators);
    r.period = b.period;
    r.viewFlags = b.viewFlags;
    r.zoomStep = a.zoomStep;
    r.kindParam = a.kindParam;
    return r;
}

VIEW_ATTR_11 V6(const VIEW_ATTR_FILE_VERSION_11& s) {
    VIEW_ATTR_11 r = s.attr;
    TabsByName(r.kind, r.tabCount, r.tabBlocks, 64, s.blockNames, 64);
    ContractByText(r.contract, s.contractText);
    return r;
}

VIEW_ATTR_12 V7(const VIEW_ATTR_11& a) {
    VIEW_ATTR_12 r;
    r.base = a;
    std::memset(r.detailItems, 0, sizeof r.detailItems);
    // VIEW_ATTR_11 carries no property, so the configured one is used; from VIEW_ATTR_12 on the
    // record's own value is kept.
    r.property = ConfiguredProperty();
    return r;
}

VIEW_ATTR_12 V8(const VIEW_ATTR_FILE_VERSION_12& s) {
    VIEW_ATTR_12 r = s.attr;
    TabsByName(r.base.kind, r.base.tabCount, r.base.tabBlocks, 64, s.blockNames, 64);
    ContractByText(r.base.contract, s.contractText);
    return r;
}

VIEW_ATTR_13 V9(const VIEW_ATTR_FILE_VERSION_13& s) {
    VIEW_ATTR_13 r = s.attr;
    TabsByName(r.base.base.kind, r.base.base.tabCount, r.base.base.tabBlocks, 64, s.blockNames, 64);
    ContractByText(r.base.base.contract, s.contractText);
    return r;
}

// A VIEW_ATTR_13 comes here as its VIEW_ATTR_12 part: its own webUrl is not used.
VIEW_ATTR_14 V10(const VIEW_ATTR_12& a) {
    VIEW_ATTR_14 r;
    std::memset(&r, 0, sizeof r);
    r.base.base = a;
    ConfiguredWebUrl(r.base.webUrl);
    // Only 32 bytes come from the older record; V11 copies 64, so the second half arrives there as
    // zeros.
    std::memcpy(r.detailItems, a.detailItems, 32);
    return r;
}

VIEW_ATTR_15 V11(const VIEW_ATTR_14& a) {
    // The fields are copied one by one out of the nested older records into a flat one; those not
    // named below stay zero.
    VIEW_ATTR_15 r(VIEW_ATTR_15::Zero{});
    const VIEW_ATTR_11& b = a.base.base.base;
    r.kind = b.kind;
    r.contract = b.contract;
    r.columnCount = b.columnCount;
    r.fixedColumns = b.fixedColumns;
    r.sortField = b.sortField;
    std::memcpy(r.columnFields, b.columnFields, 64);
    r.tabCount = b.tabCount;
    r.currentBlock = b.currentBlock;
    std::memcpy(r.tabBlocks, b.tabBlocks, sizeof r.tabBlocks);
    r.paneCount = b.paneCount;
    std::memcpy(r.paneIndicators, b.paneIndicators, sizeof r.paneIndicators);
    r.period = b.period;
    r.viewFlags = b.viewFlags;
    r.zoomStep = b.zoomStep;
    r.kindParam = b.kindParam;
    std::memcpy(r.detailItems, a.detailItems, 64);
    r.property = a.base.base.property;
    std::memcpy(r.webUrl, a.base.webUrl, sizeof r.webUrl);
    return r;
}

VIEW_ATTR_15 V12(const VIEW_ATTR_FILE_VERSION_15& s) {
    VIEW_ATTR_15 r = s.attr;
    TabsByName(r.kind, r.tabCount, r.tabBlocks, 64, s.blockNames, 64);
    ContractByText(r.contract, s.contractText);
    return r;
}

VIEW_ATTR_15 From12(const VIEW_ATTR_12& a) { return V11(V10(a)); }
VIEW_ATTR_15 From11(const VIEW_ATTR_11& a) { return From12(V7(a)); }
// The From functions chain the remaining steps: a VIEW_ATTR_10 passes V5, V7, V10 and V11 in that
// order.
VIEW_ATTR_15 From10(const VIEW_ATTR_10& a) { return From11(V5(a)); }

// The version-17 reading: tabs by identity for every kind, the contract by its text.
VIEW_ATTR_15 Read17(const VIEW_ATTR_FILE_VERSION_17& s) {
    VIEW_ATTR_15 r = s.attr;
    uint32_t n = static_cast<uint32_t>(r.tabCount);
    // The same unsigned cut as in TabsByName; it also keeps count within the 64 places of found.
    if (n > 64) n = 64;
    uint16_t found[64] = {};
    int count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        char id[32];
        std::memcpy(id, s.blockIdentities[i], 32);
        GbkTerminateField(id, 32);
        if (!id[0]) continue;
        if (const BLOCK* b = FindBlockByIdentity(id)) found[count++] = b->id;
    }
    // The stored ids are discarded even when no identity resolves. With three identities of which
    // the second is unknown, two ids remain, side by side, and tabCount is 2.
    std::memset(r.tabBlocks, 0, sizeof r.tabBlocks);
    std::memcpy(r.tabBlocks, found, sizeof(uint16_t) * count);
    r.tabCount = count > 0 ? count : 1;
    ContractByText(r.contract, s.contractText);
    return r;
}

// ---- pane data steps -------------------------------------------------------------------------

void TextsFromHandles(const StkRaw* overlays, char (*texts)[32]) {
    std::memset(texts, 0, 8 * 32);
    for (int j = 0; j < 8; ++j) {
        // The overlay list ends at its first terminator; the texts from there on stay empty.
        if (overlays[j].IsTerminator()) break;
        ContractText(overlays[j].ToStk(), texts[j]);
    }
}

void HandlesFromTexts(StkRaw* overlays, const char (*texts)[32]) {
    for (int i = 0; i < 8; ++i) {
        STKPTR s;
        if (!ContractFromText(texts[i], s)) {
            // The first text that gives no contract ends the list. Entries behind the terminator
            // keep their old contents, and a list of eight resolved texts has no terminator.
            overlays[i] = StkRaw::Terminator();
            return;
        }
        overlays[i] = StkRaw::From(s);
    }
}

MVCDATA_11 P6(const MVCDATA_10& d) {
    const MVCDATA_5& a = d.base.base.base;
    MVCDATA_11 r;
    std::memset(&r, 0, sizeof r);
    r.tabCount = a.tabCount;
    r.currentBlock = a.currentBlock;
    // As in V5, 16 ids are narrowed to 16 bits; the remaining places of the target stay zero.
    for (int i = 0; i < 16; ++i) r.tabIds[i] = static_cast<int16_t>(a.tabIds[i] & 0xFFFF);
    r.columnCount = a.columnCount;
    r.fixedColumns = a.fixedColumns;
    r.sortField = a.sortField;
    std::memcpy(r.columnFields, a.columnFields, 64);
    r.trendPaneCount = a.trendPaneCount;
    r.klinePaneCount = a.klinePaneCount;
    std::memcpy(r.indicators, a.indicators, sizeof r.indicators);
    std::memcpy(r.mainIndicators, a.mainIndicators, sizeof r.mainIndicators);
    std::memcpy(r.overlays, a.overlays, sizeof r.overlays);
    r.overlaySetting = a.overlaySetting;
    std::memcpy(r.refLines, a.refLines, sizeof r.refLines);
    std::memcpy(r.entries, a.entries, sizeof r.entries);
    std::memcpy(r.bytes, a.bytes, 4);
    // The shares lie outside the MVCDATA_5 part, so for a version 5 record they are the zeros
    // UpgradePaneData put there.
    std::memcpy(r.paneShares, d.base.base.paneShares, sizeof r.paneShares);
    std::memcpy(r.overlayTexts, d.overlayTexts, sizeof r.overlayTexts);
    return r;
}

MVCDATA_12 P7(const MVCDATA_11& d) {
    MVCDATA_12 r;
    std::memset(&r, 0, sizeof r);
    r.base = d;
    // Reached only by versions 5 to 10; later records bring their own property.
    r.property = ConfiguredProperty();
    return r;
}

// MVCDATA_15 is the first 4160 bytes of MVCDATA_17: P8 fills those, P9 finishes the record.
void P8(const MVCDATA_12& s, MVCDATA_17& r) {
    const MVCDATA_11& d = s.base;
    r.tabCount = d.tabCount;
    r.currentBlock = d.currentBlock;
    std::memcpy(r.tabIds, d.tabIds, sizeof r.tabIds);
    r.columnCount = d.columnCount;
    r.fixedColumns = d.fixedColumns;
    r.sortField = d.sortField;
    // The source has just 64 bytes of column fields, so the places beyond them must be cleared
    // first.
    std::memset(r.columnFields, 0, sizeof r.columnFields);
    std::memcpy(r.columnFields, d.columnFields, 64);
    r.trendPaneCount = d.trendPaneCount;
    r.klinePaneCount = d.klinePaneCount;
    std::memcpy(r.indicators, d.indicators, sizeof r.indicators);
    std::memcpy(r.mainIndicators, d.mainIndicators, sizeof r.mainIndicators);
    std::memcpy(r.overlays, d.overlays, sizeof r.overlays);
    r.overlaySetting = d.overlaySetting;
    std::memcpy(r.refLines, d.refLines, sizeof r.refLines);
    std::memcpy(r.entries, d.entries, sizeof r.entries);
    // The four unnamed bytes of the older record become separate fields; their order here is what
    // gives each one its meaning.
    r.overlayWithoutIndicator = d.bytes[0];
    r.overlayByte = d.bytes[1];
    r.linkFlag = d.bytes[2];
    r.infoPanelShown = d.bytes[3];
    std::memcpy(r.paneShares, d.paneShares, sizeof r.paneShares);
    std::memcpy(r.overlayTexts, d.overlayTexts, sizeof r.overlayTexts);
    r.property = s.property;
}

void P9(MVCDATA_17& r) {
    std::memset(r.reserved4156, 0, sizeof r.reserved4156);
    for (StkRaw& o : r.overlays) o = Assigned(o);
    // Must come after tabIds has been filled, by P8 or by the version 15 copy, as it works on the
    // finished record.
    r.StoreBlockIdentities();
}

}  // namespace

void VIEW_ATTR_FILE_VERSION_17::Pack(const VIEW_ATTR_15& a) {
    // Clearing the whole record first makes unused identity slots empty and the file bytes the
    // same for equal input.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    std::memcpy(static_cast<void*>(&attr), &a, sizeof a);
    // For these three kinds the paging position is written as zero; the caller's own record keeps
    // its values.
    if (a.kind == kViewTrend || a.kind == kViewKLine || a.kind == kViewF10) {
        attr.paging.pagingIndex = 0;
        attr.paging.pagingList = 0;
    }
    uint32_t n = static_cast<uint32_t>(a.tabCount);
    if (n > 64) n = 64;
    // Slot i belongs to tab i. A tab whose block is not found leaves its slot empty, which Read17
    // later skips.
    for (uint32_t i = 0; i < n; ++i)
        if (const BLOCK* b = FindBlockById(a.tabBlocks[i])) GbkCopyTruncated(blockIdentities[i], 32, b->identity);
    ContractText(a.contract.ToStk(), contractText);
}

// Returns false for a version it does not know, 6 among them, and then leaves both sizes
// untouched, so the result must be checked before they are used.
bool LeafRecordSizes(int version, size_t& viewBytes, size_t& paneBytes) {
    switch (version) {
    case 5: viewBytes = sizeof(VIEW_ATTR_5); paneBytes = sizeof(MVCDATA_5); return true;
    case 7: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_7); paneBytes = sizeof(MVCDATA_7); return true;
    case 8:
    case 9: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_8); paneBytes = sizeof(MVCDATA_8); return true;
    case 10: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_10); paneBytes = sizeof(MVCDATA_10); return true;
    // Version 11's pane data is read as an MVCDATA_12.
    case 11: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_11); paneBytes = sizeof(MVCDATA_12); return true;
    case 12: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_12); paneBytes = sizeof(MVCDATA_12); return true;
    case 13: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_13); paneBytes = sizeof(MVCDATA_12); return true;
    case 14: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_14); paneBytes = sizeof(MVCDATA_12); return true;
    case 15:
    case 16: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_15); paneBytes = kMvcData15Size; return true;
    case 17: viewBytes = sizeof(VIEW_ATTR_FILE_VERSION_17); paneBytes = sizeof(MVCDATA_17); return true;
    default: return false;
    }
}

template <class T>
static T Load(const uint8_t* bytes) {
    T t;
    // Copying instead of casting the pointer lets the record start at any address; the caller must
    // supply sizeof(T) readable bytes.
    std::memcpy(static_cast<void*>(&t), bytes, sizeof t);
    return t;
}

// Picks the entry step for the version and ends with ClampViewAttr in every case. A version 12
// record, for example, goes through V8, V10 and V11.
void UpgradeViewRecord(int version, const uint8_t* bytes, VIEW_ATTR_15& out) {
    switch (version) {
    case 5: out = From10(V1(Load<VIEW_ATTR_5>(bytes))); break;
    case 7: out = From10(V1(V2(Load<VIEW_ATTR_FILE_VERSION_7>(bytes)))); break;
    case 8: {
        VIEW_ATTR_10 a = V3(Load<VIEW_ATTR_FILE_VERSION_8>(bytes));
        // Versions 8 and 9 share one layout, but version 8 boards get the -1 that V1 gives older
        // ones, while version 9 keeps the stored value.
        if (a.base.kind == kViewBoard) a.kindParam = -1;
        out = From10(a);
        break;
    }
    case 9: out = From10(V3(Load<VIEW_ATTR_FILE_VERSION_8>(bytes))); break;
    case 10: out = From10(V4(Load<VIEW_ATTR_FILE_VERSION_10>(bytes))); break;
    case 11: out = From11(V6(Load<VIEW_ATTR_FILE_VERSION_11>(bytes))); break;
    case 12: out = From12(V8(Load<VIEW_ATTR_FILE_VERSION_12>(bytes))); break;
    case 13: out = From12(V9(Load<VIEW_ATTR_FILE_VERSION_13>(bytes)).base); break;
    // A version 14 record begins with a VIEW_ATTR_14, which is skipped; the version 13 record
    // behind it is the one converted.
    case 14: out = From12(V9(Load<VIEW_ATTR_FILE_VERSION_13>(bytes + sizeof(VIEW_ATTR_14))).base); break;
    case 15:
    case 16: out = V12(Load<VIEW_ATTR_FILE_VERSION_15>(bytes)); break;
    case 17: out = Read17(Load<VIEW_ATTR_FILE_VERSION_17>(bytes)); break;
    // An unknown version yields a zeroed view, which is still clamped below.
    default: out = VIEW_ATTR_15(VIEW_ATTR_15::Zero{}); break;
    }
    ClampViewAttr(out);
}

void UpgradePaneData(int version, const uint8_t* bytes, MVCDATA_17& out) {
    out = MVCDATA_17(MVCDATA_17::Zero{});
    MVCDATA_10 d10;
    // Records up to version 10 are copied onto the front of d10, so whatever a shorter one lacks
    // must already be zero.
    std::memset(&d10, 0, sizeof d10);
    switch (version) {
    case 5:  // P1, P2, P3
        std::memcpy(&d10, bytes, sizeof(MVCDATA_5));
        // Versions 5 to 9 hold overlays only as handles, so the texts are made from them. Version
        // 10 goes the other way and rebuilds the handles from its texts.
        TextsFromHandles(d10.base.base.base.overlays, d10.overlayTexts);
        break;
    case 7:  // P3
        std::memcpy(&d10, bytes, sizeof(MVCDATA_7));
        TextsFromHandles(d10.base.base.base.overlays, d10.overlayTexts);
        break;
    case 8:
    case 9:  // P4
        std::memcpy(&d10, bytes, sizeof(MVCDATA_8));
        TextsFromHandles(d10.base.base.base.overlays, d10.overlayTexts);
        break;
    case 10:  // P5
        std::memcpy(&d10, bytes, sizeof(MVCDATA_10));
        HandlesFromTexts(d10.base.base.base.overlays, d10.overlayTexts);
        break;
    case 11:
    case 12:
    case 13:
    case 14:
        P8(Load<MVCDATA_12>(bytes), out);
        P9(out);
        out.SyncOverlayTexts(false);
        ClampPaneData(out);
        return;
    case 15:
    case 16:
        // The version 15 layout is the front part of MVCDATA_17, so it is copied straight in; P9
        // then completes the rest.
        std::memcpy(static_cast<void*>(&out), bytes, kMvcData15Size);
        P9(out);
        out.SyncOverlayTexts(false);
        ClampPaneData(out);
        return;
    case 17:
        std::memcpy(static_cast<void*>(&out), bytes, sizeof out);
        std::memset(out.reserved4156, 0, sizeof out.reserved4156);
        for (StkRaw& o : out.overlays) o = Assigned(o);
        // A version 17 record skips P9: its block identities come from the file and are resolved,
        // where P9 would store them anew.
        out.ResolveBlockIdentities();
        out.SyncOverlayTexts(false);
        ClampPaneData(out);
        return;
    default:
        // An unknown version gives the default pane data, not the zeroed record from above, and
        // returns without clamping.
        out = MVCDATA_17();
        return;
    }
    // Versions 5 to 10: P6, P7, P8, P9; the handles stay as the chain carried them.
    P8(P7(P6(d10)), out);
    P9(out);
    ClampPaneData(out);
}
