// Benchmark of the options windows (figures only, never a failure): over the simulator's
// default world on the headless display,
//   1. a T-board of 200 strikes with 11 columns a side in a 1920 x 1080 page: a full repaint
//      (the three grids invalidated and painted at once), median of the rounds;
//   2. a pushed quote of an option shown on screen to its repainted row (the board's handling
//      of the notice and the row's paint), p50 and p99;
//   3. reading and ordering a 200-row server sort reply (ReadSortReply and FinishSort), median;
//   4. a screener evaluation of 10,000 candidates (activity and premium tests), median.
// Run by hand from the release build: analytics_windows_bench [--rounds N]
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/windows/optionfilterform.h"
#include "analytics/windows/repttstlform.h"
#include "plat/test_env.h"
#include "plat/test_pump.h"
#include "plat/test_screen.h"
#include "plat/test_vcl.h"
#include "views/report.h"
#include "win/user.h"
#include "../tests/support/tstlworld.h"

namespace {

[[maybe_unused]] auto* const kTboardBenchEnv = plat::test::installEnv();
int g_tboardBenchRounds = 30;

double TbNowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

double TbPercentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())))];
}

class TbMain : public vcl::TForm, public PageMainWindow {
public:
    TbMain(int w, int h) : vcl::TForm(nullptr) {
        SetFormStyle(vcl::fsMDIForm);
        SetBorderStyle(vcl::bsNone);
        SetBounds(0, 0, w, h);
        SetVisible(true);
    }
    const char* ClassName() const override { return "TMFrame"; }
    win::HWND MainHandle() override { return Handle(); }
    void ShowToolGroup(int, bool) override {}
    int32_t SetOrderContract(const STKPTR&, int, void*) override { return 1; }
    void ReleasePeriodButtons() override {}
    void PressCycleButton(CycleButton) override {}
    void ShowLineTools(bool) override {}
    bool AutoSavePage() override { return false; }
    void ActivateMainWindow() override {}
};

// 200 strikes: the chain's rows again and again under new strikes.
void TbWiden(TStlBoard& b, int strikes) {
    std::vector<TStlStk> rows;
    for (const auto& [k, s] : b.RowMap) rows.push_back(s);
    b.RowMap.clear();
    b.StrikeList.clear();
    for (int i = 0; i < strikes; ++i) {
        const int32_t k = 30000 + 100 * i;
        b.RowMap[k] = rows[size_t(i) % rows.size()];
        b.StrikeList.push_back(k);
    }
}

TEST(TboardBench, Figures) {
    plat::test::resetVcl();
    tstlworld::World w;
    BoardServices() = ReportServices{};
    BoardServices().infoClientExists = [] { return true; };
    RegisterOptionViews();
    auto* main = new TbMain(1920, 1080);
    vcl::Application->SetMainForm(main);
    SetPageMainWindow(main);
    auto* page = new TMultiViewMain(main, 1, nullptr);
    plat::test::pumpUntilIdle();
    VIEW_ATTR_15 a(VIEW_ATTR_15::Zero{});
    a.kind = kViewOptionBoard;
    a.contract = StkRaw::From(tstlworld::World::Stk(2000, "cu1707"));
    auto* b = dynamic_cast<TReportTStl*>(page->ReplaceView(page->panes[0], a, 0, 1, 1));
    ASSERT_NE(b, nullptr);
    plat::test::pumpUntilIdle();
    if (!b->Board().Activated) {
        b->started = 1;
        b->Activate();
    }
    plat::test::pumpUntilIdle();
    TStlBoard& board = b->Board();
    TbWiden(board, 200);
    b->RefreshAll();
    plat::test::pumpUntilIdle();

    // 1. Full repaint.
    std::vector<double> full;
    for (int r = 0; r < g_tboardBenchRounds; ++r) {
        const double t0 = TbNowMs();
        for (zqctl::TMsgDrawGrid* g : {b->DrawGrid1, b->DrawMidGrid1, b->DrawGrid2}) {
            g->Invalidate();
            win::UpdateWindow(g->Handle());
        }
        full.push_back(TbNowMs() - t0);
    }
    // 2. A pushed quote of a shown option to its repainted row.
    const TStlStk* shown = board.RowAt(3);
    std::vector<double> pushed;
    if (shown) {
        const STKPTR c = TStlEntryContract(shown->Call);
        for (int r = 0; r < g_tboardBenchRounds * 10; ++r) {
            const double t0 = TbNowMs();
            b->UpdateQuote(0, c, 0, 0x10);
            win::UpdateWindow(b->DrawGrid1->Handle());
            pushed.push_back(TbNowMs() - t0);
        }
    }
    // 3. A 200-row reply of field 6 (last price) read and ordered.
    std::string bytes;
    for (const int32_t k : board.StrikeList) {
        const STKPTR c = TStlEntryContract(board.RowMap[k].Call);
        const uint16_t id = GetMarketId(c.marketIndex), contract = c.contractIndex;
        const int32_t price = 100 + (k * 7919) % 5000;
        bytes.append(reinterpret_cast<const char*>(&id), 2).append(reinterpret_cast<const char*>(&contract), 2);
        bytes.append(reinterpret_cast<const char*>(&price), 4).append(4, '\0');
    }
    w.WriteReply(41, bytes);
    std::vector<double> reply;
    for (int r = 0; r < g_tboardBenchRounds; ++r) {
        board.AppliedSortFieldId = 6;
        board.AppliedSortSide = 0;
        board.AppliedSortDescending = uint8_t(r & 1);
        const double t0 = TbNowMs();
        board.ReadSortReply(SortResultPath(41));
        board.FinishSort();
        reply.push_back(TbNowMs() - t0);
    }
    // 4. A screener evaluation of 10,000 candidates.
    OptionScreener s;
    // The three tests active; every candidate reaches the premium rate.
    s.criteria.volumeRatio = -1;
    s.criteria.oiRatio = -1;
    s.criteria.valueMode = 2;
    s.criteria.premiumLimit = 1e6f;
    const std::vector<STKPTR> options = CalcCenter::GetInstance()->GetOptions()->GetOptionsOf(
        tstlworld::World::Stk(2000, "cu1707"));
    ASSERT_FALSE(options.empty());
    // Quotes for the tests to read: the underlying and every option traded.
    if (REALDATA* u = GetRealRecord(tstlworld::World::Stk(2000, "cu1707"))) u->lastPrice = 46000, u->volume = 100;
    for (const STKPTR& o : options)
        if (REALDATA* q = GetRealRecord(o)) q->lastPrice = 800, q->volume = 10, q->openInterest = 20;
    std::vector<STKPTR>& list = s.candidateMap[tstlworld::World::Stk(2000, "cu1707")];
    for (int i = 0; i < 10000; ++i) list.push_back(options[size_t(i) % options.size()]);
    std::vector<double> screen;
    for (int r = 0; r < g_tboardBenchRounds; ++r) {
        s.resultList.clear();
        const double t0 = TbNowMs();
        s.EvaluateCandidates();
        screen.push_back(TbNowMs() - t0);
    }
    std::printf("T-board 200 strikes x 11 columns at 1920x1080: full repaint median %.2f ms (target < 16)\n",
                TbPercentile(full, 50));
    std::printf("pushed quote to its repainted row: p50 %.3f ms, p99 %.3f ms (target p99 < 2) over %zu quotes\n",
                TbPercentile(pushed, 50), TbPercentile(pushed, 99), pushed.size());
    std::printf("200-row server reply read and ordered: median %.3f ms (target < 5)\n", TbPercentile(reply, 50));
    std::printf("screener evaluation of 10,000 candidates: median %.3f ms (target < 50), %zu kept\n",
                TbPercentile(screen, 50), s.resultList.size());
    win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
    delete page;
    plat::test::pumpUntilIdle();
    SetPageMainWindow(nullptr);
    vcl::Application->SetMainForm(nullptr);
    delete main;
    BoardServices() = ReportServices{};
    ClearViewKinds();
    TStlBoard::FreeColumnStore();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--rounds") == 0) g_tboardBenchRounds = std::max(1, std::atoi(argv[i + 1]));
    return RUN_ALL_TESTS();
}
