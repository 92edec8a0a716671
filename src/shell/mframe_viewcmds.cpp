// The tool bar's and menus' short commands: the view switches posted to the page, the view
// options, the bars shown or hidden, full screen, the tool groups, the pane commands, the menus
// filled as they open and the outside programs.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "controls/inputtext.h"
#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "plat/shell_launcher.h"
#include "public/configure.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "views/cmdbox.h"
#include "views/mvmain.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "win/user.h"

namespace {

// First argument of the ConfigureMgr calls in these handlers, so the switches they save and the
// updater's command line go through the same settings store.
constexpr uint8_t kViewCmdSettingIni = 4;

// The full-screen state: the window state and bounds kept while it is on.
struct ViewCmdFullScreen {
    vcl::TWindowState state = vcl::wsNormal;
    int left = 0, top = 0, width = 0, height = 0;
};
// One record for the whole process, built on the first call. Entering full screen fills it and
// leaving reads it back.
ViewCmdFullScreen& SavedFullScreen() {
    static ViewCmdFullScreen saved;
    return saved;
}

}  // namespace

// The message is posted, so the page acts on it after the click handler has returned. The active
// view travels as a pointer in lParam; without a page or an active view nothing is posted.
void TMFrame::PostViewSwitch(win::UINT message) {
    TMultiViewChild* active = ActiveView();
    if (Page && active) win::PostMessageA(Page->Handle(), message, 0, reinterpret_cast<win::LPARAM>(active));
}

// Stands in for the Escape key: a key-down goes to the focused control when it lies inside the
// active view, else to the view's own window.
void TMFrame::ToolButton1Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (!active || !active->HandleAllocated()) return;
    win::HWND target = active->Handle();
    const win::HWND focus = win::GetFocus();
    // IsChild is true for descendants at any depth but false for the view itself, in which case
    // the target is already right.
    if (focus && win::IsChild(active->Handle(), focus)) target = focus;
    win::PostMessageA(target, win::WM_KEYDOWN, win::VK_ESCAPE, 0);
}

void TMFrame::CycleReportClick(TObject*) { PostViewSwitch(UM_SHOW_BOARD); }
void TMFrame::N14Click(TObject*) { PostViewSwitch(UM_SHOW_BOARD); }
void TMFrame::TICK1Click(TObject*) { PostViewSwitch(UM_SHOW_TICK); }
void TMFrame::N15Click(TObject*) { PostViewSwitch(UM_SHOW_TREND); }
void TMFrame::N16Click(TObject*) { PostViewSwitch(UM_SHOW_KLINE); }

void TMFrame::MenuItem90Click(TObject*) {
    if (TMultiViewChild* active = ActiveView()) active->Print();
}

// This handler and the next flip the check mark and do nothing more; the mark itself holds the
// state.
void TMFrame::MenuItem94Click(TObject*) { MenuItem94->SetChecked(!MenuItem94->Checked()); }
void TMFrame::T1Click(TObject*) { T1->SetChecked(!T1->Checked()); }

// Sets the linked flag of each open pane to the new check mark, overwriting what the panes held
// one by one.
void TMFrame::N11Click(TObject*) {
    N11->SetChecked(!N11->Checked());
    if (Page)
        for (int i = 0; i < Page->panes.GetSize(); ++i) Page->panes[i]->linked = N11->Checked() ? 1 : 0;
}

// MenuItem100 holds the state. It is flipped first; N5, the bar and the stored 1 or 0 are then
// copied from it, so they cannot drift apart.
void TMFrame::MenuItem100Click(TObject*) {
    MenuItem100->SetChecked(!MenuItem100->Checked());
    if (N5) N5->SetChecked(MenuItem100->Checked());
    if (ToolBar1) ToolBar1->SetVisible(MenuItem100->Checked());
    ConfigureMgr::GetInstance()->WriteInt(kViewCmdSettingIni, "Parameter", "ToolBar", MenuItem100->Checked() ? 1 : 0);
}

void TMFrame::MenuItem103Click(TObject*) {
    MenuItem103->SetChecked(!MenuItem103->Checked());
    if (N6) N6->SetChecked(MenuItem103->Checked());
    if (StatusBar) {
        StatusBar->SetVisible(MenuItem103->Checked());
        // Showing the bar also docks it at the bottom edge again; hiding leaves its alignment
        // alone.
        if (MenuItem103->Checked()) StatusBar->SetAlign(vcl::alBottom);
    }
    ConfigureMgr::GetInstance()->WriteInt(kViewCmdSettingIni, "Parameter", "StatusBar", MenuItem103->Checked() ? 1 : 0);
}

void TMFrame::MenuItem109Click(TObject*) { Close(); }

// Entering and leaving undo each other in reverse order: state, then bounds on the way in, bounds,
// then state on the way out.
void TMFrame::MenuItem95Click(TObject*) {
    MenuItem95->SetChecked(!MenuItem95->Checked());
    if (N4) N4->SetChecked(MenuItem95->Checked());
    // Finds the task bar's window; class names match without regard to case. The handle is null
    // when no such window exists, and the task bar steps are then skipped.
    const win::HWND tray = win::FindWindowA("Shell_trayWnd", nullptr);
    ViewCmdFullScreen& saved = SavedFullScreen();
    if (MenuItem95->Checked()) {
        // The state must be read before the window is set to normal. The bounds are read after it,
        // so that they are the normal ones and not those of a maximised window.
        saved.state = WindowState();
        SetWindowState(vcl::wsNormal);
        saved.left = Left();
        saved.top = Top();
        saved.width = Width();
        saved.height = Height();
        if (tray) win::ShowWindow(tray, win::SW_HIDE);
        // These metrics give the primary monitor's size, so the window covers that monitor from
        // its origin at 0,0.
        SetBounds(0, 0, win::GetSystemMetrics(win::SM_CXSCREEN), win::GetSystemMetrics(win::SM_CYSCREEN));
        if (HandleAllocated()) win::SetForegroundWindow(Handle());
    } else {
        // The bounds come back before the state: a window that was maximised gets its normal size
        // first and can later be restored to it.
        SetBounds(saved.left, saved.top, saved.width, saved.height);
        SetWindowState(saved.state);
        if (tray) win::ShowWindow(tray, win::SW_SHOW);
        if (HandleAllocated()) {
            win::SetForegroundWindow(Handle());
            win::PostMessageA(Handle(), win::WM_ACTIVATE, 1, 0);
        }
    }
}

// Groups 0, 2 and 3 are known; another number changes nothing. In layout 1 LineBtn and
// ToolButton16 stay visible even when show is false, while the period buttons of group 2 need both
// layout 1 and show.
void TMFrame::ShowToolGroup(int group, bool show) {
    const bool layout1 = CurrentSkinLayout == 1;
    if (group == 0) {
        if (LineBtn) LineBtn->SetVisible(layout1 || show);
        MenuItem117->SetVisible(show);
    } else if (group == 2) {
        if (ToolButton16) ToolButton16->SetVisible(layout1);
        for (vcl::TToolButton* b : {CycleReport, CycleTrend, CycleTick})
            if (b) b->SetVisible(layout1 && show);
        // The array is used from 1 to 14; entry 0 is not touched here.
        for (int k = 1; k <= 14; ++k)
            if (Cycle[k]) Cycle[k]->SetVisible(layout1 && show);
        // Group 2 changes tool buttons and no menu item, so it leaves before the menu bar is laid
        // out again.
        return;
    } else if (group == 3) {
        N2->SetVisible(show);
    } else {
        return;
    }
    RelayoutMenuBar();
}

// Zoom on a trend chart is its arrow keys; other views take notify code 15.
void TMFrame::ZoomActive(int direction) {
    TMultiViewChild* active = ActiveView();
    if (!active) return;
    if (active->viewAttr.kind == kViewTrend) {
        const win::BYTE vk = direction > 0 ? win::VK_UP : win::VK_DOWN;
        // keybd_event feeds the system's input, so the key reaches the window that has the
        // keyboard focus. The extended flag marks the arrow keys proper, not those of the number
        // pad, and the down and up pair makes one step.
        win::keybd_event(vk, 0, win::KEYEVENTF_EXTENDEDKEY, 0);
        win::keybd_event(vk, 0, win::KEYEVENTF_EXTENDEDKEY | win::KEYEVENTF_KEYUP, 0);
        return;
    }
    // Only the sign of direction counts: above 0 sends 1, anything else sends -1.
    active->UpdateQuote(15, STKPTR(0, 0, 0), direction > 0 ? 1 : -1, 0);
}

// Opens nothing itself: it posts a left-button press at 0,0 to the active view's command strip, as
// if the strip had been clicked.
void TMFrame::N54Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    if (active && active->commandStrip && active->commandStrip->GetHandle())
        win::PostMessageA(active->commandStrip->GetHandle(), win::WM_LBUTTONDOWN, 0, 0);
}

void TMFrame::N58Click(TObject*) { PostViewSwitch(UM_SPLIT_HORZ); }
void TMFrame::N59Click(TObject*) { PostViewSwitch(UM_SPLIT_VERT); }

// "系统": the connection item's caption and the zoom item's with the key of command 40.
void TMFrame::N1Click(TObject*) {
    // Both low bits must be set for the disconnect caption: a presence of 3 or 7 gives it, 1 or 2
    // gives the connect caption.
    C1->SetCaption((GetClientPresence() & 3) == 3 ? "断开连接(&D)" : "连接主站(&C)");
    char key[kHotKeyTextMax + 8] = {};
    // The table counts from 0, so command 40 is entry 39.
    FormatHotkeyCaption(&HotKeyTable[39], key);
    const bool zoomed = Page && Page->zoomedPane;
    N54->SetCaption((std::string(zoomed ? "窗口还原      " : "窗口放大      ") + key).c_str());
}

void TMFrame::MenuItem143Click(TObject*) {
    TMultiViewChild* active = ActiveView();
    MenuItem145->SetVisible(active && active->viewAttr.kind == kViewBoard);
}

void TMFrame::N51Click(TObject*) {
    N51->SetChecked(!N51->Checked());
    // Stored before the page is looked at, so the choice is kept even when no page is open.
    ConfigureMgr::GetInstance()->WriteInt(kViewCmdSettingIni, "Parameter", "ReportGridding", N51->Checked() ? 1 : 0);
    if (!Page) return;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
        if (auto* board = dynamic_cast<TReport*>(Page->panes[i])) {
            // The model gets the new value before the grid is invalidated, as the repaint draws
            // from it. Panes that are not a TReport are passed over by the cast.
            board->Model().SetShowGridLines(N51->Checked());
            if (board->DrawGrid1) board->DrawGrid1->Invalidate();
        }
}

void TMFrame::MenuItem144Click(TObject*) {
    if (!ShellDialogs().blockEditor) return;
    // Both flags stay raised while the modal editor runs and drop when it returns; the menu is
    // then rebuilt whatever the outcome was.
    HotKeysSuspended = ModalDialogOpen = 1;
    ShellDialogs().blockEditor(Handle());
    HotKeysSuspended = ModalDialogOpen = 0;
    BuildUserBlockMenu();
}

// ---- the outside programs: started with an argument vector, never through a shell ------------

void TMFrame::LaunchUpdater(const char* option) {
    Hub(std::string("LaunchUpdater ") + option);
    const std::string line = ConfigureMgr::GetInstance()->GetString(kViewCmdSettingIni, "LiveUpdate", "UpdateClient", "Darnup.exe");
    // The stored line may carry arguments of its own. The first piece is the program, the rest
    // stay in front of the option: "Darnup.exe -q" with "-ManualStartup" starts Darnup.exe with -q
    // and -ManualStartup.
    std::vector<std::string> argv = plat::SplitCommandLine(line);
    if (argv.empty()) return;
    const std::string program = argv.front();
    argv.erase(argv.begin());
    if (option && *option) argv.emplace_back(option);
    // Closing the handle does not end the process; nothing here waits for it. A failed start shows
    // no message, unlike the calculator's.
    if (win::HANDLE h = plat::SpawnProcess(program.c_str(), argv, nullptr)) win::CloseHandle(h);
}

void TMFrame::N24Click(TObject*) { LaunchUpdater("-ManualStartup"); }

void TMFrame::N21Click(TObject*) {
    win::HANDLE h = plat::SpawnProcess("calvano.exe", {}, nullptr);
    if (h) {
        win::CloseHandle(h);
        return;
    }
    win::MessageBoxA(Handle(), "无法启动计算器。   ", "错误", win::MB_ICONERROR | win::MB_TOPMOST);
}

void TMFrame::MenuItemNetDetectClick(TObject*) {
    win::HANDLE h = plat::SpawnProcess(".\\Pelnox.exe", {}, nullptr);
    if (h) {
        win::CloseHandle(h);
        return;
    }
    win::MessageBoxA(Handle(), "无法启动网络诊断工具。   ", "错误", win::MB_ICONERROR | win::MB_TOPMOST);
}

// "循环报价": the seconds between cycled quote pages; "开始循环" starts (0 stops), "停止循环" stops.
void TMFrame::N55Click(TObject*) {
    TInputTextDlg dialog(this);
    dialog.Setup("循环报价时间设定", "请输入秒数:", nullptr, 0, 10);
    const int width = dialog.Button1->Width(), gap = 4;
    // Centres the button pair: with a client width of 300 and buttons of 75, left is (300 - 150 -
    // 4) / 2 = 73, the second button starts at 152 and ends at 227, leaving 73 on the right.
    const int left = (dialog.ClientWidth() - 2 * width - gap) / 2;
    dialog.Button1->SetLeft(left);
    dialog.Button1->SetCaption("开始循环");
    dialog.Button2->SetLeft(left + width + gap);
    dialog.Button2->SetCaption("停止循环");
    // A VCL button with Cancel set is pressed by Escape; clearing it keeps Escape from pressing
    // the stop button.
    dialog.Button2->Cancel = false;
    char seconds[16];
    std::snprintf(seconds, sizeof seconds, "%d", static_cast<int>(PageTime));
    dialog.Edit1->SetText(seconds);
    HotKeysSuspended = ModalDialogOpen = 1;
    const int result = dialog.ShowModal();
    HotKeysSuspended = ModalDialogOpen = 0;
    if (result == vcl::mrOk) {
        const std::string text = dialog.Edit1->Text();
        // An empty field keeps the old time. Text that does not begin with a number gives 0, which
        // stops the cycling below, while "15" gives 15 and starts it.
        if (!text.empty()) PageTime = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
        ConfigureMgr::GetInstance()->WriteInt(kViewCmdSettingIni, "Parameter", "PageTime", PageTime);
        CycleQuotes = PageTime != 0;
    } else {
        // A result other than mrOk ends the cycling but leaves PageTime and its stored value for
        // the next start.
        CycleQuotes = false;
    }
    N55->SetChecked(CycleQuotes);
}
