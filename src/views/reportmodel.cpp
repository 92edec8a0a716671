/*
 * Keeps the state of a quote board: a strip of block tabs, the rows of the loaded block, its
 * columns, the selection and the scroll position. Loading a tab copies the block's members into a
 * private row buffer, drops hidden codes and then sorts. Some fields sort in place; the others
 * send a request whose reply comes back as a temp file, accepted if its number still equals
 * sortSequence_. Grid rows count from 1 for data, so grid row g shows rows_[g - 1]. The board
 * reaches its surroundings through optional hooks, and a registry keyed by request tag lets the
 * free routing functions find it. Activate has to run before a tab change sorts or subscribes.
 */
#include "views/reportmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>

#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "views/quotefields.h"
#include "views/reportdrop.h"
#include "views/reportschemes.h"
#include "win/winapi.h"

int SelectedRowStyle = 1;
int SelectedRowZoom = 0;
float SelectedRowHeightFactor = 1.0f;
// Set by RawKeyDown and cleared by RawKeyUp or FocusLost. While it is nonzero, scrolling skips the
// subscription update, so holding a key down does not cause one update per step.
uint8_t NavigationInProgress = 0;

namespace {

constexpr uint8_t kParameterId = 4;
// ClearRows wipes this many bytes and then writes kReportMaxRows entries, so that count times
// sizeof(BLKSTKPTR) has to fit in here.
constexpr int kRowBytes = 0x68000;
// Room for 0x40000 / 8 = 32768 doubles, one key per row, so the row limit must not go beyond that.
constexpr int kKeyBytes = 0x40000;
// Key of a row that has no usable value. The import gives it the sign that puts it behind the real
// values: -1e15 when sorting descending, +1e15 when ascending.
constexpr double kEmptyKey = 1e15;
constexpr const char kShowAsNormalDefault[] = "Special_1000,Special_14000";
constexpr const char kSysBlocksDefault[] = "上海期货交易所 大连商品期交所 郑州商品期交所 中国金融期交所";
// Marks a column slot without a field. ColumnField reports it as -1 as long as kMaxQuoteField
// stays below 255.
constexpr uint8_t kEmptyField = 0xFF;

// A function-local static is built on first use, whatever order other globals are initialised in.
// The map holds plain pointers and owns none of the boards: the constructor enters them and Close
// takes them out.
std::map<uint32_t, ReportModel*>& Boards() {
    static std::map<uint32_t, ReportModel*> boards;
    return boards;
}

int32_t ReportmodelV(int32_t v) { return calc::ValueOrZero(v); }

// The category index is left out, so two entries that differ in category alone count as the same
// contract.
bool SameContract(const BLKSTKPTR& r, const STKPTR& c) {
    return r.marketIndex == c.marketIndex && r.contractIndex == c.contractIndex;
}

bool BlockHolds(const BLOCK* b, const STKPTR& c) {
    if (!b || !b->members) return false;
    for (int i = 0; i < b->memberCount; ++i)
        if (SameContract(b->members[i], c)) return true;
    return false;
}

// The first match wins. A null block, a block without members and an absent contract all give -1.
int MemberIndex(const BLOCK* b, const STKPTR& c) {
    if (!b || !b->members) return -1;
    for (int i = 0; i < b->memberCount; ++i)
        if (SameContract(b->members[i], c)) return i;
    return -1;
}

// Folds "no such block" and "slot not in use" into one null result, so callers need a single test.
BLOCK* BlockInUse(uint16_t id) {
    BLOCK* b = FindBlockById(id);
    return b && b->inUse ? b : nullptr;
}

// Null for a null block or for a group index past the end of the group table.
const BLOCKGROUP* GroupOf(const BLOCK* b) {
    if (!b || b->groupIndex >= g_BlockGroupCount) return nullptr;
    return &g_BlockGroups[b->groupIndex];
}

// Needs a non-null block. A block listed in this setting gets no "^" in its tab title, and
// TabsChange loads it without offering the family menu.
bool ShownAsNormal(const BLOCK* b) {
    return ConfigureMgr::GetInstance()->IsInStringList(kParameterId, "Parameter", "ShowAsNormalBlock",
                                                      kShowAsNormalDefault, b->identity, ",", true);
}

// Restores the rule that a member's order equals its position in the block. It has to run after an
// insert, move or removal, before the block is saved, because field 0 sorts by this number.
void Renumber(BLOCK* b) {
    for (int i = 0; i < b->memberCount; ++i) b->members[i].order = uint16_t(i);
}

// Fields that SortRows orders in place from data at hand; the rest go through ServerSort. Field 9
// is sorted here, for example, while field 10 needs a request.
bool LocalSortField(int f) {
    return f == 0 || f == 1 || f == 9 || (f >= 46 && f <= 53) || f == 57 || f == 63 || f == 74 || (f >= 76 && f <= 81);
}

// Limits what a header double click may sort by. SortCommand does not consult it.
bool SortableByHeader(int f) {
    return (f >= 0 && f <= 14) || f == 20 || f == 21 || (f >= 24 && f <= 30) || f == 45 || (f >= 59 && f <= 98);
}

// Bytes of one record of the server's sort reply for a field; 0 for a field without a layout.
int ReplyRecordBytes(int f) {
    // A record opens with a 2-byte market id and a 2-byte contract index, and the size follows
    // from the payload after them: 8 bytes carry one int32, 12 carry two int32 or one double, 16
    // carry three int32 and 20 carry two doubles. ImportSortedData decodes by the same field
    // numbers, so both switches must change together.
    switch (f) {
    case 2: case 3: case 4: case 5: case 6: case 25: case 26: case 27: case 45: case 60: case 59: case 61:
        return 8;
    case 7: case 8: case 24: case 28: case 29: case 84: case 85: case 86: case 89:
    case 10: case 11: case 14: case 21: case 30: case 88: case 90:
    case 62: case 64: case 65: case 75: case 82: case 83:
        return 12;
    case 12:
        return 16;
    case 13: case 20: case 87:
        return 20;
    default:
        if ((f >= 66 && f <= 73) || (f >= 91 && f <= 98)) return 12;
        return 0;
    }
}

// Copied with memcpy because a field in the reply buffer may sit at an unaligned offset. The bytes
// are taken in the machine's own order.
int32_t Get32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t Get16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
double GetDouble(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// Indexed by k % 4 in ImportSortedData, so the order here must follow the order of the field
// numbers: 66 uses "03", 67 uses "06" and so on.
const char* const kFuturesMonths[4] = {"03", "06", "09", "12"};

}  // namespace

// Translates a quote field into its bit in a row's changeBits. A result of 0 means the field does
// not flash, and IsFieldFlashing stops there.
uint32_t FlashBitOfField(int field) {
    switch (field) {
    case 6: return kFlashLast;
    case 24: return kFlashHands;
    case 25: return kFlashBid;
    case 26: return kFlashAsk;
    case 28: return kFlashBidVol;
    case 29: return kFlashAskVol;
    case 7: return kFlashVolume;
    default: return 0;
    }
}

// ---- free helpers ------------------------------------------------------------------------------

ReportModel* FindReportByTag(uint32_t tag) {
    auto it = Boards().find(tag);
    return it == Boards().end() ? nullptr : it->second;
}

// The target pointer carries a pane tag rather than an address, so it is cut to 32 bits and looked
// up. Whoever takes the reply also takes over the file: a board's hook, OnSortReply, or another
// pane. If nobody does, the file is deleted here so that it does not stay in the temp folder.
void RouteReportSortFile(const void* target, int fileNumber, uint32_t tag) {
    const uint32_t paneTag = uint32_t(reinterpret_cast<uintptr_t>(target));
    ReportModel* board = FindReportByTag(paneTag);
    if (!board) {
        // Another view of the current page (a ranking view, the option board) reads and
        // deletes the file itself; with no started pane of that tag the file goes.
        if (!PostSortReplyToPane(paneTag, fileNumber, tag)) win::DeleteFileA(SortResultPath(unsigned(fileNumber)).c_str());
        return;
    }
    if (board->hooks().postSortReply) board->hooks().postSortReply(unsigned(fileNumber), tag);
    else board->OnSortReply(unsigned(fileNumber), tag);
}

// True means the message is queued and the receiver now has the file to deal with; false leaves
// the file with the caller. The first pane that qualifies decides the result, even if posting to
// it fails.
bool PostSortReplyToPane(uint32_t paneTag, int fileNumber, uint32_t sequence) {
    TMultiViewMain* page = CurrentViewPage();
    if (!page) return false;
    for (int i = 0; i < page->panes.GetSize(); ++i) {
        TMultiViewChild* pane = page->panes[i];
        // A pane that has not started or has no window handle yet cannot take the message, so it
        // is passed over.
        if (!pane || uint32_t(pane->requestTag) != paneTag || !pane->started || !pane->HandleAllocated()) continue;
        return win::PostMessageA(pane->Handle(), win::WM_USER + 1505, win::WPARAM(unsigned(fileNumber)),
                                 win::LPARAM(sequence)) != 0;
    }
    return false;
}

void RouteReportFastChange(const void* target) {
    ReportModel* board = FindReportByTag(uint32_t(reinterpret_cast<uintptr_t>(target)));
    if (board && board->hooks().redrawFastChangeColumn) board->hooks().redrawFastChangeColumn();
}

// No separator is added, so GetUserFolder() has to return a path that ends in one.
std::string HideCodePath() { return ConfigureMgr::GetUserFolder() + "HideCode.ini"; }

// Returns the comma-separated codes stored under the block's identity in section "Hide", or an
// empty string if there is no entry. The buffer holds 4095 characters plus the terminator, and
// HideSelected keeps its lists within that length.
std::string ReadHiddenCodes(const char* identity) {
    char value[4096] = {};
    win::GetPrivateProfileStringA("Hide", identity, "", value, sizeof value, HideCodePath().c_str());
    value[sizeof value - 1] = 0;
    return value;
}

// Matches whole entries of the comma list. With "rb2410,cu2409" and code "rb24" the text is found
// at 0, but the next character is '1' and not a comma, so the hit is refused and the search goes
// on one character further. Blanks are not trimmed.
bool IsCodeListed(const std::string& value, const char* code) {
    if (!code || !*code) return false;
    const size_t n = std::strlen(code);
    for (size_t pos = value.find(code); pos != std::string::npos; pos = value.find(code, pos + 1)) {
        const bool startOk = pos == 0 || value[pos - 1] == ',';
        const bool endOk = pos + n == value.size() || value[pos + n] == ',';
        if (startOk && endOk) return true;
    }
    return false;
}

std::string SortResultPath(unsigned n) {
    char buffer[win::MAX_PATH + 1] = {};
    // When the buffer is too small, GetTempPathA returns the size it needs, which is why len must
    // also be below the buffer size. On failure the folder stays empty and the name is relative to
    // the current directory.
    const win::DWORD len = win::GetTempPathA(sizeof buffer, buffer);
    std::string folder = len > 0 && len < sizeof buffer ? std::string(buffer, len) : std::string();
    char name[24];
    std::snprintf(name, sizeof name, "%u.tmp", n);
    return folder + name;
}

// Finds the block a sub-block belongs to by walking down the ids to the nearest block in use that
// is not a kBlockMarketFile. It relies on sub-blocks being stored behind their head: with 5 a
// system block and 6 and 7 market-file blocks, 7 gives 5. Other types, unknown ids and a sub-block
// without a head give the id itself.
uint16_t FamilyHeadOf(uint16_t id) {
    const BLOCK* b = FindBlockById(id);
    if (!b || b->type != kBlockMarketFile) return id;
    for (int i = int(id) - 1; i >= 0; --i) {
        const BLOCK* p = FindBlockById(uint16_t(i));
        if (p && p->inUse && p->type != kBlockMarketFile) return uint16_t(i);
    }
    return id;
}

std::string TabDrawCaption(const std::string& caption) { return caption.substr(0, GbkCutLength(caption, 31)); }

// ---- construction ------------------------------------------------------------------------------

ReportModel::ReportModel(const VIEW_ATTR_15* attr, MVCDATA_17* paneData, uint32_t requestTag, ReportHooks hooks)
    : hooks_(std::move(hooks)), attr_(VIEW_ATTR_15::Zero{}), paneData_(paneData), requestTag_(requestTag) {
    // Starts from the given attributes or the defaults; pane data, when present, then overrides
    // tabs, columns and sort field. The paneData pointer is kept and UpdateQuote writes tab ids
    // back through it, so it has to outlive the board.
    if (attr) attr_ = *attr;
    else FillDefaultViewAttr(kViewBoard, attr_);
    attr_.LoadProperty();
    if (paneData) {
        // The counts index fixed-size arrays, so they are cut to the array limits before use.
        const int tabs = std::clamp(paneData->tabCount, 0, kMaxTabs);
        attr_.tabCount = tabs;
        for (int i = 0; i < tabs; ++i) attr_.tabBlocks[i] = uint16_t(paneData->tabIds[i]);
        attr_.currentBlock = paneData->currentBlock;
        // The current block must be one of the tabs. If it is not, the first tab takes its place.
        bool among = false;
        for (int i = 0; i < tabs && !among; ++i) among = attr_.tabBlocks[i] == attr_.currentBlock;
        if (!among && tabs > 0) attr_.currentBlock = attr_.tabBlocks[0];
        attr_.columnCount = std::clamp(paneData->columnCount, 0, kMaxColumns);
        // Copies the whole array whatever columnCount says, so the pane data's array must be at
        // least as large as the one in attr_.
        std::memcpy(attr_.columnFields, paneData->columnFields, sizeof attr_.columnFields);
        attr_.sortField = paneData->sortField;
        attr_.fixedColumns = std::clamp(paneData->fixedColumns, 0, attr_.columnCount);
    }
    // Repeats the limits for the case without pane data, where the counts come straight from the
    // attributes.
    attr_.tabCount = std::clamp(attr_.tabCount, 0, kMaxTabs);
    attr_.columnCount = std::clamp(attr_.columnCount, 0, kMaxColumns);
    attr_.fixedColumns = std::clamp(attr_.fixedColumns, 0, attr_.columnCount);

    // A tab that holds the contract.
    const STKPTR c = attr_.contract.ToStk();
    // If the current block lacks the contract, the other tabs are tried first, and a tab for the
    // contract's own block is added if none of them holds it.
    if (GetNameRecord(c) && !BlockHolds(BlockInUse(uint16_t(attr_.currentBlock)), c)) {
        int found = -1;
        for (int i = 0; i < attr_.tabCount && found < 0; ++i)
            if (attr_.tabBlocks[i] != attr_.currentBlock && BlockHolds(BlockInUse(attr_.tabBlocks[i]), c)) found = i;
        if (found >= 0) {
            attr_.currentBlock = attr_.tabBlocks[found];
        } else {
            // With a full strip the last tab is overwritten: tabCount == kMaxTabs gives at =
            // kMaxTabs - 1, and the count stays the same.
            const int at = std::min(attr_.tabCount, kMaxTabs - 1);
            attr_.tabBlocks[at] = FindBlockIdOfContract(c);
            attr_.tabCount = at + 1;
            attr_.currentBlock = attr_.tabBlocks[at];
        }
    }

    LoadTableDefs(paneData);
    // Both buffers belong to the board and go back through GuardedFree in the destructor. Later
    // methods test them for null before use.
    rows_ = static_cast<BLKSTKPTR*>(GuardedAlloc(kRowBytes));
    keys_ = static_cast<double*>(GuardedAlloc(kKeyBytes));
    invertDisplay_ = ConfigureMgr::GetInstance()->GetInt(kParameterId, "Parameter", "InvertDisplay", 0);
    // SetupColumns sets the sort field back to 0, so the wanted field is saved first and put back
    // if one of the new columns shows it.
    const int kept = attr_.sortField;
    if (shownBlock_) SetupColumns();
    if (kept != 0)
        for (int j = 0; j < attr_.columnCount; ++j)
            if (attr_.columnFields[j] == kept) attr_.sortField = kept;
    sortDescending_ = 1;
    sortSequence_ = 0;
    // Tag 0 stays unregistered and cannot be found by the routing functions. A later board with
    // the same tag replaces the earlier entry.
    if (requestTag_ != 0) {
        Boards()[requestTag_] = this;
        registered_ = true;
    }
}

// Unregisters before freeing the buffers, so that a reply routed by tag cannot reach a board that
// is going away.
ReportModel::~ReportModel() {
    Close();
    if (rows_) GuardedFree(rows_);
    if (keys_) GuardedFree(keys_);
}

// Can be called repeatedly. The entry is erased if it still points to this board, because a newer
// board may have taken over the tag. After this, OnSortReply no longer imports data.
void ReportModel::Close() {
    if (!registered_) return;
    auto it = Boards().find(requestTag_);
    if (it != Boards().end() && it->second == this) Boards().erase(it);
    registered_ = false;
}

// ---- small services ----------------------------------------------------------------------------

void ReportModel::UpdateSubscription() {
    // Calling an empty std::function throws, so this wrapper and the ones below turn an unset hook
    // into a call that does nothing.
    if (hooks_.updateSubscription) hooks_.updateSubscription();
}
void ReportModel::SetOrder(const STKPTR& c) {
    if (hooks_.setOrderContract) hooks_.setOrderContract(c);
}
void ReportModel::Message(const char* text, const char* title, unsigned flags) {
    if (hooks_.message) hooks_.message(text, title, flags);
}
void ReportModel::Invalidate() {
    if (hooks_.invalidate) hooks_.invalidate();
}
void ReportModel::LayoutScrollBars() {
    if (hooks_.layoutScrollBars) hooks_.layoutScrollBars();
}

// An index outside the rows gives a default STKPTR, so callers can pass selectedRow_ - 1 without
// testing it first.
STKPTR ReportModel::RowContract(int i) const {
    if (!rows_ || i < 0 || i >= rowCount_) return STKPTR();
    return STKPTR(uint8_t(rows_[i].marketIndex), rows_[i].categoryIndex, rows_[i].contractIndex);
}

int ReportModel::FindRowOf(const STKPTR& c) const {
    for (int i = 0; i < rowCount_; ++i)
        if (SameContract(rows_[i], c)) return i;
    return -1;
}

// -1 covers both a column out of range and a slot that holds no known field.
int ReportModel::ColumnField(int c) const {
    if (c < 0 || c >= attr_.columnCount) return -1;
    const int f = attr_.columnFields[c];
    return f <= kMaxQuoteField ? f : -1;
}

void ReportModel::ClearRows() {
    rowCount_ = 0;
    if (!rows_) return;
    const unsigned count = GetMarketCount();
    // A zeroed row would point at market index 0, so unused rows get an index beyond the markets
    // in use: 100 for up to 98 markets, otherwise count + 1, so 120 markets give 121.
    const uint16_t m = uint16_t(count <= 98 ? 100 : count + 1);
    std::memset(static_cast<void*>(rows_), 0, kRowBytes);
    for (int i = 0; i < kReportMaxRows; ++i) rows_[i].marketIndex = m;
}

// The rows are copies, so sorting the view leaves the member order of the block alone. The flash
// state is reset so that a freshly loaded row does not flash. A block longer than kReportMaxRows
// is cut.
void ReportModel::CopyMembers() {
    rowCount_ = 0;
    if (!rows_ || !shownBlock_ || !shownBlock_->members) return;
    rowCount_ = std::min<int>(shownBlock_->memberCount, kReportMaxRows);
    for (int i = 0; i < rowCount_; ++i) {
        rows_[i] = shownBlock_->members[i];
        rows_[i].flashTick = 0;
        rows_[i].changeBits = 0;
    }
}

void ReportModel::DropHiddenRows() {
    // User blocks have no hide list, since their members are deleted instead.
    if (!rows_ || !keys_ || !shownBlock_ || shownBlock_->type == kBlockUser) return;
    const std::string value = ReadHiddenCodes(shownBlock_->identity);
    if (value.empty()) return;
    // Runs from the end so that removing a row moves just the rows already checked.
    for (int i = rowCount_ - 1; i >= 0; --i) {
        const IDS* ids = GetNameRecord(RowContract(i));
        if (!ids || !IsCodeListed(value, ids->code)) continue;
        std::memmove(static_cast<void*>(rows_ + i), rows_ + i + 1, size_t(rowCount_ - i - 1) * sizeof(BLKSTKPTR));
        // The keys move along with the rows, so that keys_[i] still belongs to rows_[i].
        std::memmove(keys_ + i, keys_ + i + 1, size_t(rowCount_ - i - 1) * sizeof(double));
        --rowCount_;
    }
}

// Clamps the row, scrolls as little as needed and takes over the row's contract. With topRow_ 5
// and 10 visible rows, going to row 15 sets topRow_ to 6, so rows 6 to 15 show. Callers pass
// handOrder false to move the selection without telling the order side.
void ReportModel::SelectGridRow(int g, bool handOrder) {
    if (g < 1) g = 1;
    if (g > gridRowCount_ - 1) g = gridRowCount_ - 1;
    const int old = selectedRow_;
    selectedRow_ = g;
    if (g < topRow_) topRow_ = g;
    if (g >= topRow_ + visibleRows_) topRow_ = std::max(1, g - visibleRows_ + 1);
    // The grid keeps a data row even when the block is empty. In that case row 1 has no contract
    // and the previous one stays.
    if (g - 1 < rowCount_) attr_.contract = StkRaw::From(RowContract(g - 1));
    if (handOrder && active_) SetOrder(attr_.contract.ToStk());
    RepaintRowPair(g, old);
}

void ReportModel::SelectRow(int gridRow) { SelectGridRow(gridRow, true); }

void ReportModel::SelectFirstRow() {
    selectedRow_ = 1;
    topRow_ = 1;
}

// Brings attr_.contract back into view after the row order changed, and falls back to the first
// row if the contract is not among the rows.
void ReportModel::SelectContractRow() {
    const int i = FindRowOf(attr_.contract.ToStk());
    if (i < 0) {
        SelectFirstRow();
        return;
    }
    const int g = i + 1, v = visibleRows_;
    int t = 1;
    if (rowCount_ > v) {
        // Puts the row about a third down the view, but not so far that empty space shows below
        // the last row. With 100 rows and 30 visible, row 50 gives top 40; row 95 would give 85
        // and is pulled back to 71.
        t = std::max(1, g - v / 3);
        if (rowCount_ < v + t) t = rowCount_ - v + 1;
    }
    // A kindParam that lies between g - v and the computed top is used as the top row instead. For
    // g = 50 and v = 30 that range is 20 to 40.
    if (attr_.kindParam >= std::max(1, g - v) && t >= attr_.kindParam) t = attr_.kindParam;
    topRow_ = std::max(1, t);
    selectedRow_ = g;
}

void ReportModel::RepaintRowPair(int newRow, int oldRow) {
    // Two single-row repaints are enough while the new row lies above the last visible line. With
    // topRow_ 1 and 20 visible rows that holds up to row 19; from row 20 on, or without the hook,
    // the whole view is repainted.
    if (newRow < visibleRows_ + topRow_ - 1 && hooks_.redrawRow) {
        hooks_.redrawRow(oldRow);
        hooks_.redrawRow(newRow);
    } else {
        Invalidate();
    }
}

// ---- tabs --------------------------------------------------------------------------------------

std::string ReportModel::TabTitle(const BLOCK* b, bool cutMarket) const {
    if (!b) return std::string();
    // The title array may be filled to the end without a terminator, hence the bounded length.
    std::string title(b->title, ::strnlen(b->title, sizeof b->title));
    if (cutMarket && title.size() >= 4 && title.compare(title.size() - 4, 4, "市场") == 0)
        title.resize(title.size() - 4);
    // The "^" marks a tab that holds a sub-block of a family. TabClick looks for it, and the
    // rename notice in UpdateQuote strips it before comparing titles.
    if (b->type == kBlockMarketFile && !ShownAsNormal(b)) title = "^" + title;
    return title;
}

// The size of captions_ is the tab count, tabIds_ runs parallel to it, and attr_ mirrors both.
// Call this after changing either, or attr_ keeps stale tabs.
void ReportModel::SyncTabsToAttr() {
    attr_.tabCount = int(captions_.size());
    for (int i = 0; i < attr_.tabCount; ++i) attr_.tabBlocks[i] = tabIds_[i];
}

void ReportModel::AppendTab(uint16_t id, const std::string& caption) {
    // A full strip drops the request silently, so callers that want to tell the user test
    // TabCount() themselves.
    if (captions_.size() >= size_t(kMaxTabs)) return;
    tabIds_[captions_.size()] = id;
    captions_.push_back(caption);
    SyncTabsToAttr();
}

// Does not touch tabSel_ or currentTab_, which may now point at a different tab. Callers have to
// correct them.
void ReportModel::RemoveTab(int i) {
    if (i < 0 || i >= TabCount()) return;
    for (int k = i; k + 1 < TabCount(); ++k) tabIds_[k] = tabIds_[k + 1];
    captions_.erase(captions_.begin() + i);
    SyncTabsToAttr();
}

void ReportModel::SelectTab(int index) {
    // Selecting the tab that is already selected does nothing. Code that needs a reload sets
    // tabSel_ to -1 first or calls TabsChange itself.
    if (index < 0 || index >= TabCount() || index == tabSel_) return;
    if (TabsChange(true, index)) tabSel_ = index;
}

// Loads tab i into the board. With sender true it may offer the family menu and resets the order
// contract; LocateContract passes false to avoid both. A false result means nothing was loaded and
// the earlier tab is still on show.
bool ReportModel::TabsChange(bool sender, int i) {
    if (i < 0 || i >= TabCount()) return false;
    BLOCK* b = BlockInUse(tabIds_[i]);
    if (!b || !b->members) return false;
    const BLOCKGROUP* group = GroupOf(b);
    // With no tab selected (tabSel_ below 0), the menu opens for a system block but not for a
    // sub-block. AddBlockTab and Activate rely on this to load a sub-block without asking.
    if (sender && group && group->kind == kGroupMarket && !ShownAsNormal(b) && (tabSel_ >= 0 || b->type == kBlockSystem)) {
        std::vector<uint16_t> family;
        for (int k = 0; k < group->blockCount; ++k) {
            const BLOCK* m = BlockInUse(group->blockIds[k]);
            if (m && m->type == kBlockMarketFile) family.push_back(m->id);
        }
        // A group without sub-blocks shows no menu: the tab loads as a plain block.
        if (!family.empty()) {
            const int chosen = hooks_.chooseFamilyBlock ? hooks_.chooseFamilyBlock(family, attr_.currentBlock) : -1;
            BLOCK* cb = chosen >= 0 ? BlockInUse(uint16_t(chosen)) : nullptr;
            // A cancelled menu or a missing hook arrives here as -1 and leaves the board as it
            // was.
            if (!cb || !cb->members) return false;
            // The chosen sub-block takes over the same tab, so id, attributes and caption change
            // together and no tab is added.
            tabIds_[i] = cb->id;
            attr_.tabBlocks[i] = cb->id;
            b = cb;
            captions_[size_t(i)] = "^" + std::string(b->title, ::strnlen(b->title, sizeof b->title));
        }
    }
    attr_.currentBlock = tabIds_[i];
    shownBlock_ = b;
    // Raising the number makes replies to sort requests for the previous block go stale.
    ++sortSequence_;
    currentTab_ = i;
    // The columns come first, which also resets the sort field to 0. Hidden rows can be dropped
    // only after the members are copied, and the grid size depends on what is left.
    SetupColumns();
    ClearRows();
    CopyMembers();
    DropHiddenRows();
    // One header row plus at least one data row, even when the block is empty.
    gridRowCount_ = std::max(2, rowCount_ + 1);
    leftColumn_ = attr_.fixedColumns;
    const int found = FindRowOf(attr_.contract.ToStk());
    selectedRow_ = found < 0 ? 1 : found + 1;
    if (rowCount_ <= visibleRows_) {
        topRow_ = 1;
    } else {
        const int last = std::max(1, rowCount_ - visibleRows_ + 1);
        // With 100 rows, 30 visible and row 50 selected the top becomes 50 - 10 = 40; the limit
        // here is 100 - 30 + 1 = 71.
        topRow_ = std::clamp(selectedRow_ - visibleRows_ / 3, 1, last);
    }
    if (rowCount_ > 0) attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
    // The order side gets an all-ones contract instead of the newly selected row, so changing tabs
    // does not by itself choose a contract for an order.
    if (active_ && sender) SetOrder(STKPTR(255, 255, 0xFFFF));
    tabSel_ = i;
    LayoutScrollBars();
    // Before Activate the rows are filled, but nothing is sorted or subscribed.
    if (started_) {
        SortRows(sender);
        UpdateSubscription();
    }
    Invalidate();
    return true;
}

void ReportModel::Activate() {
    // Turns the tab ids in attr_ into a live strip, loads the current tab and applies the stored
    // sort field. It starts from empty captions, so calling it again rebuilds the strip.
    started_ = true;
    attr_.tabCount = std::clamp(attr_.tabCount, 0, kMaxTabs);
    captions_.clear();
    tabSel_ = -1;
    // Works on a copy of the ids because AppendTab calls SyncTabsToAttr, which rewrites
    // attr_.tabCount and attr_.tabBlocks during the loop.
    std::vector<uint16_t> ids(attr_.tabBlocks, attr_.tabBlocks + attr_.tabCount);
    for (uint16_t id : ids) {
        const BLOCK* b = BlockInUse(id);
        // Ids whose block no longer exists or is not in use are dropped from the strip.
        if (b) AppendTab(id, TabTitle(b, true));
    }
    SyncTabsToAttr();
    // Loading the tab and the SetupColumns call below both reset the sort field to 0, so it is
    // saved here and put back once the columns are final.
    const int kept = attr_.sortField;
    int select = -1;
    for (int i = 0; i < TabCount() && select < 0; ++i)
        if (tabIds_[i] == attr_.currentBlock) select = i;
    if (select < 0 && TabCount() > 0) select = 0;
    if (select >= 0) SelectTab(select);
    SetupColumns();
    for (int j = 0; j < attr_.columnCount && kept != 0; ++j)
        if (attr_.columnFields[j] == kept) attr_.sortField = kept;
    const int j = FindRowOf(attr_.contract.ToStk());
    if (j >= 0) {
        const int v = visibleRows_;
        int top = 1;
        if (rowCount_ > v) top = std::clamp(j + 1 - v / 3, 1, std::max(1, rowCount_ - v + 1));
        if (attr_.kindParam >= std::max(1, j + 1 - v) && attr_.kindParam <= top) top = attr_.kindParam;
        topRow_ = std::max(1, top);
        selectedRow_ = j + 1;
    } else {
        SelectFirstRow();
    }
    if (rowCount_ > 0) attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
    if (active_) SetOrder(attr_.contract.ToStk());
    // SelectTab has already sorted once with field 0. The new number belongs to the sort with the
    // restored field.
    ++sortSequence_;
    SortRows(true);
    Invalidate();
    UpdateSubscription();
}

// Keeps one tab per family. If a tab shows block 5 and its sub-block 7 is asked for, that tab
// switches to 7 instead of a second one opening. Returns false if the block is unusable or the
// strip is full.
bool ReportModel::AddBlockTab(uint16_t a) {
    const BLOCK* ab = BlockInUse(a);
    if (!ab) return false;
    const uint16_t h = FamilyHeadOf(a);
    for (int t = 0; t < TabCount(); ++t) {
        if (FamilyHeadOf(tabIds_[t]) != h) continue;
        if (tabIds_[t] != a) {
            tabIds_[t] = a;
            captions_[size_t(t)] = TabTitle(ab, false);
            SyncTabsToAttr();
            // Makes SelectTab reload although the index may be unchanged, and keeps TabsChange
            // from offering the menu for a sub-block.
            tabSel_ = -1;
        }
        SelectTab(t);
        return true;
    }
    if (TabCount() >= kMaxTabs) return false;
    // Without this, TabsChange could ask for a family member although the sub-block is already
    // chosen.
    if (h != a) tabSel_ = -1;
    AppendTab(a, TabTitle(ab, true));
    SelectTab(TabCount() - 1);
    return true;
}

// Before Activate there is no strip, so the block is just noted in attr_ and shown when the board
// starts. If the tabs are full, the last one gives way.
void ReportModel::OpenOnBlock(uint16_t id) {
    if (!BlockInUse(id)) return;
    if (started_) {
        AddBlockTab(id);
        return;
    }
    int n = std::clamp(attr_.tabCount, 0, kMaxTabs);
    bool held = false;
    for (int i = 0; i < n && !held; ++i) held = attr_.tabBlocks[i] == id;
    if (!held) {
        if (n >= kMaxTabs) --n;
        attr_.tabBlocks[n++] = id;
    }
    attr_.tabCount = n;
    attr_.currentBlock = id;
}

void ReportModel::AddTabCommand() {
    if (TabCount() >= kMaxTabs) {
        Message(kTooManyTabsText, "提示", win::MB_ICONINFORMATION);
        return;
    }
    const int id = hooks_.chooseBlock ? hooks_.chooseBlock() : -1;
    // AddBlockTab also fails for an unusable block, so the count is tested again before the
    // message about too many tabs appears.
    if (id >= 0 && !AddBlockTab(uint16_t(id)) && TabCount() >= kMaxTabs)
        Message(kTooManyTabsText, "提示", win::MB_ICONINFORMATION);
}

// The last remaining tab cannot be closed. The tab is found by attr_.currentBlock rather than
// tabSel_, because the arrow keys can move tabSel_ away from the loaded tab.
void ReportModel::CloseTab() {
    if (TabCount() < 2) return;
    int i = -1;
    for (int k = 0; k < TabCount() && i < 0; ++k)
        if (tabIds_[k] == attr_.currentBlock) i = k;
    if (i < 0) return;
    RemoveTab(i);
    tabSel_ = -1;
    // Selects the left neighbour, or the new first tab if the first was closed: closing tab 2
    // selects tab 1.
    SelectTab(i == 0 ? 0 : i - 1);
}

// Takes away the tab of a block. A tab that is not loaded just goes and the indices behind it move
// down; the loaded one is closed normally, and a single remaining tab is replaced by a default
// block.
void ReportModel::DropBlockTab(uint16_t id) {
    if (id != attr_.currentBlock) {
        for (int k = 0; k < TabCount(); ++k)
            if (tabIds_[k] == id) {
                RemoveTab(k);
                if (tabSel_ == k) tabSel_ = -1;
                else if (tabSel_ > k) --tabSel_;
                if (currentTab_ > k) --currentTab_;
                return;
            }
        return;
    }
    if (TabCount() > 1) {
        CloseTab();
        return;
    }
    std::string names = ConfigureMgr::GetInstance()->GetString(kParameterId, "Parameter", "SysBlocks", kSysBlocksDefault);
    names = names.substr(0, GbkCutLength(names, 511));
    // The setting holds names separated by blanks, and the first one becomes the replacement. An
    // unknown name falls back to block id 0.
    const size_t blank = names.find(' ');
    if (blank != std::string::npos) names.resize(blank);
    const BLOCK* b = names.empty() ? nullptr : FindBlockByName(names.c_str());
    const uint16_t target = b ? b->id : 0;
    const BLOCK* tb = BlockInUse(target);
    captions_.assign(1, TabTitle(tb, true));
    tabIds_[0] = target;
    SyncTabsToAttr();
    // SelectTab ignores an index that is already selected, so in that case the reload has to go to
    // TabsChange directly.
    if (tabSel_ == 0) TabsChange(true, 0);
    else SelectTab(0);
}

// Looks for the contract in the loaded rows, then in the blocks of the other tabs, and at last
// opens a tab for the block it belongs to. The contract is not passed to the order side by the row
// selection.
void ReportModel::LocateContract(const STKPTR& c) {
    if (captions_.empty()) return;
    const int row = FindRowOf(c);
    if (row >= 0) {
        attr_.contract = StkRaw::From(c);
        SelectGridRow(row + 1, false);
        return;
    }
    for (int t = 0; t < TabCount(); ++t) {
        // The loaded tab's rows were searched above.
        if (tabSel_ >= 0 && tabIds_[t] == attr_.currentBlock) continue;
        if (!BlockHolds(BlockInUse(tabIds_[t]), c)) continue;
        attr_.contract = StkRaw::From(c);
        if (TabsChange(false, t)) tabSel_ = t;
        const int r = FindRowOf(c);
        if (r >= 0) SelectGridRow(r + 1, false);
        // TabsChange overwrites the contract with that of the selected row, which is row 1 when
        // the contract is hidden in this block, so it is set again.
        attr_.contract = StkRaw::From(c);
        return;
    }
    if (TabCount() >= kMaxTabs) {
        // The last tab gives up its place, so that the block of the contract can be appended
        // below.
        RemoveTab(TabCount() - 1);
        tabSel_ = -1;
        SelectTab(0);
    }
    const BLOCK* b = BlockInUse(FindBlockIdOfContract(c));
    if (!b) return;
    attr_.contract = StkRaw::From(c);
    AppendTab(b->id, std::string(b->title, ::strnlen(b->title, sizeof b->title)));
    tabSel_ = -1;
    SelectTab(TabCount() - 1);
    const int r = FindRowOf(c);
    if (r >= 0) SelectGridRow(r + 1, false);
}

void ReportModel::AddCurrentToBlock(uint16_t id) {
    if (rowCount_ < 1 || selectedRow_ < 1 || selectedRow_ > rowCount_) return;
    BLOCK* b = BlockInUse(id);
    if (!b || !b->members) return;
    const STKPTR c = RowContract(selectedRow_ - 1);
    // The reservation comes last in the chain, so memory is asked for just when the contract is
    // new and the block has room.
    if (MemberIndex(b, c) < 0 && b->memberCount < kMaxBlockMembers && ReserveBlockMembers(*b, b->memberCount + 1)) {
        BLKSTKPTR m{};
        m.marketIndex = c.marketIndex;
        m.categoryIndex = c.categoryIndex;
        m.contractIndex = c.contractIndex;
        // Taken before the count goes up, so the new member's order equals its position.
        m.order = b->memberCount;
        b->members[b->memberCount++] = m;
        SaveUserBlocks();
    }
    // Sent even if the contract was already in the block.
    if (hooks_.broadcast) hooks_.broadcast(10, c, id, 0);
}

// Removes the selected contract from a user block, both in the block and in the view. The two
// positions differ once the view is sorted: row d is where it shows, member m is where it is
// stored.
void ReportModel::DeleteSelected() {
    if (!shownBlock_ || shownBlock_->type != kBlockUser) return;
    const int d = selectedRow_ - 1;
    if (d >= 0 && d < rowCount_) {
        const STKPTR c = RowContract(d);
        BLOCK* b = shownBlock_;
        const int m = MemberIndex(b, c);
        if (m >= 0) {
            std::memmove(static_cast<void*>(b->members + m), b->members + m + 1,
                         size_t(b->memberCount - m - 1) * sizeof(BLKSTKPTR));
            --b->memberCount;
            Renumber(b);
            SaveUserBlocks();
        }
        const uint16_t order = rows_[d].order;
        std::memmove(static_cast<void*>(rows_ + d), rows_ + d + 1, size_t(rowCount_ - d - 1) * sizeof(BLKSTKPTR));
        --rowCount_;
        // Applies to the rows what Renumber did to the block. When order 3 goes, 4 becomes 3 and 5
        // becomes 4.
        for (int i = 0; i < rowCount_; ++i)
            if (rows_[i].order > order) --rows_[i].order;
        gridRowCount_ = std::max(2, rowCount_ + 1);
        if (rowCount_ > 0) {
            // The row above becomes selected: deleting grid row 5 gives d = 4, and deleting the
            // first row stays at 1.
            selectedRow_ = std::clamp(d, 1, rowCount_);
            topRow_ = std::clamp(topRow_, 1, std::max(1, rowCount_ - visibleRows_ + 1));
            if (selectedRow_ < topRow_) topRow_ = selectedRow_;
            attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
            if (active_) SetOrder(attr_.contract.ToStk());
            LayoutScrollBars();
            UpdateSubscription();
        } else {
            SelectFirstRow();
        }
    }
    // A reply still under way describes the old member list and must not be imported.
    ++sortSequence_;
    Invalidate();
}

void ReportModel::HideSelected() {
    if (!shownBlock_ || shownBlock_->type == kBlockUser) return;
    const int d = selectedRow_ - 1;
    if (d < 0 || d >= rowCount_) return;
    const IDS* ids = GetNameRecord(RowContract(d));
    if (ids) {
        std::string value = ReadHiddenCodes(shownBlock_->identity);
        const size_t codeLength = std::strlen(ids->code);
        // The list has to stay readable through the 4096-byte buffer of ReadHiddenCodes. The code
        // plus its comma may bring it to 4095 characters at most, which leaves one byte for the
        // terminator.
        if (!IsCodeListed(value, ids->code) && value.size() + codeLength + 1 < 4096) {
            if (!value.empty()) value += ",";
            value += ids->code;
            win::WritePrivateProfileStringA("Hide", shownBlock_->identity, value.c_str(), HideCodePath().c_str());
        }
    }
    // Takes the row out of the view while the block keeps its member.
    std::memmove(static_cast<void*>(rows_ + d), rows_ + d + 1, size_t(rowCount_ - d - 1) * sizeof(BLKSTKPTR));
    --rowCount_;
    gridRowCount_ = std::max(2, rowCount_ + 1);
    // The selection stays at the same grid position, which now shows the following row. If the
    // last row went, it moves up by one.
    selectedRow_ = std::min(d + 1, gridRowCount_ - 1);
    if (selectedRow_ < topRow_) topRow_ = selectedRow_;
    ++sortSequence_;
    LayoutScrollBars();
    Invalidate();
    UpdateSubscription();
}

void ReportModel::UnhideAll() {
    if (!shownBlock_ || shownBlock_->type == kBlockUser) return;
    win::WritePrivateProfileStringA("Hide", shownBlock_->identity, "", HideCodePath().c_str());
    // Reloads the block so that the hidden rows return. SelectTab would ignore the tab that is
    // already selected.
    TabsChange(true, tabSel_);
}

void ReportModel::TabClick(int index, int distance) {
    if (hooks_.makeActive) hooks_.makeActive();
    if (index < 0 || index >= TabCount()) return;
    if (index == tabSel_) {
        const BLOCKGROUP* g = GroupOf(shownBlock_);
        // Clicking the selected tab of a market group runs TabsChange again, which is how the user
        // reaches the family menu from there.
        if (shownBlock_ && shownBlock_->memberCount > 0 && g && g->kind == kGroupMarket) TabsChange(true, index);
        return;
    }
    // For a "^" tab, a distance above 16 clears tabSel_, so TabsChange loads the sub-block
    // directly. At 16 or less the selection stays and the menu can open.
    if (!captions_[size_t(index)].empty() && captions_[size_t(index)][0] == '^' && distance > 16) tabSel_ = -1;
    SelectTab(index);
}

// ---- sorting -----------------------------------------------------------------------------------

void ReportModel::SortRows(bool) {
    const int f = attr_.sortField;
    // A field in this list is sorted at once and finishes in AfterSort. For the others the rows
    // keep their present order until the reply reaches ImportSortedData.
    if (LocalSortField(f)) {
        const int n = std::min(rowCount_, gridRowCount_ - 1);
        const bool desc = sortDescending_ != 0;
        if (rows_ && n > 0) {
            if (f == 0) SortRowsByOrder(rows_, n, desc);
            else if (f == 1) SortRowsByName(rows_, n, desc);
            else if (f == 9) SortRowsByCode(rows_, n, desc);
            else SortRowsByLocalField(rows_, n, desc, f);
        }
        AfterSort();
        return;
    }
    ServerSort();
}

// Asks for sort data and returns at once. False means that nothing was sent and the rows stay as
// they are, because there is no client, no hook or no member to sort.
bool ReportModel::ServerSort() {
    if (!hooks_.infoClientExists || !hooks_.infoClientExists() || !hooks_.requestSortData) return false;
    if (!shownBlock_ || !shownBlock_->members || shownBlock_->memberCount == 0) return false;
    int requested = attr_.sortField;
    // These fields have no request of their own and are ordered by a related one: 22 is asked for
    // as 7, the group below as 10.
    if (requested == 22) requested = 7;
    if (requested == 23 || requested == 54 || requested == 55 || requested == 56 || requested == 58) requested = 10;
    ReportSortRequest r;
    // Comes back with the reply, and OnSortReply compares it with the current number.
    r.sequence = uint32_t(sortSequence_);
    r.field = requested;
    r.requestTag = requestTag_;
    r.mode = 0;
    // For block types 3 to 6 the contracts themselves are listed and countOrBlock is their number.
    // For other types the list stays empty and countOrBlock is the block id.
    if (shownBlock_->type >= 3 && shownBlock_->type <= 6) {
        const int n = std::min<int>(shownBlock_->memberCount, kReportMaxSortItems);
        for (int i = 0; i < n; ++i) {
            const BLKSTKPTR& m = shownBlock_->members[i];
            r.items.push_back(STKPTR(uint8_t(m.marketIndex), uint8_t(m.categoryIndex), uint16_t(m.contractIndex)));
        }
        r.countOrBlock = uint16_t(n);
    } else {
        r.countOrBlock = uint16_t(attr_.currentBlock);
    }
    hooks_.requestSortData(r);
    return true;
}

void ReportModel::AfterSort() {
    // A one-shot flag: set by an explicit sort choice to jump to the top, and cleared after use so
    // that later refreshes follow the selected contract.
    if (resetToFirstRow_) {
        SelectFirstRow();
        resetToFirstRow_ = 0;
    } else {
        SelectContractRow();
    }
    if (rowCount_ > 0 && selectedRow_ - 1 < rowCount_) attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
    UpdateSubscription();
}

// Starts descending whatever the direction was before, unlike a header double click.
void ReportModel::SortCommand(int field) {
    resetToFirstRow_ = 1;
    sortDescending_ = 1;
    attr_.sortField = field;
    ++sortSequence_;
    SortRows(true);
}

void ReportModel::HeaderDoubleClick(int column) {
    if (rowCount_ < 1 || tabSel_ < 0) return;
    const int f = ColumnField(column);
    if (f < 0 || !SortableByHeader(f)) return;
    // Field 2 can be sorted just for market types 1 and 5, judged by the market of the selected
    // row.
    if (f == 2) {
        const TMarketData* m = FindMarket(RowContract(std::max(0, selectedRow_ - 1)).marketIndex);
        if (!m || (m->marketInfo.marketType != 1 && m->marketInfo.marketType != 5)) return;
    }
    resetToFirstRow_ = 1;
    // A second double click on the same column flips the direction. Another column keeps the
    // direction in force.
    if (f == attr_.sortField) sortDescending_ = sortDescending_ ? 0 : 1;
    else attr_.sortField = f;
    ++sortSequence_;
    SortRows(true);
}

// The reply is imported if its number is still current and the board is registered. The file is
// deleted either way, since nobody else will remove it.
void ReportModel::OnSortReply(unsigned n, uint32_t s) {
    const std::string path = SortResultPath(n);
    if (s == uint32_t(sortSequence_) && registered_) ImportSortedData(path);
    win::DeleteFileA(path.c_str());
}

// Rebuilds the rows from the block, works out one key per row from the reply and sorts by the
// keys. Reply records are expected in member order, which is why the rows are copied afresh and
// hidden codes are dropped only after the sort.
void ReportModel::ImportSortedData(const std::string& path) {
    if (!rows_ || !keys_ || !shownBlock_ || !shownBlock_->members || shownBlock_->memberCount == 0) return;
    std::string data;
    // Reads at most 1 << 22 bytes, which is 4 MB.
    if (!ReadWholeFile(path, data, 1u << 22)) return;
    const STKPTR before = attr_.contract.ToStk();
    const int f = attr_.sortField;
    const int size = ReplyRecordBytes(f);
    if (size == 0) return;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t at = 0;
    const size_t total = data.size();
    double refChange[2] = {0, 0};
    // For field 14 two reference records precede the rows. Each yields a percentage change: a =
    // 3030 and b = 3000 give 1.0. They are subtracted further down according to market id 1000 or
    // 1001.
    if (f == 14) {
        for (double& r : refChange) {
            if (at + 12 > total) break;
            const int32_t a = Get32(p + at + 4), b = Get32(p + at + 8);
            r = (a != 0 && b != 0) ? (double(a) - b) * 100 / b : 0;
            at += 12;
        }
    }
    QuoteFieldSources* src = GetQuoteFieldSources();
    const double empty = sortDescending_ ? -kEmptyKey : kEmptyKey;
    rowCount_ = std::min<int>(shownBlock_->memberCount, kReportMaxRows);
    for (int j = 0; j < rowCount_; ++j) {
        rows_[j] = shownBlock_->members[j];
        rows_[j].flashTick = 0;
        rows_[j].changeBits = 0;
        keys_[j] = empty;
        // If the reply is too short, the remaining rows keep the empty key and sort to the end.
        if (at + size_t(size) > total) continue;
        const uint8_t* rec = p + at;
        // Moves on before the record is checked, so one that does not fit its row cannot push the
        // following ones out of step.
        at += size_t(size);
        const STKPTR c(uint8_t(rows_[j].marketIndex), rows_[j].categoryIndex, rows_[j].contractIndex);
        TMarketData* m = FindMarket(c.marketIndex);
        IDS* ids = GetNameRecord(c);
        // The record must name this row's contract.
        if (!m || !ids || Get16(rec) != m->marketId || Get16(rec + 2) != c.contractIndex) continue;
        const double scale = ids->priceScale;
        // An 8-byte record has no second value, and reading it would run into the next record. For
        // fields that carry doubles, a and b are pieces of a double and are not used.
        const int32_t a = Get32(rec + 4), b = size >= 12 ? Get32(rec + 8) : 0;
        const int type = m->marketInfo.marketType;
        double key = empty;
        bool has = false;
        // Refuses NaN and infinity. NaN compares false with everything and would break the
        // ordering the sort needs.
        auto set = [&](double v) {
            if (std::isfinite(v)) {
                key = v;
                has = true;
            }
        };
        switch (f) {
        case 2: case 3: case 4: case 5: case 6: case 25: case 26: case 27: case 45: case 60:
            // Zero counts as no price. The integer is divided by the contract's scale, so 35000
            // with scale 10 gives 3500.
            if (a != 0 && scale != 0) set(ReportmodelV(a) / scale);
            break;
        case 59: case 61: set(a); break;
        case 7: case 24: case 28: case 29: set(GetDouble(rec + 4) / VolumeDivisor(ids)); break;
        case 8: case 89: set(GetDouble(rec + 4)); break;
        case 84: case 85: case 86:
            if (m->IsOptionCategory(ids->category)) set(GetDouble(rec + 4));
            break;
        // Converted to double before subtracting, so that the difference cannot overflow an int32.
        case 10: if (a != 0 && scale != 0) set((double(ReportmodelV(a)) - ReportmodelV(b)) / scale); break;
        case 11: if (a != 0 && b != 0) set((double(ReportmodelV(a)) - ReportmodelV(b)) * 100 / b); break;
        case 14:
            // The contract's own percentage change less that of its market's reference: 1.5
            // against 1.0 gives 0.5. Other market ids get 0 and still count as having a value.
            if (a != 0 && b != 0 && ReportmodelV(b) != 0) {
                if (m->marketId == 1000) set((double(ReportmodelV(a)) - ReportmodelV(b)) * 100 / ReportmodelV(b) - refChange[0]);
                else if (m->marketId == 1001) set((double(ReportmodelV(a)) - ReportmodelV(b)) * 100 / ReportmodelV(b) - refChange[1]);
                else set(0);
            }
            break;
        case 21: {
            const double v = (a != 0 && b != 0 && ReportmodelV(b) != 0) ? (double(ReportmodelV(a)) - ReportmodelV(b)) * 100 / ReportmodelV(b) : 0;
            set(v);
            // The value is also stored in the contract's real record as fastChange, so a sort by
            // this field refreshes the stored figure too.
            if (REALDATA* real = m->GetReal(c.contractIndex)) real->fastChange = float(v);
            break;
        }
        case 30: if (type == 1 || type == 4 || type == 5) set(double(a) - b); break;
        case 88: if ((type == 1 || type == 4 || type == 5) && b != 0) set((double(a) - b) / b); break;
        case 90: if ((type == 1 || type == 4 || type == 5) && b != 0) set(double(a) / b); break;
        case 12: {
            const int32_t h = a, l = b, r = Get32(rec + 12);
            // High less low in percent of the third value: 110, 100 and 100 give 10.
            if (h != 0 && l != 0 && r != 0 && ReportmodelV(r) != 0) set((double(ReportmodelV(h)) - ReportmodelV(l)) * 100 / ReportmodelV(r));
            break;
        }
        case 13: {
            const double x = GetDouble(rec + 4), y = GetDouble(rec + 12);
            const CATEGORYINFO* ci = m->GetCategoryInfo(ids);
            // Scales x up to a full session and relates it to y. With 240 minutes in total, 59
            // elapsed, x = 500 and y = 1000 the result is 240 * 500 / 1000 / 60 = 2. The + 1 keeps
            // the divisor above zero before the first minute is over.
            if (ci && y > 0.01 && y < 1e8) set(double(ci->totalMinutes) * x / y / (ci->elapsedMinutes + 1));
            break;
        }
        case 20: {
            const double x = GetDouble(rec + 4), y = GetDouble(rec + 12);
            // Runs from -100 to 100 for non-negative inputs: x = 300 and y = 100 give 50. With a
            // sum of zero there is no value.
            if (x + y != 0) set((x - y) * 100 / (x + y));
            break;
        }
        case 62: case 64: case 65: {
            double accrued = 0;
            if (!src || scale == 0 || (a == 0 && b == 0) || !src->GetBondData(c, accrued)) break;
            const double pa = ReportmodelV(a) / scale, pb = ReportmodelV(b) / scale;
            // The first price is used if there is one, otherwise the second. For field 65 the
            // second case compares a price with itself and gives 0.
            const double price = a != 0 ? pa : pb;
            const CATEGORYINFO* ci = m->GetCategoryInfo(ids);
            const bool notional = ci && ci->typeCode == 102;
            auto yield = [&](double x) { return notional ? src->GetNotionalYield(c, x) : src->GetYield(c, x); };
            if (f == 62) set(yield(price));
            else if (f == 64) set(price + accrued);
            else set((yield(price) - yield(pb)) * 10000);
            break;
        }
        case 75: case 82: case 83: case 87: {
            if (a == 0 && b == 0) break;
            // Nonzero prices from the reply go into the real record before the option value is
            // asked for; a zero leaves the stored price as it is.
            if (REALDATA* real = m->GetReal(c.contractIndex)) {
                if (a != 0) real->lastPrice = a;
                if (b != 0) real->prevSettlement = b;
            }
            if (!src) break;
            double v = 0;
            const QuoteFieldSources::OptionValue which = f == 75   ? QuoteFieldSources::TimeValue
                                                         : f == 82 ? QuoteFieldSources::Leverage
                                                         : f == 83 ? QuoteFieldSources::Premium
                                                                   : QuoteFieldSources::EffLeverage;
            // For field 75 a result that is not positive counts as no value.
            if (src->GetOptionValue(which, c, v) && (f != 75 || v > 0)) set(v);
            break;
        }
        default:
            if ((f >= 66 && f <= 73) || (f >= 91 && f <= 98)) {
                if (!src || (a == 0 && b == 0)) break;
                const int base = f <= 73 ? 66 : 91;
                // Field 71 gives k = 5: the repo rate against "TF" with month "06". Field 93 gives
                // k = 2: the net basis against "T" with month "09".
                const int k = f - base;  // 0-3 net basis, 4-7 implied repo rate
                STKPTR futures;
                if (!src->FindFuturesContract(f <= 73 ? "TF" : "T", kFuturesMonths[k % 4], futures)) break;
                const double v = k < 4 ? src->GetNetBasis(c, futures) : src->GetBasisReturn(c, futures);
                if (v != 0) set(v);
            }
            break;
        }
        keys_[j] = has ? key : empty;
    }
    SortRowsByKeys(rows_, keys_, rowCount_, sortDescending_ != 0);
    // Runs after the sort because each record had to be matched to a member first. Rows and keys
    // shrink together.
    DropHiddenRows();
    gridRowCount_ = std::max(2, rowCount_ + 1);
    if (resetToFirstRow_) {
        SelectFirstRow();
        resetToFirstRow_ = 0;
    } else {
        SelectContractRow();
    }
    if (rowCount_ > 0) attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
    // The order side is reset only if the import left a different contract selected.
    if (active_ && attr_.contract.ToStk() != before) SetOrder(STKPTR(255, 255, 0xFFFF));
    Invalidate();
    UpdateSubscription();
}

void ReportModel::FastChangeRefresh() {
    // Refreshes field 21 for the visible rows without reordering them. It is skipped while the
    // board sorts by field 21, because that import already stores the values.
    if (tabSel_ < 0 || !shownBlock_ || attr_.sortField == 21) return;
    bool hasColumn = false;
    for (int c = 0; c < attr_.columnCount && !hasColumn; ++c) hasColumn = ColumnField(c) == 21;
    if (!hasColumn || !hooks_.infoClientExists || !hooks_.infoClientExists() || !hooks_.requestSortData) return;
    if (hooks_.otherPaneZoomed && hooks_.otherPaneZoomed()) return;
    const int n = std::min({visibleRows_, kReportMaxFastChangeItems, int(shownBlock_->memberCount)});
    ReportSortRequest r;
    // Mode 1 with sequence 0 sets this request apart from a sort, which uses mode 0 and the
    // running number.
    r.sequence = 0;
    r.field = 21;
    r.requestTag = requestTag_;
    r.mode = 1;
    for (int k = 0; k < n; ++k) {
        const int i = topRow_ - 1 + k;
        if (i < 0 || i >= rowCount_) break;
        const STKPTR c = RowContract(i);
        // Contracts the user has no market right for are left out. If that leaves none, no request
        // is sent.
        if (hooks_.hasMarketRight && !hooks_.hasMarketRight(c.marketIndex, c.categoryIndex)) continue;
        r.items.push_back(c);
    }
    if (r.items.empty()) return;
    r.countOrBlock = uint16_t(r.items.size());
    hooks_.requestSortData(r);
}

// ---- notices -----------------------------------------------------------------------------------

int ReportModel::UpdateQuote(int code, const STKPTR& c, int p1, int p2) {
    // The code decides what p1 and p2 mean. 0 is a quote with change bits in p2, 1 opens block p1
    // sorted by field p2, 8 pages, sorts again or refreshes field 21 depending on p1, 10 follows
    // changed block titles, and 15 zooms by the sign of p1. Unknown codes are ignored, and the
    // result is 1 in every case.
    switch (code) {
    case 0: {
        // Reaches one row beyond visibleRows_, so a row cut off at the lower edge counts too.
        // TimerTick and CollectContracts use the same range.
        auto visible = [&](int g) { return g >= topRow_ && g <= topRow_ + visibleRows_; };
        auto repaint = [&](int g) {
            if (hooks_.quoteRow) hooks_.quoteRow(g);
            else if (hooks_.redrawRow) hooks_.redrawRow(g);
        };
        const bool painting = hooks_.quoteRow || hooks_.redrawRow;
        const int i = FindRowOf(c);
        // A quote without change bits leaves a flash that is still running untouched.
        if (i >= 0 && p2 != 0) {
            rows_[i].changeBits = uint32_t(p2);
            rows_[i].flashTick = flashClock_;
        }
        // A quote that changes no flashing field still changes what the row shows (highs,
        // lows, open interest, amounts): the row is repainted in every case.
        if (i >= 0 && visible(i + 1) && painting) repaint(i + 1);
        // The lowest bit of p2 also repaints visible option rows whose underlying is this
        // contract, since their figures can depend on it.
        if ((p2 & 1) && hooks_.getUnderlying && painting) {
            for (int g = topRow_; g <= topRow_ + visibleRows_ && g - 1 < rowCount_; ++g) {
                const STKPTR rc = RowContract(g - 1);
                const TMarketData* m = FindMarket(rc.marketIndex);
                if (!m || !m->IsOptionCategory(rc.categoryIndex)) continue;
                const IDS* u = hooks_.getUnderlying(rc);
                if (u && u->marketIndex == c.marketIndex && u->contractIndex == c.contractIndex) repaint(g);
            }
        }
        break;
    }
    case 1:
        if (AddBlockTab(uint16_t(p1))) {
            attr_.sortField = p2;
            ++sortSequence_;
            SortRows(true);
            if (p2 == 0 || p2 == 1 || p2 == 9) Invalidate();
        } else if (TabCount() >= kMaxTabs) {
            Message(kTooManyTabsText, "提示", win::MB_ICONINFORMATION);
        }
        break;
    case 8:
        if (p1 == 0) {
            if (selectedRow_ != gridRowCount_ - 1) {
                // Pages by playing a key press and its release. The release clears
                // NavigationInProgress and updates the subscription once. From the last row the
                // board returns to row 1.
                RawKeyDown(win::VK_NEXT);
                RawKeyUp(win::VK_NEXT);
            } else {
                SelectGridRow(1, true);
                UpdateSubscription();
            }
        } else if (p1 == 1) {
            const int f = attr_.sortField;
            // Fields 0, 1 and 9 do not change with quotes, so there is nothing to sort again.
            if ((!hooks_.otherPaneZoomed || !hooks_.otherPaneZoomed()) && f != 0 && f != 1 && f != 9 &&
                hooks_.infoClientExists && hooks_.infoClientExists()) {
                ++sortSequence_;
                SortRows(true);
            }
        } else if (p1 == 2) {
            FastChangeRefresh();
        }
        break;
    case 10: {
        int remembered = -1;
        for (int i = 0; i < TabCount(); ++i) {
            // Remembers the first tab that shows block p1, so that it can be reloaded at the end
            // if it is the selected one.
            if (tabIds_[i] == uint16_t(p1) && remembered < 0) remembered = i;
            const BLOCK* b = FindBlockById(tabIds_[i]);
            std::string caption = captions_[size_t(i)];
            if (!caption.empty() && caption[0] == '^') caption.erase(0, 1);
            const std::string title = b && b->inUse ? std::string(b->title, ::strnlen(b->title, sizeof b->title))
                                                    : std::string();
            if (b && b->inUse && title == caption) continue;
            const BLOCK* target = nullptr;
            // A user block still in use keeps its tab, which takes the new title. Otherwise the
            // block is looked up by the old caption, because its id may have changed, and block 0
            // steps in when that fails.
            if (b && b->inUse && b->type == kBlockUser) {
                target = b;
            } else {
                target = FindBlockByName(caption.c_str());
                if (target && !target->inUse) target = nullptr;
                if (!target) {
                    target = FindBlockById(0);
                    if (remembered >= 0 && remembered != i) remembered = 0;
                }
            }
            const uint16_t id = target ? target->id : 0;
            tabIds_[i] = id;
            attr_.tabBlocks[i] = id;
            // Keeps the pane data in step with the strip, narrowed to its 16-bit ids.
            if (paneData_ && i < kMaxTabs) paneData_->tabIds[i] = int16_t(id);
            captions_[size_t(i)] = target ? std::string(target->title, ::strnlen(target->title, sizeof target->title))
                                          : std::string();
        }
        if (remembered >= 0 && remembered == tabSel_) TabsChange(true, remembered);
        break;
    }
    case 15: {
        const int old = attr_.zoomStep;
        // The zoom step stays between 1 and 10. At either end nothing changes and no layout work
        // is done.
        if (p1 > 0 && attr_.zoomStep < 10) ++attr_.zoomStep;
        if (p1 < 0 && attr_.zoomStep > 1) --attr_.zoomStep;
        if (attr_.zoomStep != old) {
            SetupColumns();
            LayoutScrollBars();
            Invalidate();
        }
        break;
    }
    default:
        break;
    }
    return 1;
}

// Adds a contract handed over in a file to the user block on show, or moves it if it is already a
// member. dropRow counts data rows from 0, and a negative value means no particular row. Returns 0
// when the drop was dealt with and -1 when it was refused.
int ReportModel::ImportDroppedContract(unsigned fileNumber, int dropRow) {
    if (hooks_.makeActive) hooks_.makeActive();
    STKPTR c;
    if (!ReadHandOverFile(fileNumber, c) || !shownBlock_ || !rows_) return -1;
    if (shownBlock_->type != kBlockUser || !shownBlock_->members) return -1;
    BLOCK* b = shownBlock_;
    if (dropRow >= rowCount_) dropRow = -1;
    const int member = MemberIndex(b, c);
    const int count = b->memberCount;
    if (member >= 0) {
        // When the view is sorted by another field, the drop position says nothing about the
        // stored order, so the existing row is just selected.
        if (attr_.sortField != 0) {
            const int oldTop = topRow_;
            attr_.contract = StkRaw::From(c);
            SelectContractRow();
            if (topRow_ != oldTop) UpdateSubscription();
        } else {
            int target;
            // Descending order by field 0 shows the members from first to last, so row and member
            // position agree. Ascending turns them round: with 5 members, row 1 is member 5 - 1 -
            // 1 = 3. Without a row the contract goes to the lower end of the view in both
            // directions.
            if (sortDescending_) target = dropRow < 0 ? count - 1 : dropRow;
            else {
                target = count - dropRow - 1;
                if (target < 0 || target >= count) target = 0;
            }
            if (target != member) {
                const BLKSTKPTR moved = b->members[member];
                // Closes the gap the moved member leaves. Moving member 4 to position 1 shifts
                // members 1 to 3 up by one; the other direction shifts them down.
                if (target < member)
                    std::memmove(static_cast<void*>(b->members + target + 1), b->members + target,
                                 size_t(member - target) * sizeof(BLKSTKPTR));
                else
                    std::memmove(static_cast<void*>(b->members + member), b->members + member + 1,
                                 size_t(target - member) * sizeof(BLKSTKPTR));
                b->members[target] = moved;
                Renumber(b);
                SaveUserBlocks();
                CopyMembers();
                gridRowCount_ = std::max(2, rowCount_ + 1);
                attr_.contract = StkRaw::From(c);
                resetToFirstRow_ = 0;
                ++sortSequence_;
                SortRows(true);
            }
        }
    } else {
        if (count >= kMaxBlockMembers) {
            Message(kUserBlockFullText, "错误", win::MB_ICONSTOP | win::MB_TOPMOST);
            return -1;
        }
        // Must come before the shift below, which writes one entry past the present end.
        if (!ReserveBlockMembers(*b, count + 1)) return -1;
        int l = count;
        if (attr_.sortField == 0) {
            // Unlike a move, an insert may also use position count, directly behind the last
            // member.
            if (sortDescending_) l = dropRow < 0 ? count : dropRow;
            else {
                l = count - dropRow - 1;
                if (dropRow < 0 || l < 0 || l > count) l = 0;
            }
        }
        std::memmove(static_cast<void*>(b->members + l + 1), b->members + l, size_t(count - l) * sizeof(BLKSTKPTR));
        BLKSTKPTR m{};
        m.marketIndex = c.marketIndex;
        m.categoryIndex = c.categoryIndex;
        m.contractIndex = c.contractIndex;
        b->members[l] = m;
        ++b->memberCount;
        Renumber(b);
        SaveUserBlocks();
        const int at = dropRow < 0 ? rowCount_ : dropRow;
        for (int i = 0; i < rowCount_; ++i) {
            // Rows at or behind the new position count one higher, matching what Renumber did in
            // the block.
            if (rows_[i].order >= l) ++rows_[i].order;
            rows_[i].flashTick = 0;
            rows_[i].changeBits = 0;
        }
        std::memmove(static_cast<void*>(rows_ + at + 1), rows_ + at, size_t(rowCount_ - at) * sizeof(BLKSTKPTR));
        rows_[at] = m;
        // The view position and the stored position can differ, so the order comes from l and not
        // from at.
        rows_[at].order = uint16_t(l);
        rowCount_ = std::min<int>(b->memberCount, kReportMaxRows);
        gridRowCount_ = std::max(2, rowCount_ + 1);
        attr_.contract = StkRaw::From(c);
        if (attr_.sortField != 0) SelectContractRow();
        resetToFirstRow_ = 0;
        ++sortSequence_;
        SortRows(true);
    }
    if (active_) SetOrder(c);
    return 0;
}

ReportMenuState ReportModel::MenuState() const {
    ReportMenuState st;
    // The last tab must stay, as in CloseTab. Deleting is offered for user blocks and hiding for
    // the others, the same split that DeleteSelected and HideSelected make.
    st.closeTabEnabled = TabCount() > 1;
    st.deleteVisible = shownBlock_ && shownBlock_->type == kBlockUser;
    st.hideVisible = shownBlock_ && shownBlock_->type != kBlockUser;
    for (int i = 0; i < g_BlockCount && i < kMaxBlocks; ++i)
        if (g_Blocks[i].inUse && g_Blocks[i].type == kBlockUser) st.userBlocks.push_back(g_Blocks[i].id);
    return st;
}

// Returns the index of the new alarm, or -1 if there is no engine, no known contract or the dialog
// was not confirmed.
int ReportModel::AddAlarm(const std::function<bool(AlarmData&, const std::string&)>& dialog) {
    if (!AlarmEngine || !dialog) return -1;
    const STKPTR c = attr_.contract.ToStk();
    const IDS* ids = GetNameRecord(c);
    const TMarketData* m = FindMarket(c.marketIndex);
    if (!ids || !m) return -1;
    AlarmData item = AlarmData::New();
    item.contract = attr_.contract;
    const std::string code(ids->code, ::strnlen(ids->code, sizeof ids->code));
    const std::string name(ids->name, ::strnlen(ids->name, sizeof ids->name));
    std::string label = m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category) ? code
                                                                                            : name + "(" + code + ")";
    // In a dialog label a single "&" would be taken as a mnemonic mark.
    EscapeAmpersands(label);
    if (!dialog(item, label)) return -1;
    const int index = AlarmEngine->AddItem(item);
    if (index >= 0) UpdateSubscription();
    return index;
}

ReportMenuCaptions BoardMenuCaptions() {
    auto keys = [](uint16_t code) {
        char out[64] = {};
        // A code of 0 ends the table early. An action without an entry yields an empty text.
        for (int i = 0; i < kHotKeyTableSize && HotKeyTable[i].code != 0; ++i)
            if (HotKeyTable[i].code == code) {
                FormatHotkeyCaption(&HotKeyTable[i], out);
                break;
            }
        return std::string(out);
    };
    ReportMenuCaptions c;
    c.news = "新闻资讯      " + keys(44);
    c.addTab = "添加板块      " + keys(63);
    c.closeTab = "关闭板块      " + keys(64);
    c.addToUserBlock = "加入自选      " + keys(65);
    const std::string alarm = keys(81);
    // Without a hotkey the entry gets the menu mnemonic A instead.
    c.alarm = alarm.empty() ? "加入预警(&A)" : "加入预警      " + alarm;
    return c;
}

// ---- columns -----------------------------------------------------------------------------------

int ReportModel::SchemeIndex() const { return SchemeIndexOfBlock(shownBlock_); }

void ReportModel::SetupColumns() {
    const ReportFontMetrics& mt = metrics_;
    // The tallest of the three fonts sets the row height, plus 6 pixels of room.
    rowHeight_ = std::max({mt.headerCharHeight, mt.nameCharHeight, mt.numberDigitHeight}) + 6;
    if (!shownBlock_) return;
    unsigned market = 0, category = 0;
    BlockMarketAndCategory(shownBlock_, market, category);
    // For an unknown market the old columns stay in place.
    if (market >= GetMarketCount()) return;
    const SchemeChoice choice = ChooseScheme(shownBlock_);
    const int s = choice.scheme;
    attr_.columnCount = SchemeColumnCount(s);
    for (int j = 0; j < kMaxColumns; ++j) {
        const int32_t f = j < attr_.columnCount ? SchemeField(s, j) : -1;
        attr_.columnFields[j] = (f >= 0 && f <= kMaxQuoteField) ? uint8_t(f) : kEmptyField;
    }
    // The field may not exist in the new scheme. Callers that want to keep it save it beforehand
    // and set it again.
    attr_.sortField = 0;
    attr_.fixedColumns = SchemeFixedColumns(s);
    widths_.assign(size_t(attr_.columnCount), 0);
    for (int j = 0; j < attr_.columnCount; ++j) {
        const int f = ColumnField(j);
        int w = SchemeWidth(s, j);
        if (w < 1) w = 8;
        w = std::min(w, 1000);
        int cell;
        // The scheme gives widths in single-byte characters, while the name font is measured in
        // units of two: 9 characters need (9 + 1) / 2 = 5 units.
        if (f == 1) cell = (w + 1) / 2 * mt.nameCharWidth;
        else if (f == 25 || f == 26 || f == 28 || f == 29) cell = w * mt.currentRowDigitWidth;
        else cell = w * mt.numberDigitWidth;
        std::string caption = f >= 0 ? QuoteFieldName(f) : "";
        // Some blocks use other header texts. Here they serve to measure the header, so that the
        // column is wide enough for the text.
        if (choice.rule >= 1 && choice.rule <= 3) {
            if (f == 2) caption = "昨收/昨结";
            if (f == 8) caption = "额/仓";
        } else if (choice.rule == 5 || choice.rule == 6) {
            if (f == 2) caption = "昨收";
            if (f == 8) caption = "成交金额";
        } else if (choice.rule == 7) {
            if (f == 27) caption = "均价";
            if (f == 30) caption = "订货差";
        } else if (choice.rule == 9 || choice.rule == 10) {
            if (f == 2) caption = "昨收";
        }
        // Half the byte length rounded up, plus one unit to spare: 8 bytes give 5 units and 9 give
        // 6.
        const int header = int(caption.size() + 3) / 2 * mt.headerCharWidth;
        widths_[size_t(j)] = std::max(cell, header) + 6;
    }
    // The first scrolled column may not lie inside the fixed ones, nor beyond the last column of
    // the new scheme.
    leftColumn_ = std::max(leftColumn_, attr_.fixedColumns);
    if (leftColumn_ >= std::max(attr_.columnCount, 1)) leftColumn_ = attr_.fixedColumns;
}

// Moves one column and shifts those in between: from 4 to 1 pushes columns 1 to 3 one to the
// right. The width travels along if the widths match the columns. The change is also stored in the
// scheme, so other blocks that use this scheme get it too.
void ReportModel::ColumnMoved(int from, int to) {
    const int n = attr_.columnCount;
    if (from < 0 || to < 0 || from >= n || to >= n || from == to) return;
    const int s = SchemeIndex();
    const uint8_t f = attr_.columnFields[from];
    const int w = from < int(widths_.size()) ? widths_[size_t(from)] : 0;
    if (to < from) {
        for (int i = from; i > to; --i) attr_.columnFields[i] = attr_.columnFields[i - 1];
    } else {
        for (int i = from; i < to; ++i) attr_.columnFields[i] = attr_.columnFields[i + 1];
    }
    attr_.columnFields[to] = f;
    if (int(widths_.size()) == n) {
        widths_.erase(widths_.begin() + from);
        widths_.insert(widths_.begin() + to, w);
    }
    if (MoveSchemeColumn(s, from, to)) SaveTableDef(s);
    Invalidate();
    LayoutScrollBars();
}

// ---- keys and mouse ----------------------------------------------------------------------------

bool ReportModel::KeyDown(unsigned key, bool alt) {
    // Any other key ends a tab browse (End, like Enter, loads the browsed tab instead).
    if (key != win::VK_RETURN && key != win::VK_LEFT && key != win::VK_RIGHT && key != win::VK_END &&
        tabSel_ != currentTab_ && currentTab_ < TabCount())
        tabSel_ = currentTab_;
    bool consumed = true;
    switch (key) {
    case win::VK_RETURN:
        // While tabs are being browsed, Enter loads the highlighted tab; otherwise it opens the
        // chart of the selected row.
        if (tabSel_ != currentTab_ && tabSel_ >= 0) TabsChange(true, tabSel_);
        else if (rowCount_ >= 1 && selectedRow_ >= 1) OpenChart();
        break;
    case 'Z':
    case 'z':
        if (alt && rowCount_ >= 1) AddContractToUserBlock(nullptr, attr_.contract.ToStk());
        break;
    case win::VK_ESCAPE:
        if (hooks_.viewBack) hooks_.viewBack();
        break;
    case win::VK_LEFT:
        // Left and Right move just the highlight in tabSel_. The loaded tab stays in currentTab_
        // until Enter or End.
        if (tabSel_ > 0) --tabSel_;
        else if (tabSel_ < 0 && TabCount() > 0) tabSel_ = 0;
        break;
    case win::VK_RIGHT:
        if (tabSel_ + 1 < TabCount()) ++tabSel_;
        break;
    case win::VK_END:
        if (tabSel_ != currentTab_ && tabSel_ >= 0) TabsChange(true, tabSel_);
        break;
    // Reported as consumed here, while the movement itself happens in RawKeyDown.
    case win::VK_PRIOR:
    case win::VK_NEXT:
    case win::VK_UP:
    case win::VK_DOWN:
        break;
    case win::VK_DELETE:
        DeleteSelected();
        break;
    default:
        consumed = false;
        break;
    }
    if (consumed) Invalidate();
    return consumed;
}

bool ReportModel::PagePlain(unsigned key, int& newRow) {
    const int v = visibleRows_, rc = gridRowCount_;
    // The selection keeps its distance from the top row. With 101 grid rows, 20 visible, top 1 and
    // row 5 selected, paging down gives top 21 and row 25.
    const int rel = std::max(0, selectedRow_ - topRow_);
    if (key == win::VK_PRIOR) {
        if (topRow_ > 1) topRow_ = std::max(1, topRow_ - v);
        else topRow_ = std::max(1, rc - v);
    } else {
        // At the end the view wraps. With 101 grid rows and 20 visible, the last top row is 81;
        // paging down from there returns to 1, and paging up from 1 goes to 81.
        if (topRow_ + v < rc) topRow_ = std::max(1, std::min(topRow_ + v, rc - v));
        else topRow_ = 1;
    }
    newRow = std::min(topRow_ + rel, rc - 1);
    return true;
}

bool ReportModel::PageGroup(unsigned key, int& newRow) {
    // Jumps to the neighbouring group, a run of rows whose codes share the first four characters,
    // and lands on its most active row. The caller allows this only for sort fields 0, 1 and 9,
    // where such rows can stand together, and only when there is at least one row.
    const int n = rowCount_;
    const int sel = selectedRow_ - 1;
    auto code = [&](int i) -> const char* {
        const IDS* ids = GetNameRecord(RowContract(i));
        return ids ? ids->code : "";
    };
    auto sameGroup = [&](int i, int j) { return std::strncmp(code(i), code(j), 4) == 0; };
    // Codes with '2' as the fifth character count as inactive. Such a row is chosen only if it is
    // the one where the group is entered.
    auto fifthIs2 = [&](int i) { return std::strlen(code(i)) >= 5 && code(i)[4] == '2'; };
    auto activity = [&](int i) {
        if (fifthIs2(i)) return 0.0;
        const REALDATA* r = GetRealRecord(RowContract(i));
        return r ? r->volume + double(r->openInterest) : 0.0;
    };
    int first = -1, last = -1, best = -1;
    if (key == win::VK_NEXT) {
        int i = sel + 1;
        while (i < n && sameGroup(i, sel)) ++i;
        // Past the last group the search starts again at the first row; going up it wraps to the
        // last one.
        if (i >= n) i = 0;
        first = i;
        best = i;
        double bestActivity = activity(i);
        int k = i + 1;
        for (; k < n && sameGroup(k, first); ++k)
            if (!fifthIs2(k) && activity(k) > bestActivity) best = k, bestActivity = activity(k);
        last = k - 1;
    } else {
        int i = sel - 1;
        while (i >= 0 && sameGroup(i, sel)) --i;
        if (i < 0) i = n - 1;
        last = i;
        best = i;
        double bestActivity = activity(i);
        int k = i - 1;
        for (; k >= 0 && sameGroup(k, last); --k)
            if (!fifthIs2(k) && activity(k) > bestActivity) best = k, bestActivity = activity(k);
        first = k + 1;
    }
    const int v = visibleRows_;
    // Scrolls if the group is not fully in view and then centres on the chosen row: index 60 with
    // 20 visible rows gives top row 51.
    if (first + 1 < topRow_ || last + 1 >= topRow_ + v) topRow_ = 1 + std::max(best - v / 2, 0);
    newRow = best + 1;
    return true;
}

bool ReportModel::RawKeyDown(unsigned key) {
    if (key != win::VK_PRIOR && key != win::VK_NEXT && key != win::VK_UP && key != win::VK_DOWN) return false;
    NavigationInProgress = 1;
    const int oldTop = topRow_, oldRow = selectedRow_;
    int newRow = selectedRow_;
    const int lastRow = gridRowCount_ - 1;
    if (key == win::VK_UP || key == win::VK_DOWN) {
        newRow = selectedRow_ + (key == win::VK_UP ? -1 : 1);
        // The arrow keys wrap round at both ends of the list.
        if (newRow > lastRow) newRow = 1;
        if (newRow < 1) newRow = lastRow;
        if (newRow < topRow_) topRow_ = newRow;
        if (newRow >= topRow_ + visibleRows_) topRow_ = std::max(1, newRow - visibleRows_ + 1);
    } else {
        const int f = attr_.sortField;
        const TMarketData* m = nullptr;
        if (shownBlock_) {
            unsigned mi = 0, ci = 0;
            BlockMarketAndCategory(shownBlock_, mi, ci);
            m = FindMarket(mi);
        }
        // Group paging needs property bit 0x100, a market of type 1 and a sort field that does not
        // depend on quotes.
        const bool group = (attr_.property & 0x100) && shownBlock_ && m && m->marketInfo.marketType == 1 &&
                           selectedRow_ >= 1 && rowCount_ >= 1 && (f == 0 || f == 1 || f == 9);
        if (group) PageGroup(key, newRow);
        else PagePlain(key, newRow);
    }
    // Selecting keeps the top row the paging chose.
    const int old = oldRow;
    selectedRow_ = std::clamp(newRow, 1, std::max(1, lastRow));
    if (selectedRow_ - 1 < rowCount_) attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
    if (active_) SetOrder(attr_.contract.ToStk());
    LayoutScrollBars();
    if (topRow_ == oldTop) {
        RepaintRowPair(selectedRow_, old);
    } else {
        Invalidate();
        // The grid scrolled; while navigating it posts no subscription update.
        if (!NavigationInProgress) UpdateSubscription();
    }
    return true;
}

bool ReportModel::RawKeyUp(unsigned key) {
    if (key != win::VK_PRIOR && key != win::VK_NEXT && key != win::VK_UP && key != win::VK_DOWN) return false;
    // The subscription update held back while the key was down happens here, once for the final
    // position.
    NavigationInProgress = 0;
    UpdateSubscription();
    return true;
}

// The key release goes to whichever window has the focus, so without this the flag would stay set
// and scrolling would no longer update the subscription.
void ReportModel::FocusLost() {
    if (!NavigationInProgress) return;
    NavigationInProgress = 0;
    UpdateSubscription();
}

void ReportModel::RowClick(int gridRow) {
    if (gridRow < 1 || gridRow > rowCount_) return;
    // Clicking the selected row again hands over its contract even if the board is not active;
    // SelectRow does so only for an active board.
    if (gridRow == selectedRow_) SetOrder(attr_.contract.ToStk());
    else SelectRow(gridRow);
    if (hooks_.makeActive) hooks_.makeActive();
}

void ReportModel::RowRightClick(int gridRow) {
    if (gridRow < 1 || gridRow > rowCount_) return;
    if (gridRow != selectedRow_) SelectRow(gridRow);
    if (hooks_.makeActive) hooks_.makeActive();
}

void ReportModel::RowDoubleClick() {
    if (rowCount_ < 1) return;
    // Any key of this kind ends a tab browse in KeyDown, so the Enter that follows opens the chart
    // and does not load the highlighted tab.
    KeyDown(win::VK_CONTROL, false);
    KeyDown(win::VK_RETURN, false);
}

void ReportModel::TopLeftChanged() {
    LayoutScrollBars();
    if (!NavigationInProgress) UpdateSubscription();
}

// Follows the Windows scroll codes: 0 and 1 step by a row, 2 and 3 by a page, 4 and 5 set the
// position from the thumb. Returns the thumb position in pixels, and other codes give p back
// unchanged.
int ReportModel::ScrollVertical(int code, int p) {
    if (code < 0 || code > 5) return p;
    const int old = topRow_, v = visibleRows_, rh = std::max(1, rowHeight_);
    switch (code) {
    case 0: topRow_ = std::max(1, topRow_ - 1); break;
    case 1: if (topRow_ + v < gridRowCount_) ++topRow_; break;
    case 2: topRow_ = std::max(1, topRow_ - v); break;
    case 3: topRow_ = std::max(1, std::min(topRow_ + v, gridRowCount_ - v)); break;
    // Rounds to the nearest row: with a height of 20, p = 50 gives (50 + 10) / 20 + 1 = 4.
    default: topRow_ = std::clamp((p + rh / 2) / rh + 1, 1, std::max(1, gridRowCount_ - 1)); break;
    }
    // During a drag (code 5) the thumb stays where the mouse holds it. For the other codes it
    // snaps to the start of the top row.
    if (code != 5) {
        p = (topRow_ - 1) * rh;
        if (hooks_.makeActive) hooks_.makeActive();
    }
    if (topRow_ != old) TopLeftChanged();
    return p;
}

int ReportModel::ScrollHorizontal(int code, int p, int gridWidth) {
    if (code < 0 || code > 5) return p;
    const int first = attr_.fixedColumns, n = attr_.columnCount;
    const int old = leftColumn_;
    if (n <= first) return p;
    auto width = [&](int c) { return ColumnWidth(c); };
    // Page and line codes do the same here: the view moves by one column.
    if (code == 1 || code == 3) {
        int fixed = 0;
        for (int c = 0; c < first; ++c) fixed += width(c);
        int w = fixed;
        for (int c = leftColumn_; c < n; ++c) w += width(c);
        if (w > gridWidth && leftColumn_ < n - 1) ++leftColumn_;  // the last column is not yet visible
    } else if (code == 0 || code == 2) {
        if (leftColumn_ > first) --leftColumn_;
    } else {
        int sum = 0, chosen = n - 1;
        for (int c = first; c < n; ++c) {
            // Takes the first column whose middle lies at or beyond p. With widths 80 and 60, p =
            // 50 passes the first middle at 40 and picks the second column.
            if (sum + width(c) / 2 >= p) {
                chosen = c;
                break;
            }
            sum += width(c);
        }
        leftColumn_ = chosen;
    }
    if (code != 5) {
        p = 0;
        for (int c = first; c < leftColumn_; ++c) p += width(c);
        if (hooks_.makeActive) hooks_.makeActive();
    }
    if (leftColumn_ != old) Invalidate();
    return p;
}

bool ReportModel::OpenChart() {
    if (rowCount_ < 1 || selectedRow_ < 1 || selectedRow_ > rowCount_) return false;
    attr_.contract = StkRaw::From(RowContract(selectedRow_ - 1));
    auto* a = new (std::nothrow) VIEW_ATTR_15(VIEW_ATTR_15::Zero{});
    if (!a) return false;
    FillDefaultViewAttr(hooks_.trendFirst && hooks_.trendFirst() ? kViewTrend : kViewKLine, *a);
    a->contract = attr_.contract;
    a->currentBlock = attr_.currentBlock;
    // The chart gets the rows in their present order, so that it can page through the same list
    // from the selected position.
    std::vector<STKPTR> contracts;
    contracts.reserve(size_t(rowCount_));
    for (int i = 0; i < rowCount_; ++i) contracts.push_back(RowContract(i));
    PagingList* list = NewPagingList(contracts.data(), rowCount_);
    if (!list) {
        delete a;
        return false;
    }
    a->paging.pagingIndex = selectedRow_ - 1;
    a->paging.pagingList = PagingListHandle(list);
    // A successful post passes the attributes and the paging list to the receiver. If it fails,
    // both are released here.
    if (hooks_.postOpenView && hooks_.postOpenView(a)) return true;
    ReleasePagingList(list);
    delete a;
    return false;
}

bool ReportModel::IsFlashActive(int r) {
    if (!rows_ || r < 1 || r > rowCount_) return false;
    BLKSTKPTR& row = rows_[r - 1];
    const int k = flashClock_, t = row.flashTick;
    // A flash lasts 15 ticks after the quote. If the clock has wrapped since, the wrap length is
    // added: a tick 5 before the wrap and a clock of 3 make 8 ticks.
    const bool active = k >= t ? k - t <= 15 : k + int(kFlashClockWrap) - t <= 15;
    // Clearing the bits marks the flash as finished, so TimerTick passes over the row from then
    // on.
    if (!active) row.changeBits = 0;
    return active;
}

bool ReportModel::IsFieldFlashing(int field, int r) {
    const uint32_t bit = FlashBitOfField(field);
    // The row range is tested before rows_ is indexed, and the age of the flash is looked at only
    // if this field's bit is set.
    if (!bit || !rows_ || r < 1 || r > rowCount_ || !(rows_[r - 1].changeBits & bit)) return false;
    return IsFlashActive(r);
}

void ReportModel::TimerTick() {
    if (++flashClock_ >= kFlashClockWrap) flashClock_ = 0;
    for (int g = topRow_; g <= topRow_ + visibleRows_ && g <= rowCount_; ++g) {
        if (rows_[g - 1].changeBits == 0) continue;
        // IsFlashActive clears the bits of an expired row, so the row is repainted once to remove
        // the highlight and then left alone.
        if (!IsFlashActive(g) && hooks_.redrawRow) hooks_.redrawRow(g);
    }
}

// Adds the contracts this board needs quotes for: the visible rows, plus the underlyings of option
// rows. It adds nothing while another pane is zoomed.
void ReportModel::CollectContracts(std::set<STKMS>& out) {
    if (hooks_.otherPaneZoomed && hooks_.otherPaneZoomed()) return;
    auto right = [&](const STKPTR& c) {
        return !hooks_.hasMarketRight || hooks_.hasMarketRight(c.marketIndex, c.categoryIndex);
    };
    for (int g = topRow_; g <= topRow_ + visibleRows_ && g <= rowCount_; ++g) {
        const STKPTR c = RowContract(g - 1);
        if (right(c)) out.insert(STKMS(c));
    }
    if (!hooks_.getUnderlying) return;
    std::set<STKMS> underlyings;
    // Covers the whole list and not just the visible part, so scrolling through options does not
    // change the set of underlyings.
    for (int i = 0; i < rowCount_; ++i) {
        const STKPTR c = RowContract(i);
        const TMarketData* m = FindMarket(c.marketIndex);
        if (!m || !m->IsOptionCategory(c.categoryIndex)) continue;
        const IDS* u = hooks_.getUnderlying(c);
        if (!u) continue;
        const STKPTR us(u);
        // Many options share one underlying; the local set makes sure its market right is checked
        // once.
        if (underlyings.insert(STKMS(us)).second && right(us)) out.insert(STKMS(us));
    }
}
