/*
 * Checks the conversion of hotkeys between text and HotKeyEntry, and the default way of reading
 * key states. Typed text is parsed into flag bits plus key characters, the entry is written out as
 * full text and as a caption, and the full text is parsed again to prove that nothing is lost. The
 * key state test drives simulated input and needs a window and a message pump before injected keys
 * show up.
 */
#include "public/hotkey.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "win/user.h"

namespace hotkeyinternal {
short KeyState(int vk);
}  // namespace hotkeyinternal

namespace {

// Initialising this at namespace scope installs the test environment before the tests run. Nothing
// reads the pointer, hence the attribute.
[[maybe_unused]] auto* const kHotkeyTestEnv = plat::test::installEnv();

std::string Format(const HotKeyEntry& e) {
    char out[kHotKeyTextMax + 1];
    FormatHotkeyText(&e, out);
    return out;
}

std::string Caption(const HotKeyEntry& e) {
    char out[kHotKeyTextMax + 1];
    FormatHotkeyCaption(&e, out);
    return out;
}

// The entry starts out full of junk, so a flag bit or key character that the parser fails to
// overwrite shows up in the comparisons. The text goes into a writable buffer because
// ParseHotkeyText rewrites it in place; normalised receives that rewritten text.
HotKeyEntry Parse(const char* text, std::string* normalised = nullptr) {
    HotKeyEntry e{};
    e.flags = 0xFFFFFFFF;
    std::memset(e.keys, 'x', sizeof(e.keys));
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), "%s", text);
    ParseHotkeyText(&e, buffer);
    if (normalised) *normalised = buffer;
    return e;
}

TEST(HotkeyText, ParseAndFormat) {
    // F keys are successive bits from HK_F1, so F8 is HK_F1 << 7. Several key characters survive
    // only before +ENTER, and then at most 15; otherwise the first one is kept, so 12 gives 1 and
    // a bare ENTER is read as the letter E. The caption leaves ENTER out.
    struct Case {
        const char* typed;
        uint32_t flags;
        const char* keys;
        const char* formatted;
        const char* caption;
    } cases[] = {
        {"CTRL+P", HK_CTRL, "P", "CTRL+P", "CTRL+P"},
        {"shift+ctrl+a", HK_CTRL | HK_SHIFT, "A", "CTRL+SHIFT+A", "CTRL+SHIFT+A"},
        {"SHIFT+CTRL+S", HK_CTRL | HK_SHIFT, "S", "CTRL+SHIFT+S", "CTRL+SHIFT+S"},
        {"F10", HK_F1 << 9, "", "F10", "F10"},
        {"F1", HK_F1, "", "F1", "F1"},
        {"SHIFT+F8", HK_SHIFT | (HK_F1 << 7), "", "SHIFT+F8", "SHIFT+F8"},
        {"ALT+F12", HK_ALT | HK_F12, "", "ALT+F12", "ALT+F12"},
        {"61+ENTER", HK_ENTER, "61", "61+ENTER", "61"},
        {"810+ENTER", HK_ENTER, "810", "810+ENTER", "810"},
        {"-", 0, "-", "-", "-"},
        {"HOME", HK_HOME, "", "HOME", "HOME"},
        {"PAGEUP", HK_PAGEUP, "", "PAGEUP", "PAGEUP"},
        {"ENTER", 0, "E", "E", "E"},
        {"CTRL+", 0, "", "", ""},
        {"CTRL+A+ENTER", HK_CTRL, "A", "CTRL+A", "CTRL+A"},
        {"12", 0, "1", "1", "1"},
        {"CTRL+ENTER", HK_CTRL | HK_ENTER, "", "CTRL+ENTER", "CTRL"},
        {"ctrl+alt+ENTER", HK_CTRL | HK_ALT | HK_ENTER, "", "CTRL+ALT+ENTER", "CTRL+ALT"},
        {"CTRL+ALT+SHIFT+ENTER", HK_CTRL | HK_ALT | HK_SHIFT | HK_ENTER, "", "CTRL+ALT+SHIFT+ENTER",
         "CTRL+ALT+SHIFT"},
        {"CTRL + 全屏 P", HK_CTRL, "P", "CTRL+P", "CTRL+P"},  // blanks and GBK text vanish
        {"", 0, "", "", ""},
        {"1234567890123456789+ENTER", HK_ENTER, "123456789012345", "123456789012345+ENTER",
         "123456789012345"},
    };
    for (const auto& c : cases) {
        HotKeyEntry e = Parse(c.typed);
        EXPECT_EQ(e.flags, c.flags) << c.typed;
        EXPECT_STREQ(e.keys, c.keys) << c.typed;
        EXPECT_EQ(Format(e), c.formatted) << c.typed;
        EXPECT_EQ(Caption(e), c.caption) << c.typed;
        // Parsing the formatted text gives the same entry.
        HotKeyEntry again = Parse(c.formatted);
        // The round trip has to start from the formatted text. A caption would not survive it: 61
        // without +ENTER would parse as the single key 6.
        EXPECT_EQ(again.flags, e.flags) << c.typed;
        EXPECT_STREQ(again.keys, e.keys) << c.typed;
    }
    std::string normalised;
    Parse("ctrl + p!", &normalised);
    EXPECT_EQ(normalised, "CTRL+P");
    HotKeyEntry e{};
    ParseHotkeyText(&e, nullptr);
    EXPECT_EQ(e.flags, 0u);
}

// With no reader installed the key lookup sees the keyboard as GetKeyState reports it.
TEST(HotkeyKeys, DefaultReaderIsTheKeyboardState) {
    SetHotKeyStateReader(nullptr);
    plat::test::resetInput();
    plat::test::setToggle(win::VK_NUMLOCK, true);
    // In a GetKeyState result the low bit is the toggle state and the top bit means the key is
    // down, so a pressed key makes the short negative.
    EXPECT_EQ(hotkeyinternal::KeyState(static_cast<int>(win::VK_NUMLOCK)) & 1, 1);
    plat::test::setToggle(win::VK_NUMLOCK, false);
    EXPECT_EQ(hotkeyinternal::KeyState(static_cast<int>(win::VK_NUMLOCK)) & 1, 0);
    // A key read while its message is handled: a focused window takes the keys.
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = win::DefWindowProcA;
    wc.lpszClassName = "HotkeyKeysWindow";
    win::RegisterClassA(&wc);
    win::HWND w = win::CreateWindowExA(0, "HotkeyKeysWindow", "", win::WS_POPUP | win::WS_VISIBLE, 0, 0, 50, 50,
                                       nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    plat::test::injectKey(win::VK_CONTROL, true);
    // GetKeyState follows the messages a thread has taken from its queue, so an injected key is
    // seen only after pumping.
    plat::test::pumpUntilIdle();
    EXPECT_LT(hotkeyinternal::KeyState(static_cast<int>(win::VK_CONTROL)), 0);
    plat::test::injectKey(win::VK_CONTROL, false);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(hotkeyinternal::KeyState(static_cast<int>(win::VK_CONTROL)), 0);
    win::DestroyWindow(w);
    // Input state is shared by the whole process, so it is cleared for the tests that follow.
    plat::test::resetInput();
}

}  // namespace
