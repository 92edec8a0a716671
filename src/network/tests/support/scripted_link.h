// A SyncLink for tests: a responder turns each request into the parts of its reply; every
// request is kept (with a copy of a raw body) so that tests can check what was asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "network/request.h"
#include "network/synclink.h"

struct ScriptedPart {
    uint8_t code;
    std::vector<uint8_t> body;
};

class ScriptedLink : public SyncLink {
public:
    using Responder = std::function<std::vector<ScriptedPart>(const InfoRequest&)>;

    explicit ScriptedLink(Responder responder = {}) : responder_(std::move(responder)) {}

    bool Send(InfoRequest& request) override {
        if (failSends) return false;
        sent.push_back(request);
        raw.emplace_back();
        if (request.rawBody && request.count3) raw.back().assign(request.rawBody, request.rawBody + request.count3);
        sent.back().rawBody = nullptr;
        parts_ = responder_ ? responder_(request) : std::vector<ScriptedPart>{};
        next_ = 0;
        return true;
    }
    bool ReadPart(InfoHead& head, const uint8_t** body, int* length) override {
        if (readsLeft == 0 || next_ >= parts_.size()) return false;
        if (readsLeft > 0) --readsLeft;
        head = InfoHead{};
        head.tag = '&';
        head.code = parts_[next_].code;
        head.partCount = static_cast<uint8_t>(parts_.size());
        head.partIndex = static_cast<uint8_t>(next_);
        head.bodyLength = static_cast<uint16_t>(parts_[next_].body.size());
        *body = parts_[next_].body.data();
        *length = static_cast<int>(parts_[next_].body.size());
        ++next_;
        return true;
    }
    void SetErrorText(const char* text) override { error = text ? text : ""; }
    int Protocol() override { return protocol; }

    // The requests of one kind, in order.
    std::vector<InfoRequest> of(uint8_t kind) const {
        std::vector<InfoRequest> out;
        for (const InfoRequest& r : sent)
            if (r.kind == kind) out.push_back(r);
        return out;
    }

    std::vector<InfoRequest> sent;
    std::vector<std::vector<uint8_t>> raw;
    std::string error;
    int protocol = 2;
    bool failSends = false;
    int readsLeft = -1;  // parts that may still be read; -1 without limit

private:
    Responder responder_;
    std::vector<ScriptedPart> parts_;
    size_t next_ = 0;
};

// Little-endian builders for reply bodies.
inline void PutLe(std::vector<uint8_t>& b, uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutText(std::vector<uint8_t>& b, const std::string& text, size_t width) {
    const size_t start = b.size();
    b.resize(start + width, 0);
    std::memcpy(b.data() + start, text.data(), std::min(text.size(), width));
}
