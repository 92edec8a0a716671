// RichEdit20A: a click on a detected URL reports EN_LINK to the parent (also a parent panel
// subclassed by the program), EM_GETTEXTRANGE gives the link; URL detection; RTF reduced to
// text; character runs painted with their formats; positions counted in characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_windows.h"
#include "support/ctl_fixture.h"
#include "win/richedit.h"
#include "win/user.h"

using namespace win;

namespace {

// Checks the rich edit from both sides: what it tells its parent and what it paints or answers.
// Clicks are injected at points read from the drawing log, the parent's window procedure passes
// WM_NOTIFY to RecordLink, and the tests read the notes it leaves in g_links. That list, the
// answer to give and the replaced procedure are globals because window procedures cannot reach the
// fixture, so SetUp resets the list and the answer. The URL and RTF tables call their plat
// functions directly, without a window.
[[maybe_unused]] auto* const kRicheditTestEnv = plat::test::installEnv();

// One recorded EN_LINK: the mouse message behind it, the link's character range and the text read
// back for that range.
struct LinkNote {
    UINT msg;
    CHARRANGE chrg;
    std::string text;
};
std::vector<LinkNote> g_links;
// Returned for WM_NOTIFY by both panel procedures; non-zero tells the control that the parent has
// dealt with the mouse message.
LRESULT g_linkAnswer = 0;
// The procedure PanelHook replaced; it must stay set as long as a hooked panel lives, since other
// messages are forwarded to it.
WNDPROC g_panelOld = nullptr;

void RecordLink(LPARAM lp) {
    auto* en = reinterpret_cast<ENLINK*>(lp);
    // Only the common header may be read until the code proves that the structure is an ENLINK.
    if (en->nmhdr.code != EN_LINK) return;
    // Moves and cursor requests over a link are dropped, so the tests can count button messages
    // exactly.
    if (en->msg == WM_MOUSEMOVE || en->msg == WM_SETCURSOR) return;
    char buf[512];
    TEXTRANGEA tr{en->chrg, buf};
    // The text is fetched from the sender while the notification is still being handled; buf must
    // have room for the link and its NUL.
    SendMessageA(en->nmhdr.hwndFrom, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr));
    g_links.push_back({en->msg, en->chrg, buf});
}

// Takes WM_NOTIFY before the original procedure sees it and hands the rest on, as a program does
// when it subclasses a panel.
LRESULT CALLBACK PanelHook(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        RecordLink(l);
        return g_linkAnswer;
    }
    return CallWindowProcA(g_panelOld, h, m, w, l);
}

LRESULT CALLBACK PlainPanel(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// A parent whose own class procedure takes the notifications.
LRESULT CALLBACK NotifyPanel(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NOTIFY) {
        RecordLink(l);
        return g_linkAnswer;
    }
    return DefWindowProcA(h, m, w, l);
}

class RichEditControl : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetInput();
        // Click points and logged runs depend on text layout, so the font source is fixed before a
        // control is made.
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
        g_links.clear();
        g_linkAnswer = 0;
        // SetUp runs before each test, so registering the same name again in one process has to
        // succeed too.
        ASSERT_TRUE(plat::test::registerTestClass("ZqRichPanel", PlainPanel));
        ASSERT_TRUE(plat::test::registerTestClass("ZqRichNotify", NotifyPanel));
    }
    void TearDown() override { plat::test::resetInput(); }
    HWND Rich(HWND parent, const char* text) {
        HWND r = CreateWindowExA(0, RICHEDIT_CLASSA, text, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 10, 10,
                                 360, 120, parent, reinterpret_cast<HMENU>(77), nullptr, nullptr);
        EXPECT_TRUE(r);
        // The text is already in place when detection is turned on, so the link test relies on
        // existing text being scanned as well.
        SendMessageA(r, EM_AUTOURLDETECT, TRUE, 0);
        // EN_LINK is sent only while its mask bit is set.
        SendMessageA(r, EM_SETEVENTMASK, 0, ENM_LINK);
        return r;
    }
    // Where the painted text that starts with `head` begins, from the drawing log.
    POINT PaintedAt(HWND r, const std::string& head) {
        plat::test::GdiLog log;
        // Invalidating and then updating paints at once, inside the logged span, without waiting
        // for the message loop.
        InvalidateRect(r, nullptr, TRUE);
        UpdateWindow(r);
        log.stop();
        for (const auto& rec : log.records())
            if (rec.op == plat::gdi::GdiRecord::Text && rec.text.rfind(head, 0) == 0) return {rec.rect.left, rec.rect.top};
        // The failure is not fatal, so a caller goes on with the point 0,0.
        ADD_FAILURE() << "not painted: " << head;
        return {0, 0};
    }
    ctltest::ParentWindow parent;
};

}  // namespace

TEST_F(RichEditControl, ClickOnALinkSendsEnLinkToThePanelAndItsSubclass) {
    // The same steps run with a parent whose class handles WM_NOTIFY and with one that gets its
    // handler by subclassing; the results must match.
    for (bool subclassed : {false, true}) {
        SCOPED_TRACE(subclassed ? "subclassed panel" : "plain parent");
        g_links.clear();
        HWND panel = CreateWindowExA(0, subclassed ? "ZqRichPanel" : "ZqRichNotify", "", WS_CHILD | WS_VISIBLE, 0, 0, 400,
                                     200, parent.hwnd(), nullptr, nullptr, nullptr);
        // The panel of the server-message view: subclassed after creation to take EN_LINK.
        if (subclassed)
            g_panelOld = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PanelHook)));
        HWND r = Rich(panel, "详见 http://127.0.0.1:8080/a");
        // Both points are read once, before any click; "http" can be found as a prefix because the
        // link is drawn as a text of its own.
        POINT link = PaintedAt(r, "http");
        POINT head = PaintedAt(r, "详见");
        plat::test::injectClick(r, link.x + 20, link.y + 4);
        plat::test::pumpUntilIdle();
        ASSERT_EQ(g_links.size(), 2u) << "button down and up";
        EXPECT_EQ(g_links[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
        // Two Chinese characters and a blank put the link at 3, and its 23 characters end it at
        // 26; counted in bytes it would start at 5.
        EXPECT_EQ(g_links[0].chrg.cpMin, 3);
        EXPECT_EQ(g_links[0].chrg.cpMax, 26);
        EXPECT_EQ(g_links[0].text, "http://127.0.0.1:8080/a");
        EXPECT_EQ(g_links[1].msg, static_cast<UINT>(WM_LBUTTONUP));
        g_links.clear();
        // A click on the plain text before the link must send nothing.
        plat::test::injectClick(r, head.x + 4, head.y + 4);
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(g_links.empty());
        // A non-zero answer eats the click: the caret does not move into the link.
        SendMessageA(r, EM_SETSEL, 0, 0);
        g_linkAnswer = 1;
        plat::test::injectClick(r, link.x + 20, link.y + 4);
        plat::test::pumpUntilIdle();
        // Starting from 9 shows that the control really wrote the 0.
        DWORD a = 9, b = 9;
        SendMessageA(r, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        EXPECT_EQ(a, 0u);
        g_linkAnswer = 0;
        // Without ENM_LINK nothing is sent.
        g_links.clear();
        SendMessageA(r, EM_SETEVENTMASK, 0, 0);
        plat::test::injectClick(r, link.x + 20, link.y + 4);
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(g_links.empty());
        // The edit goes with its parent panel, so the next round starts with new windows.
        DestroyWindow(panel);
    }
}

TEST_F(RichEditControl, UrlDetectionTable) {
    struct Case {
        const char* text;
        const char* url;  // "" when none
    } cases[] = {
        {"see http://a.b/c d", "http://a.b/c"},
        {"详见http://a.cn/x详情", "http://a.cn/x"},
        {"go to https://x.y/z.", "https://x.y/z"},
        {"(www.example.com)", "www.example.com"},
        {"ftp://f.org/a,b,", "ftp://f.org/a,b"},
        {"mail mailto:a@b.c\tnext", "mailto:a@b.c"},
        {"<http://q.r/s>", "http://q.r/s"},
        {"\"http://q.r/s\"x", "http://q.r/s"},
        {"HTTP://UP.CASE/", "HTTP://UP.CASE/"},
        {"nohttp://x.y", ""},
        {"http://", ""},
        {"plain text", ""},
    };
    for (const auto& c : cases) {
        std::string t = c.text;
        auto found = plat::DetectUrls(t);
        if (!*c.url) {
            EXPECT_TRUE(found.empty()) << c.text;
            continue;
        }
        ASSERT_EQ(found.size(), 1u) << c.text;
        EXPECT_EQ(t.substr(found[0].first, found[0].second - found[0].first), c.url) << c.text;
    }
}

TEST_F(RichEditControl, RtfDocumentsReduceToText) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0 Hello\\par World\\par}",
         "Hello\r\nWorld"},
        {"{\\rtf1 a\\tab b \\{x\\} c\\\\d}", "a\tb {x} c\\d"},
        {"{\\rtf1\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}", "中文"},
        {"{\\rtf1{\\*\\generator x;}text}", "text"},
        {"{\\rtf1 x\\u20013?y}", "x?y"},
        {"plain {\\rtf", "plain {\\rtf"},
        {"{\\rtf1 unterminated \\", "unterminated "},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::RtfToText(c.in), c.out) << c.in;
}

TEST_F(RichEditControl, CharacterRunsArePaintedWithTheirFormats) {
    HWND r = Rich(parent.hwnd(), "红色绿色默认");
    CHARFORMATA cf{};
    cf.cbSize = sizeof(cf);
    CHARRANGE sel{0, 2};
    SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // The mask names the fields that count, so size, face and weight of the red run stay at their
    // defaults.
    cf.dwMask = CFM_COLOR;
    cf.crTextColor = RGB(255, 0, 0);
    SendMessageA(r, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    sel = {2, 4};
    SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    cf.dwMask = CFM_COLOR | CFM_BOLD | CFM_SIZE | CFM_FACE;
    cf.crTextColor = RGB(0, 128, 0);
    cf.dwEffects = CFE_BOLD;
    // Heights are in twips, 20 to the point, so 14 points are 280.
    cf.yHeight = 14 * 20;
    std::strcpy(cf.szFaceName, "黑体");
    SendMessageA(r, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    // Typing at the end with a new insertion format.
    SendMessageA(r, EM_SETSEL, static_cast<WPARAM>(-1), -1);
    sel = {6, 6};
    SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    // cf still holds bold, size and face from the green run; the narrower mask keeps them out of
    // the insertion format.
    cf.dwMask = CFM_COLOR;
    cf.crTextColor = RGB(0, 0, 255);
    SendMessageA(r, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    // The control is read-only, but that blocks typing, not this message; the six characters
    // become seven.
    SendMessageA(r, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>("蓝"));
    // Positions count characters.
    CHARRANGE now{};
    SendMessageA(r, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&now));
    EXPECT_EQ(now.cpMin, 7);
    EXPECT_EQ(now.cpMax, 7);
    SetFocus(parent.hwnd());
    plat::test::GdiLog log;
    InvalidateRect(r, nullptr, TRUE);
    UpdateWindow(r);
    log.stop();
    struct Seen {
        std::string text;
        COLORREF color;
        int weight;
        std::string face;
    };
    std::vector<Seen> seen;
    for (const auto& rec : log.records())
        if (rec.op == plat::gdi::GdiRecord::Text) seen.push_back({rec.text, rec.color, rec.fontWeight, rec.face});
    // Neighbouring characters of equal format are drawn in one call, so seven characters give four
    // texts.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].text, "红色");
    EXPECT_EQ(seen[0].color, RGB(255, 0, 0));
    EXPECT_EQ(seen[1].text, "绿色");
    EXPECT_EQ(seen[1].color, RGB(0, 128, 0));
    EXPECT_EQ(seen[1].weight, FW_BOLD);
    EXPECT_EQ(seen[1].face, "黑体");
    EXPECT_EQ(seen[2].text, "默认");
    EXPECT_EQ(seen[2].color, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(seen[3].text, "蓝");
    EXPECT_EQ(seen[3].color, RGB(0, 0, 255));
    // The format of a character back by message.
    sel = {3, 3};
    // Position 3 lies between the two green characters, so the format read is that of the green
    // run.
    SendMessageA(r, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    CHARFORMATA got{};
    got.cbSize = sizeof(got);
    SendMessageA(r, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&got));
    EXPECT_EQ(got.crTextColor, RGB(0, 128, 0));
    EXPECT_EQ(got.yHeight, 280);
    // The control drawn into a bitmap of its size (box glyphs).
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    HDC mem = CreateCompatibleDC(nullptr);
    // The bitmap has the control's own size of 360 by 120.
    HBITMAP bmp = CreateBitmap(360, 120, 1, 32, nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    SendMessageA(r, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(mem), PRF_CLIENT);
    // The bitmap is taken out of the DC before it is read and later deleted.
    SelectObject(mem, old);
    plat::test::expectGolden(plat::test::ImageOf(bmp), "controls/richedit_runs");
    DeleteDC(mem);
    DeleteObject(bmp);
    // Puts back the source chosen in SetUp, since the setting is not tied to the window.
    plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
}

TEST_F(RichEditControl, TextRangeCopiesWholeCharactersAndANul) {
    HWND r = Rich(parent.hwnd(), "中文ab字");
    struct Case {
        LONG a, b;
        const char* text;
        LRESULT count;
    } cases[] = {{0, 2, "中文", 2}, {1, 3, "文a", 2}, {4, -1, "字", 1}, {3, 99, "b字", 2}, {5, 2, "", 0}, {-4, 1, "中", 1}};
    // The text has five characters, so valid positions run from 0 to 5. An end of -1 or 99 means
    // the end of the text, a start of -4 becomes 0, and the reversed range 5 to 2 gives an empty
    // string and 0.
    for (const auto& c : cases) {
        char buf[16];
        // The filler makes a write beyond the terminator visible in the last check of the loop.
        std::memset(buf, 'X', sizeof(buf));
        TEXTRANGEA tr{{c.a, c.b}, buf};
        // The result counts characters without the NUL: "中文" gives 2 although it fills four bytes.
        EXPECT_EQ(SendMessageA(r, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&tr)), c.count) << c.a << "," << c.b;
        EXPECT_STREQ(buf, c.text);
        EXPECT_EQ(buf[std::strlen(c.text) + 1], 'X') << "nothing written past the NUL";
    }
    // Every EDIT message still answers: the line count and a character-counted line length.
    EXPECT_EQ(SendMessageA(r, EM_GETLINECOUNT, 0, 0), 1);
    // Three Chinese characters and two letters count 5, where a byte count would give 8.
    EXPECT_EQ(SendMessageA(r, EM_LINELENGTH, 0, 0), 5);
}
