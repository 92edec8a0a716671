// The menu handlers that hand work to programs and pages outside the system: the FAQ page, the
// feedback mail, the service entry by its mode, the external order programs of the trading
// menu, the colour-and-font tool and the user's folder. None waits; a failure to start is
// reported with a box titled "错误". Programs start with an argument vector (no shell).
#include <cstdio>
#include <string>
#include <vector>

#include "controls/shellstate.h"
#include "plat/shell_launcher.h"
#include "public/gbktext.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "shell/openurl.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/shell.h"
#include "win/user.h"

namespace {

// ConfigureMgr's number for usersetting.ini. RunServiceEntry reads OnlineSrvMode through it, so it
// has to name the same file as the kUserSettingIni used by ApplyOnlineServiceItem.
constexpr uint8_t kOutUserSettingIni = 7;

void OutError(win::HWND owner, const char* text) {
    win::MessageBoxA(owner, text, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
}

// Starts a command line (its first word the program); true when it started.
bool OutStart(const std::string& commandLine, const char* workdir) {
    std::vector<std::string> argv = plat::SplitCommandLine(commandLine);
    // A blank command line has no program word and counts as a failure to start.
    if (argv.empty()) return false;
    const std::string program = argv.front();
    argv.erase(argv.begin());
    win::HANDLE h = plat::SpawnProcess(program.c_str(), argv, workdir);
    if (!h) return false;
    // Gives up only our handle; the program runs on. True therefore means started, not finished or
    // successful.
    win::CloseHandle(h);
    return true;
}

}  // namespace

void TMFrame::N66Click(vcl::TObject*) {
    const std::string url = ConfigureMgr::GetInstance()->GetString(kOutUserSettingIni, "Help", "FAQURL", "");
    OpenURL(Handle(), url.c_str());
}

void TMFrame::F1Click(vcl::TObject*) {
    const std::string mail = ConfigureMgr::GetInstance()->GetString(kOutUserSettingIni, "Help", "MailURL", "");
    // ShellExecute reports success with a value above 32; 32 and below are error codes, hence the
    // test that follows.
    const auto result = reinterpret_cast<intptr_t>(
        win::ShellExecuteA(Handle(), "open", mail.c_str(), nullptr, nullptr, win::SW_SHOWDEFAULT));
    if (result <= 32) OutError(Handle(), "无法启动邮件编辑程序。  ");
}

// Mode 3, the default, and unknown modes do nothing.
void TMFrame::RunServiceEntry() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int mode = cfg->GetInt(kOutUserSettingIni, "Parameter", "OnlineSrvMode", 3);
    switch (mode) {
    case 0: {
        if (GetClientPresence() == 0) return;
        char account[17] = {};
        // RunLogin puts the name at the start of PushLogin and the password at offset 16. A name
        // of 16 characters has no terminator before the password, so the precision stops the copy
        // there; without it the password would end up on the command line. The 17th byte is for
        // the terminator.
        std::snprintf(account, sizeof account, "%.16s", PushLogin);
        // The account goes on as one argument of its own, and only as a plain name.
        if (!SafePathComponent(account, 16)) return;
        win::HANDLE h = plat::SpawnProcess("..\\tqxclient\\tqxclient.exe", {std::string("-HIDE-") + account, "1"},
                                           "..\\tqxclient\\");
        if (h) win::CloseHandle(h);
        return;
    }
    case 1: {
        std::string app = cfg->GetString(kOutUserSettingIni, "Parameter", "OnlineSrvApp", "..\\wkrtNetSrv.exe");
        // 259 characters is the classic Windows path limit of 260 less the terminator. The cut
        // applies to the whole command line, arguments included.
        if (app.size() > 259) app.resize(259);
        // Reached by a setting that is present but empty, as a missing one takes the default.
        if (app.empty()) {
            OutError(Handle(), "未提供在线支持程序。  ");
            return;
        }
        if (!OutStart(app, nullptr)) OutError(Handle(), "启动在线支持程序失败。  ");
        return;
    }
    case 2:
        if (!OutStart(".\\Skellit.exe", nullptr)) OutError(Handle(), "Skellit.exe文件未找到或损坏  ");
        return;
    case 4: {
        const std::string url = cfg->GetString(kOutUserSettingIni, "Help", "ForumURL", "");
        OpenURL(Handle(), url.c_str());
        return;
    }
    default:
        return;
    }
}

void TMFrame::MenuItem142Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TComponent*>(Sender);
    // Tags count from 1 and the INI keys from 0: Tag 3 gives n = 2 and reads Exe2 and Name2, while
    // the Hub line says 3. A sender without a positive Tag falls back to the first entry.
    const int n = item && item->Tag > 0 ? static_cast<int>(item->Tag) - 1 : 0;
    Hub("MenuItem142Click " + std::to_string(n + 1));
    const char* file = "..\\CFG\\TRADING.INI";
    char key[16], exe[260] = {}, name[64] = {};
    std::snprintf(key, sizeof key, "Exe%d", n);
    win::GetPrivateProfileStringA("CONSIGN", key, "", exe, sizeof exe, file);
    std::snprintf(key, sizeof key, "Name%d", n);
    win::GetPrivateProfileStringA("CONSIGN", key, "", name, sizeof name, file);
    if (!exe[0]) return;
    char full[260] = {};
    const win::DWORD length = win::GetFullPathNameA(exe, sizeof full, full, nullptr);
    char message[160];
    // GetFullPathName returns 0 on failure, and the size it needs when the buffer is too small, so
    // both cases leave full unusable.
    if (length == 0 || length >= sizeof full) {
        std::snprintf(message, sizeof message, "无法运行下单程序 %s ，安装路径太深。  ", name);
        OutError(Handle(), message);
        return;
    }
    std::string folder = full;
    const size_t slash = folder.find_last_of('\\');
    // The closing backslash is kept: for C:\x.exe the folder is C:\, whereas C: alone would mean
    // the current folder of that drive.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    const auto result = reinterpret_cast<intptr_t>(win::ShellExecuteA(
        Handle(), "open", full, nullptr, folder.empty() ? nullptr : folder.c_str(), win::SW_SHOWDEFAULT));
    if (result <= 32) {
        std::snprintf(message, sizeof message, "无法运行下单程序 %s 。  ", name);
        OutError(Handle(), message);
    }
}

void TMFrame::N67Click(vcl::TObject*) {
    char line[96];
    // OutStart splits this line at spaces, so each value has to stay one word with its label. The
    // handle goes as a decimal int, which is enough because window handles carry 32 significant
    // bits.
    std::snprintf(line, sizeof line, ".\\morvane.exe HWND:%d MSG:%d THEME:%d",
                  static_cast<int>(reinterpret_cast<intptr_t>(Handle())), 2128, static_cast<int>(LastTheme));
    if (!OutStart(line, nullptr)) OutError(Handle(), "启动配置程序失败。  ");
}

void TMFrame::N30Click(vcl::TObject*) {
    const auto result = reinterpret_cast<intptr_t>(
        win::ShellExecuteA(Handle(), "open", UserFolder, nullptr, nullptr, win::SW_SHOWDEFAULT));
    if (result <= 32) OutError(Handle(), "无法打开用户配置文件所在的目录。  ");
}
