// The order panels' inputs: a contract's name and quote records as the push client stores
// them (pushed bytes) under the mouse panel's price ladder: laid out, centred, painted off
// screen cell by cell, and asked for the rows of prices.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "entries.h"
#include "orderentry/orderentry.h"
#include "orderpanels/forms/mouseorderpanel.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/traderrecords.h"
#include "trade/tradesession.h"
#include "vcl/forms.h"
#include "win/gdi.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

constexpr TradeHandle kFuzzOpRb{1, 2, 7};

void FuzzOpPump() {
    win::MSG m;
    for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
}

}  // namespace

// Bytes: the tick (8, a double), the name record (55), the quote record (270), then pairs of
// prices (8 each) asked for their rows; the last quote's record is pushed again after them.
void FuzzLadderQuote(const uint8_t* data, size_t size) {
    Reader in(data, size);
    double tick = 0;
    const uint8_t* part = nullptr;
    if (in.take(sizeof tick, &part) == sizeof tick) std::memcpy(&tick, part, sizeof tick);
    IDS ids{};
    REALDATA real{};
    size_t n = in.take(sizeof ids, &part);
    std::memcpy(&ids, part, n);
    ids.code[sizeof ids.code - 1] = 0;
    ids.name[sizeof ids.name - 1] = 0;
    n = in.take(sizeof real, &part);
    std::memcpy(&real, part, n);
    {
        tradetest::FakeLibrary lib;
        tradetest::FakeHooks hooks;
        TradeWindowFacade window;
        TradeSession session{hooks, window};
        session.SetAccountFromLibrary();
        session.loginStep = 12;
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
        std::memset(session.contracts, 0, sizeof(CContractInfo));
        CopyField(session.contracts[0].ExchangeID, "SHFE");
        CopyField(session.contracts[0].InstrumentID, "rb2505");
        session.contracts[0].PriceTick = tick;
        session.contracts[0].Multiplier = 10;
        session.contracts[0].DefVol = 1;
        session.contracts[0].Handle = kFuzzOpRb;
        session.contractCount = 1;
        {
            OrderEntry entry(session, hooks, window, [] { return static_cast<uint8_t>(0); });
            entry.queries.nameRecord = [&ids](TradeHandle h) -> const IDS* {
                return SameHandle(h, kFuzzOpRb) ? &ids : nullptr;
            };
            entry.queries.realtimeRecord = [&real](TradeHandle h) -> const REALDATA* {
                return SameHandle(h, kFuzzOpRb) ? &real : nullptr;
            };
            entry.panels.box = [](const std::string&, const char*, unsigned) { return win::IDCANCEL; };
            auto* form = new vcl::TForm(nullptr);
            form->SetBounds(0, 0, 400, 300);
            auto* panel = new TMouseOrderPanel(form, 1);
            panel->ResetInputs();
            panel->FollowContract(kFuzzOpRb, false);
            entry.panels.BroadcastQuote(kFuzzOpRb, real);
            const int rows = panel->MsgDrawGrid1->RowCount();
            if (rows < 1 || rows > 100000 + TMouseOrderPanel::kFixedRows) __builtin_trap();
            // An off-screen paint of the rows around the top row.
            win::HDC screen = win::GetDC(nullptr);
            win::HDC dc = win::CreateCompatibleDC(screen);
            win::HBITMAP bmp = win::CreateCompatibleBitmap(screen, 534, 60);
            win::HGDIOBJ old = win::SelectObject(dc, bmp);
            const int top = panel->MsgDrawGrid1->TopRow();
            for (int r : {0, 1, top, top + 1, rows - 1})
                for (int c = 0; c < 7; ++c) panel->PaintCell(dc, c, r, win::RECT{0, 0, 138, 20});
            win::SelectObject(dc, old);
            win::DeleteObject(bmp);
            win::DeleteDC(dc);
            win::ReleaseDC(nullptr, screen);
            for (int i = 0; i < 16 && in.left() >= 8; ++i) {
                double price = 0;
                if (in.take(sizeof price, &part) == sizeof price) std::memcpy(&price, part, sizeof price);
                const int row = panel->RowOfPrice(price);
                if (row < 0 || row >= panel->MsgDrawGrid1->RowCount()) __builtin_trap();
                const double back = panel->PriceOfRow(row);
                if (!std::isfinite(back)) __builtin_trap();
                panel->CentreOnPrice(price);
            }
            entry.panels.BroadcastQuote(kFuzzOpRb, real);
            panel->Free();
            form->Free();
            FuzzOpPump();
        }
        FuzzOpPump();
        session.EndSession();
        session.FreeContractTable();
    }
}

}  // namespace zqfuzz
