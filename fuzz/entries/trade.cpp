// Trade decoders: the trader library's replies through the session's dispatcher at any login
// step, and the account files the trade session and the order engine read back (stop files,
// stopordr.ini, Pending.dat, DEALLIST.SET, Dealed.dat); the broker seats of TraderSeat.ini; the
// query page's reply files; the simulator's trader library over its byte stream.
#include <dlfcn.h>
#include <stdlib.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "entries.h"
#include "peer.h"
#include "orderentry/conditionorders.h"
#include "orderentry/pendingorders.h"
#include "plat/atomic_file.h"
#include "plat/test_dialogs.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/stoporders.h"
#include "trade/traderseatmgr.h"
#include "trade/tradesession.h"
#include "trade/window/tradewindow.h"
#include "win/fileapi.h"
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
        // Reached when the session took a reply: a buffer handed back, or a store filled.
        if (!h.buffers.given.empty() || h.session.orders.GetSize() > 0 || h.session.trades.GetSize() > 0 ||
            h.session.positions.GetSize() > 0 || !h.session.instruments.empty())
            Reached();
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
                    if (!pos.Stops->entries.empty()) Reached();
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
                if (!pending.HeldRecords().empty() || h.session.orders.GetSize() > 0) Reached();
                pending.JournalPendingOrders();
                pending.SavePendingOrders();
                break;
            }
            case 3:
            case 4: {
                ConditionOrderStore store{h.session};
                plat::AtomicWriteFile((pick == 3 ? store.Path() : store.LogPath()).c_str(), in.rest(), in.left());
                store.Load(20261217);
                if (!store.orders.empty()) Reached();
                store.Save();
                if (!store.ReadFiredLog().empty()) Reached();
                break;
            }
            default:
                break;
        }
    }
    RemoveMarkets();
}

// TraderSeat.ini as the system copy: the seats listed, the chosen one found, and every seat
// taken into use (its two settings files, named by the seat, copied over Consign.ini and
// Clear.ini, or the seat refused with a box), then the files removed again.
void FuzzTraderSeats(const uint8_t* data, size_t size) {
    Prepare();
    ClearTreeFolder("user");
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::ReleaseInstance();
    WriteTreeFile("cfg/TraderSeat.ini", data, size);
    static const uint8_t kSeatFile[] = "[Script]\r\nSimpleUI=1\r\n";
    for (const char* name : {"cfg/ca.ini", "cfg/ka.ini", "outside.ini"}) WriteTreeFile(name, kSeatFile, sizeof kSeatFile - 1);
    TraderSeatMgr* mgr = TraderSeatMgr::GetInstance();
    mgr->Reload();
    if (mgr->Count() > 0) Reached();
    (void)mgr->GetSeatNames();
    (void)mgr->GetSelectedSeat();
    for (int i = 0; i < mgr->Count() && i < 16; ++i) {
        const SeatBaseCfg* seat = mgr->Seat(i);
        if (!seat) __builtin_trap();
        (void)mgr->GetTraderDll(i);
        if (mgr->ActivateSeat(i) && (!SafePathComponent(seat->consignFile, 255) || !SafePathComponent(seat->clearFile, 255)))
            __builtin_trap();  // a seat took a file from outside the configuration folder
        mgr->SelectSeat(i);
    }
    mgr->RemoveSeatFiles();
    TraderSeatMgr::ReleaseInstance();
    ConfigureMgr::ReleaseInstance();
    WriteTreeFile("cfg/TraderSeat.ini", nullptr, 0);
    for (const char* name : {"cfg/ca.ini", "cfg/ka.ini", "outside.ini"}) WriteTreeFile(name, nullptr, 0);
}

// The query page's text replies: replies one after the other, each a kind byte (even: the
// statement, odd: the money history, both through the dispatcher at login step 16; a kind of 4
// and more: straight to the page with that status), a 16-bit length and the text of the file
// the library names. The page shows each file and deletes it; the memo is exported at the end.
void FuzzQueryReplyFiles(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        FuzzTradeHarness h;
        TradeWindowShell shell;
        shell.mainWindow = [&h] { return h.spy->hwnd(); };
        shell.tick = [] { return uint32_t{5000000}; };
        TradeWindow frame(h.session, h.window, h.hooks, nullptr, shell);
        h.hooks.historyReply = [&frame](int status, const char* text, intptr_t l) { frame.OnHistoryQueryReply(status, text, l); };
        h.session.loginStep = 16;
        Reader in(data, size);
        for (int count = 0; in.left() >= 3 && count < 16; ++count) {
            const uint8_t kind = in.u8();
            const uint8_t* p = nullptr;
            const size_t n = in.take(in.u16(), &p);
            const std::string name = "qp" + std::to_string(count) + ".txt";
            WriteTreeFile("bin/" + name, p, n);
            const std::string path = ".\\" + name;
            void* text = h.buffers.Make(reinterpret_cast<const uint8_t*>(path.data()), path.size());
            if (kind < 4) {
                h.Reply((kind & 1) ? kReplyMoneyHistory : kReplySettlementInfo, 0, reinterpret_cast<win::LPARAM>(text));
            } else {
                frame.OnHistoryQueryReply(kind & 1, static_cast<const char*>(text), reinterpret_cast<win::LPARAM>(text));
                h.Pump();
            }
            // A file the page showed is gone: it lies in the library's folder.
            const bool gone = win::GetFileAttributesA(("..\\bin\\" + name).c_str()) == win::INVALID_FILE_ATTRIBUTES;
            if ((kind < 4 || (kind & 1) == 0) && !gone) __builtin_trap();
            if (gone) Reached();  // the page took the file
            WriteTreeFile("bin/" + name, nullptr, 0);
        }
        plat::test::expectFileDialog(plat::test::Match("Text Files"), "..\\user\\00001234\\export");
        frame.XPButton_ExportClick();
        plat::test::resetDialogs();
    }
    ClearTreeFolder("user/00001234");
    RemoveMarkets();
}

namespace {

// What the simulator's trader library posted: the lParams, given back to it afterwards.
struct FuzzStandInPosts {
    std::mutex mu;
    std::vector<intptr_t> lParams;
};
FuzzStandInPosts g_fuzzStandInPosts;

int FuzzStandInPoster(void* ctx, void*, uint32_t, uintptr_t, intptr_t lParam) {
    auto* posts = static_cast<FuzzStandInPosts*>(ctx);
    std::lock_guard<std::mutex> lock(posts->mu);
    if (lParam) posts->lParams.push_back(lParam);
    return 1;
}

struct FuzzStandInLibrary {
    void* handle = nullptr;
    int (*initialize)(void*, uint32_t, int, const char*, const char*, const char*, const char*) = nullptr;
    int (*finalize)() = nullptr;
    void (*release)(void*) = nullptr;
    int (*name)(char*) = nullptr;
    int (*shortName)(char*) = nullptr;
    int (*serverCount)() = nullptr;
    int (*serverName)(int, char*, int) = nullptr;
    int (*tradeDate)(char*) = nullptr;
    int (*investor)(char*, char*, char*) = nullptr;
    int (*exchange)(int, char*) = nullptr;
    int (*queryOrder)(int) = nullptr;
    void (*setPoster)(int (*)(void*, void*, uint32_t, uintptr_t, intptr_t), void*) = nullptr;
    template <class F>
    void Bind(F& f, const char* symbol) {
        f = reinterpret_cast<F>(dlsym(handle, symbol));
    }
    FuzzStandInLibrary() {
        handle = dlopen(ZQ_FUZZ_TRADER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Bind(initialize, "TradeInitialize");
        Bind(finalize, "TradeFinalize");
        Bind(release, "TraderDllFree");
        Bind(name, "GetNameOfTradeSystem");
        Bind(shortName, "GetShortNameOfTradeSystem");
        Bind(serverCount, "GetServerCount");
        Bind(serverName, "GetServerName");
        Bind(tradeDate, "GetTradeDate");
        Bind(investor, "GetInvestor");
        Bind(exchange, "GetExchangeID");
        Bind(queryOrder, "QueryOrder");
        Bind(setPoster, "SimTrader_SetPoster");
    }
    bool ok() const {
        return initialize && finalize && release && name && shortName && serverCount && serverName && tradeDate &&
               investor && exchange && queryOrder && setPoster;
    }
};

}  // namespace

// The simulator's trader library (the stand-in the terminal binds for the simulated broker):
// a 16-bit length n, n bytes of its RoroTrader.ini (read by every call that needs it; the back
// end's address and time limits that hold on a busy machine are appended), then what the back end sends: frames of
// results, replies in every lParam form, the session and the end. The library logs in, answers
// its text calls, sends a query and is finalised; what it posted is given back.
void FuzzTraderStandIn(const uint8_t* data, size_t size) {
    PrepareNetwork();
    static FuzzStandInLibrary lib;
    if (!lib.ok()) __builtin_trap();
    Reader in(data, size);
    const uint8_t* config = nullptr;
    const size_t n = in.take(in.u16(), &config);
    ScriptedPeer backEnd(std::vector<uint8_t>(in.rest(), in.rest() + in.left()));
    std::string ini(reinterpret_cast<const char*>(config), n);
    ini += "\r\n[Backend]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(backEnd.port()) +
           "\r\nConnectTimeoutMs=1000\r\nCallTimeoutMs=1000\r\nReconnectMs=5\r\n";
    WriteTreeFile("bin/RoroTrader.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    unsetenv("ZQSIM_BROKER");
    char name[64] = {}, shortName[16] = {}, server[64] = {};
    lib.name(name);
    lib.shortName(shortName);
    (void)lib.shortName(nullptr);
    const int servers = lib.serverCount();
    for (int i = -1; i <= servers && i < 70; ++i) lib.serverName(i, server, sizeof server);
    if (name[63] || shortName[15] || server[63]) __builtin_trap();
    lib.setPoster(FuzzStandInPoster, &g_fuzzStandInPosts);
    if (lib.initialize(nullptr, 2566, 0, "00001234", "fuzz", nullptr, nullptr) == 0) {
        Reached();  // logged in over the back end's stream
        char day[9] = {}, who[64] = {}, id[16] = {}, pwd[48] = {}, ex[9] = {};
        lib.tradeDate(day);
        lib.investor(who, id, pwd);
        for (int i = -1; i < 6; ++i) lib.exchange(i, ex);
        if (day[8] || who[63] || id[15] || pwd[47] || ex[8]) __builtin_trap();
        lib.queryOrder(0);
    }
    lib.finalize();
    std::vector<intptr_t> posted;
    {
        std::lock_guard<std::mutex> lock(g_fuzzStandInPosts.mu);
        posted.swap(g_fuzzStandInPosts.lParams);
    }
    // Values (connection states) are no buffers: the library only counts such a give-back.
    for (intptr_t l : posted) lib.release(reinterpret_cast<void*>(l));
    ClearTreeFolder("bin/simtrader");
    WriteTreeFile("bin/BrokerNote.txt", nullptr, 0);
    WriteTreeFile("bin/RoroTrader.ini", nullptr, 0);
}

}  // namespace zqfuzz
