// The web-news client (the server list's check, the download through a loopback proxy, the
// whole choice of a server from ..\\cfg\\webnews.ini), the hosts of the network allow-list, and
// the local companion link (datagrams through the real receiver on loopback).
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "network/locallink.h"
#include "network/serverallow.h"
#include "network/webnews.h"
#include "win/winsock.h"
#include "peer.h"
#include "plat/platform_ini.h"
#include "plat/test_net.h"
#include "plat/test_spy.h"
#include "public/configure.h"
#include "win/user.h"

namespace zqfuzz {

// The input is a downloaded server list: checked against a listed and an unlisted address.
void FuzzWebNewsList(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("bin/fuzzlist.ini", data, size);
    const bool listed = CheckWebNewsList("fuzzlist.ini", "127.0.0.1");
    if (CheckWebNewsList("..\\bin\\fuzzlist.ini", "10.0.4.0") || listed) Reached();
    WriteTreeFile("bin/fuzzlist.ini", nullptr, 0);
}

// The first byte chooses whether the body is validated as a server list; the rest is what the
// server (reached as the browser's proxy) answers before it closes.
void FuzzHttpGet(const uint8_t* data, size_t size) {
    PrepareNetwork();
    Reader in(data, size);
    const int validate = in.u8() & 1;
    ScriptedPeer server(std::vector<uint8_t>(in.rest(), in.rest() + in.left()));
    WriteTreeFile("bin/platform.ini", nullptr, 0);
    const std::string ini = "[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    WriteTreeFile("bin/fuzzproxy.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    plat::SetPlatformIniFiles(TreeRoot() + "bin/fuzzproxy.ini", TreeRoot() + "user/fuzzproxy.ini");
    if (HttpGetFile("127.0.0.1", "webnews.html", "..\\cfg\\fuzzget.ini", 2000, validate)) Reached();
    plat::SetPlatformIniFiles("", "");
    WriteTreeFile("cfg/fuzzget.ini", nullptr, 0);
    WriteTreeFile("bin/fuzzproxy.ini", nullptr, 0);
}

// A 16-bit length n and n bytes of ..\\cfg\\webnews.ini, a byte of Server.ini [Server] ISP, then
// what every server answers (through the browser's proxy, a loopback peer per try). The
// terminal's login thread picks a server as DownloadWebNewsList does: the provider's group,
// then the other, each answer checked as a server list before it replaces the file.
void FuzzWebNewsDownload(const uint8_t* data, size_t size) {
    PrepareNetwork();
    ClearTreeFolder("user");
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::ReleaseInstance();
    Reader in(data, size);
    const uint8_t* list = nullptr;
    const size_t n = in.take(in.u16(), &list);
    WriteTreeFile("cfg/webnews.ini", list, n);
    const std::string isp = "[Server]\r\nISP=" + std::to_string(in.u8() % 4) + "\r\n";
    WriteTreeFile("bin/Server.ini", reinterpret_cast<const uint8_t*>(isp.data()), isp.size());
    const std::vector<uint8_t> answer(in.rest(), in.rest() + in.left());
    // Every host tried gets the same answer (the proxy takes one connection a try).
    auto proxy = std::make_unique<ScriptedPeer>(answer, 2 * 1024);
    std::string ini = "[Proxy]\r\nEnable=1\r\nServer=127.0.0.1:" + std::to_string(proxy->port()) + "\r\n";
    WriteTreeFile("bin/fuzzproxy.ini", reinterpret_cast<const uint8_t*>(ini.data()), ini.size());
    plat::SetPlatformIniFiles(TreeRoot() + "bin/fuzzproxy.ini", TreeRoot() + "user/fuzzproxy.ini");
    const std::string before = NewsBaseAddress();
    DownloadWebNewsList();
    if (NewsBaseAddress() != before) Reached();  // a server answered and was recorded
    plat::SetPlatformIniFiles("", "");
    proxy.reset();
    WriteTreeFile("bin/fuzzproxy.ini", nullptr, 0);
    WriteTreeFile("cfg/webnews.ini", nullptr, 0);
    WriteTreeFile("bin/Server.ini", nullptr, 0);
    ConfigureMgr::ReleaseInstance();
}

// Three 16-bit lengths and the bytes of Server.ini, ..\\cfg\\webnews.ini and ..\\cfg\\F10Info.ini:
// the hosts the allow-list admits are read from them; with the list switched on, those that
// are dotted addresses are admitted (a name would be looked up by the host's resolver, which
// the entry does not do), then the list is put back to loopback only.
void FuzzServerHosts(const uint8_t* data, size_t size) {
    PrepareNetwork();
    ClearTreeFolder("user");
    ConfigureMgr::SetUserFolder("..\\user\\");
    ConfigureMgr::ReleaseInstance();
    Reader in(data, size);
    const char* const files[] = {"bin/Server.ini", "cfg/webnews.ini", "cfg/F10Info.ini"};
    for (const char* f : files) {
        const uint8_t* p = nullptr;
        const size_t n = in.take(in.u16(), &p);
        WriteTreeFile(f, p, n);
    }
    const std::vector<std::string> hosts = ConfiguredServerHosts();
    if (!hosts.empty()) Reached();
    bool dotted = true;
    for (const std::string& h : hosts) dotted = dotted && !h.empty() && win::inet_addr(h.c_str()) != win::INADDR_NONE;
    if (dotted) {
        EnableServerAllowList(true);
        PrepareServerAllowList();
        for (const std::string& h : hosts) AdmitServerAddress(win::inet_addr(h.c_str()));
        EnableServerAllowList(false);
        ResetServerAllowList();
    }
    for (const char* f : files) WriteTreeFile(f, nullptr, 0);
    ConfigureMgr::ReleaseInstance();
}

namespace {

// A companion's socket on loopback that talks to the link's port.
struct FuzzLinkCompanion {
    win::SOCKET s = win::INVALID_SOCKET;
    uint16_t port = 0;
    uint16_t linkPort;
    explicit FuzzLinkCompanion(uint16_t link) : linkPort(link) { s = plat::test::udpLoopback(&port); }
    ~FuzzLinkCompanion() {
        if (s != win::INVALID_SOCKET) win::closesocket(s);
    }
    void Send(const uint8_t* bytes, size_t n) const {
        const win::sockaddr_in to = plat::test::loopbackAddress(linkPort);
        win::sendto(s, reinterpret_cast<const char*>(bytes), static_cast<int>(n), 0,
                    reinterpret_cast<const win::sockaddr*>(&to), sizeof to);
    }
    // The next datagram's tag, or empty after timeoutMs.
    std::string Tag(int timeoutMs) const {
        if (!plat::test::waitReadable(s, timeoutMs)) return {};
        char buffer[2048];
        const int n = win::recvfrom(s, buffer, sizeof buffer, 0, nullptr, nullptr);
        return n >= 4 ? std::string(buffer, 4) : std::string();
    }
};

}  // namespace

// Datagrams one after the other: a byte choosing the sender (bit 0: the linked companion, else
// a second local port), a 16-bit length and the bytes. The companion logs in first; a second
// login at the end is the sync point (its answer follows everything sent before).
void FuzzLocalLink(const uint8_t* data, size_t size) {
    PrepareNetwork();
    InstallMarkets();
    const uint16_t port = LinkPort();
    ConfigureMgr::GetInstance()->WriteInt(7, "Parameter", "Linkport", port);
    std::vector<plat::test::SpyMessage> log;
    auto spy = std::make_unique<plat::test::MessageSpy>(log, [](const plat::test::SpyMessage& m) {
        if (m.msg == UM_LOCAL_LINK && m.wParam == kLocalLinkCode) LocalLinkCodeNotice::Take(m.wParam, m.lParam).reset();
    });
    SetLocalLinkWindow(spy->hwnd());
    if (StartLocalLink()) {
        for (int i = 0; i < 400 && !GetLocalLinkStatus().listening; ++i) win::Sleep(5);
        FuzzLinkCompanion linked(port), other(port);
        const uint8_t login[8] = {'L', 'O', 'G', '|', 7, 0, 0, 0};
        linked.Send(login, sizeof login);
        linked.Tag(2000);
        Reader in(data, size);
        for (int count = 0; in.left() >= 3 && count < 64; ++count) {
            const bool fromLinked = in.u8() & 1;
            const uint8_t* p = nullptr;
            const size_t n = in.take(in.u16() % 2048, &p);
            (fromLinked ? linked : other).Send(p, n);
        }
        linked.Send(login, sizeof login);
        for (int k = 0; k < 64; ++k) {
            const std::string tag = linked.Tag(2000);
            if (tag.empty() || tag == "ACP|" || tag == "ERR|") break;
        }
        win::MSG m;
        while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
        LocalPositionRecord positions[8];
        std::vector<LocalOrderRecord> orders;
        LocalLinkGetPosAndOrders("cu1501", "", positions, 8, &orders, 8);
        LocalSubscriptionRecord list[kLocalLinkMaxSubscriptions];
        int count = 0;
        LocalLinkGetSsbList(list, &count);
        // Reached when a datagram after the login made a notice or a list entry.
        if (!log.empty() || !orders.empty() || count > 0) Reached();
    }
    StopLocalLink();
    win::MSG m;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) win::DispatchMessageA(&m);
    SetLocalLinkWindow(nullptr);
    spy.reset();
    RemoveMarkets();
}

}  // namespace zqfuzz
