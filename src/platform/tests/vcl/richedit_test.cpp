// TRichEdit: Lines loads plain text and RTF reduced to text, SelAttributes and DefAttributes
// give the painted runs their formats, Paragraph reaches the control, positions are
// characters.
#include <gtest/gtest.h>

#include <fstream>

#include "vcl/richedit.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;

namespace {

class RichEditWrapper : public vcltest::VclFixture {};

}  // namespace

TEST_F(RichEditWrapper, LinesLoadPlainTextAndRtf) {
    auto tree = plat::test::makeInstallTree();
    auto* f = makeForm();
    auto* r = new TRichEdit(f);
    r->SetParent(f);
    r->SetBounds(5, 5, 280, 150);
    {
        // Binary mode keeps CR LF as written. Each stream is a temporary that closes at the end of
        // its statement, so the file is complete before the control loads it.
        std::ofstream(tree.host("a.txt"), std::ios::binary) << "第一行\r\n第二行";
        // The font name in the table must not show up as text. A hex escape takes exactly two
        // digits, so the space before "text" is kept, while the one after \par only ends the
        // control word and is dropped.
        std::ofstream(tree.host("b.rtf"), std::ios::binary)
            << "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil \\'cb\\'ce\\'cc\\'e5;}}\\f0 \\'d6\\'d0 text\\par second}";
    }
    r->Lines()->LoadFromFile(tree.dos("a.txt"));
    ASSERT_EQ(r->Lines()->Count(), 2);
    EXPECT_EQ(r->Lines()->Strings(1), "第二行");
    // Loading replaces the former lines: the count stays 2 and does not become 4.
    r->Lines()->LoadFromFile(tree.dos("b.rtf"));
    ASSERT_EQ(r->Lines()->Count(), 2);
    EXPECT_EQ(r->Lines()->Strings(0), "中 text");
    EXPECT_EQ(r->Lines()->Strings(1), "second");
    EXPECT_THROW(r->Lines()->LoadFromFile(tree.dos("missing.rtf")), EFOpenError);
}

// Lines' Strings[] gives a line whole however long: the views that save or print an article
// cut what they read (1023 or 259 bytes) themselves, at a character boundary.
TEST_F(RichEditWrapper, LongLinesComeBackWhole) {
    auto* f = makeForm();
    auto* r = new TRichEdit(f);
    r->SetParent(f);
    r->SetBounds(5, 5, 280, 150);
    std::string longLine;
    // Every tenth character is an "a": 630 wide ones and 70 single bytes. Even at two bytes per
    // wide character that makes 1330 bytes, more than the 1023 a caller may keep.
    for (int i = 0; i < 700; ++i) longLine += i % 10 == 9 ? "a" : "中";
    r->Lines()->Add(longLine);
    r->Lines()->Add("末行");
    ASSERT_EQ(r->Lines()->Count(), 2);
    EXPECT_EQ(r->Lines()->Strings(0).size(), longLine.size());
    EXPECT_EQ(r->Lines()->Strings(0), longLine);
    EXPECT_EQ(r->Lines()->Strings(1), "末行");
}

TEST_F(RichEditWrapper, SelAttributesRunsAndParagraph) {
    auto* f = makeForm();
    auto* r = new TRichEdit(f);
    r->SetParent(f);
    r->SetBounds(5, 5, 280, 150);
    f->Show();
    r->Lines()->Add("行情");
    // The byte count is at least the character count, so this puts the caret at the end: position
    // 4, after two characters, CR and LF. The two characters inserted below then move it to 6.
    r->SetSelStart(static_cast<int>(r->Text().size()));
    // With nothing selected, the attributes apply to the text inserted next, so they must be set
    // before SetSelText.
    r->SelAttributes()->SetColor(static_cast<TColor>(RGB(200, 0, 0)));
    r->SelAttributes()->SetStyle(TFontStyles() << fsBold);
    r->SetSelText("警告");
    // Positions count characters: 行情 CR LF 警告.
    EXPECT_EQ(r->SelStart(), 6);
    r->SetSelStart(4);
    r->SetSelLength(1);
    EXPECT_EQ(r->SelText(), "警");
    EXPECT_EQ(static_cast<COLORREF>(r->SelAttributes()->Color()), RGB(200, 0, 0));
    EXPECT_TRUE(r->SelAttributes()->Style().Contains(fsBold));
    r->DefAttributes()->SetSize(12);
    EXPECT_EQ(r->DefAttributes()->Size(), 12);
    r->Paragraph()->SetAlignment(taCenter);
    r->Paragraph()->SetFirstIndent(10);
    EXPECT_EQ(r->Paragraph()->Alignment(), taCenter);
    EXPECT_EQ(r->Paragraph()->FirstIndent(), 10);
    // The selection is dropped before painting is recorded, so that highlighting cannot split or
    // recolour the runs.
    r->SetSelLength(0);
    plat::test::GdiLog log;
    InvalidateRect(r->Handle(), nullptr, TRUE);
    // UpdateWindow paints before it returns, so the log already holds the whole repaint when it is
    // stopped.
    UpdateWindow(r->Handle());
    log.stop();
    std::vector<std::pair<std::string, COLORREF>> texts;
    for (const auto& rec : log.records())
        if (rec.op == plat::gdi::GdiRecord::Text) texts.push_back({rec.text, rec.color});
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, "行情");
    EXPECT_EQ(texts.back().first, "警告");
    EXPECT_EQ(texts.back().second, RGB(200, 0, 0));
}
