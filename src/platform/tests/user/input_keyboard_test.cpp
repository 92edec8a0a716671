// Keyboard input through the router: key messages and their lParam bits, system keys,
// TranslateMessage's characters, the queue-following key state, GBK text input, the key
// layout functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "plat/test_sound.h"
#include "plat/test_windows.h"
#include "win/user.h"

using namespace win;
using plat::test::Mods;

namespace {

// Injects keys, text and buttons and checks the messages a window procedure receives, along with
// the key state at that moment. The fixture makes a top-level window with a focused child; the
// procedure of both appends key, character and focus messages to a log, which the tests filter and
// compare with tables. Injected input waits in the queue until pumpUntilIdle runs, so a test
// injects, pumps and then reads the log. Key and toggle states are shared by the process, and
// resetInput puts them back to their start.
[[maybe_unused]] auto* const kInputKeyboardTestEnv = plat::test::installEnv();

struct KeyboardRec {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    SHORT shiftState;  // GetKeyState(VK_SHIFT) while the message was handled
    // Compares window, message and wParam and leaves out lParam and the Shift state, so records
    // that differ in those two alone count as equal.
    bool operator==(const KeyboardRec& o) const { return hwnd == o.hwnd && msg == o.msg && wParam == o.wParam; }
};
// Points at the running test's log. While it is null the window procedure records nothing, which
// keeps out the messages of creating and destroying windows.
std::vector<KeyboardRec>* g_log = nullptr;

bool isKeyMsg(UINT m) {
    // The key range takes in the plain and system key and character messages. WM_IME_CHAR and the
    // focus messages lie outside it and are named one by one.
    return (m >= WM_KEYFIRST && m <= WM_KEYLAST) || m == WM_IME_CHAR || m == WM_SETFOCUS || m == WM_KILLFOCUS;
}

// Reads the Shift state here because it follows the queue: read after the pump, it would show the
// state after the last key. DefWindowProcA must still get the message, since it is what turns a
// WM_IME_CHAR into the WM_CHAR messages that the text tests expect.
LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (g_log && isKeyMsg(m)) g_log->push_back({h, m, w, l, GetKeyState(VK_SHIFT)});
    return DefWindowProcA(h, m, w, l);
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::registerTestClass("InKeys", Proc, CS_DBLCLKS);
        plat::test::resetInput();
        top = CreateWindowExA(0, "InKeys", "", WS_POPUP | WS_VISIBLE, 100, 100, 300, 200, nullptr, nullptr, nullptr,
                              nullptr);
        edit = CreateWindowExA(0, "InKeys", "", WS_CHILD | WS_VISIBLE, 10, 10, 100, 20, top, nullptr, nullptr, nullptr);
        SetActiveWindow(top);
        SetFocus(edit);
        plat::test::pumpUntilIdle();
        // Connected last, after the pump, so the focus changes made above do not reach the log.
        g_log = &log;
    }
    void TearDown() override {
        // Disconnected before the window goes, because destroying it sends focus messages too. The
        // child is destroyed along with its parent.
        g_log = nullptr;
        DestroyWindow(top);
        plat::test::pumpUntilIdle();
    }
    // Key and character messages only, in order.
    std::vector<KeyboardRec> keys() const {
        std::vector<KeyboardRec> v;
        for (auto& r : log)
            if (r.msg != WM_SETFOCUS && r.msg != WM_KILLFOCUS) v.push_back(r);
        return v;
    }
    // Joins the WM_CHAR messages of one window, a byte from each. A double-byte character arrives
    // as two of them, so the result is a GBK string.
    std::string chars(HWND h) const {
        std::string s;
        for (auto& r : log)
            if (r.hwnd == h && r.msg == WM_CHAR) s.push_back(static_cast<char>(r.wParam));
        return s;
    }
    HWND top = nullptr, edit = nullptr;
    std::vector<KeyboardRec> log;
};

struct KeyCase {
    const char* name;
    std::vector<std::pair<UINT, bool>> strokes;  // virtual key, down
    std::vector<std::pair<UINT, WPARAM>> expect;  // message, wParam
    // One entry per key message, with character messages skipped; an empty list means the bits are
    // not compared.
    std::vector<uint32_t> lParams;                 // of the key messages, when given
};

// TranslateMessage makes characters for Enter, Escape, Backspace, Tab, Ctrl with a letter and Alt
// with a letter. Plain printable keys make none, since their text comes in by injectText. The
// release of Alt depends on what came between: after Alt+F it is WM_KEYUP, with no other key it is
// WM_SYSKEYUP.
TEST_F(Keyboard, KeyMessagesCharactersAndTheirBits) {
    // In an lParam the low word is the repeat count, bits 16 to 23 the scan code, bit 24 the
    // extended key, bit 29 the Alt context, bit 30 the previous state and bit 31 the release. So A
    // goes down as 0x001E0001, repeats as 0x401E0001 and comes up as 0xC01E0001; the right arrow
    // adds bit 24 for 0x014D0001; F released under Alt has the top three bits set, 0xE0210001.
    const KeyCase cases[] = {
        {"letter", {{'A', true}, {'A', false}},
         {{WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}},
         {0x001E0001, 0xC01E0001}},
        {"held key repeats", {{'A', true}, {'A', true}, {'A', false}},
         {{WM_KEYDOWN, 'A'}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}},
         {0x001E0001, 0x401E0001, 0xC01E0001}},
        {"extended arrow", {{VK_RIGHT, true}, {VK_RIGHT, false}},
         {{WM_KEYDOWN, VK_RIGHT}, {WM_KEYUP, VK_RIGHT}},
         {0x014D0001, 0xC14D0001}},
        {"enter", {{VK_RETURN, true}, {VK_RETURN, false}},
         {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, 13}, {WM_KEYUP, VK_RETURN}}, {}},
        {"escape backspace tab",
         {{VK_ESCAPE, true}, {VK_ESCAPE, false}, {VK_BACK, true}, {VK_BACK, false}, {VK_TAB, true}, {VK_TAB, false}},
         {{WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}, {WM_KEYUP, VK_ESCAPE}, {WM_KEYDOWN, VK_BACK}, {WM_CHAR, 8},
          {WM_KEYUP, VK_BACK}, {WM_KEYDOWN, VK_TAB}, {WM_CHAR, 9}, {WM_KEYUP, VK_TAB}}, {}},
        {"ctrl+a and ctrl+z", {{VK_CONTROL, true}, {'A', true}, {'A', false}, {'Z', true}, {'Z', false}, {VK_CONTROL, false}},
         {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 1}, {WM_KEYUP, 'A'}, {WM_KEYDOWN, 'Z'},
          {WM_CHAR, 26}, {WM_KEYUP, 'Z'}, {WM_KEYUP, VK_CONTROL}},
         {0x001D0001, 0x001E0001, 0xC01E0001, 0x002C0001, 0xC02C0001, 0xC01D0001}},
        {"printable keys make no characters themselves", {{'Q', true}, {'Q', false}, {VK_SPACE, true}},
         {{WM_KEYDOWN, 'Q'}, {WM_KEYUP, 'Q'}, {WM_KEYDOWN, VK_SPACE}}, {}},
        {"alt+f", {{VK_MENU, true}, {'F', true}, {'F', false}, {VK_MENU, false}},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'F'}, {WM_SYSCHAR, 'f'}, {WM_SYSKEYUP, 'F'}, {WM_KEYUP, VK_MENU}},
         {0x20380001, 0x20210001, 0xE0210001, 0xC0380001}},
        {"alt alone", {{VK_MENU, true}, {VK_MENU, false}},
         {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYUP, VK_MENU}},
         {0x20380001, 0xC0380001}},
        {"ctrl+alt is no system key", {{VK_CONTROL, true}, {VK_MENU, true}, {'X', true}},
         {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, VK_MENU}, {WM_KEYDOWN, 'X'}}, {}},
        {"f10", {{VK_F10, true}, {VK_F10, false}},
         {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}},
         {0x00440001, 0xC0440001}},
        {"right control", {{VK_RCONTROL, true}, {VK_RCONTROL, false}},
         {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYUP, VK_CONTROL}},
         {0x011D0001, 0xC11D0001}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The strokes are all queued before the first is handled, so the messages must come out
        // right from the queue and not from the state at the time of injection.
        for (auto& s : c.strokes) plat::test::injectKey(s.first, s.second);
        plat::test::pumpUntilIdle();
        auto got = keys();
        std::vector<std::pair<UINT, WPARAM>> msgs;
        std::vector<uint32_t> lps;
        for (auto& r : got) {
            EXPECT_EQ(r.hwnd, edit);
            msgs.push_back({r.msg, r.wParam});
            if (r.msg != WM_CHAR && r.msg != WM_SYSCHAR) lps.push_back(static_cast<uint32_t>(r.lParam));
        }
        EXPECT_EQ(msgs, c.expect);
        if (!c.lParams.empty()) {
            EXPECT_EQ(lps, c.lParams);
        }
        // Some rows leave keys down, such as Ctrl and Alt in the row that expects no system key.
        // Without the reset the next row would start with them held.
        plat::test::resetInput();
    }
}

TEST_F(Keyboard, KeysGoToTheActiveWindowAsSystemKeysWhenNothingHasTheFocus) {
    // With no focus window the keys go to the active one, as system key messages. Bit 29 stays
    // clear, which tells them from keys pressed with Alt.
    SetFocus(nullptr);
    plat::test::pumpUntilIdle();
    log.clear();
    plat::test::injectKeyPress('B');
    plat::test::pumpUntilIdle();
    auto got = keys();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].hwnd, top);
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_SYSKEYDOWN));
    EXPECT_EQ(got[0].lParam & (1 << 29), 0);  // no Alt context
    EXPECT_EQ(got[1].msg, static_cast<UINT>(WM_SYSKEYUP));
}

TEST_F(Keyboard, KeyStateFollowsTheQueueAndNotPostedMessages) {
    plat::test::injectKey(VK_SHIFT, true);
    plat::test::injectKey('K', true);
    // Not taken yet: the asynchronous state knows, the queue state does not.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
    plat::test::pumpUntilIdle();
    auto got = keys();
    ASSERT_EQ(got.size(), 2u);
    // A SHORT below zero has bit 15 set, which means the key is down.
    EXPECT_LT(got[1].shiftState, 0);  // Shift down while 'K' was handled
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    // The plain VK_SHIFT was injected, and it counts as the left one.
    EXPECT_LT(GetKeyState(VK_LSHIFT), 0);
    EXPECT_EQ(GetKeyState(VK_RSHIFT), 0);

    // A key message posted by the program does not change the state.
    PostMessageA(edit, WM_KEYUP, VK_SHIFT, static_cast<LPARAM>(0xC02A0001u));
    plat::test::pumpUntilIdle();
    // The window was given a release of Shift, yet the state still says down: injected input
    // changes it, a posted message does not.
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);

    plat::test::injectKey('K', false);
    plat::test::injectKey(VK_SHIFT, false);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0);
    BYTE state[256];
    ASSERT_TRUE(GetKeyboardState(state));
    // Zero also means that no toggle bit remains, although K was pressed just once.
    EXPECT_EQ(state['K'], 0);
}

TEST_F(Keyboard, ToggleKeys) {
    struct Case {
        const char* name;
        std::vector<UINT> presses;
        // The low bit of GetKeyState: 1 while the toggle is on. The high bit is clear because the
        // keys are up again by then.
        SHORT caps, num;
    } cases[] = {
        {"start: NumLock on", {}, 0, 1},
        {"caps once", {VK_CAPITAL}, 1, 1},
        {"caps twice", {VK_CAPITAL, VK_CAPITAL}, 0, 1},
        {"num lock off", {VK_NUMLOCK}, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts a row from Caps Lock off and Num Lock on, so the presses of the row before do not
        // add up with its own.
        plat::test::resetInput();
        for (UINT vk : c.presses) plat::test::injectKeyPress(vk);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(GetKeyState(VK_CAPITAL), c.caps);
        EXPECT_EQ(GetKeyState(VK_NUMLOCK), c.num);
    }
    plat::test::setToggle(VK_SCROLL, true);
    EXPECT_EQ(GetKeyState(VK_SCROLL), 1);
    // Held down: bit 15 and the toggle bit together.
    plat::test::resetInput();
    plat::test::injectKey(VK_CAPITAL, true);
    plat::test::pumpUntilIdle();
    // The byte 0x81, down and toggled, with its sign extended over the upper half. The cast is
    // needed because the SHORT is -127 and would not equal 0xFF81, which is 65409.
    EXPECT_EQ(static_cast<uint16_t>(GetKeyState(VK_CAPITAL)), 0xFF81);
}

TEST_F(Keyboard, MouseButtonsInTheKeyState) {
    plat::test::injectButton(top, 200, 100, plat::test::MouseButton::Right, true);
    // As with keys, the asynchronous state knows of the button before its message has been taken
    // from the queue.
    EXPECT_NE(GetAsyncKeyState(VK_RBUTTON) & 0x8000, 0);
    plat::test::pumpUntilIdle();
    EXPECT_LT(GetKeyState(VK_RBUTTON), 0);
    plat::test::injectButton(top, 200, 100, plat::test::MouseButton::Right, false);
    plat::test::pumpUntilIdle();
    EXPECT_EQ(GetKeyState(VK_RBUTTON), 0);
}

// One text and what should come of it. The messages include the WM_IME_CHAR that precedes the two
// bytes of a double-byte character, while chars holds the WM_CHAR bytes alone.
struct TextCase {
    const char* name;
    std::string utf8;
    std::vector<UINT> msgs;  // what the focus window is given
    std::string chars;       // the WM_CHAR bytes, GBK
    size_t beeps = 0;        // characters GBK cannot hold are dropped with a beep
};

TEST_F(Keyboard, TextInputIsGbkWithDoubleByteCharactersAsTwoChars) {
    // For example, E4 B8 AD is one character in UTF-8 and D6 D0 in GBK, so it gives one
    // WM_IME_CHAR and two WM_CHAR. A character that is dropped gives no message and does not stop
    // the text after it.
    const TextCase cases[] = {
        {"ascii", "ab", {WM_CHAR, WM_CHAR}, "ab"},
        {"one Chinese character", "\xE4\xB8\xAD", {WM_IME_CHAR, WM_CHAR, WM_CHAR}, "\xD6\xD0"},
        {"mixed", "a\xE4\xB8\xAD" "b", {WM_CHAR, WM_IME_CHAR, WM_CHAR, WM_CHAR, WM_CHAR}, "a\xD6\xD0" "b"},
        {"full-width comma", "\xEF\xBC\x8C", {WM_IME_CHAR, WM_CHAR, WM_CHAR}, "\xA3\xAC"},
        {"not in GBK: dropped", "\xF0\x9F\x98\x80", {}, "", 1},
        {"dropped between others", "x\xF0\x9F\x98\x80y", {WM_CHAR, WM_CHAR}, "xy", 1},
        {"broken UTF-8: dropped", "\xE4\xB8", {}, "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The beep is counted per row, so the sounds of the row before must be gone.
        plat::test::clearSounds();
        plat::test::injectText(c.utf8);
        plat::test::pumpUntilIdle();
        EXPECT_EQ(plat::test::sounds().size(), c.beeps);
        std::vector<UINT> msgs;
        for (auto& r : keys()) {
            EXPECT_EQ(r.hwnd, edit);
            msgs.push_back(r.msg);
        }
        EXPECT_EQ(msgs, c.msgs);
        EXPECT_EQ(chars(edit), c.chars);
    }
    log.clear();
    plat::test::injectTextGbk("\xB9\xFA");  // 国
    plat::test::pumpUntilIdle();
    auto got = keys();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].msg, static_cast<UINT>(WM_IME_CHAR));
    // The whole character in one value, lead byte high: B9 and FA make 0xB9FA. The WM_CHAR
    // messages then bring B9 first and FA second.
    EXPECT_EQ(got[0].wParam, 0xB9FAu);
    EXPECT_EQ(chars(edit), "\xB9\xFA");
}

TEST_F(Keyboard, KeybdEventAndSendInputUseTheSameRouter) {
    keybd_event(VK_END, 0, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_END, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    INPUT in[2]{};
    in[0].type = INPUT_KEYBOARD;
    in[0].ki.wScan = 0x1E;
    // With this flag the key is given by its scan code and the virtual key is ignored, so 0x1E has
    // to come out as 'A'.
    in[0].ki.dwFlags = KEYEVENTF_SCANCODE;
    in[1] = in[0];
    in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    EXPECT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    plat::test::pumpUntilIdle();
    std::vector<std::pair<UINT, WPARAM>> msgs;
    for (auto& r : keys()) msgs.push_back({r.msg, r.wParam});
    EXPECT_EQ(msgs, (std::vector<std::pair<UINT, WPARAM>>{
                        {WM_KEYDOWN, VK_END}, {WM_KEYUP, VK_END}, {WM_KEYDOWN, 'A'}, {WM_KEYUP, 'A'}}));
    ASSERT_GE(log.size(), 1u);
    // The scan code 0x4F was worked out from VK_END, since the call passed 0 for it. Bit 24 comes
    // from KEYEVENTF_EXTENDEDKEY.
    EXPECT_EQ(static_cast<uint32_t>(log[0].lParam), 0x014F0001u);
}

TEST_F(Keyboard, LayoutFunctions) {
    struct Case {
        UINT vk;
        UINT scan;
        UINT ch;
        const char* name;  // of the key message with that scan code
        // Needed where two keys share a scan code: 0x47 is "Num 7" without it and "Home" with it,
        // and 0x35 is "/" or "Num /".
        bool extended;
    } cases[] = {
        {'A', 0x1E, 'A', "A", false},
        {'7', 0x08, '7', "7", false},
        {VK_RETURN, 0x1C, 13, "Enter", false},
        {VK_ESCAPE, 0x01, 27, "Esc", false},
        {VK_F5, 0x3F, 0, "F5", false},
        {VK_NUMPAD7, 0x47, '7', "Num 7", false},
        {VK_HOME, 0x47, 0, "Home", true},
        {VK_DELETE, 0x53, 0, "Delete", true},
        {VK_OEM_2, 0x35, '/', "/", false},
        {VK_DIVIDE, 0x35, '/', "Num /", true},
        {VK_SPACE, 0x39, ' ', "Space", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_VSC), c.scan);
        EXPECT_EQ(MapVirtualKeyA(c.vk, MAPVK_VK_TO_CHAR), c.ch);
        char buf[32];
        // Builds the part of a key message's lParam that names the key: for Home, 0x47 << 16 with
        // bit 24 gives 0x01470000.
        LONG lp = static_cast<LONG>((c.scan << 16) | (c.extended ? (1u << 24) : 0u));
        // The result is the length of the name without its terminator.
        EXPECT_EQ(GetKeyNameTextA(lp, buf, sizeof buf), static_cast<int>(std::string(c.name).size()));
        EXPECT_STREQ(buf, c.name);
    }
    EXPECT_EQ(MapVirtualKeyA(0x1E, MAPVK_VSC_TO_VK), static_cast<UINT>('A'));
    // The EX mapping tells left from right by the scan code, 0x2A or 0x36. The plain mapping gives
    // VK_SHIFT even for the right one.
    EXPECT_EQ(MapVirtualKeyA(0x2A, MAPVK_VSC_TO_VK_EX), VK_LSHIFT);
    EXPECT_EQ(MapVirtualKeyA(0x36, MAPVK_VSC_TO_VK_EX), VK_RSHIFT);
    EXPECT_EQ(MapVirtualKeyA(0x36, MAPVK_VSC_TO_VK), VK_SHIFT);
    char small[4];
    EXPECT_EQ(GetKeyNameTextA(0x3A << 16, small, sizeof small), 3);  // "Caps Lock" cut to fit
    EXPECT_STREQ(small, "Cap");
    EXPECT_EQ(VkKeyScanA('a'), 'A');
    // The high byte holds the modifiers, and 1 is Shift: '?' is Shift with the slash key. The
    // letter 'a' needs none, so its result is the bare key code.
    EXPECT_EQ(VkKeyScanA('?'), 0x100 | VK_OEM_2);
}

}  // namespace
