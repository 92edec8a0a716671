// Figures, never failures: the quote check with 100 armed items, the field function over a
// full board, and a six-pane page loaded and saved.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>

#include "support/viewfix.h"
#include "views/alarm.h"
#include "views/pagefile.h"
#include "views/quotefields.h"

namespace {

// Turns the monotonic clock into one double of nanoseconds, seconds times 1e9 plus the remainder.
// The clock's origin is arbitrary, so a single result means nothing; callers subtract two of them.
double NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

class ViewsBench : public ::testing::Test {
protected:
    viewfix::World world;
};

TEST_F(ViewsBench, CheckQuoteWithHundredArmedItems) {
    TAlarm engine;
    engine.items.Clear();
    for (int i = 0; i < kMaxAlarmItems; ++i) {
        AlarmData d = AlarmData::New();
        // Odd items take cu1101 and even ones cu1205, so the quotes below, which are for cu1101,
        // meet items of their own contract and of another one in turn.
        d.contract = StkRaw::From(viewfix::Stk("SQ", i % 2 ? "cu1101" : "cu1205"));
        // Both limits lie far above what the loop feeds in, a price of at most 1007 and a volume
        // of 10.
        d.limits[0] = 1e9f;
        d.limits[3] = 1e12f;
        engine.AddItem(d);
    }
    REALDATA r{};
    r.lastPrice = 1000;
    r.volume = 10;
    const STKPTR s = viewfix::Stk("SQ", "cu1101");
#ifdef NDEBUG
    const int n = 2000000;
#else
    const int n = 200000;  // the sanitized debug build: a tenth, the figure stays per quote
#endif
    const double t0 = NowNs();
    for (int i = 0; i < n; ++i) {
        // The price cycles through 1000 to 1007, so consecutive quotes differ; i = 9 gives 1001.
        r.lastPrice = 1000 + (i & 7);
        engine.CheckQuote(s, r);
    }
    const double t1 = NowNs();
    std::printf("[bench] CheckQuote, 100 armed items, %d quotes: %.1f ns per quote\n", n, (t1 - t0) / n);
    engine.items.Clear();
}

TEST_F(ViewsBench, QuoteFieldsOfAFullBoard) {
    const STKPTR contracts[3] = {viewfix::Stk("SQ", "cu1101"), viewfix::Stk("ZJ", "IF1101"), viewfix::Stk("SH", "000001")};
    for (const STKPTR& s : contracts) {
        REALDATA* r = GetRealRecord(s);
        r->lastPrice = 1234;
        r->prevClose = r->prevSettlement = 1200;
        r->highPrice = 1250;
        r->lowPrice = 1190;
    }
    const int fields[16] = {0, 1, 6, 24, 25, 26, 28, 29, 7, 10, 59, 30, 3, 4, 5, 11};
    // Adding up the values and printing the sum keeps the measured calls from being optimised
    // away.
    double sum = 0;
    const double t0 = NowNs();
    for (int row = 0; row < 3000; ++row)
        for (int f : fields) {
            double v = 0;
            if (GetQuoteFieldValue(contracts[row % 3], f, &v)) sum += v;
        }
    const double t1 = NowNs();
    std::printf("[bench] GetQuoteFieldValue, 3000 rows x 16 columns: %.2f ms (checksum %.1f)\n", (t1 - t0) / 1e6, sum);
}

TEST_F(ViewsBench, SixPanePageLoadAndSave) {
    PageModel page;
    page.LoadPageFile("..\\user\\none.ppg");
    // Split the default pane five times into a chain of six leaves.
    PaneNode* node = page.root.first.get();
    // Each round turns the current leaf into an inner node with two leaves and goes on in the
    // right one, so one leaf and five splits give the six panes expected after loading.
    for (int i = 0; i < 5; ++i) {
        auto left = std::make_unique<PaneNode>();
        auto right = std::make_unique<PaneNode>();
        left->leaf = right->leaf = true;
        left->splitKind = 1;
        right->splitKind = 2;
        left->share = right->share = 0.5f;
        left->attr = right->attr = node->attr;
        // Both children copy the parent's pane data, so the copies must be made before the
        // parent's is reset.
        left->paneData = std::make_unique<MVCDATA_17>(*node->paneData);
        right->paneData = std::make_unique<MVCDATA_17>(*node->paneData);
        left->parent = right->parent = node;
        node->leaf = false;
        node->paneData.reset();
        node->first = std::move(left);
        node->second = std::move(right);
        // The local pointer is empty after the move, so the next node is fetched from its new
        // owner.
        node = node->second.get();
    }
    page.pagePath = "..\\user\\six.ppg";
    const double t0 = NowNs();
    const int rounds = 50;
    for (int i = 0; i < rounds; ++i) page.SavePage(0);
    const double t1 = NowNs();
    PageModel loaded;
    // The same model is loaded 50 times over, so the count of six also shows that panes of earlier
    // loads do not pile up.
    for (int i = 0; i < rounds; ++i) loaded.LoadPageFile("..\\user\\six.ppg");
    const double t2 = NowNs();
    EXPECT_EQ(loaded.Panes().size(), 6u);
    std::printf("[bench] six-pane version-17 page: save %.1f us, load %.1f us\n", (t1 - t0) / rounds / 1e3,
                (t2 - t1) / rounds / 1e3);
}

}  // namespace
