/*
 * Checks how a reply's head and body turn into error text, posted window messages, completion
 * calls and a return value. Two tests call DispatchReply directly on a client that was never
 * connected; the last sends framed bytes over a loopback connection and pumps messages until the
 * client has read them and closed. The fixture sets up and resets the state the tests share: the
 * completion callback, the registered handlers, the session number and the two recording vectors.
 * Messages are read back from the thread's own queue, so each check has to drain it after the
 * dispatch.
 */
#include "network/reply.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "network/login.h"
#include "network/normalclnt.h"
#include "public/guardedheap.h"
#include "support/host_sockets.h"
#include "support/socket_window.h"
#include "win/user.h"
#include "win/winsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The lParam may be the address of a heap record, so whoever takes the message out of the queue
// also takes on releasing it.
struct Posted {
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
};

// Empties the queue and dispatches every message, recorded or not. The dispatch lets socket
// windows do their work, so calling this in a loop also drives an asynchronous client.
std::vector<Posted> TakePosted() {
    std::vector<Posted> out;
    win::MSG m;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        if (m.message >= win::WM_USER) out.push_back({m.message, m.wParam, m.lParam});
        win::DispatchMessageA(&m);
    }
    return out;
}

// The defaults describe a reply in one part, where index 0 is already the last.
InfoHead Head(uint8_t code, uint8_t parts = 1, uint8_t index = 0) {
    InfoHead h{};
    h.tag = '&';
    h.code = code;
    h.partCount = parts;
    h.partIndex = index;
    return h;
}

// The session number fills bytes 0 to 3 and the text starts at byte 20. A text of 128 bytes or
// more leaves no zero at the end of the record.
Bytes ReplyNotice(uint32_t session, const std::string& text) {
    Bytes b(148, 0);
    std::memcpy(b.data(), &session, 4);
    std::memcpy(b.data() + 20, text.data(), std::min<size_t>(text.size(), 128));  // may fill the record
    return b;
}

// Kept at file scope because the callbacks that fill them capture nothing.
std::vector<int> g_completed;
std::vector<Bytes> g_handled;

class ReplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sockets_.created());
        // Without a main window the client's messages land in this thread's queue, where
        // TakePosted finds them.
        TNormalClnt::SetMainWindow(nullptr);
        g_completed.clear();
        g_handled.clear();
        SetReplyCompletion([](TNormalClnt&, const InfoHead& h) { g_completed.push_back(h.code); });
        g_LoginSessionNumber.store(7001);
    }
    void TearDown() override {
        // A kicked message still in the queue owns its notice record; Take claims it back so that
        // it is freed.
        for (const Posted& p : TakePosted())
            if (p.msg == UM_LINK_LOST && p.wParam == kLinkLostKicked) AccountNoticeRecord::Take(p.wParam, p.lParam).reset();
        SetReplyCompletion(nullptr);
        RegisterReplyHandler(51, nullptr);
        RegisterReplyHandler(29, nullptr);
        g_LoginSessionNumber.store(0);
    }
    SocketWindowScope sockets_;
};

TEST_F(ReplyTest, LinkRepliesSetTheNoticeTextAndTellTheMainWindow) {
    const std::string longText(300, 'x');
    struct Row {
        const char* name;
        uint8_t code;
        Bytes body;
        int result;
        const char* text;  // error text afterwards
        bool notice;       // UM_INFO_NOTICE posted
        bool completed;
    };
    auto refusal = [](uint8_t code, const std::string& text) {
        Bytes b = {0, 0, code};
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        return b;
    };
    // 303 bytes without a closing zero: the text must stop at the body's end and is then cut to
    // 255 characters.
    Bytes unterminated = {0, 0, 25};
    unterminated.insert(unterminated.end(), longText.begin(), longText.end());
    // Must outlive the rows, which keep only a pointer to its characters.
    const std::string kept255(255, 'x');
    const Row rows[] = {
        {"empty heartbeat", 1, {}, 0, "before", false, false},
        {"heartbeat with a body", 1, {1}, 0, "before", false, true},
        {"refusal shown", 2, refusal(21, "原密码错误"), 0, "原密码错误", true, true},
        {"refusal not shown", 2, refusal(0, "无新消息"), 0, "before", false, true},
        {"refusal too short", 2, {0, 0}, 0, "before", false, true},
        {"refusal text without end", 2, unterminated, 0, kept255.c_str(), true, true},
        {"password changed", 29, {0, 0, 0, 0}, 0, kPasswordChangedText, true, true},
        {"password changed, protocol 1", 30, {0, 0, 0, 0}, 0, kPasswordChangedText, true, true},
        {"notice for another session", 52, ReplyNotice(6000, "x"), 0, "before", false, false},
        {"no handler", 77, {1, 2}, -1, "before", false, false},
        {"empty body of no handler", 77, {}, 0, "before", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TNormalClnt client;
        client.SetErrorText("before");
        // Completions add up across rows, so each row starts from none.
        g_completed.clear();
        EXPECT_EQ(client.DispatchReply(Head(row.code), row.body.data(), static_cast<int>(row.body.size())), row.result);
        EXPECT_STREQ(client.errorText(), row.text);
        const std::vector<Posted> posted = TakePosted();
        ASSERT_EQ(posted.size(), row.notice ? 1u : 0u);
        if (row.notice) {
            EXPECT_EQ(posted[0].msg, UM_INFO_NOTICE);
            EXPECT_EQ(posted[0].wParam, 0u);
        }
        EXPECT_EQ(g_completed.size(), row.completed ? 1u : 0u);
    }
}

TEST_F(ReplyTest, RegisteredHandlersTakeTheirCodesAndCompleteOnTheLastPart) {
    RegisterReplyHandler(51, [](TNormalClnt&, const InfoHead&, const uint8_t* b, int n) {
        g_handled.emplace_back(b, b + n);
        return static_cast<int>(kReplyHandled);
    });
    TNormalClnt client;
    const uint8_t part[3] = {5, 6, 7};
    EXPECT_EQ(client.DispatchReply(Head(51, 2, 0), part, 3), 0);
    EXPECT_TRUE(g_completed.empty());
    // Index 1 of 2 is the last part, so only this call completes the reply; the handler has run
    // for both.
    EXPECT_EQ(client.DispatchReply(Head(51, 2, 1), part, 2), 0);
    EXPECT_EQ(g_completed, std::vector<int>{51});
    EXPECT_EQ(g_handled, (std::vector<Bytes>{{5, 6, 7}, {5, 6}}));

    // A registered handler overrides the client's own, and its refusal closes the link.
    RegisterReplyHandler(29, [](TNormalClnt&, const InfoHead&, const uint8_t*, int) {
        return static_cast<int>(kReplyCloseLink);
    });
    // An empty text shows that the client's own handling of 29, which would set one, did not run.
    client.SetErrorText("");
    EXPECT_EQ(client.DispatchReply(Head(29), part, 3), -1);
    EXPECT_STREQ(client.errorText(), "");
    // Registering null brings the client's own handling back.
    RegisterReplyHandler(29, nullptr);
    EXPECT_EQ(client.DispatchReply(Head(29), part, 3), 0);
    EXPECT_STREQ(client.errorText(), kPasswordChangedText);
}


TEST_F(ReplyTest, TheAccountNoticeOfOurSessionEndsTheLinkWithACopyForTheMainWindow) {
    uint16_t port = 0;
    const int listener = BindLoopbackTcp(&port);
    ASSERT_GE(listener, 0);

    TNormalClnt client;
    ASSERT_EQ(client.Create(), 1);
    ASSERT_EQ(client.Connect("127.0.0.1", port), 1);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    ASSERT_EQ(client.AsyncSelect(), 1);

    // Another session's notice (with a text that runs to the end of the record) is ignored;
    // ours is copied, terminated, handed over and the link closes.
    const std::string text = "您的账号已在其他地方登录，本连接被断开。";
    Bytes stream;
    for (const Bytes& body : {ReplyNotice(6000, "old"), ReplyNotice(7001, text + std::string(128, 'y'))}) {
        // A ten-byte head with the body length low byte first: 148 gives 148, 0. Both notices go
        // out in one send, so the client has to split the stream itself.
        const Bytes head = {'&', 52, 1, 0, uint8_t(body.size()), uint8_t(body.size() >> 8), 0, 0, 0, 0};
        stream.insert(stream.end(), head.begin(), head.end());
        stream.insert(stream.end(), body.begin(), body.end());
    }
    ASSERT_EQ(::send(peer, stream.data(), stream.size(), MSG_NOSIGNAL), ssize_t(stream.size()));

    std::vector<Posted> posted;
    const int64_t end = HostMs() + 3000;
    // Waits for both the close and the two messages, for at most three seconds. TakePosted must
    // run here, since it dispatches the socket notifications.
    while (HostMs() < end && (client.IsOpen() || posted.size() < 2)) {
        for (const Posted& p : TakePosted()) posted.push_back(p);
        win::Sleep(2);
    }
    EXPECT_FALSE(client.IsOpen());
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].msg, UM_LINK_LOST);
    EXPECT_EQ(posted[0].wParam, kLinkLostKicked);
    ASSERT_NE(posted[0].lParam, 0);
    auto* notice = reinterpret_cast<ACCOUNT_NOTICE*>(posted[0].lParam);
    const uint32_t session = notice->sessionNumber;
    EXPECT_EQ(session, 7001u);
    // The record carries 128 text bytes with no zero; the copy keeps 127 and ends with one.
    EXPECT_EQ(std::string(notice->text), (text + std::string(128, 'y')).substr(0, 127));
    // The message has already left the queue, so TearDown cannot reclaim this record and the test
    // frees it.
    GuardedFree(notice);
    // The close itself posts a second message, with wParam 0, after the one that carries the
    // notice.
    EXPECT_EQ(posted[1].msg, UM_LINK_LOST);
    EXPECT_EQ(posted[1].wParam, 0u);
    ::close(peer);
    ::close(listener);
}

}  // namespace
