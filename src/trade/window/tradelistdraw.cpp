/*
 * Paints one row of a trade list by hand, cell by cell. DrawTradeListRow fills the ground, then
 * draws the caption and each sub-item through one shared lambda, which asks TradeListRuleColour
 * for a colour by meaning, TradeListNumberText for the font and TradeListCellText for the length.
 * The colour rules work on column ids rather than screen positions, so the lambda first translates
 * the position through TradeListMgr. The device context belongs to the list, so its font, text
 * colour and background mode are put back at the end.
 */
#include "trade/window/tradelistdraw.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "orderpanels/tradelistmgr.h"
#include "public/gbktext.h"
#include "win/commctrl.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

// Red sits in the lowest byte, as in a COLORREF: (0, 127, 0) gives 0x007F00.
constexpr long TldRgb(int r, int g, int b) { return r | (g << 8) | (b << 16); }

// A text shorter than the word, including an empty one, does not match.
bool TldStarts(const std::string& t, const char* word) { return t.compare(0, std::strlen(word), word) == 0; }

}  // namespace

// Returns -1 for no rule. Black is 0 and a real answer, so callers must test for >= 0 rather than
// non-zero.
long TradeListRuleColour(int list, int column, const std::string& text) {
    const long red = TldRgb(255, 0, 0), green = TldRgb(0, 127, 0), purple = TldRgb(210, 0, 210),
               blue = TldRgb(0, 0, 255), black = 0;
    if (list == 0 || list == 1) {
        if (column == 2) return TldStarts(text, "买") ? red : green;
        if (column == 3) {
            if (TldStarts(text, "开")) return black;
            if (TldStarts(text, "　平")) return purple;
            if (TldStarts(text, "平今")) return blue;
            return red;
        }
        return -1;
    }
    if (list == 2 || list == 5) {
        if (column == 1) return TldStarts(text, "买") ? red : green;
        if (column == 2) return TldStarts(text, "昨") ? purple : TldStarts(text, "今") ? blue : black;
        // Only the first character decides: "-120.00" is green, while "0.00" and an empty text are
        // red.
        if (column == 7 || column == 8 || (list == 5 && column == 13))
            return !text.empty() && text[0] == '-' ? green : red;
    }
    return -1;
}

// atof returns 0 both for zero and for words, so four spellings of zero are accepted by name.
// "3512.0" counts as a number; "IF2403" and "0.0000" do not.
bool TradeListNumberText(const std::string& text) {
    if (text == "0" || text == "0.0" || text == "0.00" || text == "0.000") return true;
    return std::atof(text.c_str()) != 0;
}

// The limit is 255 bytes, not characters; GbkCutLength picks the cut for double-byte text.
std::string TradeListCellText(const std::string& text) {
    if (text.size() <= 255) return text;
    return text.substr(0, GbkCutLength(text, 255));
}

void DrawTradeListRow(int list, vcl::TCustomListView* v, vcl::TListItem* item, vcl::TCustomDrawState state,
                      bool captionRules) {
    if (!v || !item || !v->HandleAllocated()) return;
    vcl::TCanvas* c = v->Canvas();
    const win::HDC dc = c->Handle();
    if (!dc) return;
    TradeListMgr* mgr = TradeListMgr::GetInstance();
    const bool focused = v->Focused();
    const bool selected = state.Contains(vcl::cdsSelected) || item->Selected();
    // 1, 2. The ground.
    const win::COLORREF ground = selected ? win::GetSysColor(focused ? win::COLOR_HIGHLIGHT : win::COLOR_BTNFACE)
                                 : item->Index() % 2 == 0 ? TldRgb(255, 255, 255)
                                                          : TldRgb(245, 245, 245);
    const win::COLORREF plain = selected ? win::GetSysColor(focused ? win::COLOR_HIGHLIGHTTEXT : win::COLOR_WINDOWTEXT)
                                         : vcl::ColorToRGB(v->Font()->Color());
    win::HBRUSH brush = win::CreateSolidBrush(ground);
    win::HFONT numberFont = win::CreateFontA(-14, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0,
                                             win::FF_SWISS, "宋体");
    win::RECT bounds{};
    // The message reads the wanted part from left and then overwrites the whole rectangle, so the
    // code must be set before sending.
    bounds.left = win::LVIR_BOUNDS;
    win::SendMessageA(v->Handle(), win::LVM_GETITEMRECT, static_cast<win::WPARAM>(item->Index()),
                      reinterpret_cast<win::LPARAM>(&bounds));
    win::FillRect(dc, &bounds, brush);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const win::COLORREF oldText = win::GetTextColor(dc);
    const win::HGDIOBJ oldFont = win::GetCurrentObject(dc, win::OBJ_FONT);
    const win::HFONT listFont = static_cast<win::HFONT>(oldFont);
    // A selected row in the focused list uses the highlight text colour throughout; a selected row
    // in an unfocused list keeps its rule colours.
    const bool rules = !(selected && focused);
    auto draw = [&](win::RECT r, const std::string& raw, int position, bool mayRule) {
        const std::string text = TradeListCellText(raw);
        long colour = -1;
        if (rules && mayRule) {
            // A negative count means the manager has no column order for this list, and the
            // position itself serves as the id.
            const int id = mgr->GetVisibleColumnCount(list) < 0 ? position : mgr->GetColumnAt(list, position);
            colour = TradeListRuleColour(list, id, raw);
        }
        win::SetTextColor(dc, colour >= 0 ? static_cast<win::COLORREF>(colour) : plain);
        // The font and the colour are judged on the uncut text; only the drawing uses the
        // shortened one.
        win::SelectObject(dc, TradeListNumberText(raw) ? numberFont : listFont);
        unsigned align = win::DT_LEFT;
        if (position < v->Columns()->Count()) {
            const vcl::TAlignment a = v->Columns()->Items(position)->Alignment();
            align = a == vcl::taRightJustify ? win::DT_RIGHT : a == vcl::taCenter ? win::DT_CENTER : win::DT_LEFT;
        }
        r.left += 6;
        r.right -= 6;
        win::DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
                       align | win::DT_SINGLELINE | win::DT_VCENTER | win::DT_NOPREFIX | win::DT_END_ELLIPSIS);
    };
    // 4. The caption cell.
    const int first = v->Columns()->Count() > 0 ? v->Columns()->Items(0)->Width() : 0;
    // The bounds cover the whole row, so the caption's right edge comes from the first column's
    // width. With left 0, width 80 and images 16 wide the cell is 16 to 80, and the text runs from
    // 22 to 74 after the margins.
    win::RECT cap{bounds.left, bounds.top, bounds.left + first, bounds.bottom};
    if (v->SmallImages()) cap.left += v->SmallImages()->Width();
    draw(cap, item->Caption(), 0, captionRules);
    // 5. The sub-items.
    for (int i = 0; i < item->SubItems()->Count() && i + 1 < v->Columns()->Count(); ++i) {
        win::RECT r{};
        // For this message top carries the one-based sub-item number on input, so sub-item 0 asks
        // for 1, matching its column position.
        r.top = i + 1;
        r.left = win::LVIR_BOUNDS;
        win::SendMessageA(v->Handle(), win::LVM_GETSUBITEMRECT, static_cast<win::WPARAM>(item->Index()),
                          reinterpret_cast<win::LPARAM>(&r));
        win::FillRect(dc, &r, brush);
        draw(r, item->SubItems()->Strings(i), i + 1, true);
    }
    // 8. The focus frame.
    if (state.Contains(vcl::cdsFocused)) win::DrawFocusRect(dc, &bounds);
    // 9.
    win::SelectObject(dc, oldFont);
    win::SetTextColor(dc, oldText);
    win::SetBkMode(dc, oldMode);
    // Deleted only after the old font is selected again, since a font still selected into a device
    // context must not be deleted.
    win::DeleteObject(numberFont);
    win::DeleteObject(brush);
}
