// Figures, never failures: filling the news list from a full index without and with a branch
// filter and scrolling it through, and the F10 parse of a sixteen-title reply and a 64 KB
// section. Medians of a few runs.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plat/atomic_file.h"
#include "support/pagefix.h"
#include "views/info/f10form.h"
#include "views/info/intesort.h"
#include "views/info/newsform.h"
#include "views/report.h"
#include "views/reportmodel.h"

namespace {

// Reads the monotonic clock, which setting the system time does not move. Only the difference of
// two readings means something.
double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Times each call of f on its own, sorts the times and takes the one at size/2, so a single slow
// run does not shift the figure: index 2 of 5 runs, index 10 of 21. runs must be at least 1, or
// the index falls outside an empty vector.
template <typename F>
double Median(int runs, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double t0 = NowMs();
        f();
        t.push_back(NowMs() - t0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

class InfoBench : public pagefix::PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        // Type 1 gets one branch, caption k with the keywords copper and gold; the headline test
        // picks it as branch tab 1.
        world->tree.writeFile("cfg/NewsType.INI",
                              "[NEWSTYPE]\r\nFilter=3,0,0,0\r\nID1=a\r\nID2=b\r\nID1_BRANCH1=k,copper,gold\r\n");
        world->Set(4, "News", "WebNews", "0");
        // The index is a global, so entries left by another test would add to the row counts.
        g_NewsIndex.count = 0;
        BoardServices() = ReportServices{};
        RegisterInfoViews();
    }
    void TearDown() override {
        // The page goes first and its pending messages are run while the index and the test world
        // are still there.
        DropPage();
        Pump();
        g_NewsIndex.count = 0;
        g_NewsIndex.changed = 0;
        PageTest::TearDown();
    }
};

TEST_F(InfoBench, NewsListOfAFullIndex) {
    // 5,000 headlines, one day each: about 10,000 rows with the separators.
    for (int i = 0; i < 5000; ++i) {
        NEWSINDEXITEM e;
        std::memset(&e, 0, sizeof e);
        // Gives 2 for even i and 4 for odd i: types 1 and 2 above bit 0, which NewsStar reads and
        // which stays clear.
        e.typeFlag = 2 * (1 + i % 2);
        // The day changes with every entry, so each headline needs its own separator: i = 27 is 28
        // January, i = 28 is 1 February. Stopping at 28 keeps the dates valid in every month.
        const int month = 1 + (i / 28) % 12, day = 1 + i % 28;
        const uint32_t w = uint32_t(month * 100 + day) | (uint32_t(930) << 20);
        std::memcpy(e.reserved, &w, 4);
        std::memcpy(e.reserved + 4, &i, 4);
        // Multiples of 3 say wheat, the rest copper. Of the 2,500 even entries (type 1), 1,666
        // contain the branch's keyword.
        std::snprintf(e.key, sizeof e.key, "headline %d about %s", i, i % 3 ? "copper" : "wheat");
        g_NewsIndex.Add(e);
    }
    MakePage(1, 600, 400);
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewNews, a);
    a.kind = kViewNews;
    page->ReplaceView(Pane(), a, 0, 1, 1);
    Pump();
    auto* v = dynamic_cast<TMsgForm*>(Pane());
    ASSERT_NE(v, nullptr);
    const double all = Median(5, [&] { v->BranchPageTabTitleChange(v->BranchPageTab, 0); });
    const int rows = v->NewsList->Count();
    // The type tab comes first because the branch tabs are built from the chosen type's record;
    // index 1 below is then its first branch.
    v->SearchPageTabChange(v->SearchPageTab, 1);
    const double branch = Median(5, [&] { v->BranchPageTabTitleChange(v->BranchPageTab, 1); });
    const int branchRows = v->NewsList->Count();
    v->SearchPageTabChange(v->SearchPageTab, 0);
    // Both lower bounds matter: an item height of 0 would divide by zero, and a step of 0 would
    // never end the loop. From here the name hides the fixture's page.
    const int page = std::max(1, v->NewsList->ClientHeight() / std::max(1, v->NewsList->ItemHeight()));
    const double t0 = NowMs();
    for (int top = 0; top < v->NewsList->Count(); top += page) {
        v->NewsList->SetTopIndex(top);
        // Paints at once, so that the drawing of every step falls inside the measured time.
        v->NewsList->Update();
    }
    const double scroll = NowMs() - t0;
    std::printf("[bench] news list of 5000 headlines: %d rows %.2f ms; branch filter %d rows %.2f ms; "
                "scrolled through by pages %.2f ms\n",
                rows, all, branchRows, branch, scroll);
}

TEST_F(InfoBench, F10ParseOfTitlesAndASection) {
    std::string titles = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Indexes>";
    for (int i = 1; i <= 16; ++i)
        titles += "<Index ID=\"" + std::to_string(i) + "\"><Title>\xE5\x90\x88\xE7\xBA\xA6\xE8\xA7\x84\xE6\xA0\xBC" +
                  std::to_string(i) + "</Title></Index>";
    titles += "</Indexes>";
    std::string section = "<?xml version=\"1.0\" encoding=\"utf-8\"?><News><Content>";
    while (section.size() < 64 * 1024) section += "\xE5\x90\x88\xE7\xBA\xA6 cu1707 multiplier 5, tick 10\r\n";
    section += "</Content></News>";
    ASSERT_TRUE(plat::AtomicWriteFile("..\\data\\t.ids", titles));
    ASSERT_TRUE(plat::AtomicWriteFile("..\\data\\s.ids", section));
    TTextForm::TitleEntry out[kF10TitleCount];
    int n = 0;
    const double t = Median(21, [&] { n = ReadF10Titles("..\\data\\t.ids", out); });
    std::string text;
    const double s = Median(21, [&] { ReadF10Content("..\\data\\s.ids", text); });
    EXPECT_EQ(n, 16);
    // A line of the section takes 37 bytes in UTF-8 and 35 in GBK, so the whole text stays well
    // above this bound; a lost or cut section does not.
    EXPECT_GT(text.size(), 40000u);
    std::printf("[bench] F10 parse: 16 titles %.3f ms; a 64 KB section %.3f ms\n", t, s);
}

// Six replies of a 2,000-contract block into the nine panels, each painted.
TEST_F(InfoBench, RankingRefreshOfA2000ContractBlock) {
    DestroyAllMarkets();
    testmarkets::Install({testmarkets::Info(2000, 1, "SQ", 2100, {testmarkets::Category(100, "CU")})});
    std::vector<STKPTR> members;
    for (int i = 0; i < 2000; ++i) {
        char code[16];
        std::snprintf(code, sizeof code, "cu%04d", i);
        IDS* ids = testmarkets::AddContract(0, code);
        ids->priceScale = 100;
        GetRealRecord(STKPTR(ids))->lastPrice = 100000 + i;
        members.emplace_back(ids);
    }
    const int block = AddOrUpdateBlock("SQ_ALL", "上海期货", {}, "", 0, members.data(), int(members.size()), kBlockUserMarket);
    std::vector<ReportSortRequest> requests;
    BoardServices().infoClientExists = [] { return true; };
    // Requests are only collected; the test writes the replies itself.
    BoardServices().requestSortData = [&](const ReportSortRequest& r) { requests.push_back(r); };
    BoardServices().hasMarketRight = [](unsigned, unsigned) { return true; };
    MakePage(1, 900, 600);
    VIEW_ATTR_15 a;
    FillDefaultViewAttr(kViewRanking, a);
    a.kind = kViewRanking;
    a.tabBlocks[0] = uint16_t(block);
    page->ReplaceView(Pane(), a, 0, 1, 1);
    Pump();
    auto* v = dynamic_cast<TInteSort*>(Pane());
    ASSERT_NE(v, nullptr);
    // The six reply files: a record head (market id, contract index) and eight bytes each.
    std::string replies[6];
    for (int c = 0; c < 6; ++c)
        for (uint16_t i = 0; i < 2000; ++i) {
            char rec[12] = {};
            const uint16_t market = 2000;
            std::memcpy(rec, &market, 2);
            std::memcpy(rec + 2, &i, 2);
            if (c == 5) {
                // 37 shares no factor with 2000, so the 2,000 amounts all differ.
                const double amount = 1e8 + i * 37 % 2000;
                std::memcpy(rec + 4, &amount, 8);
            } else {
                // Multiplying by 7919 modulo 2000 gives each contract a different, scattered value
                // (for c = 0, i = 1 gives 1919 and i = 2 gives 1838), so the replies do not arrive
                // already sorted.
                const int32_t v1 = (i * 7919 + c) % 2000, v2 = i;
                std::memcpy(rec + 4, &v1, 4);
                std::memcpy(rec + 8, &v2, 4);
            }
            replies[c].append(rec, 12);
        }
    const double t = Median(5, [&] {
        for (int c = 0; c < 6; ++c) {
            world->tree.writeFile("tmp/" + std::to_string(70 + c) + ".tmp", replies[c]);
            RouteReportSortFile(ReportRequestTarget(uint32_t(v->requestTag)), 70 + c, uint32_t(c + 1));
        }
        // Runs the messages the replies caused inside the timed part, so the figure covers the
        // panels' painting as well as the file writes.
        Pump();
    });
    EXPECT_GT(v->Panel(0)->items.GetSize(), 0);
    std::printf("[bench] ranking of a 2000-contract block: six replies into nine painted panels %.2f ms\n", t);
    // The sort request handler refers to the local requests vector, so it is dropped before that
    // vector goes; TearDown removes the view only later.
    BoardServices() = ReportServices{};
}

}  // namespace

