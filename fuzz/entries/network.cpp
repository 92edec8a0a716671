// Network decoders: reply streams through the framer and the client's dispatch, login
// replies alone and a whole login over each connection path against a scripted peer, and
// the synchronous exchanges of the login phase (market tables, download sequence) over a
// scripted link.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "network/accountreply.h"
#include "peer.h"
#include "network/connectpath.h"
#include "network/infoframe.h"
#include "network/login.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "network/request.h"
#include "network/sync.h"
#include "network/synclink.h"
#include "plat/test_net.h"
#include "public/esock.h"
#include "public/guardedheap.h"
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

namespace {

// Takes what the client posted for the main window (frees the copies it hands over).
void DrainPosted() {
    win::MSG m;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        if (m.message == UM_LINK_LOST && m.wParam == kLinkLostKicked && m.lParam)
            GuardedFree(reinterpret_cast<void*>(m.lParam));
        else
            win::DispatchMessageA(&m);
    }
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

void FuzzInfoFrames(const uint8_t* data, size_t size) {
    PrepareNetwork();
    g_LoginSessionNumber.store(7);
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
    DrainPosted();
    g_LoginSessionNumber.store(0);
}

void FuzzLoginReply(const uint8_t* data, size_t size) {
    Reader in(data, size);
    const uint8_t code = in.u8();
    std::vector<uint8_t> body(in.rest(), in.rest() + in.left());
    LoginSession session{};
    char text[256];
    std::memset(text, 0x55, sizeof text);
    ParseLoginReply(code, body.data(), static_cast<int>(body.size()), session, text, sizeof text);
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
    DownloadNameTableHeads(link, true);
    DownloadNameTable(link, 0);
    DownloadNameTable(link, 1);
    DownloadFinance(link, 1);
    DownloadBondValues(link, 1000);
    ReadNameTableHead(*g_Markets[0]);
    RemoveMarkets();
    DrainPosted();
}

void FuzzSync(const uint8_t* data, size_t size) {
    PrepareNetwork();
    InstallMarkets();
    ClearTreeFolder("cfg");
    FuzzLink link(data, size);
    SyncSystemData(link, nullptr);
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
        ParseAccountReply(reply, message.get(), cap);
        if (std::memchr(message.get(), 0, cap) == nullptr) __builtin_trap();
    }
}

}  // namespace zqfuzz
