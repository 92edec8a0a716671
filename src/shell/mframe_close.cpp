// The main window's shutdown: the close question and the close in its fixed order, with the
// settings written back for the next start.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "analytics/calccenter.h"
#include "marketdata/blocks.h"
#include "marketdata/datacenter.h"
#include "marketdata/dataio.h"
#include "network/locallink.h"
#include "network/normalclnt.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/locks.h"
#include "public/esock.h"
#include "public/guardedheap.h"
#include "win/text.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "analytics/windows/repttstlform.h"
#include "views/alarmform.h"
#include "views/alarm.h"
#include "views/mvmain.h"
#include "views/pagelist.h"
#include "views/reportschemes.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/shell.h"
#include "win/user.h"

using namespace vcl;

namespace {


// Besides the bare word, only this exact relative path counts, compared without regard to ASCII
// case. Another spelling of the same file, such as its absolute path, is not recognised.
bool IsDefaultPagePath(const std::string& path) {
    if (path == "Default") return true;
    const char* def = "..\\Cfg\\Default.ppg";
    if (path.size() != std::strlen(def)) return false;
    for (size_t i = 0; i < path.size(); ++i) {
        char a = path[i], b = def[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

struct ServiceTarget {
    win::DWORD pid;
};

// Returning 1 keeps the enumeration going, so each top-level window of the process gets the
// message. It is posted, so a window that does not respond cannot hold up the shutdown.
win::BOOL CALLBACK PostQuitToProcessWindows(win::HWND window, win::LPARAM param) {
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(window, &pid);
    if (pid == static_cast<win::DWORD>(param)) win::PostMessageA(window, win::WM_USER + 514, 0, 0);
    return 1;
}

}  // namespace

void TMFrame::QuitServiceClient() {
    win::HANDLE snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
    if (!snapshot || snapshot == win::INVALID_HANDLE_VALUE) return;
    char target[260] = {};
    // The path is resolved against the current directory. On failure the target is emptied, and
    // the loop below then matches no process.
    if (!win::GetFullPathNameA("..\\tqxclient\\tqxclient.exe", sizeof target, target, nullptr)) target[0] = 0;
    win::PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof entry;
    for (win::BOOL ok = win::Process32First(snapshot, &entry); ok; ok = win::Process32Next(snapshot, &entry)) {
        win::HANDLE process =
            win::OpenProcess(win::PROCESS_QUERY_INFORMATION | win::PROCESS_VM_READ, 0, entry.th32ProcessID);
        if (!process) continue;
        char name[260] = {};
        // The full path is compared, ignoring case, so a program of the same name in another
        // folder is left alone.
        if (target[0] && win::GetModuleFileNameExA(process, nullptr, name, sizeof name) &&
            win::lstrcmpiA(name, target) == 0)
            win::EnumWindows(PostQuitToProcessWindows, static_cast<win::LPARAM>(entry.th32ProcessID));
        win::CloseHandle(process);
    }
    win::CloseHandle(snapshot);
}

void TMFrame::FormCloseQuery(TObject*, bool& CanClose) {
    CanClose = true;
    // When the program is already quitting, the close goes ahead without a question.
    if (Quitting) return;
    if (Page && !Page->pagePath.empty() && !IsDefaultPagePath(Page->pagePath)) {
        CanClose = win::MessageBoxA(Handle(), "退出澄岳终端？  ", "确认",
                                    win::MB_TOPMOST | win::MB_DEFBUTTON2 | win::MB_ICONQUESTION | win::MB_YESNO) ==
                   win::IDYES;
        return;
    }
    // Reached for the default page and when no page is open. Yes goes on to save the page, No
    // closes without saving, and Cancel, the preselected button, keeps the window open.
    const int answer =
        win::MessageBoxA(Handle(), "对默认页面所作的修改不会被保存，是否另存当前页面？  ", "确认",
                         win::MB_TOPMOST | win::MB_DEFBUTTON3 | win::MB_ICONQUESTION | win::MB_YESNOCANCEL);
    if (answer == win::IDCANCEL) {
        CanClose = false;
        return;
    }
    if (answer != win::IDYES || !Page) return;
    // A pane of kind 0 has no content yet; one such pane stops both the saving and the close, so
    // the user can fill it first.
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
        if (Page->panes[i]->viewAttr.kind == 0) {
            win::MessageBoxA(Handle(), "请先指定空白窗口的内容。  ", "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
            CanClose = false;
            return;
        }
    Page->SavePage(1);
}

void TMFrame::WriteSettings() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteInt(kSettingIni, "Parameter", "TickFirst", T1->Checked() ? 1 : 0);
    cfg->WriteInt(kSettingIni, "Parameter", "TrendFirst", MenuItem94->Checked() ? 1 : 0);
    cfg->WriteInt(kSettingIni, "Parameter", "Directbysell", N37->Checked() || TradeWindowFloatingPastLogin() ? 1 : 0);
    cfg->WriteInt(kSettingIni, "Parameter", "LastTheme", LastTheme);
    cfg->WriteInt(kSettingIni, "Parameter", "QuoteBoard", Q1->Checked() ? 1 : 0);
    cfg->WriteInt(kSettingIni, "Parameter", "QuoteCol", QuoteColumns);
    cfg->WriteString(kSettingIni, "Parameter", "QuoteBlock", StripBlock ? StripBlock->title : "");
    int state = 0;
    // The checked menu item takes precedence over the window state, so 2 is written only when the
    // item is unchecked.
    if (MenuItem95->Checked()) state = 1;
    else if (WindowState() != wsNormal) state = 2;
    win::RECT r{};
    // Asking for Handle() would create a window that does not exist yet. In that case the
    // rectangle stays all zero.
    if (HandleAllocated()) win::GetWindowRect(Handle(), &r);
    char pos[80];
    // Position and size are stored, not the corners: state 0 with corners 100,50 and 1300,850
    // becomes "0,100,50,1200,800".
    std::snprintf(pos, sizeof pos, "%d,%d,%d,%d,%d", state, static_cast<int>(r.left), static_cast<int>(r.top),
                  static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
    cfg->WriteString(kSettingIni, "Parameter", "WndPos", pos);
}

void TMFrame::FreeTicker() {
    while (TickerLines) {
        // Read before the node is freed. The loop ends with a null head, so calling this again
        // does no harm.
        TickerLine* next = TickerLines->next;
        GuardedFree(TickerLines);
        TickerLines = next;
    }
    TickerOffset = 0;
}

void TMFrame::ClosePage() {
    if (!Page) return;
    if (!Page->pagePath.empty()) {
        // A path of more than 259 bytes is cut after a whole character.
        std::string path = Page->pagePath;
        path.resize(GbkCutLength(path, 259));
        WriteLastPagePath(path);
    }
    TMultiViewMain* page = Page;
    // Cleared before the close message is sent, so code that runs during it finds no page instead
    // of one half torn down. The local pointer keeps it for the delete.
    Page = nullptr;
    win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
    delete page;
    if (TranspWnd) {
        TTranspWnd* overlay = TranspWnd;
        win::SendMessageA(overlay->Handle(), win::WM_CLOSE, 0, 0);
        // Handling the close may have changed TranspWnd; the overlay is deleted only if the
        // pointer still refers to it, which avoids deleting it twice.
        if (TranspWnd == overlay) delete overlay;
        TranspWnd = nullptr;
    }
}

void TMFrame::FormClose(TObject*, TCloseAction&) {
    if (closed_) return;
    // Set before any work, so a second call, even one made from within the steps below, returns at
    // once.
    closed_ = true;
    // The timers stop first so that no tick runs against parts that are already gone.
    if (Timer1) Timer1->SetEnabled(false);
    if (Timer2) Timer2->SetEnabled(false);
    QuitServiceClient();
    StopLocalLink();
    CloseTradeSession();
    CloseStep("trade");
    FreeTicker();
    ReconnectLeft = -1;
    DropReLogin();
    DropClients();
    // explicit_bzero is used because the compiler may drop an ordinary memset whose result is not
    // read again.
    explicit_bzero(PushLogin, sizeof PushLogin);
    CloseStep("clients");
    // Written only by a window that read them: a start that ended at the login keeps the
    // files as they are.
    if (settingsRead_) {
        WriteSettings();
        CloseStep("settings");
        SaveTableDefs();
        CloseStep("columns");
    }
    // The alarm windows go before the engine, which is deleted next.
    FreeAlarmWindows();
    if (AlarmEngine) {
        delete AlarmEngine;
        AlarmEngine = nullptr;
    }
    ClosePage();
    CloseStep("page");
    if (win::HWND tray = win::FindWindowExA(nullptr, nullptr, "Shell_trayWnd", nullptr)) win::ShowWindow(tray, win::SW_SHOW);
    // These handlers lead back into this window and must be unhooked before it goes.
    Application->OnHint = nullptr;
    Application->OnMessage = nullptr;
    TReportTStl::SaveColumnDefs();
    // The page and its views are closed by now. Both centres are emptied before either instance is
    // released, with the calculations going before the market data.
    CalcCenter::GetInstance()->DeleteAll();
    DataCenter::GetInstance()->DeleteAll();
    CalcCenter::ReleaseInstance();
    DataCenter::ReleaseInstance();
    delete dataIO_;
    dataIO_ = nullptr;
    delete BlockGroup;
    BlockGroup = nullptr;
    FreeTableDefs();
    DestroySocketWindow();
    CloseStep("done");
}
