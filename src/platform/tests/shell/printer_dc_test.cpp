// The printer DC: an A4 page at 300 dpi (turned in landscape), the job calls in their order,
// pages handed to the sink at EndPage, AbortDoc dropping the job.
#include <gtest/gtest.h>

#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "win/gdi.h"
#include "win/print.h"

using namespace win;

namespace {

// Drives a printer DC from creation to a finished or aborted job and reads back what a memory sink
// recorded. Sizes are asked from the DC itself, while page content is drawn with ordinary FillRect
// and checked as pixels of the images the job holds. The fixture installs its own sink before a
// test and takes it out afterwards, so the job count starts at zero per test. The calls depend on
// order: StartDocA, then StartPage, drawing and EndPage for a page, then EndDoc or AbortDoc.
class PrinterDC : public ::testing::Test {
protected:
    void SetUp() override { plat::setPrinterSink(&sink_); }
    void TearDown() override { plat::setPrinterSink(nullptr); }
    plat::MemoryPrinterSink sink_;
};

TEST_F(PrinterDC, A4At300DpiAndLandscapeTurned) {
    for (const char* driver : {"PDF", "WINSPOOL"}) {
        HDC dc = CreateDCA(driver, "PDF 文件", nullptr, nullptr);
        ASSERT_TRUE(dc) << driver;
        EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 300);
        // A4 is 210 x 297 mm: 210 / 25.4 * 300 = 2480.3 and 297 / 25.4 * 300 = 3507.9, rounded to
        // 2480 x 3508.
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 2480);
        EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 3508);
        EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2480);
        DeleteDC(dc);
    }
    DEVMODEA dm{};
    dm.dmSize = sizeof dm;
    dm.dmFields = DM_ORIENTATION;
    dm.dmOrientation = DMORIENT_LANDSCAPE;
    HDC dc = CreateDCA("PDF", nullptr, nullptr, &dm);
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), 3508);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), 2480);
    DeleteDC(dc);
}

TEST_F(PrinterDC, PagesGoToTheSinkAtEndPageAndAbortDropsTheJob) {
    HDC dc = CreateDCA("PDF", nullptr, nullptr, nullptr);
    ASSERT_TRUE(dc);
    EXPECT_EQ(StartPage(dc), SP_ERROR) << "no page outside a document";
    DOCINFOA di{sizeof di, "行情", "C:\\out\\board.pdf", nullptr, 0};
    EXPECT_GT(StartDocA(dc, &di), 0);
    EXPECT_EQ(StartDocA(dc, &di), SP_ERROR) << "one document at a time";
    for (int page = 0; page < 2; ++page) {
        ASSERT_EQ(StartPage(dc), 1);
        // Page 0 fills columns 100 to 199 and page 1 columns 110 to 199, so column 105 is black on
        // the first page alone. The pixel checks on page 1 rest on that gap.
        RECT r{100 + page * 10, 100, 200, 200};
        HBRUSH b = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &r, b);
        DeleteObject(b);
        ASSERT_EQ(EndPage(dc), 1);
    }
    // No page is open here. The refusal leaves the document open, so EndDoc still succeeds.
    EXPECT_EQ(EndPage(dc), SP_ERROR);
    EXPECT_EQ(EndDoc(dc), 1);
    ASSERT_EQ(sink_.jobs().size(), 1u);
    const auto& job = sink_.jobs()[0];
    EXPECT_EQ(job.docName, "行情");
    EXPECT_EQ(job.output, "C:\\out\\board.pdf");
    EXPECT_EQ(job.dpi, 300);
    EXPECT_TRUE(job.ended);
    ASSERT_EQ(job.pages.size(), 2u);
    plat::test::Image p1 = plat::test::ImageOf(*job.pages[1]);
    EXPECT_EQ(p1.width, 2480);
    EXPECT_EQ(plat::test::pixel(p1, 105, 150), RGB(255, 255, 255)) << "each page starts white";
    EXPECT_EQ(plat::test::pixel(p1, 115, 150), RGB(0, 0, 0));

    EXPECT_GT(StartDocA(dc, &di), 0);
    StartPage(dc);
    EXPECT_EQ(AbortDoc(dc), 1);
    // The aborted job keeps its entry in the sink and is marked, not removed.
    ASSERT_EQ(sink_.jobs().size(), 2u);
    EXPECT_TRUE(sink_.jobs()[1].aborted);
    EXPECT_EQ(EndDoc(dc), SP_ERROR);
    DeleteDC(dc);

    HDC screen = CreateCompatibleDC(nullptr);
    EXPECT_EQ(StartDocA(screen, &di), SP_ERROR) << "only printer DCs print";
    DeleteDC(screen);
}

}  // namespace
