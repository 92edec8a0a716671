/*
 * Shows a block's contracts ranked by six criteria in a three by three grid of panels. A refresh
 * asks for criterion 1; its reply arrives as a window message naming a result file, which is
 * parsed, ranked and copied into the matching panels, and then the next criterion is requested, up
 * to 6. The ranking works in two scratch arrays shared by all panels, so replies are handled one
 * after another. The panels also share one layout with the font, row size and back bitmap, which
 * the view owns and must outlive them. Mouse and keyboard move a single selection across the grid,
 * and the selected contract is passed to the main window.
 */
#include "views/info/intesort.h"

#include "views/info/f10form.h"
#include "views/info/newsdlg.h"
#include "views/info/newsform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "marketdata/blocks.h"
#include "public/calchelpers.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "public/utildata.h"
#include "views/cmdbox.h"
#include "views/quotefields.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "views/reportpaint.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Bounds the scratch arrays, the copied block and the records read from a reply, so these limits
// have to change together.
constexpr int kInteSortMaxContracts = 32768;
// Stands for "no value". DefaultValue gives it the sign that ranks a contract last, and Paint
// shows either sign as "---".
constexpr double kInteSortLast = 1e15;
constexpr const char kInteSortSpecialBlock[] = "Special_1000";

struct InteSortPanelRow {
    const char* first;
    const char* second;
    int criterion;
    int direction;
};
// The position in this table is the panel index, laid out in rows of three. Paint picks number
// formats by that index, so reordering rows here means changing Paint too. Criteria 1 to 3 fill
// two panels (direction 1 and 0), criteria 4 to 6 one.
const InteSortPanelRow kInteSortPanels[9] = {
    {"今日涨幅排名", "今日涨幅", 1, 1},   {"5分钟涨幅排名", "1分钟涨幅", 2, 1}, {"今日委比排名▲", "今日增仓比", 3, 1},
    {"今日跌幅排名", "今日跌幅", 1, 0},   {"5分钟跌幅排名", "1分钟跌幅", 2, 0}, {"今日委比排名▼", "今日减仓比", 3, 0},
    {"今日振幅排名", "活跃度", 4, 1},     {"今日量比排名", "量比", 5, 1},       {"今日总金额排名", "成交金额", 6, 1},
};
// Criterion 1..6 to field id: first set, second set.
const int kInteSortFields[2][6] = {{11, 21, 20, 12, 13, 8}, {11, 21, 90, 89, 13, 8}};

// Copied bytewise because record fields need not be aligned: the doubles in a reply start at
// offsets 4 and 12.
int32_t InteSortGet32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t InteSortGet16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
double InteSortGetDouble(const uint8_t* p) {
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
// Widened to double so that the differences and the factor of 100 in ComputeValue cannot overflow
// 32 bits.
double InteSortV(int32_t v) { return double(calc::ValueOrZero(v)); }

// Market in the high half, contract in the low half: market 3, contract 5 gives 0x00030005. The
// category is left out, since reply records do not carry one.
uint32_t InteSortKey(unsigned market, unsigned contract) { return (uint32_t(market) << 16) | (contract & 0xFFFF); }

void InteSortText(win::HDC dc, const char* text, win::RECT r, win::UINT format) {
    // DT_NOPREFIX keeps an ampersand in a name from being taken as an underline mark.
    win::DrawTextA(dc, text, -1, &r, format | win::DT_NOPREFIX);
}

}  // namespace

// ---- the registry ------------------------------------------------------------------------------

void RegisterInfoViews() {
    RegisterViewKind(kViewRanking, [](const ViewMakeArgs& a) -> TMultiViewChild* {
        return new TInteSort(a.page, a.attr, a.paneData, a.history, a.node);
    });
    RegisterViewKind(kViewF10, [](const ViewMakeArgs& a) -> TMultiViewChild* {
        return new TTextForm(a.page, a.attr, a.paneData, a.history, a.node);
    });
    RegisterViewKind(kViewNews, [](const ViewMakeArgs& a) -> TMultiViewChild* {
        return new TMsgForm(a.page, a.attr, a.paneData, a.history, a.node, a.newsMode);
    });
    InstallNewsDialogs();
}

// ---- a panel -----------------------------------------------------------------------------------

InteSortChild::InteSortChild(TInteSort* o, const std::string& t, int i, InteSortLayout* l)
    : layout(l), title(t), owner(o), index(i) {
    // Created with no size; TInteSort::FormResize moves it into place, and the WM_SIZE that
    // follows sets width, height and the bitmap.
    Create(0, win::WS_CHILD | win::WS_VISIBLE | win::WS_CLIPSIBLINGS, 0, 0, 0, 0, o->Handle());
}

InteSortChild::~InteSortChild() { Destroy(); }

// Turns a click height into a row: with a row height of 16, y = 40 gives 40 / 16 - 1 = 1, the
// second row. The title strip counts as row 0. The result is clamped to the visible rows, not to
// the items, so callers must still check it against items.
int InteSortChild::RowAt(int y) const {
    const int h = std::max(1, layout->rowHeight);
    if (y < h) return 0;
    const int k = y / h - 1;
    return std::clamp(k, 0, std::max(0, layout->rows - 1));
}

// Draws the whole panel into the shared bitmap and copies it to the target in one step. Sharing
// works because a panel finishes its copy before another one starts to draw.
void InteSortChild::Paint(win::HDC target) {
    using namespace win;
    const int w = width, h = height;
    if (w <= 0 || h <= 0) return;
    HDC dc = CreateCompatibleDC(target);
    // The previous objects are kept so they can be put back before the DC is deleted; WM_SIZE and
    // FormResize may later delete the bitmap and font, which must not be selected in a DC then.
    HGDIOBJ oldBitmap = layout->bitmap ? SelectObject(dc, layout->bitmap) : nullptr;
    HGDIOBJ oldFont = layout->font ? SelectObject(dc, layout->font) : nullptr;
    const COLORREF back = UserColor(17) & 0xFFFFFF;
    // Flipping the 24 colour bits gives a contrasting frame and title: a black background yields
    // white.
    const COLORREF inverse = back ^ 0xFFFFFF;
    RECT all{0, 0, w, h};
    HBRUSH fill = CreateSolidBrush(back);
    FillRect(dc, &all, fill);
    DeleteObject(fill);
    HBRUSH frame = CreateSolidBrush(inverse);
    FrameRect(dc, &all, frame);
    const int rh = layout->rowHeight;
    RECT line{0, rh, w, rh + 1};
    FillRect(dc, &line, frame);
    DeleteObject(frame);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, inverse);
    InteSortText(dc, title.c_str(), RECT{0, 1, w, rh}, DT_CENTER | DT_SINGLELINE | DT_VCENTER);

    const int nameW = layout->nameWidth;
    // The space right of the name is split in half between price and value. With w = 300 and
    // nameWidth = 60, valueW is 236, the price ends at 178 and the value runs from there to 296.
    const int valueW = w - nameW - 4;
    const int priceRight = nameW + valueW * 20 / 40;
    const int fit = valueW * 20 / 40;
    auto fitted = [&](const char* text) -> const char* {
        SIZE s{};
        GetTextExtentPoint32A(dc, text, int(std::strlen(text)), &s);
        // Text too wide for its column becomes "*", since a clipped number would read as a
        // different one.
        return s.cx > fit ? "*" : text;
    };
    const int count = items.GetSize();
    for (int i = 0; i < layout->rows && i < count; ++i) {
        const ISCI& it = items[i];
        const int top = rh * (i + 1) + 2, bottom = top + rh;
        SetTextColor(dc, UserColor(47) & 0xFFFFFF);
        // One byte longer than the field and zeroed, so the name is terminated even when it fills
        // the field.
        char name[sizeof it.name + 1] = {};
        std::memcpy(name, it.name, sizeof it.name);
        InteSortText(dc, name, RECT{0, top, nameW, bottom}, DT_RIGHT | DT_TOP | DT_SINGLELINE);
        char text[64];
        if (it.lastPrice == 0) std::snprintf(text, sizeof text, "---");
        else std::snprintf(text, sizeof text, "%.2f", it.lastPrice);
        // The price colour comes from bits 0x80, 0x40 and 0x20, the value colour from 0x08, 0x04
        // and 0x02, tested in that order; with none set, colour 19 is used. FillPanel sets both
        // groups alike, for example 0x22 for colour 21 twice.
        const uint32_t f = it.colourFlags;
        SetTextColor(dc, UserColor((f & 0x80) ? 20 : (f & 0x40) ? 48 : (f & 0x20) ? 21 : 19) & 0xFFFFFF);
        InteSortText(dc, fitted(text), RECT{nameW, top, priceRight, bottom}, DT_RIGHT | DT_TOP | DT_SINGLELINE);
        const double v = it.value;
        // An exact comparison is enough, because ComputeValue hands the default through without
        // arithmetic.
        if (v == kInteSortLast || v == -kInteSortLast) {
            std::snprintf(text, sizeof text, "---");
        } else if (index == 2 || index == 5 || index == 7) {
            // Panels 2 and 5 show criterion 3 and panel 7 shows criterion 5; these ratios get a
            // third decimal.
            std::snprintf(text, sizeof text, "%.3f", v);
        } else if (index == 8) {
            std::snprintf(text, sizeof text, "%s", LargeNumberText(v).c_str());
        } else {
            std::snprintf(text, sizeof text, "%.2f", v);
        }
        SetTextColor(dc, UserColor((f & 0x08) ? 20 : (f & 0x04) ? 48 : (f & 0x02) ? 21 : 19) & 0xFFFFFF);
        InteSortText(dc, fitted(text), RECT{priceRight, top, w - 4, bottom}, DT_RIGHT | DT_TOP | DT_SINGLELINE);
    }
    // A negative selectedRow means the selection is in another panel.
    if (selectedRow >= 0) {
        const int top = (selectedRow + 1) * rh + 2;
        RECT sel{2, top, w - 2, top + rh - 1};
        HBRUSH selBrush = CreateSolidBrush(UserColor(26) & 0xFFFFFF);
        FrameRect(dc, &sel, selBrush);
        DeleteObject(selBrush);
    }
    BitBlt(target, 0, 0, w, h, dc, 0, 0, SRCCOPY);
    if (oldFont) SelectObject(dc, oldFont);
    if (oldBitmap) SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    // Tied to the top right panel alone, so painting the grid redraws the strip once rather than
    // nine times.
    if (index == 2 && owner) owner->DrawCommandStrip();
}

win::LRESULT InteSortChild::WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
    using namespace win;
    switch (message) {
    case WM_SIZE: {
        const int w = int(LOWORD(DWORD(lParam))), h = int(HIWORD(DWORD(lParam)));
        width = w;
        height = h;
        // bitmapSize packs the width into the low 16 bits and the height into the high 16.
        const int bw = int(layout->bitmapSize & 0xFFFF), bh = int(layout->bitmapSize >> 16);
        if (!layout->bitmap || w > bw || h > bh) {
            // The bitmap only grows, by the larger of each dimension, because it has to fit
            // whichever panel paints next: an existing 400 x 200 and a panel of 300 x 250 give 400
            // x 250.
            const int nw = layout->bitmap ? std::max(w, bw) : w, nh = layout->bitmap ? std::max(h, bh) : h;
            if (nw > 0 && nh > 0) {
                if (layout->bitmap) DeleteObject(layout->bitmap);
                HDC dc = GetDC();
                layout->bitmap = CreateCompatibleBitmap(dc, nw, nh);
                ReleaseDC(dc);
                // If creation failed the size becomes 0, and the next WM_SIZE tries again.
                layout->bitmapSize = layout->bitmap ? (uint32_t(nw) & 0xFFFF) | (uint32_t(nh) << 16) : 0;
            }
        }
        return 0;
    }
    case WM_ERASEBKGND:
        // Reported as erased, since Paint covers the full area; a separate erase would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        HDC dc = BeginPaint(window, &ps);
        if (dc) Paint(dc);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        // The cast to int16_t keeps the sign of the coordinate, so a negative y falls in row 0.
        if (owner) owner->PanelClicked(index, RowAt(int(int16_t(HIWORD(DWORD(lParam))))));
        return 0;
    case WM_LBUTTONDBLCLK:
        // The first click of the pair has already selected the row, so a posted Return key opens
        // its chart by the same path as the keyboard.
        if (owner && owner->HandleAllocated()) PostMessageA(owner->Handle(), WM_KEYDOWN, VK_RETURN, 0);
        return 0;
    default:
        return EWnd::WindowProc(message, wParam, lParam);
    }
}

// ---- the view ----------------------------------------------------------------------------------

TInteSort::TInteSort(TMultiViewMain* owningPage, VIEW_ATTR_15* attr, MVCDATA_17* data, EArray<VIEW_ATTR_15>* hist,
                     PaneNode* place)
    : TChildView(owningPage, attr, data, hist, place), chartAttr_(VIEW_ATTR_15::Zero{}) {
    InitAttributes(attr, kViewRanking);
    OnResize = vcl::Method(this, &TInteSort::FormResize);
    OnPaint = vcl::Method(this, &TInteSort::FormPaint);
    OnClose = vcl::Method(this, &TInteSort::FormClose);
    PopupMenu1 = new vcl::TPopupMenu(this);
    PopupMenu1->OnPopup = vcl::Method(this, &TInteSort::PopupMenu1Popup);
    NISS1 = new vcl::TMenuItem(PopupMenu1);
    NISS1->SetCaption("联动(&S)");
    NISS1->OnClick = vcl::Method(this, &TInteSort::NISS1Click);
    PopupMenu1->Items()->Add(NISS1);
    SetPopupMenu(PopupMenu1);

    contracts_ = static_cast<STKPTR*>(GuardedAllocBytes(sizeof(STKPTR) * kInteSortMaxContracts));
    values_ = static_cast<double*>(GuardedAllocBytes(sizeof(double) * kInteSortMaxContracts));
    const BLOCK* b = FindBlockById(BlockId());
    // Leaves the view without panels when the block is unknown or empty; FormResize and KeyDown
    // test panels_[0] for this case.
    if (!b || !b->members || b->memberCount == 0 || !contracts_ || !values_) return;
    CopyBlockContracts(*b);
    // Links the refresh chain 1 to 2 up to 5 to 6. Criterion 6 has no entry, which is how
    // OnSortReply knows that the round is over.
    for (int c = 1; c < 6; ++c) nextCriterion_[c] = c + 1;
    // Chooses titles and fields as a pair; the comparison is bounded by the field size, so the
    // identity needs no terminator.
    secondSet_ = std::strncmp(b->identity, kInteSortSpecialBlock, sizeof b->identity) == 0;
    for (int c = 1; c <= 6; ++c) criterionField_[c] = kInteSortFields[secondSet_ ? 1 : 0][c - 1];
    for (const InteSortPanelRow& row : kInteSortPanels)
        panelDefs_.push_back(SortChildAttr{secondSet_ ? row.second : row.first, row.criterion, row.direction});
    layout_ = InteSortLayout{};
    // The panels keep a pointer to layout_, so they see a new font or row height without being
    // told.
    for (int i = 0; i < 9; ++i) panels_[i] = new InteSortChild(this, panelDefs_[size_t(i)].title, i, &layout_);
    selectedPanel_ = 0;
    // Row 0 is selected before there are items; until a reply fills the panel, GetSelectedContract
    // and PagingContracts return false.
    panels_[0]->selectedRow = 0;
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
}

TInteSort::~TInteSort() { FreeResources(); }

void TInteSort::FreeResources() {
    // Reached from both FormClose and the destructor, so the flag makes the second call do
    // nothing.
    if (closed_) return;
    closed_ = true;
    // Panels go first: they point into layout_ and use its font and bitmap, which are released
    // below.
    for (InteSortChild*& p : panels_) {
        delete p;
        p = nullptr;
    }
    if (contracts_) GuardedFree(contracts_);
    if (values_) GuardedFree(values_);
    contracts_ = nullptr;
    values_ = nullptr;
    if (layout_.font) win::DeleteObject(layout_.font);
    if (layout_.bitmap) win::DeleteObject(layout_.bitmap);
    layout_ = InteSortLayout{};
}

void TInteSort::FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action) {
    TChildView::FormClose(Sender, Action);
    FreeResources();
    // caFree has the form freed after closing; the destructor then finds closed_ already set.
    Action = vcl::caFree;
}

// Keeps the block's own order in blockOrder_, from which OnSortReply restores the scratch array
// before each ranking. The count is capped to what contracts_ and values_ can hold: 40000 members
// give 32768.
void TInteSort::CopyBlockContracts(const BLOCK& b) {
    contractCount_ = std::min<int>(b.memberCount, kInteSortMaxContracts);
    blockOrder_.clear();
    blockOrder_.reserve(size_t(contractCount_));
    for (int i = 0; i < contractCount_; ++i) {
        const BLKSTKPTR& m = b.members[i];
        blockOrder_.emplace_back(uint8_t(m.marketIndex), m.categoryIndex, uint16_t(m.contractIndex));
    }
}

// Returns 0 for an unknown criterion, which RequestCriterion and OnSortReply take as a reason to
// stop.
int TInteSort::FieldOf(int criterion) const {
    auto it = criterionField_.find(criterion);
    return it == criterionField_.end() ? 0 : it->second;
}

// ---- the pane slots ------------------------------------------------------------------------------

int32_t TInteSort::UpdateQuote(int code, const STKPTR&, int32_t p1, intptr_t) {
    // Code 8 with p1 = 1 restarts the refresh chain. Code 1 carries a block id in p1, and the id
    // already shown is ignored to spare a needless round of requests.
    if (code == 8 && p1 == 1) RefreshAll();
    else if (code == 1 && p1 != BlockId()) SetBlock(p1);
    return 1;
}

// FormResize does nothing until the view has started, so activation runs it again; the first pass
// that gets through also requests the data.
void TInteSort::Activate() { FormResize(this); }

void TInteSort::ApplyColors() {
    for (InteSortChild* p : panels_)
        if (p) p->Redraw();
    if (commandStrip) {
        commandStrip->UpdateColors();
        commandStrip->Redraw();
    }
    Invalidate();
}

// Gathers the contracts listed in the panels; the set merges one that appears in several rankings.
// Without a hasMarketRight callback nothing is filtered out.
void TInteSort::CollectContracts(std::set<STKMS>& set) {
    const ReportServices& s = BoardServices();
    for (InteSortChild* p : panels_) {
        if (!p) continue;
        for (int i = 0; i < p->items.GetSize(); ++i) {
            const STKPTR& c = p->items[i].contract;
            if (s.hasMarketRight && !s.hasMarketRight(c.marketIndex, c.categoryIndex)) continue;
            set.insert(STKMS(c));
        }
    }
}

// Hands out the selected panel's contracts in ranking order with the selected row as the index, so
// paging follows the ranking. On false, out and index are left as they were.
bool TInteSort::PagingContracts(std::vector<STKPTR>& out, int32_t& index) {
    InteSortChild* p = Panel(selectedPanel_);
    if (!p || p->selectedRow < 0 || p->selectedRow >= p->items.GetSize()) return false;
    out.clear();
    for (int i = 0; i < p->items.GetSize(); ++i) out.push_back(p->items[i].contract);
    index = p->selectedRow;
    return true;
}

bool TInteSort::GetSelectedContract(STKPTR& out) const {
    InteSortChild* p = Panel(selectedPanel_);
    if (!p || p->selectedRow < 0 || p->selectedRow >= p->items.GetSize()) return false;
    out = p->items[p->selectedRow].contract;
    return true;
}

// ---- layout and painting ---------------------------------------------------------------------

void TInteSort::FormResize(vcl::TObject*) {
    using namespace win;
    // Until the view has started and has contracts, panels and a window, there is nothing to lay
    // out.
    if (!started || contractCount_ == 0 || !panels_[0] || !HandleAllocated()) return;
    RECT c{};
    GetClientRect(Handle(), &c);
    const int cw = c.right - c.left, ch = c.bottom - c.top;
    // The font follows the panel width within 15 to 25: a client width of 960 gives 316 * 0.0704 =
    // 22, while 600 gives 13, raised to 15.
    const int h = std::clamp(int((cw / 3 - 4) * 0.0704225352112676), 15, 25);
    if (h != fontHeight_ || !layout_.font) {
        if (layout_.font) DeleteObject(layout_.font);
        layout_.font = CreateFontA(h, 0, 0, 0, FW_THIN, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, "Arial");
        fontHeight_ = h;
        // A sample name measured in the new font sets the row height and name column, so both
        // change only together with the font.
        const SIZE s = panels_[0]->GetTextExtent(secondSet_ ? "黄豆一号1501" : "上证指数", nullptr, layout_.font);
        layout_.rowHeight = s.cy + 1;
        layout_.nameWidth = s.cx + 4;
    }
    // At least 1, as it is a divisor below. One row per panel goes to the title: ch = 600 and rh =
    // 20 give (600 - 60) / 60 = 9 rows.
    const int rh = std::max(1, layout_.rowHeight);
    // At least one row, so that the selection always has a place.
    layout_.rows = std::max(1, (ch - 3 * rh) / (3 * rh));
    // The first layout starts the data flow. Later ones ask again only above 20 rows, because
    // OnSortReply ranks at least 20 contracts where the block has them, enough for any smaller
    // panel.
    if (!rowsInitialised_ || layout_.rows > 20) {
        rowsInitialised_ = true;
        RefreshAll();
    }
    if (InteSortChild* p = Panel(selectedPanel_); p && p->selectedRow >= layout_.rows) p->selectedRow = layout_.rows - 1;
    // Whole division can leave up to two pixels free at the right and bottom, which FormPaint's
    // background covers. The windows move without repainting and are redrawn together afterwards,
    // once their WM_SIZE has updated sizes and bitmap.
    for (int i = 0; i < 9; ++i)
        MoveWindow(panels_[i]->GetHandle(), (cw / 3) * (i % 3), (ch / 3) * (i / 3), cw / 3, ch / 3, FALSE);
    for (InteSortChild* p : panels_) p->Redraw();
    Invalidate();
}

void TInteSort::FormPaint(vcl::TObject*) {
    win::HDC dc = Canvas()->Handle();
    win::RECT client{};
    win::GetClientRect(Handle(), &client);
    win::HBRUSH fill = win::CreateSolidBrush(UserColor(1) & 0xFFFFFF);
    win::FillRect(dc, &client, fill);
    win::DeleteObject(fill);
}

void TInteSort::DrawCommandStrip() {
    if (commandStrip) commandStrip->Redraw();
}

// ---- the refresh chain -----------------------------------------------------------------------

void TInteSort::RefreshAll() {
    const ReportServices& s = BoardServices();
    // Sends just the first request; the other criteria follow from OnSortReply, one per reply.
    if (s.infoClientExists && s.infoClientExists()) RequestCriterion(1, BlockId());
}

// Sends one request in either of two forms: the special block goes as an explicit list of
// contracts, a market block as its id. When a check fails nothing is sent, and the chain ends
// there.
void TInteSort::RequestCriterion(int criterion, int blockId) {
    const int field = FieldOf(criterion);
    const ReportServices& s = BoardServices();
    if (field == 0 || !s.requestSortData) return;
    ReportSortRequest r;
    r.sequence = uint32_t(criterion);
    r.field = field;
    r.requestTag = uint32_t(requestTag);
    r.mode = 0;
    const BLOCK* special = FindBlockByIdentity(kInteSortSpecialBlock);
    if (special && special->inUse && special->id == blockId) {
        for (const STKPTR& c : blockOrder_) {
            const IDS* ids = GetNameRecord(c);
            // The category for the rights check comes from the name record, so a contract without
            // one is left out.
            if (!ids) continue;
            if (s.hasMarketRight && !s.hasMarketRight(c.marketIndex, ids->category)) continue;
            r.items.emplace_back(c.marketIndex, uint8_t(0), c.contractIndex);
        }
        if (r.items.empty()) return;
        // Holds the number of items here but the block id in the other form. blockOrder_ has at
        // most 32768 entries, so the count fits 16 bits.
        r.countOrBlock = uint16_t(r.items.size());
        s.requestSortData(r);
        return;
    }
    // A market block goes by its id; the client encodes only market blocks (types 1 and 2).
    const BLOCK* b = blockId >= 0 ? FindBlockById(uint16_t(blockId)) : nullptr;
    uint8_t type = 0, market = 0, category = 0;
    if (!b || !GetBlockSortSource(uint16_t(blockId), &type, &market, &category)) return;
    if (type != 1 && type != 2) return;
    if (s.hasMarketRight && !s.hasMarketRight(market, category)) return;
    r.countOrBlock = uint16_t(blockId);
    s.requestSortData(r);
}

void TInteSort::SetBlock(int blockId) {
    // Checked before the cast, which would turn 65537 into block 1. The remaining checks also run
    // before any change, so a bad id leaves the current block in place.
    if (blockId < 0 || blockId > 0xFFFF) return;
    const BLOCK* b = FindBlockById(uint16_t(blockId));
    if (!b || !b->inUse || !b->members || b->memberCount == 0) return;
    viewAttr.tabBlocks[0] = uint16_t(blockId);
    CopyBlockContracts(*b);
    RefreshAll();
}

// Size of one reply record, including the 4 bytes of market id and contract number. 12 adds two
// 32-bit values or one double, 16 adds three 32-bit values and 20 adds two doubles. 0 marks a
// field that cannot be read.
int TInteSort::RecordSize(int field) {
    switch (field) {
    case 8: case 11: case 21: case 89: case 90: return 12;
    case 12: return 16;
    case 13: case 20: return 20;
    default: return 0;
    }
}

// The value of a contract with no usable data. For fields 11, 12, 89 and 90 the sign depends on
// the direction, -1e15 for direction 1 and 1e15 otherwise, so such contracts rank last either way.
// Field 13 falls back to a neutral ratio of 1.
double TInteSort::DefaultValue(int field, int direction) {
    switch (field) {
    case 11: case 12: case 89: case 90: return direction == 1 ? -kInteSortLast : kInteSortLast;
    case 13: return 1.0;
    default: return 0;
    }
}

REALDATA* TInteSort::GetRealData(const STKPTR& c) { return GetRealRecord(c); }

// Starts from the default and replaces it only when a branch has usable input and a finite result.
// The record must hold RecordSize(field) bytes; the smallest size, 12, covers the two values read
// up front for every field.
double TInteSort::ComputeValue(int field, int direction, const uint8_t* rec, const STKPTR& c) {
    double v = DefaultValue(field, direction);
    double x = v;
    bool set = false;
    const int32_t a = InteSortGet32(rec + 4), b = InteSortGet32(rec + 8);
    switch (field) {
    // The amount in money, as the board's 成交金额 holds it: the panel shows it in 万, 亿 and
    // 万亿 by the same rule (a value scaled to 万 first would read 298.35万 for 298 亿).
    case 8: x = InteSortGetDouble(rec + 4); set = true; break;
    case 11:
        // Percentage change from b to a: 1050 against 1000 gives 5. A zero on either side counts
        // as no data.
        if (a != 0 && b != 0 && InteSortV(b) != 0) {
            x = (InteSortV(a) - InteSortV(b)) * 100 / InteSortV(b);
            set = true;
            // Fills gaps in the shared quote record. Only fields still at zero are written, so a
            // price already received is not replaced, and FillPanel can then use them for price
            // and colour.
            if (REALDATA* real = GetRealData(c)) {
                if (real->lastPrice == 0 && InteSortV(a) != 0) real->lastPrice = int32_t(InteSortV(a));
                if (real->prevSettlement == 0) real->prevSettlement = int32_t(InteSortV(b));
            }
        }
        break;
    case 12: {
        const int32_t r = InteSortGet32(rec + 12);
        // The range a - b as a percentage of the third value: 1100, 1000 and 1000 give 10.
        if (a != 0 && b != 0 && r != 0 && InteSortV(r) != 0) {
            x = (InteSortV(a) - InteSortV(b)) * 100 / InteSortV(r);
            set = true;
        }
        break;
    }
    case 13: {
        const double vol = InteSortGetDouble(rec + 4), avg = InteSortGetDouble(rec + 12);
        const TMarketData* m = FindMarket(c.marketIndex);
        const IDS* ids = GetNameRecord(c);
        const CATEGORYINFO* ci = m && ids ? m->GetCategoryInfo(ids) : nullptr;
        // Scales the volume so far to a full session and compares it with the average: 240
        // minutes, volume 5000, average 10000 and 119 elapsed give 240 * 5000 / 10000 / 120 = 1.
        // The + 1 avoids dividing by zero in the first minute, and the bounds reject unusable
        // averages.
        if (ci && avg > 0.01 && avg < 1e8) {
            x = double(ci->totalMinutes) * vol / avg / (ci->elapsedMinutes + 1);
            set = true;
        }
        break;
    }
    case 20: {
        const double bid = InteSortGetDouble(rec + 4), ask = InteSortGetDouble(rec + 12);
        // The difference as a share of the total: 300 against 100 gives 50. With both sides empty
        // the default of 0 stays.
        if (bid + ask != 0) {
            x = (bid - ask) * 100 / (bid + ask);
            set = true;
        }
        break;
    }
    case 21:
        if (InteSortV(b) != 0) {
            x = (InteSortV(a) - InteSortV(b)) * 100 / InteSortV(b);
            set = true;
        }
        break;
    case 89: x = InteSortGetDouble(rec + 4); set = true; break;
    case 90: {
        const TMarketData* m = FindMarket(c.marketIndex);
        // An unknown market becomes -1, which matches none of the accepted types, so the default
        // stays.
        const int type = m ? m->marketInfo.marketType : -1;
        if ((type == 1 || type == 4 || type == 5) && InteSortV(b) != 0) {
            x = InteSortV(a) / InteSortV(b);
            set = true;
        }
        break;
    }
    default: break;
    }
    // Doubles come straight from the reply and may be infinite or not a number; the latter would
    // upset the comparisons of a ranking.
    if (set && std::isfinite(x)) v = x;
    return v;
}

int TInteSort::ReadSortRecords(const std::string& data, int field, int direction) {
    return ReadSortReply(data, field, direction, contracts_, contractCount_, values_);
}

// Matches records to contracts by key, since the reply's order need not be that of the list.
// values runs parallel to contracts and must have room for n entries. Returns the number of
// records read, including those that matched nothing.
int TInteSort::ReadSortReply(const std::string& data, int field, int direction, const STKPTR* contracts, int n,
                             double* values) {
    n = std::clamp(n, 0, kInteSortMaxContracts);
    // Filled first, so a contract the reply does not mention keeps its default.
    for (int i = 0; i < n; ++i) values[i] = DefaultValue(field, direction);
    const int size = RecordSize(field);
    if (size == 0) return 0;
    std::unordered_map<uint32_t, int> position;
    position.reserve(size_t(n) * 2);
    // emplace keeps the first position when a contract is listed twice; the later one stays at the
    // default.
    for (int i = 0; i < n; ++i) position.emplace(InteSortKey(contracts[i].marketIndex, contracts[i].contractIndex), i);
    const auto* p = reinterpret_cast<const uint8_t*>(data.data());
    int read = 0;
    // An incomplete record at the end is ignored: 30 bytes at size 12 give two records.
    for (size_t at = 0; at + size_t(size) <= data.size() && read < kInteSortMaxContracts; at += size_t(size), ++read) {
        const uint8_t* rec = p + at;
        const uint16_t marketId = InteSortGet16(rec), contract = InteSortGet16(rec + 2);
        // Records carry the market's id while the list uses local indexes, so it is translated
        // first; 255 means no such market.
        const uint8_t market = FindMarketIndex(marketId);
        auto it = position.find(InteSortKey(market, contract));
        if (market == 255 || it == position.end()) continue;
        values[it->second] = ComputeValue(field, direction, rec, contracts[it->second]);
    }
    return read;
}

// Returns null where a criterion has no panel for the direction, as with criteria 4 to 6 and
// direction 0.
InteSortChild* TInteSort::FindPanel(int criterion, int direction) {
    for (size_t i = 0; i < panelDefs_.size() && i < 9; ++i)
        if (panelDefs_[i].criterion == criterion && panelDefs_[i].direction == direction) return panels_[i];
    return nullptr;
}

void TInteSort::OnSortReply(int criterion, const std::string& path) {
    const BLOCK* b = FindBlockById(BlockId());
    if (!b || !b->members || b->memberCount == 0 || contractCount_ == 0 || !contracts_ || !values_) return;
    const int field = FieldOf(criterion);
    if (field == 0) return;
    std::string data;
    // The largest reply accepted is one record for each possible contract, at 20 bytes 655360 in
    // total.
    const uint32_t cap = uint32_t(RecordSize(field)) * kInteSortMaxContracts;
    if (cap == 0 || !ReadWholeFile(path, data, cap)) return;
    const int n = contractCount_;
    // Ranks at least 20 where the block has them, so that a taller window can show more rows
    // without a new request: 3000 contracts and 9 rows give 20, a block of 12 gives 12.
    const int ranked = std::min(n, std::max(layout_.rows, 20));
    for (int direction : {1, 0}) {
        InteSortChild* panel = FindPanel(criterion, direction);
        if (!panel) continue;
        // Each direction starts over from the block's order, because the selection rearranges
        // contracts_ and values_ together and the defaults differ by direction.
        std::copy(blockOrder_.begin(), blockOrder_.end(), contracts_);
        ReadSortRecords(data, field, direction);
        SelectTopContractsByKeys(contracts_, values_, n, ranked, direction == 1);
        FillPanel(panel, ranked);
    }
    auto next = nextCriterion_.find(criterion);
    if (next != nextCriterion_.end()) {
        RequestCriterion(next->second, BlockId());
    } else if (PageMainWindow* m = GetPageMainWindow()) {
        // Sent after the last criterion, when the set of listed contracts has settled; posting
        // lets this message finish first.
        win::PostMessageA(m->MainHandle(), UM_UPDATE_SUBSCRIPTION, 0, 0);
    }
}

// Copies the first count entries of the scratch arrays into the panel, so it has to run right
// after the selection and before the next direction overwrites them. Contracts without a name or
// quote record are skipped, so an item's row can be lower than its rank.
void TInteSort::FillPanel(InteSortChild* panel, int count) {
    panel->items.Clear();
    for (int i = 0; i < count && i < contractCount_; ++i) {
        const STKPTR& c = contracts_[i];
        const IDS* ids = GetNameRecord(c);
        const REALDATA* real = GetRealData(c);
        if (!ids || !real) continue;
        ISCI item{};
        std::memcpy(item.name, ids->name, sizeof item.name);
        item.name[sizeof item.name - 1] = 0;
        double last = 0;
        if (GetQuoteFieldValue(c, 6, &last)) {
            item.lastPrice = last;
            // With a previous settlement of 1000, a last price of 1010 gives 0x22, 1000 gives 0x88
            // and 990 gives 0.
            item.colourFlags = real->prevSettlement < real->lastPrice ? 0x22u
                               : real->prevSettlement == real->lastPrice ? 0x88u : 0u;
        } else {
            // Zero is what Paint shows as "---", and 0x44 selects colour 48 for both columns.
            item.lastPrice = 0;
            item.colourFlags = 0x44;
        }
        item.value = values_[i];
        item.contract = c;
        panel->items.Add(item);
    }
    // The view's contract follows the item now at the selected row.
    if (panel == Panel(selectedPanel_) && panel->selectedRow >= 0 && panel->selectedRow < panel->items.GetSize())
        viewAttr.contract = StkRaw::From(panel->items[panel->selectedRow].contract);
    panel->Redraw();
}

// ---- input -----------------------------------------------------------------------------------------

void TInteSort::GiveOrderContract() {
    InteSortChild* p = Panel(selectedPanel_);
    // A row can be selected without an item in it; the previous contract then stays in force.
    if (!p || p->selectedRow < 0 || p->selectedRow >= p->items.GetSize()) return;
    viewAttr.contract = StkRaw::From(p->items[p->selectedRow].contract);
    if (PageMainWindow* m = GetPageMainWindow()) m->SetOrderContract(p->items[p->selectedRow].contract, 1, nullptr);
}

void TInteSort::PanelClicked(int index, int row) {
    MakeActive();
    InteSortChild* p = Panel(index);
    if (!p) return;
    // One panel at a time holds the selection, so the old one is cleared and redrawn before the
    // new index is stored.
    if (selectedPanel_ != index) {
        if (InteSortChild* old = Panel(selectedPanel_)) {
            old->selectedRow = -1;
            old->Redraw();
        }
        selectedPanel_ = index;
    }
    p->selectedRow = row;
    p->Redraw();
    GiveOrderContract();
}

void TInteSort::PostOpenChart() {
    InteSortChild* p = Panel(selectedPanel_);
    if (!p || p->selectedRow < 0 || p->selectedRow >= p->items.GetSize()) return;
    const ReportServices& s = BoardServices();
    const int kind = s.trendFirst && s.trendFirst() ? kViewTrend : kViewKLine;
    // Defaults go in first, since the kind, contract and block set below have to override them.
    FillDefaultViewAttr(kind, chartAttr_);
    chartAttr_.kind = int16_t(kind);
    chartAttr_.contract = StkRaw::From(p->items[p->selectedRow].contract);
    chartAttr_.currentBlock = BlockId();
    if (!s.postOpenView) return;
    auto* heap = new VIEW_ATTR_15(chartAttr_);
    // On success the receiver owns the copy; on refusal it is freed here.
    if (!s.postOpenView(heap)) delete heap;
}

void TInteSort::KeyDown(win::WORD key) {
    if (!panels_[0]) return;
    InteSortChild* p = Panel(selectedPanel_);
    const int r = p->selectedRow;
    const int rows = std::max(1, layout_.rows);
    // Clears and redraws the panel being left; the new one is redrawn at the end of KeyDown.
    auto move = [&](int to, int row) {
        p->selectedRow = -1;
        p->Redraw();
        selectedPanel_ = to;
        panels_[to]->selectedRow = row;
    };
    const int sp = selectedPanel_;
    switch (key) {
    case win::VK_RETURN:
        if (r >= 0 && r < p->items.GetSize()) PostOpenChart();
        return;
    // Left and right wrap within a row of the grid and keep the row number: left from panel 3 goes
    // to 5, right from 5 to 3.
    case win::VK_LEFT: move(sp % 3 == 0 ? sp + 2 : sp - 1, r); break;
    case win::VK_RIGHT: move((sp + 1) % 3 == 0 ? sp - 2 : sp + 1, r); break;
    case win::VK_UP:
        // Past the top row the selection enters the panel above at its last row, wrapping in the
        // column: from panel 1 to 7.
        if (r <= 0) move(sp > 2 ? sp - 3 : sp + 6, rows - 1);
        else p->selectedRow = r - 1;
        break;
    case win::VK_DOWN:
        // The mirror case enters the panel below at its first row: from panel 7 to 1.
        if (r >= rows - 1) move(sp < 6 ? sp + 3 : sp - 6, 0);
        else p->selectedRow = r + 1;
        break;
    // Other keys return here, so they neither redraw nor send the contract again.
    default: return;
    }
    panels_[selectedPanel_]->Redraw();
    GiveOrderContract();
}

// The check mark is brought up to date as the menu opens, so changes to linked made elsewhere show
// too.
void TInteSort::PopupMenu1Popup(vcl::TObject*) { NISS1->SetChecked(linked != 0); }

void TInteSort::NISS1Click(vcl::TObject*) {
    const bool was = linked != 0;
    linked = was ? 0 : 1;
    // The pane's own copy of the flag is kept in step. The shell is told only when linking is
    // switched off.
    if (paneData) paneData->linkFlag = linked;
    if (was && BoardServices().uncheckLinkItem) BoardServices().uncheckLinkItem();
}

void TInteSort::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case UM_SORT_REPLY: {
        // The low 16 bits of WParam identify the result file and LParam is the criterion.
        const std::string path = SortResultPath(unsigned(m.WParam & 0xFFFF));
        OnSortReply(int(m.LParam), path);
        // Deleted after OnSortReply has read it into memory, and also when that method returned
        // early, so result files do not pile up.
        win::DeleteFileA(path.c_str());
        m.Result = 0;
        return;
    }
    case win::WM_KEYDOWN: {
        const win::WORD key = win::WORD(m.WParam);
        if (key == win::VK_ESCAPE) {
            // Posted rather than sent, so this handler finishes before the page acts on the view
            // passed along.
            if (page && page->HandleAllocated())
                win::PostMessageA(page->Handle(), UM_VIEW_BACK, 0, reinterpret_cast<win::LPARAM>(this));
        } else {
            KeyDown(key);
        }
        break;
    }
    default:
        break;
    }
    TChildView::WndProc(m);
}
