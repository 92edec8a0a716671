// Foundation decoders: the three XML reference files, an SNTP query's reply and the
// saved-password text form.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entries.h"
#include "peer.h"
#include "public/hisinfosxml.h"
#include "public/optionsxml.h"
#include "public/savedtext.h"
#include "public/sntp.h"
#include "public/usermarketxml.h"

namespace zqfuzz {

void FuzzUserMarketXml(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("cfg/UserMarket.xml", data, size);
    UtilitySpace::UserMarketXMLParser reader;
    if (reader.ParseFile("..\\cfg\\UserMarket.xml")) {
        Reached();
        for (CUserMarketBaseNode* node : reader.ListBranchChildren()) delete node;
    }
}

void FuzzHisInfosXml(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("cfg/HisInfos.xml", data, size);
    UtilitySpace::HisInfoXMLParser reader;
    if (reader.ParseFile("..\\cfg\\HisInfos.xml"))
        for (HisInfoData* record : reader.CopyItems()) {
            Reached();
            if (record->sessions.sessionCount > HisInfoData::kMaxSessions) __builtin_trap();
            delete record;
        }
}

void FuzzOptionsXml(const uint8_t* data, size_t size) {
    Prepare();
    WriteTreeFile("data/option.xml", data, size);
    UtilitySpace::OptionsXMLParser reader;
    reader.ParseFile("..\\data\\option.xml");
    if (!reader.items.empty()) Reached();
    for (const auto& item : reader.items)
        for (const auto& attribute : item.second) reader.GetValue(item.first, attribute.first);
    reader.GetValue("", "");
}

// The query against a loopback time server whose reply is the input after its first byte;
// bit 0 of that byte puts the request's transmit time into the reply's originate time, so
// that sound replies get through to the offset.
void FuzzSntpReply(const uint8_t* data, size_t size) {
    PrepareNetwork();
    Reader in(data, size);
    const bool echo = in.u8() & 1;
    DatagramPeer server(std::vector<uint8_t>(in.rest(), in.rest() + std::min<size_t>(in.left(), 512)), echo);
    SntpClient client;
    client.timeoutMs = 2000;
    NtpResponse r;
    if (client.GetServerTime("127.0.0.1", &r, server.port())) {
        Reached();
        for (NtpTime t : {r.originateTime, r.receiveTime, r.transmitTime}) NtpTimeToSystemTime(t);
        NtpTimeAddSeconds(r.destinationTime, r.clockOffset);
    }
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
        if (!DecryptSavedTextN(hex.c_str(), out.get(), cap)) continue;
        if (std::memchr(out.get(), 0, cap) == nullptr) __builtin_trap();
        Reached();
    }
    unsigned char raw[40];
    FromSwappedHex(hex.c_str(), raw, sizeof raw);
}

}  // namespace zqfuzz
