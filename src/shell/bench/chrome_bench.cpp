// Benchmark of the main window's chrome (run by hand, not part of the test suite; figures only):
// the tool bar, page bar and status bar repainted at 1920 x 1080 in the default skin, one
// ticker frame (twenty headlines), and opening the display settings "参数设置" (construction, reading, first
// paint). Prints median and p99 in milliseconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../marketdata/tests/support/testmarkets.h"
#include "../../views/tests/support/viewfix.h"
#include "marketdata/blocks.h"
#include "formula/formula.h"
#include "plat/test_clock.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "public/guardedheap.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/chrome.h"
#include "shell/dialogs/quoteoption.h"
#include "shell/mframe.h"
#include "win/user.h"

namespace {

// Times painting by real repaints of one live main window and prints each set of samples beside a
// target that is only text, never compared. The test first puts the screen size, skin files,
// defui.ini and a market in place, and only then builds the frame that lays itself out from them.
// The bar, ticker, strip and dialog stages then run in turn on that frame, so whatever one stage
// leaves in it carries into the next. Each sample is the difference of two monotonic clock
// readings; setup and message pumping stay outside the timed spans.
[[maybe_unused]] auto* const kChromeBenchEnv = plat::test::installEnv();

double ChromeBenchNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Takes the samples by value, so sorting leaves the caller's vector in run order. It needs at
// least one sample. With 300 samples the median is element 150 and p99 element 297; with the
// dialog's 30, p99 is element 29, the slowest run.
void ChromeBenchPrint(const char* what, std::vector<double> t, const char* target) {
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2];
    const double p99 = t[std::min(t.size() - 1, t.size() * 99 / 100)];
    std::printf("%-58s median %8.3f ms  p99 %8.3f ms  (%zu runs; target %s)\n", what, median, p99, t.size(), target);
}

// A headline at the ticker's tail, measured in the ticker's font as the news push measures it.
void ChromeBenchAddTickerLine(TMFrame* frame, const char* text) {
    const size_t length = std::strlen(text);
    // The text lives inside the same allocation, after the fixed fields, so the size is the offset
    // of text plus the string and its terminator.
    auto* line = static_cast<TickerLine*>(GuardedAllocBytes(offsetof(TickerLine, text) + length + 1));
    if (!line) return;
    line->next = nullptr;
    win::HDC dc = win::CreateCompatibleDC(nullptr);
    win::HFONT font = win::CreateFontA(-12, 0, 0, 0, win::FW_NORMAL, 0, 0, 0, win::DEFAULT_CHARSET, 0, 0, 0, 0, "宋体");
    win::HGDIOBJ old = win::SelectObject(dc, font);
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, text, static_cast<int>(length), &size);
    // A font still selected into a device context cannot be deleted properly, so the old one goes
    // back first.
    win::SelectObject(dc, old);
    win::DeleteObject(font);
    win::DeleteDC(dc);
    line->width = size.cx;
    std::memcpy(line->text, text, length + 1);
    // Walking the address of each link rather than the nodes lets an empty list and a longer one
    // be handled alike: the last null link is overwritten.
    TickerLine** tail = &frame->TickerLines;
    while (*tail) tail = &(*tail)->next;
    *tail = line;
}

void ChromeBenchRepaint(vcl::TWinControl* c) {
    // RDW_UPDATENOW paints before the call returns. Without it the window would only be marked
    // invalid and the caller's timer would miss the painting.
    win::RedrawWindow(c->Handle(), nullptr, nullptr,
                      win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_ALLCHILDREN | win::RDW_UPDATENOW);
}

TEST(ShellChromeBench, Figures) {
    plat::test::setScreen(1920, 1080);
    plat::test::useFakeClock(0, 1000);
    plat::test::useScriptedMessageBoxes();
    plat::test::setStrictMessageBoxes(false);
    viewfix::World world;
    // The files go under 1/1, agreeing with Layout=1 and Skin=1 in the defui.ini written below.
    // Binary mode keeps the image bytes unchanged.
    for (const auto& e : std::filesystem::directory_iterator(ZQ_DEFAULT_SKIN_DIR)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        world.tree.writeFile("bin/skin/1/1/" + e.path().filename().string(), bytes);
    }
    world.tree.writeFile("cfg/defui.ini", "[UI]\r\nLayout=1\r\nSkin=1\r\n");
    LoadHotKeys();
    // A futures market with room for the strip's 60 members.
    DestroyAllMarkets();
    testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 80, {testmarkets::Category(100, "CU")})});
    auto* frame = new TMFrame(vcl::Application);
    frame->Skin.form = frame;
    frame->ApplyLayout();
    frame->LoadSkin();
    frame->CreateMenuBar();
    vcl::Application->SetMainForm(frame);
    frame->SetBounds(0, 0, 1920, 1080);
    frame->Show();
    // Drains what the first showing queued, so that it does not fall into the first timed repaint.
    plat::test::pumpUntilIdle(100);

    std::vector<double> bars, ticker;
    for (int i = 0; i < 300; ++i) {
        // One sample spans all three bars, as the target is for their sum.
        const double t0 = ChromeBenchNowMs();
        ChromeBenchRepaint(frame->ToolBar1);
        ChromeBenchRepaint(frame->PageBar);
        ChromeBenchRepaint(frame->StatusBar);
        bars.push_back(ChromeBenchNowMs() - t0);
    }
    // A ticker of twenty headlines, scrolled one pixel per frame from the panel's right edge.
    for (int i = 0; i < 20; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "沪铜主力合约午后走强 成交放量 第%d条", i + 1);
        ChromeBenchAddTickerLine(frame, text);
    }
    frame->TickerOffset = 0;
    for (int i = 0; i < 300; ++i) {
        // The offset moves before the clock is read, so a sample holds the repaint alone, at
        // offsets 1 to 300.
        ++frame->TickerOffset;
        const double t0 = ChromeBenchNowMs();
        ChromeBenchRepaint(frame->Panel1);
        ticker.push_back(ChromeBenchNowMs() - t0);
    }
    ChromeBenchPrint("tool bar + page bar + status bar repaint, 1920 x 1080", bars, "< 3 ms together");
    ChromeBenchPrint("one ticker frame", ticker, "< 1 ms");

    // The strip over a 60-member block: one card repainted per pushed quote, the member
    // found by its contract.
    {
        // Keeps the contracts in block order, codes zz1000 to zz1059, so the quote loop can pick
        // one by index.
        STKPTR members[60];
        for (int i = 0; i < 60; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "zz%04d", 1000 + i);
            IDS* ids = testmarkets::AddContract(0, code);
            members[i] = ids ? STKPTR(ids) : STKPTR();
        }
        BLOCK* block = AllocBlock();
        ASSERT_NE(block, nullptr);
        // Room for the members must exist before they are written; memberCount is set only once
        // all 60 are filled in.
        ASSERT_TRUE(ReserveBlockMembers(*block, 60));
        block->inUse = 1;
        for (int i = 0; i < 60; ++i) {
            block->members[i] = BLKSTKPTR{};
            block->members[i].marketIndex = members[i].marketIndex;
            block->members[i].categoryIndex = members[i].categoryIndex;
            block->members[i].contractIndex = members[i].contractIndex;
        }
        block->memberCount = 60;
        frame->StripBlock = block;
        frame->StripBlockId = block->id;
        frame->QuoteColumns = 3;
        // Measuring comes after the block and the column count are set, and before the strip is
        // shown.
        frame->MeasureQuoteStrip();
        frame->ShowQuoteStrip(true);
        plat::test::pumpUntilIdle(100);
        std::vector<double> cards;
        uint32_t seed = 12345;
        for (int i = 0; i < 2000; ++i) {
            // A fixed seed gives the same quote order on each run. The upper 16 bits are used
            // because the low bits of such a generator repeat after short cycles. The first step
            // gives 3554416254, whose upper half is 54236, and 54236 % 60 picks member 56.
            seed = seed * 1103515245u + 12345u;
            const STKPTR& c = members[(seed >> 16) % 60];
            const double t0 = ChromeBenchNowMs();
            frame->RepaintQuoteStripCell(c);
            cards.push_back(ChromeBenchNowMs() - t0);
        }
        // The samples include every call, whether or not it painted a card, so the painted count
        // is printed to help read the figures.
        std::printf("strip cards painted: %d of 2000 quotes (members on screen: %d)\n", frame->stripRepaints(),
                    std::min(60, frame->QuoteStripCells()));
        ChromeBenchPrint("one strip card per pushed quote, 60-member block", cards, "p99 < 0.2 ms");
        frame->ShowQuoteStrip(false);
        // Detaches the block so the frame no longer refers to it during the dialog stage and its
        // own deletion.
        frame->StripBlock = nullptr;
    }

    ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    std::vector<double> open, made, read, shown;
    for (int i = 0; i < 30; ++i) {
        const double t0 = ChromeBenchNowMs();
        {
            // The inner scope destroys the dialog after the last reading, so closing it is not
            // part of the figures.
            TQuoteOptionDlg dialog(frame);
            const double t1 = ChromeBenchNowMs();
            dialog.LoadSettings(false);
            const double t2 = ChromeBenchNowMs();
            dialog.SelectPage(0);
            dialog.Show();
            // Forces the first paint to finish before t3 is read.
            ChromeBenchRepaint(&dialog);
            const double t3 = ChromeBenchNowMs();
            open.push_back(t3 - t0);
            made.push_back(t1 - t0);
            read.push_back(t2 - t1);
            // The three parts add up to the open time within one run, but their medians need not
            // add up to its median.
            shown.push_back(t3 - t2);
        }
        plat::test::pumpUntilIdle(10);
    }
    ChromeBenchPrint("opening the display settings (construct, read, first paint)", open, "< 50 ms");
    ChromeBenchPrint("  of it: the form's construction", made, "-");
    ChromeBenchPrint("  of it: reading the settings into it", read, "-");
    ChromeBenchPrint("  of it: shown and first painted", shown, "-");
    // The application must let go of the frame before it is deleted.
    vcl::Application->SetMainForm(nullptr);
    delete frame;
    plat::test::pumpUntilIdle(50);
}

}  // namespace
