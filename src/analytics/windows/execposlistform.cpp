/*
 * Turns the trade session's exercisable positions into rows of text and draws them in an
 * owner-drawn list. FormShow lets Build compute every row afresh and Fill copy the texts into list
 * items; a pushed quote then goes through UpdateRows to Update, which rewrites the money cells
 * alone, and changed texts are copied on to the items. Store, row and list item are tied together
 * by the position's index in the store, so the store must keep its order between a Build and the
 * updates after it.
 */
#include "analytics/windows/execposlistform.h"

#include <cstdio>

#include "analytics/calccenter.h"
#include "analytics/commoncalculator.h"
#include "analytics/optionscalculator.h"
#include "marketdata/marketclock.h"
#include "orderentry/orderentry.h"
#include "trade/tradesession.h"
#include "win/gdi.h"

namespace {

// The order here is the cell index used by Build, FillPrices, FillValue, UpdateRows and the paint
// code, so moving a column means changing them too. A width of 0 hides a column: its cell is still
// computed, but the paint code skips it.
constexpr struct {
    const char* caption;
    int width;
} kColumns[kExecPosColumns] = {
    {"合约", 120},     {"方向", 37}, {"属性", 37},   {"持仓", 42},     {"可用", 42},
    {"开仓均价", 60},  {"持仓均价", 0}, {"浮动盈亏", 90}, {"持仓盈亏", 0}, {"投保", 36},
    {"类型", 36},      {"到期日", 84}, {"到期天数", 60}, {"价值", 84},
};

CommonCalculator* Common() { return CalcCenter::GetInstance()->GetCommon(); }
OptionsCalculator* Options() { return CalcCenter::GetInstance()->GetOptions(); }

STKPTR StkOf(TradeHandle h) { return STKPTR(h.market, h.category, h.contract); }
bool SameHandle(TradeHandle a, const STKPTR& k) {
    return a.market == k.marketIndex && a.category == k.categoryIndex && a.contract == k.contractIndex;
}

std::string Tidied(const char* format, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return Common()->TrimZeros(buf);
}

std::string Int(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%i", v);
    return buf;
}

// Divisor from raw integer prices to real ones; a missing name record or a zero scale gives 1, so
// the division in FillPrices cannot be by zero.
double Scale(const STKPTR& k) {
    const IDS* ids = GetNameRecord(k);
    return ids && ids->priceScale ? static_cast<double>(ids->priceScale) : 1.0;
}

// The time of day is cleared so that the days to expiry are counted between dates. An unknown
// market yields an empty date.
PACKED_DATETIME TradingDayOf(unsigned market) {
    TMarketData* m = FindMarket(market);
    if (!m) return PACKED_DATETIME{};
    CDateTime d = GetTradingDay(*m);
    d.ClearTime();
    return d.ToPacked();
}

}  // namespace

// Any code other than '2' and '3', an unset one included, reads as speculation.
const char* ExecPosRows::HedgeText(char hedge) {
    return hedge == '2' ? "套利" : hedge == '3' ? "保值" : "投机";
}

const char* ExecPosRows::ExerciseStyleText(int style) {
    switch (style) {
    case 0: return "欧式";
    case 1: return "美式";
    case 2: return "百慕大";
    default: return "";
    }
}

// Columns 7 and 8 from the current raw price `reference` (last or the fallback); both empty
// when last and fallback are 0.
void ExecPosRows::FillPrices(ExecPosRow& row, const InvestorPosition_Lite& p, const CContractInfo* c, int32_t last,
                             int32_t reference, bool sign) {
    auto& cells = row.cells;
    const CommonCalculator* common = Common();
    last = common->ValueOrZero(last);
    reference = common->ValueOrZero(reference);
    const int32_t raw = last ? last : reference;
    if (!raw) {
        cells[7].clear(), cells[8].clear();
        return;
    }
    // Example: a raw 52000 at scale 1000 is C = 52; two lots opened at 50 with multiplier 10 give
    // (52 - 50) * 2 * 10 = 40. The sign turns only when the caller asks for it and the direction
    // is '3'.
    const double C = raw / Scale(StkOf(c->Handle));
    const double s = sign && p.PosiDirection == '3' ? -1.0 : 1.0;
    const double volume = p.Volume, M = c->Multiplier;
    cells[7] = Tidied("%.2f", s * (C - p.OpenPrice) * volume * M);
    cells[8] = p.HoldingPrice == 0 ? std::string() : Tidied("%.2f", s * (C - p.HoldingPrice) * volume * M);
}

// When the calculator has no value the cell keeps its text: empty during a build, the former value
// during an update.
void ExecPosRows::FillValue(ExecPosRow& row, const InvestorPosition_Lite& p) {
    double v = 0;
    if (Options()->GetSignedIntrinsicValue(StkOf(p.Handle), v)) row.cells[13] = Tidied("%.2f", p.Volume * v);
}

// Searches by store index, not by row number, since Build leaves out positions: with the second of
// three skipped, the rows carry 0 and 2. Null means the position has no row; the pointer lasts
// until the next Build.
ExecPosRow* ExecPosRows::RowOf(int position) {
    for (ExecPosRow& r : rows_)
        if (r.position == position) return &r;
    return nullptr;
}

void ExecPosRows::Build() {
    rows_.clear();
    const auto& store = session_.positions;
    for (int i = 0; i < static_cast<int>(store.GetSize()); ++i) {
        const InvestorPosition_Lite& p = store[i];
        if (!IsPositionExercisable(&p)) continue;
        ExecPosRow row;
        row.position = i;
        auto& cells = row.cells;
        cells[0] = FieldText(p.InstrumentID);
        // The paint code knows a buy by the first character of this cell. The sell text starts
        // with a full-width space and an unknown direction is empty, and both are drawn in the
        // other colour.
        cells[1] = p.PosiDirection == '2' ? "买　" : p.PosiDirection == '3' ? "　卖" : "";
        cells[2] = p.Part == 0 ? "-" : p.Part == 2 ? "今仓" : "昨仓";
        cells[3] = Int(p.Volume);
        cells[4] = Int(p.Volume - p.FrozenVolume);
        const CContractInfo* c = session_.FindTradeContract(p.InstrumentID);
        // Without a contract record, a whole lot and a known direction, the price and profit cells
        // stay empty; the value in column 13 is filled regardless, further down.
        if (c && p.Volume >= 1 && (p.PosiDirection == '2' || p.PosiDirection == '3')) {
            cells[5] = Tidied("%.3f", p.OpenPrice);
            // A holding price of 0 counts as not known, here and in FillPrices, so both holding
            // columns stay empty together.
            cells[6] = p.HoldingPrice == 0 ? std::string() : Tidied("%.3f", p.HoldingPrice);
            const REALDATA* q = GetRealRecord(StkOf(c->Handle));
            if (q) FillPrices(row, p, c, q->lastPrice, q->prevSettlement, true);
        }
        cells[9] = HedgeText(p.HedgeFlag);
        const STKPTR k = StkOf(p.Handle);
        // Stays outside the known styles until the calculator sets it; without a style the cell is
        // empty.
        int style = -1;
        if (Options()->GetExerciseStyle(k, style)) cells[10] = ExerciseStyleText(style);
        PACKED_DATETIME expiry{};
        if (Options()->GetExpiryDate(k, expiry)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", static_cast<int>(expiry.year), static_cast<int>(expiry.month),
                          static_cast<int>(expiry.day));
            cells[11] = buf;
            // An expiry before the trading day gives a negative count and an empty cell; expiry on
            // the day itself shows 0.
            const int days = Common()->DaysBetweenPacked(TradingDayOf(p.Handle.market), expiry);
            if (days >= 0) cells[12] = Int(days);
        }
        FillValue(row, p);
        rows_.push_back(std::move(row));
    }
}

// A quote of an option on its exercise day rewrites columns 7, 8 and 13 of its own positions; a
// quote of an underlying rewrites column 13 of the positions whose options rest on it. Quotes of
// other contracts leave before the store is walked.
bool ExecPosRows::Update(const STKPTR& k, const REALDATA& q) {
    OptionsCalculator* calc = Options();
    // The market index is checked against the table before the trading day is read through it.
    const bool exercisableOption =
        calc->IsOption(k) && k.marketIndex < g_MarketCount && g_Markets[k.marketIndex] &&
        calc->IsExerciseDay(k, GetTradingDay(*g_Markets[k.marketIndex]));
    if (!exercisableOption && !calc->IsUnderlying(k)) return false;
    bool changed = false;
    const auto& store = session_.positions;
    for (int i = 0; i < static_cast<int>(store.GetSize()); ++i) {
        const InvestorPosition_Lite& p = store[i];
        // Positions in other contracts, and empty ones, can only be concerned through their
        // underlying. The quote is not handed to FillValue, which asks the calculator by the
        // position's own handle.
        if (!SameHandle(p.Handle, k) || p.Volume <= 0) {
            const IDS* u = calc->GetUnderlying(StkOf(p.Handle));
            if (!u) continue;
            const STKPTR us(u);
            if (us.marketIndex != k.marketIndex || us.contractIndex != k.contractIndex ||
                us.categoryIndex != k.categoryIndex)
                continue;
            if (ExecPosRow* row = RowOf(i)) {
                const std::string before = row->cells[13];
                FillValue(*row, p);
                changed |= before != row->cells[13];
            }
            continue;
        }
        // Found by handle here, whereas Build looks the contract up by instrument code. FillPrices
        // needs it for the multiplier and the price scale.
        const CContractInfo* c = nullptr;
        for (int j = 0; j < session_.contractCount && !c; ++j)
            if (SameHandle(session_.contracts[j].Handle, k)) c = &session_.contracts[j];
        ExecPosRow* row = RowOf(i);
        if (!c || !row) continue;
        // A copy of the cells, so that a quote which leaves each text as it was reports no change
        // and the window is left alone.
        const auto before = row->cells;
        // A pushed quote without a trade is priced from its previous close (the build used the
        // previous settlement).
        FillPrices(*row, p, c, q.lastPrice, q.prevClose, false);
        FillValue(*row, p);
        changed |= before != row->cells;
    }
    return changed;
}

// ---- the dialog ------------------------------------------------------------------------------

TExecPosListDlg::TExecPosListDlg(vcl::TComponent* owner, const TradeSession& session)
    : vcl::TForm(owner), rows_(session) {
    SetCaption(kExecPosCaption);
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(761);
    SetClientHeight(211);
    XPListView6 = new zqctl::TXPListView(this);
    XPListView6->SetParent(this);
    XPListView6->SetBounds(8, 8, 745, 161);
    XPListView6->SetViewStyle(vcl::vsReport);
    XPListView6->ReadOnly = true;
    XPListView6->SetRowSelect(true);
    XPListView6->SetMultiSelect(true);
    XPListView6->SetHideSelection(false);
    for (const auto& c : kColumns) {
        vcl::TListColumn* col = XPListView6->Columns()->Add();
        col->SetCaption(c.caption);
        col->SetWidth(c.width);
    }
    // The handler paints the complete row, sub-items included, because the cells of one row differ
    // in colour.
    XPListView6->OnCustomDrawItem = [this](vcl::TCustomListView* s, vcl::TListItem* it, vcl::TCustomDrawState st,
                                           bool& dd) { XPListView6CustomDrawItem(s, it, st, dd); };
    XPButton1 = new zqctl::TXPButton(this);
    XPButton1->SetParent(this);
    XPButton1->SetBounds(343, 176, 75, 25);
    XPButton1->SetCaption("确定");
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    OnShow = [this](vcl::TObject* s) { FormShow(s); };
}

TExecPosListDlg::~TExecPosListDlg() = default;

// The item's Data holds the store index, by which UpdateRows finds the row again. Column 0 is the
// caption, so column c lives in sub-item c - 1.
void TExecPosListDlg::Fill() {
    vcl::TListItems* items = XPListView6->Items();
    items->BeginUpdate();
    items->Clear();
    for (const ExecPosRow& r : rows_.Rows()) {
        vcl::TListItem* it = items->Add();
        it->Data = r.position;
        it->SetCaption(r.cells[0]);
        for (int c = 1; c < kExecPosColumns; ++c) it->SubItems()->Add(r.cells[c]);
    }
    items->EndUpdate();
}

// Rows are rebuilt at each showing, so positions changed while the dialog was hidden are taken in.
void TExecPosListDlg::FormShow(vcl::TObject*) {
    rows_.Build();
    Fill();
    if (XPButton1->CanFocus()) XPButton1->SetFocus();
}

// Compares before writing, so unchanged cells are not set again. The three columns are the ones
// Update can change; a new money column must be added in both places.
void TExecPosListDlg::UpdateRows(const STKPTR& contract, const REALDATA* real) {
    if (!real || !rows_.Update(contract, *real)) return;
    vcl::TListItems* items = XPListView6->Items();
    for (int i = 0; i < items->Count(); ++i) {
        vcl::TListItem* it = items->Item(i);
        for (const ExecPosRow& r : rows_.Rows()) {
            if (r.position != it->Data) continue;
            for (int c : {7, 8, 13})
                if (it->SubItems()->Strings(c - 1) != r.cells[c]) it->SubItems()->SetStrings(c - 1, r.cells[c]);
        }
    }
}

void TExecPosListDlg::XPButton1Click(vcl::TObject*) { ModalResult = vcl::mrCancel; }

void TExecPosListDlg::XPListView6CustomDrawItem(vcl::TCustomListView* Sender, vcl::TListItem* Item,
                                                vcl::TCustomDrawState State, bool& DefaultDraw) {
    // Set before the early return, so the list does not draw its own text even when there is no
    // canvas or item.
    DefaultDraw = false;
    vcl::TCanvas* canvas = Sender->Canvas();
    const win::HDC dc = canvas->Handle();
    if (!dc || !Item) return;
    const bool focused = Sender->Focused();
    const bool selected = State.Contains(vcl::cdsSelected);
    const vcl::TRect bounds = Item->DisplayRect(vcl::drBounds);
    vcl::TColor back = selected ? (focused ? vcl::clHighlight : vcl::clBtnFace)
                                : (Item->Index() % 2 ? vcl::TColor(win::RGB(245, 245, 245)) : vcl::clWhite);
    canvas->Brush()->SetColor(back);
    canvas->FillRect(bounds);
    const vcl::TColor text =
        selected ? (focused ? vcl::clHighlightText : vcl::clWindowText) : XPListView6->Font()->Color();
    // On the focused selection the cells keep the highlight text colour, as red, green or blue
    // would be hard to read on that background.
    const bool colour = !(selected && focused);
    win::SetBkMode(dc, win::TRANSPARENT);
    int x = bounds.Left;
    for (int c = 0; c < kExecPosColumns && c < Sender->Columns()->Count(); ++c) {
        vcl::TListColumn* col = Sender->Column(c);
        const int w = col->Width();
        // Hidden columns are passed over without moving x, so the next visible column joins the
        // previous one.
        if (w <= 0) continue;
        const std::string cell = c == 0 ? std::string(Item->Caption()) : std::string(Item->SubItems()->Strings(c - 1));
        vcl::TColor tc = text;
        if (colour) {
            if (c == 1) tc = cell.rfind("买", 0) == 0 ? vcl::TColor(win::RGB(255, 0, 0)) : vcl::TColor(win::RGB(0, 127, 0));
            if (c == 2)
                tc = cell.rfind("昨", 0) == 0   ? vcl::TColor(win::RGB(210, 0, 210))
                     : cell.rfind("今", 0) == 0 ? vcl::TColor(win::RGB(0, 0, 255))
                                                 : vcl::clBlack;
            // The colour comes from the text: a leading minus is drawn green and anything else
            // red, zero included.
            if (c == 7 || c == 8 || c == 13)
                tc = cell.rfind("-", 0) == 0 ? vcl::TColor(win::RGB(0, 127, 0)) : vcl::TColor(win::RGB(255, 0, 0));
        }
        win::SetTextColor(dc, vcl::ColorToRGB(tc));
        // Six pixels stay free on either side, so a 37-pixel column leaves 25 for its text; longer
        // text ends in an ellipsis.
        win::RECT r{x + 6, bounds.Top, x + w - 6, bounds.Bottom};
        if (c == 0 && XPListView6->SmallImages()) r.left += 16;
        const vcl::TAlignment a = col->Alignment();
        const win::UINT align = a == vcl::taRightJustify ? win::DT_RIGHT : a == vcl::taCenter ? win::DT_CENTER : win::DT_LEFT;
        win::DrawTextA(dc, cell.c_str(), static_cast<int>(cell.size()), &r,
                       align | win::DT_SINGLELINE | win::DT_VCENTER | win::DT_END_ELLIPSIS | win::DT_NOPREFIX);
        x += w;
    }
    if (State.Contains(vcl::cdsFocused)) canvas->DrawFocusRect(bounds);
}

void TExecPosListDlg::XPListView6CustomDrawSubItem(vcl::TCustomListView*, vcl::TListItem*, int, vcl::TCustomDrawState,
                                                   bool& DefaultDraw) {
    DefaultDraw = false;
}
