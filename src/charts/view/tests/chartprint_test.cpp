// Printing a chart view: turned on a portrait page, black and white inside its frame, nothing
// for a view without size, nothing after a cancelled print dialog.
#include <gtest/gtest.h>

#include "charts/view/drawview.h"
#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "support/viewworld.h"
#include "vcl/printers.h"
#include "views/report.h"
#include "views/reportdraw.h"

namespace {

class ChartPrintTest : public viewtest::ChartViewTest {
protected:
    void TearDown() override {
        BoardServices().printDialog = nullptr;
        viewtest::ChartViewTest::TearDown();
    }
    TTechForm* Open(const STKPTR& c) {
        world->writeDayFile("SQS", "cu1505", viewtest::WaveBars(30));
        TTechForm* chart = OpenChart(c);
        if (chart) Resize(chart, 700, 400);
        return chart;
    }
};

TEST_F(ChartPrintTest, PrintingTurnsAWideViewOnAPortraitPageInBlackAndWhite) {
    plat::MemoryPrinterSink sink;
    plat::setPrinterSink(&sink);
    delete vcl::SetPrinter(nullptr);
    int asked = 0;
    BoardServices().printDialog = [&] {
        ++asked;
        return asked > 1;  // the first is cancelled
    };
    TTechForm* chart = Open(world->futures());
    ASSERT_NE(chart, nullptr);
    chart->Print();
    EXPECT_TRUE(sink.jobs().empty());
    chart->Print();
    ASSERT_EQ(sink.jobs().size(), 1u);
    const plat::MemoryPrinterSink::Job& job = sink.jobs()[0];
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 1u);
    const plat::test::Image page = plat::test::ImageOf(*job.pages[0]);
    const PrintLayout L = ComputePrintLayout(page.width, page.height, 700, 400);
    EXPECT_TRUE(L.turned);
    int black = 0, white = 0, other = 0;
    for (int y = L.marginY + 2; y < L.marginY + L.height - 2; y += 5)
        for (int x = L.marginX + 2; x < L.marginX + L.width - 2; x += 5) {
            const uint32_t p = page.at(x, y) & 0xFFFFFF;
            black += p == 0;
            white += p == 0xFFFFFF;
            other += p != 0 && p != 0xFFFFFF;
        }
    EXPECT_GT(black, 0);
    EXPECT_GT(white, black);  // the background prints white
    EXPECT_EQ(other, 0);
    // The frame one pixel outside the picture, the margin white.
    EXPECT_EQ(page.at(L.marginX - 1, L.marginY + L.height / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(page.at(L.marginX + L.width + 2, L.marginY + L.height / 2) & 0xFFFFFF, 0u);
    EXPECT_EQ(page.at(5, page.height - 5) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(chart->PrintMode, 0);
    // A view without width prints nothing.
    Resize(chart, 0, 400);
    chart->Print();
    EXPECT_EQ(sink.jobs().size(), 1u);
    delete vcl::SetPrinter(nullptr);
    plat::setPrinterSink(nullptr);
}

}  // namespace
