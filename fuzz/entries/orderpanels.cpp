// The order panels' inputs: a contract's name and quote records as the push client stores
// them (pushed bytes) under the mouse panel's price ladder: laid out, centred, painted off
// screen cell by cell, and asked for the rows of prices; and the chart marks over order and
// position records of the stores, or over a companion's datagrams of the local link.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "network/locallink.h"
#include "plat/font_source.h"
#include "plat/test_net.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "orderentry/chartmarks.h"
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
    // Fixed glyph metrics: the paint measures no system font (whose library keeps its cache).
    plat::SetFontSource(plat::FontSourceKind::FixedMetrics);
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
            if (rows > TMouseOrderPanel::kFixedRows) Reached();  // a ladder of the quote's prices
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

namespace {

// The question of a chart of rb2505 (shortened "rb505") and the checks of its answer.
void FuzzCmAsk(const TradeSession* session, int positionCapacity, size_t orderCapacity, bool fromLink) {
    LocalPositionRecord marks[17];
    std::vector<LocalOrderRecord> orders;
    const int n = GetChartOrderMarks(session, "rb2505", "rb505", marks, positionCapacity, &orders, orderCapacity,
                                     STKPTR(kFuzzOpRb.market, kFuzzOpRb.category, kFuzzOpRb.contract));
    if (n < 0 || n > positionCapacity || orders.size() > orderCapacity) __builtin_trap();
    if (n > 0 || !orders.empty()) Reached();
    for (const LocalOrderRecord& r : orders)
        if (fromLink ? r.senderIndex != -1 : r.senderIndex < 0) __builtin_trap();
}

void FuzzCmPump() {
    win::MSG m;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
}

}  // namespace

// Bytes: a mode byte (bit 0: logged out, the local link answers), the position capacity (0 to
// 16) and the order capacity (16 bits). Logged in: a count of position records (at most 64)
// and of order records (at most 255), then the records' bytes as the stores hold them.
// Logged out: datagrams of the linked companion (a 16-bit length and the bytes each), after
// its login; a second login is the sync point.
void FuzzChartMarks(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const bool loggedOut = in.u8() & 1;
    const int positionCapacity = in.u8() % 17;
    const size_t orderCapacity = in.u16();
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
    std::memset(session.contracts, 0, sizeof(CContractInfo));
    CopyField(session.contracts[0].ExchangeID, "SHFE");
    CopyField(session.contracts[0].InstrumentID, "rb505");
    session.contracts[0].Multiplier = 10;
    session.contracts[0].Handle = kFuzzOpRb;
    session.contractCount = 1;
    if (!loggedOut) {
        session.loginStep = 12;
        const int positions = in.u8() % 65;
        const int orders = in.u8();
        const uint8_t* part = nullptr;
        for (int i = 0; i < positions && in.left() > 0; ++i) {
            InvestorPosition_Lite p{};
            const size_t n = in.take(offsetof(InvestorPosition_Lite, Stops), &part);
            std::memcpy(&p, part, n);
            p.Stops = nullptr;
            const size_t h = in.take(sizeof p.Handle, &part);
            std::memcpy(&p.Handle, part, h);
            session.positions.Add(p);
        }
        for (int i = 0; i < orders && in.left() > 0; ++i) {
            CZorqOrderField o{};
            const size_t n = in.take(sizeof o, &part);
            std::memcpy(&o, part, n);
            session.orders.Add(o);
        }
        FuzzCmAsk(&session, positionCapacity, orderCapacity, false);
        session.orders.RemoveAll();
        session.positions.RemoveAll();
    } else {
        PrepareNetwork();
        const uint16_t port = LinkPort();
        ConfigureMgr::GetInstance()->WriteInt(7, "Parameter", "Linkport", port);
        std::vector<plat::test::SpyMessage> log;
        auto spy = std::make_unique<plat::test::MessageSpy>(log, [](const plat::test::SpyMessage& m) {
            if (m.msg == UM_LOCAL_LINK && m.wParam == kLocalLinkCode) LocalLinkCodeNotice::Take(m.wParam, m.lParam).reset();
        });
        SetLocalLinkWindow(spy->hwnd());
        if (StartLocalLink()) {
            for (int i = 0; i < 400 && !GetLocalLinkStatus().listening; ++i) win::Sleep(5);
            uint16_t own = 0;
            const win::SOCKET s = plat::test::udpLoopback(&own);
            const win::sockaddr_in to = plat::test::loopbackAddress(port);
            auto send = [&](const uint8_t* b, size_t n) {
                win::sendto(s, reinterpret_cast<const char*>(b), static_cast<int>(n), 0,
                            reinterpret_cast<const win::sockaddr*>(&to), sizeof to);
            };
            auto answer = [&]() {
                if (!plat::test::waitReadable(s, 2000)) return std::string();
                char buffer[2048];
                const int n = win::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
                return n >= 4 ? std::string(buffer, 4) : std::string();
            };
            const uint8_t login[8] = {'L', 'O', 'G', '|', 7, 0, 0, 0};
            send(login, sizeof login);
            answer();
            for (int count = 0; in.left() >= 2 && count < 64; ++count) {
                const uint8_t* p = nullptr;
                const size_t n = in.take(in.u16() % 2048, &p);
                send(p, n);
            }
            send(login, sizeof login);
            for (int k = 0; k < 64; ++k) {
                const std::string tag = answer();
                if (tag.empty() || tag == "ACP|" || tag == "ERR|") break;
            }
            FuzzCmPump();
            FuzzCmAsk(&session, positionCapacity, orderCapacity, true);
            FuzzCmAsk(nullptr, positionCapacity, orderCapacity, true);
            win::closesocket(s);
        }
        StopLocalLink();
        FuzzCmPump();
        SetLocalLinkWindow(nullptr);
        spy.reset();
    }
    session.FreeContractTable();
}

}  // namespace zqfuzz
