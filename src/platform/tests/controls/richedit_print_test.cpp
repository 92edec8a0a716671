// RichEdit20A page output and text limit: EM_FORMATRANGE of a two-page text into the printer
// DC (two pages whose drawn lines are the text's, in order), measuring without drawing, lines
// wrapped at the page's width; EM_EXLIMITTEXT counting characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_dialogs.h"
#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "support/ctl_fixture.h"
#include "win/print.h"
#include "win/richedit.h"
#include "win/user.h"

using namespace win;
using ctltest::ParentWindow;

namespace {

// Drives a rich edit through window messages and compares its answers with the text it was given,
// the GDI text calls it made and the pages kept for the printer DC. The fixture makes a fresh,
// empty edit for each test. pageRange builds the argument for one page, and the printing test
// feeds the returned position into the next call until the text is used up. The wrapping test
// formats into a memory DC instead, and the limit test types through injected input, so it needs
// the focus and a pumped message queue.
[[maybe_unused]] auto* const kRicheditPrintTestEnv = plat::test::installEnv();

class RichPages : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        plat::test::clearPrintedPages();
        edit = parent.child(RICHEDIT_CLASSA, "", ES_MULTILINE | WS_VSCROLL, 10, 10, 300, 200, 500);
        // A fatal failure here makes gtest skip the test body, so no test goes on with a null
        // window.
        ASSERT_TRUE(edit);
    }
    void setText(const std::string& t) { SetWindowTextA(edit, t.c_str()); }
    // The terminating NUL is left out and a "\r\n" counts as two, the same scale as the positions
    // EM_FORMATRANGE returns.
    LONG total() const {
        return static_cast<LONG>(SendMessageA(edit, WM_GETTEXTLENGTH, 0, 0));  // ASCII text: bytes are characters
    }
    ParentWindow parent;
    HWND edit = nullptr;
};

// The page area: one inch inside the page on every side (twips).
FORMATRANGE pageRange(HDC dc, LONG from) {
    const int dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
    FORMATRANGE fr{};
    // Layout follows hdcTarget and drawing goes to hdc; one DC for both means lines are broken
    // with the metrics they are drawn with.
    fr.hdc = fr.hdcTarget = dc;
    // Multiplying first keeps precision in the integer division: 5100 pixels at 600 dpi give 5100
    // * 1440 / 600 = 12240 twips, and the area below then runs from 1440 to 10800.
    fr.rcPage = RECT{0, 0, GetDeviceCaps(dc, PHYSICALWIDTH) * 1440 / dpiX, GetDeviceCaps(dc, PHYSICALHEIGHT) * 1440 / dpiY};
    fr.rc = RECT{1440, 1440, fr.rcPage.right - 1440, fr.rcPage.bottom - 1440};
    // A cpMax of -1 reaches to the end of the text, so the page height alone decides where a page
    // stops.
    fr.chrg = CHARRANGE{from, -1};
    return fr;
}

TEST_F(RichPages, ATwoPageTextPrintsAsTwoPagesOfItsLines) {
    std::vector<std::string> lines;
    std::string text;
    for (int i = 0; i < 90; ++i) {
        lines.push_back("Line " + std::to_string(i + 1) + " of the report");
        text += lines.back();
        if (i + 1 < 90) text += "\r\n";
    }
    setText(text);
    HDC dc = CreateDCA("PDF", nullptr, nullptr, nullptr);
    ASSERT_TRUE(dc);
    DOCINFOA di{sizeof di, "report", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(dc, &di), 0);
    std::vector<std::vector<std::string>> drawn;
    std::vector<LONG> breaks;
    LONG next = 0;
    // The cap of five pages ends the loop early if the layout takes too little text per call.
    while (next < total() && drawn.size() < 5) {
        // The call writes the used height back into rc.bottom, so the measuring and the drawing
        // call each get a new range.
        FORMATRANGE measure = pageRange(dc, next);
        const LONG measured = static_cast<LONG>(SendMessageA(edit, EM_FORMATRANGE, FALSE, reinterpret_cast<LPARAM>(&measure)));
        ASSERT_EQ(StartPage(dc), 1);
        // The log opens after the measuring call, so it holds the texts of the drawing call alone.
        plat::test::GdiLog log(dc);
        FORMATRANGE fr = pageRange(dc, next);
        const LONG after = static_cast<LONG>(SendMessageA(edit, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&fr)));
        log.stop();
        ASSERT_EQ(EndPage(dc), 1);
        EXPECT_EQ(after, measured) << "measuring lays out the same page";
        EXPECT_EQ(fr.rc.bottom, measure.rc.bottom);
        EXPECT_LE(fr.rc.bottom, pageRange(dc, 0).rc.bottom) << "the lines end inside the area";
        // A position that did not advance would ask for the same page again.
        ASSERT_GT(after, next) << "every page takes some text";
        drawn.push_back(log.texts());
        breaks.push_back(after);
        next = after;
    }
    // A null range tells the control to drop the layout data it cached for the device.
    EXPECT_EQ(SendMessageA(edit, EM_FORMATRANGE, FALSE, 0), 0) << "the end of the job";
    ASSERT_EQ(EndDoc(dc), 1);
    DeleteDC(dc);

    ASSERT_EQ(drawn.size(), 2u);
    const auto pages = plat::test::printedPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_TRUE(pages[1].jobEnded);
    // Page 1 holds the first lines, page 2 the rest, each line drawn once in order.
    const size_t first = drawn[0].size();
    // Both bounds are fatal because the iterators below are offset by first and must stay inside
    // the 90 lines.
    ASSERT_GT(first, 10u);
    ASSERT_LT(first, 90u);
    EXPECT_EQ(drawn[0], std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(first)));
    EXPECT_EQ(drawn[1], std::vector<std::string>(lines.begin() + static_cast<long>(first), lines.end()));
    // The first break is the start of the first line of page 2.
    LONG start = 0;
    for (size_t i = 0; i < first; ++i) start += static_cast<LONG>(lines[i].size()) + 2;
    EXPECT_EQ(breaks[0], start);
    EXPECT_EQ(breaks[1], total());
    // Ink in the area only: the margins of both pages stay white.
    for (const auto& p : pages) {
        EXPECT_EQ(p.at(100, 100), 0xFFFFFFu);
        EXPECT_EQ(p.at(p.width - 100, p.height - 100), 0xFFFFFFu);
    }
}

TEST_F(RichPages, LongParagraphsWrapAtBlanksWithinTheArea) {
    setText("alpha beta gamma delta epsilon zeta eta theta iota kappa\r\nshort");
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 400;
    bi.bmiHeader.biHeight = -400;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // A new memory DC holds just a 1 by 1 bitmap, so this one gives the text a surface of 400 by
    // 400 pixels.
    HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bmp);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    struct Case {
        const char* name;
        int widthPx;
        size_t minPieces;  // drawn texts at least
    } const cases[] = {
        {"wide: one line per paragraph", 390, 2},
        {"narrow: the paragraph wraps", 120, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FORMATRANGE fr{};
        fr.hdc = fr.hdcTarget = dc;
        // At 96 dpi the 120 pixel case is 1800 twips wide and the 390 pixel case 5850.
        fr.rc = RECT{0, 0, c.widthPx * 1440 / dpi, 390 * 1440 / dpi};
        fr.rcPage = fr.rc;
        fr.chrg = CHARRANGE{0, -1};
        plat::test::GdiLog log(dc);
        EXPECT_EQ(SendMessageA(edit, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&fr)), total());
        log.stop();
        const auto texts = log.texts();
        EXPECT_GE(texts.size(), c.minPieces);
        std::string joined;
        for (const auto& t : texts) {
            // Wrapped lines end after a blank; the paragraphs' last lines end with their text.
            const bool paraEnd = t == "short" || (t.size() >= 5 && t.compare(t.size() - 5, 5, "kappa") == 0);
            EXPECT_TRUE(paraEnd || t.back() == ' ') << t;
            joined += t;
        }
        // The paragraph break is not drawn, hence "kappashort"; blanks at wrapped ends are drawn,
        // so a lost or repeated word would show here.
        EXPECT_EQ(joined, "alpha beta gamma delta epsilon zeta eta theta iota kappashort");
        for (const auto& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text) {
                SIZE sz{};
                // The logged font is rebuilt to measure the piece; the minus sign asks for a
                // character height, not a cell height.
                HFONT f = CreateFontA(-r.fontHeight, 0, 0, 0, r.fontWeight, 0, 0, 0, 134, 0, 0, 0, 0, r.face.c_str());
                HGDIOBJ of = SelectObject(dc, f);
                // Trailing blanks are cut before measuring because the blank at a wrap may hang
                // over the right edge.
                std::string t = r.text;
                while (!t.empty() && t.back() == ' ') t.pop_back();
                GetTextExtentPoint32A(dc, t.c_str(), static_cast<int>(t.size()), &sz);
                SelectObject(dc, of);
                DeleteObject(f);
                EXPECT_LE(r.rect.left + sz.cx, c.widthPx) << r.text;
            }
    }
    // A range that ends early stops there.
    FORMATRANGE part{};
    part.hdc = part.hdcTarget = dc;
    part.rc = part.rcPage = RECT{0, 0, 390 * 1440 / dpi, 390 * 1440 / dpi};
    // "alpha " fills positions 0 to 5, so 6 to 16 is exactly "beta gamma"; the end is exclusive
    // and comes back as the result.
    part.chrg = CHARRANGE{6, 16};
    plat::test::GdiLog log(dc);
    EXPECT_EQ(SendMessageA(edit, EM_FORMATRANGE, TRUE, reinterpret_cast<LPARAM>(&part)), 16);
    log.stop();
    ASSERT_EQ(log.texts().size(), 1u);
    EXPECT_EQ(log.texts()[0], "beta gamma");
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
}

TEST_F(RichPages, TextLimitCountsCharacters) {
    EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 32767) << "the rich edit's own default";
    struct Case {
        const char* name;
        LPARAM limit;
        const char* typed;     // GBK
        const char* replaced;  // EM_REPLACESEL after typing (GBK)
        const char* want;      // GBK result
        LRESULT getLimit;
    } const cases[] = {
        {"five letters", 5, "abcdefg", nullptr, "abcde", 5},
        {"a double-byte character counts one", 3, "中文字测", nullptr, "中文字", 3},
        {"mixed", 4, "a中b文c", nullptr, "a中b文", 4},
        {"replace cut to the room left", 6, "ab", "cdefghij", "abcdef", 6},
        {"zero means 64K", 0, "xyz", nullptr, "xyz", 65536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetWindowTextA(edit, "");
        SendMessageA(edit, EM_EXLIMITTEXT, 0, c.limit);
        EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), c.getLimit);
        // Injected text goes to the focused window, and it arrives only once the queue is pumped.
        SetFocus(edit);
        plat::test::injectTextGbk(c.typed);
        plat::test::pumpUntilIdle();
        // The caret stands after the typed text, so this appends: with limit 6 and "ab" present,
        // four characters fit and "cdef" is taken.
        if (c.replaced) SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(c.replaced));
        char buf[64] = {};
        GetWindowTextA(edit, buf, sizeof buf);
        EXPECT_STREQ(buf, c.want);
    }
    // Text set as a whole is not limited.
    SendMessageA(edit, EM_EXLIMITTEXT, 0, 3);
    // The limit is 3 and the text has 17 characters, yet all of them are expected back.
    SetWindowTextA(edit, "longer than three");
    char buf[64] = {};
    GetWindowTextA(edit, buf, sizeof buf);
    EXPECT_STREQ(buf, "longer than three");
}

}  // namespace
