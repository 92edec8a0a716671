// Printing the K-line chart: one page, the window's picture in black and white under the
// header, turned onto a portrait page, upright on a landscape one; a failed job says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "charts/view/drawview.h"
#include "plat/print_sink.h"
#include "plat/test_dialogs.h"
#include "plat/test_msgbox.h"
#include "plat/test_screen.h"
#include "public/utildata.h"
#include "support/viewworld.h"
#include "vcl/printers.h"
#include "views/reportdraw.h"

namespace {

using viewtest::ChartViewTest;

class DrawPrint : public ChartViewTest {
protected:
    // Returns a chart that is already calculated and painted, so a screenshot taken afterwards
    // shows the finished picture that the print is compared with. Null if the chart did not open.
    TTechForm* PrintableChart() {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(120));
        TTechForm* chart = OpenChart(world->futures());
        if (!chart) return nullptr;
        Resize(chart, 400, 300);
        chart->Recalculate();
        chart->PaintChart(true);
        Pump();
        return chart;
    }
    void SetUp() override {
        ChartViewTest::SetUp();
        plat::test::useScriptedDialogs();
        plat::test::resetDialogs();
        plat::test::useScriptedMessageBoxes();
        plat::test::resetMessageBoxes();
        plat::test::usePrintCapture();
        // SetPrinter hands back the previous printer, which the caller then owns. Deleting it
        // keeps a printer set up by one test from reaching the next.
        delete vcl::SetPrinter(nullptr);
    }
    void TearDown() override {
        // A dialog or message box that was scripted but never shown fails the test here, even if
        // the test body did not look.
        EXPECT_TRUE(plat::test::unmetDialogs().empty());
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        delete vcl::SetPrinter(nullptr);
        ChartViewTest::TearDown();
    }
};

// A printer whose jobs cannot start.
class DrawPrintRefusingSink final : public plat::IPrinterSink {
public:
    bool startDoc(const std::string&, const std::string&, int) override { return false; }
    bool page(const plat::gdi::Surface&) override { return false; }
    bool endDoc() override { return false; }
    void abortDoc() override {}
};

bool DrawPrintIsWhite(uint32_t rgb) {
    // Swaps the red and blue bytes to match the order of the system colours: 0x123456 becomes
    // 0x563412.
    const uint32_t c = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    // A window colour prints white if it equals one of these five table entries or the button
    // face; any other colour prints black.
    for (int slot : {0, 16, 33, 62, 63})
        if (c == (SystemColorTable[slot] & 0xFFFFFFu)) return true;
    return c == (win::GetSysColor(win::COLOR_BTNFACE) & 0xFFFFFFu);
}

TEST_F(DrawPrint, TheChartPrintsInBlackAndWhiteTurnedOntoAPortraitPageAndUprightOnALandscapeOne) {
    TTechForm* chart = PrintableChart();
    ASSERT_NE(chart, nullptr);
    // One picture taken before printing serves as the reference for both orientations.
    const plat::test::Image shot = plat::test::screenshot(chart->Handle(), false);
    ASSERT_EQ(shot.width, 400);
    ASSERT_EQ(shot.height, 300);
    for (bool landscape : {false, true}) {
        SCOPED_TRACE(landscape);
        // Without this the second pass would also count the first pass's page. The new printer
        // keeps the earlier orientation from carrying over.
        plat::test::clearPrintedPages();
        delete vcl::SetPrinter(nullptr);
        plat::test::expectPrintDialog(true, landscape);
        chart->Print();
        EXPECT_EQ(chart->PrintMode, 0);
        EXPECT_TRUE(plat::test::unmetDialogs().empty());
        const std::vector<plat::test::PrintedPage> pages = plat::test::printedPages();
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_TRUE(pages[0].jobEnded);
        const plat::test::Image page = pages[0].image();
        EXPECT_EQ(page.width < page.height, !landscape);
        const PrintLayout L = ComputePrintLayout(page.width, page.height, 400, 300);
        EXPECT_EQ(L.turned, !landscape);
        // Inside the frame each page pixel is the black or white of the window pixel it comes
        // from, wherever that pixel's neighbours agree (the stretch rounds at the edges).
        int black = 0, white = 0, compared = 0;
        // Sampling starts 3 pixels inside the picture and takes every 11th pixel, which stays
        // clear of the frame and keeps the loop short.
        for (int py = 3; py < L.height - 3; py += 11)
            for (int px = 3; px < L.width - 3; px += 11) {
                const uint32_t p = page.at(L.marginX + px, L.marginY + py) & 0xFFFFFF;
                ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << std::hex << p;
                (p ? white : black)++;
                // The picture pixel (px, py) of a w x h picture, back to the window.
                const int iw = L.turned ? 300 : 400, ih = L.turned ? 400 : 300;
                // Scales the page position down to the picture's own size, rounding down.
                const int ix = px * iw / (L.width), iy = py * ih / (L.height);
                // The turn is a quarter clockwise, so the page's left column is the window's
                // bottom row. With a turned 600 x 800 picture, px 3 and py 14 give ix 1 and iy 7,
                // which is window pixel (7, 298).
                const int sx = L.turned ? iy : ix, sy = L.turned ? 300 - 1 - ix : iy;
                const bool w = DrawPrintIsWhite(shot.at(sx, sy));
                bool uniform = true;
                for (int dy = -1; dy <= 1 && uniform; ++dy)
                    for (int dx = -1; dx <= 1 && uniform; ++dx) {
                        // At the window's border the neighbours outside it are replaced by the
                        // nearest pixel inside.
                        const int nx = std::clamp(sx + dx, 0, 399), ny = std::clamp(sy + dy, 0, 299);
                        uniform = DrawPrintIsWhite(shot.at(nx, ny)) == w;
                    }
                if (!uniform) continue;
                ++compared;
                EXPECT_EQ(p != 0, w) << px << "," << py << " from " << sx << "," << sy;
            }
        EXPECT_GT(black, 20);
        // More white than black rules out an inverted picture, and the count of compared pixels
        // shows that the neighbour rule did not skip nearly everything.
        EXPECT_GT(white, black);
        EXPECT_GT(compared, 500);
        // The frame around the picture, the header above it, white margins.
        EXPECT_EQ(page.at(L.marginX - 1, L.marginY + L.height / 2) & 0xFFFFFF, 0u);
        EXPECT_EQ(page.at(L.marginX + L.width + 2, L.marginY + L.height / 2) & 0xFFFFFF, 0u);
        int header = 0;
        // A strip of 48 rows that ends 8 pixels above the picture; more than 50 black pixels in it
        // are taken as proof of header text.
        for (int y = L.marginY - 56; y < L.marginY - 8; ++y)
            for (int x = L.marginX; x < L.marginX + 400; ++x) header += (page.at(x, y) & 0xFFFFFF) == 0;
        EXPECT_GT(header, 50);
        EXPECT_EQ(page.at(5, 5) & 0xFFFFFF, 0xFFFFFFu);
    }
}

TEST_F(DrawPrint, ACancelledDialogPrintsNothingAndAFailedJobSaysSo) {
    TTechForm* chart = PrintableChart();
    ASSERT_NE(chart, nullptr);
    plat::test::expectPrintDialog(false);
    chart->Print();
    EXPECT_TRUE(plat::test::printedPages().empty());
    // Shows that the dialog did appear, so the empty page list comes from cancelling and not from
    // a print that never began.
    EXPECT_EQ(plat::test::shownPrintDialogs(), 1);
    // A job the printer refuses, through the menu item.
    DrawPrintRefusingSink refusing;
    // The sink is a local object, so the capture has to be put back before the test ends.
    plat::setPrinterSink(&refusing);
    delete vcl::SetPrinter(nullptr);
    plat::test::expectPrintDialog(true);
    plat::test::expectMessageBox(plat::test::Match("准备打印时出现错误。", "错误", win::MB_ICONERROR, win::MB_ICONERROR), win::IDOK);
    chart->prt->Click();
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    // The print mode returns to 0 after a failed job as it does after a good one.
    EXPECT_EQ(chart->PrintMode, 0);
    plat::test::usePrintCapture();
    delete vcl::SetPrinter(nullptr);
}

}  // namespace
