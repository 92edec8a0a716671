// The trade window's lists: trader replies (positions, trades, orders, maximum volumes and the
// order and trade returns) through the session's dispatcher into the stores, the lists and a
// classic order panel, then every refill, an export to memory and a draw of the rows.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "controls/xplistview.h"
#include "entries.h"
#include "orderentry/orderentry.h"
#include "orderentry/tradelistfills.h"
#include "orderpanels/forms/classicpanel.h"
#include "orderpanels/forms/panelmakers.h"
#include "plat/test_spy.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/tradesession.h"
#include "trade/window/tradelistdraw.h"
#include "trade/window/tradelists.h"
#include "vcl/forms.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// The library's buffers of one input, each exactly its bytes and freed when handed back.
struct FuzzTlBuffers {
    std::set<void*> live;
    // The block is the larger of n and least, plus one byte, and calloc zeroes it, so a short
    // record is padded and the bytes always end in a zero. With n = 5 and least = 100 it is 101
    // bytes with 96 zeros at the end. Bytes beyond least are kept.
    void* Make(const uint8_t* bytes, size_t n, size_t least) {
        const size_t size = (n > least ? n : least) + 1;
        void* p = std::calloc(1, size);
        if (n) std::memcpy(p, bytes, n);
        live.insert(p);
        return p;
    }
    // Frees what was never handed back. A buffer still held at teardown is therefore not treated
    // as a failure, unlike one handed back twice.
    void FreeLeft() {
        for (void* p : live) std::free(p);
        live.clear();
    }
};

// The library slot takes a plain function pointer, which can't carry a harness, so the current
// buffers are found here. Only one harness may exist at a time.
FuzzTlBuffers* g_fuzzTlBuffers = nullptr;

// Null is accepted. Any other pointer must still be in live, so a harness has to exist when this
// is called.
void FuzzTlHandBack(void* p) {
    if (!p) return;
    if (!g_fuzzTlBuffers->live.count(p)) __builtin_trap();  // given back twice, or never handed out
    g_fuzzTlBuffers->live.erase(p);
    std::free(p);
}

// The least buffer size for a reply's record. A return uses the same record as the matching query
// reply; 0 means no padding.
size_t FuzzTlRecordSize(int kind) {
    switch (kind) {
        case kReplyInvestorPosition: return sizeof(CZorqInvestorPositionField);
        case kReplyTrade:
        case kReplyTradeReturn: return sizeof(CZorqTradeField);
        case kReplyOrder:
        case kReplyOrderReturn: return sizeof(CZorqOrderField);
        case kReplyMaxOrderVolume: return sizeof(CZorqMaxOrderVolumeField);
        default: return 0;
    }
}

constexpr TradeHandle kFuzzTlRb{1, 2, 7};
constexpr TradeHandle kFuzzTlCu{1, 2, 9};

// The result indexes ids and real, in the order the contracts are filled. For -1 the queries below
// answer null.
int FuzzTlIndex(TradeHandle h) {
    if (SameHandle(h, kFuzzTlRb)) return 0;
    if (SameHandle(h, kFuzzTlCu)) return 1;
    return -1;
}

// The session holds references to hooks and window, so they are declared before it. Callbacks
// capture this, so a harness must stay where it was built.
struct FuzzTlHarness {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    FuzzTlBuffers buffers;
    IDS ids[2]{};
    REALDATA real[2]{};
    std::unique_ptr<OrderEntry> entry;
    vcl::TForm* form = nullptr;

    FuzzTlHarness() {
        // Set before the slot is filled, because FuzzTlHandBack reads it without a null check.
        g_fuzzTlBuffers = &buffers;
        GetTraderApi().SetSlot(7, reinterpret_cast<void*>(&FuzzTlHandBack));
        // The spy's window stands as the session's main window: a reply message posted to it goes
        // back into OnTraderReply when Pump dispatches it.
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& m) {
            if (m.msg == UM_TRADER_REPLY) session.OnTraderReply(m.wParam, m.lParam);
        });
        session.SetMainWindow(spy->hwnd());
        session.SetAccountFromLibrary();
        session.loginStep = 12;
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(2 * sizeof(CContractInfo)));
        // Fields not set in the loop below must read as zero.
        std::memset(session.contracts, 0, 2 * sizeof(CContractInfo));
        const char* const codes[2] = {"rb2505", "cu1707"};
        for (int i = 0; i < 2; ++i) {
            CContractInfo& c = session.contracts[i];
            CopyField(c.ExchangeID, "SHFE");
            CopyField(c.InstrumentID, codes[i]);
            c.PriceTick = i == 0 ? 1 : 10;
            c.Multiplier = i == 0 ? 10 : 5;
            c.DefVol = 1;
            c.Handle = i == 0 ? kFuzzTlRb : kFuzzTlCu;
            std::strcpy(ids[i].code, codes[i]);
            std::strcpy(ids[i].name, i == 0 ? "螺纹2505" : "沪铜1707");
            ids[i].priceScale = 1000;
        }
        session.contractCount = 2;
        entry = std::make_unique<OrderEntry>(session, hooks, window, [] { return uint8_t{0}; });
        entry->queries.nameRecord = [this](TradeHandle h) -> const IDS* {
            const int i = FuzzTlIndex(h);
            return i < 0 ? nullptr : &ids[i];
        };
        entry->queries.realtimeRecord = [this](TradeHandle h) -> const REALDATA* {
            const int i = FuzzTlIndex(h);
            return i < 0 ? nullptr : &real[i];
        };
        // Answers every box with OK at once, so no input waits for a user.
        entry->listCommands.box = [](const std::string&, const char*, unsigned) { return win::IDOK; };
        entry->runTasks = [](bool) {};
        form = new vcl::TForm(nullptr);
        form->SetBounds(0, 0, 400, 300);
        entry->panels.mainWindow = form->Handle();
    }
    // The order matters. Pending messages run while all they use is alive, then the form goes,
    // then the entry, which was built on the session. The spy outlives the session's cleanup, and
    // the buffers come last because ending the session may still hand some back through the
    // global.
    ~FuzzTlHarness() {
        Pump();
        form->Free();
        Pump();
        entry.reset();
        session.EndSession();
        session.orders.RemoveAll();
        session.positions.RemoveAll();
        session.FreeContractTable();
        spy.reset();
        buffers.FreeLeft();
        g_fuzzTlBuffers = nullptr;
    }
    void Reply(int kind, int status, win::LPARAM lParam) {
        // The kind is in the low 16 bits and the status above them: kind 21 with status 1 gives 21
        // + 65536 = 65557.
        session.OnTraderReply(static_cast<win::WPARAM>(kind | status << 16), lParam);
        Pump();
    }
    void Pump() {
        win::MSG m;
        // The limit of 256 stops handlers that keep posting new messages from looping forever;
        // what is left waits for the next Pump.
        for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
    }
};

// Every row of a list as cells of ids 0..width-1, the export text of it, and a draw of the
// first rows through a list view.
void FuzzTlExportAndDraw(FuzzTlHarness& h, int list, int width, bool hideSecond) {
    const TradeListRows& rows = h.window.List(list);
    std::vector<CsvColumn> columns;
    // A width of 0 stands for a hidden column, so the export and the draw both meet one when
    // hideSecond is set.
    for (int c = 0; c < width; ++c) columns.push_back(CsvColumn{"c" + std::to_string(c), hideSecond && c == 1 ? 0 : 60});
    std::vector<std::vector<std::string>> cells;
    for (int r = 0; r < rows.Count(); ++r) {
        std::vector<std::string> line;
        for (int c = 0; c < width; ++c) {
            auto it = rows.At(r).cells.find(c);
            // A row may lack some cell ids. Empty strings fill the gaps, so each line has exactly
            // width entries and the indexing further down stays in range.
            line.push_back(it == rows.At(r).cells.end() ? std::string() : it->second);
        }
        cells.push_back(std::move(line));
    }
    const std::string text = FormatListCsv(columns, cells);
    if (!cells.empty() && text.empty()) __builtin_trap();
    auto* v = new zqctl::TXPListView(h.form);
    v->SetParent(h.form);
    v->SetBounds(0, 0, 400, 200);
    v->SetViewStyle(vcl::vsReport);
    for (int c = 0; c < width; ++c) {
        vcl::TListColumn* col = v->Columns()->Add();
        col->SetCaption(columns[static_cast<size_t>(c)].caption);
        col->SetWidth(columns[static_cast<size_t>(c)].width);
    }
    // The list number is captured by value. With defaultDraw false, DrawTradeListRow is the only
    // painter of the row.
    v->OnCustomDrawItem = [list](vcl::TCustomListView* sender, vcl::TListItem* item, vcl::TCustomDrawState state,
                                 bool& defaultDraw) {
        defaultDraw = false;
        DrawTradeListRow(list, sender, item, state, true);
    };
    // Only the first 40 rows are drawn, which bounds the cost when 20,000 orders are stored; the
    // export above still takes all of them.
    for (size_t r = 0; r < cells.size() && r < 40; ++r) {
        vcl::TListItem* item = v->Items()->Add();
        item->SetCaption(TradeListCellText(cells[r][0]));
        for (int c = 1; c < width; ++c) item->SubItems()->Add(TradeListCellText(cells[r][static_cast<size_t>(c)]));
    }
    h.form->Show();
    // RDW_UPDATENOW paints before the call returns, so the rows are drawn before the list view is
    // freed. The form has to be shown first, or nothing would be painted.
    win::RedrawWindow(v->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_UPDATENOW);
    h.Pump();
    v->Free();
}

}  // namespace

// A 32-bit QueryInterval (seconds, any value), a flags byte (bit 0: 20,000 orders stored
// before the replies; bit 1: the working-only orders view; bits 2-3: the trades grouping),
// then replies one after the other: a kind byte (taken modulo the six kinds 11, 12, 13, 15,
// 21, 22), a status byte, a 16-bit length n and n bytes that become the reply's record,
// padded with zeros to its kind's size.
void FuzzTradeLists(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        // The harness lives in its own block so that its teardown ends before the markets are
        // removed.
        FuzzTlHarness h;
        Reader in(data, size);
        const int32_t interval = static_cast<int32_t>(in.u32());
        const uint32_t ms = TradeListCommands::IntervalMs(interval);
        // For any 32-bit value, negative ones included, the timer interval must not exceed one
        // day, 86,400,000 ms.
        if (ms > 86400u * 1000u) __builtin_trap();
        const uint8_t flags = in.u8();
        if (flags & 1) {
            for (int i = 0; i < 20000; ++i) {
                CZorqOrderField o{};
                CopyField(o.ExchangeID, "SHFE");
                CopyField(o.InstrumentID, i % 2 ? "rb2505" : "cu1707");
                // References run from 100000 to 119999, so no two of these orders share one.
                CopyField(o.OrderRef, std::to_string(100000 + i).c_str());
                CopyField(o.InsertTime, "09:30:00");
                o.Direction = i % 3 ? '0' : '1';
                o.Offset = '0';
                o.HedgeFlag = '1';
                o.Volume = 1 + i % 5;
                // Every fourth order is fully traded. For i = 4: cu1707, direction '0', volume 5,
                // status '0', traded 5, price 3504.
                o.OrderStatus = i % 4 ? '3' : '0';
                o.VolumeTraded = o.OrderStatus == '0' ? o.Volume : 0;
                o.LimitPrice = 3500 + i % 50;
                h.session.orders.Add(o);
            }
        }
        h.session.ordersWorkingOnly = (flags & 2) != 0;
        h.session.tradeListMode = (flags >> 2) & 3;
        // Two bits can give 3, but only groupings 0 to 2 are used, so 3 becomes 0: a flags byte of
        // 12 gives 0, and 8 gives 2.
        if (h.session.tradeListMode > 2) h.session.tradeListMode = 0;
        auto* panel = dynamic_cast<TClassicOrderPanel*>(MakeOrderPanel(0, h.form, 1));
        if (panel) {
            panel->ResetInputs();
            panel->FollowContract(kFuzzTlRb, true);
        }
        static const int kKinds[6] = {kReplyInvestorPosition, kReplyTrade,       kReplyOrder,
                                      kReplyMaxOrderVolume,   kReplyOrderReturn, kReplyTradeReturn};
        // A reply's header takes four bytes (kind, status, two of length), so a shorter tail is
        // ignored. At most 64 replies are sent per input.
        for (int count = 0; in.left() >= 4 && count < 64; ++count) {
            const int kind = kKinds[in.u8() % 6];
            const int status = in.u8() & 1;
            // The top bit is dropped, so a length is at most 32767. A length of 0 sends a null
            // lParam.
            const uint16_t length = in.u16() & 0x7fff;
            win::LPARAM lParam = 0;
            if (length) {
                const uint8_t* p = nullptr;
                // Near the end of the input fewer than length bytes may be left, so n is the count
                // to copy.
                const size_t n = in.take(length, &p);
                // A query reply with status 1 is not padded to a record: three bytes make a
                // four-byte buffer. The two returns are padded whatever their status.
                const bool record = status == 0 || kind == kReplyOrderReturn || kind == kReplyTradeReturn;
                lParam = reinterpret_cast<win::LPARAM>(h.buffers.Make(p, n, record ? FuzzTlRecordSize(kind) : 0));
            }
            h.Reply(kind, status, lParam);
        }
        // Reached when the replies filled the stores.
        if (h.session.positions.GetSize() > 0 || h.session.trades.GetSize() > 0 ||
            (!(flags & 1) && h.session.orders.GetSize() > 0))
            Reached();
        // Every refill, then the export and the draw of each list.
        for (int mode = 0; mode < 3; ++mode) {
            // This replaces the grouping chosen by the flags; the trade list exported below is the
            // one filled with mode 2.
            h.session.tradeListMode = mode;
            h.entry->fills.FillTrades();
        }
        // Flipped twice with a fill after each, so both views are built and the export sees the
        // one the flags chose.
        h.session.ordersWorkingOnly = !h.session.ordersWorkingOnly;
        h.entry->fills.FillOrders();
        h.session.ordersWorkingOnly = !h.session.ordersWorkingOnly;
        h.entry->fills.FillOrders();
        h.entry->fills.FillPositions(false);
        h.entry->fills.FillPositions(true);
        // Moves the panel to the contract with the other tick and multiplier, after the replies
        // have filled the stores.
        if (panel) panel->FollowContract(kFuzzTlCu, false);
        FuzzTlExportAndDraw(h, kOrderList, 15, true);
        FuzzTlExportAndDraw(h, kTradeList, 9, false);
        FuzzTlExportAndDraw(h, kPositionList, 16, false);
    }
    RemoveMarkets();
}

}  // namespace zqfuzz
