// The clipboard: one opener, CF_TEXT in GBK and CF_UNICODETEXT made from each other, and the
// text exchanged with a display's clipboard in UTF-8.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/backend.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;

namespace {

// Checks the clipboard through its public calls: who may open it, how text put in as GBK or UTF-16
// reads back in the other form, and when text passes to and from a display. Data travels in global
// memory blocks that the helpers below fill and read. A test opens the clipboard, empties it, sets
// data and closes it, and the close is the moment when the display gets the text. The open state
// and the backend are shared by the process, so the fixture resets both after a test.
[[maybe_unused]] auto* const kClipboardTextTestEnv = plat::test::installEnv();

// A display with a clipboard of its own.
class ClipHost : public plat::IBackend {
public:
    // Waiting and waking go on to the headless backend, so that just the clipboard differs from a
    // run without a display.
    void waitEvents(uint32_t ms) override { plat::headlessBackend().waitEvents(ms); }
    void wake() override { plat::headlessBackend().wake(); }
    const char* name() const override { return "cliphost"; }
    bool setClipboardText(const std::string& u) override {
        text = u;
        ++sets;
        return true;
    }
    bool getClipboardText(std::string& u) override {
        u = text;
        return true;
    }
    std::string text;
    // Counts the texts handed over, so a test can tell when one was sent and not just what it was.
    int sets = 0;
};

// Returns a movable block holding the text and its terminator. Once SetClipboardData accepts it
// the block belongs to the clipboard; after a refusal the caller must free it.
HGLOBAL gbk(const char* s) {
    size_t n = std::strlen(s) + 1;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(GlobalLock(h), s, n);
    GlobalUnlock(h);
    return h;
}

// Copies the text while the block is locked and does not free it, since the handle stays the
// clipboard's. A null handle gives a marker text, so a missing format shows up as a readable
// mismatch.
std::string textIn(HANDLE h) {
    if (!h) return "<null>";
    std::string s(static_cast<const char*>(GlobalLock(h)));
    GlobalUnlock(h);
    return s;
}

std::u16string wideIn(HANDLE h) {
    if (!h) return u"<null>";
    std::u16string s(static_cast<const char16_t*>(GlobalLock(h)));
    GlobalUnlock(h);
    return s;
}

class Clip : public ::testing::Test {
protected:
    void SetUp() override { plat::test::resetInput(); }
    void TearDown() override {
        // A test that stops at an ASSERT can leave the clipboard open, which would make the next
        // test's OpenClipboard fail.
        CloseClipboard();
        plat::setBackend(nullptr);
        plat::test::resetInput();
    }
};

TEST_F(Clip, TextInGbkReadsBackInBothForms) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    ASSERT_NE(SetClipboardData(CF_TEXT, gbk("IF2412 \xB9\xC9\xD6\xB8")), nullptr);  // "股指"
    ASSERT_TRUE(CloseClipboard());

    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_BITMAP));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textIn(GetClipboardData(CF_TEXT)), "IF2412 \xB9\xC9\xD6\xB8");
    // The four GBK bytes become two UTF-16 units, so 11 bytes of text read back as 9 units.
    EXPECT_EQ(wideIn(GetClipboardData(CF_UNICODETEXT)), u"IF2412 \u80A1\u6307");
    EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
    CloseClipboard();
}

TEST_F(Clip, UnicodeTextReadsBackAsGbk) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    const char16_t w[] = u"\u56FD\u503A 10";  // "国债 10"
    // The size includes the terminator: 5 characters and a zero make 6 units, 12 bytes.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof w);
    std::memcpy(GlobalLock(h), w, sizeof w);
    GlobalUnlock(h);
    SetClipboardData(CF_UNICODETEXT, h);
    EXPECT_EQ(textIn(GetClipboardData(CF_TEXT)), "\xB9\xFA\xD5\xAE 10");
    // A new text replaces the one made from the old.
    SetClipboardData(CF_TEXT, gbk("abc"));
    EXPECT_EQ(textIn(GetClipboardData(CF_TEXT)), "abc");
    CloseClipboard();
}

TEST_F(Clip, OneOpenerAtATimeAndNothingWithoutOpening) {
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    HGLOBAL mine = gbk("x");
    EXPECT_EQ(SetClipboardData(CF_TEXT, mine), nullptr);
    GlobalFree(mine);  // refused: the block is still the caller's
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());

    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "ClipOwner";
    RegisterClassA(&wc);
    HWND a = CreateWindowExA(0, "ClipOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND b = CreateWindowExA(0, "ClipOwner", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(OpenClipboard(a));
    EXPECT_FALSE(OpenClipboard(b));
    EXPECT_EQ(GetOpenClipboardWindow(), a);
    EmptyClipboard();
    // EmptyClipboard is what makes the opening window the owner. Ownership outlasts the close and
    // ends with the window, as the last check of this test shows.
    EXPECT_EQ(GetClipboardOwner(), a);
    CloseClipboard();
    EXPECT_TRUE(OpenClipboard(b));
    CloseClipboard();
    DestroyWindow(a);
    DestroyWindow(b);
    EXPECT_EQ(GetClipboardOwner(), nullptr);
}

TEST_F(Clip, HostClipboardGetsAndGivesUtf8) {
    ClipHost host;
    plat::setBackend(&host);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, gbk("\xC2\xF2\xC8\xEB"));  // "买入"
    EXPECT_EQ(host.sets, 0);  // only when the clipboard is closed
    CloseClipboard();
    EXPECT_EQ(host.sets, 1);
    EXPECT_EQ(host.text, "\xE4\xB9\xB0\xE5\x85\xA5");

    // Another program copies: our next look sees it.
    host.text = "rb2501 \xE8\x9E\xBA\xE7\xBA\xB9";  // "螺纹"
    // This looks at the display's text without the clipboard being open.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(textIn(GetClipboardData(CF_TEXT)), "rb2501 \xC2\xDD\xCE\xC6");
    CloseClipboard();
    EXPECT_EQ(host.sets, 1);  // reading gives nothing back
    EXPECT_NE(GetClipboardSequenceNumber(), 0u);
    // Registered formats are numbered from 0xC000 up, apart from the standard ones such as
    // CF_TEXT.
    EXPECT_GE(RegisterClipboardFormatA("ZQ Contract"), 0xC000u);
}

}  // namespace
