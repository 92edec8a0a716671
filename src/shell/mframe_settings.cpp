// The display settings from the main window ("选项(&O)" on the first page with the page list,
// the bars' "自定义(&C)" on the status-bar page), the option T-board in the active pane and the
// option screener. The settings dialog and the screener come through their openers.
#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "controls/skin.h"
#include "marketdata/datacenter.h"
#include "public/configure.h"
#include "shell/mframe.h"
#include "views/pagemsgs.h"
#include "views/report.h"
#include "win/user.h"

namespace {

// The status-bar index centre reloads its contracts (Setting.ini [StatusBar]).
void SettingsReloadStatusCentre() {
    if (CommonDataCenter* centre = DataCenter::GetInstance()->GetCenter(2)) centre->Load(nullptr);
}

}  // namespace

void TMFrame::O2Click(vcl::TObject*) {
    if (!ShellDialogs().displaySettings) return;
    HotKeysSuspended = ModalDialogOpen = 1;
    const bool confirmed = ShellDialogs().displaySettings(Handle(), 0, true, 255, 255, -1);
    HotKeysSuspended = ModalDialogOpen = 0;
    if (!confirmed) return;
    win::SendMessageA(Handle(), UM_RECALC_KLINES, 0, 0);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    const int layout = cfg->GetInt(kDefUiIni, "UI", "Layout", 1);
    const int skin = cfg->GetInt(kDefUiIni, "UI", "Skin", 1);
    if (layout != CurrentSkinLayout || skin != CurrentSkin) {
        CurrentSkinLayout = layout;
        CurrentSkin = skin;
        ApplyLayout();
        LoadSkin();
    }
    SettingsReloadStatusCentre();
    UpdatePushSubscription(true);
    if (Panel2) Panel2->Invalidate();
    cfg->ClearCache();
}

void TMFrame::C3Click(vcl::TObject*) {
    if (!ShellDialogs().displaySettings) return;
    ModalDialogOpen = 1;
    const bool confirmed = ShellDialogs().displaySettings(Handle(), 3, false, 0, 0, 0);
    ModalDialogOpen = 0;
    if (!confirmed) return;
    SettingsReloadStatusCentre();
    UpdatePushSubscription(true);
    if (Panel2) Panel2->Invalidate();
}

void TMFrame::T5Click(vcl::TObject*) {
    if (!Page || !Page->activePane || !Page->HandleAllocated()) return;
    win::PostMessageA(Page->Handle(), UM_SHOW_OPTION_BOARD, 0, reinterpret_cast<win::LPARAM>(Page->activePane));
}

void TMFrame::OptionFiltClick(vcl::TObject*) {
    if (ShellDialogs().optionScreener) ShellDialogs().optionScreener(Handle());
}
