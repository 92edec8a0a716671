/*
 * Keeps the state of an options T-board, one row per strike with the call on one side and the put
 * on the other, and works out what its cells show; painting and messaging go through hooks that
 * may be unset. LoadOptionChain turns the chosen product and month into RowMap, SortRows orders
 * StrikeList over that map, and FinishSort adopts the order and picks the selected row. BuildMode
 * tells FinishSort why a sort ran, so it has to be set before SortRows. Column settings live in
 * one store shared by the boards, and a layout should precede the sort, which measures columns.
 */
#include "analytics/windows/tstlboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "analytics/calccenter.h"
#include "plat/profile_batch.h"
#include "analytics/optionsdatacenter.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/refermgr.h"
#include "views/adjtitle.h"
#include "views/alarm.h"
#include "views/quotefields.h"
#include "views/reportpaint.h"
#include "views/reportschemes.h"
#include "win/fileapi.h"

namespace {

// Shown wherever a figure has no usable value, which keeps an absent value distinct from a real
// zero.
constexpr const char kTstlMissing[] = "---";

OptionsCalculator* TstlCalc() { return CalcCenter::GetInstance()->GetOptions(); }

int32_t TstlV(int32_t v) { return calc::ValueOrZero(v); }

// Reply records place their values at offsets that need not be aligned, such as a double at byte
// 4, so the three readers copy the bytes instead of casting the pointer.
int32_t TstlGet32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t TstlGet16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
double TstlGetDouble(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

// The format must take exactly one double. Text longer than 63 bytes is cut by snprintf rather
// than overrunning the buffer.
std::string TstlFormat(const char* format, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, v);
    return buffer;
}

// Gives 21 above the reference, 19 below it and 20 when equal. A value of zero counts as no price
// and is flat too: 1250 against 1200 gives 21, while 0 against 1200 gives 20 and not 19.
int TstlPriceColour(int32_t value, int32_t reference) {
    const int32_t v = TstlV(value), r = TstlV(reference);
    if (v == 0 || v == r) return 20;
    return v > r ? 21 : 19;
}

// Shifts the hundredths by 1000000 and truncates, so small changes round downwards: 0.004 becomes
// 1000000.4, hence 1000000 and flat, while -0.004 becomes 999999.6, hence 999999 and down. Values
// that are not finite or do not fit the integer count as flat.
int TstlSignColour(double v) {
    const double t = std::trunc(v * 100 + 1000000);
    const int32_t x = std::isfinite(t) && std::fabs(t) < 2e9 ? int32_t(t) : 1000000;
    return TstlPriceColour(x, 1000000);
}

// The unit is chosen by magnitude, so negative amounts scale the same way. For example 123456789
// passes the 1e8 step and reads 1.23亿, while 9999 stays a plain number with two decimals.
std::string TstlAmountText(double v) {
    const double a = std::fabs(v);
    if (a >= 1e12) return TstlFormat("%.2f万亿", v * 1e-12);
    if (a >= 1e8) return TstlFormat("%.2f亿", v * 1e-8);
    if (a >= 1e4) return TstlFormat("%.2f万", v * 1e-4);
    return TstlFormat("%.2f", v);
}

// A packed value of zero means no date. Otherwise the text is year, month and day with leading
// zeros, such as 20170626.
std::string TstlDateText(PACKED_DATETIME d) {
    if (d.Value() == 0) return kTstlMissing;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", unsigned(d.year), unsigned(d.month), unsigned(d.day));
    return buffer;
}

// Prefers a non-empty extended code and falls back to the code of the name record. The arrays may
// be filled to the end without a terminator, hence the bounded length. A contract without a name
// record gives an empty string.
std::string TstlCode(const STKPTR& c) {
    const IDS* ids = GetNameRecord(c);
    if (!ids) return std::string();
    const EXTNAME* ext = GetExtNameRecord(c);
    if (ext && ext->code[0]) return std::string(ext->code, ::strnlen(ext->code, sizeof ext->code));
    return std::string(ids->code, ::strnlen(ids->code, sizeof ids->code));
}

// Folds ASCII letters only and compares the other bytes unsigned, so multi-byte text is ordered by
// byte value. When one text is a prefix of the other the shorter comes first: "ab" sorts before
// "ABC".
int TstlCompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        int x = (unsigned char)a[i], y = (unsigned char)b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Category and order are left out on purpose of the match: market and contract index alone
// identify an option here.
bool TstlSameContract(const BLKSTKPTR& e, const STKPTR& c) {
    return e.marketIndex == c.marketIndex && e.contractIndex == c.contractIndex;
}

// The value-initialised entry starts with no change bits, so a freshly loaded chain shows no tint
// until a quote arrives.
BLKSTKPTR TstlEntry(const STKPTR& c, uint16_t order) {
    BLKSTKPTR e{};
    e.marketIndex = c.marketIndex;
    e.categoryIndex = c.categoryIndex;
    e.contractIndex = c.contractIndex;
    e.order = order;
    return e;
}

// Null until a board has loaded the column settings, and again after FreeColumnStore, so callers
// test the pointer.
int32_t* TstlStore() { return OpTableDefStore; }

}  // namespace

// ---- field sets ---------------------------------------------------------------------------------

bool TStlSortableField(int f) {
    // Accepts 0 to 14, 20, 21, 24 to 30, 45 and 59 to 98. SortRows refuses a side sort on anything
    // else before it touches the serial or the row order.
    return (f >= 0 && f <= 14) || f == 20 || f == 21 || (f >= 24 && f <= 30) || f == 45 || (f >= 59 && f <= 98);
}

// The sortable fields whose keys must be requested. The excluded ones are exactly those SortRows
// orders itself: names and codes, plus the fields LocalKey answers. The two lists must change
// together.
bool TStlServerField(int f) {
    if (!TStlSortableField(f)) return false;
    if (f == 0 || f == 1 || f == 9 || f == 63 || f == 74 || (f >= 76 && f <= 81)) return false;
    return true;
}

// A record starts with a 2-byte market id and a 2-byte contract index. After these 4 bytes come
// one int32 (8 in total), two int32 or a double (12), three int32 (16), or 16 bytes of larger
// payload (20), as ReadSortReply reads them. Zero means no known record, which makes the reader
// give up.
int TStlReplyRecordSize(int f) {
    switch (f) {
    case 2: case 3: case 4: case 5: case 6: case 25: case 26: case 27: case 45: case 60:
    case 59: case 61:
        return 8;
    case 7: case 8: case 24: case 28: case 29: case 84: case 85: case 86: case 89:
    case 10: case 11: case 14: case 21: case 30: case 88: case 90:
    case 75: case 82: case 83:
        return 12;
    case 12:
        return 16;
    case 13: case 20: case 87:
        return 20;
    default:
        return 0;
    }
}

// Builds a printf format from the decimals, so 2 gives "%.2f". The clamp to 0 to 10 keeps a bad
// count from making an invalid or overlong format.
std::string TStlPriceFormat(int decimals) {
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", std::clamp(decimals, 0, 10));
    return format;
}

// ---- construction --------------------------------------------------------------------------------

TStlBoard::TStlBoard(const VIEW_ATTR_15* attr, uint32_t requestTag, TStlHooks hooks)
    : attr_(VIEW_ATTR_15::Zero{}), tag_(requestTag), hooks_(std::move(hooks)) {
    if (attr) {
        attr_ = *attr;
        attr_.contract = StkRaw::From(attr->contract.ToStk());
    }
    attr_.kind = kViewOptionBoard;
    // A zoom step outside 1 to 10 falls back to 1, so the stepping in UpdateQuote starts inside
    // its range.
    if (attr_.zoomStep < 1 || attr_.zoomStep > 10) attr_.zoomStep = 1;
    // Has to follow the copy of the attributes, because loading the columns also writes the column
    // field list inside attr_.
    LoadColumnDefs();
    // Room for 32768 doubles (0x40000 bytes at 8 each), reused by each numeric sort. The
    // allocation may fail; the sorts test the pointer and then leave the order alone.
    SortKeys = static_cast<double*>(GuardedAlloc(0x40000));
    InvertDisplay = ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", "InvertDisplay", 0);
}

TStlBoard::~TStlBoard() {
    if (SortKeys) GuardedFree(SortKeys);
    SortKeys = nullptr;
}

// ---- rows -----------------------------------------------------------------------------------------

const TStlStk* TStlBoard::RowAt(int row) const {
    // Row numbers start at 1 because row 0 is the header, so row 5 is StrikeList[4]. Out-of-range
    // rows and strikes that are not in the map give null, which callers must handle.
    if (row < 1 || row > int(StrikeList.size())) return nullptr;
    auto it = RowMap.find(StrikeList[size_t(row - 1)]);
    return it == RowMap.end() ? nullptr : &it->second;
}

TStlStk* TStlBoard::RowAt(int row) {
    return const_cast<TStlStk*>(static_cast<const TStlBoard*>(this)->RowAt(row));
}

bool TStlBoard::IsCurrent(const BLKSTKPTR& e) const { return TstlSameContract(e, Contract()); }

// ---- choosers and chain --------------------------------------------------------------------------

void TStlBoard::FillProductList() {
    const std::vector<std::string> list = TstlCalc()->GetProducts();
    // An empty answer keeps the product list already held, together with its selection.
    if (list.empty()) return;
    products_ = list;
    productIndex_ = 0;
}

// Leaves no month selected, even when months were found. The caller must set monthIndex_
// afterwards, or LoadOptionChain returns without loading.
void TStlBoard::FillMonths(int product) {
    months_.clear();
    monthIndex_ = -1;
    if (product < 0 || product >= int(products_.size())) return;
    months_ = TstlCalc()->GetMonthsOfProduct(products_[size_t(product)]);
}

void TStlBoard::SelectProduct(int index) {
    if (index < 0 || index >= int(products_.size())) return;
    productIndex_ = index;
    FillMonths(index);
    // A product without months only clears the month list; the chain on display stays as it was.
    if (!months_.empty()) SelectMonth(0);
}

void TStlBoard::SelectMonth(int index) {
    if (index < 0 || index >= int(months_.size())) return;
    monthIndex_ = index;
    // Mode 1 makes LoadOptionChain use the chosen indices instead of the view contract, and makes
    // FinishSort select the first row of the new chain.
    BuildMode = 1;
    AppliedSortSide = SortSide;
    AppliedSortFieldId = SortFieldId;
    AppliedSortDescending = SortDescending;
    FocusFollowsSelection = 0;
    LoadOptionChain();
    // The new chain changes the row count, so the bars and scroll limits are worked out again
    // before the sort selects and scrolls. A zero width means the board has not been laid out yet.
    if (clientWidth_ > 0) LayoutGrids(clientWidth_, clientHeight_, vBarWidth_, hBarHeight_);
    SortRows();
    if (hooks_.refreshAll) hooks_.refreshAll();
}

// Rebuilds the rows for one product and month. In mode 0 the month is derived from the view
// contract; in the other modes productIndex_ and monthIndex_ decide. A failure before the map is
// cleared leaves the old chain in place.
void TStlBoard::LoadOptionChain() {
    OptionsCalculator* oc = TstlCalc();
    bool fromView = false;
    if (BuildMode == 0) {
        STKPTR c = Contract();
        // A contract that has options of its own, an underlying, is replaced by the first of them,
        // so the month can be looked up from an option.
        const std::vector<STKPTR> of = oc->GetOptionsOf(c);
        if (!of.empty()) {
            c = of.front();
            attr_.contract = StkRaw::From(c);
        }
        const std::string key = oc->GetMonthKeyOfOption(c);
        const size_t bar = key.find('|');
        // The key has the form product|month. Without a separator, or with nothing before it, the
        // first product and its first month are taken instead.
        if (bar == std::string::npos || bar < 1) {
            productIndex_ = products_.empty() ? -1 : 0;
            FillMonths(productIndex_);
            monthIndex_ = months_.empty() ? -1 : 0;
        } else {
            const std::string product = key.substr(0, bar), month = key.substr(bar + 1);
            // An unknown product falls back to the first one. An unknown month has no such
            // fallback: FillMonths left the index at -1, and the check below then ends the load.
            productIndex_ = products_.empty() ? -1 : 0;
            for (size_t i = 0; i < products_.size(); ++i)
                if (products_[i] == product) productIndex_ = int(i);
            FillMonths(productIndex_);
            for (size_t i = 0; i < months_.size(); ++i)
                if (months_[i] == month) monthIndex_ = int(i);
            fromView = true;
        }
    }
    if (productIndex_ < 0 || monthIndex_ < 0 || productIndex_ >= int(products_.size()) ||
        monthIndex_ >= int(months_.size()))
        return;
    const std::string& product = products_[size_t(productIndex_)];
    const std::string& month = months_[size_t(monthIndex_)];
    IDS* u = oc->GetUnderlyingOfMonth(product, month);
    if (!u) return;
    Underlying = STKPTR(u);
    HasUnderlying = true;
    // Remember which product and month the rows belong to. The chooser indices may move on when a
    // later load fails, while the strip needs the month of the loaded chain for its expiry date.
    productTag_ = productIndex_;
    monthTag_ = monthIndex_;
    RowMap.clear();
    // Rises after a put, so a call listed just before its put shares the number: call, put, call,
    // put receive 0, 0, 1, 1. LocalKey sorts field 0 by this number.
    uint16_t running = 0;
    for (const STKPTR& o : oc->GetOptionsOfMonth(product, month)) {
        const int sign = oc->GetCallPutSign(o);
        // A sign of 0 is neither call nor put and has no side to go to. Negative is a call,
        // positive a put.
        if (sign == 0) continue;
        const int32_t strike = oc->GetStrikeRaw(o);
        auto it = RowMap.find(strike);
        if (it == RowMap.end()) {
            // The sort keys have room for this many rows.
            if (int(RowMap.size()) >= kTStlMaxRows) break;
            it = RowMap.emplace(strike, TStlStk{}).first;
        }
        // A second option with the same strike and sign replaces the first, so a row holds at most
        // one call and one put.
        if (sign < 0) {
            it->second.Call = TstlEntry(o, running);
            it->second.HasCall = 1;
        } else {
            it->second.Put = TstlEntry(o, running);
            it->second.HasPut = 1;
            ++running;
        }
    }
    // Cleared even when no row was built, so StrikeList does not name strikes that have left the
    // map.
    StrikeList.clear();
    if (RowMap.empty()) return;
    for (const auto& [k, v] : RowMap) StrikeList.push_back(k);
    // With a month picked by hand the old view contract belongs to another chain, so the first
    // row's call, or its put when there is no call, takes over.
    if (!fromView) {
        const TStlStk& first = RowMap.begin()->second;
        attr_.contract = StkRaw::From(TStlEntryContract(first.HasCall ? first.Call : first.Put));
    }
}

// ---- pane operations -----------------------------------------------------------------------------

void TStlBoard::Activate() {
    Activated = true;
    // Mode 0 rebuilds the chain around the view contract; FinishSort then finds that contract's
    // row, scrolls to it and corrects the left column.
    BuildMode = 0;
    AppliedSortSide = SortSide;
    AppliedSortFieldId = SortFieldId;
    AppliedSortDescending = SortDescending;
    FillProductList();
    LoadOptionChain();
    // Column pixels and row heights must exist before the sort, because FinishSort measures with
    // them. Without a window size only the sizes are computed, not the layout.
    if (clientWidth_ > 0) LayoutGrids(clientWidth_, clientHeight_, vBarWidth_, hBarHeight_);
    else SizeColumnsAndRows();
    SortRows();
}

// The end is exclusive. With top row 1, 20 visible rows and 11 strikes it gives 12, so a loop
// below it covers rows 1 to 11.
int TStlBoard::LastVisibleRow() const {
    return std::min(topRow_ + VisibleRows(), int(StrikeList.size()) + 1);
}

// Handles a notification by its code. It returns 2 when the zoom step changed and 1 otherwise,
// also for codes it does not know.
int32_t TStlBoard::UpdateQuote(int code, const STKPTR& c, int32_t p1, intptr_t p2) {
    switch (code) {
    case 0: {
        int matched = -1, side = -1;
        // Searches just the rows on screen. An option scrolled out of view gets no change bits and
        // no repaint.
        for (int r = std::max(1, topRow_); r < LastVisibleRow() && matched < 0; ++r) {
            TStlStk* s = RowAt(r);
            if (!s) continue;
            BLKSTKPTR* e = nullptr;
            if (s->HasCall && TstlSameContract(s->Call, c)) side = 0, e = &s->Call;
            else if (s->HasPut && TstlSameContract(s->Put, c)) side = 1, e = &s->Put;
            if (!e) continue;
            matched = r;
            // A notification without change bits still repaints the row but leaves an earlier tint
            // running on its own clock.
            if (p2 != 0) {
                e->changeBits = uint32_t(p2);
                e->flashTick = FlashTick;
            }
        }
        bool strip = false;
        if (HasUnderlying && Underlying.marketIndex == c.marketIndex && Underlying.contractIndex == c.contractIndex) {
            // The intrinsic figures and the moneyness backgrounds of the rows depend on the
            // underlying, so bit 0 on it refreshes the whole board. Other changes of the
            // underlying repaint the strip.
            if (p2 != 0 && (p2 & 1)) {
                if (hooks_.quoteRefreshAll) hooks_.quoteRefreshAll();
                else if (hooks_.refreshAll) hooks_.refreshAll();
                return 1;
            }
            strip = true;
        }
        PACKED_DATETIME expiry{};
        // The strip is repainted when the notified expiry differs from the one last shown. The
        // lowest 11 bits are masked out, so values that differ only there count as the same.
        if ((p2 & 0x10000) && TstlCalc()->GetExpiryDate(c, expiry) && expiry.Value() != 0 &&
            (expiry.Value() & ~0x7FFu) != (ShownExpiry.Value() & ~0x7FFu) && hooks_.paintTopStrip)
            hooks_.paintTopStrip();
        // The quote hook takes precedence and the plain repaint is its fallback, so one change
        // does not paint the row twice.
        auto repaint = [&](int row, int s) {
            if (hooks_.quoteRow) hooks_.quoteRow(row, s);
            else if (hooks_.repaintRow) hooks_.repaintRow(row, s);
        };
        if (matched > 0) repaint(matched, side);
        // Row 0 with side 2 is the agreed address for the underlying's figures, which belong to
        // neither grid.
        if (strip) repaint(0, 2);
        return 1;
    }
    case 8:
        if (p1 != 1) return 1;
        // Mode 3 sorts again with the order in force and keeps the current contract selected
        // without scrolling to it, so new data does not move the view.
        BuildMode = 3;
        AppliedSortSide = SortSide;
        AppliedSortFieldId = SortFieldId;
        AppliedSortDescending = SortDescending;
        SortRows();
        return 1;
    case 10: {
        // The low byte of p1 is the market index. Markets of a type other than 1 are ignored.
        const TMarketData* m = FindMarket(unsigned(p1) & 0xFF);
        if (!m || m->marketInfo.marketType != 1) return 1;
        if (productIndex_ >= 0 && monthIndex_ >= 0 && productIndex_ < int(products_.size()) &&
            monthIndex_ < int(months_.size())) {
            const std::vector<STKPTR> opts =
                TstlCalc()->GetOptionsOfMonth(products_[size_t(productIndex_)], months_[size_t(monthIndex_)]);
            if (opts.empty()) {
                // With no options left in the chosen month the market index becomes 255, so
                // Activate does not start from the old contract.
                attr_.contract.marketIndex = 255;
            } else if (std::find(opts.begin(), opts.end(), Contract()) == opts.end()) {
                // The view contract has gone from the month, so its first option stands in.
                // Activate below then finds the same month through that option.
                attr_.contract = StkRaw::From(opts.front());
            }
        }
        Activate();
        return 1;
    }
    case 15: {
        const int before = attr_.zoomStep;
        if (p1 > 0 && attr_.zoomStep < 10) ++attr_.zoomStep;
        if (p1 < 0 && attr_.zoomStep > 1) --attr_.zoomStep;
        return attr_.zoomStep != before ? 2 : 1;  // 2: the window remakes its fonts
    }
    default:
        return 1;
    }
}

// Adds the contracts the board needs quotes for: the visible rows plus the underlying. It depends
// on the top row and the row order, which is why scrolling and sorting call the subscription hook
// afterwards.
void TStlBoard::CollectContracts(std::set<STKMS>& out) {
    if (StrikeList.empty()) return;
    // While another pane fills the window this board is hidden and asks for nothing, not even the
    // underlying.
    if (hooks_.otherPaneZoomed && hooks_.otherPaneZoomed()) return;
    for (int r = std::max(1, topRow_); r < topRow_ + VisibleRows() && r <= int(StrikeList.size()); ++r) {
        const TStlStk* s = RowAt(r);
        if (!s) continue;
        if (s->HasCall) out.insert(STKMS(s->Call.marketIndex, s->Call.contractIndex));
        if (s->HasPut) out.insert(STKMS(s->Put.marketIndex, s->Put.contractIndex));
    }
    if (HasUnderlying) out.insert(STKMS(Underlying));
}

// Lists the chain in displayed order, the call of a row before its put, so paging in a chart
// follows the sort. The index is that of the view contract, or 0 when it is not listed. The caller
// owns the returned list, which may be null.
PagingList* TStlBoard::GetContractList(int32_t& index) {
    std::vector<STKPTR> list;
    list.reserve(RowMap.size() * 2);
    for (size_t i = 0; i < StrikeList.size(); ++i) {
        auto it = RowMap.find(StrikeList[i]);
        if (it == RowMap.end()) continue;
        if (it->second.HasCall) list.push_back(TStlEntryContract(it->second.Call));
        if (it->second.HasPut) list.push_back(TStlEntryContract(it->second.Put));
    }
    index = 0;
    const STKPTR c = Contract();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].marketIndex == c.marketIndex && list[i].contractIndex == c.contractIndex) {
            index = int32_t(i);
            break;
        }
    return NewPagingList(list.data(), int(list.size()));
}

// Opens a chart on the contract with the whole chain attached for paging. Without a selected row
// nothing opens.
void TStlBoard::OpenChart(const STKPTR& contract) {
    if (SelectedRow <= 0) return;
    int32_t index = 0;
    PagingList* list = GetContractList(index);
    if (!list) return;
    auto* a = new (std::nothrow) VIEW_ATTR_15(VIEW_ATTR_15::Zero{});
    if (!a) {
        ReleasePagingList(list);
        return;
    }
    FillDefaultViewAttr(hooks_.trendFirst && hooks_.trendFirst() ? kViewTrend : kViewKLine, *a);
    a->contract = StkRaw::From(contract);
    // The index from GetContractList belongs to the view contract, which need not be the one
    // opened. The underlying, opened from the strip, is not in the list and keeps 0.
    int32_t at = 0;
    for (int i = 0; i < list->count; ++i)
        if (list->items[i].marketIndex == contract.marketIndex && list->items[i].contractIndex == contract.contractIndex) {
            at = i;
            break;
        }
    a->paging.pagingIndex = at;
    a->paging.pagingList = PagingListHandle(list);
    // Once the hook returns true, the attributes and the paging list belong to the receiver. On
    // refusal, or without a hook, both are released here.
    if (!hooks_.postOpenView || !hooks_.postOpenView(a)) {
        ReleasePagingList(list);
        delete a;
    }
}

void TStlBoard::StripDoubleClick() {
    if (HasUnderlying) OpenChart(Underlying);
}

// Rebuilds the board around the given option. A contract that is not an option is refused and
// changes nothing.
bool TStlBoard::SetCurrentOption(const STKPTR& contract) {
    OptionsDataCenter* centre = GetOptionsDataCenter();
    if (!centre || !centre->IsOption(contract)) return false;
    attr_.contract = StkRaw::From(contract);
    Activate();
    return true;
}

// A tint lasts 16 ticks of a clock that wraps. If it was set 2 ticks before the wrap and the clock
// now stands at 3, the elapsed time is 5. Once expired, the change bits are cleared as a side
// effect, so a later call with the same entry has nothing left to show.
bool TStlBoard::IsFlashActive(BLKSTKPTR& e) {
    const int elapsed = FlashTick >= e.flashTick ? FlashTick - e.flashTick : FlashTick + kFlashClockWrap - e.flashTick;
    if (elapsed < 16) return true;
    e.changeBits = 0;
    return false;
}

// The field must have a change bit and that bit must be among the low eight; higher flags, such as
// the expiry flag 0x10000, cause no tint. The age is checked last because that check may clear the
// bits.
bool TStlBoard::IsFieldFlashing(int field, BLKSTKPTR& e) {
    const uint32_t bit = FlashBitOfField(field);
    if (bit == 0 || !(e.changeBits & 0xFF & bit)) return false;
    return IsFlashActive(e);
}

void TStlBoard::TimerTick() {
    // The clock runs from 0 to kFlashClockWrap - 1, the range the wrap correction in IsFlashActive
    // relies on.
    FlashTick = uint16_t(FlashTick + 1 >= kFlashClockWrap ? 0 : FlashTick + 1);
    if (StrikeList.empty()) return;
    for (int r = std::max(1, topRow_); r < topRow_ + VisibleRows() && r <= int(StrikeList.size()); ++r) {
        TStlStk* s = RowAt(r);
        if (!s) continue;
        // The bits are tested first, and IsFlashActive clears them on expiry, so the cell is
        // repainted once when its tint ends and not on the ticks that follow.
        if (s->HasCall && s->Call.changeBits && !IsFlashActive(s->Call) && hooks_.repaintRow) hooks_.repaintRow(r, 0);
        if (s->HasPut && s->Put.changeBits && !IsFlashActive(s->Put) && hooks_.repaintRow) hooks_.repaintRow(r, 1);
    }
}

// ---- sorting ---------------------------------------------------------------------------------------

bool TStlBoard::LocalKey(const BLKSTKPTR& e, int field, double& key) const {
    // Gives the sort key for fields that need no server reply. On false the caller stores its
    // placeholder, so a row without the figure takes part in the sort without a made-up value.
    const STKPTR c = TStlEntryContract(e);
    OptionsCalculator* oc = TstlCalc();
    switch (field) {
    case 0:
        key = e.order;
        return true;
    case 63: {
        const TMarketData* m = FindMarket(c.marketIndex);
        if (m && m->financeData) {
            // Rows whose market has finance data share the key 0 and tie; the others get the
            // placeholder, so this sort merely separates the two groups.
            key = 0;
            return true;
        }
        return false;
    }
    case 74: {
        double v = 0;
        // An intrinsic value of zero counts as no value, just as the cell shows dashes for it.
        if (oc->GetIntrinsicValue(c, v) && v > 0) {
            key = v;
            return true;
        }
        return false;
    }
    case 76: case 77: case 78: {
        PACKED_DATETIME d{};
        const bool ok = field == 76 ? oc->GetExpiryDate(c, d)
                                    : field == 77 ? oc->GetExerciseStartDate(c, d) : oc->GetExerciseEndDate(c, d);
        if (ok && IsValidPackedTime(&d)) {
            // Turns a date into one number that sorts by time: 26 June 2017 becomes 20170626.
            key = d.year * 10000.0 + d.month * 100.0 + d.day;
            return true;
        }
        return false;
    }
    case 79: {
        int v = 0;
        if (oc->GetExerciseStyle(c, v)) {
            key = v;
            return true;
        }
        return false;
    }
    case 80: {
        int v = 0;
        if (oc->GetExerciseRatio(c, v) && v > 0) {
            key = v;
            return true;
        }
        return false;
    }
    case 81: {
        const int v = oc->GetStrikeRaw(c);
        if (v > 0) {
            key = v;
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

// Starts the sort described by the Applied fields, which the caller sets first. Strike, local,
// name and code sorts finish here; the rest send a request and keep the present order until
// OnSortReply.
void TStlBoard::SortRows() {
    const int side = AppliedSortSide, field = AppliedSortFieldId;
    if ((side == 0 || side == 1) && !TStlSortableField(field)) return;
    // Raised even for sorts done locally, so a reply still on its way for an earlier request no
    // longer matches and cannot undo the newer order.
    ++SortSerial;
    if (StrikeList.empty() || !SortKeys) return;
    const bool desc = AppliedSortDescending != 0;
    // The sign follows the direction, so rows without a figure collect at the bottom in ascending
    // and descending order alike.
    const double placeholder = desc ? -kTStlPlaceholder : kTStlPlaceholder;
    // A side other than 0 or 1 means the strike column, so the strike itself is the key.
    if (side != 0 && side != 1) {
        std::vector<int32_t> list;
        for (const auto& [k, v] : RowMap) list.push_back(k);
        for (size_t i = 0; i < list.size(); ++i) SortKeys[i] = double(list[i]);
        ShellSortRows(list.data(), SortKeys, int(list.size()), desc);
        StrikeList = std::move(list);
        FinishSort();
        return;
    }
    if (field == 0 || field == 63 || field == 74 || (field >= 76 && field <= 81)) {
        std::vector<int32_t> list;
        for (const auto& [k, v] : RowMap) {
            const BLKSTKPTR* e = TStlSideEntry(v, side);
            double key = placeholder;
            // A row without an option on this side, or whose option has no name record, skips
            // LocalKey and keeps the placeholder.
            if (e && GetNameRecord(TStlEntryContract(*e)) && !LocalKey(*e, field, key)) key = placeholder;
            SortKeys[list.size()] = key;
            list.push_back(k);
        }
        ShellSortRows(list.data(), SortKeys, int(list.size()), desc);
        StrikeList = std::move(list);
        FinishSort();
        return;
    }
    if (field == 1 || field == 9) {
        SortByNameOrCode(side);
        return;
    }
    // From here the keys come from the server. Returning early leaves the Sort fields untouched,
    // so the side headers keep the arrow of the sort last completed.
    if (!hooks_.infoClientExists || !hooks_.infoClientExists()) return;
    bool shown = false;
    // A field is requested only while it is one of the board's columns.
    for (int i = 0; i < ColumnCount && i < 128; ++i) shown = shown || ColumnIds[i] == field;
    if (!shown) return;
    ReportSortRequest r{};
    r.sequence = SortSerial;
    r.field = field;
    // The request lists this side's options in map order, leaving out rows without one.
    // ReadSortReply walks the map in the same way and matches records by position, so the two
    // loops must agree.
    for (const auto& [k, v] : RowMap)
        if (const BLKSTKPTR* e = TStlSideEntry(v, side)) r.items.push_back(TStlEntryContract(*e));
    r.countOrBlock = uint16_t(std::min<size_t>(r.items.size(), 0xFFFF));
    r.requestTag = tag_;
    r.mode = 0;
    if (hooks_.requestSortData) hooks_.requestSortData(r);
}

// Sorts the rows that have an option on the side and appends the others afterwards, so they stay
// at the bottom in both directions.
void TStlBoard::SortByNameOrCode(int side) {
    std::vector<int32_t> list, rest;
    std::vector<BLKSTKPTR> entries;
    for (const auto& [k, v] : RowMap) {
        if (const BLKSTKPTR* e = TStlSideEntry(v, side)) {
            list.push_back(k);
            entries.push_back(*e);
        } else {
            rest.push_back(k);
        }
    }
    // Field 1 (名称) sorts by the code, field 9 (代码) by the name, as the board always has.
    const bool desc = AppliedSortDescending != 0;
    if (AppliedSortFieldId == 1)
        SortEntriesByCode(list.data(), entries.data(), int(entries.size()), desc);
    else
        SortEntriesByName(list.data(), entries.data(), int(entries.size()), desc);
    // The rows without an option follow in the order of the map.
    list.insert(list.end(), rest.begin(), rest.end());
    StrikeList = std::move(list);
    FinishSort();
}

namespace {

// The bidirectional bubble sort of the name and code sorts. `textOf` gives an entry's text and
// false when the contract has no name record: the sort then stops with the order reached.
template <class TextOf>
void CocktailSortEntries(int32_t* strikes, BLKSTKPTR* entries, int n, bool desc, TextOf textOf) {
    // Fewer than two entries are already in order, and no text is fetched for them.
    if (n < 2) return;
    // Texts fetched once, moved with their entries.
    std::vector<std::string> texts(static_cast<size_t>(n));
    std::vector<uint8_t> fetched(static_cast<size_t>(n), 0);
    auto text = [&](int i) -> const std::string* {
        if (!fetched[size_t(i)]) {
            if (!textOf(entries[i], texts[size_t(i)])) return nullptr;
            fetched[size_t(i)] = 1;
        }
        return &texts[size_t(i)];
    };
    // Swaps i and j when the later one (i) belongs before j; false when a record is missing.
    auto step = [&](int i, int j, int& last, int at) {
        // Both texts are needed before anything moves. Since strikes and entries are swapped as
        // pairs, a sort that stops here still leaves each strike with its own option.
        const std::string* a = text(i);
        const std::string* b = a ? text(j) : nullptr;
        if (!a || !b) return false;
        const int cmp = TstlCompareNoCase(*a, *b);
        // Equal texts are not swapped, so they keep their previous relative order.
        if (desc ? cmp > 0 : cmp < 0) {
            std::swap(texts[size_t(i)], texts[size_t(j)]);
            std::swap(fetched[size_t(i)], fetched[size_t(j)]);
            std::swap(entries[i], entries[j]);
            std::swap(strikes[i], strikes[j]);
            last = at;
        }
        return true;
    };
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        // Starts at the lower bound, so a pass without a swap collapses the range and ends the
        // loop.
        int last = lo;
        for (int i = lo; i < hi; ++i)
            if (!step(i + 1, i, last, i)) return;
        // Past the last swap the entries are already in order, so the next pass need not go there.
        // The backward pass raises the lower bound in the same way.
        hi = last;
        for (int i = hi; i > lo; --i)
            if (!step(i, i - 1, last, i)) return;
        lo = last;
    }
}

}  // namespace

void TStlBoard::SortEntriesByCode(int32_t* strikes, BLKSTKPTR* entries, int count, bool descending) {
    CocktailSortEntries(strikes, entries, count, descending, [](const BLKSTKPTR& e, std::string& out) {
        const STKPTR c = TStlEntryContract(e);
        if (!GetNameRecord(c)) return false;
        // Sorts by the same text that the code column displays, including an extended code.
        out = TstlCode(c);
        return true;
    });
}

void TStlBoard::SortEntriesByName(int32_t* strikes, BLKSTKPTR* entries, int count, bool descending) {
    CocktailSortEntries(strikes, entries, count, descending, [](const BLKSTKPTR& e, std::string& out) {
        const IDS* ids = GetNameRecord(TStlEntryContract(e));
        if (!ids) return false;
        out.assign(ids->name, ::strnlen(ids->name, sizeof ids->name));
        return true;
    });
}

// Sorts keys and strikes together. For each gap a single compare-and-swap sweep runs, which brings
// rows near their place but does not finish: 3, 2, 1 with gap 1 becomes 2, 1, 3. The closing
// two-way bubble sort is therefore required, not just a check.
void TStlBoard::ShellSortRows(int32_t* strikes, double* keys, int n, bool desc) {
    for (int gap = n / 2; gap > 0; gap /= 2)
        for (int s = 0; s < gap; ++s)
            for (int i = s + gap; i < n; i += gap)
                if (desc ? keys[i] > keys[i - gap] : keys[i] < keys[i - gap]) {
                    std::swap(keys[i], keys[i - gap]);
                    std::swap(strikes[i], strikes[i - gap]);
                }
    CocktailSortRows(strikes, keys, n, desc);
}

// Sweeps up and down between bounds that shrink to the last swap, which is quick on nearly sorted
// rows. Equal keys are not swapped, and the strikes move along with their keys.
void TStlBoard::CocktailSortRows(int32_t* strikes, double* keys, int n, bool desc) {
    int lo = 0, hi = n - 1;
    while (lo < hi) {
        int last = lo;
        for (int i = lo; i < hi; ++i)
            if (desc ? keys[i + 1] > keys[i] : keys[i + 1] < keys[i]) {
                std::swap(keys[i], keys[i + 1]);
                std::swap(strikes[i], strikes[i + 1]);
                last = i;
            }
        hi = last;
        for (int i = hi; i > lo; --i)
            if (desc ? keys[i] > keys[i - 1] : keys[i] < keys[i - 1]) {
                std::swap(keys[i], keys[i - 1]);
                std::swap(strikes[i], strikes[i - 1]);
                last = i;
            }
        lo = last;
    }
}

// Only a reply with the latest serial is read. The result file is deleted either way, so outdated
// replies leave no files behind.
void TStlBoard::OnSortReply(unsigned fileNumber, uint32_t serial) {
    const std::string path = SortResultPath(fileNumber & 0xFFFF);
    if (serial == SortSerial) ReadSortReply(path);
    win::DeleteFileA(path.c_str());
}

// Turns the reply file into sort keys, one per row of the map, and then sorts. Some fields also
// write received figures into the quote or the options data. Any return before the end leaves
// StrikeList as it was.
void TStlBoard::ReadSortReply(const std::string& path) {
    const int side = AppliedSortSide, f = AppliedSortFieldId;
    if (RowMap.empty() || (side != 0 && side != 1) || !SortKeys) return;
    const int size = TStlReplyRecordSize(f);
    std::string data;
    // The largest acceptable file: two 12-byte reference records, used by field 14, and the
    // largest record of 20 bytes for the maximum number of rows.
    const uint32_t limit = uint32_t(24 + size_t(kTStlMaxRows) * 20);
    if (!ReadWholeFile(path, data, limit)) return;
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    const size_t total = data.size();
    size_t at = 0;
    double ref[2] = {0, 0};
    // A reply for field 14 starts with two reference records, whose percentage changes are
    // subtracted further down. With 3150 and 3000 the reference is 5. A value that is not positive
    // gives 0, so nothing is subtracted.
    if (f == 14)
        for (double& r : ref) {
            if (at + 12 > total) break;
            const int32_t a = TstlGet32(p + at + 4), b = TstlGet32(p + at + 8);
            r = (a > 0 && b > 0) ? (double(a) - b) * 100 / b : 0;
            at += 12;
        }
    const bool desc = AppliedSortDescending != 0;
    const double placeholder = desc ? -kTStlPlaceholder : kTStlPlaceholder;
    OptionsCalculator* oc = TstlCalc();
    OptionsDataCenter* centre = GetOptionsDataCenter();
    // Built apart: a reading that ends early keeps the order in force.
    std::vector<int32_t> list;
    list.reserve(RowMap.size());
    size_t i = 0;
    for (const auto& [strike, row] : RowMap) {
        list.push_back(strike);
        // Position i in SortKeys belongs to position i in list, so both advance together, also for
        // rows that end up with the placeholder.
        double& key = SortKeys[i++];
        key = placeholder;
        const BLKSTKPTR* e = TStlSideEntry(row, side);
        // No record was requested for this row, so none may be consumed here; otherwise the
        // following rows would read their neighbour's data.
        if (!e) continue;
        const STKPTR c = TStlEntryContract(*e);
        const IDS* ids = GetNameRecord(c);
        TMarketData* m = FindMarket(c.marketIndex);
        REALDATA* real = GetRealRecord(c);
        if (!ids || !m || !real || size == 0) return;
        // A file that ends early is not an error: the remaining rows keep the placeholder and sort
        // to the bottom.
        if (at + size_t(size) > total) continue;
        const uint8_t* rec = p + at;
        // Moves on before the address check, so a record that is rejected does not shift the ones
        // after it.
        at += size_t(size);
        // The record must name this row's option; a misaddressed one leaves the placeholder
        // and writes nothing.
        if (FindMarketIndex(TstlGet16(rec)) != c.marketIndex || TstlGet16(rec) != m->marketId ||
            TstlGet16(rec + 2) != c.contractIndex)
            continue;
        const double scale = ids->priceScale;
        const double unit = ids->volumeDivisor;
        // The second value is read only when the record is long enough, since an 8-byte record
        // ends after the first.
        const int32_t a = TstlGet32(rec + 4), b = size >= 12 ? TstlGet32(rec + 8) : 0;
        const int type = m->marketInfo.marketType;
        const bool openInterestMarket = type == 1 || type == 4 || type == 5;
        auto set = [&](double v) {
            // A NaN key would break the comparisons of the sort, so a value that is not finite
            // leaves the placeholder standing.
            if (std::isfinite(v)) key = v;
        };
        switch (f) {
        case 2: case 3: case 4: case 5: case 6: case 25: case 26: case 27: case 45: case 60:
            // Raw prices are integers and the scale turns them into real ones: 125000 with a scale
            // of 100 gives 1250. Zero means no price.
            if (a != 0 && scale != 0) set(TstlV(a) / scale);
            break;
        case 59: case 61:
            set(a);
            break;
        case 8:
            set(TstlGetDouble(rec + 4));
            break;
        case 7: case 24: case 28: case 29:
            // The volume is divided by the contract's divisor, so keys of contracts with different
            // divisors can be compared. A zero divisor leaves the placeholder.
            if (unit != 0) set(TstlGetDouble(rec + 4) / unit);
            break;
        case 84: case 85: case 86: case 89:
            set(TstlGetDouble(rec + 4));
            break;
        case 10:
            if (a != 0 && scale != 0) set((double(TstlV(a)) - TstlV(b)) / scale);
            break;
        case 11:
            // The change in percent: 1250 against 1200 gives 50 * 100 / 1200, about 4.17.
            if (a != 0 && b != 0) set((double(TstlV(a)) - TstlV(b)) * 100 / b);
            break;
        case 14:
            if (a != 0 && b != 0 && TstlV(b) != 0) {
                double v = (double(TstlV(a)) - TstlV(b)) * 100 / TstlV(b);
                // The percentage change becomes relative: contracts of market 1000 subtract the
                // first reference and those of market 1001 the second. Other markets keep the
                // plain change.
                if (m->marketId == 1000) v -= ref[0];
                if (m->marketId == 1001) v -= ref[1];
                set(v);
            }
            break;
        case 21:
            if (a != 0 && b != 0 && TstlV(b) != 0) {
                const double v = (double(TstlV(a)) - TstlV(b)) * 100 / TstlV(b);
                set(v);
                // Only a computed figure is stored into the quote.
                if (std::isfinite(v)) real->fastChange = float(v);
            }
            break;
        case 30:
            // Open interest exists as a figure for market types 1, 4 and 5 here; rows of other
            // markets keep the placeholder for the three fields built on it.
            if (openInterestMarket) set(double(a) - b);
            break;
        case 88:
            if (openInterestMarket && b != 0) set((double(a) - b) / b);
            break;
        case 90:
            if (openInterestMarket && b != 0) set(double(a) / b);
            break;
        case 13: {
            const double x = TstlGetDouble(rec + 4), y = TstlGetDouble(rec + 12);
            const CATEGORYINFO* cat = m->GetCategoryInfo(ids);
            // Scales the first figure to a full session and divides it by the second. With 240
            // total and 119 elapsed minutes, 600 and 1000 give 240 * 600 / 1000 / 120 = 1.2. The
            // added minute avoids dividing by zero at the start of the session.
            if (cat && y > 0.01 && y < 1e8) set(cat->totalMinutes * x / y / (cat->elapsedMinutes + 1.0));
            break;
        }
        case 20: {
            const double x = TstlGetDouble(rec + 4), y = TstlGetDouble(rec + 12);
            // The imbalance of the two figures in percent, between -100 and 100 for non-negative
            // input: 11 and 13 give -2 * 100 / 24, about -8.33. Two zeros keep the placeholder.
            if (x + y != 0) set((x - y) * 100 / (x + y));
            break;
        }
        case 12: {
            const int32_t low = TstlGet32(rec + 8), r = TstlGet32(rec + 12);
            // The range in percent of the third value: 1500 and 1100 against 1200 give 400 * 100 /
            // 1200, about 33.33.
            if (a != 0 && low != 0 && r != 0 && TstlV(r) != 0) set((double(TstlV(a)) - TstlV(low)) * 100 / TstlV(r));
            break;
        }
        case 75: case 82: case 83: case 87: {
            // Two empty prices leave both the quote and the key alone.
            if (a == 0 && b == 0) break;
            // The calculator calls take just the contract, so the received prices must be in its
            // quote before they run. A zero does not overwrite a price already held.
            if (a != 0) real->lastPrice = a;
            if (b != 0) real->prevSettlement = b;
            double v = 0;
            if (f == 75) {
                if (oc->GetTimeValue(c, v) && v > 0) set(v);
            } else if (f == 82) {
                if (oc->GetLeverage(c, v)) set(v);
            } else if (f == 83) {
                if (oc->GetPremiumRate(c, v)) set(v);
            } else {
                // The effective leverage needs the delta, so the received one is stored ahead of
                // the calculation.
                if (centre) centre->SetDataBytes(c, OptField::Delta, TstlGetDouble(rec + 12));
                if (oc->GetEffectiveLeverage(c, v)) set(v);
            }
            break;
        }
        default:
            return;
        }
    }
    // The new order replaces the old one only after the whole reply has been read.
    ShellSortRows(list.data(), SortKeys, int(list.size()), desc);
    StrikeList = std::move(list);
    FinishSort();
}

void TStlBoard::StoreSortWord() {
    int32_t* t = TstlStore();
    if (!t) return;
    const int n = std::clamp(t[0], 0, kSchemeColumns);
    bool column = false;
    for (int j = 0; j < n; ++j) column = column || t[kSchemeIdBase + j] == SortFieldId;
    // The sort is remembered in the shared store only when its field is one of the stored columns;
    // the test runs on the store and not on this board's own columns.
    if (!column) return;
    // Packs four values into one word: the field in bits 0 to 7, descending in bit 8, the side in
    // bits 16 to 23 and the left column in bits 24 to 31. Field 6, descending, side 1, left column
    // 2 gives 0x02010106. SyncColumnStore unpacks it.
    t[kSchemeSortBase] = (SortFieldId & 0xFF) | (SortDescending ? 0x100 : 0) | ((SortSide & 0xFF) << 16) |
                         int32_t(uint32_t(LeftColumn & 0xFF) << 24);
}

// The common end of a completed sort. The Applied values become the sort in force here and not
// earlier, so the side headers do not announce an order that is still awaited.
void TStlBoard::FinishSort() {
    SortSide = AppliedSortSide;
    SortDescending = AppliedSortDescending;
    SortFieldId = AppliedSortFieldId;
    StoreSortWord();
    // On activation the stored left column may lie too far right for this width. Adding up columns
    // from the right finds the first one from which the rest fits: five columns of 60 in a width
    // of 200 give column 2, the furthest left column allowed.
    if (BuildMode == 0 && ColumnCount > 0) {
        int sum = 0, candidate = 0;
        for (int c = ColumnCount - 1; c >= 0; --c) {
            sum += ColumnPixels(c);
            if (sum > layout_.sideWidth) {
                candidate = std::min(c + 1, ColumnCount - 1);
                break;
            }
        }
        candidate = std::max(candidate, FixedColumns);
        LeftColumn = std::max(LeftColumn, FixedColumns);
        SetLeftColumn(std::min(candidate, LeftColumn));
        LastHScrollPos = HScrollPosition();
    }
    if (!StrikeList.empty()) {
        // After choosing a month or clicking a header the view goes to the first row, on the
        // sorted side when that row has an option there and otherwise on its other side.
        if (BuildMode == 1 || BuildMode == 2) {
            const TStlStk* first = RowAt(1);
            int grid = 0;
            if (AppliedSortSide == 1) grid = first && first->HasPut ? 1 : 0;
            else grid = first && first->HasCall ? 0 : 1;
            SelectRow(1, grid, true);
        } else {
            // Modes 0 and 3 look for the view contract and keep it selected. Scrolling is left to
            // mode 0, so a background refresh does not move the rows under the user.
            const bool scroll = BuildMode == 0;
            int found = 0, grid = 0;
            bool broken = false;
            for (size_t i = 0; i < StrikeList.size(); ++i) {
                auto it = RowMap.find(StrikeList[i]);
                if (it == RowMap.end()) {
                    broken = true;
                    break;
                }
                if (it->second.HasCall && IsCurrent(it->second.Call)) {
                    found = int(i) + 1;
                    grid = 0;
                    break;
                }
                if (it->second.HasPut && IsCurrent(it->second.Put)) {
                    found = int(i) + 1;
                    grid = 1;
                    break;
                }
            }
            if (found > 0) {
                // Switched off around the selection so that restoring the row does not pull the
                // keyboard focus to a grid.
                FocusFollowsSelection = 0;
                SelectRow(found, grid, scroll);
                FocusFollowsSelection = 1;
            } else if (!broken) {
                // The contract is no longer in the chain, so the first row takes over. If a strike
                // had no entry in the map the selection is left unchanged.
                SelectRow(1, 0, scroll);
            }
        }
    }
    // A new order puts other contracts on screen, so the subscription has to follow even when the
    // top row stayed the same.
    if (hooks_.updateSubscription) hooks_.updateSubscription();
    if (hooks_.refreshAll) hooks_.refreshAll();
}

void TStlBoard::HeaderDoubleClick(int side, int column) {
    if (side == 0 || side == 1) {
        if (column < 0 || column >= ColumnCount) return;
        const int field = ColumnIds[column];
        // A repeated click on the sorted field turns the direction round, also when it comes from
        // the other side. A new field keeps the direction last applied.
        if (field == SortFieldId) AppliedSortDescending = SortDescending ? 0 : 1;
        AppliedSortFieldId = field;
    } else {
        // The strike column turns round only when it is already the sort in force; the first click
        // on it keeps the direction.
        if (SortSide == 2) AppliedSortDescending = AppliedSortDescending ? 0 : 1;
    }
    AppliedSortSide = side;
    BuildMode = 2;
    SortRows();
}

// ---- columns ----------------------------------------------------------------------------------------

void TStlBoard::LoadColumnDefs() {
    // The first board reads the settings and later boards reuse the store, so changes made by one
    // board reach those opened after it.
    if (!OpTableDefStore) {
        auto* t = static_cast<int32_t*>(GuardedAlloc(int(kSchemeTableValues * sizeof(int32_t))));
        if (!t) return;
        ConfigureMgr* cfg = ConfigureMgr::GetInstance();
        const int count = cfg->GetInt(kTStlColumnIni, kTStlSection, "Count", kTStlDefaultColumns);
        if (count >= 1) {
            // Limited to the number of columns the table can hold, since the lists below are
            // parsed into fixed areas of it.
            t[0] = std::min(count, kSchemeColumns);
            t[kSchemeFixedBase] = cfg->GetInt(kTStlColumnIni, kTStlSection, "FixedCol", 0);
            t[kSchemeSortBase] = cfg->GetInt(kTStlColumnIni, kTStlSection, "ver", 0);
            ParseIntList(cfg->GetString(kTStlColumnIni, kTStlSection, "Id", kTStlDefaultIds).c_str(), t + kSchemeIdBase,
                         kSchemeColumns);
            ParseIntList(cfg->GetString(kTStlColumnIni, kTStlSection, "ColWidth", kTStlDefaultWidths).c_str(),
                         t + kSchemeWidthBase, kSchemeColumns);
        }
        OpTableDefStore = t;
    }
    SyncColumnStore(false);
}

// Copies the column state between this board and the shared store, outwards when toStore is set.
// The way in also corrects the values, because they may come from an edited settings file.
void TStlBoard::SyncColumnStore(bool toStore) {
    int32_t* t = TstlStore();
    if (!t) return;
    if (toStore) {
        t[0] = ColumnCount;
        t[kSchemeFixedBase] = FixedColumns;
        t[kSchemeSortBase] = (SortFieldId & 0xFF) | (SortDescending ? 0x100 : 0) | ((SortSide & 0xFF) << 16) |
                             int32_t(uint32_t(LeftColumn & 0xFF) << 24);
        for (int j = 0; j < ColumnCount && j < kSchemeColumns; ++j) {
            t[kSchemeIdBase + j] = ColumnIds[j];
            t[kSchemeWidthBase + j] = ColumnWidths[j];
        }
        return;
    }
    // A count outside the table would make the loops below read past its column areas.
    ColumnCount = std::clamp(t[0], 0, kSchemeColumns);
    // The fixed columns stay below the columns (none without columns).
    FixedColumns = std::clamp(t[kSchemeFixedBase], 0, std::max(0, ColumnCount - 1));
    for (int j = 0; j < kSchemeColumns; ++j) {
        ColumnIds[j] = j < ColumnCount ? t[kSchemeIdBase + j] : 0;
        // A width from Setting.ini within what a board can show (a short list leaves 0).
        ColumnWidths[j] = j < ColumnCount ? std::clamp(t[kSchemeWidthBase + j], 0, kSchemeMaxColumnWidth) : 0;
    }
    const uint32_t word = uint32_t(t[kSchemeSortBase]);
    SortFieldId = int32_t(word & 0xFF);
    // Only the exact value 1 in the second byte means descending; other values are read as
    // ascending.
    SortDescending = ((word >> 8) & 0xFF) == 1 ? 1 : 0;
    SortSide = int32_t((word >> 16) & 0xFF);
    // The left column cannot lie among the fixed ones, which are shown in any case.
    LeftColumn = std::max(int32_t(word >> 24), FixedColumns);
    bool column = false;
    for (int j = 0; j < ColumnCount; ++j) column = column || ColumnIds[j] == SortFieldId;
    // A sort field that is not among the columns has no header to carry its arrow, so the board
    // falls back to the strike sort, side 2.
    if (!column) SortSide = 2;
    if (SortSide > 2) SortSide = 2;
    for (int j = 0; j < ColumnCount && j < 128; ++j) attr_.columnFields[j] = uint8_t(ColumnIds[j]);
}

// Writes the shared store and not this board's members, so SyncColumnStore(true) must run first or
// the older columns are saved.
void TStlBoard::SaveColumnDefs() {
    const int32_t* t = OpTableDefStore;
    if (!t) return;
    plat::ProfileWriteBatch batch;  // the five keys in one write of the file
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int count = std::clamp(t[0], 0, kSchemeColumns);
    cfg->WriteInt(kTStlColumnIni, kTStlSection, "Count", t[0]);
    cfg->WriteInt(kTStlColumnIni, kTStlSection, "FixedCol", t[kSchemeFixedBase]);
    cfg->WriteInt(kTStlColumnIni, kTStlSection, "Ver", t[kSchemeSortBase]);
    cfg->WriteString(kTStlColumnIni, kTStlSection, "Id", StoredIntList(t + kSchemeIdBase, count).c_str());
    cfg->WriteString(kTStlColumnIni, kTStlSection, "ColWidth", StoredIntList(t + kSchemeWidthBase, count).c_str());
}

// The next board to be constructed allocates the store again and reads the settings afresh.
void TStlBoard::FreeColumnStore() {
    if (OpTableDefStore) GuardedFree(OpTableDefStore);
    OpTableDefStore = nullptr;
}

// Takes one column out and closes the gap: moving 0 to 2 in A B C D gives B C A D. Ids, widths and
// the attribute's field list must move together, since they share one index. The result is stored,
// saved and laid out at once.
void TStlBoard::MoveColumn(int from, int to) {
    if (from < 0 || to < 0 || from >= ColumnCount || to >= ColumnCount || from == to) return;
    const int32_t id = ColumnIds[from], width = ColumnWidths[from];
    const uint8_t attrId = attr_.columnFields[from];
    if (from < to) {
        for (int i = from; i < to; ++i) {
            ColumnIds[i] = ColumnIds[i + 1];
            ColumnWidths[i] = ColumnWidths[i + 1];
            attr_.columnFields[i] = attr_.columnFields[i + 1];
        }
    } else {
        for (int i = from; i > to; --i) {
            ColumnIds[i] = ColumnIds[i - 1];
            ColumnWidths[i] = ColumnWidths[i - 1];
            attr_.columnFields[i] = attr_.columnFields[i - 1];
        }
    }
    ColumnIds[to] = id;
    ColumnWidths[to] = width;
    attr_.columnFields[to] = attrId;
    SyncColumnStore(true);
    SaveColumnDefs();
    if (clientWidth_ > 0) LayoutGrids(clientWidth_, clientHeight_, vBarWidth_, hBarHeight_);
    if (hooks_.refreshAll) hooks_.refreshAll();
}

// Converts a width in characters to pixels and takes the wider of data and title plus 6 pixels. A
// width of 8 with 7-pixel digits gives 62 unless the title needs more. The name column counts two
// units per character, rounded up, and the bid and ask columns have their own digit width.
int TStlBoard::ExpectedColumnPixels(int c) const {
    if (c < 0 || c >= ColumnCount) return 0;
    const int f = ColumnIds[c];
    const int64_t w = ColumnWidths[c];
    int64_t data;
    if (f == 1) data = ((w + 1) / 2) * metrics_.nameCharWidth;
    else if (f == 25 || f == 26 || f == 28 || f == 29) data = w * metrics_.bidAskDigitWidth;
    else data = w * metrics_.dataDigitWidth;
    const char* title = f == 2 ? "昨收/昨结" : f == 8 ? "额/仓" : QuoteFieldName(f);
    // Half the title's bytes, rounded up, plus one more character: 4 bytes give 3 characters.
    const int64_t titlePixels = int64_t((std::strlen(title) + 3) / 2) * metrics_.headerCharWidth;
    return int(std::clamp<int64_t>(std::max(data, titlePixels) + 6, INT32_MIN, INT32_MAX));
}

// Translates dragged pixel widths back into character widths, then stores, saves and lays out
// again.
void TStlBoard::ColumnWidthsChanged(const std::vector<int>& pixels) {
    for (int c = 0; c < ColumnCount && c < int(pixels.size()); ++c) {
        const int e = ExpectedColumnPixels(c), p = pixels[size_t(c)];
        // Unchanged columns are skipped so that the rounding below cannot alter them; a
        // non-positive expected width cannot be divided by.
        if (e <= 0 || p == e) continue;
        const int64_t pw = int64_t(p) * ColumnWidths[c];
        // Scales in proportion and rounds up, so the column does not come out narrower than
        // dragged: width 8 at 62 pixels dragged to 100 is 800 / 62, hence 13. The 64-bit product
        // avoids overflow.
        ColumnWidths[c] = int32_t(std::clamp<int64_t>(pw / e + (pw % e != 0 ? 1 : 0), 0, kSchemeMaxColumnWidth));
    }
    SyncColumnStore(true);
    SaveColumnDefs();
    if (clientWidth_ > 0) LayoutGrids(clientWidth_, clientHeight_, vBarWidth_, hBarHeight_);
    if (hooks_.refreshAll) hooks_.refreshAll();
}

void TStlBoard::ColumnEditorDone() {
    // Takes over the shared store first, because the layout below measures the columns it
    // describes.
    SyncColumnStore(false);
    AppliedSortSide = SortSide;
    AppliedSortFieldId = SortFieldId;
    if (clientWidth_ > 0) LayoutGrids(clientWidth_, clientHeight_, vBarWidth_, hBarHeight_);
    if (hooks_.refreshAll) hooks_.refreshAll();
}

// Refreshes the cached column widths and the row height, and finds the row of the view contract.
// It runs before heights are added up, because the selected row may be taller than the others.
void TStlBoard::SizeColumnsAndRows() {
    pixels_.assign(size_t(std::max(0, ColumnCount)), 0);
    for (int c = 0; c < ColumnCount; ++c) pixels_[size_t(c)] = ExpectedColumnPixels(c);
    rowHeight_ = std::max({metrics_.headerCharHeight, metrics_.dataDigitHeight, metrics_.nameCharHeight}) + 6;
    for (size_t i = 0; i < StrikeList.size(); ++i) {
        auto it = RowMap.find(StrikeList[i]);
        if (it == RowMap.end()) break;
        if ((it->second.HasCall && IsCurrent(it->second.Call)) || (it->second.HasPut && IsCurrent(it->second.Put))) {
            SelectedRow = int(i) + 1;
            break;
        }
    }
}

// The selected row is scaled by its factor but stays at least one pixel high, so the loops that
// add up heights still advance.
int TStlBoard::RowHeight(int row) const {
    if (row == SelectedRow && row >= 1) return std::max(1, int(rowHeight_ * SelectedRowHeightFactor));
    return rowHeight_;
}

// Counts the rows that fit completely below the header, starting at the top row. A height of 100
// with rows of 20 leaves room for 4. It gives 20 before the first layout and at least 1
// afterwards, so a tiny window still has a row.
int TStlBoard::VisibleRows() const {
    if (layout_.gridHeight <= 0) return 20;
    int h = rowHeight_, n = 0;
    for (int r = std::max(1, topRow_); r < GridRowCount(); ++r) {
        h += RowHeight(r);
        if (h > layout_.gridHeight) break;
        ++n;
    }
    return std::max(1, n);
}

// Counts the scrollable columns that fit completely after the fixed ones, which use up width but
// are not counted.
int TStlBoard::VisibleColumns() const {
    int x = 0, n = 0;
    for (int c = 0; c < FixedColumns && c < ColumnCount; ++c) x += ColumnPixels(c);
    for (int c = std::max(LeftColumn, FixedColumns); c < ColumnCount; ++c) {
        x += ColumnPixels(c);
        if (x > layout_.sideWidth) break;
        ++n;
    }
    return n;
}

// Divides the client area into two side grids of equal width around the strike column and decides
// which scroll bars are needed. The arguments are kept so that later changes of columns or rows
// can repeat the layout without the window.
const TStlLayout& TStlBoard::LayoutGrids(int cw, int ch, int vBarWidth, int hBarHeight) {
    clientWidth_ = cw;
    clientHeight_ = ch;
    vBarWidth_ = vBarWidth;
    hBarHeight_ = hBarHeight;
    TStlLayout L;
    L.top = TopStripHeight;
    int mid = metrics_.strikeHeaderWidth + 20;
    SizeColumnsAndRows();
    int W = 0;
    for (int c = 0; c < ColumnCount; ++c) W += ColumnPixels(c);
    int Ht = 0;
    for (int r = 0; r < GridRowCount(); ++r) Ht += RowHeight(r);
    const int gridArea = ch - TopStripHeight;
    bool h = false, v = false;
    // Tries no bar, then the vertical bar alone, then the horizontal one alone, and otherwise uses
    // both. A bar takes space from the other direction, so each case is tested with its own bar
    // already deducted.
    if ((cw - mid) / 2 > W && gridArea > Ht) {
    } else if ((cw - mid - vBarWidth) / 2 > W) {
        v = true;
    } else if (gridArea - hBarHeight > Ht) {
        h = true;
    } else {
        h = v = true;
    }
    // Without a horizontal bar the grids are exactly as wide as their columns; with one they fill
    // the client width, less the vertical bar.
    const int T = h ? (v ? cw - vBarWidth : cw) : 2 * W + mid;
    const int G = gridArea - (h ? hBarHeight : 0);
    const int S = std::max(0, (T - mid) / 2);
    // The strike column takes the pixel left over by halving: a total of 801 with a middle of 100
    // gives sides of 350 and a middle of 101.
    mid = T - 2 * S;
    L.sideWidth = S;
    L.midWidth = mid;
    L.gridHeight = std::max(0, G);
    L.hBar = h;
    L.vBar = v;
    int F = 0;
    for (int c = 0; c < FixedColumns && c < ColumnCount; ++c) F += ColumnPixels(c);
    const int range = W - F;
    // Both side grids have one width; with no scrollable width the call grid drives.
    HScrollFollowsPuts = 0;
    int hidden = 0;
    {
        int sum = 0;
        for (int c = FixedColumns; c < ColumnCount; ++c) {
            sum += ColumnPixels(c);
            if (sum > S - F) {
                // Counts the columns from the first one that does not fit to the end, measured
                // from the unscrolled position.
                hidden = ColumnCount - c;
                break;
            }
        }
    }
    const int page = std::max(0, S - F);
    if (h) {
        L.hMax = std::max(0, range);
        L.hPage = std::min(page, std::max(0, range));
        L.hLarge = page;
        // Spreads the scroll range over the hidden columns, so one small step moves about one
        // column. It is at least 1, also when nothing is hidden.
        L.hSmall = hidden > 0 && L.hMax > L.hPage ? std::max(1, (L.hMax - L.hPage) / hidden) : 1;
    }
    const int FH = rowHeight_;
    if (v) {
        // The header row does not scroll, so it is taken out of both the range and the page.
        L.vMax = std::max(0, Ht - FH);
        L.vPage = std::max(0, G - FH);
        L.vLarge = std::max(1, L.vPage - rowHeight_ / 2);
        L.vSmall = rowHeight_;
    }
    // Has to be stored before the clamp, which reads the new widths and bars from layout_.
    layout_ = L;
    ClampScrollPositions();
    return layout_;
}

// Pulls the scroll positions back after a resize or a change of columns or rows, so that no blank
// area remains that hidden columns or rows could fill.
void TStlBoard::ClampScrollPositions() {
    int F = 0;
    for (int c = 0; c < FixedColumns && c < ColumnCount; ++c) F += ColumnPixels(c);
    int L = LeftColumn;
    if (L > FixedColumns) {
        if (!layout_.hBar) {
            L = FixedColumns;
        } else {
            // Two limits are worked out: moving left while the free room on the right still takes
            // a column, and the first column from which the rest fits. With 200 pixels, five
            // columns of 60 and the left column at 4, both give 2. The smaller one is used.
            const int R = layout_.sideWidth - F;
            int room = R;
            for (int c = L; c < ColumnCount; ++c) room -= ColumnPixels(c);
            int a = L;
            while (a - 1 >= FixedColumns && room - ColumnPixels(a - 1) >= 0) {
                room -= ColumnPixels(a - 1);
                --a;
            }
            int b = ColumnCount, sum = 0;
            while (b - 1 >= FixedColumns && sum + ColumnPixels(b - 1) <= R) {
                sum += ColumnPixels(b - 1);
                --b;
            }
            b = std::max(b, FixedColumns);
            L = std::min(a, b);
        }
        SetLeftColumn(L);
    }
    LastHScrollPos = HScrollPosition();
    int t = topRow_;
    if (t > 1) {
        if (!layout_.vBar) {
            t = 1;
        } else {
            // The top row moves up while there is room below the last row. A row that would not
            // fit completely is given back.
            int room = layout_.gridHeight - rowHeight_;
            for (int r = t; r < GridRowCount(); ++r) room -= RowHeight(r);
            while (room > 0 && t > 1) {
                --t;
                room -= RowHeight(t);
                if (room < 0) {
                    ++t;
                    break;
                }
            }
        }
        SetTopRow(std::max(1, t));
    }
}

void TStlBoard::SetLeftColumn(int column) {
    if (column == LeftColumn || column >= ColumnCount || column < 0) return;
    LeftColumn = column;
    // The shared word is updated so that a board opened later starts at the same column. Nothing
    // is written to the settings file here.
    if (int32_t* t = TstlStore())
        t[kSchemeSortBase] = (SortFieldId & 0xFF) | (SortDescending ? 0x100 : 0) | ((SortSide & 0xFF) << 16) |
                             int32_t(uint32_t(column & 0xFF) << 24);
}

void TStlBoard::SetTopRow(int row) {
    // Rows outside the grid are ignored and the old top row stays, so callers may pass an
    // unchecked row.
    if (row > 0 && row < GridRowCount()) topRow_ = row;
}

// The pixel width of the scrollable columns hidden on the left, which is the scroll bar position
// that matches LeftColumn.
int TStlBoard::HScrollPosition() const {
    int pos = 0;
    for (int c = FixedColumns; c < LeftColumn && c < ColumnCount; ++c) pos += ColumnPixels(c);
    return pos;
}

int TStlBoard::VScrollPosition() const {
    int pos = 0;
    for (int r = 1; r < topRow_; ++r) pos += RowHeight(r);
    return pos;
}

// Codes 0 to 3 are the Windows scroll codes for a line or a page left and right; other codes use
// pos. The result is the position snapped to a column edge, which the caller can give back to the
// scroll bar.
int TStlBoard::ScrollHorizontal(int code, int pos) {
    pos = std::min(pos, layout_.hMax - layout_.hPage);
    // Drag messages repeat the same position, so these end here without a repaint.
    if (pos == LastHScrollPos && code > 3) return LastHScrollPos;
    const int width = layout_.sideWidth;
    int F = 0;
    for (int c = 0; c < FixedColumns && c < ColumnCount; ++c) F += ColumnPixels(c);
    int left = LeftColumn;
    switch (code) {
    case 0: left = std::max(FixedColumns, LeftColumn - 1); break;
    case 1: left = std::min(ColumnCount - 1, LeftColumn + 1); break;
    case 2: {
        // Goes back as many columns as fit into the page, so that the column at the left edge
        // becomes the first one past the right edge.
        int sum = F, c = LeftColumn;
        while (c - 1 >= FixedColumns && sum + ColumnPixels(c - 1) <= width) {
            sum += ColumnPixels(c - 1);
            --c;
        }
        left = c;
        break;
    }
    case 3: {
        // The first column that is not completely visible becomes the new left one, so no column
        // is passed over unseen.
        int sum = F, c = LeftColumn;
        while (c < ColumnCount && sum + ColumnPixels(c) <= width) sum += ColumnPixels(c++);
        left = std::min(c, ColumnCount - 1);
        break;
    }
    default: {
        int start = 0, c = FixedColumns;
        for (; c < ColumnCount; ++c) {
            // Picks the first column that starts at or after the position: with columns of 60,
            // position 70 gives the third column, which starts at 120.
            if (start >= pos) break;
            start += ColumnPixels(c);
        }
        left = std::min(c, ColumnCount - 1);
        if (left == LeftColumn) return LastHScrollPos;
        break;
    }
    }
    int p = 0, c = FixedColumns;
    for (; c < left; ++c) {
        // Stops before the position would pass the end of the bar, which may leave the left column
        // short of the one asked for.
        if (p + ColumnPixels(c) > layout_.hMax - layout_.hPage) break;
        p += ColumnPixels(c);
    }
    left = std::max(FixedColumns, c);
    LastHScrollPos = p;
    SetLeftColumn(left);
    if (hooks_.refreshAll) hooks_.refreshAll();
    return p;
}

void TStlBoard::ScrollVertical(int pos) {
    // The position is limited to the end of the range and then rounded up to the start of a row,
    // so the top row is shown in full.
    pos = std::min(pos, layout_.vMax - layout_.vPage);
    int sum = 0, r = 1;
    for (; r < GridRowCount() - 1; ++r) {
        if (sum >= pos) break;
        sum += RowHeight(r);
    }
    SetTopRow(std::min(r, GridRowCount() - 1));
    // Other rows are now visible, so their contracts have to be subscribed.
    if (hooks_.updateSubscription) hooks_.updateSubscription();
    if (hooks_.refreshAll) hooks_.refreshAll();
}

// ---- selection ---------------------------------------------------------------------------------------

void TStlBoard::SelectRow(int row, int sender, bool scroll) {
    const int rows = GridRowCount();
    // Row 0, rows past the chain and an empty chain are ignored, so the selection and the view
    // contract stay.
    if (row < 1 || row > rows - 1 || rows <= 1) return;
    const int old = SelectedRow, oldTop = topRow_;
    SelectedRow = row;
    if (scroll) {
        if (row < topRow_) {
            SetTopRow(row);
        } else if (layout_.gridHeight > 0) {
            // Walks up from the row while the rows above it still fit, which gives the smallest
            // top row that shows it completely. With room for 80 pixels and rows of 20, row 6
            // needs top row 3. The view moves only when the present top row is above that.
            const int room = layout_.gridHeight - rowHeight_;
            int sum = RowHeight(row), from = row;
            while (from - 1 >= 1 && sum + RowHeight(from - 1) <= room) sum += RowHeight(--from);
            if (from > topRow_) SetTopRow(from);
        }
    }
    int side = sender;
    // Sender 2 is the strike column, which has no side of its own, so the side of the present
    // contract is kept. This must be read from the old row before the contract changes.
    if (sender == 2) {
        const TStlStk* was = RowAt(old);
        side = was && was->HasPut && IsCurrent(was->Put) ? 1 : 0;
    }
    SetContractFromRow(side, row);
    if (topRow_ != oldTop && hooks_.updateSubscription) hooks_.updateSubscription();
    // The selection mark moves, so the strike cells of both the old and the new row are repainted.
    if (old != row && old >= 1 && hooks_.repaintStrikeCell) hooks_.repaintStrikeCell(old);
    if (hooks_.repaintStrikeCell) hooks_.repaintStrikeCell(row);
}

// Makes the row's option on the wanted side the view contract and falls back to the other side
// when that one is empty. The focus goes to the side really taken, and the order form is told
// afterwards, when the contract is already set.
void TStlBoard::SetContractFromRow(int side, int row) {
    const TStlStk* s = RowAt(row);
    if (!s) return;
    const BLKSTKPTR* e = TStlSideEntry(*s, side);
    int taken = side;
    if (!e) {
        taken = side == 0 ? 1 : 0;
        e = TStlSideEntry(*s, taken);
    }
    if (!e) return;
    attr_.contract = StkRaw::From(TStlEntryContract(*e));
    if (GetFocusFollowsSelection() && hooks_.focusSide) hooks_.focusSide(taken);
    if (hooks_.syncOrderContract) hooks_.syncOrderContract();
}

// The numbers are Windows virtual keys: Enter 0x0D, Up 0x26, Down 0x28, Left 0x25 and Right 0x27.
// Up and Down wrap round at the ends of the chain. False tells the caller that the key was not
// used.
bool TStlBoard::KeyDown(unsigned vk, int sender) {
    const int last = GridRowCount() - 1;
    switch (vk) {
    case 0x0D:
        OpenChart(Contract());
        return true;
    case 0x26:
        if (SelectedRow >= 1) SelectRow(SelectedRow == 1 ? last : SelectedRow - 1, sender, true);
        return true;
    case 0x28:
        if (SelectedRow >= 1) SelectRow(SelectedRow >= last ? 1 : SelectedRow + 1, sender, true);
        return true;
    case 0x25:
    case 0x27: {
        // Left goes to the call and Right to the put of the selected row. SetContractFromRow may
        // still end on the other side when the strike lacks that option.
        const int side = vk == 0x25 ? 0 : 1;
        if (hooks_.focusSide) hooks_.focusSide(side);
        SetContractFromRow(side, SelectedRow);
        if (hooks_.repaintStrikeCell && SelectedRow >= 1) hooks_.repaintStrikeCell(SelectedRow);
        return true;
    }
    default:
        return false;
    }
}

void TStlBoard::AddContractToBlock(uint16_t id) {
    BLOCK* b = FindBlockById(id);
    if (!b || !b->members) return;
    const STKPTR c = Contract();
    bool member = false;
    for (int i = 0; i < b->memberCount && !member; ++i)
        member = b->members[i].marketIndex == c.marketIndex && b->members[i].contractIndex == c.contractIndex;
    // A contract is added once. The limit and the storage are checked before the write, because
    // members is a raw array that must have room for the new entry.
    if (!member && b->memberCount < kMaxBlockMembers && ReserveBlockMembers(*b, b->memberCount + 1)) {
        BLKSTKPTR m{};
        m.marketIndex = c.marketIndex;
        m.categoryIndex = c.categoryIndex;
        m.contractIndex = c.contractIndex;
        // The order is the old count, which is also the index of the new member.
        m.order = b->memberCount;
        b->members[b->memberCount++] = m;
        SaveUserBlocks();
    }
    // The notice goes out even when the contract was already a member or could not be added; an
    // unknown block returns earlier.
    if (hooks_.broadcast) hooks_.broadcast(10, c, id, 0);
}

// The dialog fills in the alarm and returns false on cancel. The result is that of AddItem, or -1
// when nothing was added.
int TStlBoard::AddAlarm(const std::function<bool(AlarmData&, const std::string&)>& dialog) {
    if (!AlarmEngine || !dialog) return -1;
    const STKPTR c = Contract();
    const IDS* ids = GetNameRecord(c);
    const TMarketData* m = FindMarket(c.marketIndex);
    if (!ids || !m) return -1;
    AlarmData item = AlarmData::New();
    item.contract = attr_.contract;
    const std::string code(ids->code, ::strnlen(ids->code, sizeof ids->code));
    const std::string name(ids->name, ::strnlen(ids->name, sizeof ids->name));
    // Option contracts are labelled by their code alone, others as name(code).
    std::string label = m->IsOptionCategory(ids->category) || m->IsCategoryD3(ids->category) ? code
                                                                                            : name + "(" + code + ")";
    EscapeAmpersands(label);
    if (!dialog(item, label)) return -1;
    return AlarmEngine->AddItem(item);
}

// ---- looks ---------------------------------------------------------------------------------------------

int TStlBoard::MoneynessBackground(const BLKSTKPTR& e) const {
    int money = 0;
    // A contract whose moneyness cannot be determined gets 17, the same plain background as a side
    // without an option.
    if (!TstlCalc()->GetMoneyness(TStlEntryContract(e), money)) return 17;
    return money > 0 ? 65 : money == 0 ? 66 : 67;
}

std::string TStlBoard::HeaderText(int side, int column, int* colour) const {
    if (colour) *colour = 22;
    if (column < 0 || column >= ColumnCount) return std::string();
    const int f = ColumnIds[column];
    std::string text = QuoteFieldName(f);
    // The arrow needs both the field and the side to match, since the two grids show the same
    // columns.
    if (f == SortFieldId && SortSide == side) {
        if (colour) *colour = 23;
        text += SortDescending ? "↓" : "↑";
    }
    return text;
}

// Builds the look in layers: first the background and frame, then text and colour by field, then
// the limit highlight, and the change tint last. Early returns leave the background in place when
// a record for the text is lacking.
TStlCellLook TStlBoard::LookOfCell(int side, int c, int r) {
    TStlCellLook look;
    const bool scrollable = c >= FixedColumns;
    // Columns scrolled out on the left are not drawn; fixed columns are exempt from that test.
    if (c < 0 || c >= ColumnCount || (scrollable && c < LeftColumn)) {
        look.draw = false;
        return look;
    }
    if (r == 0) {
        look.background = 34;
        look.textShown = true;
        look.font = TStlFont::Header;
        look.text = HeaderText(side, c, &look.textColour);
        return look;
    }
    TStlStk* row = RowAt(r);
    if (!row) {
        look.draw = false;
        return look;
    }
    BLKSTKPTR* e = side == 0 ? (row->HasCall ? &row->Call : nullptr) : (row->HasPut ? &row->Put : nullptr);
    // The strike has no option on this side: the cell is still painted, but without text.
    if (!e) {
        look.background = 17;
        return look;
    }
    const STKPTR stk = TStlEntryContract(*e);
    if (r == SelectedRow && scrollable && (SelectedRowStyle & 1)) {
        look.background = 64;
        if (IsCurrent(*e)) {
            const uint32_t base = UserColor(64);
            look.rgb = true;
            // Marks the contract's own cell by raising bits 16 to 23, the blue, by 50 modulo 256.
            // A blue of 224 therefore becomes 18 and not 255.
            look.backgroundRgb = (base & 0x00FFFF) | (uint32_t((((base >> 16) & 0xFF) + 50) % 256) << 16);
        }
    } else {
        look.background = MoneynessBackground(*e);
    }
    look.frame = r == SelectedRow && scrollable && (SelectedRowStyle & 2);
    const IDS* ids = GetNameRecord(stk);
    if (!ids) return look;
    const IDS* uids = TstlCalc()->GetUnderlying(stk);
    if (!uids) return look;
    const std::string fmt = TStlPriceFormat(ids->priceDecimals);
    const std::string ufmt = TStlPriceFormat(uids->priceDecimals);
    const REALDATA* real = GetRealRecord(stk);
    const TMarketData* m = FindMarket(stk.marketIndex);
    if (!real || !m) return look;
    look.textShown = true;
    look.textColour = 20;
    look.text.clear();
    const int f = ColumnIds[c];
    const int32_t ref = GetRefPrice(ids);
    double v = 0;
    // A value that is not finite is treated like an absent one, so it reads as dashes.
    const bool has = GetQuoteFieldValue(stk, f, &v) && std::isfinite(v);
    OptionsCalculator* oc = TstlCalc();
    const bool priceOk = ids->priceScale != 0;
    auto price = [&](const std::string& format) {
        // A scale of 0 gives no usable price, so dashes appear even if a value was delivered.
        return has && priceOk ? TstlFormat(format.c_str(), v) : std::string(kTstlMissing);
    };
    switch (f) {
    case 0:
        look.text = TstlFormat("%.0f", double(r));
        look.textColour = 18;
        break;
    case 1:
        look.text = std::string(ids->name, ::strnlen(ids->name, sizeof ids->name));
        look.textColour = 47;
        look.font = TStlFont::Name;
        break;
    case 9:
        look.text = TstlCode(stk);
        look.textColour = 47;
        break;
    case 2: case 45: {
        const int32_t raw = f == 2 ? real->prevSettlement : real->prevClose;
        look.text = raw != 0 && priceOk ? TstlFormat(fmt.c_str(), TstlV(raw) / double(ids->priceScale)) : kTstlMissing;
        break;
    }
    case 3: case 4: case 5: case 6: case 10: case 11: case 25: case 26: case 60: {
        // A price of zero means no price and is dashed, but for field 10, the change, zero is a
        // real result and is printed.
        if (f == 11) look.text = has ? TstlFormat("%.2f", v) : kTstlMissing;
        else if (f != 10 && has && v == 0) look.text = kTstlMissing;
        else look.text = price(fmt);
        int32_t raw = 0;
        switch (f) {
        case 3: raw = real->openPrice; break;
        case 4: raw = real->highPrice; break;
        case 5: raw = real->lowPrice; break;
        case 25: raw = real->bid[0].price; break;
        case 26: raw = real->ask[0].price; break;
        case 60: raw = real->averagePrice; break;
        // The last price also decides the colour of the change and the percentage change, fields
        // 10 and 11.
        default: raw = real->lastPrice; break;
        }
        if (TstlV(raw) != 0) look.textColour = TstlPriceColour(raw, ref);
        break;
    }
    case 7: case 24: case 28: case 29: case 59: case 61: case 8: case 30: {
        const int type = m->marketInfo.marketType;
        // Amounts in market types 0 and 6 use the large-number form, so 123456789 reads 1.23亿.
        // Elsewhere the figure is a count divided by the volume divisor.
        if ((f == 8 || f == 30) && (type == 0 || type == 6)) look.text = has ? TstlAmountText(v) : kTstlMissing;
        else look.text = has ? TstlFormat("%.0f", v / VolumeDivisor(ids)) : kTstlMissing;
        look.textColour = (f == 8 || f == 30 || f == 59 || f == 61) ? 49 : f == 24 ? 50 : 48;
        break;
    }
    case 12: case 13: case 88: case 90:
        look.text = has ? TstlFormat("%.2f", v) : kTstlMissing;
        break;
    case 14: case 20: case 21: case 89:
        look.text = has ? TstlFormat("%+.2f", v) : kTstlMissing;
        if (has) look.textColour = TstlSignColour(v);
        break;
    case 15: case 16: case 17: case 18: case 19:
        look.text = price(fmt);
        // The clamp keeps the product inside the int32 range before the cast, which would
        // otherwise be undefined for large values.
        if (has) look.textColour = TstlPriceColour(int32_t(std::clamp(v * 1000, -2e9, 2e9)), ref);
        break;
    case 27:
        look.text = price(fmt);
        look.textColour = TstlPriceColour(real->settlementPrice, real->prevSettlement);
        break;
    case 31: {
        double raw = 0;
        GetQuoteFieldValue(stk, 31, &raw);
        uint32_t packed = 0;
        // Field 31 delivers a packed time in the first four bytes of the double and not a number,
        // so the bits are copied out and converted from market time. It starts from 0 in case
        // nothing was delivered.
        std::memcpy(&packed, &raw, 4);
        const PACKED_TICKTIME t = g_ReferMgr.MarketToReferTickTime(stk.marketIndex, PACKED_TICKTIME::FromValue(packed));
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute), unsigned(t.second));
        look.text = buffer;
        look.textColour = 18;
        break;
    }
    case 34: case 35: case 36: case 37: case 38: {
        look.text = price(fmt);
        const REALDATAEX* ex = m->GetRealEx(stk.contractIndex);
        if (ex) look.textColour = TstlPriceColour(ex->recentPrices[f - 34], ref);
        break;
    }
    case 39: case 40:
        look.text = price(fmt);
        look.textColour = TstlPriceColour(f == 39 ? real->limitUp : real->limitDown, ref);
        break;
    case 74: case 75:
        // These two values are dashed when they are zero or negative, in line with the sort, which
        // gives such rows the placeholder.
        look.text = has && v > 0 && priceOk ? TstlFormat(fmt.c_str(), v) : kTstlMissing;
        break;
    case 81:
        // The strike belongs to the underlying's price range, so it is printed with the
        // underlying's decimals and not the option's.
        look.text = has && v > 0 ? TstlFormat(ufmt.c_str(), v) : kTstlMissing;
        break;
    case 82: case 83: case 84: case 85: case 86: case 87:
        look.text = has ? TstlFormat("%.2f", v) : kTstlMissing;
        break;
    case 76: case 77: case 78: {
        PACKED_DATETIME d{};
        const bool ok = f == 76 ? oc->GetExpiryDate(stk, d) : f == 77 ? oc->GetExerciseStartDate(stk, d)
                                                                     : oc->GetExerciseEndDate(stk, d);
        look.text = ok ? TstlDateText(d) : kTstlMissing;
        break;
    }
    case 79: {
        int s = -1;
        look.text = !oc->GetExerciseStyle(stk, s) ? kTstlMissing
                    : s == 0                      ? "欧式"
                    : s == 1                      ? "美式"
                    : s == 2                      ? "百慕大式"
                                                  : kTstlMissing;
        break;
    }
    case 80: {
        int s = 0;
        look.text = oc->GetExerciseRatio(stk, s) ? TstlFormat("%.0f", double(s)) : kTstlMissing;
        break;
    }
    case 32: {
        double b = 0, a = 0;
        const bool hb = GetQuoteFieldValue(stk, 25, &b) && priceOk, ha = GetQuoteFieldValue(stk, 26, &a) && priceOk;
        look.twoValue = true;
        look.text = hb ? TstlFormat(fmt.c_str(), b) : "-";
        look.text2 = ha ? TstlFormat(fmt.c_str(), a) : "-";
        look.textColour = TstlPriceColour(real->bid[0].price, ref);
        look.colour2 = TstlPriceColour(real->ask[0].price, ref);
        // A recent change exchanges the colours one for one: up 21 becomes 38, down 19 becomes 36
        // and flat 20 becomes 37. Bid and ask are tested apart, since either may have changed
        // alone.
        if (IsFieldFlashing(25, *e)) look.textColour = look.textColour == 21 ? 38 : look.textColour == 19 ? 36 : 37;
        if (IsFieldFlashing(26, *e)) look.colour2 = look.colour2 == 21 ? 38 : look.colour2 == 19 ? 36 : 37;
        break;
    }
    case 33: {
        double b = 0, a = 0;
        const bool hb = GetQuoteFieldValue(stk, 28, &b), ha = GetQuoteFieldValue(stk, 29, &a);
        look.twoValue = true;
        look.text = hb ? TstlFormat("%.0f", b / VolumeDivisor(ids)) : "-";
        look.text2 = ha ? TstlFormat("%.0f", a / VolumeDivisor(ids)) : "-";
        look.textColour = IsFieldFlashing(28, *e) ? 39 : 48;
        look.colour2 = IsFieldFlashing(29, *e) ? 39 : 48;
        break;
    }
    default:
        look.text = kTstlMissing;
        break;
    }
    // The enlarged bid and ask font is limited to the scrollable columns of the selected row.
    if ((f == 25 || f == 26 || f == 28 || f == 29) && SelectedRowZoom > 0 && r == SelectedRow && scrollable)
        look.font = TStlFont::BidAsk;
    // Limit prices.
    bool limit = false;
    if (SelectedRowStyle & 4) {
        int32_t raw = 0;
        bool up = false;
        // The last price may stand at either limit, whereas the high counts only at the upper
        // limit and the low only at the lower one. Zero prices are left out, so an empty quote
        // with empty limits does not match.
        if (f == 6 && real->lastPrice != 0 && (real->lastPrice == real->limitUp || real->lastPrice == real->limitDown)) {
            raw = real->lastPrice;
            up = raw == real->limitUp;
            limit = true;
        } else if (f == 4 && real->highPrice != 0 && real->highPrice == real->limitUp) {
            limit = up = true;
        } else if (f == 5 && real->lowPrice != 0 && real->lowPrice == real->limitDown) {
            limit = true;
        }
        if (limit) {
            look.fill = up ? 21 : 19;
            look.textColour = 42;
        }
    }
    // The limit highlight outranks the tint, and two-value cells have already coloured their
    // halves above.
    if (!limit && !look.twoValue && IsFieldFlashing(f, *e)) {
        // The last price, the current hands and, with InvertDisplay, the other changing fields get
        // a filled cell. Otherwise just the text colour changes.
        if (f == 6 || f == 24 || InvertDisplay) {
            look.fill = 25;
            look.textColour = 42;
        } else if (f == 25 || f == 26) {
            look.textColour = look.textColour == 21 ? 38 : look.textColour == 19 ? 36 : 37;
        } else {
            look.textColour = 39;
        }
    }
    return look;
}

// The strike column has no moneyness of its own, so its cells are plain or selected. The row's
// strike comes from StrikeList and therefore follows the present order.
TStlCellLook TStlBoard::LookOfStrikeCell(int r) {
    TStlCellLook look;
    look.background = r == SelectedRow && r >= 1 && (SelectedRowStyle & 1) ? 64 : 34;
    look.font = TStlFont::Header;
    if (r == 0) {
        look.textShown = true;
        look.text = kTStlStrikeHeader;
        look.textColour = 22;
        // The arrow here follows the sort last asked for, while the side headers follow the sort
        // last completed.
        if (AppliedSortSide == 2) {
            look.textColour = 23;
            look.text += AppliedSortDescending ? "↓" : "↑";
        }
        return look;
    }
    look.frame = r == SelectedRow && (SelectedRowStyle & 2);
    if (r > int(StrikeList.size()) || !HasUnderlying) return look;
    const IDS* u = GetNameRecord(Underlying);
    if (!u) return look;
    const TStlStk* first = RowAt(1);
    OptionsDataCenter* centre = GetOptionsDataCenter();
    if (!first || !centre) return look;
    // The divisor is taken from the first row's option and used for the whole column.
    const OptionsData* d = centre->GetOptionsData(TStlEntryContract(first->HasCall ? first->Call : first->Put));
    if (!d) return look;
    look.textShown = true;
    look.textColour = 22;
    // A strike divisor of 0 gives no strike.
    if (d->strikeDivisor == 0) look.text = kTstlMissing;
    else look.text = TstlFormat(TStlPriceFormat(u->priceDecimals).c_str(),
                                double(StrikeList[size_t(r - 1)]) / d->strikeDivisor);
    return look;
}

// Extends the call side's row background into a strip without text. False, with look untouched,
// means the row has no call whose colour could be used.
bool TStlBoard::BlankStripLook(int r, TStlCellLook& look) {
    const TStlStk* row = RowAt(r);
    if (!row || !row->HasCall) return false;
    look = TStlCellLook{};
    if (r == SelectedRow && (SelectedRowStyle & 1)) {
        look.background = 64;
        if (IsCurrent(row->Call)) {
            const uint32_t base = UserColor(64);
            look.rgb = true;
            look.backgroundRgb = (base & 0x00FFFF) | (uint32_t((((base >> 16) & 0xFF) + 50) % 256) << 16);
        }
    } else {
        look.background = MoneynessBackground(row->Call);
    }
    look.frame = r == SelectedRow && (SelectedRowStyle & 2);
    return true;
}

// Builds the labelled figures of the underlying for the strip above the grids. The list is empty
// while no month is chosen or a record of the underlying is lacking.
std::vector<TStlStripItem> TStlBoard::StripItems() {
    std::vector<TStlStripItem> out;
    if (monthIndex_ < 0 || !HasUnderlying) return out;
    const IDS* u = GetNameRecord(Underlying);
    const REALDATA* real = GetRealRecord(Underlying);
    const TMarketData* m = FindMarket(Underlying.marketIndex);
    if (!u || !real || !m) return out;
    // Markets 1000 and 1001 show the amount; others show volume and open interest instead.
    std::vector<int> fields = m->marketId == 1000 || m->marketId == 1001 ? std::vector<int>{1, 76, 9, 6, 10, 11, 8}
                                                                          : std::vector<int>{1, 76, 9, 6, 10, 11, 7, 59};
    // Without a last price the strip shows the previous settlement or the previous close in its
    // place, depending on the contract's category.
    if (real->lastPrice == 0)
        for (int& f : fields)
            if (f == 6) f = IsSettlementPriceCategory(u) ? 2 : 45;
    const std::string fmt = TStlPriceFormat(u->priceDecimals);
    // One colour, from the last price against the reference, serves the price and both changes.
    // With no last price it is flat.
    const int priceColour = TstlPriceColour(real->lastPrice, GetRefPrice(u));
    for (int f : fields) {
        TStlStripItem item;
        item.field = f;
        if (f == 1) {
            item.label = "标的名称: ";
            // This item has no value text; the flag marks the place of the product and month
            // choosers.
            item.choosers = true;
            out.push_back(item);
            continue;
        }
        item.label = std::string(f == 76 ? "到期日" : QuoteFieldName(f)) + ": ";
        double v = 0;
        const bool has = GetQuoteFieldValue(Underlying, f, &v) && std::isfinite(v);
        switch (f) {
        case 2: case 6: case 10: case 45:
            item.value = has && u->priceScale != 0 ? TstlFormat(fmt.c_str(), v) : kTstlMissing;
            item.colour = priceColour;
            break;
        case 11:
            item.value = has ? TstlFormat("%.2f", v) : kTstlMissing;
            item.colour = priceColour;
            break;
        case 7: case 59:
            item.value = has ? TstlFormat("%.0f", v) : kTstlMissing;
            break;
        case 8:
            item.value = has ? TstlAmountText(v) : kTstlMissing;
            break;
        case 9:
            item.value = TstlCode(Underlying);
            break;
        case 76: {
            PACKED_DATETIME d{};
            // Uses the product and month of the loaded chain, not the choosers. The lists may have
            // been refilled since, so the indices are checked again.
            if (productTag_ >= 0 && productTag_ < int(products_.size()) && monthTag_ >= 0 &&
                monthTag_ < int(months_.size()) &&
                TstlCalc()->GetMonthExpiryDate(products_[size_t(productTag_)], months_[size_t(monthTag_)], d) &&
                d.Value() != 0) {
                // Remembered so that UpdateQuote can tell whether a newly reported expiry differs
                // from the one on screen.
                ShownExpiry = d;
                item.value = TstlDateText(d);
            } else {
                item.value = kTstlMissing;
            }
            break;
        }
        default:
            item.value = kTstlMissing;
            break;
        }
        out.push_back(item);
    }
    return out;
}
