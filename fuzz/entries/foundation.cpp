// Foundation decoders: the three XML reference files, an SNTP reply and the saved-password
// text form.
#include <cstring>
#include <memory>
#include <string>

#include "entries.h"
#include "public/hisinfosxml.h"
#include "public/optionsxml.h"
#include "public/savedtext.h"
#include "public/sntp.h"
#include "public/usermarketxml.h"

namespace zqfuzz {

namespace {

uint64_t Be64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

void FuzzUserMarketXml(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("cfg/UserMarket.xml", data, size);
    UtilitySpace::UserMarketXMLParser reader;
    if (reader.ParseFile("..\\cfg\\UserMarket.xml"))
        for (CUserMarketBaseNode* node : reader.ListBranchChildren()) delete node;
}

void FuzzHisInfosXml(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("cfg/HisInfos.xml", data, size);
    UtilitySpace::HisInfoXMLParser reader;
    if (reader.ParseFile("..\\cfg\\HisInfos.xml"))
        for (HisInfoData* record : reader.CopyItems()) {
            if (record->sessions.sessionCount > HisInfoData::kMaxSessions) __builtin_trap();
            delete record;
        }
}

void FuzzOptionsXml(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("data/option.xml", data, size);
    UtilitySpace::OptionsXMLParser reader;
    reader.ParseFile("..\\data\\option.xml");
    for (const auto& item : reader.items)
        for (const auto& attribute : item.second) reader.GetValue(item.first, attribute.first);
    reader.GetValue("", "");
}

// The reply as the query reads it after its socket: the checks against the transmit time
// sent (the input's own originate time, so that sound replies get through), then the four
// times and the offset.
void FuzzSntpReply(const uint8_t* data, size_t size) {
    const int n = static_cast<int>(size < kNtpReplyBufferSize ? size : kNtpReplyBufferSize);
    const NtpTime sent = size >= 32 ? Be64(data + 24) : 0;
    if (!NtpReplyAcceptable(data, n, sent)) return;
    NtpResponse r;
    r.originateTime = Be64(data + 24);
    r.receiveTime = Be64(data + 32);
    r.transmitTime = Be64(data + 40);
    r.destinationTime = NtpTimeAddSeconds(r.originateTime, 0.25);
    r.clockOffset = (NtpTimeDiff(r.receiveTime, r.originateTime) + NtpTimeDiff(r.transmitTime, r.destinationTime)) / 2;
    for (NtpTime t : {r.originateTime, r.receiveTime, r.transmitTime}) NtpTimeToSystemTime(t);
    NtpTimeAddSeconds(r.transmitTime, r.clockOffset);
}

// A saved form as a settings file holds it (the text up to a NUL), read back under the
// default key into buffers of several sizes.
void FuzzSavedText(const uint8_t* data, size_t size) {
    const std::string hex = std::string(reinterpret_cast<const char*>(data), size < 512 ? size : 512).c_str();
    char out16[16];
    std::memset(out16, 0x55, sizeof out16);
    DecryptSavedText(hex.c_str(), out16);
    for (size_t cap : {size_t{1}, size_t{8}, size_t{33}}) {
        std::unique_ptr<char[]> out(new char[cap]);
        std::memset(out.get(), 0x55, cap);
        if (DecryptSavedTextN(hex.c_str(), out.get(), cap) && std::memchr(out.get(), 0, cap) == nullptr)
            __builtin_trap();
    }
    unsigned char raw[40];
    FromSwappedHex(hex.c_str(), raw, sizeof raw);
}

}  // namespace zqfuzz
