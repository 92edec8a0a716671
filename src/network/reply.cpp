/*
 * Routes a reply part of the quote/info link to a handler chosen by its code. A registered handler
 * is tried first, then the built-in one, and the handler's result decides whether the link stays
 * open and whether the request counts as completed. The handler table and the completion callback
 * are atomics shared by all clients. Built-in handlers reach the user by storing a text in the
 * client or a posted record and then posting a message to the main window.
 */
#include "network/reply.h"

#include <atomic>
#include <cstring>
#include <string>

#include "network/login.h"
#include "network/normalclnt.h"
#include "public/filehelpers.h"
#include "public/guardedheap.h"
#include "win/user.h"

const char kPasswordChangedText[] = "用户密码修改成功，下次登录时请使用新密码。  ";

namespace {

// Static storage starts these as null, and the 256 entries cover any uint8_t code, so no index
// check is needed.
std::atomic<ReplyHandler> g_handlers[256];
std::atomic<ReplyCompletion> g_completion{nullptr};

// Refusal codes below this one are answers the client does not show.
constexpr uint8_t kFirstShownRefusal = 20;

int OnHeartbeat(TNormalClnt&, const InfoHead&, const uint8_t*, int) { return kReplyHandled; }

int OnRefusal(TNormalClnt& client, const InfoHead&, const uint8_t* body, int length) {
    // Byte 2 is the refusal code: 19 is swallowed, 20 is shown.
    if (length < 3 || body[2] < kFirstShownRefusal) return kReplyHandled;
    const char* text = reinterpret_cast<const char*>(body + 3);
    // The text may come without a terminator, so it is bounded by the body and by 255 characters:
    // a 13-byte body yields at most 10.
    client.SetErrorText(std::string(text, strnlen(text, std::min(static_cast<size_t>(length - 3), size_t(255)))).c_str());
    win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_NOTICE, 0, 0);
    return kReplyHandled;
}

int OnPasswordChanged(TNormalClnt& client, const InfoHead&, const uint8_t*, int) {
    client.SetErrorText(kPasswordChangedText);
    win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_NOTICE, 0, 0);
    return kReplyHandled;
}

// Another login of the same account: the notice for our session closes the link.
int OnAccountNotice(TNormalClnt&, const InfoHead&, const uint8_t* body, int length) {
    if (length < 4) return kReplyIgnored;
    uint32_t session;
    std::memcpy(&session, body, 4);
    if (session != g_LoginSessionNumber.load()) return kReplyIgnored;
    AccountNoticeRecord::Ptr notice = AccountNoticeRecord::Make();
    if (notice) {
        // A short notice fills just the front of the record. The last text byte is then set to
        // zero in case a full one came unterminated.
        std::memcpy(notice.get(), body, std::min(static_cast<size_t>(length), sizeof(ACCOUNT_NOTICE)));
        notice->text[sizeof(notice->text) - 1] = 0;
        AccountNoticeRecord::Post(TNormalClnt::MainWindow(), kLinkLostKicked, std::move(notice));
    }
    // The link is closed even when no record could be made for the window.
    return kReplyCloseLink;
}

ReplyHandler BuiltInHandler(uint8_t code) {
    switch (code) {
    case 1: return OnHeartbeat;
    case 2: return OnRefusal;
    case 29:
    case 30: return OnPasswordChanged;
    case 52: return OnAccountNotice;
    default: return nullptr;
    }
}

}  // namespace

void RegisterReplyHandler(uint8_t code, ReplyHandler handler) { g_handlers[code].store(handler); }

ReplyHandler RegisteredReplyHandler(uint8_t code) { return g_handlers[code].load(); }

void SetReplyCompletion(ReplyCompletion completion) { g_completion.store(completion); }

int TNormalClnt::DispatchReply(const InfoHead& head, const uint8_t* body, int length) {
    if (length <= 0) return 0;
    ReplyHandler handler = g_handlers[head.code].load();
    if (!handler) handler = BuiltInHandler(head.code);
    if (!handler) return -1;
    const int outcome = handler(*this, head, body, length);
    if (outcome < 0) return -1;
    // Parts count from 0, so part 2 of 3 completes the request. An ignored reply leaves the
    // request open.
    if (outcome == kReplyHandled && head.partIndex + 1 == head.partCount) {
        if (ReplyCompletion completion = g_completion.load()) completion(*this, head);
    }
    return 0;
}
