// The main window's chrome: the status bar's panels (index strip, news ticker, page title,
// brand text with the connection light, clock), the tool tip of control hints, the painting of
// the tool bar and the page bar, and the window's resize rules.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/draw/drawroutines.h"
#include "controls/dibbitmap.h"
#include "controls/ownerdrawpanel.h"
#include "controls/shelldialogs.h"
#include "controls/tooltip.h"
#include "marketdata/blocks.h"
#include "marketdata/datacenter.h"
#include "marketdata/market.h"
#include "marketdata/newsindex.h"
#include "marketdata/sbstockdatacenter.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/utildata.h"
#include "shell/chrome.h"
#include "shell/mframe.h"
#include "views/mvmain.h"
#include "views/viewattr.h"
#include "vcl/comctrls.h"
#include "vcl/forms.h"
#include "win/gdi.h"
#include "win/user.h"

namespace {

using win::COLORREF;
using win::HDC;
using win::RECT;

// A font made and selected for one paint, deleted with its scope.
class ChromeFont {
public:
    // A negative height asks for a character height and a positive one for a cell height, so the
    // callers' -12 and 16 are measured differently. If no font is made, nothing is selected and
    // the text comes out in the font the DC already had.
    ChromeFont(HDC dc, int height, int weight, const char* face) : dc_(dc) {
        font_ = win::CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, win::FF_SWISS, face);
        old_ = font_ ? win::SelectObject(dc, font_) : nullptr;
    }
    // The old font goes back first, because a GDI object should not be deleted while a DC still
    // has it selected. The DC must therefore outlive this object.
    ~ChromeFont() {
        if (old_) win::SelectObject(dc_, old_);
        if (font_) win::DeleteObject(font_);
    }
    // A copy would restore and delete the same font a second time.
    ChromeFont(const ChromeFont&) = delete;
    ChromeFont& operator=(const ChromeFont&) = delete;

private:
    HDC dc_;
    win::HFONT font_ = nullptr;
    win::HGDIOBJ old_ = nullptr;
};

// The slice of the status-bar picture that starts at x of the picture, copied to the panel.
void ChromeStatusBackground(HDC dc, const RECT& r, win::HBITMAP picture, int fromX) {
    // With no picture loaded the slice is filled with the system's button-face colour, so the
    // panel still starts from a clean ground before its text is drawn transparently over it.
    if (!picture) {
        win::HBRUSH b = win::CreateSolidBrush(win::GetSysColor(win::COLOR_BTNFACE));
        win::FillRect(dc, &r, b);
        win::DeleteObject(b);
        return;
    }
    HDC src = win::CreateCompatibleDC(dc);
    win::HGDIOBJ old = win::SelectObject(src, picture);
    // Each panel passes its own offset within the bar as fromX, which makes the separate slices
    // join up as one picture. The source row is 0 whatever r.top is.
    win::BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, src, fromX, 0, win::SRCCOPY);
    win::SelectObject(src, old);
    win::DeleteDC(src);
}

// Measured in the font selected at the time of the call, so a caller makes its ChromeFont first.
win::SIZE ChromeTextSize(HDC dc, const char* text) {
    win::SIZE s{};
    win::GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &s);
    return s;
}

// Text whose right edge ends at x.
void ChromeTextRight(HDC dc, int x, int y, const char* text, COLORREF color) {
    // The start is found by taking the measured width from x: a text 40 pixels wide with x at 86
    // begins at 46. This keeps columns of figures flush on the right as their length changes.
    const win::SIZE s = ChromeTextSize(dc, text);
    win::SetTextColor(dc, color);
    win::TextOutA(dc, x - s.cx, y, text, static_cast<int>(std::strlen(text)));
}

// LineTo leaves out the end point: a line from 0 to 10 paints pixels 0 to 9. The coordinates
// passed by the callers count on this.
void ChromeLine(HDC dc, int x1, int y1, int x2, int y2) {
    win::MoveToEx(dc, x1, y1, nullptr);
    win::LineTo(dc, x2, y2);
}

// The cursor in a control's client coordinates.
win::POINT ChromeCursorIn(vcl::TControl* c) {
    // This is the cursor at the moment of the call, not the position stored with a message. The
    // double-click handlers use it because their event brings no coordinates.
    win::POINT p{};
    win::GetCursorPos(&p);
    const vcl::TPoint q = c->ScreenToClient(vcl::TPoint(p.x, p.y));
    return win::POINT{q.x, q.y};
}

// One horizontal line per row, each with its own pen from GradientRowColor. The right and bottom
// edges of r are exclusive, and an empty rectangle draws nothing.
void ChromeGradient(HDC dc, const RECT& r, COLORREF top, COLORREF bottom) {
    const int rows = r.bottom - r.top;
    for (int y = r.top; y < r.bottom; ++y) {
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, GradientRowColor(top, bottom, y - r.top, rows));
        win::HGDIOBJ old = win::SelectObject(dc, pen);
        ChromeLine(dc, r.left, y, r.right, y);
        win::SelectObject(dc, old);
        win::DeleteObject(pen);
    }
}

}  // namespace

// ---- rules --------------------------------------------------------------------------------------

std::string StatusIndexValueText(double v) {
    // The size is judged on the absolute value, so negative figures are shortened the same way.
    // 12345 becomes 1.23万 and 123456789 becomes 1.23亿. The unit is chosen before rounding, so
    // 9999.6 prints as 10000 without a unit.
    char text[64];
    const double a = std::fabs(v);
    // Must come first: NaN fails every comparison below and would reach the last branch and be
    // printed as such, while infinity would be taken by the first one.
    if (!std::isfinite(v)) std::snprintf(text, sizeof text, "0");
    else if (a >= 1e12) std::snprintf(text, sizeof text, "%.2f万亿", v * 1e-12);
    else if (a >= 1e8) std::snprintf(text, sizeof text, "%.2f亿", v * 1e-8);
    else if (a >= 10000) std::snprintf(text, sizeof text, "%.2f万", v * 1e-4);
    else std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// The limits follow the columns of Panel2Draw, which are 228 wide and end their last figure at 219
// and 447. The separator at 227 thus counts as part of the next entry. Anything further right
// gives 2, so the caller still has to compare the result with the number of entries.
int StatusIndexEntryAt(int x) { return x < 220 ? 0 : x >= 448 ? 2 : 1; }

// The inverse of the layout in Panel1Draw, where the first line starts at panel width minus
// offset. With offset 300, width 500 and x 260, the point lies 60 into the text. If the first line
// is 40 wide, its reach of 55 is passed, 60 - 70 leaves -10, and the second line is hit (index 1).
int TickerLineAt(const TickerLine* head, int tickerOffset, int x, int panelWidth) {
    int at = tickerOffset + x - panelWidth;
    if (!head || at < -15) return -1;
    int index = 0;
    for (const TickerLine* line = head; line; line = line->next, ++index) {
        // The gap of 30 between two lines is split in half, 15 to the line before it and 15 to the
        // line after it. The subtraction below therefore takes the width plus the whole gap.
        if (at < line->width + 15) return index;
        at -= line->width + 30;
    }
    return -1;
}

// Dividing by rows - 1 makes row 0 exactly the top colour and the last row exactly the bottom
// colour. A channel going from 200 to 100 over 5 rows is 175 in row 1. The difference is signed,
// so rising channels work as well.
COLORREF GradientRowColor(COLORREF top, COLORREF bottom, int row, int rows) {
    // A single row has no span to divide by; without this the division below would be by zero.
    if (rows <= 1) return top;
    auto ch = [row, rows](int a, int b) {
        return static_cast<win::BYTE>(a - static_cast<int>(static_cast<int64_t>(a - b) * row / (rows - 1)));
    };
    return win::RGB(ch(win::GetRValue(top), win::GetRValue(bottom)), ch(win::GetGValue(top), win::GetGValue(bottom)),
                    ch(win::GetBValue(top), win::GetBValue(bottom)));
}

// ---- the status bar --------------------------------------------------------------------------

void TMFrame::InstallChrome() {
    // A panel that is missing or is not owner-drawn fails the cast and is passed over, so the
    // calls below need no checks of their own.
    auto draw = [this](vcl::TPanel* p, void (TMFrame::*handler)(vcl::TObject*, HDC, RECT*)) {
        if (auto* odp = dynamic_cast<zqctl::TOwnerDrawPanel*>(p))
            odp->OnDraw = [this, handler](vcl::TObject* s, HDC dc, RECT* r) { (this->*handler)(s, dc, r); };
    };
    draw(Panel1, &TMFrame::Panel1Draw);
    draw(Panel2, &TMFrame::Panel2Draw);
    draw(Panel3, &TMFrame::Panel3Draw);
    draw(Panel5, &TMFrame::Panel5Draw);
    draw(Panel6, &TMFrame::Panel6Draw);
    if (Panel1) {
        Panel1->OnDblClick = [this](vcl::TObject* s) { Panel1DblClick(s); };
        // The ticker scrolls across the panel's width.
        Panel1->OnResize = [this](vcl::TObject*) { TickerPanelWidth = std::max(1, Panel1->Width()); };
    }
    if (Panel2) Panel2->OnDblClick = [this](vcl::TObject* s) { Panel2DblClick(s); };
    if (Panel3) {
        Panel3->OnClick = [this](vcl::TObject* s) { Panel3Click(s); };
        // A right click opens the same menu as a left click. Setting handled tells the control
        // that the request is dealt with, so its default popup handling does not follow.
        Panel3->OnContextPopup = [this](vcl::TObject* s, vcl::TPoint, bool& handled) {
            handled = true;
            Panel3Click(s);
        };
    }
    if (ToolBar1) {
        ToolBar1->OnAdvancedCustomDraw = [this](vcl::TToolBar* s, const vcl::TRect& r, vcl::TCustomDrawStage st,
                                                bool& dd) { ToolBar1AdvancedCustomDraw(s, r, st, dd); };
        ToolBar1->OnAdvancedCustomDrawButton = [this](vcl::TToolBar* s, vcl::TToolButton* b, vcl::TCustomDrawState st,
                                                      vcl::TCustomDrawStage stage, vcl::TTBCustomDrawFlags& f,
                                                      bool& dd) {
            ToolBar1AdvancedCustomDrawButton(s, b, st, stage, f, dd);
        };
    }
    if (ToolButton15) ToolButton15->OnClick = [this](vcl::TObject* s) { ToolButton15Click(s); };
    if (PageBar) {
        PageBar->OnAdvancedCustomDraw = [this](vcl::TToolBar* s, const vcl::TRect& r, vcl::TCustomDrawStage st,
                                               bool& dd) { PageBarAdvancedCustomDraw(s, r, st, dd); };
        // The bar's pre-paint composes the buttons too.
        PageBar->OnAdvancedCustomDrawButton = [](vcl::TToolBar*, vcl::TToolButton*, vcl::TCustomDrawState,
                                                 vcl::TCustomDrawStage, vcl::TTBCustomDrawFlags&,
                                                 bool& dd) { dd = false; };
    }
    if (auto* left = dynamic_cast<zqctl::TOwnerDrawPanel*>(PageLeftPanel))
        left->OnDraw = [this](vcl::TObject* s, HDC dc, RECT* r) { PageLeftPanelDraw(s, dc, r); };
    CreateQuoteStrip();
    OnResize = [this](vcl::TObject* s) { FormResize(s); };
}

void TMFrame::Panel2Draw(vcl::TObject*, HDC dc, RECT* r) {
    ChromeStatusBackground(dc, *r, Skin.StatusBarBitmap, 0);
    // If centre 2 is missing or of another type, the panel keeps its bare background.
    auto* indexes = dynamic_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(2));
    if (!indexes) return;
    ChromeFont font(dc, -12, win::FW_BOLD, "宋体");
    win::SetBkMode(dc, win::TRANSPARENT);
    const int height = r->bottom - r->top;
    // There is room for three entries at most, each 228 pixels wide, which is the layout
    // StatusIndexEntryAt relies on.
    for (int i = 0; i < 3 && i < indexes->count; ++i) {
        const int x0 = 228 * i;
        const IDS* ids = indexes->GetNameRecord(i);
        if (!ids) continue;
        // Prices are integers in units of 1/priceScale: 3456780 with scale 1000 shows as 3456.78.
        // A scale of 0 is replaced by 1000, which also keeps the divisions below defined.
        const double scale = ids->priceScale ? ids->priceScale : 1000;
        const char* name = indexes->GetEntryName(i);
        const win::SIZE ts = ChromeTextSize(dc, name);
        const int y = (height - ts.cy) / 2;
        win::SetTextColor(dc, Skin.StatusTextColor);
        win::TextOutA(dc, x0 + 9, y, name, static_cast<int>(std::strlen(name)));
        const STKPTR contract(ids);
        // From here on a missing market or quote record ends the entry early. The name is already
        // drawn and stays, while the figures and the separator are left out.
        if (!FindMarket(contract.marketIndex)) continue;
        const REALDATA* real = GetRealRecord(contract);
        if (!real) continue;
        const int32_t last = calc::ValueOrZero(real->lastPrice);
        const int32_t ref = calc::ValueOrZero(GetRefPrice(ids));
        // Without both a last and a reference price the change is shown as zero; otherwise a
        // missing reference would make the whole price look like the day's gain.
        const double change = (last && ref) ? (last - ref) / scale : 0.0;
        const COLORREF color = ref == last  ? Skin.StatusTextColor
                               : ref < last ? Skin.StatusTextRedColor
                                            : Skin.StatusTextGreenColor;
        char text[64];
        std::snprintf(text, sizeof text, "%.2f", last / scale);
        ChromeTextRight(dc, x0 + 86, y, text, color);
        std::snprintf(text, sizeof text, "%+.2f", change);
        ChromeTextRight(dc, x0 + 149, y, text, color);
        double v = 0;
        // The entry's field selects which figure fills the third column; values without a branch
        // of their own fall back to the amount. VolumeDivisor is applied to the volume alone.
        const int kind = indexes->GetEntryField(i);
        if (kind == 7) v = real->volume / VolumeDivisor(ids);
        else if (kind == 59) v = real->openInterest;
        else v = real->amount;
        ChromeTextRight(dc, x0 + 219, y, StatusIndexValueText(v).c_str(), Skin.StatusTextYellowColor);
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, Skin.StatusColColor);
        win::HGDIOBJ old = win::SelectObject(dc, pen);
        // The separator takes the last pixel column of the entry, as the next one starts at 228.
        // It is as tall as the text less one pixel at each end.
        ChromeLine(dc, x0 + 227, y + 1, x0 + 227, y + ts.cy - 1);
        win::SelectObject(dc, old);
        win::DeleteObject(pen);
    }
}

void TMFrame::Panel2DblClick(vcl::TObject*) {
    auto* indexes = dynamic_cast<SBStockDataCenter*>(DataCenter::GetInstance()->GetCenter(2));
    if (!indexes || !Page || !Panel2) return;
    const int entry = StatusIndexEntryAt(ChromeCursorIn(Panel2).x);
    // Needed because the hit test knows only pixel limits and returns 1 or 2 even when fewer
    // entries are loaded.
    if (entry >= indexes->count) return;
    const IDS* ids = indexes->GetNameRecord(entry);
    if (!ids) return;
    OpenStatusIndex(STKPTR(ids));
}

// The contract is pushed to the page first. A trend view already on the page is then activated,
// and only if there is none does a new one take the place of the active pane. ApplyTickFirst is
// told which of the two happened.
void TMFrame::OpenStatusIndex(const STKPTR& contract) {
    if (!Page) return;
    VIEW_ATTR_15 attr;
    FillDefaultViewAttr(kViewTrend, attr);
    attr.kind = kViewTrend;
    attr.contract = StkRaw::From(contract);
    attr.currentBlock = FindBlockIdOfContract(contract);
    Page->PushContract(attr, Page->zoomedPane != nullptr);
    if (TMultiViewChild* view = Page->FindViewByKind(kViewTrend, 0)) {
        ActivateFound(view);
        ApplyTickFirst(view, true);
        return;
    }
    if (!Page->activePane) return;
    if (TMultiViewChild* view = Page->ReplaceView(Page->activePane, attr, 1, 1, 1)) ApplyTickFirst(view, false);
}

void TMFrame::Panel1Draw(vcl::TObject*, HDC dc, RECT* r) {
    const int w = r->right - r->left, h = r->bottom - r->top;
    const int fromX = Panel2 ? Panel2->Width() : 0;
    // Without lines the background goes straight to the panel. The size test also keeps an empty
    // panel from asking for a bitmap of zero size.
    if (!TickerLines || w <= 0 || h <= 0) {
        ChromeStatusBackground(dc, *r, Skin.StatusBarBitmap, fromX);
        return;
    }
    // The ticker is composed off screen and copied in one step, so the moving text does not
    // flicker against a freshly painted background.
    HDC mem = win::CreateCompatibleDC(dc);
    // Made from dc and not from mem: a new memory DC holds a monochrome bitmap, and a bitmap
    // compatible with it would lose the colours.
    win::HBITMAP bitmap = win::CreateCompatibleBitmap(dc, w, h);
    win::HGDIOBJ oldBitmap = win::SelectObject(mem, bitmap);
    const RECT all{0, 0, w, h};
    ChromeStatusBackground(mem, all, Skin.StatusBarBitmap, fromX);
    {
        // The inner scope lets this font be taken out of mem and deleted before mem itself is
        // deleted below.
        ChromeFont font(mem, -12, win::FW_NORMAL, "宋体");
        win::SetTextColor(mem, Skin.StatusTextColor);
        win::SetBkMode(mem, win::TRANSPARENT);
        const int lineHeight = ChromeTextSize(mem, "沪").cy;
        // Offset 0 puts the first line just outside the right edge, and a growing offset moves it
        // left. With w 500 and offset 120 it starts at 380; if it is 100 wide, the next would
        // start at 510 and the loop ends.
        int x = w - TickerOffset;
        for (const TickerLine* line = TickerLines; line && x < w; line = line->next) {
            win::TextOutA(mem, x, (h - lineHeight) / 2, line->text, static_cast<int>(std::strlen(line->text)));
            x += line->width + 30;
        }
    }
    win::BitBlt(dc, r->left, r->top, w, h, mem, 0, 0, win::SRCCOPY);
    win::SelectObject(mem, oldBitmap);
    win::DeleteObject(bitmap);
    win::DeleteDC(mem);
}

void TMFrame::Panel1DblClick(vcl::TObject*) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    // With WebNews at 1, which is also assumed when the setting is missing, a double click is
    // ignored until a URL is configured.
    if (cfg->GetInt(kSettingIni, "News", "WebNews", 1) == 1 && cfg->GetString(kSettingIni, "News", "URL", "").empty())
        return;
    if (!Panel1) return;
    const int hit = TickerLineAt(TickerLines, TickerOffset, ChromeCursorIn(Panel1).x, Panel1->Width());
    OpenTickerLine(hit);
}

// A negative index, a click beside every line, acts like a click on ToolButton5. Otherwise the
// news view is found or put in place of the active pane, and is then told which item to show.
void TMFrame::OpenTickerLine(int hit) {
    if (hit < 0) {
        ToolButton5Click(nullptr);
        return;
    }
    const TickerLine* line = TickerLines;
    // The walk stops at the end of the list, so an index that is too large ends in a null line and
    // is dropped below.
    for (int i = 0; line && i < hit; ++i) line = line->next;
    if (!line || !Page) return;
    TMultiViewChild* news = Page->FindViewByKind(kViewKindNews, 1);
    if (news) {
        ActivateFound(news);
    } else if (Page->activePane && IsViewKindRegistered(kViewKindNews)) {
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(kViewKindNews, attr);
        attr.kind = kViewKindNews;
        news = Page->ReplaceView(Page->activePane, attr, 1, 1, 1);
    }
    if (!news) return;
    NEWSINDEXITEM entry{};
    // The item is looked up by the line's text. When it is not found, the news view still stays
    // open but gets no message.
    if (g_NewsIndex.Find(0, line->text, &entry)) {
        int32_t third = 0;
        // Copied bytewise because the number lies inside a byte field, where its alignment for an
        // int32_t is not assured.
        std::memcpy(&third, entry.reserved + 4, sizeof third);
        // Posted rather than sent, so the view handles it from the message loop after this handler
        // has returned. The shift drops the lowest bit of typeFlag.
        win::PostMessageA(news->Handle(), win::WM_USER + 1, static_cast<win::WPARAM>(entry.typeFlag >> 1),
                          static_cast<win::LPARAM>(third));
    }
}

void TMFrame::Panel3Draw(vcl::TObject*, HDC dc, RECT* r) {
    win::HBRUSH b = win::CreateSolidBrush(SystemColorTable[53]);
    win::FillRect(dc, r, b);
    win::DeleteObject(b);
    ChromeFont font(dc, 14, win::FW_BOLD, "Tahoma");
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, SystemColorTable[51]);
    // strnlen keeps the read inside the buffer even if the title fills it without a terminator,
    // and GbkCutLength keeps a two-byte character from being cut in half.
    const size_t n = GbkCutLength(std::string_view(PageTitle, strnlen(PageTitle, sizeof PageTitle)), sizeof PageTitle - 1);
    win::TextOutA(dc, r->left + 2, r->top - 1, PageTitle, static_cast<int>(n));
}

void TMFrame::Panel3Click(vcl::TObject*) {
    if (!Panel3 || !PopupMenu2) return;
    // The menu's corner is placed one pixel beyond the panel's right edge, level with its top.
    // Popup needs screen coordinates, hence the conversion.
    const vcl::TPoint p = Panel3->ClientToScreen(vcl::TPoint(Panel3->Width() + 1, 0));
    PopupMenu2->Popup(p.x, p.y);
}

void TMFrame::Panel6Draw(vcl::TObject*, HDC dc, RECT* r) {
    // The clock is the rightmost panel, so its slice starts at the bar's width less its own: 1200
    // and 50 give 1150.
    const int fromX = StatusBar && Panel6 ? StatusBar->Width() - Panel6->Width() : 0;
    ChromeStatusBackground(dc, *r, Skin.StatusBarBitmap, fromX);
    win::SYSTEMTIME now{};
    win::GetLocalTime(&now);
    char text[16];
    // The remainders hold each number to two digits, which keeps the text within its buffer. The
    // time is read during the paint, so the display moves on only when the panel is repainted.
    std::snprintf(text, sizeof text, "%02d:%02d", now.wHour % 100, now.wMinute % 100);
    ChromeFont font(dc, 16, win::FW_NORMAL, "Arial");
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, Skin.StatusTextColor);
    const win::SIZE s = ChromeTextSize(dc, text);
    win::TextOutA(dc, r->left + 1, r->top + (r->bottom - r->top - s.cy) / 2, text, static_cast<int>(std::strlen(text)));
}

// ---- the connection light ----------------------------------------------------------------------

void TMFrame::Panel5Draw(vcl::TObject*, HDC dc, RECT* r) {
    const int statusWidth = StatusBar ? StatusBar->Width() : r->right;
    // This panel lies directly left of the clock, so both widths come off the bar's width. A bar
    // of 1200 with panels of 50 and 110 gives 1040.
    const int fromX = statusWidth - (Panel6 ? Panel6->Width() : 0) - (Panel5 ? Panel5->Width() : r->right - r->left);
    ChromeStatusBackground(dc, *r, Skin.StatusBarBitmap, fromX);
    const int tag = LightState;
    ChromeFont font(dc, 16, 700, "Tahoma");
    win::SetBkMode(dc, win::TRANSPARENT);
    int x = r->left + 11, top = 0;
    // The size of the state picks the brand letter shown in red: 1 and -1 both give letter 0, 3
    // and -3 give letter 2. State 0 gives -1, which matches no letter, and neither does a state
    // beyond the text's length.
    const int red = tag < 0 ? -tag - 1 : tag - 1;
    const int height = r->bottom - r->top;
    for (size_t i = 0; i < BrandText.size(); ++i) {
        const char letter = BrandText[i];
        // Letters are measured and drawn one at a time because one of them may have a different
        // colour. This works on single bytes, so the text has to consist of one-byte characters.
        const win::SIZE s = ChromeTextSize(dc, std::string(1, letter).c_str());
        top = r->top + (height - s.cy) / 2;
        win::SetTextColor(dc, static_cast<int>(i) == red ? Skin.StatusTextRedColor : Skin.StatusTextColor);
        win::TextOutA(dc, x, top, &letter, 1);
        x += s.cx;
    }
    if (BrandText.empty()) top = 0;
    // Origin of the light's drawing: 10 pixels after the last letter and level with the letters'
    // top. All strokes below are relative to it, so the light follows the length of the text.
    const int X = x + 10, Y = top;
    // The sign carries the state of the light: negative gives two red bars, positive four bars in
    // the text colour, and 0 a cross in the text colour.
    const COLORREF color = tag < 0 ? Skin.StatusTextRedColor : Skin.StatusTextColor;
    win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, color);
    win::HGDIOBJ old = win::SelectObject(dc, pen);
    auto stroke = [dc, X, Y](int x1, int y1, int x2, int y2) { ChromeLine(dc, X + x1, Y + y1, X + x2, Y + y2); };
    stroke(0, 1, 10, 1);
    stroke(0, 2, 10, 2);
    stroke(1, 3, 3, 3);
    stroke(7, 3, 9, 3);
    stroke(2, 4, 4, 4);
    stroke(6, 4, 8, 4);
    stroke(3, 5, 7, 5);
    stroke(4, 5, 4, 12);
    stroke(5, 5, 5, 12);
    if (tag == 0) {
        // The cross is made of two diagonals, each built from three one-pixel lines side by side
        // to give it thickness.
        stroke(12, 6, 18, 12);
        stroke(11, 6, 18, 13);
        stroke(11, 7, 17, 13);
        stroke(11, 11, 17, 5);
        stroke(11, 12, 18, 5);
        stroke(12, 12, 18, 6);
    } else {
        // Each pair is the left column and the top row of a bar. All bars stop at row 12, since
        // the end point 13 is not painted, so their heights are 2, 5, 8 and 11. The loop draws
        // every bar two pixels wide.
        static const int kBars[4][2] = {{10, 11}, {13, 8}, {16, 5}, {19, 2}};
        const int bars = tag > 0 ? 4 : 2;
        for (int b = 0; b < bars; ++b) {
            stroke(kBars[b][0], kBars[b][1], kBars[b][0], 13);
            stroke(kBars[b][0] + 1, kBars[b][1], kBars[b][0] + 1, 13);
        }
    }
    win::SelectObject(dc, old);
    win::DeleteObject(pen);
}

// ---- the tool tip ------------------------------------------------------------------------------

void TMFrame::OnAppHint(vcl::TObject*) {
    // An empty hint is passed on as well, so the tip is also called when the pointer leaves a
    // control that had one.
    const std::string hint = vcl::Application ? std::string(vcl::Application->Hint()) : std::string();
    ShowHintTip(hint.c_str());
}

void TMFrame::ShowHintTip(const char* hintText) {
    const std::string hint = hintText ? hintText : "";
    // A hint that starts with ^ leaves the tip exactly as it is.
    if (!hint.empty() && hint[0] == '^') return;
    if (!ToolTip) ToolTip = new EToolTip(Handle());
    // Cut to 63 bytes at most, without splitting a two-byte character.
    std::string text = hint.substr(0, GbkCutLength(hint, 63));
    win::POINT cursor{};
    win::GetCursorPos(&cursor);
    win::POINT at{cursor.x, cursor.y + 21};
    const win::SIZE size = ToolTip->CalcSize(text.c_str());
    RECT frame{};
    win::GetWindowRect(Handle(), &frame);
    // When the tip would pass the window's lower edge it moves above the cursor and ends 11 pixels
    // over it. With the edge at 800, the cursor at 790 and a height of 20, the top goes from 811
    // to 759 and the tip ends at 779.
    if (at.y + size.cy > frame.bottom) at.y = std::max(0, static_cast<int>(cursor.y + 21 - size.cy - 32));
    if (at.x + size.cx > frame.right) at.x = std::max(0, static_cast<int>(frame.right - size.cx));
    // Done last, because the cursor and the window rectangle compared above are both in screen
    // coordinates.
    win::ScreenToClient(Handle(), &at);
    ToolTip->ShowAt(at, text.c_str());
}

// ---- the tool bar and the page bar ------------------------------------------------------------

void TMFrame::ToolBar1AdvancedCustomDraw(vcl::TToolBar* Sender, const vcl::TRect& ARect, vcl::TCustomDrawStage Stage,
                                         bool& DefaultDraw) {
    // Stages other than the pre-paint leave DefaultDraw as the control set it.
    if (Stage != vcl::cdPrePaint || !Sender) return;
    DefaultDraw = false;
    const RECT r{ARect.Left, ARect.Top, ARect.Right, ARect.Bottom};
    ChromeGradient(Sender->Canvas()->Handle(), r, Skin.ToolBarTopColor, Skin.ToolBarBottomColor);
}

void TMFrame::ToolBar1AdvancedCustomDrawButton(vcl::TToolBar* Sender, vcl::TToolButton* Button,
                                               vcl::TCustomDrawState State, vcl::TCustomDrawStage Stage,
                                               vcl::TTBCustomDrawFlags&, bool& DefaultDraw) {
    if (Stage != vcl::cdPrePaint || !Sender || !Button) return;
    DefaultDraw = false;
    // A button that would be cut off by the bar's right edge is not drawn at all: DefaultDraw is
    // already false, so the control does not draw it either.
    if (Button->Left() + Button->Width() > Sender->Width()) return;
    HDC dc = Sender->Canvas()->Handle();
    const vcl::TRect b = Button->BoundsRect();
    const win::POINT cursor = ChromeCursorIn(Sender);
    // The live cursor position is tested besides the reported state. Right and bottom are
    // exclusive, so two adjoining buttons are not lit at once.
    const bool inside = cursor.x >= b.Left && cursor.x < b.Right && cursor.y >= b.Top && cursor.y < b.Bottom;
    const bool selected = State.Contains(vcl::cdsSelected);
    if (selected || State.Contains(vcl::cdsChecked) || State.Contains(vcl::cdsHot) || inside) {
        win::HBRUSH brush = win::CreateSolidBrush(Skin.HotBackgroundColor);
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, Skin.CtrlBorderColor);
        win::HGDIOBJ ob = win::SelectObject(dc, brush), op = win::SelectObject(dc, pen);
        win::RoundRect(dc, b.Left, b.Top, b.Right, b.Bottom, 5, 5);
        win::SelectObject(dc, ob);
        win::SelectObject(dc, op);
        win::DeleteObject(brush);
        win::DeleteObject(pen);
    }
    if (!Skin.ToolBarBitmap || Button->ImageIndex() < 0) return;
    const int w = Skin.ToolBarImageWidth, h = Skin.ToolBarImageHeight;
    // Centres the picture in the button, with the odd pixel of height going above it: a button
    // from 0 to 24 and a picture 16 high give 4. A pressed button shifts its picture one pixel
    // right and down.
    int x = (b.Left + b.Right - w) / 2, y = (b.Top + b.Bottom - h + 1) / 2;
    if (selected) ++x, ++y;
    HDC src = win::CreateCompatibleDC(dc);
    win::HGDIOBJ old = win::SelectObject(src, Skin.ToolBarBitmap);
    // The pictures lie side by side in a single bitmap, so index 3 at width 20 starts at 60.
    // Pixels in the mask colour are skipped and let the button's ground show through.
    win::TransparentBlt(dc, x, y, w, h, src, w * Button->ImageIndex(), 0, w, h, Skin.ToolBarMaskColor);
    win::SelectObject(src, old);
    win::DeleteDC(src);
}

void TMFrame::PageLeftPanelDraw(vcl::TObject*, HDC dc, RECT* r) {
    win::HBRUSH b = win::CreateSolidBrush(Skin.ToolBarTopColor);
    win::FillRect(dc, r, b);
    win::DeleteObject(b);
}

namespace {

// Vertical text, one character under the other (two side by side when they fit the column).
void ChromeVerticalText(HDC dc, const char* text, const RECT& column) {
    // UTF-16 units (wchar_t is 4 bytes here: stepping through it would skip every other unit).
    char16_t wide[65] = {};
    // The count includes the terminator, hence n - 1 below. A text that does not fit the 65 units
    // makes the call return 0 and nothing is drawn; DrawPageButton cuts its captions to 61 bytes,
    // which stay within that.
    const int n = win::MultiByteToWideChar(936, 0, text, -1, reinterpret_cast<win::LPWSTR>(wide), 65);
    const int count = std::min(64, std::max(0, n - 1));
    int x = column.left, y = column.top, lineHeight = 0;
    for (int i = 0; i < count; ++i) {
        win::SIZE s{};
        win::GetTextExtentPoint32W(dc, reinterpret_cast<win::LPCWSTR>(&wide[i]), 1, &s);
        // A character wraps only when something already stands in its row, so one wider than the
        // column still gets a row of its own. In a column of 12, two digits of 6 share a row and a
        // character of 12 stands alone.
        if (x > column.left && x + s.cx > column.right) {
            x = column.left;
            y += lineHeight;
            lineHeight = 0;
        }
        // Stops at the first character that would cross the lower edge, so none is shown cut off.
        if (y + s.cy > column.bottom) return;
        win::TextOutW(dc, x, y, reinterpret_cast<win::LPCWSTR>(&wide[i]), 1);
        x += s.cx;
        lineHeight = std::max(lineHeight, static_cast<int>(s.cy));
    }
}

}  // namespace

void TMFrame::PageBarAdvancedCustomDraw(vcl::TToolBar* Sender, const vcl::TRect& ARect, vcl::TCustomDrawStage Stage,
                                        bool& DefaultDraw) {
    if (Stage != vcl::cdPrePaint || !Sender) return;
    DefaultDraw = false;
    HDC dc = Sender->Canvas()->Handle();
    const int w = ARect.Right - ARect.Left, h = ARect.Bottom - ARect.Top;
    if (w <= 0 || h <= 0) return;
    HDC mem = win::CreateCompatibleDC(dc);
    EDibBitmap dib;
    dib.Create(dc, w, h);
    win::HGDIOBJ oldBitmap = dib.SelectInto(mem);
    // The memory DC borrows the bar's current font so that captions measure and look the same. It
    // still belongs to the bar, so it is only deselected at the end and not deleted.
    win::HGDIOBJ oldFont = win::SelectObject(mem, win::GetCurrentObject(dc, win::OBJ_FONT));
    const RECT all{0, 0, w, h};
    if (h >= 2) ChromeGradient(mem, all, Skin.PageBarTopColor, Skin.PageBarBottomColor);
    else {
        win::HBRUSH b = win::CreateSolidBrush(Skin.PageBarTopColor);
        win::FillRect(mem, &all, b);
        win::DeleteObject(b);
    }
    const win::POINT cursor = ChromeCursorIn(Sender);
    for (int i = 0; i < Sender->ButtonCount(); ++i) {
        vcl::TToolButton* button = Sender->Buttons(i);
        if (!button || !button->Visible()) continue;
        vcl::TRect br = button->BoundsRect();
        // The off-screen picture begins at ARect's corner, so the bounds are shifted by it. The
        // cursor is in bar coordinates and is compared with the unshifted bounds.
        RECT b{br.Left - ARect.Left, br.Top - ARect.Top, br.Right - ARect.Left, br.Bottom - ARect.Top};
        const bool inside = cursor.x >= br.Left && cursor.x < br.Right && cursor.y >= br.Top && cursor.y < br.Bottom;
        // Buttons taller than wide get the tab outline and a column of characters, wider ones a
        // single line of text. Square ones get neither flag: no outline, but still the column.
        DrawPageButton(mem, b, button, button->Down() || inside, Sender->ButtonWidth() < Sender->ButtonHeight(),
                       Sender->ButtonWidth() > Sender->ButtonHeight());
    }
    win::BitBlt(dc, ARect.Left, ARect.Top, w, h, mem, 0, 0, win::SRCCOPY);
    // Font and bitmap are taken out of the memory DC before it is deleted, so both are free to be
    // released by their owners.
    win::SelectObject(mem, oldFont);
    dib.Deselect(oldBitmap);
    win::DeleteDC(mem);
}

void TMFrame::DrawPageButton(HDC dc, const RECT& b, vcl::TToolButton* button, bool hot, bool vertical,
                             bool horizontalText) {
    if (hot && !vertical) ChromeGradient(dc, b, Skin.PageBarSelectedTopColor, Skin.PageBarSelectedBottomColor);
    if (vertical) {
        const COLORREF fill = hot ? Skin.PageBarSelectedBottomColor : Skin.PageBarNormalTopColor;
        win::HPEN pen = win::CreatePen(win::PS_SOLID, 1, Skin.CtrlBorderColor);
        win::HGDIOBJ op = win::SelectObject(dc, pen);
        // The outline has a top edge, one corner pixel, a left side and a sloping foot. It has to
        // be drawn before the fill, which it contains; there is no stroke on the right, so there
        // only the surface's edge or pixels in the border colour stop the fill.
        ChromeLine(dc, b.left + 4, b.top, b.right, b.top);
        win::SetPixelV(dc, b.left + 3, b.top + 1, Skin.CtrlBorderColor);
        ChromeLine(dc, b.left + 2, b.top + 2, b.left + 2, b.bottom - 10);
        ChromeLine(dc, b.left + 2, b.bottom - 11, b.right + 1, b.bottom);
        win::HBRUSH brush = win::CreateSolidBrush(fill);
        win::HGDIOBJ ob = win::SelectObject(dc, brush);
        // The fill spreads from a point just inside the corner until it meets the border colour,
        // so the pen above must use exactly that colour.
        win::ExtFloodFill(dc, b.left + 4, b.top + 1, Skin.CtrlBorderColor, win::FLOODFILLBORDER);
        win::SelectObject(dc, ob);
        win::DeleteObject(brush);
        win::SelectObject(dc, op);
        win::DeleteObject(pen);
        DrawLinePixels(dc, b.left + 2, b.bottom - 11, b.right + 1, b.bottom, fill);
        DrawLinePixels(dc, b.left + 2, b.bottom - 11, b.right + 1, b.bottom, Skin.CtrlBorderColor);
    }
    std::string caption = button->Caption();
    caption.resize(GbkCutLength(caption, 61));
    const COLORREF color = hot ? Skin.PageBarHotTextColor : Skin.PageBarTextColor;
    win::SetBkMode(dc, win::TRANSPARENT);
    win::SetTextColor(dc, color);
    const bool mine = button == PageOther;
    const int columnWidth = ChromeTextSize(dc, "沪").cx;
    // Centres one character's width in the button, moved slightly right: a button 30 wide and a
    // character of 12 give (30 - 12 - 2) / 2 + 3 = 11.
    const int columnLeft = b.left + (b.right - b.left - columnWidth - 2) / 2 + 3;
    if (!mine) {
        if (horizontalText) {
            RECT t = b;
            win::DrawTextA(dc, caption.c_str(), -1, &t,
                           win::DT_END_ELLIPSIS | win::DT_NOPREFIX | win::DT_SINGLELINE | win::DT_VCENTER | win::DT_CENTER);
        } else {
            // The lower inset of 11 matches the height at which the sloping foot starts on the
            // left side.
            ChromeVerticalText(dc, caption.c_str(), RECT{columnLeft, b.top + 14, columnLeft + columnWidth, b.bottom - 11});
        }
        return;
    }
    if (horizontalText) {
        RECT t = b;
        const std::string text = caption + " ";
        win::DrawTextA(dc, text.c_str(), -1, &t,
                       win::DT_END_ELLIPSIS | win::DT_NOPREFIX | win::DT_SINGLELINE | win::DT_VCENTER | win::DT_CENTER);
        const int m = (b.top + b.bottom) / 2 + 1, x0 = b.right - 18;
        // Four rows of 7, 5, 3 and 1 pixels form a triangle pointing down, with its tip 10 pixels
        // from the button's right edge.
        for (int k = 0; k < 4; ++k)
            for (int x = x0 + 5 + k; x <= x0 + 11 - k; ++x) win::SetPixelV(dc, x, m - 2 + k, color);
    } else {
        // The column ends 19 pixels above the button's foot, 8 more than for the other buttons,
        // because an arrow is drawn under the caption.
        const RECT column{columnLeft, b.top + 10, columnLeft + columnWidth, b.bottom - 19};
        ChromeVerticalText(dc, caption.c_str(), column);
        const int c = (column.left + column.right + 1) / 2, base = b.bottom - 19 - 6;
        // Here the four steps are columns of 7, 5, 3 and 1 pixels, so the triangle points right.
        for (int k = 0; k < 4; ++k)
            for (int y = base + 5 + k; y <= base + 11 - k; ++y) win::SetPixelV(dc, c - 2 + k, y, color);
    }
}

// ---- resize ----------------------------------------------------------------------------------

void TMFrame::FormResize(vcl::TObject*) {
    EnsureChartAreaHeight(false);
    // The drawing-tools box keeps its place by the right edge.
    if (LineToolBoxShown && ShellDialogs().lineToolBox) ShellDialogs().lineToolBox(Handle(), true);
    // The subscription follows the strip's visible cards: it is rebuilt when they changed (a
    // hidden strip has none, so a resize without it leaves the subscription alone).
    if (DrawGrid1 && DrawGrid1->Visible()) {
        // Taken before the layout changes, as it is compared with the new count below to decide
        // about the subscription.
        const int before = QuoteStripCells();
        const int colWidth = std::max(1, DrawGrid1->DefaultColWidth());
        // This step only lowers the column count and keeps at least one. At width 1000 with cards
        // of 200, five columns need 1000 but 850 is available, so four remain.
        if (Width() - 150 < colWidth * QuoteColumns) QuoteColumns = std::max(1, (Width() - 150) / colWidth);
        LayoutQuoteStrip(1);
        if (QuoteStripCells() != before) UpdatePushSubscription(true);
        DrawGrid1->Invalidate();
    }
    // Repainted in full, because the picture slices depend on where a panel lies in the bar: one
    // that merely moved would otherwise keep the slice of its old place.
    for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{ToolBar1, PageLeftPanel, Panel2, Panel1, Panel3, Panel5,
                                                                  Panel6, PageBar})
        if (c) c->Invalidate();
    if (MenuBar && MenuBar->GetHandle()) win::InvalidateRect(MenuBar->GetHandle(), nullptr, 0);
}
