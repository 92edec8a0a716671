// Handlers of the data replies that write contract files: extended names (34), intraday trend (10), second ticks
// (11), ticks (20), historical trend (31), market information (60), sort results (101), K-line history (12) and ex-rights weights (18). Each tells the main window with UM_INFO_DATA (data kind in the high word of
// wParam, lParam the contract's STKPTR as 4 bytes).
#pragma once
#include <cstdint>

#include "marketdata/market.h"
#include "network/infoframe.h"
#include "win/winapi.h"

class TNormalClnt;

// (part index x 100 + 100) / part count; 100 for a head without parts.
// Sent to the window that asked for a sort result (mode 2): wParam the number n of the
// result file <n>.tmp in the temporary folder, lParam the request's tag.
constexpr win::UINT UM_SORT_RESULT = win::WM_USER + 1505;
// Where the results of the other sort modes go, installed by the views that keep the sort
// targets of the current page: mode 0 a result file for the pane view whose sort target is
// `target`; mode 1 (fast-change percentages already stored in the real-time records) the
// redraw of that quote board's fast-change column. Without them the result is dropped.
using SortPaneNotifier = void (*)(const void* target, int fileNumber, uint32_t tag);
using FastChangeRedraw = void (*)(const void* target);
void SetSortPaneNotifier(SortPaneNotifier notifier);
void SetFastChangeRedraw(FastChangeRedraw redraw);

// Market events to the main window: wParam (market index << 16) + event.
constexpr win::UINT UM_MARKET_EVENT = win::WM_USER + 1601;
constexpr const char* kSystemMessageFile = ".\\SYSMSG.TMP";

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
int HandleSortReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleServerMessagesReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleBondsInfoReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleBondValuesReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleExtNamesReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleMarketInfoReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleHistoryReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);
int HandleWeightReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);

// Registers the handlers above with the dispatcher.
void RegisterDataReplyHandlers();
