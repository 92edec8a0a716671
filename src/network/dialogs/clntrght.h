// TClientRight: the modal login window ("连接至服务器"). It collects the account and the
// password, lets the server manager choose a quote server, writes the login settings to
// Server.ini, runs the login thread and follows its progress messages (WM_USER+1701 to
// +1712) to the end: result 1 logged in, 2 quit, 3 offline browsing.
#pragma once

#include <cstdint>
#include <string>

#include "controls/xpbutton.h"
#include "controls/xpcheckbox.h"
#include "controls/xpimgedit.h"
#include "network/connect_login.h"
#include "network/loginthread.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// Progress messages of the login, as the thread and the code it runs post them.
constexpr win::UINT UM_LOGIN_MARKET_SYNC = win::WM_USER + 1702;  // market count, market index
// UM_LOGIN_TRYING and UM_LOGIN_HANDSHAKE: network/connect_login.h.
constexpr win::UINT UM_LOGIN_VERSION = win::WM_USER + 1706;      // 0 checking, 1/2 upgrade
constexpr win::UINT UM_LOGIN_DOWNLOAD = win::WM_USER + 1707;     // 0, step
constexpr win::UINT UM_LOGIN_FAILOVER = win::WM_USER + 1711;     // posted to itself
constexpr win::UINT UM_LOGIN_DATACENTER = win::WM_USER + 1712;   // step

// Dialog results.
constexpr int kLoginResultOnline = 1;
constexpr int kLoginResultQuit = 2;
constexpr int kLoginResultOffline = 3;

// The status texts of the download steps and the data-centre steps ("%s" the server name);
// empty for a data-centre step that shows nothing.
std::string LoginDownloadStepText(const std::string& server, int step);
std::string LoginDataCenterStepText(const std::string& server, int step);

// The main window's login account record: the account name, then the password, 16 bytes each,
// NUL-padded (read by the password dialog's caller and by the push client's login).
struct LoginAccountRecord {
    char name[16];
    char password[16];
};
static_assert(sizeof(LoginAccountRecord) == 32, "login account record");

class TClientRight;

// The main window's login step: creates the dialog (mode 0 at start-up, 1 from the running
// main window), shows it modally with ModalDialogOpen set meanwhile, frees it, and copies
// Server.ini [Server] UserName and the deciphered SafePwd into the record (wiped first).
// Returns the dialog's result (1 logged in, 2 quit, 3 offline browsing).
int ShowLoginDialog(vcl::TComponent* owner, uint8_t mode, LoginAccountRecord& account);

class TClientRight : public vcl::TForm {
public:
    // mode: 0 at start-up, 1 from the running main window.
    TClientRight(vcl::TComponent* AOwner, uint8_t mode);
    ~TClientRight() override;
    const char* ClassName() const override { return "TClientRight"; }

    // Published handlers.
    void FormCreate(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void Button1Click(vcl::TObject* Sender);
    void Edit1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void Edit1Enter(vcl::TObject* Sender);
    void CheckBox1Click(vcl::TObject* Sender);
    void Label1Click(vcl::TObject* Sender);
    void CheckBox4Click(vcl::TObject* Sender);
    void Label2Click(vcl::TObject* Sender);
    void LabelOfflineClick(vcl::TObject* Sender);
    void LabelQuitClick(vcl::TObject* Sender);
    void XPButton4Click(vcl::TObject* Sender);
    void XPButton3Click(vcl::TObject* Sender);
    void Button4Click(vcl::TObject* Sender);
    void Image2MouseDown(vcl::TObject* Sender, vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y);
    void Timer1Timer(vcl::TObject* Sender);
    void Timer3Timer(vcl::TObject* Sender);

    void ResetBackupCount();
    void EnableInput(bool enable);
    virtual void ShowStatus(const std::string& text);
    std::string CurrentServerName();
    void SaveServerChoice(const char* serverId);
    void LoadSkinImages();

    // The status line as shown (with its dots).
    std::string StatusLine() { return Label6->Caption(); }

    vcl::TImage* Image2 = nullptr;
    zqctl::TXPImgEdit* Edit1 = nullptr;
    zqctl::TXPImgEdit* Edit2 = nullptr;
    zqctl::TXPCheckBox* CheckBox1 = nullptr;
    zqctl::TXPCheckBox* CheckBox4 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    zqctl::TXPButton* XPButton1 = nullptr;
    zqctl::TXPButton* XPButton2 = nullptr;
    zqctl::TXPButton* XPButton3 = nullptr;
    zqctl::TXPButton* XPButton4 = nullptr;
    zqctl::TXPButton* XPButton5 = nullptr;
    vcl::TLabel* Label6 = nullptr;
    vcl::TTimer* Timer1 = nullptr;
    vcl::TTimer* Timer3 = nullptr;
    vcl::TImageList* ImageList[6] = {};
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TButton* Button3 = nullptr;
    vcl::TButton* Button4 = nullptr;
    vcl::TLabel* LabelOffline = nullptr;
    vcl::TLabel* LabelQuit = nullptr;
    vcl::TPanel* Panel2 = nullptr;
    vcl::TImage* Image1 = nullptr;

    uint8_t savePassword = 0;
    char userName[32] = {};
    char password[64] = {};
    std::string statusText;
    int32_t dotCount = 0;
    LoginThread* loginThread = nullptr;
    int32_t backupServersLeft = 0;
    // A server of this round was reached and answered the login with nonsense, or left the
    // digest login unanswered: the give-up box says so instead of blaming the network.
    bool badAnswerSeen = false;
    uint8_t reloginMode = 0;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void OnFailure(vcl::TMessage& m);
    void OnFailover();
    void GiveUp();
    void EndThread(bool abort);
    void BuildControls();
    // Set once the dialog ends: reports still on their way are dropped.
    bool ended_ = false;
};
