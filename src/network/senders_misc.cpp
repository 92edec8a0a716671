// The quote/info client's senders of messages, password changes, the market-information
// update and the per-market tables.
#include <cstring>
#include <string>

#include <strings.h>

#include "marketdata/datafiles.h"
#include "marketdata/market.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/request.h"
#include "network/requestqueue.h"
#include "public/configure.h"
#include "win/fileapi.h"

namespace {


int SettingInt(const char* key, int fallback) {
    return ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Parameter", key, fallback);
}

// The slot is read last, after both limits have bounded the index.
bool MarketExists(unsigned market) { return market < GetMarketCount() && market < 256 && g_Markets[market]; }

}  // namespace

// The range travels in the market field, which is no market index for this kind. With EnableWebMsg
// absent, zero or negative nothing is queued, and this holds for the three wrappers below too.
void TNormalClnt::RequestServerMessages(int kind, int range) {
    if (SettingInt("EnableWebMsg", 0) <= 0) return;
    InfoRequest r{};
    r.kind = kReqServerMessages;
    r.mode = static_cast<int16_t>(kind);
    r.market = static_cast<uint16_t>(range);
    EnqueueRequest(r);
}

void TNormalClnt::RequestSystemMessage() { RequestServerMessages(1, 0); }

void TNormalClnt::RequestRealtimeMessages(bool all) { RequestServerMessages(2, all ? 1 : 2); }

void TNormalClnt::RequestNetworkNotice() { RequestServerMessages(3, 0); }

void TNormalClnt::RequestChangePassword(const char* newPassword) {
    InfoRequest r{};
    const int protocol = ConfigureMgr::GetInstance()->GetInt(kServerIni, "Server", "Protocol", 2);
    r.kind = protocol == 1 ? kReqChangePassword1 : kReqChangePassword2;
    // strncpy may leave twelve characters without a terminator; the memset from index 11 on ends
    // the text, so at most 11 characters are sent.
    if (newPassword) std::strncpy(r.code, newPassword, 12);
    std::memset(r.code + 11, 0, sizeof r.code - 11);
    EnqueueRequest(r);
    // The queue holds its own copy by now, so the local one is wiped. A plain memset of a dying
    // variable could be optimised away.
    explicit_bzero(r.code, sizeof r.code);
}

void TNormalClnt::RequestMarketInfoUpdate() {
    if (marketInfoAsked_) return;
    // Set before queueing and not cleared here, so later calls do nothing even if the queue
    // dropped the request.
    marketInfoAsked_ = true;
    InfoRequest r{};
    r.kind = kReqMarketInfo;  // the encoder reads the stamp of mkinfo.cfg
    EnqueueRequest(r);
}

// Asks for the next part of a market's code table. Without last it starts at 0; with a previous
// part it echoes that part's stamp and total.
void TNormalClnt::RequestCodeTable(unsigned market, const NameTableHead* last) {
    if (!MarketExists(market)) return;
    const TMarketData& m = *g_Markets[market];
    InfoRequest r{};
    r.kind = kReqCodeTable;
    r.market = static_cast<uint16_t>(market);
    if (last) {
        r.param3 = static_cast<int32_t>(last->stamp);
        r.count1 = static_cast<int16_t>(last->echo);
        // The next part starts where the last one ended: first 200 with count 100 gives 300.
        r.count2 = static_cast<int16_t>(unsigned{last->first} + last->count);
        r.count4 = static_cast<int16_t>(last->total);
    }
    r.count3 = m.capacity;
    // A table asked for from its start must not meet an old codetemp file, so that is deleted
    // before the request can go out.
    if (r.count2 == 0) {
        const std::string temp = MarketFilePath(m, "codetemp");
        if (!temp.empty()) win::DeleteFileA(temp.c_str());
    }
    EnqueueRequest(r);
}

void TNormalClnt::RequestNameTableEx(unsigned market) {
    if (!MarketExists(market)) return;
    InfoRequest r{};
    r.kind = kReqNameTableEx;
    r.market = static_cast<uint16_t>(market);
    EnqueueRequest(r);
}

void TNormalClnt::RequestBondValues(unsigned market) {
    if (SettingInt("EnableBonds", 1) <= 0 || !MarketExists(market)) return;
    InfoRequest r{};
    r.kind = kReqBondValues;
    r.mode = 2;
    r.market = static_cast<uint16_t>(market);
    EnqueueRequest(r);
}
