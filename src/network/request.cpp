/*
 * Builds the byte body of each outgoing request and moves packets through the client's socket.
 * SendRequest fills a head and has EncodeInfoRequest choose the wire code and write the body into
 * requestBody_; SendPacket then appends both to sendBuffer_, and Flush hands over what the socket
 * takes and keeps the rest queued. Several bodies are filled from local files or settings, so the
 * paths depend on the working directory. Receiving is synchronous and ordered: RecvHead first,
 * because RecvBody relies on its length and flags, then TakeBody to consume the body from the
 * front.
 */
#include "network/request.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "network/login.h"
#include "network/normalclnt.h"
#include "network/wirebytes.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/packedtime.h"
#include "public/savedtext.h"
#include "win/kernel.h"
#include "win/winapi.h"
#include "win/winsock.h"

namespace {


using wirebytes::Get32;
using wirebytes::Put16;
using wirebytes::Put32;

// A text copied NUL-terminated into a field of `width` bytes (cut after a whole character).
void PutText(uint8_t* field, size_t width, const char* text) {
    // A null text leaves the field untouched, which means zeros here because EncodeInfoRequest
    // clears the body first. The search for the terminator stops after width + 64 bytes.
    if (!text) return;
    AnsiStringToBuf(std::string(text, strnlen(text, width + 64)), reinterpret_cast<char*>(field),
                    static_cast<int>(width));
}

// The 21-byte code field of the request's code.
void PutCode(uint8_t* field, const InfoRequest& r) {
    // One byte longer than the request's array and zeroed, so a code that fills the array
    // completely still ends in a NUL.
    char code[sizeof(r.code) + 1] = {};
    std::memcpy(code, r.code, sizeof(r.code));
    PutText(field, 21, code);
}

// Reads the first `n` bytes of a file; false (nothing kept) when it cannot be opened or is
// shorter than `minimumSize`.
bool ReadFileHead(const char* path, uint8_t* out, size_t n, size_t minimumSize = 0) {
    const int file = FileOpen(path, "rb");
    if (file == kNoFile) return false;
    bool ok = FileSize(file) >= (minimumSize ? minimumSize : n);
    if (ok) ok = FileRead(file, out, 1, n) == n;
    FileClose(file);
    // A short read may already have put bytes into the output; clearing them lets callers that
    // ignore the result send zeros instead of half a record.
    if (!ok) std::memset(out, 0, n);
    return ok;
}

// The leading message number of the last record of .\RTMSG.TMP; 0 when the file is missing
// or is not a whole number (at least one) of records.
uint32_t LastRealTimeMessageNumber() {
    const int file = FileOpen(kRealTimeMessageFile, "rb");
    if (file == kNoFile) return 0;
    uint32_t number = 0;
    const uint32_t size = FileSize(file);
    // The test for a size above 0 comes first because 0 is also a multiple of the record size, and
    // the subtraction below would then wrap around.
    if (size > 0 && size % kServerMessageSize == 0 &&
        FileSeek(file, static_cast<int32_t>(size - kServerMessageSize), 0) != 0xFFFFFFFFu) {
        uint8_t head[4] = {};
        if (FileRead(file, head, 1, 4) == 4) number = Get32(head);
    }
    FileClose(file);
    return number;
}

// One wire category with the fields that map to it. Entries not listed in the table are
// zero-initialised, so 0 marks an empty place and cannot be used as a field.
struct SortRow {
    int category;
    int fields[12];
};

// Null until SetSortBlockLookup is called; until then a sort request without an item list fails
// with -1.
SortBlockLookup g_blockLookup = nullptr;

// The user name and current password of a password change, from Server.ini.
void PasswordChangeAccount(char user[16], char password[16]) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const std::string name = cfg->GetString(kServerIni, "Server", "UserName", "");
    AnsiStringToBuf(name, user, 16);
    std::string saved = cfg->GetString(kServerIni, "Server", "SafePwd", "");
    std::memset(password, 0, 16);
    DecryptSavedText(saved.c_str(), password);
    // explicit_bzero is used because a plain memset on a buffer about to be destroyed may be
    // optimised away.
    explicit_bzero(saved.data(), saved.size());
}

// Writes one of two forms after the category byte: an explicit list (marker 0, count, four bytes
// per contract) or a block (marker 1, market id, category index). A null items pointer selects the
// block form, and count3 is then the key for the lookup instead of a count. This function takes
// over the item list and frees it on success and on failure alike.
int EncodeSort(InfoRequest& r, uint8_t* body, size_t capacity) {
    const int category = SortCategoryOfField(r.subKind);
    if (category < 0) {
        FreeSortItems(r);
        return -1;
    }
    body[0] = uint8_t(category);
    if (r.items) {
        // Nine leading bytes plus four per item, so 3 items need 21. The check must precede the
        // writes, since count3 comes from the caller.
        const size_t length = 9 + size_t(4) * r.count3;
        if (length > capacity) {
            FreeSortItems(r);
            return -1;
        }
        Put32(body + 1, 0);
        Put16(body + 5, r.count3);
        Put16(body + 7, 0);
        for (size_t i = 0; i < r.count3; ++i) {
            const STKPTR& s = r.items[i];
            Put16(body + 9 + 4 * i, GetMarketId(s.marketIndex));
            Put16(body + 11 + 4 * i, s.contractIndex);
        }
        // The list is gone once it is encoded, so the same request cannot be sent again as a list
        // without allocating new items.
        FreeSortItems(r);
        return static_cast<int>(length);
    }
    SortBlockSource block{};
    if (!g_blockLookup || !g_blockLookup(r.count3, &block)) return -1;
    uint16_t second;
    // Type 1 has no category index and sends 0xFFFF in its place; type 2 sends its own. Other
    // types cannot be expressed in this body and are refused.
    if (block.type == 1) {
        second = 0xFFFF;
    } else if (block.type == 2) {
        second = block.categoryIndex;
    } else {
        return -1;
    }
    Put32(body + 1, 1);
    Put16(body + 5, GetMarketId(block.marketIndex));
    Put16(body + 7, second);
    return 9;
}

// Both file requests share the name and size fields and then differ: the short form is 48 bytes
// with one stamp, the broker form 60 with two, of which the last four bytes stay zero.
int EncodeFile(InfoRequest& r, uint8_t* body, bool withBroker) {
    char name[33] = {};
    std::memcpy(name, r.fileName, sizeof(r.fileName));
    PutText(body, 32, name);
    uint32_t size = r.param1;
    uint32_t first = static_cast<uint32_t>(r.param3);
    uint32_t second = r.param4;
    // With subKind 0 the size and stamps of the local copy replace the caller's values. If there
    // is no such file, or subKind is something else, the caller's parameters go out unchanged.
    if (r.subKind == 0) {
        const ConfigFileStamp stamp = StampOfConfigFile(name);
        if (stamp.found) {
            size = stamp.size;
            first = withBroker ? stamp.date : stamp.hourStamp;
            second = stamp.time;
        }
    }
    Put32(body + 32, size);
    Put32(body + 36, first);
    if (!withBroker) {
        Put32(body + 40, static_cast<uint32_t>(r.subKind));
        Put32(body + 44, kFileChunkWanted);
        return 48;
    }
    Put32(body + 40, second);
    Put32(body + 44, static_cast<uint32_t>(r.subKind));
    Put32(body + 48, kFileChunkWanted);
    Put32(body + 52, static_cast<uint32_t>(r.param5));
    return 60;
}

}  // namespace

// The caller fills the array and leaves it in the request; it must come from here because
// FreeSortItems releases it with delete[]. A count of 0 gives null.
STKPTR* AllocSortItems(size_t count) { return count ? new STKPTR[count] : nullptr; }

// Clearing the pointer makes a second call on the same request do nothing.
void FreeSortItems(InfoRequest& request) {
    delete[] request.items;
    request.items = nullptr;
}

void SetSortBlockLookup(SortBlockLookup lookup) { g_blockLookup = lookup; }

// Type 3 gives ..\cfg\Block\Block3.idx. Even the longest int yields 33 characters, well within the
// buffer.
std::string BlockIndexFilePath(int type) {
    char path[64];
    std::snprintf(path, sizeof(path), "..\\cfg\\Block\\Block%d.idx", type);
    return path;
}

// Returns 0 for a kind without a wire code, which EncodeInfoRequest treats as a refusal. A new
// kind therefore needs an entry here as well as a case there.
uint8_t WireCodeOfKind(uint8_t kind) {
    switch (kind) {
    case kReqMarketInfo: return 60;
    case kReqNameTableHeads: return 61;
    case kReqCodeTable: return 51;
    case kReqHistory: return 12;
    case kReqTrend: return 10;
    case kReqNt2Ticks: return 11;
    case kReqWeight: return 18;
    case kReqTicks: return 20;
    case kReqLogin1: return 3;
    case kReqLogin2: return 4;
    case kReqVersion: return 70;
    case kReqServerMessages: return 120;
    case kReqSortData: return 101;
    case kReqChangePassword1: return 30;
    case kReqChangePassword2: return 29;
    case kReqFile1: return 206;
    case kReqFile2: return 207;
    case kReqBlockTypes: return 113;
    case kReqBlockIndex: return 114;
    case kReqBlockData: return 111;
    case kReqHistTrend: return 31;
    case kReqNameTableEx: return 34;
    case kReqFinance: return 14;
    case kReqBondsInfo: return 121;
    case kReqBondValues: return 123;
    default: return 0;
    }
}

// Returns the wire category, or -1 for a field that cannot be sorted. Category 0 is valid (field
// 45), so callers must test for a negative result. The two ranges are tried before the table:
// field 70 gives 14 at once, field 88 finds 26 in its row.
int SortCategoryOfField(int field) {
    static const SortRow rows[] = {
        {0, {45}},  {1, {3}},   {2, {4}},   {3, {5}},   {4, {6}},   {5, {7}},   {6, {8}},
        {7, {24}},  {8, {25}},  {9, {26}},  {10, {28}}, {11, {29}}, {12, {60}}, {13, {12}},
        {14, {10, 62, 75, 82, 83}},          {15, {11}}, {16, {13}}, {17, {14}}, {18, {20}},
        {21, {27}}, {22, {59}}, {23, {2}},  {24, {61}}, {25, {21}}, {26, {30, 88, 90}},
        {30, {84}}, {31, {85}}, {32, {86}}, {37, {87}}, {40, {89}},
    };
    if ((field >= 64 && field <= 73) || (field >= 91 && field <= 98)) return 14;
    // Zeros in a row are padding; without skipping them, field 0 would match the first row and
    // come out as category 0.
    for (const SortRow& row : rows)
        for (int f : row.fields)
            if (f != 0 && f == field) return row.category;
    return -1;
}

ConfigFileStamp StampOfConfigFile(const char* name) {
    ConfigFileStamp stamp{};
    // The name is checked before it is joined to the folder; one that is refused looks to the
    // caller just like a missing file.
    if (!name || !SafePathComponent(name, 31)) return stamp;
    const std::string path = std::string("..\\cfg\\") + name;
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ,
                                     win::FILE_SHARE_READ | win::FILE_SHARE_WRITE | win::FILE_SHARE_DELETE,
                                     nullptr, win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return stamp;
    win::FILETIME written{};
    win::SYSTEMTIME t{};
    const win::DWORD size = win::GetFileSize(h, nullptr);
    // 0xFFFFFFFF is the failure value of GetFileSize. The handle is closed before the result is
    // tested, so a failed query does not leak it.
    const bool ok = size != 0xFFFFFFFFu && win::GetFileTime(h, nullptr, nullptr, &written) &&
                    win::FileTimeToSystemTime(&written, &t);
    win::CloseHandle(h);
    if (!ok) return stamp;
    stamp.found = true;
    stamp.size = size;
    // The times are UTC, because FileTimeToSystemTime applies no time zone. A write at 14:07 gives
    // time 1407, and hourStamp is the eight-digit date with 14 appended, which still fits 32 bits.
    stamp.date = uint32_t(t.wYear) * 10000 + uint32_t(t.wMonth) * 100 + t.wDay;
    stamp.time = uint32_t(t.wHour) * 100 + t.wMinute;
    stamp.hourStamp = stamp.date * 100 + t.wHour;
    return stamp;
}

// Returns the body length, 0 being a valid one, or -1 when nothing may be sent. The request is not
// read-only: market information stores values in it and a sort request loses its items.
int EncodeInfoRequest(InfoRequest& r, uint8_t* code, uint8_t* body, size_t capacity) {
    *code = WireCodeOfKind(r.kind);
    // 128 bytes cover the fixed layouts, the longest being 87; sort and block data compare their
    // own length with the capacity. Sort items are freed here too, since EncodeSort is not reached
    // on this path.
    if (*code == 0 || capacity < 128) {
        if (r.kind == kReqSortData) FreeSortItems(r);
        return -1;
    }
    // The cases below rely on this clearing: many return a length beyond their last write. The
    // trend body, for example, is written up to byte 24 but sent as 26 bytes.
    std::memset(body, 0, capacity);
    const uint16_t marketId = GetMarketId(r.market);
    switch (r.kind) {
    case kReqMarketInfo: {
        // A file shorter than its full size counts as missing: the server then sends all.
        ReadFileHead(kMarketInfoPath, body, 8, kMarketInfoFileSize);
        // The two numbers sent are also left in the request; both are 0 when the file is missing
        // or too short.
        r.param1 = Get32(body);
        r.param2 = Get32(body + 4);
        return 8;
    }
    case kReqNameTableHeads:
        return 0;
    case kReqCodeTable:
        Put32(body, static_cast<uint32_t>(r.param3));
        Put16(body + 4, static_cast<uint16_t>(r.count1));
        Put16(body + 6, marketId);
        Put16(body + 8, static_cast<uint16_t>(r.count2));
        Put16(body + 10, r.count3);
        Put16(body + 12, static_cast<uint16_t>(r.count4));
        return 14;
    case kReqHistory: {
        body[0] = uint8_t(r.subKind);
        Put16(body + 1, marketId);
        PutCode(body + 3, r);
        // 500 goes out only when a start is given without an end; both given, or no start, sends
        // 200.
        Put32(body + 24, (r.param1 != 0 && r.param2 == 0) ? 500 : 200);
        const PackedTime48 start(r.param1), end(r.param2);
        std::memcpy(body + 28, start.bytes, 6);
        std::memcpy(body + 34, end.bytes, 6);
        return 40;
    }
    case kReqTrend:
        Put16(body, marketId);
        PutCode(body + 2, r);
        Put16(body + 23, static_cast<uint16_t>(r.count2));
        return 26;
    case kReqNt2Ticks:
        Put16(body, marketId);
        PutCode(body + 2, r);
        Put32(body + 23, r.param1);
        return 27;
    case kReqWeight:
        Put16(body, marketId);
        Put32(body + 2, r.param1);
        PutCode(body + 6, r);
        return 27;
    case kReqTicks:
        Put16(body, marketId);
        PutCode(body + 2, r);
        Put32(body + 23, r.param1);
        Put16(body + 27, 2000);
        return 33;
    case kReqLogin1:
        return BuildLoginBody(1, body, capacity);
    case kReqLogin2:
        return BuildLoginBody(2, body, capacity);
    case kReqVersion:
        return 4;
    case kReqServerMessages: {
        uint16_t range = 0;
        uint32_t number = 0;
        // Mode 2 sends range 2 with the last stored message number, or range 1 with 0 when there
        // is none. Market 1 skips the file and so gets range 1. Other modes send zeros for both.
        if (r.mode == 2) {
            if (r.market != 1) number = LastRealTimeMessageNumber();
            range = number != 0 ? 2 : 1;
        }
        Put16(body, static_cast<uint16_t>(r.mode));
        Put16(body + 2, range);
        Put32(body + 4, number);
        return 12;
    }
    case kReqSortData:
        return EncodeSort(r, body, capacity);
    case kReqChangePassword1:
    case kReqChangePassword2: {
        char user[16], current[16];
        PasswordChangeAccount(user, current);
        // The new password travels in the request's code field. The two kinds place the same three
        // texts at different offsets, and the second keeps its first five bytes and everything
        // from byte 66 on at zero.
        char fresh[sizeof(r.code) + 1] = {};
        std::memcpy(fresh, r.code, sizeof(r.code));
        int length;
        if (r.kind == kReqChangePassword1) {
            PutText(body, 16, user);
            PutText(body + 16, 12, current);
            PutText(body + 28, 12, fresh);
            length = 40;
        } else {
            PutText(body + 5, 16, user);
            PutText(body + 21, 33, current);
            PutText(body + 54, 12, fresh);
            length = 87;
        }
        explicit_bzero(current, sizeof(current));
        explicit_bzero(fresh, sizeof(fresh));
        return length;
    }
    case kReqFile1:
        return EncodeFile(r, body, false);
    case kReqFile2:
        return EncodeFile(r, body, true);
    case kReqBlockTypes:
        ReadFileHead(kBlockTypeIndexFile, body, 4);
        return 4;
    case kReqBlockIndex:
        // Without a usable index file the body is all zeros, so the type has to be put into byte 0
        // by hand to say which index is wanted.
        if (!ReadFileHead(BlockIndexFilePath(r.subKind).c_str(), body, 9)) body[0] = uint8_t(r.subKind);
        return 9;
    case kReqBlockData:
        // Here count3 is a length in bytes. A null rawBody is accepted only together with length
        // 0, which sends an empty body.
        if (r.count3 > capacity || (r.count3 > 0 && !r.rawBody)) return -1;
        if (r.count3) std::memcpy(body, r.rawBody, r.count3);
        return r.count3;
    case kReqHistTrend: {
        // Hour and minute are cleared so that any moment within a day requests the same day.
        PACKED_DATETIME day = PACKED_DATETIME::FromValue(r.param1);
        day.minute = 0;
        day.hour = 0;
        Put16(body, marketId);
        PutCode(body + 2, r);
        Put32(body + 23, day.Value());
        return 28;
    }
    case kReqNameTableEx:
        Put16(body, marketId);
        return 6;
    case kReqFinance: {
        body[0] = 1;
        Put16(body + 1, marketId);
        // An index beyond the market count leaves the time field at zero instead of reaching for a
        // market that does not exist.
        const TMarketData* market = r.market < GetMarketCount() ? GetMarket(r.market) : nullptr;
        if (market) Put32(body + 3, market->clock.ToPacked().Value());
        return 9;
    }
    case kReqBondsInfo:
        body[0] = uint8_t(r.mode);
        Put32(body + 1, r.param1);
        return 28;
    case kReqBondValues:
        body[0] = 1;
        // Mode 1 sends the request's market value as it is; other modes send the id that
        // GetMarketId gives for it.
        Put16(body + 1, r.mode == 1 ? r.market : marketId);
        return 24;
    default:
        return -1;
    }
}

// ---- TNormalClnt: sending and synchronous receiving -----------------------------------------

int TNormalClnt::SendRequest(InfoRequest& request) {
    InfoHead head{};
    head.tag = kInfoTag;
    head.partCount = 1;
    head.partIndex = 0;
    head.sequence = requestSequence_;
    // Counting through the unsigned type gives a defined wrap: 32767 is followed by -32768, and -1
    // by 0. The number is used up even if encoding then fails.
    requestSequence_ = static_cast<int16_t>(static_cast<uint16_t>(requestSequence_) + 1);
    uint8_t code = 0;
    const int length = EncodeInfoRequest(request, &code, requestBody_, kMaxInfoBody - kInfoHeadSize);
    if (length < 0 || static_cast<size_t>(length) + kInfoHeadSize > kMaxInfoBody) return -1;
    head.code = code;
    head.bodyLength = static_cast<uint16_t>(length);
    const int sent = SendPacket(head, requestBody_, static_cast<size_t>(length));
    // Login and password-change bodies carry passwords: nothing of them stays behind in the
    // body area or in the part of the send buffer already handed to the socket.
    const uint8_t kind = request.kind;
    if (kind == kReqLogin1 || kind == kReqLogin2 || kind == kReqChangePassword1 || kind == kReqChangePassword2) {
        explicit_bzero(requestBody_, static_cast<size_t>(length));
        // Flush moves the unsent rest to the front, so bytes from sendLength_ on are stale copies.
        // Bytes before it are still queued and must stay, or the packet would go out damaged.
        explicit_bzero(sendBuffer_ + sendLength_, kInfoSendSize - static_cast<size_t>(sendLength_));
    }
    return sent;
}

// Queues the whole packet or, when there is no room, nothing. The result is that of Flush: a byte
// count that can include older queued data or cover only part of this packet.
int TNormalClnt::SendPacket(const InfoHead& head, const uint8_t* body, size_t length) {
    if (static_cast<size_t>(sendLength_) + length + kInfoHeadSize > kInfoSendSize) return -1;
    std::memcpy(sendBuffer_ + sendLength_, &head, kInfoHeadSize);
    if (length) std::memcpy(sendBuffer_ + sendLength_ + kInfoHeadSize, body, length);
    sendLength_ += static_cast<int32_t>(length + kInfoHeadSize);
    return Flush();
}

// A partial send is normal: with 100 bytes queued and 60 taken, the last 40 move to the front and
// 60 is returned. A result of 0 on WSAEWOULDBLOCK is no failure; the data stays queued for a later
// call.
int TNormalClnt::Flush() {
    const int n = Send(sendBuffer_, sendLength_, 0);
    if (n >= 0) {
        std::memmove(sendBuffer_, sendBuffer_ + n, static_cast<size_t>(sendLength_ - n));
        sendLength_ -= n;
        if (async_) AsyncSelect();
        return n;
    }
    if (win::WSAGetLastError() == win::WSAEWOULDBLOCK) {
        if (async_) AsyncSelect();
        return 0;
    }
    return -1;
}

// Sends a head with code 1 and no body. Unlike SendPacket, it calls OnClose itself when the buffer
// is full or sending fails, so a caller that gets false must not close again.
bool TNormalClnt::SendHeartbeat() {
    if (static_cast<size_t>(sendLength_) + kInfoHeadSize > kInfoSendSize) {
        OnClose(0);
        return false;
    }
    InfoHead head{};
    head.tag = kInfoTag;
    head.code = 1;
    head.partCount = 1;
    std::memcpy(sendBuffer_ + sendLength_, &head, kInfoHeadSize);
    sendLength_ += static_cast<int32_t>(kInfoHeadSize);
    if (Flush() < 0) {
        OnClose(0);
        return false;
    }
    // While a heartbeat is pending, further ones leave the tick alone, so it keeps the time of the
    // first and the measured wait is not restarted.
    if (!heartbeatPending_) {
        heartbeatPending_ = true;
        heartbeatTick_ = win::GetTickCount();
    }
    return true;
}

// One Recv may deliver only part of the data, hence the loop. A closed connection (0) and an error
// both end it with false, and the bytes already taken are lost to the stream.
bool TNormalClnt::RecvExact(uint8_t* buffer, size_t want) {
    size_t got = 0;
    while (got < want) {
        const int n = Recv(reinterpret_cast<char*>(buffer) + got, static_cast<int>(want - got), 0);
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// False means either a failed read, which leaves recvHead_ zeroed, or a head that did not pass the
// check, which stays in recvHead_.
bool TNormalClnt::RecvHead() {
    std::memset(&recvHead_, 0, sizeof(recvHead_));
    uint8_t raw[kInfoHeadSize];
    if (!RecvExact(raw, kInfoHeadSize)) return false;
    std::memcpy(&recvHead_, raw, kInfoHeadSize);
    return IsValidInfoHead(recvHead_);
}

// On success body_ points into the framer's buffers, not at a copy, so it must be used up before
// the next receive. On failure it stays null, which makes TakeBody return null.
int TNormalClnt::RecvBody() {
    body_ = nullptr;
    bodyLength_ = 0;
    uint8_t* buffer = framer_.receiveBuffer();
    if (!RecvExact(buffer, recvHead_.bodyLength)) return -1;
    if (recvHead_.flags & kInfoPackedFlag) {
        const int unpacked = framer_.Unpack(buffer, recvHead_.bodyLength);
        if (unpacked < 0) return -1;
        body_ = framer_.decoded();
        bodyLength_ = unpacked;
    } else {
        body_ = buffer;
        bodyLength_ = recvHead_.bodyLength;
    }
    return bodyLength_;
}

// Consumes from the front: with 10 bytes left, TakeBody(4) returns their start and leaves 6. If
// fewer than n remain it returns null and consumes nothing.
const uint8_t* TNormalClnt::TakeBody(size_t n) {
    if (!body_ || n > static_cast<size_t>(bodyLength_)) return nullptr;
    const uint8_t* at = body_;
    body_ += n;
    bodyLength_ -= static_cast<int>(n);
    return at;
}

// Returns the bytes the block occupies, including elements beyond maximum that were not copied, so
// the caller can step to what follows. With a count of 5, 10-byte elements and maximum 3, it
// copies 30 bytes and returns 54. A null destination only measures.
int64_t TNormalClnt::CopyCountedBlock(void* destination, const uint8_t* source, size_t remaining,
                                      size_t elementSize, size_t maximum) {
    if (remaining < 4) return -1;
    const uint64_t count = Get32(source);
    // Computed in 64 bits so that a huge count from the wire does not wrap to a small size and
    // pass the comparison with remaining.
    const uint64_t occupied = 4 + count * elementSize;
    if (occupied > remaining) return -1;
    const uint64_t kept = count < maximum ? count : maximum;
    if (kept && destination) std::memcpy(destination, source + 4, static_cast<size_t>(kept * elementSize));
    return static_cast<int64_t>(occupied);
}
