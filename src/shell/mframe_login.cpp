// The main window's login step: the modal login dialog, the push credentials it leaves, and
// the start-up's choice between quit, offline browsing and the normal start. Unattended runs
// press the dialog's buttons for the user. Also the server-manager library's life: bound at
// start-up, so that the dialog names its servers and fails over through their lists, and
// finalised at close.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "controls/shellstate.h"
#include "marketdata/datacenter.h"
#include "marketdata/dataio.h"
#include "network/dialogs/clntrght.h"
#include "network/dialogs/shellhooks.h"
#include "network/locallink.h"
#include "network/markettables.h"
#include "network/normalclnt.h"
#include "network/servermgr.h"
#include "plat/shell_launcher.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "win/kernel.h"
#include "win/user.h"
#include "win/user_controls.h"

using namespace vcl;

bool UnattendedLogin = false;
uint32_t UnattendedLoginLimitMs = 180000;

// ReloadF10Option (the F10 view's service options) is the F10 view's own (views/info).

namespace {

// Presses 登录 on the login dialog once it is up, and 退出 when that login has ended without
// success: its thread is gone, no report or fail-over step is still queued for the dialog and
// no box of it is open. The presses are clicks on the dialog's own buttons, so the dialog runs
// exactly as for a user.
class LoginPresser {
public:
    LoginPresser() : timer_(new TTimer(nullptr)) {
        // Looks for the dialog every 10 ms (a timer's shortest) until 登录 is pressed, so that
        // the start hardly waits on the presser, then every 50 ms for the end of the login.
        timer_->SetInterval(10);
        timer_->OnTimer = [this](TObject*) { Tick(); };
        timer_->SetEnabled(true);
    }
    ~LoginPresser() {
        timer_->SetEnabled(false);
        delete timer_;
    }
    LoginPresser(const LoginPresser&) = delete;
    LoginPresser& operator=(const LoginPresser&) = delete;

    // The dialog's status line when the presser ended the login with 退出.
    const std::string& gaveUpWith() const { return gaveUp_; }

private:
    static TClientRight* Dialog() {
        for (int i = 0; i < Screen->FormCount(); ++i)
            if (auto* d = dynamic_cast<TClientRight*>(Screen->Forms(i))) return d;
        return nullptr;
    }
    // A report of the login thread, or the fail-over step, still on its way to the dialog.
    static bool ReportQueued(TClientRight& d) {
        win::MSG m{};
        return win::PeekMessageA(&m, d.Handle(), UM_LOGIN_FAILED, UM_LOGIN_DATACENTER, win::PM_NOREMOVE) != 0;
    }

    void Tick() {
        TClientRight* d = Dialog();
        if (!d || done_ || d->ModalResult != mrNone || !d->HandleAllocated() || !win::IsWindowVisible(d->Handle()))
            return;
        // A box the dialog shows disables it until answered.
        if (!win::IsWindowEnabled(d->Handle())) return;
        if (!pressed_) {
            if (!d->XPButton1->Enabled()) return;
            pressed_ = true;
            start_ = win::GetTickCount();
            timer_->SetInterval(50);
            win::SendMessageA(d->XPButton1->Handle(), win::BM_CLICK, 0, 0);
            return;
        }
        const bool over = win::GetTickCount() - start_ >= UnattendedLoginLimitMs;
        if (!over && (d->loginThread || ReportQueued(*d))) return;
        done_ = true;
        gaveUp_ = d->StatusLine();
        if (gaveUp_.empty()) gaveUp_ = over ? "timed out" : "login ended";
        win::SendMessageA(d->XPButton5->Handle(), win::BM_CLICK, 0, 0);
    }

    TTimer* timer_;
    bool pressed_ = false;
    bool done_ = false;
    uint32_t start_ = 0;
    std::string gaveUp_;
};

}  // namespace

LoginOutcome TMFrame::RunLogin(uint8_t relogin) {
    if (relogin) ReconnectLeft = -1;
    InstallQuoteClientLoadSteps();
    std::unique_ptr<LoginPresser> presser;
    if (UnattendedLogin) presser = std::make_unique<LoginPresser>();
    LoginAccountRecord account;
    HotKeysSuspended = 1;
    loginDialogUp_ = true;
    linkLostDuringLogin_ = false;
    const int result = ShowLoginDialog(this, relogin, account);
    loginDialogUp_ = false;
    HotKeysSuspended = 0;
    // A link lost while the dialog ran: its thread has ended, so a quote client it left
    // closed can go now (the links are then down, as after any lost link).
    if (linkLostDuringLogin_) {
        linkLostDuringLogin_ = false;
        const TNormalClnt* info = InfoClient.load();
        if (info && !info->IsOpen()) DropClients();
    }
    explicit_bzero(PushLogin, sizeof PushLogin);
    std::memcpy(PushLogin, account.name, sizeof account.name);
    std::memcpy(PushLogin + 16, account.password, sizeof account.password);
    explicit_bzero(&account, sizeof account);
    loginResult_ = result;
    loginError_ = presser ? presser->gaveUpWith() : std::string();
    presser.reset();

    // Quit (also a dialog closed by other means, which answers mrCancel, the same value).
    auto quit = [&] {
        if (!relogin) {
            Quitting = true;
            win::PostMessageA(Handle(), win::WM_CLOSE, 0, 0);
        }
        return LoginOutcome::Quit;
    };
    if (result == kLoginResultOffline) {
        win::MessageBoxA(Handle(), "脱机浏览时不会显示即时数据。  ", "警告", win::MB_TOPMOST | win::MB_ICONWARNING);
        if (!dataIO_) dataIO_ = new (std::nothrow) TDataIO(nullptr);
        if (!dataIO_ || g_DataLoadStatus.load() != 0) {
            win::MessageBoxA(Handle(), "初始化数据失败。  ", "提示", win::MB_TOPMOST | win::MB_ICONHAND);
            return quit();
        }
        DataCenter::GetInstance()->ReloadAll(nullptr);
        StartLocalLink();
        return LoginOutcome::Offline;
    }
    if (result == kLoginResultQuit) return quit();
    StartLocalLink();
    return LoginOutcome::Online;
}

// ---- the server-manager library -------------------------------------------------------------

namespace {

constexpr uint8_t kServerSettings = 13;  // Server.ini

}  // namespace

bool TMFrame::BindServerManager() {
    if (!LoadSvrMgrInterface()) return false;
    const SmiFunctionTable& smiTable = GetSmiTable();
    // The program folder, as the entry made it current: the folder of the module path with
    // its closing backslash.
    char folder[1024] = {};
    const win::DWORD n = win::GetModuleFileNameA(nullptr, folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) {
        folder[0] = 0;
    } else if (char* slash = std::strrchr(folder, '\\')) {
        slash[1] = 0;
    }
    smiTable.SMI_Initialize(folder);
    if (smiTable.SMI_ReloadAllData) smiTable.SMI_ReloadAllData();
    StartSpeedTester();
    return true;
}

void TMFrame::CheckIntoServerInUse() {
    if (!IsSvrMgrBound()) return;
    const SmiFunctionTable& smiTable = GetSmiTable();
    if (!smiTable.SMI_CheckIntoRTDataSvr) return;
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const std::string address = cfg->GetString(kServerSettings, "Server", "Address", "");
    const int port = cfg->GetInt(kServerSettings, "Server", "Port", 0);
    char text[300];
    std::snprintf(text, sizeof text, "%.255s:%d", address.c_str(), port);
    smiTable.SMI_CheckIntoRTDataSvr(text);
}

void TMFrame::FinalizeServerManager() {
    if (!IsSvrMgrBound()) return;
    if (const smi::FinalizeFn finalize = GetSmiTable().SMI_Finalize) finalize();
}

bool TMFrame::StartSpeedTester() {
    const std::string commandLine =
        ConfigureMgr::GetInstance()->GetString(kServerSettings, "SpeedTest", "TesterPath", "Quirvel.exe");
    // The setting is a command line: its first word names the program, the rest are its
    // arguments, passed as they are (no shell).
    std::vector<std::string> words = plat::SplitCommandLine(commandLine);
    if (words.empty() || words.front().empty()) return false;
    const std::string program = words.front();
    words.erase(words.begin());
    win::HANDLE process = plat::SpawnProcess(program.c_str(), words, nullptr);
    if (!process) return false;
    win::CloseHandle(process);
    return true;
}
