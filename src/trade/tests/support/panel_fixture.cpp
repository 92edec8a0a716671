/*
 * Builds a session that looks logged in without running the login replies, then puts an OrderEntry
 * on top of it. Index 0 is rb and index 1 is cu throughout: the contract table, ids and real share
 * that order, and PfIndex maps a handle to it. The entry's queries return pointers into the
 * fixture, so what a test changes through Quote or directly in ids is seen at the next lookup.
 * Teardown runs from the form to the entry to the session's data.
 */
#include "support/panel_fixture.h"

#include <cstring>

#include "plat/test_vcl.h"
#include "public/guardedheap.h"

namespace tradetest {

namespace {
// Gives -1 for other handles; the queries turn that into a null record, Quote ignores it and
// AddPosition leaves the code empty.
int PfIndex(TradeHandle h) {
    if (SameHandle(h, PanelFixture::kRb)) return 0;
    if (SameHandle(h, PanelFixture::kCu)) return 1;
    return -1;
}
}  // namespace

PanelFixture::PanelFixture() {
    Account();
    session.loginStep = 12;
    // Taken from the guarded heap because the destructor releases it through the session's
    // FreeContractTable.
    session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(2 * sizeof(CContractInfo)));
    std::memset(session.contracts, 0, 2 * sizeof(CContractInfo));
    const char* codes[2] = {"rb2505", "cu1707"};
    const TradeHandle handles[2] = {kRb, kCu};
    for (int i = 0; i < 2; ++i) {
        CContractInfo& c = session.contracts[i];
        CopyField(c.ExchangeID, "SHFE");
        CopyField(c.InstrumentID, codes[i]);
        // The two contracts differ in both values, so mixing them up shows: one tick on one lot is
        // worth 1 x 10 = 10 for rb and 10 x 5 = 50 for cu.
        c.PriceTick = i == 0 ? 1 : 10;
        c.Multiplier = i == 0 ? 10 : 5;
        c.DefVol = 1;
        c.DefCloseVol = 0;
        c.Handle = handles[i];
        ids[i].decimals = 0;
        std::strcpy(ids[i].code, codes[i]);
        std::strcpy(ids[i].name, i == 0 ? "螺纹2505" : "沪铜1707");
        // Must agree with the factor 1000 that Quote applies to prices.
        ids[i].priceScale = 1000;
    }
    session.contractCount = 2;
    // The rights are read through a callback, so a test may change them after construction.
    entry = std::make_unique<OrderEntry>(session, hooks, window, [this] { return rights; });
    entry->queries.nameRecord = [this](TradeHandle h) -> const IDS* {
        const int i = PfIndex(h);
        return i < 0 ? nullptr : &ids[i];
    };
    entry->queries.realtimeRecord = [this](TradeHandle h) -> const REALDATA* {
        const int i = PfIndex(h);
        return i < 0 ? nullptr : &real[i];
    };
    entry->queries.extNameRecord = [](TradeHandle h) -> const EXTNAME* {
        // Static, so the returned pointers stay valid after the call.
        static const EXTNAME kRbExt{"rb2505"}, kCuExt{"cu1707"};
        const int i = PfIndex(h);
        return i == 0 ? &kRbExt : i == 1 ? &kCuExt : nullptr;
    };
    // Neither "rb" nor "cu" passes, only the exact text "IF".
    entry->queries.allowsArbitrage = [](const std::string& letters) { return letters == "IF"; };
    mainForm = new vcl::TForm(nullptr);
    mainForm->SetBounds(0, 0, 800, 600);
    entry->panels.mainWindow = mainForm->Handle();
}

PanelFixture::~PanelFixture() {
    // The panels go before the manager.
    mainForm->Free();
    // Lets messages still pending after the form's release run while entry exists.
    plat::test::vclPump(200);
    // The entry holds references to session and hooks, so it goes before the session's tables are
    // emptied. The base destructor ends the session afterwards.
    entry.reset();
    session.orders.RemoveAll();
    session.positions.RemoveAll();
    session.FreeContractTable();
}

void PanelFixture::Quote(TradeHandle h, double last, double bid, double ask) {
    const int i = PfIndex(h);
    if (i < 0) return;
    // Prices are stored as whole thousandths: 3500.5 becomes 3500500, and the cast drops anything
    // finer.
    real[i].lastPrice = static_cast<int32_t>(last * 1000);
    real[i].prevClose = static_cast<int32_t>(last * 1000);
    real[i].bid[0].price = static_cast<int32_t>(bid * 1000);
    real[i].ask[0].price = static_cast<int32_t>(ask * 1000);
}

InvestorPosition_Lite& PanelFixture::AddPosition(TradeHandle h, char dir, char hedge, int part, int volume, int frozen,
                                                 double price) {
    InvestorPosition_Lite p{};
    p.Handle = h;
    const int i = PfIndex(h);
    if (i >= 0) CopyField(p.InstrumentID, session.contracts[i].InstrumentID);
    p.PosiDirection = dir;
    p.HedgeFlag = hedge;
    p.Part = static_cast<uint8_t>(part);
    p.Volume = volume;
    p.FrozenVolume = frozen;
    p.OpenPrice = price;
    const int at = session.positions.Add(p);
    // Read back through the index from Add, so the caller can edit the stored position and not the
    // local copy.
    return session.positions[at];
}

}  // namespace tradetest
