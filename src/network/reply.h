// The reply dispatcher of the event-driven quote/info client: one handler per reply code.
// The client handles the link's own replies (heartbeat 1, refusal 2, password changed 29 and
// 30, account notice 52); the data replies are handled by the units that own their files,
// which register their handlers here at start-up. A code without a handler closes the link.
#pragma once
#include <cstdint>

#include "network/infoframe.h"
#include "network/normalclnt.h"
#include "public/postedrecord.h"
#include "win/winapi.h"

class TNormalClnt;

// What a handler returns.
enum ReplyOutcome : int {
    kReplyHandled = 0,        // done; the request of a last part is completed
    kReplyIgnored = 1,        // nothing to do and no request to complete
    kReplyCloseLink = -1,     // the connection must be closed
};

// Receives the body of one reply part (length > 0), the head describing the part.
using ReplyHandler = int (*)(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length);

// Installs (or with null removes) the handler of a reply code; a registered handler takes
// precedence over the client's own. Called on the main thread before replies arrive.
void RegisterReplyHandler(uint8_t code, ReplyHandler handler);
ReplyHandler RegisteredReplyHandler(uint8_t code);

// Told when the last part of a handled reply has been dispatched (the request queue retires
// the request and sends the next one).
using ReplyCompletion = void (*)(TNormalClnt& client, const InfoHead& head);
void SetReplyCompletion(ReplyCompletion completion);

// Posted to the main window by the account notice: UM_LINK_LOST wParam 2, lParam an
// AccountNoticeRecord.
constexpr win::WPARAM kLinkLostKicked = 2;

// The account notice of reply 52 (and of the push link): the session number it concerns and
// the text shown to the user from byte 20.
#pragma pack(push, 1)
struct ACCOUNT_NOTICE {
    uint32_t sessionNumber;
    uint8_t reserved[16];
    char text[128];
};
#pragma pack(pop)
static_assert(sizeof(ACCOUNT_NOTICE) == 148);

// The zeroed copy of an account notice that UM_LINK_LOST kLinkLostKicked carries.
using AccountNoticeRecord = PostedRecord<UM_LINK_LOST, ACCOUNT_NOTICE, GuardedRecordStore<ACCOUNT_NOTICE>>;

// The notice text of an answered password change.
extern const char kPasswordChangedText[];
