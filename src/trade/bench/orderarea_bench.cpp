// Benchmark (not a test) of the order area over the in-process library, with a shown quick
// panel "疾风令下单" (kind 1, docked) in the panel manager: a board click loading a contract
// into the order entry until the panel shows it with its side prices painted on the big
// buttons; a pushed quote until the buttons are repainted; a click on 买入 until the order
// reaches the library's OrderInsert, once for one part and once for a three-part automatic
// split; the check list filled from 1,000 condition orders. Prints median and p99 in ms.
// Run by hand (not part of the test suite): trade_orderarea_bench.
#include <gtest/gtest.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "controls/xpcheckbox.h"
#include "controls/xpeditex.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/zorqorderpanel.h"
#include "plat/test_env.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "public/configure.h"
#include "support/panel_fixture.h"
#include "trade/traderapi.h"
#include "win/user.h"

namespace {

static auto* const kOabEnv = plat::test::installEnv();

double OabNow() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int gOabInserts = 0;

int OabInsert(const char*, const void*, double, int, char, char, char, char, char* ref, char*) {
    std::snprintf(ref, 16, "%d", 100 + ++gOabInserts);
    return 0;
}

void OabPrint(const char* what, std::vector<double> ms, double target) {
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    std::printf("%-58s median %8.3f ms  p99 %8.3f ms  (target under %g ms, %zu runs)\n", what, median, p99, target,
                ms.size());
}

struct OabBench : tradetest::PanelFixture {
    TZorqOrderPanel* panel = nullptr;
    ZqOrderInsert saved = nullptr;

    OabBench() {
        saved = GetTraderApi().OrderInsert;
        GetTraderApi().OrderInsert = OabInsert;
        ConfigureMgr::GetInstance()->WriteInt(11, "Config", "ExpressOrder", 1);
        Quote(kRb, 3500, 3499, 3501);
        Quote(kCu, 45520, 45510, 45530);
        mainForm->Show();
        panel = new TZorqOrderPanel(mainForm, 2);
        panel->ResetInputs();
        panel->SetBounds(0, 0, 330, 204);
        panel->Show();
        panel->SetShown(true);
        plat::test::vclPump(50);
    }
    ~OabBench() {
        GetTraderApi().OrderInsert = saved;
        plat::test::vclPump(50);
    }
    // The big buttons painted now.
    void Paint() {
        win::UpdateWindow(panel->XPButton2->Handle());
        win::UpdateWindow(panel->XPButton6->Handle());
    }
};

}  // namespace

TEST(OrderAreaBench, Figures) {
    (void)kOabEnv;
    OabBench b;
    const int runs = 400;
    {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const TradeHandle h = i % 2 ? tradetest::PanelFixture::kRb : tradetest::PanelFixture::kCu;
            const double t0 = OabNow();
            b.entry->contractLoader.SetOrderContract(h, true, false);
            b.Paint();
            ms.push_back(OabNow() - t0);
            ASSERT_TRUE(SameHandle(b.panel->contract, h) && b.panel->GetSidePrice('0') != 0)
                << "the panel did not follow the board click";
        }
        OabPrint("board click to the quick panel with both side prices", ms, 10);
    }
    {
        b.entry->contractLoader.SetOrderContract(tradetest::PanelFixture::kRb, false, false);
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            b.Quote(tradetest::PanelFixture::kRb, 3500 + i % 7, 3499 + i % 7, 3501 + i % 7);
            const double t0 = OabNow();
            b.entry->panels.BroadcastQuote(tradetest::PanelFixture::kRb, b.real[0]);
            b.Paint();
            ms.push_back(OabNow() - t0);
        }
        OabPrint("pushed quote to repainted button captions", ms, 2);
    }
    {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const int before = gOabInserts;
            const double t0 = OabNow();
            b.panel->BuySellButtonClick(b.panel->XPButton2);
            ms.push_back(OabNow() - t0);
            ASSERT_EQ(gOabInserts, before + 1) << "one click, one order";
            b.session.orders.RemoveAll();
        }
        OabPrint("click on the buy button to OrderInsert (one part)", ms, 5);
    }
    const auto savedToday = GetTraderApi().ProcessCloseToday;
    {
        // Short rb2505: one lot of earlier days, one of today; three lots bought in automatic
        // mode close today, close and open one each.
        GetTraderApi().ProcessCloseToday = [](const void*) { return 1; };
        b.AddPosition(tradetest::PanelFixture::kRb, '3', '1', 1, 1, 0, 3400);
        b.AddPosition(tradetest::PanelFixture::kRb, '3', '1', 2, 1, 0, 3400);
        b.panel->XPCheckBox3->SetChecked(true);
        b.panel->XPCheckBox3Click();
        b.panel->RefreshPriceAndVolume();
        std::vector<double> ms;
        int parts = 0;
        for (int i = 0; i < runs; ++i) {
            b.panel->XPEditVol->SetText("3");
            const int before = gOabInserts;
            const double t0 = OabNow();
            b.panel->BuySellButtonClick(b.panel->XPButton2);
            ms.push_back(OabNow() - t0);
            parts = gOabInserts - before;
            b.session.orders.RemoveAll();
        }
        char what[96];
        std::snprintf(what, sizeof what, "click on the buy button to OrderInsert (split, %d parts)", parts);
        OabPrint(what, ms, 5);
        b.panel->XPCheckBox3->SetChecked(false);
        b.panel->XPCheckBox3Click();
        GetTraderApi().ProcessCloseToday = savedToday;
    }
    {
        for (int i = 0; i < 1000; ++i) {
            ConditionOrder o;
            std::memset(&o.saved, 0, sizeof o.saved);
            std::memcpy(o.saved.Code, "rb2505", 6);
            o.saved.Direction = i % 2 ? '1' : '0';
            o.saved.Offset = '0';
            o.saved.Hedge = '1';
            o.saved.Consecutive = 1;
            o.saved.PriceKind = 1;
            o.saved.Volume = 1 + i % 5;
            o.saved.Trigger = 3000 + i;
            o.saved.CancelSeconds = -1;
            o.Contract = tradetest::PanelFixture::kRb;
            o.resolved = true;
            b.entry->conditions.orders.push_back(o);
        }
        b.entry->checkList.decimalsOf = [](TradeHandle) { return 0; };
        std::vector<double> ms;
        for (int i = 0; i < 50; ++i) {
            const double t0 = OabNow();
            b.entry->checkList.Fill();
            ms.push_back(OabNow() - t0);
        }
        ASSERT_GE(b.entry->checkList.Rows().size(), 1000u);
        OabPrint("FillCheckList with 1,000 condition orders", ms, 30);
        b.entry->conditions.orders.clear();
        b.entry->checkList.Clear();
    }
}
