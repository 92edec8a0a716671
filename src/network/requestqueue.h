// The request queue of the event-driven quote/info client: one ring of 256 InfoRequest
// slots per process, shared by whichever client is current. At most 15 requests are on the
// wire unanswered; repeated requests are merged; a request the server never answers is
// forgotten 20 s after it was sent; each reply completes the oldest unanswered request.
// Main thread only (the ring is not locked).
#pragma once
#include <cstdint>

#include "marketdata/market.h"
#include "network/infoframe.h"
#include "network/request.h"
#include "win/winapi.h"

class TNormalClnt;

constexpr int kQueueSlots = 256;
constexpr int kQueueWindow = 15;             // most requests unanswered at a time
constexpr uint32_t kQueueTimeoutMs = 20000;  // a sent request is forgotten after this
constexpr uint32_t kQueueRecentMs = 1000;    // an answered tick/trend request counts this long

// Sent synchronously to the main window when the server refuses a historical-trend request:
// wParam kInfoDataDayMissing, lParam an InfoDataMissingDay (valid during the call).
constexpr win::UINT UM_INFO_DATA = win::WM_USER + 1600;
constexpr win::WPARAM kInfoDataDayMissing = 0x1F0000;
struct InfoDataMissingDay {
    STKPTR stock;
    uint32_t day;  // the request's day (param1)
};

// Reply code that answers a queued kind; 0 when the kind is not queued.
uint8_t QueuedReplyCode(uint8_t kind);

// Retires timed-out requests, appends or merges the request (copied; a sort request's item
// list is owned by the queue from here on) and sends what the window allows. True when the
// ring took the request (appended, or in place of a waiting one); false when it was dropped.
bool EnqueueRequest(const InfoRequest& request);
// Sends waiting requests while fewer than 15 are unanswered.
void SendQueuedRequests();
// The reply completion (SetReplyCompletion): completes the oldest unanswered request when
// the reply is a refusal (code 2) or carries the code its kind expects.
void CompleteRequest(TNormalClnt& client, const InfoHead& head);
// The same without a client (the dispatcher's head only).
void CompleteRequestHead(const InfoHead& head);
// Empties the ring (all positions to 0); item lists of sort requests still held are freed.
void ResetQueuedRequests();

// Pending tests of the senders.
bool IsTickRequestPending(const char* code, unsigned market, uint32_t tickCount);
bool IsTrendRequestPending(const char* code, unsigned market);
bool IsNt2RequestPending(const char* code, unsigned market);
bool IsHistoryRequestPending(const char* code, unsigned market, int periodKind);

// The first unanswered sort request from the oldest on: its target and tag, and its market
// field (sort mode 0/1/2) as the result; -1 when there is none. Routes a sort reply.
int FindPendingSortRequest(const void** target, uint32_t* tag);

// State of the ring (status display and tests).
struct QueueState {
    int count;       // unanswered and waiting
    int unanswered;  // sent, not yet answered
    int waiting;     // not yet sent
    int history;     // finished entries still kept
};
QueueState QueuedRequestState();

// How a queued request goes out. The default sends through the current client
// (TNormalClnt::SendRequest; a result below 0 runs the client's close handler) and does
// nothing without one. Null restores the default.
using QueueSendFunction = int (*)(InfoRequest& request);
void SetQueueSendFunction(QueueSendFunction send);

// Makes CompleteRequest the reply completion, installs the block table as the block lookup
// of sort requests and registers the data reply handlers; run when a client becomes
// event-driven.
void InstallQueueHooks();
