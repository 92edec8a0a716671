/*
 * Sends one request over a SyncLink and reads its reply to the end. RunExchange holds the loop,
 * while ClientSyncLink passes the single steps on to the quote/info client.
 */
#include "network/synclink.h"

#include "network/normalclnt.h"
#include "network/protocol.h"
#include "network/request.h"

namespace {
// A reply has at most 255 parts; a server that keeps sending parts beyond that is broken.
constexpr int kMaxPartsPerReply = 256;
}  // namespace

bool ClientSyncLink::Send(InfoRequest& request) { return client_.SendRequest(request) >= 0; }

bool ClientSyncLink::ReadPart(InfoHead& head, const uint8_t** body, int* length) {
    if (!client_.RecvHead()) return false;
    const int n = client_.RecvBody();
    if (n < 0) return false;
    head = client_.recvHead();
    *body = client_.body();
    *length = n;
    return true;
}

void ClientSyncLink::SetErrorText(const char* text) { client_.SetErrorText(text); }

int ClientSyncLink::Protocol() {
    const int used = client_.loginProtocol();
    // A protocol already used by this connection wins; otherwise the configured one decides.
    if (used == kLoginProtocolClear || used == kLoginProtocolDigest) return used;
    return LoginProtocolOf(ConfiguredLoginProtocol());
}

bool RunExchange(SyncLink& link, InfoRequest& request, const std::function<bool(const ReplyPart&)>& onPart) {
    if (!link.Send(request)) return false;
    bool wanted = true;
    for (int n = 0; n < kMaxPartsPerReply; ++n) {
        InfoHead head{};
        const uint8_t* body = nullptr;
        int length = 0;
        if (!link.ReadPart(head, &body, &length) || length < 0) return false;
        const ReplyPart part{head, body, static_cast<size_t>(length)};
        // A refusal is final: onPart isn't called again for this reply.
        if (wanted) wanted = onPart(part);
        // Reaching the last part counts as success even if onPart refused one, so callers keep
        // flags of their own.
        if (part.last()) return true;
    }
    return false;
}
