// Trade decoders: the trader library's replies through the session's dispatcher at any login
// step, and the account files the trade session and the order engine read back (stop files,
// stopordr.ini, Pending.dat, DEALLIST.SET, Dealed.dat).
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "entries.h"
#include "orderentry/conditionorders.h"
#include "orderentry/pendingorders.h"
#include "plat/atomic_file.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/stoporders.h"
#include "trade/tradesession.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// The library's buffers of one input: each exactly its bytes, freed when handed back, so a
// read after the hand-back shows; a second hand-back or one of a pointer never handed out
// stops the run.
struct FuzzTradeBuffers {
    std::set<void*> live;
    std::set<void*> given;
    // The bytes, zero-padded to `least`, and a NUL after them: the library's texts end in one.
    void* Make(const uint8_t* bytes, size_t n, size_t least = 0) {
        const size_t size = (n > least ? n : least) + 1;
        void* p = std::calloc(1, size);
        if (n) std::memcpy(p, bytes, n);
        live.insert(p);
        given.erase(p);
        return p;
    }
    void FreeLeft() {
        for (void* p : live) std::free(p);
        live.clear();
        given.clear();
    }
};

FuzzTradeBuffers* g_fuzzTradeBuffers = nullptr;

void FuzzTradeHandBack(void* p) {
    FuzzTradeBuffers& b = *g_fuzzTradeBuffers;
    if (!p) return;
    if (!b.live.count(p)) __builtin_trap();  // given back twice, or never handed out
    b.live.erase(p);
    b.given.insert(p);
    std::free(p);
}

// The size of a record reply of that kind (status 0): the library's records are of fixed size
// (a login record is its 32-byte head and a path, a funds file reply the 136-byte record and a
// path); 0 for texts and values.
size_t FuzzTradeRecordSize(int kind) {
    switch (kind) {
        case kReplyInstrument: return sizeof(CZorqInstrumentField);
        case kReplyLoginDone: return offsetof(CZorqLoginField, NoticePath);
        case kReplyTradingAccount: return sizeof(CZorqTradingAccountField);
        case kReplyInvestorPosition:
        case kReplySinglePosition: return sizeof(CZorqInvestorPositionField);
        case kReplyTrade:
        case kReplyTradeReturn: return sizeof(CZorqTradeField);
        case kReplyOrder:
        case kReplyOrderReturn: return sizeof(CZorqOrderField);
        case kReplyMaxOrderVolume: return sizeof(CZorqMaxOrderVolumeField);
        case kReplyBank:
        case kReplyBankAccount:
        case kReplyBankAccountUpdate: return sizeof(CZorqTransferBankField);
        case kReplyBankBalance: return sizeof(CZorqBankBalanceField);
        case kReplyCFMMC: return sizeof(CZorqCFMMCField);
        case kReplyExecOrder:
        case kReplyExecOrderReturn: return sizeof(CZorqExecOrderField);
        default: return 0;
    }
}

// A session logged in as the fake library's investor 00001234, its main window a spy that
// hands the session's own posts back to it as the hub does.
struct FuzzTradeHarness {
    tradetest::FakeLibrary lib;
    tradetest::FakeHooks hooks;
    TradeWindowFacade window;
    TradeSession session{hooks, window};
    std::vector<plat::test::SpyMessage> log;
    std::unique_ptr<plat::test::MessageSpy> spy;
    FuzzTradeBuffers buffers;

    FuzzTradeHarness() {
        g_fuzzTradeBuffers = &buffers;
        GetTraderApi().SetSlot(7, reinterpret_cast<void*>(&FuzzTradeHandBack));
        spy = std::make_unique<plat::test::MessageSpy>(log, [this](const plat::test::SpyMessage& m) {
            if (m.msg == UM_TRADER_REPLY) session.OnTraderReply(m.wParam, m.lParam);
        });
        session.SetMainWindow(spy->hwnd());
        session.SetAccountFromLibrary();
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(3 * sizeof(CContractInfo)));
        std::memset(session.contracts, 0, 3 * sizeof(CContractInfo));
        const char* const codes[3][2] = {{"SHFE", "cu1707"}, {"SHFE", "rb2505"}, {"DCE", "m2509"}};
        for (int i = 0; i < 3; ++i) {
            CopyField(session.contracts[i].ExchangeID, codes[i][0]);
            CopyField(session.contracts[i].InstrumentID, codes[i][1]);
            session.contracts[i].Handle = TradeHandle{0, 0, static_cast<uint16_t>(i)};
        }
        session.contractCount = 3;
    }
    ~FuzzTradeHarness() {
        Pump();
        session.EndSession();
        session.orders.RemoveAll();
        session.FreeContractTable();
        spy.reset();
        buffers.FreeLeft();
        g_fuzzTradeBuffers = nullptr;
    }
    void Reply(int kind, int status, win::LPARAM lParam) {
        session.OnTraderReply(static_cast<win::WPARAM>(kind | status << 16), lParam);
        Pump();
    }
    // What the session posted to itself, a bounded number of rounds.
    void Pump() {
        win::MSG m;
        for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
    }
};

// The account's folder in host form, as the session names it.
const char kFuzzAccount[] = "user/00001234/";

}  // namespace

// Replies one after the other: kind, status, login step (below 32 sets the session's step),
// a 16-bit length n and n bytes that become the reply's buffer (a record, of status 0 or of a
// return, padded with zeros to its kind's size, every buffer ended by a NUL, as the library hands them out); a length with its top bit
// set passes its low 15 bits as a value instead (connection and exchange states; any other kind
// then gets a null buffer). The
// margin centre's record (kind 35, status 0) opens a modal form: it comes with status 1.
void FuzzTraderReplies(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        FuzzTradeHarness h;
        Reader in(data, size);
        for (int count = 0; in.left() >= 5 && count < 64; ++count) {
            const int kind = in.u8();
            int status = in.u8();
            const uint8_t step = in.u8();
            const uint16_t length = in.u16();
            if (step < 32) h.session.loginStep = step;
            if (kind == 35 && status == 0) status = 1;
            win::LPARAM lParam = 0;
            if (length & 0x8000) {
                // Only the connection and exchange states carry values; any other kind gets
                // no buffer (the library's answer when it has no memory).
                if (kind == kReplyConnectionState || kind == kReplyExchangeStatus)
                    lParam = static_cast<win::LPARAM>(length & 0x7fff);
            } else if (length) {
                const uint8_t* p = nullptr;
                const size_t n = in.take(length, &p);
                // Returns and updates are records whatever their status; other kinds answer a
                // failure with a text.
                const bool record = status == 0 || kind == kReplyOrderReturn || kind == kReplyTradeReturn ||
                                    kind == kReplyBankAccountUpdate || kind == kReplyExecOrderReturn;
                size_t least = record ? FuzzTradeRecordSize(kind) : 0;
                // A cancel refusal that starts with a reference (digits and blanks ended by a NUL)
                // holds the whole 13-byte field: only a text alone may be shorter, and a text of
                // digits alone cannot be told from a reference.
                if (kind == kReplyOrderActionError && status != 0) {
                    size_t k = 0;
                    while (k < n && k < 13 && p[k] && ((p[k] >= '0' && p[k] <= '9') || p[k] == ' ')) ++k;
                    if (k > 0 && k < 13 && (k == n || p[k] == 0)) least = 14;
                }
                lParam = reinterpret_cast<win::LPARAM>(h.buffers.Make(p, n, least));
            }
            h.Reply(kind, status, lParam);
        }
    }
    RemoveMarkets();
}

// The first byte picks the file (low 3 bits) and, for the stop files, the position's volume
// (the next four bytes); the rest becomes the file, which its reader loads and writes back:
// 0 the stop file of position cu1707 long, 1 stopordr.ini (then that stop file), 2 Pending.dat,
// 3 DEALLIST.SET, 4 Dealed.dat.
void FuzzTradeFiles(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        FuzzTradeHarness h;
        Reader in(data, size);
        const uint8_t pick = in.u8() & 7;
        const std::string folder = kFuzzAccount;
        switch (pick) {
            case 0:
            case 1: {
                const int32_t volume = static_cast<int32_t>(in.u32());
                WriteTreeFile(folder + (pick == 0 ? "stoporder/cu170721.sto" : "stopordr.ini"), in.rest(), in.left());
                h.session.loginStep = 12;
                CZorqInvestorPositionField p{};
                CopyField(p.InstrumentID, "cu1707");
                p.PosiDirection = '2';
                p.HedgeFlag = '1';
                p.Volume = volume;
                const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&p);
                h.Reply(kReplyInvestorPosition, 0, reinterpret_cast<win::LPARAM>(h.buffers.Make(bytes, sizeof p)));
                h.Reply(kReplyInvestorPosition, 0, 0);
                for (int i = 0; i < h.session.positions.GetSize(); ++i) {
                    const InvestorPosition_Lite& pos = h.session.positions[i];
                    if (!pos.Stops) continue;
                    StopSummary(pos);
                    if (pos.Stops->entries.size() > kMaxStopFileEntries) __builtin_trap();
                    // A stop file's entries keep to their bounds (stopordr.ini's take the position's volume).
                    for (const StopOrder& e : pos.Stops->entries)
                        if ((pick == 0 && e.Volume > kMaxStopVolume) || !IsStopPriceInRange(e.StopPrice)) __builtin_trap();
                }
                h.session.SaveStopOrders(-1, true);
                break;
            }
            case 2: {
                PendingOrders pending{h.session, h.hooks};
                plat::AtomicWriteFile(pending.PendingPath().c_str(), in.rest(), in.left());
                pending.box = [](const std::string&, const char*, unsigned) { return win::IDOK; };
                pending.LoadPendingOrders();
                pending.JournalPendingOrders();
                pending.SavePendingOrders();
                break;
            }
            case 3:
            case 4: {
                ConditionOrderStore store{h.session};
                plat::AtomicWriteFile((pick == 3 ? store.Path() : store.LogPath()).c_str(), in.rest(), in.left());
                store.Load(20261217);
                store.Save();
                store.ReadFiredLog();
                break;
            }
            default:
                break;
        }
    }
    RemoveMarkets();
}

}  // namespace zqfuzz
