// The EDIT class: selection and replacement by message, line indexes, the formatting
// rectangle, GBK text typed byte by byte and walked by the caret, the byte limit, the number
// style set after creation, password edits keeping their text off the clipboard, EN_CHANGE
// after WM_SETTEXT, and a subclassed inner EDIT that filters characters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/ctl_fixture.h"
#include "plat/test_env.h"
#include "plat/test_input.h"
#include "plat/test_pump.h"
#include "win/kernel.h"
#include "win/user.h"

using namespace win;
using ctltest::ParentWindow;

namespace {

// Initialized for the effect of the call before the tests start; the pointer itself is not used
// again.
[[maybe_unused]] auto* const kEditTestEnv = plat::test::installEnv();

// Text as the display's text input gives it (UTF-8; plain literals here are GBK).
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The buffer holds 255 bytes and a terminator, so a longer text would come back cut; the texts
// compared here are far shorter.
std::string textOf(HWND h) {
    char buf[256] = {0};
    GetWindowTextA(h, buf, sizeof buf);
    return buf;
}

// Replaces the clipboard's content with a CF_TEXT string. It gives false if the clipboard cannot
// be opened, which callers check with ASSERT_TRUE.
bool putClipboard(HWND owner, const char* text) {
    if (!OpenClipboard(owner)) return false;
    EmptyClipboard();
    // CF_TEXT data ends with a zero byte, so the terminator is counted and copied too.
    const size_t n = std::strlen(text) + 1;
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(GlobalLock(mem), text, n);
    GlobalUnlock(mem);
    // Once the call succeeds the system owns the memory, which is why it is not freed here.
    SetClipboardData(CF_TEXT, mem);
    CloseClipboard();
    return true;
}

// Asking through the two pointers gives full 32-bit positions; the message's return value packs
// them into 16 bits each.
std::pair<DWORD, DWORD> selOf(HWND h) {
    DWORD a = 0, b = 0;
    SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
}

class EditControl : public ::testing::Test {
protected:
    void SetUp() override { plat::test::resetInput(); }
    ParentWindow parent;
};

TEST_F(EditControl, SelectionReplacementAndLinesBySingleAndMultiLine) {
    struct Case {
        const char* name;
        DWORD style;
        int lines;
        LRESULT line1, line2;
        bool changeOnSetText;
    } const cases[] = {
        {"single-line", ES_AUTOHSCROLL, 1, -1, -1, true},
        {"multi-line", ES_MULTILINE | ES_AUTOVSCROLL, 3, 4, 8, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND e = parent.child("EDIT", "", c.style, 10, 10, 200, 60, 100);
        // Creating the control may notify the parent too, so the record is emptied right before
        // the text is set.
        parent.notes.clear();
        SetWindowTextA(e, "ab\r\ncd\r\nef");
        EXPECT_EQ(parent.commands(EN_CHANGE).size(), c.changeOnSetText ? 1u : 0u);
        EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), c.lines);
        EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 0, 0), 0);
        EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 1, 0), c.line1);
        EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 2, 0), c.line2);
        EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 3, 0), -1);

        SetWindowTextA(e, "abcd");
        SendMessageA(e, EM_SETSEL, 1, 3);
        EXPECT_EQ(selOf(e), std::make_pair(DWORD{1}, DWORD{3}));
        // With null pointers the selection still comes back in the return value, start in the low
        // word and end in the high word.
        EXPECT_EQ(SendMessageA(e, EM_GETSEL, 0, 0), MAKELONG(1, 3));
        parent.notes.clear();
        // Replacing bytes 1 to 3 of "abcd" leaves a + XYZ + d, with the caret behind the new text
        // at 1 + 3 = 4.
        SendMessageA(e, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("XYZ"));
        EXPECT_EQ(textOf(e), "aXYZd");
        EXPECT_EQ(selOf(e), std::make_pair(DWORD{4}, DWORD{4}));
        EXPECT_EQ(parent.commands(EN_CHANGE).size(), 1u);
        // From 0 to -1 selects everything, here 5 bytes.
        SendMessageA(e, EM_SETSEL, 0, -1);
        EXPECT_EQ(selOf(e), std::make_pair(DWORD{0}, DWORD{5}));

        RECT want{5, 3, 150, 40}, got{};
        SendMessageA(e, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&want));
        SendMessageA(e, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&got));
        EXPECT_TRUE(EqualRect(&want, &got));
        // The next case creates its edit with the same id and place, so this one has to go first.
        DestroyWindow(e);
    }
}

TEST_F(EditControl, MultiLineEditWrapsUnlessItScrollsSideways) {
    // The widths are measured in DEFAULT_GUI_FONT, so they hold for the edit as long as it draws
    // in that font. The old font goes back into the DC before the DC is released.
    HDC dc = GetDC(parent.hwnd());
    HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE two{}, three{};
    GetTextExtentPoint32A(dc, "aaaa bbbb", 9, &two);
    GetTextExtentPoint32A(dc, "aaaa bbbb cccc", 14, &three);
    SelectObject(dc, old);
    ReleaseDC(parent.hwnd(), dc);
    // The test makes sense only if the chosen width fits two words but not three; if a font breaks
    // that, it stops here and not at a puzzling line count.
    ASSERT_LT(two.cx + 4, three.cx);
    const int width = two.cx + 2 + 2;  // the text and the two 1-pixel margins, with room to spare
    // The space at the break stays with the first line, so the second starts at 4 + 1 + 4 + 1 =
    // 10. With ES_AUTOHSCROLL there is no wrapping and so no second line.
    struct Case {
        DWORD style;
        LRESULT lines, second;
    } const cases[] = {{ES_MULTILINE, 2, 10}, {ES_MULTILINE | ES_AUTOHSCROLL, 1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        HWND e = parent.child("EDIT", "aaaa bbbb cccc", c.style, 10, 10, width, 60, 100);
        EXPECT_EQ(SendMessageA(e, EM_GETLINECOUNT, 0, 0), c.lines);
        EXPECT_EQ(SendMessageA(e, EM_LINEINDEX, 1, 0), c.second);
        DestroyWindow(e);
    }
}

TEST_F(EditControl, MultiLineEditScrollsByItsOwnBar) {
    HWND e = parent.child("EDIT", "", ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL, 10, 10, 200, 60, 100);
    std::string text;
    for (int i = 0; i < 20; ++i) text += "line " + std::to_string(i) + "\r\n";
    SetWindowTextA(e, text.c_str());
    SCROLLINFO si{sizeof si, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
    // Twenty lines that each end in CR LF leave an empty one after them, 21 in all, and the last
    // has index 20.
    EXPECT_EQ(si.nMax, 20);
    EXPECT_GT(si.nPage, 0u);
    EXPECT_EQ(si.nPos, 0);
    SendMessageA(e, WM_VSCROLL, SB_LINEDOWN, 0);
    SendMessageA(e, WM_VSCROLL, SB_LINEDOWN, 0);
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 2);
    EXPECT_EQ(GetScrollPos(e, SB_VERT), 2);
    // The position travels in the high word of wParam, beside the scroll code in the low word.
    SendMessageA(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 7), 0);
    EXPECT_EQ(SendMessageA(e, EM_GETFIRSTVISIBLELINE, 0, 0), 7);
    // The old top line, 7, no longer exists in the short text, so the edit must return to the top
    // and set the bar to match.
    SetWindowTextA(e, "short");
    ASSERT_TRUE(GetScrollInfo(e, SB_VERT, &si));
    EXPECT_EQ(si.nPos, 0);
    EXPECT_TRUE(GetWindowLongA(e, GWL_STYLE) & WS_VSCROLL) << "an edit keeps its bar";
}

TEST_F(EditControl, GbkTypedByteByByteAndWalkedByTheCaret) {
    HWND e = parent.child("EDIT", "", ES_AUTOHSCROLL, 10, 10, 200, 24, 100);
    SetFocus(e);
    const std::string he = "合";  // two GBK bytes
    // Guards the assumption behind the byte offsets below: plain literals must be compiled as GBK,
    // where this character takes two bytes.
    ASSERT_EQ(he.size(), 2u);
    // The cast matters because the byte is above 127; as a signed char it would reach WPARAM with
    // its high bits set.
    SendMessageA(e, WM_CHAR, static_cast<unsigned char>(he[0]), 0);
    EXPECT_EQ(textOf(e), "") << "a lead byte waits for its trail";
    SendMessageA(e, WM_CHAR, static_cast<unsigned char>(he[1]), 0);
    SendMessageA(e, WM_CHAR, 'A', 0);
    EXPECT_EQ(textOf(e), he + "A");

    // The text is now 4 bytes: a at 0, b at 1 and the GBK character at 2 and 3. Shift+Left from
    // the end therefore goes 4, 2, 1, and position 3 falls inside the character.
    SetWindowTextA(e, ("ab" + he).c_str());
    SendMessageA(e, EM_SETSEL, 4, 4);
    plat::test::key(VK_LEFT, plat::test::Mods{true, false, false});
    plat::test::pumpUntilIdle();
    EXPECT_EQ(selOf(e), std::make_pair(DWORD{2}, DWORD{4})) << "Shift+Left takes the whole character";
    plat::test::key(VK_LEFT, plat::test::Mods{true, false, false});
    plat::test::pumpUntilIdle();
    EXPECT_EQ(selOf(e), std::make_pair(DWORD{1}, DWORD{4}));
    SendMessageA(e, EM_SETSEL, 3, 3);
    EXPECT_EQ(selOf(e), std::make_pair(DWORD{2}, DWORD{2})) << "a position inside a character moves to its start";

    // Text typed by the keyboard arrives as WM_IME_CHAR and two WM_CHARs.
    SetWindowTextA(e, "");
    plat::test::typeUtf8(utf8(u8"合A"));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(textOf(e), he + "A");

    // Nothing hands out half a character.
    SetWindowTextA(e, ("a" + he).c_str());
    char buf[8];
    // Filling the buffer with x first shows that the terminator is really written. A size of 3
    // leaves room for 2 bytes of text, but the second would be a lead byte without its trail, so
    // just the a is copied.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(GetWindowTextA(e, buf, 3), 1);
    EXPECT_STREQ(buf, "a");
    char line[8] = {0};
    // EM_GETLINE takes the buffer's capacity from its first WORD. Two bytes would again split the
    // character, so one byte is returned.
    WORD cap = 2;
    std::memcpy(line, &cap, sizeof cap);
    EXPECT_EQ(SendMessageA(e, EM_GETLINE, 0, reinterpret_cast<LPARAM>(line)), 1);
    EXPECT_EQ(line[0], 'a');
}

TEST_F(EditControl, LimitCountsBytesAndRefusesACharacterThatWouldCrossIt) {
    HWND e = parent.child("EDIT", "", ES_AUTOHSCROLL, 10, 10, 200, 24, 100);
    SendMessageA(e, EM_LIMITTEXT, 3, 0);
    SetFocus(e);
    // After "ab" one byte is left of 3. The GBK character needs two and is refused whole, with
    // EN_MAXTEXT, but the c that follows still fits.
    plat::test::typeUtf8(utf8(u8"ab合c"));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(textOf(e), "abc");
    EXPECT_GE(parent.commands(EN_MAXTEXT).size(), 1u);
    parent.notes.clear();
    plat::test::typeUtf8("d");
    plat::test::pumpUntilIdle();
    EXPECT_EQ(textOf(e), "abc");
    // A refused character gives one EN_MAXTEXT and no EN_CHANGE, as the text stayed the same.
    EXPECT_EQ(parent.commands(EN_MAXTEXT).size(), 1u);
    EXPECT_EQ(parent.commands(EN_CHANGE).size(), 0u);
}

TEST_F(EditControl, NumberStyleSetAfterCreationFiltersTypingButNotPaste) {
    HWND e = parent.child("EDIT", "", ES_AUTOHSCROLL, 10, 10, 200, 24, 100);
    // The bit is added to the live window, so the edit has to look at its current style when a
    // character arrives and not at the one it was created with.
    SetWindowLongA(e, GWL_STYLE, GetWindowLongA(e, GWL_STYLE) | static_cast<LONG>(ES_NUMBER));
    SetFocus(e);
    plat::test::typeUtf8(utf8(u8"1a2.合3"));
    plat::test::pumpUntilIdle();
    EXPECT_EQ(textOf(e), "123");
    ASSERT_TRUE(putClipboard(e, "x9"));
    SendMessageA(e, WM_PASTE, 0, 0);
    // The caret is still behind the typed digits, so the paste appends there, and its x passes
    // because the style filters typed characters alone.
    EXPECT_EQ(textOf(e), "123x9");
}

TEST_F(EditControl, PasswordEditKeepsItsTextOffTheClipboard) {
    HWND e = parent.child("EDIT", "secret", ES_PASSWORD | ES_AUTOHSCROLL, 10, 10, 200, 24, 100);
    EXPECT_EQ(SendMessageA(e, EM_GETPASSWORDCHAR, 0, 0), '*');
    // A known text goes on the clipboard first, so a copy of the password would show as a change
    // to it.
    ASSERT_TRUE(putClipboard(e, "keep"));
    SendMessageA(e, EM_SETSEL, 0, -1);
    SendMessageA(e, WM_COPY, 0, 0);
    // Cut must neither copy nor delete: the edit's text is checked right after.
    SendMessageA(e, WM_CUT, 0, 0);
    EXPECT_EQ(textOf(e), "secret");
    ASSERT_TRUE(OpenClipboard(e));
    HANDLE got = GetClipboardData(CF_TEXT);
    ASSERT_TRUE(got);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "keep");
    GlobalUnlock(got);
    CloseClipboard();
}

TEST_F(EditControl, ReadOnlyEditAsksForStaticColours) {
    // A class local to a function cannot have static data members, so the saved procedure and the
    // list of requests live in function-local statics.
    struct Spy {
        static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
            if (m == WM_CTLCOLOREDIT || m == WM_CTLCOLORSTATIC) asked().push_back(m);
            return CallWindowProcA(old(), h, m, w, l);
        }
        static std::vector<UINT>& asked() {
            static std::vector<UINT> v;
            return v;
        }
        static WNDPROC& old() {
            static WNDPROC p = nullptr;
            return p;
        }
    };
    Spy::old() = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(parent.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Spy::Proc)));
    HWND ro = parent.child("EDIT", "r", ES_READONLY, 10, 10, 100, 24, 101);
    HWND rw = parent.child("EDIT", "w", 0, 10, 40, 100, 24, 102);
    // Requests made while the edits were being created are dropped, so the next count covers a
    // single paint.
    Spy::asked().clear();
    // UpdateWindow paints at once without the message loop, so the other edit's pending paint
    // cannot mix in.
    UpdateWindow(ro);
    ASSERT_EQ(Spy::asked().size(), 1u);
    EXPECT_EQ(Spy::asked()[0], WM_CTLCOLORSTATIC);
    Spy::asked().clear();
    UpdateWindow(rw);
    ASSERT_EQ(Spy::asked().size(), 1u);
    EXPECT_EQ(Spy::asked()[0], WM_CTLCOLOREDIT);
    // The parent gets its own procedure back before the fixture destroys it.
    SetWindowLongPtrA(parent.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Spy::old()));
}

// Code can use EM_GETLINECOUNT to recognize an edit: even an empty one answers at least 1, and the
// other classes listed here answer 0.
TEST_F(EditControl, LineCountTellsEditsFromEveryOtherClass) {
    struct Case {
        const char* cls;
        DWORD style;
        bool edit;
    } const cases[] = {
        {"EDIT", 0, true},
        {"EDIT", ES_MULTILINE, true},
        {"BUTTON", BS_PUSHBUTTON, false},
        {"STATIC", SS_LEFT, false},
        {"LISTBOX", 0, false},
        {"COMBOBOX", CBS_DROPDOWN, false},
        {"COMBOBOX", CBS_DROPDOWNLIST, false},
        {"SCROLLBAR", SBS_VERT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.style));
        HWND h = parent.child(c.cls, "", c.style, 10, 10, 120, 80, 200);
        const LRESULT n = SendMessageA(h, EM_GETLINECOUNT, 0, 0);
        if (c.edit) EXPECT_GE(n, 1);
        else EXPECT_EQ(n, 0);
        // The combo itself answers 0 even in the style that has an edit; the edit is its first
        // child and has to be asked directly.
        if (std::string(c.cls) == "COMBOBOX" && c.style == CBS_DROPDOWN) {
            HWND inner = GetWindow(h, GW_CHILD);
            ASSERT_TRUE(inner);
            EXPECT_EQ(GetWindowLongPtrA(inner, GWLP_ID), kComboEditId);
            EXPECT_GE(SendMessageA(inner, EM_GETLINECOUNT, 0, 0), 1);
        }
        DestroyWindow(h);
    }
}

// The date entry's filter on its inner EDIT: digits and backspace pass, the separators
// become '-', anything else is dropped.
WNDPROC g_editProc = nullptr;
// The filter acts on WM_CHAR alone. Other messages, such as WM_PASTE and WM_SETTEXT, go to the
// edit unchanged, so text that arrives that way is not filtered.
LRESULT CALLBACK DateFilter(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CHAR) {
        if (w == 8 || (w >= '0' && w <= '9')) return CallWindowProcA(g_editProc, h, m, w, l);
        if (w == ',' || w == '-' || w == '.' || w == '/' || w == '\\') return CallWindowProcA(g_editProc, h, m, '-', l);
        // Returning without calling the edit's procedure is what drops the character.
        return 0;
    }
    return CallWindowProcA(g_editProc, h, m, w, l);
}

TEST_F(EditControl, SubclassedInnerEditFiltersTypedCharacters) {
    HWND inner = parent.child("EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP, 2, 2, 100, 20, 1001);
    g_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(inner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DateFilter)));
    ASSERT_TRUE(g_editProc);
    SetFocus(inner);
    // Both dots become '-' and the x is dropped, which turns the 11 typed characters into the 10
    // of the date.
    plat::test::typeUtf8("2015.05.08x");
    plat::test::pumpUntilIdle();
    EXPECT_EQ(textOf(inner), "2015-05-08");
}

}  // namespace
