// The litehtml view's tables with a border attribute (two-tone frame and cells, none for
// border=0 or no attribute) and ExecWB printing: the print dialog first unless the caller
// says not to prompt, a long page cut into printer pages within half-inch margins, nothing
// printed on Cancel, the view drawn as before afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "kernel/dospath.h"
#include "plat/gdi_surface.h"
#include "plat/plat_test.h"
#include "plat/test_dialogs.h"
#include "vcl/forms.h"
#include "vcl/printers.h"
#include "vcl/webbrowser.h"

using namespace vcl;
using namespace win;

namespace {

// This runs during static initialisation, so installEnv() has been called before the test bodies
// start. The pointer is not read again.
[[maybe_unused]] auto* const kPrintTestEnv = plat::test::installEnv();

// Gives each test its own form, browser and page directory, so a test starts with no page open.
class WebPrint : public ::testing::Test {
protected:
    // The resets come before the form is created, and the font source is chosen before a page can
    // be laid out with it.
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::resetDialogs();
        plat::test::clearPrintedPages();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        // The process id keeps test programs running side by side apart. Tests within one process
        // share the name, so TearDown removes the directory between them.
        dir_ = std::filesystem::temp_directory_path() / ("zq_wprint_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        form_ = new TForm(nullptr);
        form_->SetBounds(50, 50, 420, 320);
        browser_ = new TCppWebBrowser(form_);
        browser_->SetParent(form_);
        browser_->SetBounds(0, 0, 400, 280);
        form_->Show();
        plat::test::vclPump();
    }
    // The form owns the browser, so freeing it frees both. The queue is pumped before the VCL is
    // reset, while leftover messages can still be handled.
    void TearDown() override {
        form_->Free();
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
        std::filesystem::remove_all(dir_);
    }
    // Writes the page to disk and navigates to it by its DOS path. The temporary stream is closed
    // at the end of its statement, so the file is complete before Navigate reads it.
    void Open(const std::string& name, const std::string& html) {
        std::ofstream(dir_ / name, std::ios::binary) << html;
        browser_->Navigate(plat::HostToDos((dir_ / name).string()));
        plat::test::vclPump();
    }
    // Pixels of each colour in the view drawn into a 400x200 bitmap.
    std::map<uint32_t, int> Colours() {
        HDC mem = CreateCompatibleDC(nullptr);
        HBITMAP bmp = CreateBitmap(400, 200, 1, 32, nullptr);
        HGDIOBJ old = SelectObject(mem, bmp);
        RECT rc{0, 0, 400, 200};
        browser_->Engine()->paint(mem, rc);
        // The bitmap must leave the DC before it can be deleted.
        SelectObject(mem, old);
        // The mask in the loop drops the top byte, so keys compare directly with kDark and kLight.
        // A colour that was not drawn reads as 0 through operator[].
        std::map<uint32_t, int> n;
        auto img = plat::test::ImageOf(bmp);
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) ++n[img.at(x, y) & 0xFFFFFF];
        DeleteDC(mem);
        DeleteObject(bmp);
        return n;
    }
    // The table has enough rows for the tests to demand at least two printer pages, and its border
    // supplies the dark pixels they look for.
    std::string LongPage() {
        std::string h = "<html><body><table border=1>";
        for (int i = 0; i < 120; ++i) h += "<tr><td>" + std::to_string(i) + "</td><td>68550</td></tr>";
        return h + "</table></body></html>";
    }
    std::filesystem::path dir_;
    TForm* form_ = nullptr;
    TCppWebBrowser* browser_ = nullptr;
};

// All three channels are equal in both greys, so the order of red and blue in a pixel does not
// matter.
constexpr uint32_t kDark = 0x808080, kLight = 0xBFBFBF;

}  // namespace

// A border attribute without a value counts as a border; border=0 counts as none.
TEST_F(WebPrint, TablesWithABorderAttributeAreFramedInTwoTones) {
    struct Row {
        const char* table;
        bool framed;
    } rows[] = {
        {"<table border=1>", true},
        {"<table border=\"2\">", true},
        {"<table border>", true},
        {"<table border=0>", false},
        {"<table>", false},
    };
    for (const auto& r : rows) {
        Open("t.htm", std::string("<html><body>") + r.table + "<tr><td>12</td><td>34</td></tr></table></body></html>");
        auto n = Colours();
        EXPECT_EQ(n[kDark] > 0, r.framed) << r.table;
        EXPECT_EQ(n[kLight] > 0, r.framed) << r.table;
    }
}

TEST_F(WebPrint, PrintAsksThenCutsTheLongPageIntoPages) {
    Open("long.htm", LongPage());
    // The dialog's answer is set before ExecWB, which shows the dialog during the call.
    plat::test::expectPrintDialog(true);
    browser_->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_PROMPTUSER);
    EXPECT_EQ(plat::test::shownPrintDialogs(), 1);
    const auto pages = plat::test::printedPages();
    ASSERT_GE(pages.size(), 2u);
    const int dpi = pages[0].dpi;
    ASSERT_GT(dpi, 0);
    // Half an inch on both sides takes dpi pixels in total, and a CSS pixel is 1/96 inch. At 600
    // dpi a page 5100 pixels wide gives (5100 - 600) * 96 / 600 = 720.
    const int cssW = (pages[0].width - dpi) * 96 / dpi;
    const int cssH = (pages[0].height - dpi) * 96 / dpi;
    const int total = browser_->Engine()->documentHeight(cssW);
    // The division rounds up, so a partly filled last page counts: a height of 2000 with 960 per
    // page gives 2959 / 960 = 3.
    EXPECT_EQ(static_cast<int>(pages.size()), (total + cssH - 1) / cssH);
    for (size_t i = 0; i < pages.size(); ++i) {
        const auto& p = pages[i];
        EXPECT_EQ(p.docName, browser_->LocationURL()) << i;
        EXPECT_TRUE(p.jobEnded) << i;
        // The margins stay white; the first page has the frame and the cells' texts.
        EXPECT_EQ(p.at(dpi / 4, dpi / 4), 0xFFFFFFu) << i;
        // A quarter inch from the edges is the middle of the half-inch margin.
        EXPECT_EQ(p.at(p.width - dpi / 4, p.height - dpi / 4), 0xFFFFFFu) << i;
    }
    int dark = 0, black = 0;
    // Sampling starts just inside the margins and takes every second pixel each way, enough to
    // meet the frame and the digits at the table's start.
    for (int y = dpi / 2; y < pages[0].height / 4; y += 2)
        for (int x = dpi / 2; x < pages[0].width / 2; x += 2) {
            uint32_t c = pages[0].at(x, y) & 0xFFFFFF;
            dark += c == kDark;
            black += c == 0;
        }
    EXPECT_GT(dark, 0) << "the table's frame";
    EXPECT_GT(black, 0) << "the cells' texts";
    // The view afterwards lays the page out at its own width again.
    auto n = Colours();
    EXPECT_GT(n[kDark], 0);
}

// The default option prompts as well, so Cancel applies to it.
TEST_F(WebPrint, CancelPrintsNothingAndDontPromptSkipsTheDialog) {
    Open("long.htm", LongPage());
    plat::test::expectPrintDialog(false);
    browser_->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DODEFAULT);
    EXPECT_EQ(plat::test::shownPrintDialogs(), 1);
    EXPECT_TRUE(plat::test::printedPages().empty());
    browser_->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DONTPROMPTUSER);
    // The count runs on from the first call, so 1 means that the second call added no dialog.
    EXPECT_EQ(plat::test::shownPrintDialogs(), 1) << "no dialog without prompting";
    EXPECT_GE(plat::test::printedPages().size(), 2u);
}

// Open is not called here, so the browser has no document when ExecWB runs.
TEST_F(WebPrint, NothingToPrintBeforeAPageIsOpen) {
    browser_->ExecWB(OLECMDID_PRINT, OLECMDEXECOPT_DONTPROMPTUSER);
    EXPECT_TRUE(plat::test::printedPages().empty());
    EXPECT_EQ(plat::test::shownPrintDialogs(), 0);
}
