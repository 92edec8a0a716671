// Network decoders: reply streams through the framer and the client's dispatch (with the
// program's data reply handlers), login replies alone and a whole login over each connection
// path against a scripted peer, the synchronous exchanges of the login phase (market tables,
// download sequence) over a scripted link; the server manager's SvrMgr.ini, the server
// message files and the local data files the request senders look at.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "network/accountreply.h"
#include "peer.h"
#include "network/connectpath.h"
#include "network/dialogs/sysmsg.h"
#include "network/infoframe.h"
#include "network/login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/noticerecords.h"
#include "network/reply.h"
#include "network/replydata.h"
#include "network/request.h"
#include "network/requestqueue.h"
#include "network/servermgr.h"
#include "network/sync.h"
#include "network/synclink.h"
#include "plat/test_net.h"
#include "marketdata/datafiles.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/guardedheap.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace zqfuzz {

void PrepareNetwork() {
    static bool done = false;
    if (done) return;
    done = true;
    Prepare();
    static plat::test::WinsockScope winsock;
    CreateSocketWindow();
}

uint16_t LinkPort() {
    static const plat::test::ReservedPort held;
    return held.port();
}

namespace {

// Takes what the client posted for the main window: the records its notices carry are freed
// through their record types, as the main window frees them; the rest is dispatched. The
// number of data notices (data stored, market events, sort results, server texts) taken.
int DrainPosted() {
    win::MSG m;
    int notices = 0;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        if (m.message == UM_INFO_DATA || m.message == UM_MARKET_EVENT || m.message == UM_SORT_RESULT ||
            m.message == UM_INFO_NOTICE)
            ++notices;
        if (!ReleaseNoticeRecord(m)) win::DispatchMessageA(&m);
    }
    return notices;
}

}  // namespace

// A link whose replies are the input: parts of [code][part count][length, 2 bytes][body]. The
// part index counts up within a reply until its last part; a part count of 0 (a head the
// framer would refuse) or the end of the input fails the read. Every request is "sent".
class FuzzLink : public SyncLink {
public:
    FuzzLink(const uint8_t* data, size_t size) : in_(data, size) {}
    bool Send(InfoRequest&) override { return in_.left() > 0; }
    bool ReadPart(InfoHead& head, const uint8_t** body, int* length) override {
        if (in_.left() < 4) return false;
        head = InfoHead{};
        head.tag = kInfoTag;
        head.code = in_.u8();
        head.partCount = in_.u8();
        const size_t want = std::min<size_t>(in_.u16(), kInfoDecodedSize);
        if (head.partCount == 0) return false;
        head.partIndex = index_;
        index_ = static_cast<uint8_t>(index_ + 1 >= head.partCount ? 0 : index_ + 1);
        const uint8_t* p = nullptr;
        const size_t n = in_.take(want, &p);
        // The body in a buffer of its own size, as the sanitizers should see it.
        part_.assign(p, p + n);
        head.bodyLength = static_cast<uint16_t>(n);
        *body = part_.data();
        *length = static_cast<int>(n);
        return true;
    }
    void SetErrorText(const char* text) override { error_ = text ? text : ""; }
    int Protocol() override { return 2; }

private:
    Reader in_;
    uint8_t index_ = 0;
    std::vector<uint8_t> part_;
    std::string error_;
};

namespace {

int FuzzInfoQueueSend(InfoRequest&) { return 0; }

// Whether a data reply handler stored something: a file in a market's folder or one of the
// configuration and message files.
bool FuzzInfoStoredFiles() {
    std::error_code ec;
    for (const char* folder : {"data/SQ", "data/SH"})
        for (const auto& e : std::filesystem::recursive_directory_iterator(TreeRoot() + folder, ec))
            if (e.is_regular_file(ec)) return true;
    for (const char* f : {"cfg/BondsInfo.dat", "cfg/BondValue.dat", "cfg/mkinfo.cfg", "bin/SYSMSG.TMP", "bin/RTMSG.TMP"})
        if (std::filesystem::exists(TreeRoot() + f, ec)) return true;
    return false;
}

// The folders and files the data reply handlers write, emptied so that one input's files
// (appended to by later parts) never reach the next.
void FuzzInfoClearFiles() {
    ClearTreeFolder("data/SQ");
    ClearTreeFolder("data/SH");
    for (const char* f : {"cfg/BondsInfo.dat", "cfg/BondValue.dat", "cfg/mkinfo.cfg", "bin/SYSMSG.TMP", "bin/RTMSG.TMP"})
        WriteTreeFile(f, nullptr, 0);
}

}  // namespace

// A reply stream as the server sends it after the login: every data reply goes to the
// handler the program registers for its code (trend, ticks, bars, weights, history trend,
// extended names, contract tables, market information, sorts, server messages, bond data),
// over the entry's markets.
void FuzzInfoFrames(const uint8_t* data, size_t size) {
    PrepareNetwork();
    InstallMarkets();
    FuzzInfoClearFiles();
    for (unsigned m = 0; m < 2; ++m) g_MarketRights[m] = MarketRight{GetMarketId(m), 0xFFFFFFFFu};
    g_LoginSessionNumber.store(7);
    InstallQueueHooks();
    SetQueueSendFunction(FuzzInfoQueueSend);
    {
        TNormalClnt client;
        InfoFramer& framer = client.framer();
        size_t at = 0;
        while (at < size) {
            const size_t n = std::min(framer.Room(), size - at);
            if (n == 0) break;  // full: the client closes the link
            std::memcpy(framer.FreeSpace(), data + at, n);
            at += n;
            if (!framer.Received(n)) break;
        }
    }
    if (DrainPosted() > 0 || FuzzInfoStoredFiles()) Reached();
    ResetQueuedRequests();
    SetQueueSendFunction(nullptr);
    ClearLoginRights();
    g_LoginSessionNumber.store(0);
    FuzzInfoClearFiles();
    RemoveMarkets();
}

void FuzzLoginReply(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t code = in.u8();
    std::vector<uint8_t> body(in.rest(), in.rest() + in.left());
    LoginSession session{};
    char text[256];
    std::memset(text, 0x55, sizeof text);
    // Reached when the reply was accepted or its refusal text taken.
    if (ParseLoginReply(code, body.data(), static_cast<int>(body.size()), session, text, sizeof text) == 0 ||
        static_cast<uint8_t>(text[0]) != 0x55)
        Reached();
    char small[8];
    ParseLoginReply(code, body.data(), static_cast<int>(body.size()), session, small, sizeof small);
}


// The first byte picks the path (direct, relay, SOCKS5, SOCKS4 or HTTP CONNECT; bit 3 the
// proxy credentials, bit 4 the login protocol 1); the peer answers with the rest: the path's
// handshake, then the login reply.
void FuzzLoginPaths(const uint8_t* data, size_t size) {
    PrepareNetwork();
    Reader in(data, size);
    const uint8_t pick = in.u8();
    ScriptedPeer peer(std::vector<uint8_t>(in.rest(), in.rest() + in.left()));
    ConnectSettings s;
    const char* host = "127.0.0.1";
    uint16_t port = peer.port();
    switch (pick % 5) {
        case 1:
            s.relay = true;
            s.relayHost = "127.0.0.1";
            s.relayPort = peer.port();
            port = 13792;
            break;
        case 2:
        case 3:
        case 4:
            s.proxyKind = pick % 5 - 1;
            s.proxyHost = "127.0.0.1";
            s.proxyPort = peer.port();
            host = (pick & 0x20) ? "quote.example" : "10.1.2.3";
            port = 13792;
            break;
        default: break;
    }
    if (pick & 8) {
        s.proxyUser = "trader";
        s.proxyPassword = "s3cret";
    }
    {
        TNormalClnt client;
        if (client.Create() == 1) {
            char scratch[kInfoRecvSize];
            int held = 0;
            std::string error;
            win::u_long reached = 0;
            if (ConnectByPaths(client, host, port, s, kQuoteClientFlavor, scratch, sizeof scratch, &held, error,
                               &reached) == 0) {
                Reached();
                LoginSession session{};
                session.serverAddress = static_cast<uint32_t>(reached);
                client.Login(session, (pick & 0x10) ? 1 : 0);
            }
        }
    }
    ClearLoginRights();
    g_LoginSessionNumber.store(0);
    DrainPosted();
}

void FuzzMarketTables(const uint8_t* data, size_t size) {
    PrepareNetwork();
    InstallMarkets();
    ClearTreeFolder("cfg");
    FuzzLink link(data, size);
    // Reached when an exchange got records: name-table heads, or a contract table.
    bool got = DownloadNameTableHeads(link, true) > 0;
    got = DownloadNameTable(link, 0) > 0 || got;
    got = DownloadNameTable(link, 1) > 0 || got;
    DownloadFinance(link, 1);
    DownloadBondValues(link, 1000);
    ReadNameTableHead(*g_Markets[0]);
    if (got) Reached();
    RemoveMarkets();
    DrainPosted();
}

void FuzzSync(const uint8_t* data, size_t size) {
    PrepareNetwork();
    InstallMarkets();
    ClearTreeFolder("cfg");
    FuzzLink link(data, size);
    if (SyncSystemData(link, nullptr) == 0) Reached();  // the market information came
    RemoveMarkets();
    DrainPosted();
}

// One reply line as the password change receives it: at most 511 bytes, NUL-terminated;
// the message read into buffers of several sizes.
void FuzzAccountReply(const uint8_t* data, size_t size) {
    char reply[512] = {};
    std::memcpy(reply, data, size < sizeof reply - 1 ? size : sizeof reply - 1);
    for (size_t cap : {size_t{1}, size_t{2}, size_t{16}, size_t{512}}) {
        std::unique_ptr<char[]> message(new char[cap]);
        std::memset(message.get(), 0x55, cap);
        if (ParseAccountReply(reply, message.get(), cap) != 0) Reached();
        if (std::memchr(message.get(), 0, cap) == nullptr) __builtin_trap();
    }
}

// The server manager's list bin\\SvrMgr.ini through the bound library: every group and its
// servers read as the server dialog reads them, the first usable server asked for, the next
// one after it, and the status of each.
void FuzzSvrMgrFile(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("bin/SvrMgr.ini", data, size);
    if (!LoadSvrMgrInterface()) __builtin_trap();
    const SmiFunctionTable& t = GetSmiTable();
    if (!t.SMI_Initialize || t.SMI_Initialize(".\\") != 0) return;
    t.SMI_ReloadAllData();
    t.SMI_ReloadDynData();
    for (int kind = 0; kind < 2; ++kind) {
        const int groups = t.SMI_GetSvrGroupsCount(kind);
        if (groups <= 0 || groups > 4096) continue;
        char* groupArray = static_cast<char*>(t.SMI_CreateSvrGroupArray(groups));
        if (!groupArray) continue;
        const int gotGroups = t.SMI_GetSvrGroups(kind, groupArray, groups);
        if (gotGroups > 0) Reached();
        for (int g = 0; g < gotGroups && g < groups; ++g) {
            const char* group = groupArray + size_t(g) * smi::kGroupSize;
            const int servers = t.SMI_GetRTDataSvrCount(group);
            if (servers <= 0 || servers > 4096) continue;
            char* serverArray = static_cast<char*>(t.SMI_CreateRTDataSvrObjArray(servers));
            if (!serverArray) continue;
            const int got = t.SMI_GetRTDataSvrs(group, serverArray, servers);
            for (int s = 0; s < got && s < servers; ++s) {
                const char* server = serverArray + size_t(s) * smi::kSvrSize;
                char id[smi::kSvrTextSize + 1] = {};
                std::memcpy(id, server + smi::kSvrIdOffset, smi::kSvrTextSize);
                SmiRecord status(t.SMI_CreateSvrStatusObj, t.SMI_FreeSvrStatusObj);
                if (status.data) t.SMI_GetSvrStatus(id, status.data);
                SmiRecord owner(t.SMI_CreateSvrGroup, t.SMI_FreeSvrGroup);
                if (owner.data) t.SMI_GetSvrGroupByServerID(id, owner.data);
                (void)ServerProtocolOf(id);
            }
            t.SMI_FreeRTDataSvrObjArray(serverArray);
        }
        t.SMI_FreeSvrGroupArray(groupArray);
    }
    SmiRecord first(t.SMI_CreateRTDataSvrObj, t.SMI_FreeRTDataSvrObj);
    if (first.data && t.SMI_ReqRTDataSvr(nullptr, first.data) == 0) {
        char id[smi::kSvrTextSize + 1] = {};
        std::memcpy(id, first.data + smi::kSvrIdOffset, smi::kSvrTextSize);
        SmiRecord next(t.SMI_CreateRTDataSvrObj, t.SMI_FreeRTDataSvrObj);
        if (next.data) t.SMI_ChangeRTDataSvr(id, next.data);
        t.SMI_ReportSvrNotUsable(id, 1);
        t.SMI_ReqRTDataSvr(nullptr, first.data);
    }
    t.SMI_Finalize();
    WriteTreeFile("bin/SvrMgr.ini", nullptr, 0);
}

// A 16-bit length n and n bytes of .\\SYSMSG.TMP, then .\\RTMSG.TMP; Setting.ini [News] URL is
// the first line of the system messages. Both files are read as their windows read them and
// each page's address is made as they make it.
void FuzzSysMsgFiles(const uint8_t* data, size_t size) {
    Prepare();
    ClearTreeFolder("user");
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::ReleaseInstance();
    Reader in(data, size);
    const uint8_t* system = nullptr;
    const size_t n = in.take(in.u16(), &system);
    WriteTreeFile("bin/SYSMSG.TMP", system, n);
    WriteTreeFile("bin/RTMSG.TMP", in.rest(), in.left());
    const std::string url(reinterpret_cast<const char*>(system), strnlen(reinterpret_cast<const char*>(system), std::min<size_t>(n, 300)));
    ConfigureMgr::GetInstance()->WriteString(kSettingIni, "News", "URL", url.substr(0, url.find_first_of("\r\n")).c_str());
    const std::string base = NewsBaseAddress();
    for (const char* file : {".\\SYSMSG.TMP", ".\\RTMSG.TMP"}) {
        const std::vector<ServerMessage> records = ReadServerMessages(file);
        if (!records.empty()) Reached();
        for (const ServerMessage& m : records) {
            if (strnlen(m.path, sizeof m.path) == sizeof m.path) __builtin_trap();
            const std::string address = CutCharacters(base + "/" + m.path + "?temp=1", 256);
            if (address.size() > 512) __builtin_trap();
        }
    }
    WriteTreeFile("bin/SYSMSG.TMP", nullptr, 0);
    WriteTreeFile("bin/RTMSG.TMP", nullptr, 0);
    ConfigureMgr::ReleaseInstance();
}

namespace {

// The kind of the request whose sender reads the entry's file, and how many went out.
uint8_t g_fuzzSendersKind = 0;
int g_fuzzSendersQueued = 0;

int FuzzSendersQueued(InfoRequest& r) {
    if (r.kind == g_fuzzSendersKind) ++g_fuzzSendersQueued;
    FreeSortItems(r);
    return 0;
}

}  // namespace

// The local files the request senders look at before they ask (bar files, the weight, tick
// and trend files, the history trend of a day): a byte of choices (bits 0-1 the file, bit 2
// the stock market SH instead of SQ, bit 3 a file time a week back), a byte for the bar
// request's period and direction, then the file. Every sender of the contract then runs.
void FuzzSendersFiles(const uint8_t* data, size_t size) {
    PrepareNetwork();
    InstallMarkets();
    Reader in(data, size);
    const uint8_t pick = in.u8();
    const uint8_t how = in.u8();
    const unsigned market = (pick >> 2) & 1;
    TMarketData& m = *g_Markets[market];
    const std::string folder = std::string("data/") + m.ShortName();
    ClearTreeFolder(folder);
    const char* code = m.GetIds(0)->code;
    static const int kBarKinds[] = {kBarDay, kBarMin1, kBarMin5, kBarMin60};
    const int kind = kBarKinds[how & 3];
    std::string rel;
    static const uint8_t kSenderKinds[] = {kReqHistory, kReqWeight, kReqTicks, kReqTrend};
    g_fuzzSendersKind = kSenderKinds[pick & 3];
    switch (pick & 3) {
        case 0: rel = BarFilePath(m, code, kind); break;
        case 1: rel = ContractFilePath(m, code, "weight", "wgt"); break;
        case 2: rel = ContractFilePath(m, code, "tick", "tk1"); break;
        default: rel = ContractFilePath(m, code, "trend", "tr4"); break;
    }
    if (rel.size() < 4) __builtin_trap();  // the entry's codes are plain path parts
    // The DOS path below ..\\ as a path of the tree.
    std::string host = rel.substr(3);
    for (char& c : host)
        if (c == '\\') c = '/';
    WriteTreeFile(host, in.rest(), in.left());
    if (pick & 8) {
        win::HANDLE h = win::CreateFileA(rel.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != win::INVALID_HANDLE_VALUE) {
            win::FILETIME ft{};
            win::SYSTEMTIME st{};
            st.wYear = 2017;
            st.wMonth = 6;
            st.wDay = 7;
            st.wHour = 8;
            win::SystemTimeToFileTime(&st, &ft);
            win::SetFileTime(h, nullptr, nullptr, &ft);
            win::CloseHandle(h);
        }
    }
    ResetQueuedRequests();
    SetQueueSendFunction(FuzzSendersQueued);
    g_fuzzSendersQueued = 0;
    {
        // The client clears the rights when it is made: they are granted after it.
        TNormalClnt client;
        for (unsigned k = 0; k < 2; ++k) g_MarketRights[k] = MarketRight{GetMarketId(k), 0xFFFFFFFFu};
        static const uint8_t kPeriods[] = {8, 1, 4, 7, 13, 12};
        client.RequestHistory(market, 0, (how & 4) != 0, kPeriods[(how >> 4) % 6], 1 + (how >> 3 & 1) * 4,
                              (how & 8) != 0, 3);
        client.RequestWeight(market, 0, 3);
        client.RequestTicks(market, 0, 3);
        client.RequestTrend(market, 0, 3);
        client.RequestNt2Ticks(market, 0, 50, 3);
        client.RequestHistTrend(market, 0, PACKED_DATETIME::Make(2017, 6, 14), 3);
    }
    // Reached when the sender that looked at the file asked for its data.
    if (g_fuzzSendersQueued > 0) Reached();
    ResetQueuedRequests();
    SetQueueSendFunction(nullptr);
    ClearLoginRights();
    ClearTreeFolder(folder);
    RemoveMarkets();
}

}  // namespace zqfuzz
