// The drawn figures' dialogs: the text dialog's defaults by chart background, its size of the
// text, an empty text cancelled and the font dialog; the property dialog's one and two anchors,
// its prices and times read back and its colour; the chart applying the answer to a figure.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "plat/test_dialogs.h"
#include "plat/test_vcl.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "trend/linedialogs.h"
#include "trend/linekinds.h"
#include "trend/tline.h"
#include "vcl/sysutils.h"

namespace {

using viewtest::ChartViewTest;

class LineDialogs : public ChartViewTest {
protected:
    char text[256] = {};
    char face[32] = {};
    win::COLORREF colour = 0x123456;
    int32_t style = 9, height = 40;
    int32_t size[2] = {};
    uint32_t savedBackground = 0;
    void SetUp() override {
        ChartViewTest::SetUp();
        plat::test::useScriptedDialogs();
        plat::test::resetDialogs();
        savedBackground = SystemColorTable[0];
    }
    void TearDown() override {
        SystemColorTable[0] = savedBackground;
        EXPECT_TRUE(plat::test::unmetDialogs().empty());
        ChartViewTest::TearDown();
    }
    int32_t Width(const char* s, int32_t st) {
        TTextLineDlg d(text, face, colour, style, height, size);
        style = st;
        d.Edit1->SetText(s);
        d.ModalResult = vcl::mrOk;
        d.Button1Click(nullptr);
        return size[0];
    }
};

TEST_F(LineDialogs, TheTextDialogStartsByTheBackgroundAndMeasuresTheText) {
    const struct {
        uint32_t background;
        win::COLORREF colour;
    } backgrounds[] = {{0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000}, {0x808080, 0x000000}, {0x7F7F7F, 0xFFFFFF},
                       {0x8B0000, 0xFFFFFF}};
    for (const auto& b : backgrounds) {
        SystemColorTable[0] = b.background;
        TTextLineDlg d(text, face, colour, style, height, size);
        EXPECT_EQ(colour, b.colour) << std::hex << b.background;
        EXPECT_EQ(height, 15);
        EXPECT_EQ(style, 0);
        EXPECT_STREQ(face, "Tahoma");
        EXPECT_STREQ(d.Caption().c_str(), "请输入文字");
    }
    // An empty text cancels; a text is measured, italic adding half the height.
    {
        TTextLineDlg d(text, face, colour, style, height, size);
        d.ModalResult = vcl::mrOk;
        d.Button1Click(nullptr);
        EXPECT_EQ(d.ModalResult, vcl::mrCancel);
    }
    const int32_t plain = Width("AB", 0);
    EXPECT_GT(plain, 0);
    EXPECT_GT(size[1], 0);
    EXPECT_EQ(Width("AB", kTextItalic), plain + 7);
    // A text longer than the buffer is cut at 255 bytes.
    Width(std::string(300, 'w').c_str(), 0);
    EXPECT_EQ(std::strlen(text), 255u);
}

TEST_F(LineDialogs, TheFontDialogStartsWithTheColourAndSetsFaceStyleAndHeight) {
    TTextLineDlg d(text, face, colour, style, height, size);
    colour = 0x0000FF;
    plat::test::expectFontDialog(false);
    d.Button3Click(nullptr);
    EXPECT_STREQ(face, "Tahoma");
    EXPECT_EQ(height, 15);
    plat::test::expectFontDialog(true, "SimSun", 120, true);
    d.Button3Click(nullptr);
    EXPECT_STREQ(face, "SimSun");
    EXPECT_EQ(style, kTextBold);
    EXPECT_EQ(height, -16);  // 12 points at 96 dots an inch
    EXPECT_EQ(colour, 0x0000FFu);
    EXPECT_EQ(plat::test::shownFontDialogs(), 2);
    // The hook a placed text figure calls: OK keeps the figure with the text typed.
    TLine line;
    plat::test::expectModal<TTextLineDlg>([](TTextLineDlg& t) {
        t.Edit1->SetText("支撑");
        t.ModalResult = vcl::mrOk;
        t.Button1Click(nullptr);
    });
    EXPECT_TRUE(RunTextLineDialog(&line));
    EXPECT_STREQ(line.m_text, "支撑");
    EXPECT_GT(line.m_textSize[0], 0);
    plat::test::expectModal<TTextLineDlg>([](TTextLineDlg& t) { t.ModalResult = vcl::mrCancel; });
    EXPECT_FALSE(RunTextLineDialog(&line));
}

TEST_F(LineDialogs, ThePropertyDialogShowsOneOrTwoAnchorsAndReadsThemBack) {
    IDS ids{};
    ids.decimals = 2;
    TLine* text = CreateLineObject(15);
    text->m_anchors[0].time = PACKED_DATETIME::Make(2015, 5, 8, 10, 35).Value();
    text->m_anchors[0].price = 12.5f;
    text->m_color = 0x00FF00;
    {
        TLinePropertyDlg d(&ids, nullptr, *text);
        EXPECT_EQ(d.anchorCount, 1);
        EXPECT_EQ(d.Height(), 158);
        EXPECT_FALSE(d.Edit2->Visible());
        EXPECT_FALSE(d.DateTimePicker3->Visible());
        EXPECT_EQ(d.XPButton2->Top(), 92);
        EXPECT_EQ(d.Edit1->Text(), "12.50");
        EXPECT_EQ(d.colour, 0x00FF00u);
        d.XPButton2Click(nullptr);
        EXPECT_EQ(d.anchors[0].time, PACKED_DATETIME::Make(2015, 5, 8, 10, 35).Value());
    }
    TLine* two = CreateLineObject(2);
    two->m_anchors[0].time = PACKED_DATETIME::Make(2015, 5, 8).Value();
    two->m_anchors[1].time = PACKED_DATETIME::Make(2015, 6, 2, 14, 59).Value();
    two->m_anchors[1].price = 3.25f;
    const struct {
        const char* typed;
        float price;
    } prices[] = {{"12.50", 12.5f}, {"abc-3.2x", 0.0f}, {"1-2", 1.0f}, {"-7", -7.0f}, {"", 0.0f}};
    for (const auto& p : prices) {
        SCOPED_TRACE(p.typed);
        TLinePropertyDlg d(nullptr, nullptr, *two);
        EXPECT_EQ(d.anchorCount, 2);
        EXPECT_TRUE(d.Edit2->Visible());
        EXPECT_EQ(d.Edit2->Text(), "3.2500");  // 4 decimals without a name record
        d.Edit1->SetText(p.typed);
        d.XPButton2Click(nullptr);
        EXPECT_EQ(d.anchors[0].price, p.price);
        EXPECT_EQ(d.anchors[1].price, 3.25f);
        EXPECT_EQ(d.anchors[0].time, PACKED_DATETIME::Make(2015, 5, 8).Value());
        EXPECT_EQ(d.anchors[1].time, PACKED_DATETIME::Make(2015, 6, 2, 14, 59).Value());
    }
    // A new date and time in the pickers; the colour with its top byte cleared.
    TLinePropertyDlg d(nullptr, nullptr, *two);
    d.DateTimePicker3->SetDate(vcl::EncodeDate(2015, 8, 3));
    d.DateTimePicker4->SetTime(vcl::EncodeTime(9, 5, 0, 0));
    d.XPButton2Click(nullptr);
    EXPECT_EQ(d.anchors[1].time, PACKED_DATETIME::Make(2015, 8, 3, 9, 5).Value());
    plat::test::expectColorDialog(true, 0x01ABCDEF);
    d.XPButton1Click(nullptr);
    EXPECT_EQ(d.colour, 0xABCDEFu);
    plat::test::expectColorDialog(false);
    d.XPButton1Click(nullptr);
    EXPECT_EQ(d.colour, 0xABCDEFu);
    delete text;
    delete two;
}

TEST_F(LineDialogs, TheChartTakesTheAnswerIntoTheFigureAndItsFile) {
    world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(40));
    TTechForm* c = OpenChart(world->futures(), 8);
    ASSERT_NE(c, nullptr);
    Resize(c, 600, 400);
    c->Recalculate();
    ASSERT_GE(c->AxisCount, 10);
    TLine* l = CreateLineObject(2);
    l->m_state = 1;
    l->m_anchors[0].time = c->TimeAxis[2];
    l->m_anchors[1].time = c->TimeAxis[5];
    c->Lines[c->LineCount++] = l;
    const PACKED_DATETIME last = PACKED_DATETIME::FromValue(c->TimeAxis[c->AxisCount - 1]);
    // A day chart drops the hour and minute, takes the first slot at or after the time and
    // stops at the last slot.
    const uint32_t between = c->TimeAxis[7] + 1 + (13u << 6);  // a minute and 13 hours past slot 7
    const uint32_t after = PACKED_DATETIME::Make(last.year + 1, 1, 1).Value();
    plat::test::expectModal<TLinePropertyDlg>([&](TLinePropertyDlg& d) {
        d.anchors[0].time = between;
        d.anchors[0].price = 45100.0f;
        d.anchors[1].time = after;
        d.anchors[1].price = 45200.0f;
        d.colour = 0x0000FF;
        d.ModalResult = vcl::mrOk;
    });
    c->DelLine->Tag = 0;
    c->N35Click(nullptr);
    EXPECT_EQ(l->m_color, 0x0000FFu);
    EXPECT_EQ(l->m_anchors[0].time, c->TimeAxis[7]);
    EXPECT_EQ(l->m_anchors[0].price, 45100.0f);
    EXPECT_EQ(l->m_anchors[1].time, c->TimeAxis[c->AxisCount - 1]);
    std::ifstream in(world->tree.host("user/linerec.dat"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    ASSERT_EQ(s.str().size(), 8u + 368u);
    uint32_t stored = 0;
    std::memcpy(&stored, s.str().data() + 8 + 52, 4);
    EXPECT_EQ(stored, l->m_anchors[0].time);
    // Cancel changes nothing; a line index outside the lines opens nothing.
    plat::test::expectModal<TLinePropertyDlg>([](TLinePropertyDlg& d) {
        d.colour = 0xFFFFFF;
        d.ModalResult = vcl::mrCancel;
    });
    c->N35Click(nullptr);
    EXPECT_EQ(l->m_color, 0x0000FFu);
    c->DelLine->Tag = 1;
    c->N35Click(nullptr);
    EXPECT_TRUE(plat::test::unmetModals().empty());
}

}  // namespace
