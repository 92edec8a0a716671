// Handlers of the data replies that write contract files: intraday trend (10), second ticks
// (11), ticks (20), historical trend (31), K-line history (12) and ex-rights weights (18). Each tells the main window with UM_INFO_DATA (data kind in the high word of
// wParam, lParam the contract's STKPTR as 4 bytes).
#pragma once
#include <cstdint>

#include "marketdata/market.h"
#include "network/infoframe.h"
#include "win/winapi.h"

class TNormalClnt;

// (part index x 100 + 100) / part count; 100 for a head without parts.
// lParam of the historical-trend notice (sent, valid during the call).
struct HistTrendNotice {
    STKPTR stock;
    uint32_t day;  // PACKED_DATETIME
};
static_assert(sizeof(HistTrendNotice) == 8);

int ReplyPercent(const InfoHead& head);
// The lParam of a contract notice.
win::LPARAM StkptrParam(const STKPTR& stk);

int HandleTrendReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleNt2Reply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleTickReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleHistTrendReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleHistoryReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleWeightReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);

// Registers the handlers above with the dispatcher.
void RegisterDataReplyHandlers();
