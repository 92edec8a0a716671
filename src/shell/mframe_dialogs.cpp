// The main menu's dialogs: hot-key settings and the hot-key list, the about and user
// information boxes, system messages and the disclaimer, the indicator manager, the alarm
// switch, settings and list, and the screen capture.
#include <cstdio>
#include <cstring>
#include <string>

#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "formula/formula.h"
#include "network/dialogs/qqmsg.h"
#include "network/dialogs/sysmsg.h"
#include "network/login.h"
#include "plat/atomic_file.h"
#include "public/filehelpers.h"
#include "public/timerecorder.h"
#include "shell/dialogs/hotkeydlg.h"
#include "shell/dialogs/smalldlgs.h"
#include "shell/mframe.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/user.h"

namespace {

// The modal flags around a dialog run.
struct DlgModalScope {
    DlgModalScope() { HotKeysSuspended = ModalDialogOpen = 1; }
    ~DlgModalScope() { HotKeysSuspended = ModalDialogOpen = 0; }
};

}  // namespace

void TMFrame::N35Click(TObject*) {
    int result = vcl::mrCancel;
    {
        TSetHotkeyDlg dialog(this);
        DlgModalScope flags;
        result = dialog.ShowModal();
    }
    if (result == vcl::mrOk) UpdateHotKeyCaptions();
}

void TMFrame::N47Click(TObject*) {
    if (HotKeyList && HotKeyList->Visible()) {
        HotKeyList->Close();
        delete HotKeyList;
        HotKeyList = nullptr;
        return;
    }
    if (!HotKeyList) {
        HotKeyList = new Thotkeydlg(this);
        HotKeyList->onCustomize = [this] { N35Click(nullptr); };
    }
    HotKeyList->Show();
}

void TMFrame::N72Click(TObject*) {
    Trighrbox box(this);
    DlgModalScope flags;
    box.ShowModal();
}

void TMFrame::MenuItem170Click(TObject*) {
    TAboutBox box(this);
    box.loggedIn = GetClientPresence();
    std::memcpy(box.loginName, PushLogin, 16);
    box.loginName[16] = 0;
    box.expiry = static_cast<int32_t>(g_LoginValue3);
    box.ShowUserInfo();
    DlgModalScope flags;
    box.ShowModal();
}

// System messages ('a', shown only when there is one), the disclaimer ('c', always) and the
// trade login's notice ('d', tradead.txt) share one dialog: opening one frees the other.
void TMFrame::ShowMessageDialog(char kind, const char* caption) {
    delete MessageDialog;
    MessageDialog = nullptr;
    auto* dialog = new TSysMsgDlg(this, kind);
    MessageDialog = dialog;
    if (kind == 'a' && dialog->kind() == '0') return;
    dialog->SetCaption(caption ? caption : kind == 'a' ? "系统消息" : "免责公告");
    dialog->Show();
    if (dialog->HandleAllocated()) win::SetForegroundWindow(dialog->Handle());
}

// The server's messages have arrived (kind 120): the real-time pop-up for kinds 2 and 3, the
// version notice for kind 1.
void TMFrame::OnServerMessages(int which) {
    Hub("OnServerMessages " + std::to_string(which));
    if (which == 2 || which == 3) {
        delete QQMessageDialog;
        QQMessageDialog = new TQQMsgDlg(this);
        QQMessageDialog->SetKind(which);
        QQMessageDialog->Show();
        if (QQMessageDialog->HandleAllocated()) win::SetForegroundWindow(QQMessageDialog->Handle());
        return;
    }
    if (which == 1) ShowVersionNotice();
}

// The first start of a version says welcome, a newer version says what changed; a start of a
// version already greeted shows the system message instead.
void TMFrame::ShowVersionNotice() {
    static const char kVersionIni[] = "..\\cfg\\Version.ini";
    const uint32_t version = static_cast<uint32_t>(ProgramVersion);
    const uint32_t greeted = win::GetPrivateProfileIntA("General", "AppVersion", 0, kVersionIni);
    if (greeted != 0 && greeted >= version) {
        N52Click(nullptr);
        return;
    }
    char number[16];
    std::snprintf(number, sizeof number, "%u", version);
    win::WritePrivateProfileStringA("General", "AppVersion", number, kVersionIni);
    const unsigned major = version / 10000000, minor = version % 10000000 / 10000, build = version % 10000;
    char dotted[40];
    std::snprintf(dotted, sizeof dotted, "%u.%u.%u", major, minor, build);
    std::string text = std::string("URL:") + kChangeLogAddress + number + "\r\n";
    if (greeted == 0)
        text += std::string("欢迎使用澄岳终端 ") + dotted +
                "。\r\n\r\n本版本的更新内容请点击“查看”阅读更新日志，版本信息可在“帮助 > 关于”中查看。\r\n\r\n";
    else
        text += std::string("澄岳终端已更新至 ") + dotted +
                "。\r\n\r\n本次更新的内容请点击“查看”阅读更新日志，版本信息可在“帮助 > 关于”中查看。\r\n\r\n";
    win::SYSTEMTIME now{};
    win::GetLocalTime(&now);
    char date[32];
    std::snprintf(date, sizeof date, "%u-%02u-%02u\r\n", unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay));
    text += date;
    // A file that cannot be written still leaves the notice shown.
    plat::AtomicWriteFile(".\\update.txt", text.data(), text.size());
    delete MessageDialog;
    MessageDialog = nullptr;
    auto* dialog = new TSysMsgDlg(this, 'u');
    MessageDialog = dialog;
    dialog->SetCaption(greeted == 0 ? "欢迎使用" : "软件更新提示");
    dialog->Show();
    if (dialog->HandleAllocated()) win::SetForegroundWindow(dialog->Handle());
}

void TMFrame::N52Click(TObject*) { ShowMessageDialog('a'); }
void TMFrame::N63Click(TObject*) { ShowMessageDialog('c'); }

void TMFrame::N81Click(TObject*) {
    DlgModalScope flags;
    _QFCalc_PopupManageDlg();
}

void TMFrame::O1Click(TObject*) {
    if (O1) O1->SetChecked(!O1->Checked());
}

// The alarms are switched off: asks to switch them on; true when they are on now.
bool TMFrame::AlarmsOnOrAsk() {
    if (!O1 || O1->Checked()) return true;
    int answer = 0;
    {
        DlgModalScope flags;
        answer = win::MessageBoxA(Handle(), "预警功能已禁用。要启用吗?  ", "确认",
                                  win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST);
    }
    if (answer == win::IDYES) O1->SetChecked(true);
    return O1->Checked();
}

void TMFrame::S1Click(TObject*) {
    AlarmsOnOrAsk();
    if (ShellDialogs().alarmSettings) ShellDialogs().alarmSettings(Handle());
}

void TMFrame::L1Click(TObject*) {
    AlarmsOnOrAsk();
    if (ShellDialogs().alarmList) ShellDialogs().alarmList(Handle());
}

void TMFrame::ToolButton19Click(TObject* Sender) { L1Click(Sender); }

void TMFrame::N71Click(TObject*) {
    // The menu closes and the window repaints before the screen is captured.
    SettleFor(500);
    if (HandleAllocated()) {
        win::InvalidateRect(Handle(), nullptr, 1);
        win::UpdateWindow(Handle());
    }
    if (!ShellDialogs().capture) return;
    DlgModalScope flags;
    ShellDialogs().capture(Handle());
}
