// The image-backed edit: pictures by state, the text drawn by the control (masked for a
// password, the selection over the stars), and a password field that keeps its clear text.
#include "controls/xpimgedit.h"

#include <cstring>
#include <string>
#include <vector>

#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "support/vcl_form_fixture.h"
#include "vcl/graphics.h"
#include "win/winapi.h"

using namespace win;

namespace {

// Each picture is one solid colour, so a single pixel tells which is shown. The order must match
// the indexes that make() assigns, since SetUp() adds the pictures in this order.
constexpr COLORREF kXpimgeditPictures[4] = {0x204080, 0x208040, 0x802040, 0x808080};  // normal, hot, edit, off

// A failed ASSERT here leaves only this helper, not the test that called it.
void setClipboard(const char* s) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    size_t n = std::strlen(s) + 1;
    // The clipboard takes only movable memory, and the size includes the closing null: 7 bytes for
    // "before". Once SetClipboardData succeeds the system owns the block, so it is not freed here.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
    std::memcpy(GlobalLock(h), s, n);
    GlobalUnlock(h);
    SetClipboardData(CF_TEXT, h);
    CloseClipboard();
}

std::string clipboardText() {
    if (!OpenClipboard(nullptr)) return "<closed>";
    HANDLE h = GetClipboardData(CF_TEXT);
    // The text is copied before the block is unlocked and the clipboard closed, after which the
    // pointer may no longer be used. The two marker strings tell a clipboard that would not open
    // from one without text.
    std::string s = h ? static_cast<const char*>(GlobalLock(h)) : "<none>";
    if (h) GlobalUnlock(h);
    CloseClipboard();
    return s;
}

class XPImgEditTest : public ctltest::FormFixture {
protected:
    void SetUp() override {
        FormFixture::SetUp();
        form = makeForm(300, 120);
        form->SetColor(static_cast<vcl::TColor>(0xFFFFFF));
        images = new vcl::TImageList(form);
        images->SetWidth(160);
        images->SetHeight(28);
        for (COLORREF c : kXpimgeditPictures) {
            vcl::TBitmap bmp;
            bmp.SetSize(160, 28);
            bmp.Canvas()->Brush()->SetColor(static_cast<vcl::TColor>(c));
            bmp.Canvas()->FillRect(vcl::TRect(0, 0, 160, 28));
            images->Add(&bmp, nullptr);
        }
        edit = make(10, 10);
        other = make(10, 60);
        form->Show();
        // The second edit takes the focus so that the one under test starts in its normal state,
        // not in editing.
        other->SetFocus();
        plat::test::vclPump();
    }
    zqctl::TXPImgEdit* make(int x, int y) {
        auto* e = new zqctl::TXPImgEdit(form);
        e->SetParent(form);
        e->SetBounds(x, y, 160, 28);
        e->SetImages(images);
        e->SetImageNormal(0);
        e->SetImageHover(1);
        e->SetImageEditting(2);
        e->SetImageDisable(3);
        e->Font()->SetColor(static_cast<vcl::TColor>(0x000000));
        return e;
    }
    COLORREF cornerColour(zqctl::TXPImgEdit* e) {
        plat::test::vclPump();
        // The point (150, 20) lies near the lower right of the 160 by 28 field, away from short
        // text drawn at the left.
        return plat::test::pixel(plat::test::screenshot(e->Handle(), false), 150, 20);
    }
    // The text records of one full repaint of the edit.
    std::vector<plat::gdi::GdiRecord> repaintTexts(zqctl::TXPImgEdit* e) {
        // Recording starts when the log is created and ends at stop(). The repaint between them is
        // done at once by RDW_UPDATENOW, so painting from before or after does not get in.
        plat::test::GdiLog log;
        RedrawWindow(e->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        log.stop();
        std::vector<plat::gdi::GdiRecord> out;
        for (const auto& r : log.records())
            if (r.op == plat::gdi::GdiRecord::Text) out.push_back(r);
        return out;
    }
    vcl::TForm* form = nullptr;
    vcl::TImageList* images = nullptr;
    zqctl::TXPImgEdit* edit = nullptr;
    zqctl::TXPImgEdit* other = nullptr;
};

TEST_F(XPImgEditTest, PictureFollowsNormalHotEditingAndDisabled) {
    EXPECT_EQ(cornerColour(edit), kXpimgeditPictures[0]);
    plat::test::mouseMove(edit->Handle(), 40, 10);
    EXPECT_EQ(cornerColour(edit), kXpimgeditPictures[1]);
    // The pointer is still over the edit, so hot and editing hold at the same time here.
    edit->SetFocus();
    EXPECT_EQ(cornerColour(edit), kXpimgeditPictures[2]);  // editing wins over hot
    // The pointer leaves before the focus does; otherwise the edit would fall back to the hot
    // picture and not the normal one.
    plat::test::mouseMove(form->Handle(), 250, 100);
    plat::test::vclPump();
    EXPECT_FALSE(edit->Tracking());
    other->SetFocus();
    EXPECT_EQ(cornerColour(edit), kXpimgeditPictures[0]);
    edit->SetEnabled(false);
    EXPECT_EQ(cornerColour(edit), kXpimgeditPictures[3]);
}

TEST_F(XPImgEditTest, TextIsDrawnFromTheMovedTextAreaPlusTwo) {
    edit->SetClientRectLeft(25);
    edit->SetClientRectTop(6);
    edit->SetText("AB");
    plat::test::vclPump();
    auto texts = repaintTexts(edit);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0].text, "AB");
    // The left edge is the set 25 plus 2, while the top is the set 6 with nothing added.
    EXPECT_EQ(texts[0].rect.left, 27);
    EXPECT_EQ(texts[0].rect.top, 6);
}

TEST_F(XPImgEditTest, WithoutImagesNothingIsDrawnYetTypingWorks) {
    // Built without make(), which would give it the pictures.
    auto* bare = new zqctl::TXPImgEdit(form);
    bare->SetParent(form);
    bare->SetBounds(180, 10, 100, 24);
    plat::test::vclPump();
    bare->SetFocus();
    plat::test::typeUtf8("xyz");
    plat::test::vclPump();
    EXPECT_EQ(bare->Text(), "xyz");
    EXPECT_TRUE(repaintTexts(bare).empty());
}

TEST_F(XPImgEditTest, FocusedAndUnfocusedTextShareFontAndPlace) {
    // As the login dialog sets it up: a bold face of its own, the text area moved and the
    // edit's formatting rectangle moved with it.
    edit->Font()->SetName("Courier");
    edit->Font()->SetHeight(-12);
    edit->Font()->SetStyle(vcl::TFontStyles{vcl::fsBold});
    edit->SetClientRectLeft(25);
    edit->SetClientRectTop(6);
    edit->SetText("demo");
    RECT fmt{};
    GetClientRect(edit->Handle(), &fmt);
    // The offset is the same 25 + 2 and 6 at which the control draws, so the edit's own text
    // layout starts at the same place as the drawn text.
    OffsetRect(&fmt, 27, 6);
    SendMessageA(edit->Handle(), EM_SETRECT, 0, reinterpret_cast<LPARAM>(&fmt));
    // The rows run in order on one edit: the last one checks that having been focused and selected
    // leaves no trace in how the text is drawn.
    struct Row {
        const char* state;
        bool focused;
        bool selectAll;
    } rows[] = {{"unfocused", false, false}, {"focused", true, false}, {"focused, all selected", true, true},
                {"left again", false, false}};
    for (const auto& r : rows) {
        if (r.focused) edit->SetFocus(); else other->SetFocus();
        if (r.selectAll) edit->SelectAll();
        plat::test::vclPump();
        const auto texts = repaintTexts(edit);
        ASSERT_FALSE(texts.empty()) << r.state;
        for (const auto& t : texts) {
            if (t.text.empty()) continue;
            EXPECT_EQ(t.text, "demo") << r.state;
            EXPECT_EQ(t.face, "Courier") << r.state;
            EXPECT_EQ(t.fontHeight, -12) << r.state;
            // 700 is the weight of a bold font, and the negative height above it asks for a
            // character height of 12, not a cell height.
            EXPECT_EQ(t.fontWeight, 700) << r.state;
            EXPECT_EQ(t.rect.left, 27) << r.state;
            EXPECT_EQ(t.rect.top, 6) << r.state;
        }
    }
}

TEST_F(XPImgEditTest, LeavingClearsTheSelectionAndComingBackKeepsItCleared) {
    edit->SetText("abcdef");
    edit->SetFocus();
    plat::test::vclPump();
    edit->SetSelStart(1);
    edit->SetSelLength(3);
    other->SetFocus();
    plat::test::vclPump();
    EXPECT_EQ(edit->SelLength(), 0);
    // Back by a click at the end: still nothing selected.
    plat::test::click(edit->Handle(), 150, 10);
    plat::test::vclPump();
    EXPECT_EQ(edit->SelLength(), 0);
}

TEST_F(XPImgEditTest, EveryTextChangeRepaintsTheWholeField) {
    edit->SetFocus();
    plat::test::vclPump();
    int changes = 0;
    edit->OnChange = [&](vcl::TObject*) { ++changes; };
    // The update region is emptied first, so what GetUpdateRect finds later comes from the typed
    // character alone. The character is sent, not queued, because a pump would paint and empty the
    // region again before it is read.
    ValidateRect(edit->Handle(), nullptr);
    SendMessageA(edit->Handle(), WM_CHAR, 'q', 0);
    EXPECT_EQ(changes, 1);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(edit->Handle(), &update, FALSE));
    RECT client{};
    GetClientRect(edit->Handle(), &client);
    EXPECT_TRUE(EqualRect(&update, &client));
}

class XPImgEditPassword : public XPImgEditTest {
protected:
    void SetUp() override {
        XPImgEditTest::SetUp();
        // The star is set before typing, so the field is masked from its first character. Tests of
        // this fixture start with "demo" typed and the focus in the edit.
        edit->SetPasswordChar('*');
        edit->SetFocus();
        plat::test::typeUtf8("demo");
        plat::test::vclPump();
    }
};

TEST_F(XPImgEditPassword, OneStarPerCharacterAndNeverTheClearText) {
    edit->SetText("ab\xB5\xC7");  // two letters and one GBK character
    plat::test::vclPump();
    auto texts = repaintTexts(edit);
    ASSERT_FALSE(texts.empty());
    // The text is four bytes but three characters, so three stars show that the count goes by
    // character and not by byte.
    EXPECT_EQ(texts[0].text, "***");
    for (const auto& t : texts) EXPECT_EQ(t.text.find_first_not_of('*'), std::string::npos) << t.text;
}

TEST_F(XPImgEditPassword, SelectionIsHighlightedOverTheStarsOfTheSelectedCharacters) {
    edit->SetHighlightBKColor(static_cast<vcl::TColor>(0x00FFFF));
    edit->SetHighlightTextColor(static_cast<vcl::TColor>(0xFF0000));
    edit->SetSelStart(1);
    edit->SetSelLength(2);
    auto texts = repaintTexts(edit);
    // The records come in painting order: all four stars, then the one before the selection, then
    // the two selected. The opaque selected stars come last and so cover the plain ones beneath
    // them.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "****");
    EXPECT_EQ(texts[1].text, "*");
    EXPECT_EQ(texts[2].text, "**");
    EXPECT_EQ(texts[2].bkMode, OPAQUE);
    EXPECT_EQ(texts[2].bkColor, 0x00FFFFu);
    EXPECT_EQ(texts[2].color, 0xFF0000u);
    // Starts right after the one unselected star.
    HDC dc = GetDC(edit->Handle());
    // The star is measured in the edit's own font, because a DC from GetDC starts with the system
    // font and would give another width.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(edit->Handle(), WM_GETFONT, 0, 0)));
    SIZE star{};
    GetTextExtentPoint32A(dc, "*", 1, &star);
    SelectObject(dc, old);
    ReleaseDC(edit->Handle(), dc);
    EXPECT_EQ(texts[2].rect.left, texts[1].rect.left + star.cx);
    // The highlight shows behind the selected stars and nowhere before them.
    auto img = plat::test::screenshot(edit->Handle(), false);
    // Looks for the exact highlight colour in 14 rows from the top of the text; the column at the
    // upper bound is left out.
    auto highlighted = [&](int from, int to) {
        for (int y = texts[2].rect.top; y < texts[2].rect.top + 14; ++y)
            for (int x = from; x < to; ++x)
                if (plat::test::pixel(img, x, y) == 0x00FFFFu) return true;
        return false;
    };
    EXPECT_TRUE(highlighted(texts[2].rect.left, texts[2].rect.left + 2 * star.cx));
    EXPECT_FALSE(highlighted(texts[1].rect.left, texts[2].rect.left));
}

TEST_F(XPImgEditPassword, CopyCutAndCtrlCLeaveTheClipboardAsItWas) {
    // Known text makes both kinds of failure visible: a copy would replace it and a cleared
    // clipboard would lose it.
    setClipboard("before");
    edit->SelectAll();
    plat::test::key('C', plat::test::Mods{false, true, false});
    plat::test::vclPump();
    EXPECT_EQ(clipboardText(), "before");
    plat::test::key(VK_INSERT, plat::test::Mods{false, true, false});
    plat::test::vclPump();
    EXPECT_EQ(clipboardText(), "before");
    SendMessageA(edit->Handle(), WM_CUT, 0, 0);
    plat::test::key('X', plat::test::Mods{false, true, false});
    plat::test::vclPump();
    EXPECT_EQ(clipboardText(), "before");
    // A refused cut must not delete the selection either.
    EXPECT_EQ(edit->Text(), "demo");
}

TEST_F(XPImgEditPassword, TheSelectionCannotBeDraggedOut) {
    edit->DragMode = vcl::dmAutomatic;
    edit->SelectAll();
    plat::test::injectButton(edit->Handle(), 20, 10, plat::test::MouseButton::Left, true);
    // The move of 40 by 30 pixels with the button held is what starts a drag in the second half of
    // the test, so the missing drag here comes from the password character.
    plat::test::injectMouseMove(edit->Handle(), 60, 40);
    plat::test::vclPump();
    EXPECT_EQ(vcl::DragControl(), nullptr);
    plat::test::injectButton(edit->Handle(), 60, 40, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
    EXPECT_EQ(edit->DragMode, vcl::dmAutomatic);
    // The same field without a password character drags as the form asked.
    edit->SetPasswordChar(0);
    plat::test::injectButton(edit->Handle(), 20, 10, plat::test::MouseButton::Left, true);
    plat::test::injectMouseMove(edit->Handle(), 60, 40);
    plat::test::vclPump();
    EXPECT_EQ(vcl::DragControl(), edit);
    // The drag is ended before the button is released, so that no drop follows and none is left
    // running for later tests.
    vcl::CancelDrag();
    plat::test::injectButton(edit->Handle(), 60, 40, plat::test::MouseButton::Left, false);
    plat::test::vclPump();
}

TEST_F(XPImgEditPassword, WithoutAPasswordCharacterCopyWorks) {
    // The setup is that of the refused copies above except for this call, so the password
    // character alone decides whether copying works.
    edit->SetPasswordChar(0);
    setClipboard("before");
    edit->SelectAll();
    plat::test::key('C', plat::test::Mods{false, true, false});
    plat::test::vclPump();
    EXPECT_EQ(clipboardText(), "demo");
}

TEST_F(XPImgEditPassword, WipeTextEmptiesTheField) {
    edit->WipeText();
    EXPECT_EQ(edit->Text(), "");
    vcl::String secret = "pw";
    zqctl::WipeString(secret);
    EXPECT_TRUE(secret.empty());
}

}  // namespace
