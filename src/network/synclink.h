// The synchronous exchanges of the login phase (the download sequence and the market table
// downloads) run over this small link: send one request, read the reply part by part.
// ClientSyncLink is the link over the quote/info client; tests put scripted links in its
// place.
#pragma once

#include <cstdint>
#include <functional>

#include "network/infoframe.h"

struct InfoRequest;

class TNormalClnt;

class SyncLink {
public:
    virtual ~SyncLink() = default;
    // Sends one request; false when it could not be sent.
    virtual bool Send(InfoRequest& request) = 0;
    // Reads one reply part (head checked, body unpacked); false on a failed read.
    virtual bool ReadPart(InfoHead& head, const uint8_t** body, int* length) = 0;
    // Leaves a text for the login dialog.
    virtual void SetErrorText(const char* text) = 0;
    // The login protocol of this connection: 1, or 2 for every other protocol.
    virtual int Protocol() = 0;
};

class ClientSyncLink : public SyncLink {
public:
    explicit ClientSyncLink(TNormalClnt& client) : client_(client) {}
    bool Send(InfoRequest& request) override;
    bool ReadPart(InfoHead& head, const uint8_t** body, int* length) override;
    void SetErrorText(const char* text) override;
    int Protocol() override;

private:
    TNormalClnt& client_;
};

// One part of a reply as the exchange hands it on.
struct ReplyPart {
    const InfoHead& head;
    const uint8_t* body;
    size_t length;
    bool last() const { return head.partIndex + 1 >= head.partCount; }
};

// Sends the request, then hands each part of the reply to onPart until the reply's last part.
// When onPart returns false the remaining parts of that reply are read and dropped, so that
// the next exchange starts on a fresh reply. False when the request cannot be sent or a part
// cannot be read (the link is then unusable).
bool RunExchange(SyncLink& link, InfoRequest& request, const std::function<bool(const ReplyPart&)>& onPart);
