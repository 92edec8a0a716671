/*
 * Cuts a byte stream into packets of head and body and hands each body to the dispatcher. A caller
 * writes at FreeSpace() and calls Received(), which runs AnalyzeInfoHead and, once a whole body is
 * there, AnalyzeInfoBody. A half-arrived packet is carried between calls by head_ and
 * bodyPending_, while Consume moves the unread bytes to the front. ReadReplySync bypasses that
 * state and borrows the framer's buffer and decoder.
 */
#include "network/infoframe.h"

#include <cstring>
#include <new>

#include "public/esock.h"

bool IsValidInfoHead(const InfoHead& head) {
    // A partCount of 0 fails for every partIndex. The length limit guarantees that a whole packet
    // fits the receive buffer.
    return head.bodyLength <= kMaxInfoBody && head.tag == kInfoTag && head.partIndex < head.partCount;
}

InfoFramer::InfoFramer(bool withDecoder) {
    if (withDecoder) decoder_.reset(new (std::nothrow) LCompressLite());
}

void InfoFramer::Reset() {
    bodyPending_ = 0;
    recvLength_ = 0;
}

void InfoFramer::Consume(size_t n) {
    // n must not exceed recvLength_, or the unsigned difference wraps.
    const size_t rest = static_cast<size_t>(recvLength_) - n;
    if (rest > 0 && n > 0) std::memmove(recv_, recv_ + n, rest);
    recvLength_ = static_cast<int32_t>(rest);
}

bool InfoFramer::Received(size_t n) {
    if (n > Room()) return false;
    recvLength_ += static_cast<int32_t>(n);
    return AnalyzeInfoHead();
}

bool InfoFramer::AnalyzeInfoHead() {
    const int n = recvLength_;
    // The head was already removed, so the buffer starts with the body that head_ describes.
    if (bodyPending_) {
        if (head_.bodyLength > n) return true;
        const int used = AnalyzeInfoBody(recv_, n);
        if (used < 0) return false;
        Consume(static_cast<size_t>(used));
        return true;
    }
    if (n < static_cast<int>(kInfoHeadSize)) return true;
    std::memcpy(&head_, recv_, kInfoHeadSize);
    if (!IsValidInfoHead(head_)) {
        Trace("收到错误的包头 (AnalyzeInfoHead)");
        return false;
    }
    // With 60 bytes held and a body of 100, the head goes, 50 bytes stay, and 50 more complete the
    // body.
    if (n - static_cast<int>(kInfoHeadSize) < head_.bodyLength) {
        Consume(kInfoHeadSize);
        bodyPending_ = 1;
        return true;
    }
    const int used = AnalyzeInfoBody(recv_ + kInfoHeadSize, n - static_cast<int>(kInfoHeadSize));
    if (used < 0) return false;
    Consume(kInfoHeadSize + static_cast<size_t>(used));
    return true;
}

int InfoFramer::Unpack(const uint8_t* body, int length) {
    if (!decoder_) return -1;
    int out = 0;
    if (decoder_->Decompress(body, length, decoded_, static_cast<int>(kInfoDecodedSize), &out) != 0) return -1;
    return out;
}

int InfoFramer::AnalyzeInfoBody(const uint8_t* data, int available) {
    int consumed = 0;
    while (true) {
        const uint8_t* body = data + consumed;
        const int length = head_.bodyLength;
        int result = 0;
        if (head_.flags & kInfoPackedFlag) {
            const int unpacked = Unpack(body, length);
            if (unpacked < 0) {
                Trace("解压失败1 (AnalyzeInfoBody)");
                return -1;
            }
            // decoded_ is overwritten by the next packed body, so the dispatcher must use or copy
            // it before returning.
            if (dispatch_) result = dispatch_(head_, decoded_, unpacked);
        } else if (dispatch_) {
            result = dispatch_(head_, body, length);
        }
        if (result < 0) return -1;
        consumed += length;
        if (available - consumed < static_cast<int>(kInfoHeadSize)) {
            bodyPending_ = 0;
            return consumed;
        }
        std::memcpy(&head_, data + consumed, kInfoHeadSize);
        if (!IsValidInfoHead(head_)) {
            Trace("收到错误的包头 (AnalyzeInfoBody)");
            return -1;
        }
        consumed += static_cast<int>(kInfoHeadSize);
        // Of 250 bytes, a body of 100 and a head announcing 200 give 110 consumed; the 140 left
        // begin the pending body.
        if (available - consumed < head_.bodyLength) {
            bodyPending_ = 1;
            return consumed;
        }
    }
}

namespace {
bool InfoframeRecvExact(ESock& sock, uint8_t* buffer, size_t want) {
    size_t got = 0;
    while (got < want) {
        const int n = sock.Recv(reinterpret_cast<char*>(buffer) + got, static_cast<int>(want - got), 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

bool ReadReplySync(ESock& sock, InfoFramer& framer, InfoHead& head, const uint8_t** body,
                   int* length) {
    uint8_t raw[kInfoHeadSize];
    if (!InfoframeRecvExact(sock, raw, kInfoHeadSize)) return false;
    std::memcpy(&head, raw, kInfoHeadSize);
    if (!IsValidInfoHead(head)) return false;
    uint8_t* buffer = framer.receiveBuffer();
    // This fills the buffer from its start without changing recvLength_, so bytes the framer still
    // held would be overwritten.
    if (!InfoframeRecvExact(sock, buffer, head.bodyLength)) return false;
    if (head.flags & kInfoPackedFlag) {
        const int unpacked = framer.Unpack(buffer, head.bodyLength);
        if (unpacked < 0) return false;
        *body = framer.decoded();
        *length = unpacked;
    } else {
        *body = buffer;
        *length = head.bodyLength;
    }
    return true;
}
