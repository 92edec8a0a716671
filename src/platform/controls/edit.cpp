// EDIT: single- and multi-line text entry over GBK text. Positions are byte offsets; the
// caret and the selection always sit on character boundaries, a lone lead byte typed waits
// for its trail byte, and the text limit counts bytes. Painting happens only in WM_PAINT.
#include <algorithm>
#include <cstring>
#include <vector>

#include "controls/controls_internal.h"
#include "win/kernel.h"
#include "win/mmsystem.h"

using namespace win;

namespace plat::ctl {

namespace {

// Starting limit of a single-line edit. WM_NCCREATE raises it to kMaxLimit for ES_MULTILINE, and
// EM_LIMITTEXT with 0 picks kMaxLimit too.
constexpr size_t kDefaultLimit = 30000;
// Ceiling for EM_LIMITTEXT and setEditCharLimit. It is 2^31 - 2, so the limit still fits a
// positive 32-bit value.
constexpr size_t kMaxLimit = 0x7FFFFFFE;

// State of one window, created in WM_NCCREATE and deleted in WM_NCDESTROY. No line layout is
// stored: linesOf rebuilds it from the text, style, font and formatting rectangle at each use, so
// a change to one of these leaves no stale line table behind.
struct Edit {
    HFONT font = nullptr;
    std::string text;
    // The anchor is the end that stays put while a selection is extended and the caret is the end
    // that moves, so the anchor may be the larger offset. Equal values mean no selection.
    size_t anchor = 0, caret = 0;
    size_t limit = kDefaultLimit;
    bool limitInChars = false;  // the rich edit counts its limit in characters
    char passwordChar = 0;
    bool modified = false;
    bool focus = false;
    bool mouseSel = false;
    // Zero means no byte is waiting. Backspace, loss of focus and WM_SETTEXT drop a waiting byte,
    // so it cannot join a byte that belongs to later input.
    unsigned char pendingLead = 0;
    // While set, fmt replaces the client area less the margins. It then stays as given: neither
    // WM_SIZE nor EM_SETMARGINS alters it.
    bool rectSet = false;
    RECT fmt{};
    int leftMargin = 1, rightMargin = 1;
    // Index into linesOf of the line drawn at the top, so wrapped lines count separately. It stays
    // 0 in a single-line edit.
    int firstLine = 0;
    // Pixels by which the text is shifted left, kept at 0 or more.
    int xOffset = 0;
    // One level of undo, held as a copy of the whole text and its selection. WM_UNDO exchanges it
    // with the current state.
    std::string undoText;
    size_t undoAnchor = 0, undoCaret = 0;
    bool canUndo = false;
    // Holds -1 when no column is remembered. The first vertical move records the caret's x here;
    // horizontal keys and replaceSel clear it.
    int desiredX = -1;  // kept over Up/Down
};

bool multiLine(HWND h) { return (styleOf(h) & ES_MULTILINE) != 0; }

size_t selMin(const Edit* e) { return std::min(e->anchor, e->caret); }
size_t selMax(const Edit* e) { return std::max(e->anchor, e->caret); }

// Half-open byte range into Edit::text, valid only until the text changes. After a wrap the next
// line starts exactly at end; after a hard break it starts one or two bytes later.
struct Line {
    size_t start, end;  // end excludes the line break
};

int lineOf(const std::vector<Line>& lines, size_t pos) {
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (pos < lines[i + 1].start) return static_cast<int>(i);
    return static_cast<int>(lines.size()) - 1;
}

// What is drawn for a piece of text: the password character once per character.
std::string shown(const Edit* e, const std::string& s) {
    // With a password character the result is shorter than the text wherever a character takes two
    // bytes, so byte offsets don't carry over. Callers therefore cut a prefix from the text first
    // and measure what this returns for it.
    if (!e->passwordChar) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); i = nextChar(s, i)) out.push_back(e->passwordChar);
    return out;
}

// Keeps a window DC with the edit's font selected for as long as the object lives. The order of
// the members matters: dc is initialised first because the initialiser of old selects the font
// into it.
struct Measure {
    HDC dc;
    HGDIOBJ old;
    explicit Measure(HWND h, const Edit* e) : dc(GetDC(h)), old(SelectObject(dc, e->font ? e->font : guiFont())) {}
    ~Measure() {
        // The previous font goes back in before the DC is released, so the DC is not handed back
        // with the edit's font still selected.
        SelectObject(dc, old);
        ReleaseDC(WindowFromDC(dc), dc);
    }
    int width(const std::string& s) const {
        if (s.empty()) return 0;
        SIZE sz{};
        GetTextExtentPoint32A(dc, s.data(), static_cast<int>(s.size()), &sz);
        return sz.cx;
    }
    int lineHeight() const {
        TEXTMETRICA tm{};
        GetTextMetricsA(dc, &tm);
        // At least 1, because the callers divide by this height to count visible lines and to turn
        // a y coordinate into a line.
        return std::max<int>(1, tm.tmHeight);
    }
};

RECT defaultRect(HWND h, const Edit* e) {
    RECT rc;
    GetClientRect(h, &rc);
    rc.left += e->leftMargin;
    rc.right -= e->rightMargin;
    // Margins wider than the client area give an empty rectangle instead of an inverted one with a
    // negative width.
    if (rc.right < rc.left) rc.right = rc.left;
    return rc;
}

RECT fmtRect(HWND h, const Edit* e) { return e->rectSet ? e->fmt : defaultRect(h, e); }

// A multi-line edit without horizontal scrolling wraps its lines at the formatting width.
bool wraps(HWND h) {
    const DWORD s = styleOf(h);
    return (s & ES_MULTILINE) && !(s & ES_AUTOHSCROLL) && !(s & WS_HSCROLL);
}

// Splits [start, end) of the text into lines no wider than width: after the last blank that
// fits, else after the last character that fits (at least one character per line).
void wrapInto(HWND h, const Edit* e, size_t start, size_t end, std::vector<Line>& out) {
    const RECT r = fmtRect(h, e);
    const int width = std::max<int>(1, r.right - r.left);
    HDC dc = GetDC(h);
    HGDIOBJ old = SelectObject(dc, e->font ? e->font : guiFont());
    const std::string& t = e->text;
    size_t lineStart = start;
    while (true) {
        int x = 0;
        size_t i = lineStart, lastBlank = std::string::npos;
        while (i < end) {
            const size_t nx = nextChar(t, i);
            SIZE sz{};
            const std::string one = e->passwordChar ? std::string(1, e->passwordChar) : t.substr(i, nx - i);
            GetTextExtentPoint32A(dc, one.data(), static_cast<int>(one.size()), &sz);
            // The first character of a line is accepted even if it is wider than the line. Without
            // the i > lineStart test a very narrow control would cut empty lines forever.
            if (x + sz.cx > width && i > lineStart) break;
            x += sz.cx;
            // Records the offset after the blank, not the blank itself, so a cut here leaves the
            // blank on the upper line and starts the next line with the word.
            if (t[i] == ' ') lastBlank = nx;
            i = nx;
        }
        if (i >= end) {
            out.push_back({lineStart, end});
            break;
        }
        size_t cut;
        if (t[i] == ' ') {
            // The blanks after a word that fits hang at the end of its line.
            cut = i;
            while (cut < end && t[cut] == ' ') ++cut;
        } else {
            cut = (lastBlank != std::string::npos && lastBlank > lineStart) ? lastBlank : i;
        }
        out.push_back({lineStart, cut});
        lineStart = cut;
    }
    SelectObject(dc, old);
    ReleaseDC(h, dc);
}

// Returns at least one line, and callers index the result relying on that. Text that ends in a
// break gets an empty last line for the caret: "a\r\n" gives {0,1} and {3,3}. A '\r' without '\n'
// is ordinary text, and a single-line edit is one line whatever it contains.
std::vector<Line> linesOf(HWND h, const Edit* e) {
    std::vector<Line> out;
    const std::string& t = e->text;
    if (!multiLine(h)) {
        out.push_back({0, t.size()});
        return out;
    }
    const bool wrap = wraps(h);
    auto addLine = [&](size_t a, size_t b) {
        if (wrap && a < b) wrapInto(h, e, a, b, out);
        else out.push_back({a, b});
    };
    size_t start = 0;
    for (size_t i = 0; i < t.size();) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') {
            addLine(start, i);
            i += 2;
            start = i;
        } else if (t[i] == '\n') {
            addLine(start, i);
            ++i;
            start = i;
        } else {
            i = nextChar(t, i);
        }
    }
    addLine(start, t.size());
    return out;
}


// x of the start of the line's text (alignment of single-line edits) before scrolling.
int lineOriginX(HWND h, const Edit* e, const Measure& m, const Line& ln) {
    const RECT r = fmtRect(h, e);
    const DWORD align = styleOf(h) & (ES_CENTER | ES_RIGHT);
    if (!align) return r.left;
    const int w = m.width(shown(e, e->text.substr(ln.start, ln.end - ln.start)));
    // Right alignment wins if both style bits are set. The max in this and the next return handles
    // text wider than the rectangle: with 100 pixels of room, centred text 60 wide starts 20 in,
    // while text 140 wide would start at -20 and is held at the left edge, from where xOffset
    // scrolls it.
    if (align & ES_RIGHT) return std::max<int>(r.left, r.right - w);
    return std::max<int>(r.left, r.left + (r.right - r.left - w) / 2);
}

// Client coordinates of the top left corner of the character at pos, with both scroll offsets
// applied, so the point may lie outside the visible area.
POINT posOf(HWND h, const Edit* e, const Measure& m, size_t pos) {
    auto lines = linesOf(h, e);
    const int li = lineOf(lines, pos);
    const Line& ln = lines[static_cast<size_t>(li)];
    const RECT r = fmtRect(h, e);
    const int x = lineOriginX(h, e, m, ln) - e->xOffset +
                  m.width(shown(e, e->text.substr(ln.start, std::min(pos, ln.end) - ln.start)));
    const int y = r.top + (li - e->firstLine) * m.lineHeight();
    return POINT{x, y};
}

// The reverse of posOf: picks the line from y, then walks its characters and measures the prefix
// up to each one. A point past the last character gives the end of the line, and an empty line
// gives its start.
size_t charFromPoint(HWND h, const Edit* e, const Measure& m, POINT p) {
    auto lines = linesOf(h, e);
    const RECT r = fmtRect(h, e);
    int li = e->firstLine + (p.y - r.top) / m.lineHeight();
    // Integer division rounds toward zero, so a point just above the rectangle would still count
    // as the first visible line. Taking the line above instead lets a drag past the top edge
    // scroll up one line at a time through setSel.
    if (p.y < r.top) li = e->firstLine - 1;
    li = std::clamp(li, 0, static_cast<int>(lines.size()) - 1);
    const Line& ln = lines[static_cast<size_t>(li)];
    const int origin = lineOriginX(h, e, m, ln) - e->xOffset;
    size_t best = ln.start;
    int prevX = origin;
    for (size_t i = ln.start; i < ln.end;) {
        size_t nx = nextChar(e->text, i);
        int x = origin + m.width(shown(e, e->text.substr(ln.start, nx - ln.start)));
        // The switch to the next offset happens at the middle of the character, rounded up. For
        // edges at 10 and 17 the middle is 14: x 13 returns the offset before the character, x 14
        // goes on to the one after it.
        if (p.x < (prevX + x) / 2 + ((prevX + x) % 2)) return i;
        best = nx;
        prevX = x;
        i = nx;
    }
    return best;
}

// The system caret is shared between windows, so it is moved only while this edit has the focus.
void updateCaret(HWND h, Edit* e) {
    if (!e->focus) return;
    Measure m(h, e);
    POINT p = posOf(h, e, m, e->caret);
    SetCaretPos(p.x, p.y);
}

// A multi-line edit with WS_VSCROLL shows its lines on its bar (kept, disabled, when all fit).
void updateScrollBar(HWND h, Edit* e) {
    if (!multiLine(h) || !(styleOf(h) & WS_VSCROLL)) return;
    Measure m(h, e);
    const RECT r = fmtRect(h, e);
    const int page = std::max(1, static_cast<int>((r.bottom - r.top) / m.lineHeight()));
    const int lines = static_cast<int>(linesOf(h, e).size());
    // The range ends at the last line index and the page is the number of whole visible lines, so
    // the bar stops with the last page in view: 10 lines with a page of 4 give a range of 0 to 9
    // and a furthest thumb position of 6.
    SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL, 0, std::max(0, lines - 1),
                  static_cast<UINT>(page), e->firstLine, 0};
    SetScrollInfo(h, SB_VERT, &si, TRUE);
}

// Scrolls so that the caret is visible.
void scrollToCaret(HWND h, Edit* e) {
    Measure m(h, e);
    const RECT r = fmtRect(h, e);
    auto lines = linesOf(h, e);
    const int lh = m.lineHeight();
    const int visibleLines = std::max(1, static_cast<int>((r.bottom - r.top) / lh));
    const int li = lineOf(lines, e->caret);
    const int oldFirst = e->firstLine, oldX = e->xOffset;
    if (multiLine(h)) {
        if (li < e->firstLine) e->firstLine = li;
        if (li >= e->firstLine + visibleLines) e->firstLine = li - visibleLines + 1;
    }
    const Line& ln = lines[static_cast<size_t>(li)];
    const int cx = lineOriginX(h, e, m, ln) + m.width(shown(e, e->text.substr(ln.start, e->caret - ln.start)));
    const int width = r.right - r.left;
    // Jumps by a quarter of the width beyond the edge, so that typing at the edge doesn't scroll
    // on each character. With a rectangle from 0 to 100 and the caret at 120, xOffset becomes 45
    // and the caret shows at 75. Moving back to 30 falls off the left side, xOffset becomes 5 and
    // the caret shows at 25.
    if (cx - e->xOffset > r.right - 1) e->xOffset = cx - r.right + std::max(1, width / 4);
    if (cx - e->xOffset < r.left) e->xOffset = std::max(0, cx - r.left - width / 4);
    if (e->xOffset < 0) e->xOffset = 0;
    if (oldFirst != e->firstLine || oldX != e->xOffset) InvalidateRect(h, nullptr, FALSE);
    // Done even if nothing scrolled, because the caret may have moved within the view and an edit
    // may have changed the number of lines.
    updateCaret(h, e);
    updateScrollBar(h, e);
}

// Clamps both ends to the text and passes them through charBoundary, so callers may hand in any
// offset. An unchanged selection returns early without scrolling; EM_SCROLLCARET is the way to
// bring the caret back into view in that case.
void setSel(HWND h, Edit* e, size_t anchor, size_t caret) {
    anchor = charBoundary(e->text, std::min(anchor, e->text.size()));
    caret = charBoundary(e->text, std::min(caret, e->text.size()));
    if (anchor == e->anchor && caret == e->caret) return;
    e->anchor = anchor;
    e->caret = caret;
    InvalidateRect(h, nullptr, FALSE);
    scrollToCaret(h, e);
}

// Run after each change made by replaceSel or undo, once text, anchor and caret agree. The scroll
// position is settled before the parent is notified, so a handler that queries the edit sees the
// new state.
void changed(HWND h, Edit* e) {
    e->modified = true;
    InvalidateRect(h, nullptr, FALSE);
    scrollToCaret(h, e);
    notifyParent(h, EN_UPDATE);
    notifyParent(h, EN_CHANGE);
}

// Must run before the text is touched. Delete and Backspace first select the character they
// remove, so undoing them brings it back selected.
void saveUndo(Edit* e) {
    e->undoText = e->text;
    e->undoAnchor = e->anchor;
    e->undoCaret = e->caret;
    e->canUndo = true;
}

// Replaces the selection with s within the limit. Returns true when the text changed.
bool replaceSel(HWND h, Edit* e, std::string s, bool undoable) {
    if (!multiLine(h)) {
        size_t br = s.find_first_of("\r\n");
        // A single-line edit takes only the first line of the inserted text: "ab\r\ncd" goes in as
        // "ab".
        if (br != std::string::npos) s.resize(br);
    }
    // A half character at the end of the inserted text is dropped.
    s.resize(charBoundary(s, s.size()));
    if (!s.empty() && isLead(static_cast<unsigned char>(s.back())) && nextChar(s, prevChar(s, s.size())) != s.size())
        s.pop_back();
    const size_t a = selMin(e), b = selMax(e);
    bool cut = false;
    // Counts whole characters on both sides, so two-byte characters use up one unit each. With a
    // limit of 10 and 8 characters kept, an insertion of 5 is cut after its second character.
    if (e->limitInChars) {
        auto chars = [](const std::string& t, size_t from, size_t to) {
            size_t n = 0;
            for (size_t i = from; i < to; i = nextChar(t, i)) ++n;
            return n;
        };
        const size_t kept = chars(e->text, 0, e->text.size()) - chars(e->text, a, b);
        size_t room = kept >= e->limit ? 0 : e->limit - kept;
        size_t end = 0;
        while (end < s.size() && room > 0) {
            end = nextChar(s, end);
            --room;
        }
        if (end < s.size()) {
            s.resize(end);
            cut = true;
        }
    } else {
        const size_t kept = e->text.size() - (b - a);
        // Selected bytes are about to go, so they count as free room. With a limit of 10, a full
        // text and 3 bytes selected, 7 are kept and 3 may go in. The comparison comes first
        // because the text can exceed the limit, through WM_SETTEXT or a limit lowered later, and
        // the unsigned subtraction would then wrap.
        const size_t room = kept >= e->limit ? 0 : e->limit - kept;
        if (s.size() > room) {
            // The cut goes through charBoundary so that the limit does not split a two-byte
            // character.
            s.resize(charBoundary(s, room));
            cut = true;
        }
    }
    // Nothing goes in and nothing comes out, so the undo copy and the modified flag stay as they
    // are and no EN_CHANGE is sent. The parent still learns that the limit stopped the input.
    if (s.empty() && a == b) {
        if (cut) notifyParent(h, EN_MAXTEXT);
        return false;
    }
    if (undoable) saveUndo(e);
    e->text.replace(a, b - a, s);
    // The selection collapses behind the inserted text: 3 bytes put in at offset 2 leave the caret
    // at 5.
    e->anchor = e->caret = a + s.size();
    e->desiredX = -1;
    changed(h, e);
    if (cut) notifyParent(h, EN_MAXTEXT);
    return true;
}

std::string selection(const Edit* e) { return e->text.substr(selMin(e), selMax(e) - selMin(e)); }

// The result tells WM_CUT whether it may go on to delete the selection.
bool copySel(HWND h, Edit* e) {
    if (e->passwordChar) return false;  // a password never leaves the field
    if (selMin(e) == selMax(e)) return false;
    if (!OpenClipboard(h)) return false;
    EmptyClipboard();
    std::string s = selection(e);
    // CF_TEXT needs a terminating zero, hence the extra byte, and the clipboard needs movable
    // memory. Once SetClipboardData accepts the block it belongs to the system, so it is not freed
    // here.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, s.size() + 1);
    if (mem) {
        char* p = static_cast<char*>(GlobalLock(mem));
        std::memcpy(p, s.c_str(), s.size() + 1);
        GlobalUnlock(mem);
        SetClipboardData(CF_TEXT, mem);
    }
    CloseClipboard();
    return true;
}

void paste(HWND h, Edit* e) {
    if (styleOf(h) & ES_READONLY) return;
    if (!OpenClipboard(h)) return;
    std::string s;
    if (HANDLE mem = GetClipboardData(CF_TEXT)) {
        if (const char* p = static_cast<const char*>(GlobalLock(mem))) {
            // The block belongs to the clipboard and can't be relied on after CloseClipboard, so
            // the text is copied out first. The clipboard is closed before replaceSel, so it isn't
            // held open while the parent is being notified.
            s = p;
            GlobalUnlock(mem);
        }
    }
    CloseClipboard();
    if (!s.empty()) replaceSel(h, e, s, true);
}

// Serves WM_PAINT and WM_PRINTCLIENT. It fills the whole client area itself, because WM_ERASEBKGND
// does nothing but report success.
void editPaint(HWND h, Edit* e, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    const DWORD style = styleOf(h);
    const bool ro = (style & ES_READONLY) || !IsWindowEnabled(h);
    HBRUSH br = ctlColor(h, ro ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT, dc);
    FillRect(dc, &rc, br);
    if (!IsWindowEnabled(h)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    // Read after ctlColor, since colours set in the DC while the brush was being obtained are the
    // ones to draw with. They are needed again after each highlighted piece.
    const COLORREF fg = GetTextColor(dc), bg = GetBkColor(dc);
    HGDIOBJ old = SelectObject(dc, e->font ? e->font : guiFont());
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    const int lh = std::max<int>(1, tm.tmHeight);
    const RECT r = fmtRect(h, e);
    // Saved after the font was selected, so RestoreDC brings back the clip region and colours but
    // leaves the edit's font in place. The SelectObject at the end then returns the caller's font.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    auto lines = linesOf(h, e);
    const bool showSel = (e->focus || (style & ES_NOHIDESEL)) && selMin(e) != selMax(e);
    auto width = [&](const std::string& s) {
        SIZE sz{};
        if (!s.empty()) GetTextExtentPoint32A(dc, s.data(), static_cast<int>(s.size()), &sz);
        return static_cast<int>(sz.cx);
    };
    for (int li = e->firstLine; li < static_cast<int>(lines.size()); ++li) {
        const int y = r.top + (li - e->firstLine) * lh;
        if (y >= r.bottom) break;
        const Line& ln = lines[static_cast<size_t>(li)];
        const std::string full = shown(e, e->text.substr(ln.start, ln.end - ln.start));
        int x = r.left;
        const DWORD align = style & (ES_CENTER | ES_RIGHT);
        if (align & ES_RIGHT) x = std::max<int>(r.left, r.right - width(full));
        else if (align) x = std::max<int>(r.left, r.left + (r.right - r.left - width(full)) / 2);
        x -= e->xOffset;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, fg);
        if (!full.empty()) TextOutA(dc, x, y, full.data(), static_cast<int>(full.size()));
        if (showSel) {
            // The line has been drawn whole in normal colours; its selected part is now drawn over
            // it with an opaque highlight. Each line takes its own share of the selection: 3 to 9
            // over the lines {0,5} and {7,12} highlights 3 to 5 and 7 to 9.
            const size_t a = std::max(selMin(e), ln.start), b = std::min(selMax(e), ln.end);
            if (a < b) {
                const int x0 = x + width(shown(e, e->text.substr(ln.start, a - ln.start)));
                const std::string mid = shown(e, e->text.substr(a, b - a));
                SetBkMode(dc, OPAQUE);
                SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHT));
                SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
                TextOutA(dc, x0, y, mid.data(), static_cast<int>(mid.size()));
                SetBkColor(dc, bg);
            }
        }
    }
    RestoreDC(dc, saved);
    SelectObject(dc, old);
}

// Skips blanks to the left, then the word before them: in "ab cd" offset 5 goes to 3, and 3 goes
// to 0. Only a space separates words, so tabs and line breaks count as part of one.
size_t wordLeft(const std::string& t, size_t pos) {
    while (pos > 0 && t[prevChar(t, pos)] == ' ') pos = prevChar(t, pos);
    while (pos > 0 && t[prevChar(t, pos)] != ' ') pos = prevChar(t, pos);
    return pos;
}
// Passes the rest of the word and then the blanks behind it, ending at the start of the next word:
// in "ab cd" offset 0 goes to 3.
size_t wordRight(const std::string& t, size_t pos) {
    while (pos < t.size() && t[pos] != ' ') pos = nextChar(t, pos);
    while (pos < t.size() && t[pos] == ' ') pos = nextChar(t, pos);
    return pos;
}

bool inCombo(HWND h) {
    HWND p = GetParent(h);
    return p && isClass(p, "ComboBox");
}

// Horizontal keys only work out the new offset, and the shared end of the function applies it:
// with Shift the anchor stays and the selection grows, otherwise both ends move. Vertical and
// editing keys finish inside their own case.
void keyDown(HWND h, Edit* e, WPARAM vk) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    auto lines = linesOf(h, e);
    const int li = lineOf(lines, e->caret);
    size_t to = e->caret;
    bool move = true;
    switch (vk) {
        case VK_LEFT:
            // A plain arrow key first collapses a selection to its edge instead of moving one
            // character: with 2 to 5 selected, Left goes to 2 and Right to 5.
            if (!shift && selMin(e) != selMax(e) && !ctrl) to = selMin(e);
            else to = ctrl ? wordLeft(e->text, e->caret) : prevChar(e->text, e->caret);
            break;
        case VK_RIGHT:
            if (!shift && selMin(e) != selMax(e) && !ctrl) to = selMax(e);
            else to = ctrl ? wordRight(e->text, e->caret) : nextChar(e->text, e->caret);
            break;
        case VK_HOME: to = ctrl ? 0 : lines[static_cast<size_t>(li)].start; break;
        case VK_END: to = ctrl ? e->text.size() : lines[static_cast<size_t>(li)].end; break;
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT: {
            if (!multiLine(h)) return;
            Measure m(h, e);
            const RECT r = fmtRect(h, e);
            const int page = std::max(1, static_cast<int>((r.bottom - r.top) / m.lineHeight()));
            const int step = (vk == VK_UP) ? -1 : (vk == VK_DOWN) ? 1 : (vk == VK_PRIOR) ? -page : page;
            const int target = std::clamp(li + step, 0, static_cast<int>(lines.size()) - 1);
            POINT p = posOf(h, e, m, e->caret);
            // The column is taken from the first vertical move and kept for the following ones.
            // Coming from x 80 through a line only 30 wide, the caret returns to about 80 on the
            // next long line.
            if (e->desiredX < 0) e->desiredX = p.x;
            const int keepX = e->desiredX;
            const int oldFirst = e->firstLine;
            if (target < e->firstLine) e->firstLine = target;
            if (target >= e->firstLine + page) e->firstLine = target - page + 1;
            POINT q{keepX, r.top + (target - e->firstLine) * m.lineHeight()};
            to = charFromPoint(h, e, m, q);
            if (oldFirst != e->firstLine) InvalidateRect(h, nullptr, FALSE);
            if (shift) setSel(h, e, e->anchor, to);
            else setSel(h, e, to, to);
            e->desiredX = keepX;
            return;
        }
        case VK_DELETE:
            move = false;
            if (styleOf(h) & ES_READONLY) return;
            if (shift) {
                // Sent as a message so that the password and read-only checks of WM_CUT apply.
                SendMessageA(h, WM_CUT, 0, 0);
                return;
            }
            if (selMin(e) == selMax(e)) {
                if (e->caret >= e->text.size()) return;
                size_t nx = nextChar(e->text, e->caret);
                // A line break goes as one unit. Removing only its '\n' would leave a '\r' that
                // linesOf no longer treats as a break.
                if (multiLine(h) && e->text.compare(e->caret, 2, "\r\n") == 0) nx = e->caret + 2;
                e->anchor = e->caret;
                e->caret = nx;
            }
            replaceSel(h, e, "", true);
            return;
        case VK_INSERT:
            move = false;
            if (ctrl) SendMessageA(h, WM_COPY, 0, 0);
            else if (shift) SendMessageA(h, WM_PASTE, 0, 0);
            return;
        default: return;
    }
    if (!move) return;
    e->desiredX = -1;
    if (shift) setSel(h, e, e->anchor, to);
    else setSel(h, e, to, to);
}

// Takes one byte per WM_CHAR. Control codes come first, then the read-only test, then the editing
// characters, and only what is left is assembled into a one- or two-byte character and inserted.
void typed(HWND h, Edit* e, unsigned char c) {
    const DWORD style = styleOf(h);
    // Control characters first.
    switch (c) {
        // Ctrl with a letter arrives as the letter's place in the alphabet: 1 is Ctrl+A, 3 is
        // Ctrl+C, 22 is Ctrl+V. These come before the read-only test so that selecting and copying
        // still work there; WM_PASTE and WM_CUT test the style themselves.
        case 1: setSel(h, e, 0, e->text.size()); return;
        case 3: SendMessageA(h, WM_COPY, 0, 0); return;
        case 22: SendMessageA(h, WM_PASTE, 0, 0); return;
        case 24: SendMessageA(h, WM_CUT, 0, 0); return;
        case 26: SendMessageA(h, WM_UNDO, 0, 0); return;
        default: break;
    }
    if (style & ES_READONLY) {
        if (c >= 0x20 || c == 8) MessageBeep(0);
        return;
    }
    if (c == 8) {
        e->pendingLead = 0;
        if (selMin(e) == selMax(e)) {
            if (e->caret == 0) return;
            size_t pv = prevChar(e->text, e->caret);
            if (multiLine(h) && e->caret >= 2 && e->text.compare(e->caret - 2, 2, "\r\n") == 0) pv = e->caret - 2;
            e->anchor = pv;
        }
        replaceSel(h, e, "", true);
        return;
    }
    if (c == '\r') {
        if (multiLine(h)) replaceSel(h, e, "\r\n", true);
        return;
    }
    if (c == '\t') {
        if (multiLine(h)) replaceSel(h, e, "\t", true);
        return;
    }
    if (c < 0x20 || c == 0x7F) return;
    std::string s;
    if (e->pendingLead) {
        const unsigned char lead = e->pendingLead;
        e->pendingLead = 0;
        // Accepts the byte as a trail byte from 0x40 to 0xFE except 0x7F. Otherwise the waiting
        // lead byte is dropped and c is treated as a new character: 0xB0 followed by 0xA1 inserts
        // one two-byte character, 0xB0 followed by '1' inserts only "1".
        if (c >= 0x40 && c != 0x7F && c != 0xFF) {
            s = {static_cast<char>(lead), static_cast<char>(c)};
        }
    }
    if (s.empty()) {
        if (isLead(c)) {
            e->pendingLead = c;  // waits for its trail byte
            return;
        }
        s = std::string(1, static_cast<char>(c));
    }
    // Filters typed characters only; text from paste or EM_REPLACESEL doesn't pass through here.
    if ((style & ES_NUMBER) && !(s.size() == 1 && s[0] >= '0' && s[0] <= '9')) {
        MessageBeep(0);
        return;
    }
    // Limited to single bytes, because the trail byte of a GBK character can have the value of an
    // ASCII letter, and changing its case would turn it into another character.
    if (s.size() == 1) {
        if (style & ES_UPPERCASE) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
        else if (style & ES_LOWERCASE) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
    }
    replaceSel(h, e, s, true);
}

LRESULT getSelResult(const Edit* e, WPARAM wp, LPARAM lp) {
    const DWORD a = static_cast<DWORD>(selMin(e)), b = static_cast<DWORD>(selMax(e));
    if (wp) *reinterpret_cast<DWORD*>(wp) = a;
    if (lp) *reinterpret_cast<DWORD*>(lp) = b;
    // The pointers receive full 32-bit offsets, but the packed result has only 16 bits for each,
    // so larger offsets return -1. The cast to DWORD below stops sign extension when the end is
    // 0x8000 or more.
    if (a > 0xFFFF || b > 0xFFFF) return -1;
    return static_cast<LRESULT>(static_cast<DWORD>(MAKELONG(a, b)));
}

}  // namespace

// Switches the limit from bytes to characters. Text already present is not shortened, and a window
// without edit state is left alone.
void setEditCharLimit(HWND h, size_t chars) {
    if (Edit* e = stateOf<Edit>(h)) {
        e->limitInChars = true;
        e->limit = std::min(chars, kMaxLimit);
    }
}

LRESULT CALLBACK EditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Edit* e = stateOf<Edit>(h);
    // Messages can arrive before WM_NCCREATE and after WM_NCDESTROY, when there is no state to
    // work on.
    if (!e && msg != WM_NCCREATE) return DefWindowProcA(h, msg, wp, lp);
    switch (msg) {
        case WM_NCCREATE: {
            e = new Edit;
            setState(h, e);
            auto* cs = reinterpret_cast<CREATESTRUCTA*>(lp);
            // lpszName may hold a resource number instead of a pointer, which must not be read as
            // a string.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) e->text = cs->lpszName;
            if (cs && (cs->style & ES_PASSWORD)) e->passwordChar = '*';
            if (cs && (cs->style & ES_MULTILINE)) e->limit = kMaxLimit;
            return DefWindowProcA(h, msg, wp, lp);
        }
        case WM_NCDESTROY:
            // The window lets go of the pointer before the object is deleted, so any message that
            // follows takes the no-state path above.
            setState<Edit>(h, nullptr);
            delete e;
            return DefWindowProcA(h, msg, wp, lp);
        case WM_SETFONT:
            e->font = reinterpret_cast<HFONT>(wp);
            // A caret keeps the height it was created with, so a focused edit has to make a new
            // one for the new font. New carets start hidden, and scrollToCaret below puts this one
            // in place.
            if (e->focus) {
                Measure m(h, e);
                CreateCaret(h, nullptr, 1, m.lineHeight());
                ShowCaret(h);
            }
            scrollToCaret(h, e);
            if (lp) InvalidateRect(h, nullptr, TRUE);
            return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
        case WM_SETTEXT: {
            const char* t = reinterpret_cast<const char*>(lp);
            // Text set by the program is not held to the limit. It starts afresh: caret at 0, no
            // scrolling, not modified and nothing to undo.
            e->text = t ? t : "";
            e->text.resize(charBoundary(e->text, e->text.size()));
            e->anchor = e->caret = 0;
            e->firstLine = 0;
            e->xOffset = 0;
            e->modified = false;
            e->canUndo = false;
            e->pendingLead = 0;
            DefWindowProcA(h, msg, wp, lp);
            InvalidateRect(h, nullptr, FALSE);
            scrollToCaret(h, e);
            // Only a single-line edit reports the new text; a multi-line one stays silent on
            // WM_SETTEXT, as the standard control does.
            if (!multiLine(h)) {
                notifyParent(h, EN_UPDATE);
                notifyParent(h, EN_CHANGE);
            }
            return TRUE;
        }
        case WM_GETTEXT: return copyOut(e->text, reinterpret_cast<char*>(lp), wp);
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(e->text.size());
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            editPaint(h, e, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: editPaint(h, e, reinterpret_cast<HDC>(wp)); return 0;
        case WM_SIZE:
        case WM_STYLECHANGED:
        case WM_ENABLE:
            InvalidateRect(h, nullptr, TRUE);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_GETDLGCODE: {
            LRESULT r = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Without this a dialog would keep Enter and Tab for itself, and typed would not get
            // them to insert.
            if (multiLine(h)) r |= DLGC_WANTALLKEYS;
            return r;
        }
        case WM_SETFOCUS: {
            // Set before updateCaret, which does nothing without the focus. The caret is placed
            // before it is shown, so it doesn't appear at a wrong spot first.
            e->focus = true;
            Measure m(h, e);
            CreateCaret(h, nullptr, 1, m.lineHeight());
            updateCaret(h, e);
            ShowCaret(h);
            InvalidateRect(h, nullptr, FALSE);
            notifyParent(h, EN_SETFOCUS);
            return 0;
        }
        case WM_KILLFOCUS:
            e->focus = false;
            e->pendingLead = 0;
            DestroyCaret();
            InvalidateRect(h, nullptr, FALSE);
            notifyParent(h, EN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            // These keys work the combo box and its list, so the parent gets them; the rest edit
            // the text here. WM_CHAR below swallows Enter and Escape, whose key-down has already
            // gone to the parent.
            if (inCombo(h) && (wp == VK_UP || wp == VK_DOWN || wp == VK_F4 || wp == VK_PRIOR || wp == VK_NEXT ||
                               wp == VK_RETURN || wp == VK_ESCAPE)) {
                if (HWND p = GetParent(h)) return SendMessageA(p, msg, wp, lp);
            }
            keyDown(h, e, wp);
            return 0;
        case WM_SYSKEYDOWN:
            if (inCombo(h) && (wp == VK_UP || wp == VK_DOWN))
                if (HWND p = GetParent(h)) return SendMessageA(p, msg, wp, lp);
            return DefWindowProcA(h, msg, wp, lp);
        case WM_CHAR:
            if (inCombo(h) && (wp == '\r' || wp == 27)) return 0;
            typed(h, e, static_cast<unsigned char>(wp & 0xFF));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            if (GetFocus() != h) SetFocus(h);
            Measure m(h, e);
            size_t at = charFromPoint(h, e, m, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            // Returns before the mouse is captured, so no drag selection follows a double click.
            if (msg == WM_LBUTTONDBLCLK) {
                setSel(h, e, wordLeft(e->text, at), wordRight(e->text, at));
                return 0;
            }
            // With the capture, moves outside the window still arrive, and setSel scrolls the text
            // as the drag goes on.
            SetCapture(h);
            e->mouseSel = true;
            if (wp & MK_SHIFT) setSel(h, e, e->anchor, at);
            else setSel(h, e, at, at);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (e->mouseSel) {
                Measure m(h, e);
                setSel(h, e, e->anchor, charFromPoint(h, e, m, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
            }
            return 0;
        case WM_LBUTTONUP:
            if (e->mouseSel) {
                // Cleared before ReleaseCapture, which itself causes a WM_CAPTURECHANGED. That
                // message also ends the drag when another window takes the mouse.
                e->mouseSel = false;
                if (GetCapture() == h) ReleaseCapture();
            }
            return 0;
        case WM_CAPTURECHANGED: e->mouseSel = false; return 0;
        case WM_COPY: return copySel(h, e) ? 1 : 0;
        case WM_CUT:
            if (e->passwordChar || (styleOf(h) & ES_READONLY)) return 0;
            if (copySel(h, e)) replaceSel(h, e, "", true);
            return 0;
        case WM_PASTE: paste(h, e); return 0;
        case WM_CLEAR:
            if (!(styleOf(h) & ES_READONLY) && selMin(e) != selMax(e)) replaceSel(h, e, "", true);
            return 0;
        case WM_UNDO:
        case EM_UNDO: {
            if (!e->canUndo) return FALSE;
            // The old state is copied out first because saveUndo overwrites it with the current
            // one. A second undo is therefore a redo: after typing "c" behind "ab", the first
            // gives "ab" and the next gives "abc" again.
            std::string t = e->undoText;
            size_t a = e->undoAnchor, c = e->undoCaret;
            saveUndo(e);
            e->text = t;
            e->anchor = std::min(a, t.size());
            e->caret = std::min(c, t.size());
            changed(h, e);
            return TRUE;
        }
        case EM_CANUNDO: return e->canUndo ? TRUE : FALSE;
        case EM_EMPTYUNDOBUFFER: e->canUndo = false; return 0;
        case EM_GETSEL: return getSelResult(e, wp, lp);
        case EM_SETSEL: {
            // Cut to 32 bits and sign-extended, so 0xFFFFFFFF counts as -1 in 64-bit code too. A
            // negative start drops the selection at the caret, and a negative end means the end of
            // the text, so 0 and -1 select everything. The caret goes to the second value, even
            // when it is the smaller one.
            const auto s = static_cast<intptr_t>(static_cast<int32_t>(wp)), en = static_cast<intptr_t>(static_cast<int32_t>(lp));
            if (s < 0) {
                setSel(h, e, e->caret, e->caret);
                return 0;
            }
            const size_t n = e->text.size();
            const size_t a = static_cast<size_t>(s) > n ? n : static_cast<size_t>(s);
            const size_t b = en < 0 || static_cast<size_t>(en) > n ? n : static_cast<size_t>(en);
            setSel(h, e, a, b);
            return 0;
        }
        case EM_REPLACESEL:
            if (lp) replaceSel(h, e, reinterpret_cast<const char*>(lp), wp != 0);
            return 0;
        case EM_GETLINECOUNT: return static_cast<LRESULT>(linesOf(h, e).size());
        case EM_LINEINDEX: {
            auto lines = linesOf(h, e);
            int li = static_cast<int>(static_cast<intptr_t>(static_cast<int32_t>(wp)));
            if (li < 0) li = lineOf(lines, e->caret);
            if (li >= static_cast<int>(lines.size())) return -1;
            return static_cast<LRESULT>(lines[static_cast<size_t>(li)].start);
        }
        case EM_LINELENGTH: {
            auto lines = linesOf(h, e);
            intptr_t idx = static_cast<int32_t>(wp);
            if (idx < 0) {
                // The unselected characters of the lines the selection touches.
                const int l0 = lineOf(lines, selMin(e)), l1 = lineOf(lines, selMax(e));
                // Counts what lies before the selection on its first line and after it on its
                // last: "hello" with 1 to 3 selected gives 1 + 2 = 3. The min covers a selection
                // that ends inside a line break, where the unsigned subtraction would wrap.
                return static_cast<LRESULT>((selMin(e) - lines[static_cast<size_t>(l0)].start) +
                                            (lines[static_cast<size_t>(l1)].end - std::min(selMax(e), lines[static_cast<size_t>(l1)].end)));
            }
            const Line& ln = lines[static_cast<size_t>(lineOf(lines, std::min(static_cast<size_t>(idx), e->text.size())))];
            return static_cast<LRESULT>(ln.end - ln.start);
        }
        case EM_LINEFROMCHAR: {
            auto lines = linesOf(h, e);
            intptr_t idx = static_cast<int32_t>(wp);
            size_t pos = idx < 0 ? selMin(e) : std::min(static_cast<size_t>(idx), e->text.size());
            return lineOf(lines, pos);
        }
        case EM_GETLINE: {
            char* buf = reinterpret_cast<char*>(lp);
            if (!buf) return 0;
            WORD cap = 0;
            // The caller passes the buffer's size in its first two bytes, so it has to be read
            // before the text overwrites them. memcpy makes no demand on the buffer's alignment.
            std::memcpy(&cap, buf, sizeof cap);
            auto lines = linesOf(h, e);
            size_t li = multiLine(h) ? static_cast<size_t>(wp) : 0;
            if (li >= lines.size()) return 0;
            const std::string t = e->text.substr(lines[li].start, lines[li].end - lines[li].start);
            const size_t n = charBoundary(t, std::min<size_t>(t.size(), cap));
            std::memcpy(buf, t.data(), n);
            // The terminator is written only if there is room: "hello" into a buffer of 5 fills it
            // without one, so callers must go by the returned length.
            if (n < cap) buf[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case EM_LIMITTEXT: {
            size_t n = static_cast<size_t>(static_cast<uint32_t>(wp));
            // Zero asks for the largest limit. Only later insertions are affected; longer text
            // stays as it is.
            e->limit = n == 0 ? kMaxLimit : std::min(n, kMaxLimit);
            return 0;
        }
        case EM_GETLIMITTEXT: return static_cast<LRESULT>(e->limit);
        case EM_SETPASSWORDCHAR: {
            e->passwordChar = static_cast<char>(wp & 0xFF);
            DWORD s = styleOf(h);
            // The style bit follows the character, so code that looks at ES_PASSWORD sees the same
            // state. A zero character makes the text readable again.
            s = e->passwordChar ? (s | ES_PASSWORD) : (s & ~ES_PASSWORD);
            SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(s));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        }
        case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(e->passwordChar);
        case EM_SETREADONLY: {
            DWORD s = styleOf(h);
            // The window style is the only place where this is stored; the handlers ask styleOf
            // each time.
            s = wp ? (s | ES_READONLY) : (s & ~ES_READONLY);
            SetWindowLongA(h, GWL_STYLE, static_cast<LONG>(s));
            InvalidateRect(h, nullptr, TRUE);
            return TRUE;
        }
        case EM_GETMODIFY: return e->modified ? TRUE : FALSE;
        case EM_SETMODIFY: e->modified = wp != 0; return 0;
        case EM_GETRECT:
            if (lp) *reinterpret_cast<RECT*>(lp) = fmtRect(h, e);
            return 0;
        case EM_SETRECT:
        case EM_SETRECTNP:
            // A null rectangle goes back to the client area less the margins. EM_SETRECTNP differs
            // in not asking for a repaint itself.
            if (lp) {
                e->fmt = *reinterpret_cast<const RECT*>(lp);
                e->rectSet = true;
            } else {
                e->rectSet = false;
            }
            if (msg == EM_SETRECT) InvalidateRect(h, nullptr, TRUE);
            scrollToCaret(h, e);
            return 0;
        case EM_SETMARGINS:
            if (wp & EC_LEFTMARGIN) e->leftMargin = LOWORD(static_cast<DWORD>(lp));
            if (wp & EC_RIGHTMARGIN) e->rightMargin = HIWORD(static_cast<DWORD>(lp));
            InvalidateRect(h, nullptr, TRUE);
            return 0;
        case EM_GETMARGINS: return MAKELONG(static_cast<unsigned>(e->leftMargin), static_cast<unsigned>(e->rightMargin));
        case EM_GETFIRSTVISIBLELINE: return multiLine(h) ? e->firstLine : 0;
        case EM_LINESCROLL: {
            if (!multiLine(h)) return FALSE;
            const int count = static_cast<int>(linesOf(h, e).size());
            // Any line may be scrolled to the top, even the last. The caret stays at its offset
            // and may leave the view, which is why updateCaret is called here and not
            // scrollToCaret.
            e->firstLine = std::clamp(e->firstLine + static_cast<int>(static_cast<int32_t>(lp)), 0, std::max(0, count - 1));
            e->xOffset = std::max(0, e->xOffset + static_cast<int>(static_cast<int32_t>(wp)));
            InvalidateRect(h, nullptr, FALSE);
            updateCaret(h, e);
            updateScrollBar(h, e);
            return TRUE;
        }
        case EM_SCROLL: {
            if (!multiLine(h)) return FALSE;
            Measure m(h, e);
            const RECT r = fmtRect(h, e);
            const int page = std::max(1, static_cast<int>((r.bottom - r.top) / m.lineHeight()));
            int d = 0;
            switch (LOWORD(wp)) {
                case SB_LINEUP: d = -1; break;
                case SB_LINEDOWN: d = 1; break;
                case SB_PAGEUP: d = -page; break;
                case SB_PAGEDOWN: d = page; break;
                default: return FALSE;
            }
            const int before = e->firstLine;
            SendMessageA(h, EM_LINESCROLL, 0, d);
            return MAKELONG(static_cast<unsigned>(e->firstLine - before) & 0xFFFF, 1);
        }
        case EM_SCROLLCARET: scrollToCaret(h, e); return TRUE;
        case WM_VSCROLL: {
            if (!multiLine(h)) return 0;
            const WORD code = LOWORD(wp);
            if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION) {
                // EM_LINESCROLL takes a distance, so the thumb's position is turned into one:
                // position 12 with firstLine 5 scrolls by 7. For SB_BOTTOM the line count is
                // passed as a step that is surely large enough, and the clamp stops it at the last
                // line.
                SendMessageA(h, EM_LINESCROLL, 0, static_cast<LPARAM>(static_cast<int>(HIWORD(wp)) - e->firstLine));
            } else if (code == SB_TOP || code == SB_BOTTOM) {
                SendMessageA(h, EM_LINESCROLL, 0, code == SB_TOP ? -e->firstLine : static_cast<LPARAM>(linesOf(h, e).size()));
            } else if (code <= SB_PAGEDOWN) {
                SendMessageA(h, EM_SCROLL, code, 0);
            }
            return 0;
        }
        case WM_MOUSEWHEEL:
            if (multiLine(h)) {
                // Three lines for each full notch. Turning the wheel away from the user gives a
                // positive delta and must move toward the first line, hence the minus sign.
                SendMessageA(h, EM_LINESCROLL, 0, -3 * (static_cast<short>(HIWORD(wp)) / WHEEL_DELTA));
                return 0;
            }
            return DefWindowProcA(h, msg, wp, lp);
        case EM_POSFROMCHAR: {
            Measure m(h, e);
            POINT p = posOf(h, e, m, std::min(static_cast<size_t>(wp), e->text.size()));
            // A position scrolled out of view can be negative; without the masks its sign bits
            // would spill into the other half of the result.
            return MAKELONG(static_cast<unsigned>(p.x) & 0xFFFF, static_cast<unsigned>(p.y) & 0xFFFF);
        }
        case EM_CHARFROMPOS: {
            Measure m(h, e);
            size_t c = charFromPoint(h, e, m, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
            auto lines = linesOf(h, e);
            return MAKELONG(static_cast<unsigned>(c) & 0xFFFF, static_cast<unsigned>(lineOf(lines, c)) & 0xFFFF);
        }
        default: return DefWindowProcA(h, msg, wp, lp);
    }
}

// CS_DBLCLKS is required, or the window would not receive WM_LBUTTONDBLCLK and a double click
// could not select a word.
void registerEdit() { registerControlClass("Edit", EditProc, CS_DBLCLKS, IDC_IBEAM, nullptr); }

}  // namespace plat::ctl
