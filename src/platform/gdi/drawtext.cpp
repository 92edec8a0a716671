// DrawText: prefixes, tabs, line breaks, word wrapping at blanks and between double-byte
// characters, ellipses that never split a GBK pair, alignment, DT_CALCRECT and clipping.
#include <cstring>

#include "gdi/gdi_internal.h"
#include "kernel/text_gbk.h"

using namespace win;

namespace plat::gdi {
namespace {

// Carries both forms of a character: the code point decides widths and breaks, while the bytes
// tell single from double width and are joined again for drawing and for the modified string.
struct DChar {
    char32_t cp;
    std::string bytes;  // the GBK bytes of the character
    bool underline = false;
};
using Line = std::vector<DChar>;

// Walks the decoded characters and the raw bytes in step, so off has to grow by the byte count of
// each character for the next one to get its own bytes.
std::vector<DChar> Split(const char* s, int n) {
    std::vector<DChar> out;
    auto tc = DecodeGbk(s, n);
    size_t off = 0;
    for (const auto& c : tc) {
        out.push_back({c.cp, std::string(s + off, static_cast<size_t>(c.bytes))});
        off += static_cast<size_t>(c.bytes);
    }
    return out;
}

// Measures characters for a device context and font. A tab's width depends on where it starts, so
// a line has to be measured from its left edge, each character at the sum of those before it.
struct Layout {
    DCObj& dc;
    IFontInstance& f;
    int tabWidth;
    int width(const Line& l) const {
        int w = 0;
        for (const auto& c : l) w += adv(c, w);
        return w;
    }
    int adv(const DChar& c, int at) const {
        // A tab runs to the next multiple of tabWidth: at 70 with a tabWidth of 64 it is 64 - 6 =
        // 58 wide and ends at 128. On a stop it takes the full 64. A tabWidth of 0 means tabs are
        // not expanded, and the modulo is not reached.
        if (c.cp == '\t' && tabWidth > 0) return tabWidth - (at % tabWidth);
        return f.advance(c.cp) + dc.st.charExtra;
    }
};

bool IsBlank(char32_t c) { return c == ' ' || c == '\t'; }
bool IsWide(const DChar& c) { return c.bytes.size() == 2; }

// Cuts whole characters off the end until the line plus "..." fits.
void EndEllipsis(Line& l, const Layout& lay, int maxW) {
    if (lay.width(l) <= maxW) return;
    Line dots;
    for (int i = 0; i < 3; ++i) dots.push_back({'.', ".", false});
    // The dots hold no tab, so their width is the same wherever they land. If maxW is smaller than
    // the dots, the whole line is eaten and the dots alone remain, still too wide.
    int dw = lay.width(dots);
    while (!l.empty() && lay.width(l) + dw > maxW) l.pop_back();
    l.insert(l.end(), dots.begin(), dots.end());
}

// Shortens the part before the last separator and keeps what follows it, so "C:\folder\a.txt" may
// become "C:\fol...\a.txt". Once the head is used up, the dots and tail stay even if they are
// wider than maxW.
void PathEllipsis(Line& l, const Layout& lay, int maxW) {
    if (lay.width(l) <= maxW) return;
    // The line's size stands for "no separator found", since no index can equal it.
    size_t slash = l.size();
    for (size_t i = l.size(); i-- > 0;)
        if (l[i].cp == '\\' || l[i].cp == '/') {
            slash = i;
            break;
        }
    if (slash == l.size()) {
        EndEllipsis(l, lay, maxW);
        return;
    }
    // The tail begins with the separator itself, so the dots go in front of it.
    Line head(l.begin(), l.begin() + static_cast<ptrdiff_t>(slash)), tail(l.begin() + static_cast<ptrdiff_t>(slash), l.end());
    Line dots;
    for (int i = 0; i < 3; ++i) dots.push_back({'.', ".", false});
    // The candidate is rebuilt for each measurement because a tab in the tail changes width as the
    // head shrinks.
    auto joined = [&] {
        Line r = head;
        r.insert(r.end(), dots.begin(), dots.end());
        r.insert(r.end(), tail.begin(), tail.end());
        return r;
    };
    while (!head.empty() && lay.width(joined()) > maxW) head.pop_back();
    l = joined();
}

// Breaks one paragraph into lines no wider than maxW where a break is possible.
std::vector<Line> Wrap(const Line& para, const Layout& lay, int maxW) {
    std::vector<Line> out;
    Line cur;
    int curW = 0;
    size_t i = 0;
    while (i < para.size()) {
        // The next unit: a run of blanks, one double-byte character, or a word.
        size_t j = i + 1;
        if (IsBlank(para[i].cp)) {
            while (j < para.size() && IsBlank(para[j].cp)) ++j;
        } else if (!IsWide(para[i])) {
            while (j < para.size() && !IsBlank(para[j].cp) && !IsWide(para[j])) ++j;
        }
        Line unit(para.begin() + static_cast<ptrdiff_t>(i), para.begin() + static_cast<ptrdiff_t>(j));
        int uw = 0;
        // Measured at the place the unit would take in the current line, which matters when it
        // holds tabs.
        for (const auto& c : unit) uw += lay.adv(c, curW + uw);
        if (IsBlank(para[i].cp)) {
            // Only blanks after a wrap are dropped; those that open the paragraph stay as its
            // indent.
            if (cur.empty() && !out.empty()) {  // blanks at a break are dropped
                i = j;
                continue;
            }
            // Blanks are added even past maxW and do not break the line themselves. With 6-pixel
            // characters and a maxW of 50, "aaaa bbbb" reaches 24 + 6 = 30, the next word would
            // end at 54, so it moves down and the blank is trimmed.
            cur.insert(cur.end(), unit.begin(), unit.end());
            curW += uw;
        } else if (curW + uw <= maxW || cur.empty()) {
            // A word too wide for any line is still accepted when the line is empty, so it
            // overflows instead of being split.
            cur.insert(cur.end(), unit.begin(), unit.end());
            curW += uw;
        } else {
            while (!cur.empty() && IsBlank(cur.back().cp)) cur.pop_back();
            out.push_back(cur);
            cur = unit;
            curW = lay.width(cur);
        }
        i = j;
    }
    while (!cur.empty() && IsBlank(cur.back().cp)) cur.pop_back();
    // Pushed even when empty, so that a blank paragraph keeps its line height.
    out.push_back(cur);
    return out;
}

// Works in stages that depend on each other: prefixes are removed before measuring, paragraphs are
// split before wrapping, and ellipses are applied to the wrapped lines. Only then is the size
// reported or the text drawn. Returns 0 without a rectangle, otherwise the height in logical
// units.
int DoDrawText(DCObj& dc, const char* s, int n, RECT* rc, UINT fmt, const DRAWTEXTPARAMS* params,
               std::string* modified) {
    if (!rc) return 0;
    // Must come before the length test, which would otherwise call strlen on a null pointer.
    if (!s) n = 0;
    if (n < 0) n = static_cast<int>(std::strlen(s));
    auto font = CurrentFont(dc);
    IFontInstance& f = font->instance();
    const FontMetrics& m = f.metrics();
    int lineH = m.ascent + m.descent + ((fmt & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    // With DT_TABSTOP the tab size in characters is read from bits 8 to 15 of the format; a
    // positive iTabLength overrides it.
    int tabChars = (fmt & DT_TABSTOP) ? static_cast<int>((fmt >> 8) & 0xFF) : 8;
    if (params && params->iTabLength > 0) tabChars = params->iTabLength;
    Layout lay{dc, f, (fmt & DT_EXPANDTABS) ? std::max(1, m.aveCharWidth) * tabChars : 0};
    // Margins narrow a copy, because DT_CALCRECT below works from the caller's own left and top.
    RECT box = *rc;
    if (params) {
        box.left += params->iLeftMargin;
        box.right -= params->iRightMargin;
    }
    int maxW = box.right - box.left;

    // Prefix processing: "&x" underlines x, "&&" is "&".
    std::vector<DChar> chars = Split(s, n);
    // "&File" becomes "File" with the F marked, and a lone "&" at the end disappears.
    // DT_HIDEPREFIX still removes the ampersand but leaves the mark off.
    if (!(fmt & DT_NOPREFIX)) {
        std::vector<DChar> out;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i].cp == '&') {
                if (i + 1 < chars.size() && chars[i + 1].cp == '&') {
                    out.push_back(chars[i + 1]);
                    ++i;
                    continue;
                }
                if (i + 1 < chars.size()) {
                    DChar c = chars[i + 1];
                    c.underline = !(fmt & DT_HIDEPREFIX);
                    out.push_back(c);
                    ++i;
                }
                continue;
            }
            out.push_back(chars[i]);
        }
        chars = std::move(out);
    }

    // Paragraphs.
    std::vector<Line> lines;
    // CR and LF stay ordinary characters here, and DT_WORDBREAK has no effect.
    if (fmt & DT_SINGLELINE) {
        lines.push_back(chars);
    } else {
        Line cur;
        for (size_t i = 0; i < chars.size(); ++i) {
            if (chars[i].cp == '\r' || chars[i].cp == '\n') {
                // CR LF counts as one break, and so does either character alone.
                if (chars[i].cp == '\r' && i + 1 < chars.size() && chars[i + 1].cp == '\n') ++i;
                lines.push_back(cur);
                cur.clear();
                continue;
            }
            cur.push_back(chars[i]);
        }
        // Text that ends in a break therefore gets an empty last line, which counts towards the
        // height.
        lines.push_back(cur);
        if (fmt & DT_WORDBREAK) {
            std::vector<Line> wrapped;
            for (const auto& p : lines) {
                auto w = Wrap(p, lay, maxW);
                wrapped.insert(wrapped.end(), w.begin(), w.end());
            }
            lines = std::move(wrapped);
        }
    }
    if (fmt & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) {
        for (auto& l : lines) {
            if (fmt & DT_PATH_ELLIPSIS) PathEllipsis(l, lay, maxW);
            else EndEllipsis(l, lay, maxW);
        }
        if (modified && (fmt & DT_MODIFYSTRING)) {
            // Rebuilt from the finished lines, so wrap points turn into CR LF and processed
            // prefixes are gone.
            modified->clear();
            for (size_t i = 0; i < lines.size(); ++i) {
                if (i) modified->append("\r\n");
                for (const auto& c : lines[i]) modified->append(c.bytes);
            }
        }
    }
    int widest = 0;
    for (const auto& l : lines) widest = std::max(widest, lay.width(l));
    int total = lineH * static_cast<int>(lines.size());
    if (fmt & DT_CALCRECT) {
        // Wrapped text keeps the caller's width unless some line is wider than maxW. Otherwise the
        // right edge follows the widest line: left 10, widest 80 and two margins of 5 give 100.
        if (fmt & DT_SINGLELINE || !(fmt & DT_WORDBREAK) || widest > maxW) rc->right = rc->left + widest +
            (params ? params->iLeftMargin + params->iRightMargin : 0);
        rc->bottom = rc->top + total;
        return total;
    }
    int y = box.top;
    if (fmt & DT_SINGLELINE) {
        if (fmt & DT_VCENTER) y = box.top + (box.bottom - box.top - lineH) / 2;
        else if (fmt & DT_BOTTOM) y = box.bottom - lineH;
    }
    int y0 = y;
    UINT savedAlign = dc.st.align;
    // The x and y worked out below are already the top left corner of each line, so the context's
    // own alignment must not shift them again. It is put back after the loop.
    dc.st.align = 0;
    UINT opts = (fmt & DT_NOCLIP) ? 0 : ETO_CLIPPED;
    uint32_t txPx = PixelOf(dc.st.text);
    for (const auto& l : lines) {
        int lw = lay.width(l);
        int x = box.left;
        if (fmt & DT_CENTER) x = box.left + (maxW - lw) / 2;
        else if (fmt & DT_RIGHT) x = box.right - lw;
        std::vector<TextChar> tc;
        std::vector<INT> dx;
        std::string gbk;
        int at = 0;
        for (const auto& c : l) {
            // A tab is drawn as a space, and its real width travels in dx.
            tc.push_back({c.cp == '\t' ? U' ' : c.cp, static_cast<int>(c.bytes.size())});
            int a = lay.adv(c, at);
            dx.push_back(a);
            at += a;
            gbk += c.bytes;
        }
        if (!(fmt & DT_PREFIXONLY)) DrawChars(dc, x, y, opts, &box, tc, dx.data(), gbk);
        // Prefix underlines, one pixel under the baseline.
        int px = x;
        Painter p(dc);
        for (size_t i = 0; i < l.size(); ++i) {
            if (l[i].underline && p.ok()) {
                int uy = dc.sy(y + m.ascent + 1);
                int a = dc.sx(px), b = dc.sx(px + dx[i]);
                // The span call is given no box, so the underline is limited here: its ends are
                // trimmed, and a row on or below the bottom edge is left out.
                if (!(fmt & DT_NOCLIP)) {
                    a = std::max(a, dc.sx(box.left));
                    b = std::min(b, dc.sx(box.right));
                    if (uy < dc.sy(box.top) || uy >= dc.sy(box.bottom)) continue;
                }
                p.span(uy, a, b, txPx, R2_COPYPEN);
            }
            px += dx[i];
        }
        y += lineH;
    }
    dc.st.align = savedAlign;
    // Counts from the top of the box, so a 16-high line centred in a box of 30 returns 7 + 16 =
    // 23.
    return (y0 - box.top) + total;
}

}  // namespace
}  // namespace plat::gdi

namespace win {
using namespace plat;
using namespace plat::gdi;

int DrawTextA(HDC h, LPCSTR s, int n, LPRECT rc, UINT format) {
    auto dc = GetDC(h);
    if (!dc) return 0;
    return DoDrawText(*dc, s, n, rc, format, nullptr, nullptr);
}

int DrawTextExA(HDC h, LPSTR s, int n, LPRECT rc, UINT format, LPDRAWTEXTPARAMS params) {
    auto dc = GetDC(h);
    if (!dc) return 0;
    // Resolved here as well because the buffer size below is worked out from n.
    if (s && n < 0) n = static_cast<int>(std::strlen(s));
    std::string mod;
    int r = DoDrawText(*dc, s, n, rc, format, params, &mod);
    if (s && (format & DT_MODIFYSTRING) && !mod.empty()) {
        // The caller's buffer holds the text plus room for 4 more bytes, as documented.
        size_t cap = static_cast<size_t>(n) + 4;
        // One byte is held back for the terminator: an n of 10 gives a cap of 14 and at most 13
        // bytes of text.
        size_t len = std::min(mod.size(), cap - 1);
        std::memcpy(s, mod.data(), len);
        s[len] = 0;
    }
    // A null string passed with a length of -1 leaves n negative, hence the clamp.
    if (params) params->uiLengthDrawn = static_cast<UINT>(std::max(n, 0));
    return r;
}

// Converts UTF-16 to UTF-8 and then to GBK, so that both character sets share one layout. The
// length handed on is the GBK byte count, not the caller's n.
int DrawTextW(HDC h, LPCWSTR s, int n, LPRECT rc, UINT format) {
    auto dc = GetDC(h);
    if (!dc) return 0;
    if (s && n < 0) {
        n = 0;
        while (s[n]) ++n;
    }
    std::string u8;
    auto chars = DecodeUtf16(s, n);
    for (const auto& c : chars) {
        char32_t cp = c.cp;
        if (cp < 0x80) u8 += static_cast<char>(cp);
        else if (cp < 0x800) {
            u8 += static_cast<char>(0xC0 | (cp >> 6));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // Three bytes carry 4, 6 and 6 bits: U+4E2D becomes E4 B8 AD.
            u8 += static_cast<char>(0xE0 | (cp >> 12));
            u8 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            u8 += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    std::string g = plat::Utf8ToGbk(u8);
    return DoDrawText(*dc, g.c_str(), static_cast<int>(g.size()), rc, format, nullptr, nullptr);
}

}  // namespace win
