// The server's messages and the two windows that show them: TSysMsgDlg (the system message
// page and the local notice texts) and, in qqmsg.h, TQQMsgDlg (the real-time message pop-up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xprichedit.h"
#include "network/webnews.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "vcl/webbrowser.h"

// A record of .\SYSMSG.TMP and .\RTMSG.TMP.
#pragma pack(push, 1)
struct ServerMessage {
    uint32_t number;        // ascending in .\RTMSG.TMP
    uint8_t reserved[102];  // stored as received
    char path[128];         // page path under the news server's address
};
#pragma pack(pop)
static_assert(sizeof(ServerMessage) == 234, "server message record");

// The records of a message file; none when it is missing or its size is not a whole number of
// records. Each page path comes back terminated within its 128 bytes.
std::vector<ServerMessage> ReadServerMessages(const char* path);
// The first `count` characters of a GBK text (a two-byte character counts one), as a page
// address is cut for the browser.
std::string CutCharacters(const std::string& text, size_t count);
// Today as yyyymmdd (local date).
int32_t TodayNumber();

// A click on a link of a read-only rich edit (WM_NOTIFY with EN_LINK) from `richEdit`: the
// button-down opens the link through the main window's OpenURL, a link over 511 characters
// shows "链接地址太长。  "; every other link notice is swallowed. False when the message is
// no link notice of that control.
bool HandleLinkNotice(vcl::TMessage& m, vcl::TWinControl* richEdit, win::HWND owner);
// URL detection and link notices on.
void EnableLinks(vcl::TWinControl* richEdit);

class TSysMsgDlg : public vcl::TForm {
public:
    // kind: 'a' system message, 'b' .\rtmsg.txt, 'u' .\update.txt, 'd' .\tradead.txt, any other
    // .\notice.txt. For 'a' the kind is '0' afterwards when there is nothing to show.
    TSysMsgDlg(vcl::TComponent* AOwner, char kind);
    ~TSysMsgDlg() override;
    const char* ClassName() const override { return "TSysMsgDlg"; }

    int LoadSystemMessage();
    void Button1Click(vcl::TObject* Sender);
    void XPButton2Click(vcl::TObject* Sender);
    void FormCloseQuery(vcl::TObject* Sender, bool& CanClose);

    char kind() const { return kind_; }
    const char* link() const { return link_; }

    zqctl::TXPRichEdit* XPRichEdit1 = nullptr;
    vcl::TButton* Button1 = nullptr;
    zqctl::TXPButton* XPButton2 = nullptr;
    vcl::TCppWebBrowser* CppWebBrowser1 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void LoadTextWithLink(const char* path);
    char link_[512] = {};
    char kind_ = 0;
};
