// TQQMsgDlg: the borderless pop-up in the lower right corner of the main window that pages
// through the real-time messages of .\RTMSG.TMP (kind 2) or shows the slow-network notice
// (kind 3) with its "silence for today" tick.
#pragma once

#include <cstdint>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xprichedit.h"
#include "network/dialogs/sysmsg.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "vcl/webbrowser.h"

class TQQMsgDlg : public vcl::TForm {
public:
    // The owner is the main window; the pop-up shows itself.
    explicit TQQMsgDlg(vcl::TComponent* AOwner);
    ~TQQMsgDlg() override;
    const char* ClassName() const override { return "TQQMsgDlg"; }

    void SetKind(int32_t kind) { kind_ = kind; }
    int32_t kind() const { return kind_; }
    void ShowCurrent();
    void FormCreate(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    // A click or double click on the background at a client point.
    void Image1Click(vcl::TObject* Sender);
    void ClickAt(int x, int y);
    void XPButton1Click(vcl::TObject* Sender);
    void XPButton2Click(vcl::TObject* Sender);

    const std::vector<ServerMessage>& records() const { return records_; }
    int32_t index() const { return index_; }
    bool silenced() const { return silenced_ != 0; }

    vcl::TImage* Image1 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    zqctl::TXPRichEdit* XPRichEdit1 = nullptr;
    vcl::TCppWebBrowser* CppWebBrowser1 = nullptr;
    zqctl::TXPButton* XPButton1 = nullptr;
    zqctl::TXPButton* XPButton2 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void DrawTick(bool on);
    std::vector<ServerMessage> records_;
    int32_t index_ = -1;
    char link_[512] = {};
    int32_t kind_ = 0;
    uint8_t silenced_ = 0;
    int32_t storedDay_ = 0;
};
