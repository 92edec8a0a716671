// The printer: page size and orientation, a text longer than a page carried on with NewPage,
// pages captured by the memory sink, Abort.
#include "plat/print_sink.h"
#include "plat/test_gdi.h"
#include "vcl/printers.h"
#include "vcl/sysutils.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;

namespace {

auto* const kPrintersTestEnv = plat::test::installEnv();

class PrinterTest : public vcltest::VclFixture {
protected:
    void SetUp() override {
        VclFixture::SetUp();
        plat::setPrinterSink(&sink_);
        SetPrinter(nullptr);
    }
    void TearDown() override {
        SetPrinter(nullptr);
        plat::setPrinterSink(nullptr);
        VclFixture::TearDown();
    }
    plat::MemoryPrinterSink sink_;
};

TEST_F(PrinterTest, PageSizeAndLandscape) {
    EXPECT_EQ(Printer()->PageWidth(), 2480);
    EXPECT_EQ(Printer()->PageHeight(), 3508);
    Printer()->SetOrientation(poLandscape);
    EXPECT_EQ(Printer()->PageWidth(), 3508);
    EXPECT_EQ(Printer()->PageHeight(), 2480);
    Printer()->BeginDoc();
    EXPECT_THROW(Printer()->SetOrientation(poPortrait), EPrinter);
    Printer()->EndDoc();
    ASSERT_EQ(sink_.jobs().size(), 1u);
    ASSERT_EQ(sink_.jobs()[0].pages.size(), 1u);
    EXPECT_EQ(sink_.jobs()[0].pages[0]->width(), 3508);
}

TEST_F(PrinterTest, ALongTextGoesOnWithNewPage) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TPrinter* p = Printer();
    p->Title = "成交明细";
    p->BeginDoc();
    TCanvas* c = p->Canvas();
    c->Font()->SetHeight(-60);
    const int lineH = c->TextHeight("Ag") + 10;
    int y = 100, pages = 1;
    for (int line = 0; line < 120; ++line) {
        if (y + lineH > p->PageHeight() - 100) {
            p->NewPage();
            ++pages;
            y = 100;
        }
        c->TextOut(100, y, "line " + std::to_string(line));
        y += lineH;
    }
    EXPECT_EQ(p->PageNumber(), pages);
    p->EndDoc();
    EXPECT_FALSE(p->Printing());
    ASSERT_EQ(sink_.jobs().size(), 1u);
    const auto& job = sink_.jobs()[0];
    EXPECT_EQ(job.docName, "成交明细");
    EXPECT_GE(pages, 2);
    ASSERT_EQ(static_cast<int>(job.pages.size()), pages);
    // the last page holds ink near its top and none near its bottom
    plat::test::Image last = plat::test::ImageOf(*job.pages.back());
    auto inkIn = [&](int y0, int y1) {
        for (int yy = y0; yy < y1; yy += 2)
            for (int xx = 100; xx < 600; xx += 2)
                if (plat::test::pixel(last, xx, yy) != RGB(255, 255, 255)) return true;
        return false;
    };
    EXPECT_TRUE(inkIn(100, 100 + lineH));
    EXPECT_FALSE(inkIn(3300, 3400));
    EXPECT_THROW(p->NewPage(), EPrinter);
}

// A font size on the printer's canvas is points at the printer's 300 dpi: "宋体" 9 is 38
// pixels high there, not the screen's 12; a screen font assigned to it keeps its points.
TEST_F(PrinterTest, FontSizesArePointsAtThePrintersResolution) {
    TCanvas* c = Printer()->Canvas();
    EXPECT_EQ(c->Font()->PixelsPerInch, 300);
    c->Font()->SetName("宋体");
    c->Font()->SetSize(9);
    EXPECT_EQ(c->Font()->Height(), -38);
    EXPECT_EQ(c->Font()->Size(), 9);
    TFont screen;
    screen.SetSize(12);
    ASSERT_EQ(screen.Height(), -16);
    c->Font()->Assign(&screen);
    EXPECT_EQ(c->Font()->Height(), -50) << "a screen font assigned keeps its 12 points";
    Printer()->BeginDoc();
    EXPECT_EQ(Printer()->Canvas()->Font()->Height(), -42) << "a job starts at 10 points";
    Printer()->Abort();
}

TEST_F(PrinterTest, AbortDropsTheJob) {
    Printer()->BeginDoc();
    Printer()->Canvas()->TextOut(10, 10, "x");
    Printer()->Abort();
    EXPECT_FALSE(Printer()->Printing());
    ASSERT_EQ(sink_.jobs().size(), 1u);
    EXPECT_TRUE(sink_.jobs()[0].aborted);
    EXPECT_TRUE(sink_.jobs()[0].pages.empty());
}

}  // namespace
