// The main menu's dialogs: hot-key settings and the hot-key list, the about and user
// information boxes, system messages and the disclaimer, the indicator manager, the alarm
// switch, settings and list, and the screen capture.
#include <cstring>

#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "formula/formula.h"
#include "network/dialogs/sysmsg.h"
#include "network/login.h"
#include "public/filehelpers.h"
#include "public/timerecorder.h"
#include "shell/dialogs/hotkeydlg.h"
#include "shell/dialogs/smalldlgs.h"
#include "shell/mframe.h"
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

// System messages ('a', shown only when there is one) and the disclaimer ('c', always) share
// one dialog: opening either frees the other.
void TMFrame::ShowMessageDialog(char kind) {
    delete MessageDialog;
    MessageDialog = nullptr;
    auto* dialog = new TSysMsgDlg(this, kind);
    MessageDialog = dialog;
    if (kind == 'a' && dialog->kind() == '0') return;
    dialog->SetCaption(kind == 'a' ? "系统消息" : "免责公告");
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
