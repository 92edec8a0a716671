// Framing of the quote/info protocol: every packet is a 10-byte InfoHead and a body of at
// most 8,192 bytes, optionally packed with the "WMC15" LZW coder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "marketdata/lcompress.h"

#pragma pack(push, 1)
struct InfoHead {
    uint8_t tag;         // '&'
    uint8_t code;        // reply code
    uint8_t partCount;
    uint8_t partIndex;   // below partCount
    uint16_t bodyLength; // at most 8,192 (packed size when packed)
    int16_t sequence;    // request sequence echoed by the server
    uint8_t flags;       // bit 7: body packed
    uint8_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(InfoHead) == 10);

constexpr uint8_t kInfoTag = '&';
constexpr size_t kInfoHeadSize = sizeof(InfoHead);
constexpr size_t kMaxInfoBody = 8192;
constexpr size_t kInfoRecvSize = kInfoHeadSize + kMaxInfoBody;  // 8,202
constexpr size_t kInfoDecodedSize = 16384;
constexpr uint8_t kInfoPackedFlag = 0x80;

// The three checks of a received head.
bool IsValidInfoHead(const InfoHead& head);

// Frames a stream of replies held in a fixed receive buffer and hands each body, unpacked,
// to the dispatcher. No allocation per packet.
class InfoFramer {
public:
    // Receives (head, body, length); a negative result is fatal for the stream.
    using Dispatcher = std::function<int(const InfoHead&, const uint8_t*, int)>;
    // Receives the bracketed texts of the framing failures.
    using Tracer = std::function<void(const char*)>;

    explicit InfoFramer(bool withDecoder = true);

    void SetDispatcher(Dispatcher dispatcher) { dispatch_ = std::move(dispatcher); }
    void SetTracer(Tracer tracer) { trace_ = std::move(tracer); }

    // Where the next received bytes go and how many fit.
    char* FreeSpace() { return reinterpret_cast<char*>(recv_) + recvLength_; }
    size_t Room() const { return kInfoRecvSize - static_cast<size_t>(recvLength_); }
    bool Full() const { return Room() == 0; }

    // Adds n bytes written at FreeSpace() and frames them; false when the stream is corrupt.
    bool Received(size_t n);

    // Frames what the buffer holds; false when the stream is corrupt.
    bool AnalyzeInfoHead();
    // Dispatches the body at data and every complete packet behind it; bytes consumed or -1.
    int AnalyzeInfoBody(const uint8_t* data, int available);

    // Back to waiting for a head with an empty buffer.
    void Reset();

    int held() const { return recvLength_; }
    bool bodyPending() const { return bodyPending_ != 0; }
    const InfoHead& head() const { return head_; }

    // Unpacks a packed body into the decoded-body buffer; the decoded length or -1.
    int Unpack(const uint8_t* body, int length);
    const uint8_t* decoded() const { return decoded_; }
    uint8_t* receiveBuffer() { return recv_; }

private:
    void Trace(const char* text) { if (trace_) trace_(text); }
    void Consume(size_t n);

    InfoHead head_{};
    int32_t bodyPending_ = 0;
    uint8_t recv_[kInfoRecvSize + 2] = {};
    int32_t recvLength_ = 0;
    uint8_t decoded_[kInfoDecodedSize + 2] = {};
    std::unique_ptr<LCompressLite> decoder_;
    Dispatcher dispatch_;
    Tracer trace_;
};

// Synchronous reading of one reply (the login phase): exactly 10 head bytes, the checks, then
// exactly body-length bytes into the framer's receive buffer, unpacked when packed. On
// success *body and *length describe the reply body. False on a short read, a bad head or a
// failed unpack.
class ESock;
bool ReadReplySync(ESock& sock, InfoFramer& framer, InfoHead& head, const uint8_t** body,
                   int* length);
