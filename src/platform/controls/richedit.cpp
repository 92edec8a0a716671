// RichEdit20A: the EDIT procedure underneath for text, caret, keys and lines, with character
// positions (a GBK double-byte character counts one), character formats kept per byte of
// the text and carried through every edit, one paragraph format, URL detection and EN_LINK,
// and its own painting of the formatted runs.
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "controls/controls_internal.h"
#include "win/gdi.h"
#include "win/richedit.h"

using namespace win;

namespace plat {

namespace {

// Only the text is folded to lower case, so the prefix p must be given in lower case. The position
// at must not exceed the text's size, or the unsigned subtraction wraps.
bool StartsWithNoCase(const std::string& t, size_t at, const char* p) {
    size_t n = std::strlen(p);
    if (t.size() - at < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char a = t[at + i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != p[i]) return false;
    }
    return true;
}

// Bytes from 0x80 up end a URL, so a double-byte character directly after an address is not taken
// into it.
bool EndsUrl(unsigned char c) {
    return c <= 0x20 || c == 0x7F || c >= 0x80 || c == '<' || c == '>' || c == '"';
}

}  // namespace

std::vector<std::pair<size_t, size_t>> DetectUrls(const std::string& t) {
    static const char* const kStarts[] = {"http://", "https://", "ftp://", "mailto:", "www."};
    std::vector<std::pair<size_t, size_t>> out;
    size_t i = 0;
    while (i < t.size()) {
        unsigned char c = static_cast<unsigned char>(t[i]);
        // Steps over both bytes of a double-byte character, so that its second byte, which can
        // equal an ASCII letter, is not tried as the start of a prefix.
        if (c >= 0x81 && c <= 0xFE && i + 1 < t.size()) {
            i += 2;
            continue;
        }
        // A prefix in the middle of a word does not count: "awww.b" yields no URL.
        bool wordBefore = i > 0 && std::isalnum(static_cast<unsigned char>(t[i - 1])) && static_cast<unsigned char>(t[i - 1]) < 0x80;
        size_t prefix = 0;
        if (!wordBefore)
            for (const char* s : kStarts)
                if (StartsWithNoCase(t, i, s)) {
                    prefix = std::strlen(s);
                    break;
                }
        if (!prefix) {
            ++i;
            continue;
        }
        size_t end = i + prefix;
        while (end < t.size() && !EndsUrl(static_cast<unsigned char>(t[end]))) ++end;
        while (end > i + prefix && (t[end - 1] == '.' || t[end - 1] == ',' || t[end - 1] == ')')) --end;
        if (end > i + prefix) out.push_back({i, end});
        // Continues after the URL, and by at least one byte, so the scan always advances.
        i = std::max(end, i + 1);
    }
    return out;
}

// A single pass over the RTF with a stack of group states. Text that does not begin with the RTF
// signature is returned unchanged; otherwise the plain text comes out, paragraphs ending in CR LF,
// and control words for formatting are dropped.
std::string RtfToText(const std::string& rtf) {
    if (rtf.compare(0, 5, "{\\rtf") != 0) return rtf;
    std::string out;
    struct Group {
        bool skip;
        int uc;
    };
    std::vector<Group> stack{{false, 1}};
    int skipChars = 0;  // fallback characters after \uN
    size_t i = 0;
    auto skipping = [&] { return stack.back().skip; };
    while (i < rtf.size()) {
        char c = rtf[i];
        if (c == '{') {
            stack.push_back(stack.back());
            ++i;
            // Destinations that hold no text of the document.
            static const char* const kDest[] = {"\\*", "\\fonttbl", "\\colortbl", "\\stylesheet", "\\info", "\\pict",
                                                "\\header", "\\footer", "\\listtable", "\\listoverridetable"};
            for (const char* d : kDest)
                if (rtf.compare(i, std::strlen(d), d) == 0) stack.back().skip = true;
            continue;
        }
        if (c == '}') {
            if (stack.size() > 1) stack.pop_back();
            ++i;
            continue;
        }
        if (c == '\\') {
            if (i + 1 >= rtf.size()) break;
            char n = rtf[i + 1];
            if (n == '\\' || n == '{' || n == '}') {
                if (!skipping()) {
                    if (skipChars > 0) --skipChars;
                    else out += n;
                }
                i += 2;
                continue;
            }
            if (n == '\'') {
                // Handles a byte written as two hex digits: \'d6 gives the byte 0xD6. A
                // double-byte character arrives as two such escapes, whose bytes land next to each
                // other in the output.
                if (i + 3 < rtf.size() + 0 && i + 3 <= rtf.size()) {
                    auto hex = [](char h) {
                        if (h >= '0' && h <= '9') return h - '0';
                        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                        return -1;
                    };
                    int a = i + 2 < rtf.size() ? hex(rtf[i + 2]) : -1, b = i + 3 < rtf.size() ? hex(rtf[i + 3]) : -1;
                    if (a >= 0 && b >= 0 && !skipping()) {
                        if (skipChars > 0) --skipChars;
                        else out += static_cast<char>(a * 16 + b);
                    }
                }
                // Moves past the backslash, the quote and two digits even when the digits were not
                // valid.
                i += 4;
                continue;
            }
            if (!std::isalpha(static_cast<unsigned char>(n))) {
                // Control symbols: \~ is a hard space, the rest carry no text.
                if (n == '~' && !skipping()) out += ' ';
                i += 2;
                continue;
            }
            // Splits a control word into letters, optional signed number and optional delimiter.
            // For "\fs24 abc" the word is "fs", the number 24, and reading goes on at "abc".
            size_t j = i + 1;
            while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
            std::string word = rtf.substr(i + 1, j - i - 1);
            bool neg = j < rtf.size() && rtf[j] == '-';
            size_t k = neg ? j + 1 : j;
            long num = 0;
            bool hasNum = false;
            while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k])) && k - j < 10) {
                num = num * 10 + (rtf[k] - '0');
                ++k;
                hasNum = true;
            }
            // A minus sign without digits after it is not part of the control word and is read as
            // text.
            if (!hasNum) k = j;
            if (neg && hasNum) num = -num;
            // One space after a control word only ends it and is not text; a second space would
            // be.
            if (k < rtf.size() && rtf[k] == ' ') ++k;
            i = k;
            // The control word is fully consumed before this test, so a skipped group is still
            // read in step, but its words have no effect.
            if (skipping()) continue;
            if (word == "par" || word == "line") out += "\r\n";
            else if (word == "tab") out += '\t';
            else if (word == "uc" && hasNum) stack.back().uc = static_cast<int>(std::max(0L, num));
            else if (word == "u" && hasNum) {
                out += '?';
                skipChars = stack.back().uc;
            }
            continue;
        }
        // Line breaks in the RTF source are only layout; text line breaks come from \par and
        // \line.
        if (c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (!skipping()) {
            if (skipChars > 0) --skipChars;
            else out += c;
        }
        ++i;
    }
    // A document ends with its last \par: the text does not.
    while (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
    return out;
}

}  // namespace plat

namespace plat::ctl {

namespace {

// Offset of the Rich pointer in the window's extra bytes, one pointer past their start. The class
// registration has to reserve room for it.
constexpr int kRichSlot = static_cast<int>(sizeof(void*));

// One distinct character format, compared by value so that fmtIndex can share equal ones. Heights
// are in twips: the default of 180 is 12 pixels at 15 twips to the pixel.
struct Fmt {
    DWORD effects = CFE_AUTOCOLOR;
    LONG height = 180;  // twips
    COLORREF color = 0;
    BYTE charset = 134;
    char face[LF_FACESIZE] = {};
    bool operator==(const Fmt& o) const {
        return effects == o.effects && height == o.height && color == o.color && charset == o.charset &&
               std::strcmp(face, o.face) == 0;
    }
};

// Per-window state beside the EDIT control's own. attr and last belong together: one entry per
// byte of last, each an index into fmts. Formats are added or changed in place but not removed,
// which keeps stored indices valid.
struct Rich {
    std::vector<Fmt> fmts{Fmt{}};  // index 0 is the default format
    std::vector<uint16_t> attr;    // per byte of the text
    // Set when a format is applied with an empty selection: insertFmt then waits for the next
    // inserted text. EM_SETSEL and EM_EXSETSEL discard it.
    bool insertSet = false;
    uint16_t insertFmt = 0;
    DWORD eventMask = 0;
    bool autoUrl = false;
    bool bkSys = true;
    COLORREF bk = 0;
    PARAFORMAT para{};
    // The text as of the last syncText, used to find what an edit changed and as the source for
    // layout and character counts.
    std::string last;
    // The selection in bytes as last seen by notifySelChange, kept to tell a real change from a
    // repeat.
    size_t selA = 0, selB = 0;
    bool hideSel = false;
};

Rich* richOf(HWND h) { return reinterpret_cast<Rich*>(GetWindowLongPtrA(h, kRichSlot)); }

// Asks EditProc directly instead of sending messages, so that RichEditProc, which calls this on
// nearly every message, is not entered again. The buffer has one byte more for the terminator, cut
// off afterwards.
std::string textOf(HWND h) {
    LRESULT n = EditProc(h, WM_GETTEXTLENGTH, 0, 0);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    EditProc(h, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()));
    s.resize(static_cast<size_t>(n));
    return s;
}

// Character index of a byte offset, and back (clamped to the text).
LONG charsBefore(const std::string& t, size_t bytes) {
    LONG c = 0;
    // Walks from the start because characters take one or two bytes. For "a" followed by a
    // double-byte character, offset 3 gives 2; an offset inside a character counts that character
    // as well.
    for (size_t i = 0; i < bytes && i < t.size(); i = nextChar(t, i)) ++c;
    return c;
}
// A count past the end gives the text's size, and a negative one gives 0, so the result can always
// be used as an offset.
size_t byteOfChar(const std::string& t, LONG chars) {
    size_t i = 0;
    for (LONG c = 0; c < chars && i < t.size(); ++c) i = nextChar(t, i);
    return i;
}

// Goes straight to EditProc, which works in byte offsets; EM_GETSEL sent to the window would be
// answered in characters.
void selBytes(HWND h, size_t* a, size_t* b) {
    DWORD s = 0, e = 0;
    EditProc(h, EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    *a = s;
    *b = e;
}

// Returns the index of an equal format or appends a new one. When the table is full it falls back
// to the default format, as indices are kept in 16 bits.
uint16_t fmtIndex(Rich* r, const Fmt& f) {
    for (size_t i = 0; i < r->fmts.size(); ++i)
        if (r->fmts[i] == f) return static_cast<uint16_t>(i);
    if (r->fmts.size() >= 0xFFFF) return 0;
    r->fmts.push_back(f);
    return static_cast<uint16_t>(r->fmts.size() - 1);
}

// Carries the formats over a change of the text: the common head and tail keep theirs, new
// bytes take the insertion format (or the format of the byte before them).
void syncText(HWND h, Rich* r) {
    std::string now = textOf(h);
    if (now == r->last) return;
    const std::string& old = r->last;
    // Finds the edit by comparison, without knowing which message made it. From "abcd" to "abXcd"
    // head is 2 and tail is 2, so just the X is new.
    size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head]) ++head;
    size_t tail = 0;
    // The tail may not reach into the head: with repeated characters, as from "aa" to "aaa", the
    // same bytes would otherwise be counted twice.
    while (tail < old.size() - head && tail < now.size() - head && old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    // Without a waiting insertion format, new bytes copy the byte before them; at the start of the
    // text they take the default.
    uint16_t fill = r->insertSet ? r->insertFmt : (head > 0 && head <= r->attr.size() ? r->attr[head - 1] : 0);
    std::vector<uint16_t> attr(now.size(), fill);
    for (size_t i = 0; i < head && i < r->attr.size(); ++i) attr[i] = r->attr[i];
    // The tail is matched from the end, since its bytes have moved by the difference in length.
    for (size_t i = 0; i < tail; ++i) attr[now.size() - 1 - i] = r->attr[old.size() - 1 - i];
    if (now.size() > old.size() - tail - head + head) r->insertSet = false;
    r->attr.swap(attr);
    // Must come last: old is a reference to r->last, and its size is needed up to here.
    r->last = now;
}

void notifySelChange(HWND h, Rich* r) {
    size_t a, b;
    selBytes(h, &a, &b);
    if (a == r->selA && b == r->selB) return;
    // Recorded before the mask is tested, so enabling ENM_SELCHANGE later does not report an old
    // move. It also precedes the send, so that messages from the parent's handler do not report
    // the same change again.
    r->selA = a;
    r->selB = b;
    if (!(r->eventMask & ENM_SELCHANGE)) return;
    SELCHANGE sc{};
    sc.nmhdr.hwndFrom = h;
    sc.nmhdr.idFrom = static_cast<UINT_PTR>(ctlId(h));
    sc.nmhdr.code = EN_SELCHANGE;
    // The parent expects character positions. They are counted in r->last, so syncText must have
    // run after the latest edit.
    sc.chrg.cpMin = charsBefore(r->last, a);
    sc.chrg.cpMax = charsBefore(r->last, b);
    sc.seltyp = a == b ? SEL_EMPTY : SEL_TEXT;
    if (HWND p = GetParent(h)) SendMessageA(p, WM_NOTIFY, sc.nmhdr.idFrom, reinterpret_cast<LPARAM>(&sc));
}

// Derives the default format from the font the EDIT side holds, or the GUI font if it has none. If
// neither can be read, the initial values of Fmt stand.
Fmt defaultFmt(HWND h) {
    Fmt f;
    HFONT font = reinterpret_cast<HFONT>(EditProc(h, WM_GETFONT, 0, 0));
    if (!font) font = guiFont();
    LOGFONTA lf{};
    if (font && GetObjectA(font, sizeof(lf), &lf)) {
        std::strncpy(f.face, lf.lfFaceName, LF_FACESIZE - 1);
        // A negative lfHeight is the character height itself; a positive one is the cell height,
        // of which four fifths are taken. Thus -16 and 20 both give 16 pixels, stored as 240
        // twips.
        int px = lf.lfHeight < 0 ? -lf.lfHeight : (lf.lfHeight ? lf.lfHeight * 4 / 5 : 12);
        f.height = px * 15;
        f.charset = lf.lfCharSet;
        if (lf.lfWeight >= FW_BOLD) f.effects |= CFE_BOLD;
        if (lf.lfItalic) f.effects |= CFE_ITALIC;
    }
    return f;
}

// Changes only the attributes named in dwMask, which lets one call make mixed text bold and leave
// each part's size and colour alone.
void applyFormat(Fmt* f, const CHARFORMATA* cf) {
    const DWORD m = cf->dwMask;
    auto bit = [&](DWORD mask, DWORD eff) {
        if (m & mask) f->effects = (f->effects & ~eff) | (cf->dwEffects & eff);
    };
    bit(CFM_BOLD, CFE_BOLD);
    bit(CFM_ITALIC, CFE_ITALIC);
    bit(CFM_UNDERLINE, CFE_UNDERLINE);
    bit(CFM_STRIKEOUT, CFE_STRIKEOUT);
    bit(CFM_PROTECTED, CFE_PROTECTED);
    bit(CFM_LINK, CFE_LINK);
    if (m & CFM_COLOR) {
        // The automatic-colour flag travels with the colour: setting a colour without
        // CFE_AUTOCOLOR clears the flag, otherwise painting would go on using the system colour.
        f->effects = (f->effects & ~CFE_AUTOCOLOR) | (cf->dwEffects & CFE_AUTOCOLOR);
        f->color = cf->crTextColor;
    }
    if ((m & CFM_SIZE) && cf->yHeight > 0) f->height = cf->yHeight;
    if (m & CFM_CHARSET) f->charset = cf->bCharSet;
    if (m & CFM_FACE) {
        // Clearing first and copying at most LF_FACESIZE - 1 bytes keeps the name terminated. The
        // zero fill also gives formatOut defined bytes to copy.
        std::memset(f->face, 0, sizeof(f->face));
        std::strncpy(f->face, cf->szFaceName, LF_FACESIZE - 1);
    }
}

// Fills everything except cbSize, which stays as the caller set it. The offset is not stored per
// format, so it is reported as 0.
void formatOut(const Fmt& f, CHARFORMATA* cf) {
    cf->dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT | CFM_PROTECTED | CFM_LINK | CFM_COLOR |
                 CFM_SIZE | CFM_CHARSET | CFM_FACE | CFM_OFFSET;
    cf->dwEffects = f.effects;
    cf->yHeight = f.height;
    cf->yOffset = 0;
    cf->crTextColor = f.color;
    cf->bCharSet = f.charset;
    cf->bPitchAndFamily = 0;
    std::memcpy(cf->szFaceName, f.face, LF_FACESIZE);
}

LRESULT setCharFormat(HWND h, Rich* r, WPARAM scope, const CHARFORMATA* cf) {
    if (!cf || cf->cbSize < sizeof(CHARFORMATA)) return 0;
    // The byte offsets used below index attr, so it must match the current text first.
    syncText(h, r);
    if (scope & SCF_ALL) {
        // Editing the table entries in place reaches all text, the default and a waiting insertion
        // format without touching attr. Entries may become equal; fmtIndex then finds the first of
        // them.
        for (auto& f : r->fmts) applyFormat(&f, cf);
        return 1;
    }
    if (!(scope & (SCF_SELECTION | SCF_WORD))) {  // the default format
        // Text that still uses index 0 changes with the default, because it shares this entry.
        Fmt& d = r->fmts[0];
        applyFormat(&d, cf);
        return 1;
    }
    size_t a, b;
    selBytes(h, &a, &b);
    if (a > b) std::swap(a, b);
    if (a == b) {
        // With no text selected the change is kept for what is typed next. It builds on the
        // waiting format, or on the byte before the caret: after a bold letter, setting italic
        // makes the next input bold italic.
        Fmt f = r->fmts[r->insertSet ? r->insertFmt : (a > 0 && a <= r->attr.size() ? r->attr[a - 1] : 0)];
        applyFormat(&f, cf);
        r->insertFmt = fmtIndex(r, f);
        r->insertSet = true;
        return 1;
    }
    for (size_t i = a; i < b && i < r->attr.size(); ++i) {
        // Works from each byte's own format, so a selection of mixed formats keeps the attributes
        // that the mask leaves out.
        Fmt f = r->fmts[r->attr[i]];
        applyFormat(&f, cf);
        r->attr[i] = fmtIndex(r, f);
    }
    return 1;
}

// ---- layout and painting ------------------------------------------------------------------------------

struct Piece {
    size_t from, to;  // bytes
    uint16_t fmt;
    bool link;
    int x, w;
};
// One line on screen. Its bytes exclude the line end; h and ascent are the largest among its
// pieces, so that pieces of different sizes can share a baseline.
struct VisLine {
    size_t from, to;
    int y, h, ascent;
    std::vector<Piece> pieces;
};

// Creates a new font at 15 twips to the pixel, at least 1 pixel high; the caller must deselect and
// delete it. A link is underlined even if its format is not.
HFONT fontFor(const Fmt& f, bool link) {
    int px = std::max(1, static_cast<int>(f.height / 15));
    return CreateFontA(-px, 0, 0, 0, (f.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL, (f.effects & CFE_ITALIC) ? 1 : 0,
                       ((f.effects & CFE_UNDERLINE) || link) ? 1 : 0, (f.effects & CFE_STRIKEOUT) ? 1 : 0, f.charset, 0, 0,
                       0, 0, f.face[0] ? f.face : "宋体");
}

// One flag per byte of the text, joining two sources: detected URLs when detection is on, and
// ranges formatted with CFE_LINK. It is worked out anew on each call, so an edit needs no link
// bookkeeping.
std::vector<bool> linkMask(const Rich* r) {
    std::vector<bool> m(r->last.size(), false);
    if (r->autoUrl)
        for (auto [a, b] : DetectUrls(r->last))
            for (size_t i = a; i < b; ++i) m[i] = true;
    for (size_t i = 0; i < r->attr.size() && i < m.size(); ++i)
        if (r->fmts[r->attr[i]].effects & CFE_LINK) m[i] = true;
    return m;
}

// Lays out the visible lines from r->last, so syncText must have run before. Lines end only at
// line feeds and are not wrapped to the width. Painting and hit testing both use the result, which
// keeps them in agreement.
std::vector<VisLine> richeditLayout(HWND h, Rich* r, HDC dc) {
    std::vector<VisLine> lines;
    RECT fr{};
    EditProc(h, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&fr));
    const std::string& t = r->last;
    auto links = linkMask(r);
    // Scrolling stays with the EDIT side; lines above its first visible line are counted but not
    // measured.
    int first = static_cast<int>(EditProc(h, EM_GETFIRSTVISIBLELINE, 0, 0));
    int y = fr.top, lineNo = 0;
    size_t pos = 0;
    const int indent = r->para.dxStartIndent / 15, rightIndent = r->para.dxRightIndent / 15;
    while (true) {
        size_t end = t.find('\n', pos);
        size_t stop = end == std::string::npos ? t.size() : end;
        size_t textEnd = stop > pos && t[stop - 1] == '\r' ? stop - 1 : stop;
        if (lineNo >= first) {
            VisLine ln{pos, textEnd, y, 0, 0, {}};
            int x = 0, hMax = 0, aMax = 0;
            size_t i = pos;
            // The second condition lets an empty line pass once. It then gets one empty piece,
            // whose font gives the line its height.
            while (i < textEnd || (i == pos && ln.pieces.empty())) {
                uint16_t f = i < r->attr.size() ? r->attr[i] : 0;
                bool lk = i < links.size() && links[i];
                size_t j = i;
                // Extends the piece while format and link state stay the same, in whole characters
                // so that a double-byte character is not split.
                while (j < textEnd && (j < r->attr.size() ? r->attr[j] : 0) == f && (j < links.size() && links[j]) == lk)
                    j = nextChar(t, j);
                HFONT font = fontFor(r->fmts[f], lk);
                HGDIOBJ old = SelectObject(dc, font);
                TEXTMETRICA tm{};
                GetTextMetricsA(dc, &tm);
                SIZE sz{};
                if (j > i) GetTextExtentPoint32A(dc, t.data() + i, static_cast<int>(j - i), &sz);
                SelectObject(dc, old);
                DeleteObject(font);
                ln.pieces.push_back({i, j, f, lk, x, static_cast<int>(sz.cx)});
                x += sz.cx;
                hMax = std::max(hMax, static_cast<int>(tm.tmHeight));
                aMax = std::max(aMax, static_cast<int>(tm.tmAscent));
                // Reached only for the empty piece of an empty line, where i could not advance.
                if (j == i) break;
                i = j;
            }
            int width = fr.right - fr.left - indent - rightIndent;
            int shift = fr.left + indent;
            // Positions were counted from 0 because the line's width is known only now. With 200
            // pixels available and a line of 120, right alignment adds 80 and centring 40; a line
            // that is too wide starts at the left.
            if (r->para.wAlignment == PFA_RIGHT) shift += std::max(0, width - x);
            else if (r->para.wAlignment == PFA_CENTER) shift += std::max(0, (width - x) / 2);
            for (auto& p : ln.pieces) p.x += shift;
            ln.h = hMax;
            ln.ascent = aMax;
            y += hMax;
            lines.push_back(std::move(ln));
            // The line that crosses the bottom edge is still included, so it shows in part.
            if (y >= fr.bottom) break;
        }
        // Tested after the line is added, so text that ends in a line feed still yields a last,
        // empty line.
        if (end == std::string::npos) break;
        pos = end + 1;
        ++lineNo;
    }
    return lines;
}

// The byte under a client point and whether it is part of a link; false off the text.
bool richeditHitTest(HWND h, Rich* r, POINT p, size_t* at) {
    HDC dc = GetDC(h);
    auto lines = richeditLayout(h, r, dc);
    bool found = false;
    for (const auto& ln : lines) {
        if (p.y < ln.y || p.y >= ln.y + ln.h) continue;
        for (const auto& pc : ln.pieces) {
            if (p.x < pc.x || p.x >= pc.x + pc.w) continue;
            HFONT font = fontFor(r->fmts[pc.fmt], pc.link);
            HGDIOBJ old = SelectObject(dc, font);
            // Measures from the start of the piece to the end of each character in turn; the first
            // whose right edge lies beyond the point is the hit. Measuring the whole stretch gives
            // the same extents as drawing it.
            for (size_t i = pc.from; i < pc.to; i = nextChar(r->last, i)) {
                SIZE sz{};
                GetTextExtentPoint32A(dc, r->last.data() + pc.from, static_cast<int>(nextChar(r->last, i) - pc.from), &sz);
                if (p.x < pc.x + sz.cx) {
                    *at = i;
                    found = true;
                    break;
                }
            }
            SelectObject(dc, old);
            DeleteObject(font);
            break;
        }
        // Lines do not overlap, so no other can match. Leaving by break rather than return makes
        // sure the DC is released.
        break;
    }
    ReleaseDC(h, dc);
    return found;
}

// Paints background, selection and text in one go. That is why WM_ERASEBKGND has nothing to do,
// and why EDIT never sees WM_PAINT.
void richeditPaint(HWND h, Rich* r, HDC dc) {
    RECT rc;
    GetClientRect(h, &rc);
    COLORREF bk = r->bkSys ? GetSysColor(COLOR_WINDOW) : r->bk;
    fillRect(dc, rc, bk);
    size_t sa, sb;
    selBytes(h, &sa, &sb);
    if (sa > sb) std::swap(sa, sb);
    // The selection shows only with the focus or ES_NOHIDESEL; EM_HIDESELECTION hides it in either
    // case.
    const bool showSel = sa != sb && !r->hideSel &&
                         (GetFocus() == h || (GetWindowLongA(h, GWL_STYLE) & ES_NOHIDESEL));
    SetBkMode(dc, TRANSPARENT);
    for (const auto& ln : richeditLayout(h, r, dc)) {
        for (const auto& pc : ln.pieces) {
            if (pc.to == pc.from) continue;
            const Fmt& f = r->fmts[pc.fmt];
            HFONT font = fontFor(f, pc.link);
            HGDIOBJ old = SelectObject(dc, font);
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            COLORREF fg = pc.link ? RGB(0, 0, 255) : (f.effects & CFE_AUTOCOLOR) ? GetSysColor(COLOR_WINDOWTEXT) : f.color;
            // Puts all pieces on one baseline: with a line ascent of 20, a piece of ascent 12
            // starts 8 pixels lower.
            int y = ln.y + ln.ascent - tm.tmAscent;
            // Split the piece at the selection's edges.
            size_t cuts[4] = {pc.from, std::clamp(sa, pc.from, pc.to), std::clamp(sb, pc.from, pc.to), pc.to};
            // Only the middle part lies in the selection. A piece of bytes 10 to 20 with 14 to 30
            // selected has cuts 10, 14, 20, 20: the first part is plain, the second selected, the
            // third empty.
            for (int k = 0; k < 3; ++k) {
                size_t a = cuts[k], b = cuts[k + 1];
                if (a >= b) continue;
                SIZE before{}, part{};
                if (a > pc.from) GetTextExtentPoint32A(dc, r->last.data() + pc.from, static_cast<int>(a - pc.from), &before);
                GetTextExtentPoint32A(dc, r->last.data() + a, static_cast<int>(b - a), &part);
                bool sel = showSel && k == 1;
                if (sel) {
                    // The highlight covers the full line height, not just the piece's own, so it
                    // stays even across sizes. It is filled before the text, which is drawn
                    // transparently over it.
                    RECT s{pc.x + before.cx, ln.y, pc.x + before.cx + part.cx, ln.y + ln.h};
                    fillRect(dc, s, GetSysColor(COLOR_HIGHLIGHT));
                }
                SetTextColor(dc, sel ? GetSysColor(COLOR_HIGHLIGHTTEXT) : fg);
                TextOutA(dc, pc.x + before.cx, y, r->last.data() + a, static_cast<int>(b - a));
            }
            SelectObject(dc, old);
            DeleteObject(font);
        }
    }
}

bool isLinkMouse(UINT m) {
    switch (m) {
        case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP: case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK: case WM_SETCURSOR:
            return true;
        default: return false;
    }
}

// EN_LINK for a mouse message over a link; true when the parent's answer eats it.
bool linkNotify(HWND h, Rich* r, UINT msg, WPARAM wp, LPARAM lp) {
    if (!(r->eventMask & ENM_LINK)) return false;
    POINT p;
    if (msg == WM_SETCURSOR) {
        // The lParam of WM_SETCURSOR carries a hit-test code and a message, not a point, so the
        // cursor position is asked for.
        GetCursorPos(&p);
        ScreenToClient(h, &p);
    } else {
        // The casts to short keep the sign: coordinates are negative when the mouse is captured
        // and left of or above the window.
        p = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    }
    // This runs before RichEditProc's own sync, and the layout would otherwise use the old text.
    syncText(h, r);
    size_t at = 0;
    if (!richeditHitTest(h, r, p, &at)) return false;
    auto links = linkMask(r);
    // The hit test only finds a character; whether that belongs to a link is decided here.
    if (at >= links.size() || !links[at]) return false;
    // Widens to the whole run of link bytes around the hit. Two links with nothing between them
    // are therefore reported as one range.
    size_t a = at, b = at;
    while (a > 0 && links[a - 1]) --a;
    while (b < links.size() && links[b]) ++b;
    ENLINK en{};
    en.nmhdr.hwndFrom = h;
    en.nmhdr.idFrom = static_cast<UINT_PTR>(ctlId(h));
    en.nmhdr.code = EN_LINK;
    en.msg = msg;
    en.wParam = wp;
    en.lParam = lp;
    en.chrg.cpMin = charsBefore(r->last, a);
    en.chrg.cpMax = charsBefore(r->last, b);
    HWND parent = GetParent(h);
    // Set before the parent is told, so a cursor chosen in its handler stays.
    if (msg == WM_SETCURSOR) SetCursor(LoadCursorA(nullptr, IDC_HAND));
    LRESULT res = parent ? SendMessageA(parent, WM_NOTIFY, en.nmhdr.idFrom, reinterpret_cast<LPARAM>(&en)) : 0;
    // WM_SETCURSOR over a link counts as handled whatever the parent answers, or the EDIT side
    // could replace the hand. Other messages are withheld from EDIT only for a nonzero answer.
    return res != 0 || msg == WM_SETCURSOR;
}

// ---- page output (EM_FORMATRANGE) ----------------------------------------------------------

constexpr int kTwipsPerInch = 1440;
constexpr size_t kRichDefaultLimit = 32767;  // characters, until EM_EXLIMITTEXT
constexpr size_t kRichLimitForZero = 65536;  // EM_EXLIMITTEXT with 0

// The counterpart of fontFor for a device's own resolution, rounded to the nearest pixel: 180
// twips at 600 dpi become 75 pixels. The font belongs to the caller.
HFONT pageFontFor(const Fmt& f, bool link, int dpiY) {
    const int px = std::max(1, static_cast<int>((static_cast<int64_t>(f.height) * dpiY + kTwipsPerInch / 2) / kTwipsPerInch));
    return CreateFontA(-px, 0, 0, 0, (f.effects & CFE_BOLD) ? FW_BOLD : FW_NORMAL, (f.effects & CFE_ITALIC) ? 1 : 0,
                       ((f.effects & CFE_UNDERLINE) || link) ? 1 : 0, (f.effects & CFE_STRIKEOUT) ? 1 : 0, f.charset, 0, 0,
                       0, 0, f.face[0] ? f.face : "宋体");
}

// A stretch in one font on a page line. x counts from the line's own start; formatRange adds
// margin, indent and alignment when it draws.
struct PageRun {
    size_t from, to;
    uint16_t fmt;
    bool link;
    int x, w;
};
struct PageLine {
    size_t from, to;  // bytes laid out on the line (to: the next line's start)
    int h = 0, ascent = 0;
    std::vector<PageRun> runs;
};

// Lays out [from, to) of the text in lines of at most width pixels of dc, breaking after the
// last blank that fits (or between characters in a word longer than the line) and at line
// ends. Each run measured with its format's font at the DC's resolution. It stops once the
// lines are higher than maxHeight (the line that passes it included).
std::vector<PageLine> pageLayout(HDC dc, const Rich* r, size_t from, size_t to, int width, int dpiY, int maxHeight) {
    const std::string& t = r->last;
    const auto links = linkMask(r);
    auto fmtAt = [&](size_t i) -> uint16_t { return i < r->attr.size() ? r->attr[i] : 0; };
    auto linkAt = [&](size_t i) { return i < links.size() && links[i]; };
    // Every character is measured on its own, so fonts are created once per format and link state.
    // They are deselected after each use and deleted together at the end.
    std::map<std::pair<uint16_t, bool>, HFONT> fonts;
    auto fontOf = [&](uint16_t f, bool lk) {
        auto key = std::make_pair(f, lk);
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        HFONT font = pageFontFor(r->fmts[f], lk, dpiY);
        fonts[key] = font;
        return font;
    };
    auto charWidth = [&](size_t i) {
        HGDIOBJ old = SelectObject(dc, fontOf(fmtAt(i), linkAt(i)));
        SIZE sz{};
        GetTextExtentPoint32A(dc, t.data() + i, static_cast<int>(nextChar(t, i) - i), &sz);
        SelectObject(dc, old);
        return static_cast<int>(sz.cx);
    };
    std::vector<PageLine> lines;
    size_t pos = from;
    int height = 0;
    while ((pos < to || (lines.empty() && pos == to)) && height <= maxHeight) {
        // The paragraph's end and the text of this line.
        size_t nl = t.find('\n', pos);
        // A line feed at or beyond the end of the range is ignored, and the line then stops at to.
        size_t paraEnd = nl == std::string::npos || nl >= to ? to : nl;
        size_t textEnd = paraEnd > pos && t[paraEnd - 1] == '\r' ? paraEnd - 1 : paraEnd;
        int x = 0;
        size_t i = pos, lastBreak = std::string::npos;
        while (i < textEnd) {
            const int w = charWidth(i);
            // The first character is taken even if it is wider than the line; without that, a very
            // narrow width would never get past it.
            if (x + w > width && i > pos) break;
            x += w;
            // The break lies after the blank, so the blank stays on the old line and the next one
            // starts with a word.
            if (t[i] == ' ' || t[i] == '\t') lastBreak = nextChar(t, i);
            i = nextChar(t, i);
        }
        size_t lineEnd = i, next = i;
        if (i < textEnd) {
            // With room for 8 characters, "hello world" stops at 8 but goes back to the break at
            // 6: "hello " stays and "world" starts the next line. Without a blank the line is cut
            // at i.
            if (lastBreak != std::string::npos && lastBreak > pos) lineEnd = next = lastBreak;
        } else {
            lineEnd = textEnd;
            // Skips the line feed. The carriage return before it is already left out of lineEnd,
            // so it is neither measured nor drawn.
            next = paraEnd < to ? paraEnd + 1 : to;
        }
        PageLine ln;
        ln.from = pos;
        ln.to = next;
        int rx = 0;
        size_t k = pos;
        // Runs at least once, so an empty paragraph still gets the height of its font.
        do {
            const uint16_t f = fmtAt(k);
            const bool lk = linkAt(k);
            size_t j = k;
            while (j < lineEnd && fmtAt(j) == f && linkAt(j) == lk) j = nextChar(t, j);
            HGDIOBJ old = SelectObject(dc, fontOf(f, lk));
            TEXTMETRICA tm{};
            GetTextMetricsA(dc, &tm);
            SIZE sz{};
            if (j > k) GetTextExtentPoint32A(dc, t.data() + k, static_cast<int>(j - k), &sz);
            SelectObject(dc, old);
            ln.runs.push_back({k, j, f, lk, rx, static_cast<int>(sz.cx)});
            rx += sz.cx;
            ln.h = std::max(ln.h, static_cast<int>(tm.tmHeight));
            ln.ascent = std::max(ln.ascent, static_cast<int>(tm.tmAscent));
            k = j;
        } while (k < lineEnd);
        height += ln.h;
        lines.push_back(std::move(ln));
        if (next <= pos) break;  // nothing more can be laid out
        pos = next;
    }
    for (auto& [key, font] : fonts) DeleteObject(font);
    return lines;
}

// Lays out one page for EM_FORMATRANGE and draws it only if render is set. It returns the
// character index where the next page starts, which the caller passes back as cpMin, and sets
// rc.bottom to the end of the height used.
LRESULT formatRange(HWND, Rich* r, bool render, FORMATRANGE* fr) {
    if (!fr) return 0;  // the end of a job: nothing is kept between calls
    HDC dc = fr->hdc;
    if (!dc) return 0;
    const std::string& t = r->last;
    const LONG total = charsBefore(t, t.size());
    const LONG cpMin = std::clamp(fr->chrg.cpMin, 0, total);
    // A negative cpMax means the end of the text; a cpMax below cpMin gives an empty range.
    const LONG cpMax = fr->chrg.cpMax < 0 ? total : std::clamp(fr->chrg.cpMax, cpMin, total);
    const int dpiX = std::max(1, GetDeviceCaps(dc, LOGPIXELSX)), dpiY = std::max(1, GetDeviceCaps(dc, LOGPIXELSY));
    // Converts twips to device pixels, rounding halves away from zero so that negative offsets
    // mirror positive ones. 720 twips at 600 dpi are 300 pixels.
    auto px = [](LONG twips, int dpi) {
        return static_cast<int>((static_cast<int64_t>(twips) * dpi + (twips >= 0 ? kTwipsPerInch / 2 : -kTwipsPerInch / 2)) /
                                kTwipsPerInch);
    };
    const RECT area{px(fr->rc.left, dpiX), px(fr->rc.top, dpiY), px(fr->rc.right, dpiX), px(fr->rc.bottom, dpiY)};
    const int indent = px(r->para.dxStartIndent, dpiX), rightIndent = px(r->para.dxRightIndent, dpiX);
    const int width = std::max(1, static_cast<int>(area.right - area.left) - indent - rightIndent);
    const size_t from = byteOfChar(t, cpMin), to = byteOfChar(t, cpMax);
    // Nothing to lay out: the used height is zero, and cpMax tells the caller that the range is
    // finished.
    if (from >= to) {
        fr->rc.bottom = fr->rc.top;
        return cpMax;
    }
    const std::vector<PageLine> lines =
        pageLayout(dc, r, from, to, width, dpiY, std::max(0, static_cast<int>(area.bottom - area.top)));
    int y = area.top;
    size_t done = from;
    // The DC is the caller's: text colour, background mode and alignment are put back by
    // RestoreDC.
    const int saved = SaveDC(dc);
    if (render) {
        SetBkMode(dc, TRANSPARENT);
        SetTextAlign(dc, TA_LEFT | TA_TOP);
    }
    for (const PageLine& ln : lines) {
        // A line that does not fit whole waits for the next page (unless the page is empty
        // and it could never fit: then it is cut, so that printing always goes on).
        if (y + ln.h > area.bottom && y > area.top) break;
        if (render) {
            int shift = area.left + indent;
            // The end of the last run is the line's width, which right alignment and centring
            // need.
            const int used = ln.runs.empty() ? 0 : ln.runs.back().x + ln.runs.back().w;
            if (r->para.wAlignment == PFA_RIGHT) shift += std::max(0, width - used);
            else if (r->para.wAlignment == PFA_CENTER) shift += std::max(0, (width - used) / 2);
            for (const PageRun& run : ln.runs) {
                if (run.to <= run.from) continue;
                const Fmt& f = r->fmts[run.fmt];
                HFONT font = pageFontFor(f, run.link, dpiY);
                HGDIOBJ old = SelectObject(dc, font);
                TEXTMETRICA tm{};
                GetTextMetricsA(dc, &tm);
                // Automatic colour is black on the page, not the window text colour of the screen.
                SetTextColor(dc, run.link ? RGB(0, 0, 255) : (f.effects & CFE_AUTOCOLOR) ? RGB(0, 0, 0) : f.color);
                // Tabs and line ends are not drawn.
                std::string piece = t.substr(run.from, run.to - run.from);
                // Changing single bytes is sound here, as the second byte of a GBK character is
                // never as low as a tab.
                for (char& c : piece)
                    if (c == '\t') c = ' ';
                TextOutA(dc, shift + run.x, y + ln.ascent - tm.tmAscent, piece.data(), static_cast<int>(piece.size()));
                SelectObject(dc, old);
                DeleteObject(font);
            }
        }
        y += ln.h;
        // Advances only past lines that fitted, with or without drawing, so a measuring call and a
        // rendering call return the same position.
        done = ln.to;
    }
    RestoreDC(dc, saved);
    // Converts the used height back to twips, rounded: 300 pixels at 600 dpi give 720.
    fr->rc.bottom = fr->rc.top + static_cast<LONG>((static_cast<int64_t>(y - area.top) * kTwipsPerInch + dpiY / 2) / dpiY);
    return std::min(charsBefore(t, done), cpMax);
}

// Copies a character range and returns its length in characters. The caller's buffer needs room
// for the bytes plus a terminator, which is up to twice the character count plus one. A reversed
// range gives an empty string.
LRESULT textRange(Rich* r, TEXTRANGEA* tr) {
    if (!tr || !tr->lpstrText) return 0;
    const std::string& t = r->last;
    LONG total = charsBefore(t, t.size());
    LONG a = std::clamp(tr->chrg.cpMin, 0, total);
    LONG b = tr->chrg.cpMax < 0 ? total : std::clamp(tr->chrg.cpMax, 0, total);
    if (b < a) b = a;
    size_t from = byteOfChar(t, a), to = byteOfChar(t, b);
    // Whole characters only: the range's end is a character boundary by construction.
    std::memcpy(tr->lpstrText, t.data() + from, to - from);
    tr->lpstrText[to - from] = 0;
    return static_cast<LRESULT>(b - a);
}

// Sits in front of EditProc. It brings the formats up to date, answers the messages that concern
// formats or character positions itself, and hands the rest on, syncing again afterwards. EDIT
// works in bytes, so positions are converted on the way in and out.
LRESULT CALLBACK RichEditProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Rich* r = richOf(h);
    switch (msg) {
        case WM_NCCREATE: {
            auto* n = new Rich();
            n->para.cbSize = sizeof(PARAFORMAT);
            n->para.wAlignment = PFA_LEFT;
            SetWindowLongPtrA(h, kRichSlot, reinterpret_cast<LONG_PTR>(n));
            LRESULT res = EditProc(h, msg, wp, lp);
            setEditCharLimit(h, kRichDefaultLimit);
            // Only possible after EDIT has handled creation, because the font is read through it.
            n->fmts[0] = defaultFmt(h);
            n->last = textOf(h);
            n->attr.assign(n->last.size(), 0);
            return res;
        }
        case WM_NCDESTROY: {
            // EDIT finishes while the state still exists; the slot is cleared before the delete,
            // so richOf never returns a freed pointer.
            LRESULT res = EditProc(h, msg, wp, lp);
            SetWindowLongPtrA(h, kRichSlot, 0);
            delete r;
            return res;
        }
        default: break;
    }
    // Outside the time between creation and destruction there is no state, and the window acts as
    // a plain EDIT.
    if (!r) return EditProc(h, msg, wp, lp);
    if (isLinkMouse(msg) && linkNotify(h, r, msg, wp, lp)) return msg == WM_SETCURSOR ? TRUE : 0;
    // Needed before any position is converted. It repeats the sync in linkNotify because the
    // parent may have changed the text while handling EN_LINK.
    syncText(h, r);
    const std::string& t = r->last;
    switch (msg) {
        case WM_SETFONT: {
            LRESULT res = EditProc(h, msg, wp, lp);
            // EDIT must have taken the new font first, since defaultFmt reads it back. Text with a
            // format of its own keeps it.
            Fmt d = defaultFmt(h);
            r->fmts[0] = d;
            return res;
        }
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(h, &ps);
            richeditPaint(h, r, dc);
            EndPaint(h, &ps);
            return 0;
        }
        case WM_PRINTCLIENT: richeditPaint(h, r, reinterpret_cast<HDC>(wp)); return 0;
        case EM_GETSEL: {
            size_t a, b;
            selBytes(h, &a, &b);
            LONG ca = charsBefore(t, a), cb = charsBefore(t, b);
            if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(ca);
            if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(cb);
            // The packed result has 16 bits for each end, so larger positions are capped at 65535;
            // the two pointers receive them in full.
            return MAKELONG(std::min<LONG>(ca, 0xFFFF), std::min<LONG>(cb, 0xFFFF));
        }
        case EM_EXGETSEL: {
            auto* cr = reinterpret_cast<CHARRANGE*>(lp);
            size_t a, b;
            selBytes(h, &a, &b);
            if (cr) *cr = {charsBefore(t, a), charsBefore(t, b)};
            return 0;
        }
        case EM_SETSEL:
        case EM_EXSETSEL: {
            LONG a, b;
            if (msg == EM_SETSEL) {
                a = static_cast<LONG>(wp);
                b = static_cast<LONG>(lp);
            } else {
                auto* cr = reinterpret_cast<CHARRANGE*>(lp);
                if (!cr) return 0;
                a = cr->cpMin;
                b = cr->cpMax;
            }
            // Negative positions have a meaning of their own for EDIT, so they are passed as -1
            // and not converted to offset 0.
            WPARAM ba = a < 0 ? static_cast<WPARAM>(-1) : byteOfChar(t, a);
            LPARAM bb = b < 0 ? static_cast<LPARAM>(-1) : static_cast<LPARAM>(byteOfChar(t, b));
            if (a == 0 && b == -1) ba = 0;
            // A format waiting for input belongs to the old caret position and is dropped when the
            // selection is set.
            r->insertSet = false;
            EditProc(h, EM_SETSEL, ba, bb);
            InvalidateRect(h, nullptr, FALSE);
            notifySelChange(h, r);
            size_t sa, sb;
            selBytes(h, &sa, &sb);
            return charsBefore(t, sb);
        }
        case EM_LINEINDEX: {
            LRESULT res = EditProc(h, msg, wp, lp);
            return res < 0 ? res : charsBefore(t, static_cast<size_t>(res));
        }
        // EDIT gives the start and length of the line in bytes; the difference of two character
        // counts turns that into characters. A line of one letter and one double-byte character is
        // 3 bytes long and returns 2.
        case EM_LINELENGTH: {
            WPARAM b = static_cast<LONG>(wp) < 0 ? wp : byteOfChar(t, static_cast<LONG>(wp));
            LRESULT line = EditProc(h, EM_LINEFROMCHAR, b, 0);
            LRESULT start = EditProc(h, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
            LRESULT len = EditProc(h, EM_LINELENGTH, b, 0);
            if (start < 0) return len;
            return charsBefore(t, static_cast<size_t>(start + len)) - charsBefore(t, static_cast<size_t>(start));
        }
        case EM_LINEFROMCHAR:
            // A negative index asks for the line of the current selection and must reach EDIT
            // unconverted.
            return EditProc(h, msg, static_cast<LONG>(wp) < 0 ? wp : byteOfChar(t, static_cast<LONG>(wp)), 0);
        case EM_EXLINEFROMCHAR:
            return EditProc(h, EM_LINEFROMCHAR, lp < 0 ? static_cast<WPARAM>(-1) : byteOfChar(t, static_cast<LONG>(lp)), 0);
        case EM_POSFROMCHAR: return EditProc(h, msg, byteOfChar(t, static_cast<LONG>(wp)), lp);
        case EM_CHARFROMPOS: {
            LRESULT res = EditProc(h, msg, wp, lp);
            // The low word is a byte offset and is converted; the high word, the line number, is
            // passed through.
            return MAKELONG(charsBefore(t, LOWORD(res)), HIWORD(res));
        }
        case EM_GETTEXTRANGE: return textRange(r, reinterpret_cast<TEXTRANGEA*>(lp));
        case EM_GETSELTEXT: {
            size_t a, b;
            selBytes(h, &a, &b);
            if (a > b) std::swap(a, b);
            char* out = reinterpret_cast<char*>(lp);
            if (!out) return 0;
            // The length is not limited here: the caller's buffer must hold the selected bytes and
            // the terminator.
            std::memcpy(out, t.data() + a, b - a);
            out[b - a] = 0;
            return charsBefore(t, b) - charsBefore(t, a);
        }
        case EM_EXLIMITTEXT:
            setEditCharLimit(h, lp > 0 ? static_cast<size_t>(lp) : kRichLimitForZero);
            return 0;
        case EM_LIMITTEXT:
            setEditCharLimit(h, wp > 0 ? static_cast<size_t>(wp) : kRichLimitForZero);
            return 0;
        // A nonzero wParam draws the page; zero only measures it.
        case EM_FORMATRANGE: return formatRange(h, r, wp != 0, reinterpret_cast<FORMATRANGE*>(lp));
        case EM_SETCHARFORMAT: {
            LRESULT res = setCharFormat(h, r, wp, reinterpret_cast<const CHARFORMATA*>(lp));
            InvalidateRect(h, nullptr, FALSE);
            return res;
        }
        case EM_GETCHARFORMAT: {
            auto* cf = reinterpret_cast<CHARFORMATA*>(lp);
            if (!cf || cf->cbSize < sizeof(CHARFORMATA)) return 0;
            Fmt f = r->fmts[0];
            // For selected text the format of its first byte is reported, even if later bytes
            // differ. At the end of the text the last byte's format is used.
            if (wp & SCF_SELECTION) {
                size_t a, b;
                selBytes(h, &a, &b);
                if (a > b) std::swap(a, b);
                if (r->insertSet && a == b) f = r->fmts[r->insertFmt];
                else if (a < r->attr.size()) f = r->fmts[r->attr[a]];
                else if (a > 0 && a <= r->attr.size()) f = r->fmts[r->attr[a - 1]];
            }
            formatOut(f, cf);
            return static_cast<LRESULT>(cf->dwMask);
        }
        case EM_SETPARAFORMAT: {
            auto* pf = reinterpret_cast<const PARAFORMAT*>(lp);
            if (!pf || pf->cbSize < sizeof(PARAFORMAT)) return 0;
            // One paragraph format serves the whole text, so the change applies to all lines
            // whatever is selected. Only fields named in the mask are taken, and an alignment out
            // of range is ignored.
            if (pf->dwMask & PFM_STARTINDENT) r->para.dxStartIndent = pf->dxStartIndent;
            if (pf->dwMask & PFM_RIGHTINDENT) r->para.dxRightIndent = pf->dxRightIndent;
            if (pf->dwMask & PFM_OFFSET) r->para.dxOffset = pf->dxOffset;
            if ((pf->dwMask & PFM_ALIGNMENT) && pf->wAlignment >= PFA_LEFT && pf->wAlignment <= PFA_CENTER)
                r->para.wAlignment = pf->wAlignment;
            InvalidateRect(h, nullptr, FALSE);
            return 1;
        }
        case EM_GETPARAFORMAT: {
            auto* pf = reinterpret_cast<PARAFORMAT*>(lp);
            if (!pf || pf->cbSize < sizeof(PARAFORMAT)) return 0;
            *pf = r->para;
            pf->dwMask = PFM_STARTINDENT | PFM_RIGHTINDENT | PFM_OFFSET | PFM_ALIGNMENT;
            return static_cast<LRESULT>(pf->dwMask);
        }
        case EM_GETEVENTMASK: return static_cast<LRESULT>(r->eventMask);
        case EM_SETEVENTMASK: {
            DWORD old = r->eventMask;
            r->eventMask = static_cast<DWORD>(lp);
            return static_cast<LRESULT>(old);
        }
        case EM_SETBKGNDCOLOR: {
            // Returns the colour that was in effect, which is the system colour while bkSys is
            // set, rather than the stored value.
            COLORREF old = r->bkSys ? GetSysColor(COLOR_WINDOW) : r->bk;
            r->bkSys = wp != 0;
            r->bk = static_cast<COLORREF>(lp);
            InvalidateRect(h, nullptr, FALSE);
            return static_cast<LRESULT>(old);
        }
        case EM_AUTOURLDETECT:
            // No text needs to be rescanned here: linkMask looks for URLs at each layout, so the
            // flag and a repaint are enough.
            r->autoUrl = wp != 0;
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case EM_GETAUTOURLDETECT: return r->autoUrl ? TRUE : FALSE;
        case EM_HIDESELECTION:
            r->hideSel = wp != 0;
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        case EM_CANPASTE: return IsClipboardFormatAvailable(CF_TEXT);
        default: break;
    }
    LRESULT res = EditProc(h, msg, wp, lp);
    // The message may have destroyed the window and with it r, so the slot is read again before r
    // is used.
    if (richOf(h)) {
        // The sync comes first because the notification counts characters in the synced text.
        syncText(h, r);
        notifySelChange(h, r);
    }
    return res;
}

}  // namespace

void registerRichEdit() {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.lpfnWndProc = RichEditProc;
    // The extra bytes must cover the EDIT side's own data as well as the pointer at kRichSlot.
    wc.cbWndExtra = 2 * kExtraBytes;
    wc.hCursor = LoadCursorA(nullptr, IDC_IBEAM);
    wc.lpszClassName = RICHEDIT_CLASSA;
    RegisterClassExA(&wc);
}

}  // namespace plat::ctl
