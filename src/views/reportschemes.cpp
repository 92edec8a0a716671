/*
 * Keeps the quote boards' column layouts in one shared int32 array, ColumnSchemeTable, filled from
 * Setting.ini and written back to it. LoadTableDefs must run first; without the table the
 * accessors report no columns and the saves do nothing. ChooseScheme turns a block into a scheme
 * index, which the accessors and MoveSchemeColumn take. ColumnEditorModel edits records of its
 * own: Load copies the table in, the edit methods change the shown record, and Store copies the
 * records back and writes the sections. ParseIntList and StoredIntList convert between array slots
 * and comma lists.
 */
#include "views/reportschemes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "public/configure.h"
#include "plat/profile_batch.h"
#include "public/gbktext.h"
#include "views/quotefields.h"
#include "views/viewattr.h"

// Allocated with malloc by LoadTableDefs, released by FreeTableDefs. Column j of scheme s sits at
// a base plus 128 * s + j: the width of scheme 2, column 3 is at 2064 + 256 + 3 = 2323.
int32_t* ColumnSchemeTable = nullptr;

namespace {

constexpr uint8_t kSettingId = 0;     // Setting.ini (column schemes)
constexpr uint8_t kReportschemesParameterId = 4;   // Setting.ini (parameters, market lists)
constexpr const char kZjsDefault[] = "2300,2390,21004";

// Schemes count from 0, sections from 1: scheme 0 is stored in [TableDef1].
std::string TableSection(int s) {
    char section[24];
    std::snprintf(section, sizeof section, "TableDef%d", s + 1);
    return section;
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The columns of a loaded scheme as a board can show them: an id outside the field table gets
// the default id of its place (a place past the defaults is dropped); a field a column before
// shows already drops its column; a width of 0 or less, or beyond kSchemeMaxColumnWidth, the
// default width of its place.
void ReportSanitizeScheme(int32_t* table, int s) {
    int32_t defaultIds[kSchemeColumns], defaultWidths[kSchemeColumns];
    const int defaults = ParseIntList(kDefaultSchemeIds, defaultIds, kSchemeColumns);
    ParseIntList(kDefaultSchemeWidths, defaultWidths, kSchemeColumns);
    int32_t* ids = table + kSchemeIdBase + kSchemeColumns * s;
    int32_t* widths = table + kSchemeWidthBase + kSchemeColumns * s;
    const int count = ClampInt(table[s], 0, kSchemeColumns);
    // Indexed by field id, so an id may reach it only after the range test in the loop has
    // replaced or dropped a bad one.
    bool shown[kQuoteFieldCount] = {};
    int kept = 0;
    for (int j = 0; j < count; ++j) {
        int32_t id = ids[j], width = widths[j];
        if (id < 0 || id >= kQuoteFieldCount || !*QuoteFieldName(id)) {
            if (j >= defaults) continue;
            id = defaultIds[j];
        }
        // Tested after the replacement, so a default id that an earlier column already shows is
        // dropped as well.
        if (shown[id]) continue;
        shown[id] = true;
        // The default width goes by the old place j, not the new place; 8 serves the places past
        // the default list.
        if (width < 1 || width > kSchemeMaxColumnWidth) width = j < defaults ? defaultWidths[j] : 8;
        // Compacting in place works because kept never exceeds j: both values of place j were read
        // before its slot can be overwritten.
        ids[kept] = id;
        widths[kept] = width;
        ++kept;
    }
    // The slots freed at the end return to -1, the value LoadTableDefs gives to unused slots.
    for (int j = kept; j < count; ++j) ids[j] = widths[j] = -1;
    table[s] = kept;
    // Done last, since dropped columns lower the limit: a fixed count of 5 with 3 columns kept
    // becomes 3.
    table[kSchemeFixedBase + s] = ClampInt(table[kSchemeFixedBase + s], 0, kept);
}

// Expects the scheme's slots to hold -1. A list shorter than Count leaves some of them so, and
// ReportSanitizeScheme then fills those places with defaults or drops them.
void LoadScheme(int32_t* table, int s, const std::string& section, const MVCDATA_17* paneData) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // A section without Count gets 16, the length of the default id and width lists.
    const int count = cfg->GetInt(kSettingId, section.c_str(), "Count", 16);
    // No sort value is read from the section; the word just leaves its initial -1.
    table[kSchemeSortBase + s] = 0;
    if (count < 1) {
        int n = paneData ? ClampInt(paneData->columnCount, 0, kSchemeColumns) : 0;
        table[s] = n;
        for (int j = 0; j < n; ++j) {
            table[kSchemeIdBase + kSchemeColumns * s + j] = paneData->columnFields[j];
            table[kSchemeWidthBase + kSchemeColumns * s + j] = 8;
        }
        table[kSchemeFixedBase + s] = paneData ? ClampInt(paneData->fixedColumns, 0, n) : 0;
        return;
    }
    table[s] = std::min(count, kSchemeColumns);
    table[kSchemeFixedBase + s] = cfg->GetInt(kSettingId, section.c_str(), "FixedCol", 0);
    ParseIntList(cfg->GetString(kSettingId, section.c_str(), "Id", kDefaultSchemeIds).c_str(),
                 table + kSchemeIdBase + kSchemeColumns * s, kSchemeColumns);
    ParseIntList(cfg->GetString(kSettingId, section.c_str(), "ColWidth", kDefaultSchemeWidths).c_str(),
                 table + kSchemeWidthBase + kSchemeColumns * s, kSchemeColumns);
    ReportSanitizeScheme(table, s);
}

void SaveScheme(const int32_t* table, int s, const std::string& section) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int count = ClampInt(table[s], 0, kSchemeColumns);
    cfg->WriteString(kSettingId, section.c_str(), "ver", "1");
    cfg->WriteInt(kSettingId, section.c_str(), "Count", table[s]);
    cfg->WriteInt(kSettingId, section.c_str(), "FixedCol", table[kSchemeFixedBase + s]);
    cfg->WriteString(kSettingId, section.c_str(), "Id",
                     StoredIntList(table + kSchemeIdBase + kSchemeColumns * s, count).c_str());
    cfg->WriteString(kSettingId, section.c_str(), "ColWidth",
                     StoredIntList(table + kSchemeWidthBase + kSchemeColumns * s, count).c_str());
}

bool ReportschemesIsZjsMarket(uint16_t marketId) {
    return ConfigureMgr::GetInstance()->IsInIntList(kReportschemesParameterId, "MarketCollect", "ZJS", kZjsDefault, marketId, ",");
}

}  // namespace

// ---- the table ---------------------------------------------------------------------------------

void LoadTableDefs(const MVCDATA_17* paneData) {
    // Only the first successful call loads. Pane data passed later has no effect until
    // FreeTableDefs has run.
    if (ColumnSchemeTable) return;
    auto* table = static_cast<int32_t*>(std::malloc(kSchemeTableValues * sizeof(int32_t)));
    if (!table) return;
    // Bytes of 0xFF make each int32 -1, the empty-slot mark LoadScheme relies on.
    std::memset(table, 0xFF, kSchemeTableValues * sizeof(int32_t));
    for (int s = 0; s < kSchemeCount; ++s) LoadScheme(table, s, TableSection(s), paneData);
    // Set only once all schemes are loaded. A failed malloc leaves it null, so the next call tries
    // again.
    ColumnSchemeTable = table;
}

void SaveTableDefs() {
    // Every scheme's keys, one write of Setting.ini.
    plat::ProfileWriteBatch batch;
    for (int s = 0; s < kSchemeCount && ColumnSchemeTable; ++s) SaveTableDef(s);
}

void SaveTableDef(int s) {
    if (!ColumnSchemeTable || s < 0 || s >= kSchemeCount) return;
    // Groups the section's five keys when this is called on its own, outside SaveTableDefs.
    plat::ProfileWriteBatch batch;
    SaveScheme(ColumnSchemeTable, s, TableSection(s));
}

void FreeTableDefs() {
    std::free(ColumnSchemeTable);
    // With the pointer null the accessors report no columns and LoadTableDefs can build the table
    // anew.
    ColumnSchemeTable = nullptr;
}

int SchemeColumnCount(int s) {
    if (!ColumnSchemeTable || s < 0 || s >= kSchemeCount) return 0;
    return ClampInt(ColumnSchemeTable[s], 0, kSchemeColumns);
}

int SchemeFixedColumns(int s) {
    if (!ColumnSchemeTable || s < 0 || s >= kSchemeCount) return 0;
    // Bounded by the present column count: a stored 5 reads as 3 in a scheme of three columns.
    return ClampInt(ColumnSchemeTable[kSchemeFixedBase + s], 0, SchemeColumnCount(s));
}

int32_t SchemeField(int s, int column) {
    // The column is tested against the 128 slots, not the scheme's own count. A caller that wants
    // only columns in use must stop at SchemeColumnCount.
    if (!ColumnSchemeTable || s < 0 || s >= kSchemeCount || column < 0 || column >= kSchemeColumns) return -1;
    return ColumnSchemeTable[kSchemeIdBase + kSchemeColumns * s + column];
}

int32_t SchemeWidth(int s, int column) {
    if (!ColumnSchemeTable || s < 0 || s >= kSchemeCount || column < 0 || column >= kSchemeColumns) return -1;
    return ColumnSchemeTable[kSchemeWidthBase + kSchemeColumns * s + column];
}

// ---- lists -------------------------------------------------------------------------------------

int ParseIntList(const char* text, int32_t* values, int n) {
    if (!text || !values) return 0;
    std::string copy(text);
    int stored = 0;
    size_t start = 0;
    // After a trailing comma start equals the size, and that last, empty item is skipped. "8,,12,"
    // stores 8 and 12 and returns 2, so an empty item moves the later values up one place.
    while (start <= copy.size() && stored < n) {
        size_t end = copy.find(',', start);
        if (end == std::string::npos) end = copy.size();
        if (end > start) values[stored++] = static_cast<int32_t>(std::atol(copy.substr(start, end - start).c_str()));
        start = end + 1;
    }
    return stored;
}

std::string JoinIntList(const int32_t* values, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        out += std::to_string(values[i]);
    }
    return out;
}

std::string StoredIntList(const int32_t* values, int count) {
    // Joins all 128 slots, unused ones too; the cut below removes the tail. For slots 0, 9, 1, -1,
    // ... and count 3 the third comma is at position 5, which gives "0,9,1".
    const std::string all = JoinIntList(values, kSchemeColumns);
    if (count <= 0) return std::string();
    // The comma that ends the count-th value.
    size_t pos = std::string::npos;
    int seen = 0;
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i] == ',' && ++seen == count) {
            pos = i;
            break;
        }
    // A count of 128 finds no 128th comma, and a comma at position 256 or later is not used. Both
    // return the whole join, and the section's Count tells how many values are columns.
    if (pos != std::string::npos && pos < 256) return all.substr(0, pos);
    return all;
}

// ---- the scheme of a block ---------------------------------------------------------------------

bool BlockMarketAndCategory(const BLOCK* block, unsigned& market, unsigned& category) {
    if (!block) return false;
    if (block->members && block->memberCount > 0) {
        market = block->members[0].marketIndex;
        category = block->members[0].categoryIndex;
    } else {
        // A negative firstMarket becomes market 0, as converting it to unsigned would give a huge
        // index.
        market = block->firstMarket < 0 ? 0u : unsigned(block->firstMarket);
        category = block->firstCategory;
    }
    return true;
}

// The first test that holds wins, so changing their order changes the scheme of a block that meets
// two of them. The rule number only reports which test decided.
SchemeChoice ChooseScheme(const BLOCK* b) {
    if (!b) return {6, 15};
    if (std::strcmp(b->identity, "Special_1000") == 0) return {15, 1};
    // The block's value counts from 1: 16 gives scheme 15. Zero, a negative value or one above 16
    // leaves the choice to the tests below.
    if (b->value > 0 && b->value <= kSchemeCount) return {b->value - 1, 2};
    if (b->type == kBlockSystem || b->type == kBlockUser) return {6, 3};
    unsigned mi = 0, ci = 0;
    BlockMarketAndCategory(b, mi, ci);
    const TMarketData* m = FindMarket(mi);
    // Both stay -1 without a market, and c also when the category index is out of range. The
    // equality tests on c then fail, which leaves group 4 and the market type to decide.
    int c = -1, t = -1;
    if (m) {
        t = m->marketInfo.marketType;
        if (ci < m->marketInfo.categoryCount && ci < unsigned(kMaxCategories)) c = m->marketInfo.categories[ci].typeCode;
        if (m->IsOptionCategory(ci)) return {14, 4};
    }
    if (c == 0x66) return {12, 5};
    // Matched by block id, so this can hold even for a block whose market was not found.
    const BLOCKGROUP* g4 = FindMarketBlockGroup(4);
    bool inGroup4 = false;
    if (g4)
        for (int i = 0; i < g4->blockCount && !inGroup4; ++i) inGroup4 = g4->blockIds[i] == b->id;
    if (c == 0xCA || inGroup4) return {13, 6};
    if (c == 0xCC) return {7, 7};
    if (c == 0xCB || c == 0xCD) return {8, 8};
    if (t == 6) return {4, 9};
    // Type 0 with code 100 or 0xC9 is passed on here: 100 ends in rule 11, 0xC9 in rule 12.
    if (t == 0 && c != 100 && c != 0xC9) return {std::memcmp(b->title, "沪深300", 8) == 0 ? 10 : 1, 10};
    if (t == 1 || c == 100) return {m && ReportschemesIsZjsMarket(m->marketId) ? 9 : 0, 11};
    if (c == 0xC9 || t == 2) return {2, 12};
    if (t == 3) return {3, 13};
    if (t == 4) return {c == 0x82 ? 5 : 11, 14};
    return {6, 15};
}

bool MoveSchemeColumn(int s, int from, int to) {
    const int n = SchemeColumnCount(s);
    // Also covers a missing table: the count is then 0, each position fails, and the null pointer
    // is not used below.
    if (from < 0 || to < 0 || from >= n || to >= n) return false;
    int32_t* ids = ColumnSchemeTable + kSchemeIdBase + kSchemeColumns * s;
    int32_t* widths = ColumnSchemeTable + kSchemeWidthBase + kSchemeColumns * s;
    const int32_t id = ids[from], width = widths[from];
    // The columns between the two places shift by one into the gap, starting beside it so that
    // none is overwritten before it is copied. Moving 4 to 1 shifts 3, 2, 1 to 4, 3, 2 and puts
    // the saved column at 1. Equal positions change nothing and still return true. Only the table
    // changes; SaveTableDef writes it.
    if (to < from) {
        for (int i = from; i > to; --i) ids[i] = ids[i - 1], widths[i] = widths[i - 1];
    } else {
        for (int i = from; i < to; ++i) ids[i] = ids[i + 1], widths[i] = widths[i + 1];
    }
    ids[to] = id;
    widths[to] = width;
    return true;
}

// ---- the column editor's working copy ----------------------------------------------------------

namespace {

// The ids offered in mode 1. They must stay ascending, as BuildOffered keeps their order.
const int kTBoardOffered[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 20, 24, 25, 26, 27, 28, 29, 30, 31,
                              32, 33, 39, 40, 45, 59, 60, 61, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87};

void CopyName(char (&name)[16], const std::string& text) { GbkCopyTruncated(name, sizeof name, text.c_str()); }

}  // namespace

// A mode other than 1 counts as 0. SchemeCount reads mode_, so the records can be sized only after
// it is set. They hold zeros until Load fills them.
ColumnEditorModel::ColumnEditorModel(int mode, int32_t* table) : mode_(mode == 1 ? 1 : 0), table_(table) {
    records_.resize(size_t(SchemeCount()));
}

// Looked up on each call, because ColumnSchemeTable can be created or freed while the model
// exists.
int32_t* ColumnEditorModel::Table() const { return mode_ == 1 ? table_ : ColumnSchemeTable; }

std::string ColumnEditorModel::SectionName(int i) const { return mode_ == 1 ? "OpCTableDef" : TableSection(i); }

void ColumnEditorModel::Load() {
    const int32_t* t = Table();
    for (int i = 0; i < SchemeCount(); ++i) {
        ColumnScheme& r = records_[size_t(i)];
        std::memset(&r, 0xFF, sizeof r);
        // Without a table the records get no columns, but their names still come from Setting.ini.
        const int n = t ? ClampInt(t[i], 0, kSchemeColumns) : 0;
        r.columnCount = n;
        r.fixedColumns = t ? ClampInt(t[kSchemeFixedBase + i], 0, n) : 0;
        CopyName(r.name, ConfigureMgr::GetInstance()->GetString(kSettingId, SectionName(i).c_str(), "Name", "未命名"));
        for (int j = 0; j < n; ++j) {
            r.fields[j] = t[kSchemeIdBase + kSchemeColumns * i + j];
            r.widths[j] = t[kSchemeWidthBase + kSchemeColumns * i + j];
        }
    }
    Show(0);
}

void ColumnEditorModel::Show(int i) {
    shown_ = ClampInt(i, 0, SchemeCount() - 1);
    // Nothing has to be saved from the record shown before: edits go straight into records_, and
    // only the offered list depends on the tab.
    BuildOffered();
}

std::string ColumnEditorModel::FieldName(int field) const {
    // Index 7 is section [TableDef8], the scheme ChooseScheme gives under rule 7.
    if (mode_ == 0 && shown_ == 7) {
        switch (field) {
        case 2: return "前均";
        case 6: return "现价";
        case 59: return "订货量";
        case 24: return "现量";
        case 27: return "均价";
        case 30: return "订货差";
        default: break;
        }
    }
    return QuoteFieldName(field);
}

void ColumnEditorModel::BuildOffered() {
    offered_.clear();
    const ColumnScheme& r = records_[size_t(shown_)];
    auto chosen = [&](int id) {
        for (int j = 0; j < r.columnCount; ++j)
            if (r.fields[j] == id) return true;
        return false;
    };
    if (mode_ == 1) {
        for (int id : kTBoardOffered)
            if (!chosen(id)) offered_.push_back(id);
    } else {
        for (int id = 0; id <= kMaxQuoteField; ++id)
            if (!chosen(id)) offered_.push_back(id);
    }
}

bool ColumnEditorModel::Add(const std::vector<int>& offeredIndexes) {
    ColumnScheme& r = records_[size_t(shown_)];
    std::vector<int> taken;
    bool ok = true;
    // The indexes refer to offered_ as it was on entry, so nothing is erased from it until the
    // loop is done.
    for (int k : offeredIndexes) {
        if (k < 0 || k >= int(offered_.size())) continue;
        // A full record ends the loop; the ids added before it stay added and still leave the
        // offered list.
        if (r.columnCount >= kSchemeColumns) {
            ok = false;
            break;
        }
        r.fields[r.columnCount] = offered_[size_t(k)];
        r.widths[r.columnCount] = 8;
        ++r.columnCount;
        taken.push_back(k);
    }
    // Highest index first: erasing 1 before 3 would move the item at 3 to 2.
    std::sort(taken.rbegin(), taken.rend());
    for (int k : taken) offered_.erase(offered_.begin() + k);
    return ok;
}

void ColumnEditorModel::Remove(const std::vector<int>& columnIndexes) {
    ColumnScheme& r = records_[size_t(shown_)];
    std::vector<int> sorted(columnIndexes);
    std::sort(sorted.begin(), sorted.end());
    // An index given twice would otherwise remove its column and then the one that slid into its
    // place.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    // Offered in the order the selection runs from the top; removed from the bottom up.
    for (int c : sorted)
        if (c >= 0 && c < r.columnCount) offered_.push_back(r.fields[c]);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
        const int c = *it;
        if (c < 0 || c >= r.columnCount) continue;
        for (int j = c; j + 1 < r.columnCount; ++j) r.fields[j] = r.fields[j + 1], r.widths[j] = r.widths[j + 1];
        --r.columnCount;
        r.fields[r.columnCount] = -1;
        r.widths[r.columnCount] = -1;
    }
}

void ColumnEditorModel::MoveUp(std::vector<bool>& sel) {
    ColumnScheme& r = records_[size_t(shown_)];
    sel.resize(size_t(r.columnCount), false);
    // Going from the top lets a selected run move together: 0,1,1,0 becomes 1,0,1,0 and then
    // 1,1,0,0. A run already at the top stays, since its first column has no place above and the
    // others have a selected neighbour.
    for (int i = 1; i < r.columnCount; ++i)
        if (sel[size_t(i)] && !sel[size_t(i - 1)]) {
            std::swap(r.fields[i], r.fields[i - 1]);
            std::swap(r.widths[i], r.widths[i - 1]);
            sel[size_t(i - 1)] = true;
            sel[size_t(i)] = false;
        }
}

void ColumnEditorModel::MoveDown(std::vector<bool>& sel) {
    ColumnScheme& r = records_[size_t(shown_)];
    sel.resize(size_t(r.columnCount), false);
    // Mirrors MoveUp, so it starts at the bottom. Running from the top would carry a single
    // selected column through to the end in one call.
    for (int i = r.columnCount - 2; i >= 0; --i)
        if (sel[size_t(i)] && !sel[size_t(i + 1)]) {
            std::swap(r.fields[i], r.fields[i + 1]);
            std::swap(r.widths[i], r.widths[i + 1]);
            sel[size_t(i + 1)] = true;
            sel[size_t(i)] = false;
        }
}

namespace {
// Accepts a text only when strtol uses all of it: "12" passes, "12x" and "" fail and leave out
// untouched. The clamp is applied to the long, before the conversion to int.
bool ParseNumber(const char* text, int& out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0) return false;
    out = int(std::max(-1000000L, std::min(1000000L, v)));
    return true;
}
}  // namespace

int ColumnEditorModel::SetWidthText(int column, const char* text) {
    int v = 9;
    if (!ParseNumber(text, v)) v = 9;
    // "0" gives 1, "35" gives 20 and "abc" gives 9.
    v = ClampInt(v, 1, 20);
    ColumnScheme& r = records_[size_t(shown_)];
    // A column outside the slots stores nothing, yet the forced value is still returned.
    if (column >= 0 && column < kSchemeColumns) r.widths[column] = v;
    return v;
}

int ColumnEditorModel::SetFixedText(const char* text) {
    int v = 0;
    if (!ParseNumber(text, v)) v = 0;
    // The limit is 5 whatever the column count; SchemeFixedColumns applies the count when the
    // table is read.
    v = ClampInt(v, 0, 5);
    records_[size_t(shown_)].fixedColumns = v;
    return v;
}

void ColumnEditorModel::SetName(const char* text) {
    if (text && *text) CopyName(records_[size_t(shown_)].name, text);
}

void ColumnEditorModel::RestoreDefaults() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    for (int i = 0; i < SchemeCount(); ++i) {
        ColumnScheme& r = records_[size_t(i)];
        const std::string section = SectionName(i);
        const int count = cfg->GetInt(kSettingId, section.c_str(), "Count", mode_ == 1 ? 11 : 16, true);
        r.columnCount = ClampInt(count, 0, kSchemeColumns);
        r.fixedColumns = ClampInt(cfg->GetInt(kSettingId, section.c_str(), "FixedCol", 0, true), 0, 5);
        CopyName(r.name, cfg->GetString(kSettingId, section.c_str(), "Name", "未命名", true));
        // With Count below 1 the lists are not read: the record has no columns and its slots keep
        // their former values.
        if (count >= 1) {
            ParseIntList(cfg->GetString(kSettingId, section.c_str(), "Id",
                                        mode_ == 1 ? "6,10,11,7,59,30,24,25,28,26,29" : kDefaultSchemeIds, true)
                             .c_str(),
                         r.fields, kSchemeColumns);
            ParseIntList(cfg->GetString(kSettingId, section.c_str(), "ColWidth",
                                        mode_ == 1 ? "8,8,8,8,8,6,6,6,6,7,8" : kDefaultSchemeWidths, true)
                             .c_str(),
                         r.widths, kSchemeColumns);
        }
    }
    // The shown tab stays the same, but its columns may have changed, so the offered list must
    // follow.
    BuildOffered();
}

void ColumnEditorModel::Store() {
    int32_t* t = Table();
    // Tested before the first write, so without a table not even the names are stored.
    if (!t) return;
    // The names and the changed schemes reach Setting.ini in one write.
    plat::ProfileWriteBatch batch;
    for (int i = 0; i < SchemeCount(); ++i) {
        const ColumnScheme& r = records_[size_t(i)];
        const std::string section = SectionName(i);
        ConfigureMgr::GetInstance()->WriteString(kSettingId, section.c_str(), "Name", r.name);
        // Compared before the table is overwritten, as each slot is in the loop; afterwards the
        // two would be equal and no change would be seen.
        bool changed = t[i] != r.columnCount || t[kSchemeFixedBase + i] != r.fixedColumns;
        // Only the used slots are copied. Table slots past the new count keep old values, which
        // the count keeps out of use.
        for (int j = 0; j < r.columnCount; ++j) {
            int32_t& id = t[kSchemeIdBase + kSchemeColumns * i + j];
            int32_t& width = t[kSchemeWidthBase + kSchemeColumns * i + j];
            changed |= id != r.fields[j] || width != r.widths[j];
            id = r.fields[j];
            width = r.widths[j];
        }
        t[i] = r.columnCount;
        t[kSchemeFixedBase + i] = r.fixedColumns;
        // A changed scheme reaches Setting.ini at once; the others are written at shutdown.
        // The option board's single scheme is written whole, its sort word as "Ver".
        if (mode_ == 1) {
            ConfigureMgr* cfg = ConfigureMgr::GetInstance();
            const int count = ClampInt(t[i], 0, kSchemeColumns);
            cfg->WriteInt(kSettingId, section.c_str(), "Count", t[i]);
            cfg->WriteInt(kSettingId, section.c_str(), "FixedCol", t[kSchemeFixedBase + i]);
            cfg->WriteInt(kSettingId, section.c_str(), "Ver", t[kSchemeSortBase + i]);
            cfg->WriteString(kSettingId, section.c_str(), "Id",
                             StoredIntList(t + kSchemeIdBase + kSchemeColumns * i, count).c_str());
            cfg->WriteString(kSettingId, section.c_str(), "ColWidth",
                             StoredIntList(t + kSchemeWidthBase + kSchemeColumns * i, count).c_str());
        } else if (changed) {
            SaveScheme(t, i, section);
        }
    }
}
