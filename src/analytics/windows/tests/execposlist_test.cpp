// The exercisable-options list over the simulator's option world: which positions get a row,
// the texts of the fourteen columns, refreshes by pushed quotes of the option and of its
// underlying (a quote without a trade priced from its previous close), and the dialog's list.
#include "analytics/windows/execposlistform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "analytics/optionscalculator.h"
#include "marketdata/marketclock.h"
#include "orderentry/orderentry.h"
#include "plat/test_pump.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "support/tstlworld.h"
#include "trade/tradefacade.h"
#include "trade/tradesession.h"

namespace {

STKPTR Stk(uint16_t market, const char* ext) { return tstlworld::World::Stk(market, ext); }
TradeHandle H(const STKPTR& k) { return TradeHandle{k.marketIndex, k.categoryIndex, k.contractIndex}; }

// A position as the broker's records fill the store: code, direction, part, volume, frozen,
// open and position averages.
InvestorPosition_Lite Pos(const char* code, char dir, uint8_t part, int volume, int frozen, double open,
                          double holding, char hedge = '1') {
    InvestorPosition_Lite p{};
    CopyField(p.InstrumentID, code);
    p.PosiDirection = dir;
    p.HedgeFlag = hedge;
    p.Part = part;
    p.Volume = volume;
    p.FrozenVolume = frozen;
    p.OpenPrice = open;
    p.HoldingPrice = holding;
    std::string ext = code;
    for (char& ch : ext) ch = static_cast<char>(ch == 'U' ? 'u' : ch == 'C' && &ch == &ext[0] ? 'c' : ch);
    p.Handle = H(Stk(2001, ext.c_str()));
    return p;
}

class ExecPosListTest : public ::testing::Test {
protected:
    tstlworld::World w;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    STKPTR cu = Stk(2000, "cu1707"), c46 = Stk(2001, "cu1707C46000"), p46 = Stk(2001, "cu1707P46000");

    void SetUp() override {
        // The clock 2017-06-20 10:00, the world's trading day 2017-06-21: cu1707's options (American, to 2017-06-26) may be
        // exercised, cu1708's (European, on 2017-07-25) may not.
        for (uint16_t id : {2000, 2001}) FindMarket(FindMarketIndex(id))->clock.Set(2017, 6, 20, 10, 0, 0);
        Real(cu)->lastPrice = 46500;
        REALDATA* q = Real(c46);
        q->lastPrice = 0, q->prevSettlement = 600, q->prevClose = 550;
        // Trade contracts (all but cu1707C50000), multiplier 5.
        const char* codes[] = {"cu1707C46000", "cu1707P46000", "cu1707C47000", "cu1708C46000", "cu1707C51000"};
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo) * 5));
        std::memset(session.contracts, 0, sizeof(CContractInfo) * 5);
        for (int i = 0; i < 5; ++i) {
            CopyField(session.contracts[i].InstrumentID, codes[i]);
            session.contracts[i].Multiplier = 5;
            session.contracts[i].Handle = H(Stk(2001, codes[i]));
        }
        session.contractCount = 5;
    }
    REALDATA* Real(const STKPTR& k) { return GetRealRecord(k); }
    void Fill() {
        session.positions.Add(Pos("CU1707C46000", '2', 2, 3, 0, 500, 520));  // 0: a row (code case ignored)
        session.positions.Add(Pos("cu1707P46000", '3', 1, 2, 0, 300, 300));  // 1: short, none
        session.positions.Add(Pos("cu1707C47000", '2', 1, 4, 4, 200, 200));  // 2: all frozen, none
        session.positions.Add(Pos("cu1708C46000", '2', 1, 1, 0, 800, 800));  // 3: not today, none
        session.positions.Add(Pos("cu1707C50000", '2', 1, 2, 1, 10, 10, '3'));  // 4: no trade contract
        session.positions.Add(Pos("cu1707C51000", '2', 0, 1, 0, 20, 0, '2'));  // 5: OTM, no average
    }
};

TEST_F(ExecPosListTest, OnlyLongFreeOptionsExercisableTodayGetRowsWithTheirColumns) {
    Fill();
    EXPECT_TRUE(IsPositionExercisable(&session.positions[0]));
    EXPECT_FALSE(IsPositionExercisable(&session.positions[1]));
    EXPECT_FALSE(IsPositionExercisable(&session.positions[2]));
    EXPECT_FALSE(IsPositionExercisable(&session.positions[3]));
    EXPECT_FALSE(IsPositionExercisable(nullptr));
    ExecPosRows rows(session);
    rows.Build();
    ASSERT_EQ(rows.Rows().size(), 3u);
    const auto& a = rows.Rows()[0].cells;
    EXPECT_EQ(rows.Rows()[0].position, 0);
    const std::array<std::string, kExecPosColumns> wantA = {
        "CU1707C46000", "买　", "今仓", "3", "3", "500", "520",
        // Last price 0: the previous settlement 600; (600 - 500) x 3 x 5, (600 - 520) x 3 x 5.
        "1500", "1200", "投机", "美式", "20170626", "5",
        // 3 x (46500 - 46000).
        "1500"};
    const CDateTime td = GetTradingDay(*FindMarket(c46.marketIndex));
    EXPECT_EQ(td.month * 100 + td.day, 621);
    EXPECT_EQ(a, wantA);
    // No trade contract: columns 5 to 8 empty, the rest still there.
    const auto& b = rows.Rows()[1].cells;
    EXPECT_EQ(rows.Rows()[1].position, 4);
    EXPECT_EQ(b[2], "昨仓");
    EXPECT_EQ(b[4], "1");
    for (int c = 5; c <= 8; ++c) EXPECT_EQ(b[c], "") << c;
    EXPECT_EQ(b[9], "保值");
    EXPECT_EQ(b[10], "美式");
    EXPECT_EQ(b[13], "-7000");
    // Out of the money, no position average: negative value, columns 6 and 8 empty.
    const auto& c = rows.Rows()[2].cells;
    EXPECT_EQ(c[2], "-");
    EXPECT_EQ(c[6], "");
    EXPECT_EQ(c[8], "");
    EXPECT_EQ(c[9], "套利");
    EXPECT_EQ(c[13], "-4500");
    EXPECT_EQ(ExecPosRows::ExerciseStyleText(2), std::string("百慕大"));
    EXPECT_EQ(ExecPosRows::ExerciseStyleText(7), std::string(""));
}

TEST_F(ExecPosListTest, RefreshesPriceFromTheCloseAndTheUnderlyingRewritesOnlyTheValue) {
    Fill();
    ExecPosRows rows(session);
    rows.Build();
    const auto built = rows.Rows()[0].cells;
    // Built from the settlement 600; a pushed quote without a trade prices from its previous
    // close 550: (550 - 500) x 3 x 5, (550 - 520) x 3 x 5; nothing else moves.
    REALDATA q = *Real(c46);
    EXPECT_TRUE(rows.Update(c46, q));
    EXPECT_EQ(rows.Rows()[0].cells[7], "750");
    EXPECT_EQ(rows.Rows()[0].cells[8], "450");
    for (int c = 0; c < kExecPosColumns; ++c)
        if (c != 7 && c != 8) EXPECT_EQ(rows.Rows()[0].cells[c], built[c]) << c;
    // The no-value marker as the last price is no price: the close again.
    q.lastPrice = static_cast<int32_t>(0x80000000u);
    EXPECT_FALSE(rows.Update(c46, q));
    EXPECT_EQ(rows.Rows()[0].cells[7], "750");
    // A trade at 700: (700 - 500) x 15, (700 - 520) x 15.
    q.lastPrice = 700;
    EXPECT_TRUE(rows.Update(c46, q));
    EXPECT_EQ(rows.Rows()[0].cells[7], "3000");
    EXPECT_EQ(rows.Rows()[0].cells[8], "2700");
    // No last price and no previous close (a settlement alone does not price a refresh): both
    // empty.
    q.lastPrice = 0, q.prevClose = 0;
    rows.Update(c46, q);
    EXPECT_EQ(rows.Rows()[0].cells[7], "");
    // The underlying at 47000: only the values move.
    const auto before = rows.Rows();
    Real(cu)->lastPrice = 47000;
    EXPECT_TRUE(rows.Update(cu, *Real(cu)));
    EXPECT_EQ(rows.Rows()[0].cells[13], "3000");
    EXPECT_EQ(rows.Rows()[2].cells[13], "-4000");
    for (size_t r = 0; r < before.size(); ++r)
        for (int c = 0; c < 13; ++c) EXPECT_EQ(rows.Rows()[r].cells[c], before[r].cells[c]) << r << "," << c;
    // Neither an exercisable option nor an underlying: nothing.
    const auto now = rows.Rows();
    EXPECT_FALSE(rows.Update(Stk(2001, "cu1708C46000"), *Real(cu)));
    EXPECT_EQ(rows.Rows()[0].cells, now[0].cells);
    // A position average of 0 stays empty after a refresh of its own option.
    REALDATA q51 = *Real(Stk(2001, "cu1707C51000"));
    q51.lastPrice = 30;
    rows.Update(Stk(2001, "cu1707C51000"), q51);
    EXPECT_EQ(rows.Rows()[2].cells[7], "50");
    EXPECT_EQ(rows.Rows()[2].cells[8], "");
}

TEST_F(ExecPosListTest, TheDialogListsTheRowsWithTheirPositionsAndCloses) {
    Fill();
    auto* dlg = new TExecPosListDlg(nullptr, session);
    EXPECT_EQ(std::string(dlg->Caption()), kExecPosCaption);
    EXPECT_EQ(dlg->ClientWidth(), 761);
    ASSERT_EQ(dlg->XPListView6->Columns()->Count(), kExecPosColumns);
    EXPECT_EQ(dlg->XPListView6->Column(6)->Width(), 0);
    dlg->Show();
    plat::test::vclPump();
    vcl::TListItems* items = dlg->XPListView6->Items();
    ASSERT_EQ(items->Count(), 3);
    EXPECT_EQ(std::string(items->Item(1)->Caption()), "cu1707C50000");
    EXPECT_EQ(items->Item(1)->Data, 4);
    EXPECT_EQ(std::string(items->Item(0)->SubItems()->Strings(12)), "1500");
    Real(cu)->lastPrice = 47000;
    dlg->UpdateRows(cu, Real(cu));
    EXPECT_EQ(std::string(items->Item(0)->SubItems()->Strings(12)), "3000");
    dlg->XPListView6->Repaint();
    plat::test::vclPump();
    dlg->XPButton1Click(nullptr);
    EXPECT_EQ(dlg->ModalResult, vcl::mrCancel);
    delete dlg;
}

}  // namespace
