/*
 * Drives the price edit with real focus changes and key input, and checks how typed digits merge
 * into the price it remembers. The fixture puts the edit on a form with two plain edits: one can
 * be made its associate, the other is a neutral place for the focus. A test loads a price with
 * start(), types, and reads text, selection, remembered value and pending digits. Messages are
 * pumped after each input, since the results are read straight afterwards.
 */
#include "controls/xppriceeditex.h"

#include <string>

#include "plat/test_input.h"
#include "support/vcl_form_fixture.h"
#include "vcl/stdctrls.h"
#include "win/winapi.h"

using namespace win;
using zqctl::TXPPriceEditEx;

namespace {

class PriceEditExTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(300, 150);
        pe = new TXPPriceEditEx(form);
        pe->SetParent(form);
        pe->SetBounds(10, 10, 100, 22);
        assoc = new vcl::TEdit(form);
        assoc->SetParent(form);
        assoc->SetBounds(10, 40, 100, 22);
        other = new vcl::TEdit(form);
        other->SetParent(form);
        other->SetBounds(10, 70, 100, 22);
        form->Show();
        // The price edit must start without the focus, so that the SetFocus in start() is a real
        // change.
        other->SetFocus();
        plat::test::vclPump();
    }
    // SetDecimal reworks the text already in the edit, so the text goes in first; the focus comes
    // last, on the finished price.
    void start(const char* text, int decimal) {
        pe->SetText(text);
        pe->SetDecimal(decimal);
        pe->SetFocus();
        plat::test::vclPump();
    }
    // Digit key codes equal their ASCII characters, so they can be sent as typed text; Backspace,
    // Enter and Esc go as key presses.
    void type(UINT vk) {
        if (vk >= '0' && vk <= '9')
            plat::test::typeUtf8(std::string(1, static_cast<char>(vk)));
        else
            plat::test::key(vk);
        plat::test::vclPump();
    }
    std::string shown() { return pe->GetValue(); }
    std::pair<DWORD, DWORD> sel() {
        DWORD s = 0, e = 0;
        SendMessageA(pe->Handle(), EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
        return {s, e};
    }
    vcl::TForm* form = nullptr;
    TXPPriceEditEx* pe = nullptr;
    vcl::TEdit* assoc = nullptr;
    vcl::TEdit* other = nullptr;
};

// One key and what the edit must show after it; selEnd is one past the last selected character.
struct KeyStep { UINT vk; const char* text; DWORD selStart, selEnd; };

// Typed digits replace the rightmost digits of the remembered price, skipping the point. From
// 812.40 the keys 5, 3, 1 replace the last three digits of 81240 and give 815.31, with "5.31"
// selected. Backspace drops the 1, and the remembered 2 returns: 812.53. Enter makes the shown
// text the remembered value and empties the typed digits.
TEST_F(PriceEditExTest, TypedDigitsOverwriteTheRememberedPriceFromTheRight) {
    struct Table { const char* from; int decimal; std::vector<KeyStep> steps; const char* accepted; };
    const Table tables[] = {
        {"812.40", 2, {{'5', "812.45", 5, 6}, {'3', "812.53", 4, 6}, {'1', "815.31", 2, 6}, {VK_BACK, "812.53", 4, 6}},
         "812.53"},
        {"", 2, {{'7', "7", 0, 1}, {'5', "75", 0, 2}, {'0', "7.50", 0, 4}}, "7.50"},
        {"3.5", 1, {{'2', "3.2", 2, 3}, {'4', "2.4", 0, 3}}, "2.4"},
        {"4120", 0, {{'3', "4123", 3, 4}, {'8', "4138", 2, 4}}, "4138"},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(t.from);
        other->SetFocus();
        plat::test::vclPump();
        start(t.from, t.decimal);
        for (const KeyStep& s : t.steps) {
            type(s.vk);
            EXPECT_EQ(shown(), s.text) << s.vk;
            EXPECT_EQ(sel(), std::make_pair(s.selStart, s.selEnd)) << s.vk;
        }
        type(VK_RETURN);
        EXPECT_EQ(shown(), t.accepted);
        EXPECT_EQ(pe->RememberedValue(), t.accepted);
        EXPECT_TRUE(pe->NewDigits().empty());
    }
}

TEST_F(PriceEditExTest, SetDecimalPadsOrCutsWithoutRoundingAndLeavesNonPrices) {
    struct Case { const char* text; int d; const char* want; };
    // 12.345 becomes 12.34, where rounding half up would give 12.35. An empty text is filled to
    // 0.00, yet a plain "0" stays, as does a fraction when no decimals are set.
    const Case cases[] = {{"", 2, "0.00"}, {"12.5", 2, "12.50"}, {"12.345", 2, "12.34"}, {"0", 2, "0"},
                          {"abc", 2, "abc"}, {"12.5", 0, "12.5"}, {"12", 1, "12.0"}};
    for (const Case& c : cases) {
        pe->SetText(c.text);
        pe->SetDecimal(c.d);
        EXPECT_EQ(shown(), c.want) << c.text << " " << c.d;
    }
}

TEST_F(PriceEditExTest, FocusToTheAssociateKeepsTheDigitsAnywhereElseAccepts) {
    pe->SetAssociateCtrl(assoc);
    start("812.40", 2);
    type('5');
    type('3');
    assoc->SetFocus();
    plat::test::vclPump();
    EXPECT_EQ(shown(), "812.53");
    EXPECT_EQ(pe->NewDigits(), "53");
    EXPECT_EQ(pe->RememberedValue(), "812.40");
    // The edit has to hold the focus again, so that moving on to the other edit is a loss of focus
    // that accepts the pending digits.
    pe->SetFocus();
    plat::test::vclPump();
    other->SetFocus();
    plat::test::vclPump();
    EXPECT_EQ(pe->RememberedValue(), "812.53");
    EXPECT_TRUE(pe->NewDigits().empty());
}

TEST_F(PriceEditExTest, EscAndCancelGoBackToTheRememberedValue) {
    int cancels = 0;
    pe->OnCancel = [&](vcl::TObject*) { ++cancels; };
    start("812.40", 2);
    type('9');
    EXPECT_EQ(shown(), "812.49");
    type(VK_ESCAPE);
    EXPECT_EQ(shown(), "812.40");
    EXPECT_EQ(cancels, 1);  // the key raises the edit's cancel event
    type('1');
    pe->Cancel();
    EXPECT_EQ(shown(), "812.40");
    EXPECT_EQ(cancels, 1);  // Cancel() raises none
    // An empty selection at 6, the length of the text: the caret stands at the end.
    EXPECT_EQ(sel(), std::make_pair(DWORD{6}, DWORD{6}));
    plat::test::typeUtf8("a");  // letters never reach the text
    plat::test::vclPump();
    EXPECT_EQ(shown(), "812.40");
}

// A typed point places the typed digits itself: the whole part merges from the right of the
// remembered whole part and the fraction takes the price's decimals, so "3200.5" never turns
// into 32005 (no decimals) or 320.05 (two decimals); a fraction the decimals cannot hold stays
// for the tick test to refuse.
TEST_F(PriceEditExTest, ATypedPointPlacesTheDigits) {
    struct Case { const char* from; int decimal; const char* typed; const char* shownText; const char* accepted; };
    // In "12.4" the 12 replaces the last two digits of 3500, giving 3512, and 4 becomes the
    // fraction. "9." fills the fraction with zeros instead of keeping the remembered 40, and ".6"
    // leaves the whole part alone.
    const Case cases[] = {
        {"2800", 0, "3200.5", "3200.5", "3200.5"},
        {"3500.20", 2, "3200.5", "3200.50", "3200.50"},
        {"3500.2", 1, "3200.4", "3200.4", "3200.4"},
        {"3500.2", 1, ".6", "3500.6", "3500.6"},
        {"3500.2", 1, "12.4", "3512.4", "3512.4"},
        {"812.40", 2, "9.", "819.00", "819.00"},
        {"812.40", 2, "1..5", "811.50", "811.50"},  // a second point is not taken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " " + c.typed);
        other->SetFocus();
        plat::test::vclPump();
        start(c.from, c.decimal);
        plat::test::typeUtf8(c.typed);
        plat::test::vclPump();
        EXPECT_EQ(shown(), c.shownText);
        type(VK_RETURN);
        EXPECT_EQ(shown(), c.accepted);
    }
    // Backspace takes the point back too.
    other->SetFocus();
    plat::test::vclPump();
    start("3500.2", 1);
    plat::test::typeUtf8("12.");
    plat::test::vclPump();
    // Without the point, 12 again replaces the last digits of the full price: 35002 becomes 35012,
    // shown as 3501.2.
    type(VK_BACK);
    EXPECT_EQ(shown(), "3501.2");  // the digits alone again
}

}  // namespace
