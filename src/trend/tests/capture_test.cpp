// The screen capture: framing with the mouse (ordered corners, a click drawing nothing, edge
// drags), the help panel leaving the cursor's quarter, and the saved image: BMP headers, the
// extension rule, the overwrite question and a PNG through the converter; the date picker.
#include "trend/capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "charts/draw/drawroutines.h"
#include "charts/draw/gpwrappr.h"
#include "plat/plat_test.h"
#include "plat/test_dialogs.h"
#include "plat/test_files.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "trend/datepick.h"
#include "vcl/sysutils.h"

namespace {

using plat::test::Match;

// Runs the capture dialog without a user: the mouse handlers are called directly, and each file
// dialog, message box or modal form must be scripted before the step that opens it. Each test
// starts without the converter, so a save offers BMP alone unless the test turns it on.
class ScreenCapture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetMessageBoxes();
        plat::test::useScriptedMessageBoxes();
        plat::test::setStrictMessageBoxes(true);
        plat::test::resetDialogs();
        plat::test::useScriptedDialogs();
        plat::test::useModalDriver();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        converter(false);
    }
    void TearDown() override {
        // Pending messages run first, as they may still use up an expectation; the unmet lists are
        // read before the resets.
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        EXPECT_TRUE(plat::test::unmetModals().empty());
        plat::test::resetVcl();
        plat::test::resetMessageBoxes();
        plat::test::useRealMessageBoxes();
        plat::test::resetDialogs();
        // Puts the converter back for the tests of other fixtures in the same process.
        converter(true);
    }
    // The binding is dropped with each switch, so that one made under the former state is not used
    // again.
    static void converter(bool present) {
        gpwrappr::SetPresent(present);
        UnbindAntiAliasingForTests();
    }
    // Presses, moves through the midpoint, moves to the end and releases, with the left button
    // held during the moves. The moves are needed: a press and release alone frames nothing, as
    // the first test shows.
    static void frame(TCaptureDlg& d, int x1, int y1, int x2, int y2) {
        d.FormMouseDown(&d, vcl::mbLeft, {}, x1, y1);
        d.FormMouseMove(&d, vcl::TShiftState{vcl::ssLeft}, (x1 + x2) / 2, (y1 + y2) / 2);
        d.FormMouseMove(&d, vcl::TShiftState{vcl::ssLeft}, x2, y2);
        d.FormMouseUp(&d, vcl::mbLeft, {}, x2, y2);
    }
    // Copies the bytes because the fields sit at unaligned offsets. It reads them in the host's
    // order, which must be little-endian like the BMP file, and the caller must leave four bytes
    // after the offset.
    static uint32_t U32(const std::string& b, size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    plat::test::TempInstallTree tree;
};

TEST_F(ScreenCapture, FramingWithTheMouse) {
    TCaptureDlg d(nullptr);
    d.FormDblClick(&d);  // no frame: nothing (no save dialog is expected)
    EXPECT_EQ(d.ModalResult, vcl::mrNone);
    d.FormMouseDown(&d, vcl::mbLeft, {}, 50, 60);
    d.FormMouseUp(&d, vcl::mbLeft, {}, 50, 60);  // a click without a move
    EXPECT_FALSE(d.m_framed);
    frame(d, 300, 200, 100, 50);  // up and to the left: the corners are ordered
    ASSERT_TRUE(d.m_framed);
    EXPECT_EQ(d.m_frameLeft, 100);
    EXPECT_EQ(d.m_frameTop, 50);
    EXPECT_EQ(d.m_frameRight, 300);
    EXPECT_EQ(d.m_frameBottom, 200);
    // The top edge under the cursor, then dragged up; the right edge out.
    d.FormMouseMove(&d, {}, 200, 53);
    // 53 is 3 pixels below the top edge at 50 and still grabs it; further down, 302 grabs the
    // right edge at 300 from outside. Edge 0 is the top and 3 the right.
    EXPECT_EQ(d.m_dragEdge, 0);
    EXPECT_EQ(d.Cursor(), vcl::crSizeNS);
    d.FormMouseDown(&d, vcl::mbLeft, {}, 200, 53);
    d.FormMouseMove(&d, vcl::TShiftState{vcl::ssLeft}, 200, 30);
    d.FormMouseUp(&d, vcl::mbLeft, {}, 200, 30);
    // The edge lands on the cursor's own y. Moving it by the distance dragged, 53 - 30 = 23, would
    // give 27.
    EXPECT_EQ(d.m_frameTop, 30);
    d.FormMouseMove(&d, {}, 302, 100);
    EXPECT_EQ(d.m_dragEdge, 3);
    EXPECT_EQ(d.Cursor(), vcl::crSizeWE);
    // Inside the frame, away from its edges, the cursor offers to move it; at (500, 400), outside,
    // it goes back to the cross.
    d.FormMouseMove(&d, {}, 150, 100);
    EXPECT_EQ(d.Cursor(), vcl::crSizeAll);
    d.FormMouseMove(&d, {}, 500, 400);
    EXPECT_EQ(d.Cursor(), vcl::crCross);
}

TEST_F(ScreenCapture, TheHelpPanelLeavesTheCursorsQuarterAndEscOrTheRightButtonGiveUp) {
    TCaptureDlg d(nullptr);
    const int w = d.Width(), h = d.Height();
    EXPECT_FALSE(d.m_panelAtCorner);
    // Every help line is inside the panel, not cut at its right edge.
    for (int i = 0; i < d.statPanel->ControlCount(); ++i) {
        vcl::TControl* line = d.statPanel->Controls(i);
        EXPECT_LE(line->Left() + line->Width(), d.statPanel->Width()) << i;
    }
    // The cursor enters the upper left quarter, so the panel must sit flush in the lower right
    // corner; near that corner it must return to the left edge.
    d.FormMouseMove(&d, {}, 10, 10);
    EXPECT_TRUE(d.m_panelAtCorner);
    EXPECT_EQ(d.statPanel->Left() + d.statPanel->Width(), w);
    EXPECT_EQ(d.statPanel->Top() + d.statPanel->Height(), h);
    EXPECT_EQ(d.pX->Caption(), "10");
    d.FormMouseMove(&d, {}, w - 5, h - 5);
    EXPECT_FALSE(d.m_panelAtCorner);
    EXPECT_EQ(d.statPanel->Left(), 0);
    win::WORD esc = win::VK_ESCAPE;
    d.FormKeyDown(&d, esc, {});
    EXPECT_EQ(d.ModalResult, vcl::mrCancel);
    // A fresh dialog, because the first already holds mrCancel and could not show what the right
    // button does.
    TCaptureDlg r(nullptr);
    r.FormMouseDown(&r, vcl::mbRight, {}, 5, 5);
    EXPECT_EQ(r.ModalResult, vcl::mrCancel);
}

TEST_F(ScreenCapture, ABitmapWithItsHeadersAndTheExtensionRule) {
    TCaptureDlg d(nullptr);
    // 31 pixels make 93 bytes a row, not a multiple of 4, so the row padding is tested as well.
    frame(d, 10, 20, 41, 37);  // 31 x 17 pixels inside the frame
    // The name is given without an extension, and the file must appear as shot.bmp.
    plat::test::expectFileDialog(Match("位图(*.BMP)", "保存图片"), tree.dos("tmp\\shot"));
    d.FormDblClick(&d);
    EXPECT_EQ(d.ModalResult, vcl::mrOk);
    EXPECT_FALSE(d.m_framed);
    ASSERT_TRUE(tree.exists("tmp/shot.bmp"));
    const std::string b = tree.readFile("tmp/shot.bmp");
    // (93 + 3) / 4 * 4 = 96 bytes a row, so the file takes 54 + 96 * 17 = 1686 bytes, 54 being the
    // two headers.
    const uint32_t row = (31 * 3 + 3) / 4 * 4;
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(U32(b, 2), 54 + row * 17);
    EXPECT_EQ(U32(b, 10), 54u);
    EXPECT_EQ(U32(b, 14), 40u);
    EXPECT_EQ(U32(b, 18), 31u);
    EXPECT_EQ(U32(b, 22), 17u);
    EXPECT_EQ(b.size(), 54 + row * 17);
    const auto shown = plat::test::shownFileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].save);
    EXPECT_EQ(shown[0].filters.size(), 1u);  // no converter: BMP only

    // A name typed with its extension is kept as it is; an existing file is asked about:
    // No opens the dialog again, Cancel there goes back to the capture.
    TCaptureDlg again(nullptr);
    // 10 pixels wide against the 31 of the first image, so the width field tells later which of
    // the two is in the file.
    frame(again, 10, 20, 20, 30);
    plat::test::expectFileDialog(Match("", "保存图片"), tree.dos("tmp\\shot.BMP"));
    plat::test::expectMessageBox(Match("", "确认", win::MB_YESNO, win::MB_TYPEMASK), win::IDNO);
    plat::test::expectFileDialog(Match("", "保存图片"), std::string());
    again.FormDblClick(&again);
    // The dialog stays open and keeps its frame after Cancel; the next double click saves without
    // framing again.
    EXPECT_EQ(again.ModalResult, vcl::mrNone);
    // Answering No must leave the old file as it was, byte for byte.
    EXPECT_EQ(tree.readFile("tmp/shot.bmp"), b);
    plat::test::expectFileDialog(Match("", "保存图片"), tree.dos("tmp\\shot.BMP"));
    plat::test::expectMessageBox(Match("", "确认", win::MB_YESNO, win::MB_TYPEMASK), win::IDYES);
    again.FormDblClick(&again);
    EXPECT_EQ(again.ModalResult, vcl::mrOk);
    EXPECT_EQ(U32(tree.readFile("tmp/shot.bmp"), 18), 10u);  // replaced
    // An extension typed in capitals is recognised too, so no second one is added.
    EXPECT_FALSE(tree.exists("tmp/shot.BMP.bmp"));
}

TEST_F(ScreenCapture, APngThroughTheConverterLeavesNoTemporaryFile) {
    // Must come before the dialog is used, since SetUp has switched the converter off.
    converter(true);
    TCaptureDlg d(nullptr);
    frame(d, 0, 0, 24, 16);
    plat::test::expectFileDialog(Match("PNG(*.PNG) 推荐选用的格式", "保存图片"), tree.dos("tmp\\shot"));
    d.FormDblClick(&d);
    EXPECT_EQ(d.ModalResult, vcl::mrOk);
    ASSERT_TRUE(tree.exists("tmp/shot.png"));
    const std::string png = tree.readFile("tmp/shot.png");
    // A PNG file starts with one non-text byte, so the letters are compared from the second byte
    // on.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The name of the intermediate file, which must be gone after a successful save.
    EXPECT_FALSE(tree.exists("tmp/shot.png.part.png"));
    const auto shown = plat::test::shownFileDialogs();
    ASSERT_EQ(shown.size(), 1u);
    // With the converter four formats are offered, against the single BMP filter without it.
    EXPECT_EQ(shown[0].filters.size(), 4u);
}

}  // namespace

namespace {

TEST_F(ScreenCapture, TheDatePickerFitsItsCalendarAndShowsToday) {
    // Only registers the script; its body runs inside the ShowModal call below, once the dialog is
    // up.
    plat::test::expectModal<TDatePickerDlg>([](TDatePickerDlg& d) {
        const int b = win::GetSystemMetrics(win::SM_CXBORDER);
        EXPECT_EQ(d.Width(), b + d.MonthCalendar1->Width() + b + 4);
        EXPECT_EQ(d.Button1->Top(), d.MonthCalendar1->Top() + d.MonthCalendar1->Height() + 7);
        EXPECT_EQ(d.Button2->Left(), d.Width() - d.Button2->Width() - 12);
        // The whole part of a VCL date is the day, so the casts drop any time of day.
        EXPECT_EQ(static_cast<int>(d.MonthCalendar1->Date()), static_cast<int>(vcl::Date()));
        d.MonthCalendar1->SetDate(vcl::EncodeDate(2026, 12, 1));
        d.Button1->Click();
        plat::test::vclPump();
    });
    TDatePickerDlg d(nullptr);
    // An old date set before showing: the script must find today instead, which proves that
    // showing the dialog resets the calendar.
    d.MonthCalendar1->SetDate(vcl::EncodeDate(2020, 1, 1));
    EXPECT_EQ(d.ShowModal(), vcl::mrOk);
    // The date chosen in the script must outlive the closing, as a caller reads it after
    // ShowModal.
    EXPECT_EQ(d.MonthCalendar1->Date(), vcl::EncodeDate(2026, 12, 1));
}

}  // namespace
