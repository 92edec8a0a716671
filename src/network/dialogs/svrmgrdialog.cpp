/*
 * Runs the network settings dialog: a grid of quote servers in which one can be locked, a speed
 * test done by a separate program, and the proxy settings. FormCreate fills the controls from the
 * settings, and FormShow then copies groups and servers out of the server manager library. The
 * server id is the key that ties the server records to the group maps and to serverStatus, which
 * the grid drawing reads. Clicks in the grid change only lockedServerId in memory; XPButtonOKClick
 * writes it together with the proxy settings. Timer1 polls the tester process, and its enabled
 * state is what the speed test button takes as a running test.
 */
#include "network/dialogs/svrmgrdialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "network/connectpath.h"
#include "network/servermgr.h"
#include "plat/shell_launcher.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "win/winapi.h"

using namespace vcl;

namespace {

const char kDefaultTester[] = "Quirvel.exe";

// Reads a fixed-width text field that may lack a terminator. The offset is tested first so that
// size - offset cannot wrap, then the width is limited to what is left: offset 90 and width 32 in
// a 100 byte record read 10 bytes. The text ends at the first NUL, or earlier where GbkCutLength
// says so.
std::string FieldText(const char* data, size_t size, size_t offset, size_t width) {
    if (offset >= size) return std::string();
    if (width > size - offset) width = size - offset;
    std::string text(data + offset, width);
    text.resize(GbkCutLength(text.c_str(), std::strlen(text.c_str())));
    return text;
}

// Copies the bytes because a record is a plain byte buffer with no alignment promise for an int. A
// record too short for the field gives 0.
int32_t FieldInt(const TSvrMgrDlg::Record& r, size_t offset) {
    int32_t v = 0;
    if (r.size() >= offset + 4) std::memcpy(&v, r.data() + offset, 4);
    return v;
}

// The program folder in DOS form with its trailing backslash.
std::string ProgramFolder() {
    char path[win::MAX_PATH] = {};
    win::GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string text = path;
    // In GBK the second byte of a character can have the value of a backslash, so a plain byte
    // search could split the path inside a character. With no backslash found the result is empty,
    // which TesterProgram treats as having no folder.
    const char* slash = GbkFindLastChar(text.c_str(), '\\');
    return slash ? text.substr(0, static_cast<size_t>(slash - text.c_str()) + 1) : std::string();
}

std::string Upper(std::string s) {
    GbkUpperAscii(&s[0]);
    return s;
}

// The file name part of a DOS path.
std::string FileNamePart(const std::string& path) {
    const char* slash = GbkFindLastChar(path.c_str(), '\\');
    return slash ? std::string(slash + 1) : path;
}

}  // namespace

std::string TSvrMgrDlg::ServerId(const Record& server) {
    return FieldText(server.data(), server.size(), smi::kSvrIdOffset, smi::kSvrTextSize);
}
std::string TSvrMgrDlg::ServerName(const Record& server) {
    return FieldText(server.data(), server.size(), smi::kSvrNameOffset, smi::kSvrTextSize);
}

TSvrMgrDlg::TSvrMgrDlg(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("网络设置");
    SetBorderStyle(bsDialog);
    SetBorderIcons(TBorderIcons{biSystemMenu});
    Position = poScreenCenter;
    Scaled = false;
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(409);
    SetClientHeight(439);

    auto label = [this](TWinControl* parent, const char* caption, int x, int y) {
        auto* l = new TLabel(this);
        l->SetParent(parent);
        l->SetLeft(x);
        l->SetTop(y);
        l->SetCaption(caption);
        return l;
    };
    Label1 = label(this, "行情服务器", 8, 8);
    MsgDrawGrid1 = new zqctl::TMsgDrawGrid(this);
    MsgDrawGrid1->SetParent(this);
    MsgDrawGrid1->SetBounds(8, 24, 393, 201);
    MsgDrawGrid1->SetColCount(5);
    // The columns add up to 364 of the grid's 393 pixels, which leaves 29 for the grid lines and
    // the vertical scroll bar.
    const int widths[5] = {101, 101, 60, 54, 48};
    for (int c = 0; c < 5; ++c) MsgDrawGrid1->SetColWidths(c, widths[c]);
    MsgDrawGrid1->SetRowCount(2);
    MsgDrawGrid1->SetFixedRows(1);
    MsgDrawGrid1->SetFixedCols(0);
    MsgDrawGrid1->SetLeftCol(0);  // the first scrollable column is now column 0
    MsgDrawGrid1->SetDefaultRowHeight(20);
    MsgDrawGrid1->SetOptions(TGridOptions{goFixedVertLine, goFixedHorzLine, goVertLine, goHorzLine});
    MsgDrawGrid1->SetScrollBars(ssVertical);
    // The cells are painted by MsgDrawGrid1DrawCell alone, which lets the site column look like
    // one cell across several rows.
    MsgDrawGrid1->DefaultDrawing = false;
    MsgDrawGrid1->OnDrawCell = [this](TObject* s, int c, int r, TRect rect, TGridDrawState) {
        MsgDrawGrid1DrawCell(s, c, r, rect);
    };
    MsgDrawGrid1->OnLButtonDown = [this](TObject*, int x, int y, bool*) { MsgDrawGrid1LButtonDown(x, y); };
    MsgDrawGrid1->OnMouseMove = [this](TObject*, TShiftState, int x, int y) { MsgDrawGrid1MouseMove(x, y); };

    auto button = [this](const char* caption, int x, int y, int w, int h) {
        auto* b = new zqctl::TXPButton(this);
        b->SetParent(this);
        b->SetBounds(x, y, w, h);
        b->SetCaption(caption);
        return b;
    };
    ButtonSpeedTest = button("测速", 326, 232, 75, 22);
    ButtonSpeedTest->OnClick = [this](TObject* s) { OnButtonSpeedTestClick(s); };

    CheckBoxUseProxy = new zqctl::TXPCheckBox(this);
    CheckBoxUseProxy->SetParent(this);
    CheckBoxUseProxy->SetBounds(8, 262, 150, 17);
    CheckBoxUseProxy->SetCaption("使用代理服务器");
    Panel1 = new TPanel(this);
    Panel1->SetParent(this);
    Panel1->SetBounds(8, 284, 393, 112);
    Panel1->SetBevelOuter(bvNone);
    label(Panel1, "类型:", 8, 10);
    auto radio = [this](const char* caption, int x) {
        auto* r = new zqctl::TXPRadioButton(this);
        r->SetParent(Panel1);
        r->SetBounds(x, 8, 70, 17);
        r->SetCaption(caption);
        // The three radio buttons share one handler. It reads the state of the controls and
        // ignores the sender, so other methods can call it with a null sender.
        r->OnClick = [this](TObject* s) { XPRadioButtonSOCKS4Click(s); };
        return r;
    };
    XPRadioButtonHTTP = radio("HTTP", 56);
    XPRadioButtonSOCKS5 = radio("SOCKS 5", 136);
    XPRadioButtonSOCKS4 = radio("SOCKS 4", 216);
    auto edit = [this](int x, int y, int w, int maxLength) {
        auto* e = new zqctl::TXPEdit(this);
        e->SetParent(Panel1);
        e->SetBounds(x, y, w, 21);
        e->SetMaxLength(maxLength);
        return e;
    };
    label(Panel1, "地址:", 8, 36);
    EditProxyAddr = edit(56, 32, 200, 253);
    label(Panel1, "端口:", 266, 36);
    // Five digits still allow up to 99999, so XPButtonOKClick has to check the range.
    EditProxyPort = edit(302, 32, 60, 5);
    EditProxyPort->SetText("1080");
    CheckBoxCertUser = new zqctl::TXPCheckBox(this);
    CheckBoxCertUser->SetParent(Panel1);
    CheckBoxCertUser->SetBounds(8, 60, 150, 17);
    CheckBoxCertUser->SetCaption("代理需要身份验证");
    label(Panel1, "用户名:", 8, 88);
    EditProxyUser = edit(56, 84, 120, static_cast<int>(kMaxProxyCredential));
    label(Panel1, "密码:", 190, 88);
    EditProxyPwd = edit(226, 84, 120, static_cast<int>(kMaxProxyCredential));
    EditProxyPwd->SetPasswordChar('*');

    XPButtonOK = button("确定", 246, 408, 75, 24);
    XPButtonOK->SetDefault(true);
    XPButtonOK->ModalResult = mrOk;
    XPButtonOK->OnClick = [this](TObject* s) { XPButtonOKClick(s); };
    XPButtonCancel = button("取消", 326, 408, 75, 24);
    XPButtonCancel->Cancel = true;
    XPButtonCancel->ModalResult = mrCancel;

    Timer1 = new TTimer(this);
    Timer1->SetInterval(100);
    // Starts enabled even without a test: a tick that finds no running tester calls StopSpeedTest,
    // which switches the timer off again.
    Timer1->SetEnabled(true);
    Timer1->OnTimer = [this](TObject* s) { Timer1Timer(s); };

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    // Runs FormCreate, so every control it fills must exist by now.
    DoCreate();
    // Bound after the settings were put into the controls, as the form's reading does.
    CheckBoxUseProxy->OnClick = [this](TObject* s) { CheckBoxUseProxyClick(s); };
    CheckBoxCertUser->OnClick = [this](TObject* s) { CheckBoxCertUserClick(s); };
}

// Stops the timer before the lists it refreshes are cleared. Only the handle of the tester is
// closed here, not the process: a tester still running goes on, and FindRunningTester can pick it
// up when the dialog is next created.
TSvrMgrDlg::~TSvrMgrDlg() {
    if (Timer1) Timer1->SetEnabled(false);
    if (EditProxyPwd) EditProxyPwd->SetText("");
    ClearServerLists();
    serverStatus.clear();
    if (testerProcess) win::CloseHandle(testerProcess);
}

void TSvrMgrDlg::FormCreate(TObject*) {
    FindRunningTester();
    CheckBoxUseProxy->SetChecked(false);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    EditProxyAddr->SetText(cfg->GetString(kServerIni, "ProxyServer", "Address", ""));
    EditProxyPort->SetText(std::to_string(cfg->GetInt(kServerIni, "ProxyServer", "Port", 1080)));
    char user[kMaxProxyCredential + 1] = {};
    GbkCopyTruncated(user, sizeof(user), cfg->GetString(kServerIni, "ProxyServer", "UserName", "").c_str());
    EditProxyUser->SetText(user);
    std::string secret = ReadProxyPassword();
    EditProxyPwd->SetText(secret);
    // Wipes the plain password from this local copy; unlike memset, explicit_bzero is not dropped
    // by the optimiser when the memory is not read again.
    explicit_bzero(&secret[0], secret.size());
    CheckBoxCertUser->SetChecked(cfg->GetInt(kServerIni, "ProxyServer", "CertUser", 0) != 0);
    // The stored kinds are 0 no proxy, 1 SOCKS 5, 2 SOCKS 4 and 3 HTTP; XPButtonOKClick writes the
    // same numbers.
    proxyKind_ = cfg->GetInt(kServerIni, "ProxyServer", "UseProxy", 0);
    for (TControl* c : std::initializer_list<TControl*>{CheckBoxCertUser, EditProxyAddr, EditProxyPort, EditProxyUser,
                                                        EditProxyPwd})
        c->SetEnabled(false);
    if (proxyKind_ != 0) CheckBoxUseProxy->SetChecked(true);
    // Called directly because the check box has no OnClick yet. It selects HTTP when no type is
    // chosen, and the lines below then apply the stored kind, so an unknown kind such as 7 ends up
    // as HTTP.
    CheckBoxUseProxyClick(CheckBoxUseProxy);
    if (proxyKind_ == 1) XPRadioButtonSOCKS5->SetChecked(true);
    else if (proxyKind_ == 2) XPRadioButtonSOCKS4->SetChecked(true);
    else if (proxyKind_ == 3) XPRadioButtonHTTP->SetChecked(true);
    // Brings the credential fields in line with the type just selected, after the certificate box
    // got its stored state.
    XPRadioButtonSOCKS4Click(nullptr);
    lockedServerId = cfg->GetString(kServerIni, "Server", "LockedOnServer", "");
}

void TSvrMgrDlg::CheckBoxUseProxyClick(TObject*) {
    const bool on = CheckBoxUseProxy->Checked();
    Panel1->SetVisible(on);
    for (TControl* c : std::initializer_list<TControl*>{XPRadioButtonHTTP, XPRadioButtonSOCKS5, XPRadioButtonSOCKS4,
                                                        EditProxyAddr, EditProxyPort})
        c->SetEnabled(on);
    // Keeps the rule that a type is selected whenever the proxy is on; XPButtonOKClick relies on
    // it when it derives the kind.
    if (on && !XPRadioButtonHTTP->Checked() && !XPRadioButtonSOCKS5->Checked() && !XPRadioButtonSOCKS4->Checked())
        XPRadioButtonHTTP->SetChecked(true);
    XPRadioButtonSOCKS4Click(nullptr);
}

// Sets what may be edited from the current state. SOCKS 4 has no password login, so selecting it
// clears and disables the authentication box; the user and password fields are open only while
// that box is both enabled and checked.
void TSvrMgrDlg::XPRadioButtonSOCKS4Click(TObject*) {
    if (XPRadioButtonSOCKS4->Checked()) CheckBoxCertUser->SetChecked(false);
    CheckBoxCertUser->SetEnabled(CheckBoxUseProxy->Checked() && !XPRadioButtonSOCKS4->Checked());
    const bool credentials = CheckBoxCertUser->Enabled() && CheckBoxCertUser->Checked();
    EditProxyUser->SetEnabled(credentials);
    EditProxyPwd->SetEnabled(credentials);
}

void TSvrMgrDlg::CheckBoxCertUserClick(TObject*) {
    EditProxyUser->SetEnabled(CheckBoxCertUser->Checked());
    EditProxyPwd->SetEnabled(CheckBoxCertUser->Checked());
}

void TSvrMgrDlg::FormShow(TObject*) {
    // The loader appends to the lists, so they are emptied first or a second showing would double
    // them. The status comes after the load because RefreshStatus walks the servers.
    ClearServerLists();
    LoadServerLists();
    RefreshStatus();
    // One more row than servers, for the header: three servers take four rows, and servers[0] is
    // drawn in row 1.
    MsgDrawGrid1->SetRowCount(static_cast<int>(servers.size()) + 1);
    MsgDrawGrid1->SetCol(4);
    if (!servers.empty()) MsgDrawGrid1->SetCol(1);
    MsgDrawGrid1->Invalidate();
}

void TSvrMgrDlg::XPButtonOKClick(TObject*) {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    if (CheckBoxUseProxy->Checked()) {
        // A port is 16 bits: a larger number would be cut into another port.
        const long port = std::atol(EditProxyPort->Text().c_str());
        if (port < 0 || port > 65535) {
            win::MessageBoxA(Handle(), "代理服务器端口不能大于65535，请重新输入。  ", "提示",
                             win::MB_TOPMOST | win::MB_ICONWARNING);
            // Cancels the closing of the modal form, so the user can correct the port. The check
            // stands before the first write, so a refused port leaves the stored settings as they
            // were.
            ModalResult = mrNone;
            if (EditProxyPort->CanFocus()) EditProxyPort->SetFocus();
            return;
        }
        // HTTP is the remaining case, stored as 3.
        const int kind = XPRadioButtonSOCKS5->Checked() ? 1 : XPRadioButtonSOCKS4->Checked() ? 2 : 3;
        cfg->WriteString(kServerIni, "Server", "LockedOnServer", lockedServerId.c_str());
        cfg->WriteInt(kServerIni, "ProxyServer", "UseProxy", kind);
        cfg->WriteString(kServerIni, "ProxyServer", "Address", EditProxyAddr->Text().c_str());
        char user[kMaxProxyCredential + 1] = {};
        GbkCopyTruncated(user, sizeof(user), EditProxyUser->Text().c_str());
        cfg->WriteString(kServerIni, "ProxyServer", "UserName", user);
        std::string secret = EditProxyPwd->Text();
        WriteProxyPassword(secret.c_str());
        explicit_bzero(&secret[0], secret.size());
        cfg->WriteInt(kServerIni, "ProxyServer", "Port", static_cast<int32_t>(port));
        cfg->WriteInt(kServerIni, "ProxyServer", "CertUser", CheckBoxCertUser->Checked() ? 1 : 0);
    } else {
        cfg->WriteString(kServerIni, "Server", "LockedOnServer", lockedServerId.c_str());
        // With the proxy off only the switch is written; address, port and account keep their
        // stored values and appear again the next time.
        cfg->WriteInt(kServerIni, "ProxyServer", "UseProxy", 0);
    }
    ModalResult = mrOk;
}

void TSvrMgrDlg::FormClose(TObject*, TCloseAction&) {
    // No tick may refresh the status from here on, since the lists are about to be emptied. The
    // tester handle stays open until the destructor.
    Timer1->SetEnabled(false);
    ClearServerLists();
}

// Copies the library's groups and their servers into records of this dialog. Library functions can
// be absent, so each pointer is tested before use. The servers of one group are appended one after
// the other, and the merged site cell in MsgDrawGrid1DrawCell depends on that order.
void TSvrMgrDlg::LoadServerLists() {
    if (!IsSvrMgrBound()) return;
    const SmiFunctionTable& t = GetSmiTable();
    if (!t.SMI_GetSvrGroupsCount || !t.SMI_CreateSvrGroupArray || !t.SMI_GetSvrGroups) return;
    int n = t.SMI_GetSvrGroupsCount(1);
    void* groupArray = nullptr;
    if (n > 0) {
        groupArray = t.SMI_CreateSvrGroupArray(n);
        // The first count only sizes the array; from here the number the library reports as filled
        // in is what counts. A failed allocation gives 0 and the loop does not run.
        n = groupArray ? t.SMI_GetSvrGroups(1, groupArray, n) : 0;
    }
    for (int g = 0; g < n; ++g) {
        const char* group = static_cast<const char*>(groupArray) + smi::kGroupSize * static_cast<size_t>(g);
        // The bytes are copied, so the library's array can be freed at the end while the records
        // live on.
        groups.emplace_back(group, group + smi::kGroupSize);
        // Kept as an index because a pointer into groups would become invalid when the vector
        // grows.
        const size_t groupNo = groups.size() - 1;
        int m = t.SMI_GetRTDataSvrCount ? t.SMI_GetRTDataSvrCount(groups.back().data()) : 0;
        void* serverArray = nullptr;
        if (m > 0 && t.SMI_CreateRTDataSvrObjArray && t.SMI_GetRTDataSvrs) {
            serverArray = t.SMI_CreateRTDataSvrObjArray(m);
            m = serverArray ? t.SMI_GetRTDataSvrs(groups.back().data(), serverArray, m) : 0;
        } else {
            m = 0;
        }
        std::string firstId;
        for (int j = 0; j < m; ++j) {
            const char* server = static_cast<const char*>(serverArray) + smi::kSvrSize * static_cast<size_t>(j);
            servers.emplace_back(server, server + smi::kSvrSize);
            const std::string id = ServerId(servers.back());
            serverGroup[id] = groupNo;
            // Only the first server of a group carries the group's size; the others lead to it by
            // its id. For servers A, B and C the result is groupSize[A] = 3, groupFirst[B] =
            // groupFirst[C] = A, and groupIndex 0, 1 and 2.
            if (j == 0) firstId = id;
            else groupFirst[id] = firstId;
            groupIndex[id] = j;
        }
        if (m > 0) groupSize[firstId] = m;
        if (serverArray && t.SMI_FreeRTDataSvrObjArray) t.SMI_FreeRTDataSvrObjArray(serverArray);
    }
    if (groupArray && t.SMI_FreeSvrGroupArray) t.SMI_FreeSvrGroupArray(groupArray);
}

void TSvrMgrDlg::ClearServerLists() {
    servers.clear();
    groups.clear();
    serverGroup.clear();
    groupSize.clear();
    groupFirst.clear();
    groupIndex.clear();
}

void TSvrMgrDlg::RefreshStatus() {
    if (!IsSvrMgrBound()) return;
    const SmiFunctionTable& t = GetSmiTable();
    if (t.SMI_ReloadDynData) t.SMI_ReloadDynData();
    // Old results go before the query, so a server whose status cannot be read is drawn as unknown
    // and not with its previous figures.
    serverStatus.clear();
    if (!t.SMI_CreateSvrStatusObj || !t.SMI_GetSvrStatus) return;
    for (const Record& server : servers) {
        void* status = t.SMI_CreateSvrStatusObj();
        if (!status) continue;
        const std::string id = ServerId(server);
        // A result of 0 means the status object was filled; for any other result the server gets
        // no entry in the map.
        if (t.SMI_GetSvrStatus(id.c_str(), status) == 0) {
            const char* bytes = static_cast<const char*>(status);
            serverStatus[id] = Record(bytes, bytes + smi::kStatusSize);
        }
        if (t.SMI_FreeSvrStatusObj) t.SMI_FreeSvrStatusObj(status);
    }
}

// Turns the configured tester setting into a full path, or into an empty string when the setting
// is refused. Two forms are accepted: a plain file name, and an absolute path below the program
// folder, compared without regard to case.
std::string TSvrMgrDlg::TesterProgram() {
    const std::string folder = ProgramFolder();
    const std::string setting =
        ConfigureMgr::GetInstance()->GetString(kServerIni, "SpeedTest", "TesterPath", kDefaultTester);
    if (folder.empty()) return std::string();
    // A plain name: in the program folder.
    if (SafePathComponent(setting, 255)) return folder + setting;
    // An absolute path inside the program folder, with no way out of it.
    if (setting.size() > folder.size() && Upper(setting.substr(0, folder.size())) == Upper(folder)) {
        const std::string rest = setting.substr(folder.size());
        size_t start = 0;
        // Checks the rest of the path piece by piece: "bin\test.exe" is tested as "bin" and then
        // as "test.exe". One refused piece refuses the whole setting.
        for (;;) {
            const size_t end = rest.find('\\', start);
            const std::string part = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!SafePathComponent(part, 255)) return std::string();
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return setting;
    }
    return std::string();
}

// Takes over a tester that is already running, so that the button offers to stop it. A process
// matches when its path contains the program folder and its file name equals the tester's, both in
// upper case.
void TSvrMgrDlg::FindRunningTester() {
    const std::string program = TesterProgram();
    if (program.empty()) return;
    const std::string folder = Upper(ProgramFolder());
    const std::string name = Upper(FileNamePart(program));
    // Only the program's own children are listed: a tester this program started earlier.
    win::HANDLE snapshot = win::CreateToolhelp32Snapshot(win::TH32CS_SNAPPROCESS, 0);
    if (!snapshot || snapshot == win::INVALID_HANDLE_VALUE) return;
    win::PROCESSENTRY32 entry{};
    // Process32First fails unless the structure's size is filled in beforehand.
    entry.dwSize = sizeof(entry);
    for (win::BOOL ok = win::Process32First(snapshot, &entry); ok; ok = win::Process32Next(snapshot, &entry)) {
        win::HANDLE process = win::OpenProcess(win::PROCESS_ALL_ACCESS, 0, entry.th32ProcessID);
        if (!process) continue;
        char path[win::MAX_PATH] = {};
        win::GetModuleFileNameExA(process, nullptr, path, sizeof(path));
        const std::string upper = Upper(path);
        if (upper.find(folder) != std::string::npos && Upper(FileNamePart(upper)) == name) {
            // The matching handle is kept and now belongs to testerProcess; StopSpeedTest or the
            // destructor closes it. Handles of other processes are closed within the loop.
            testerProcess = process;
            ButtonSpeedTest->SetCaption("停止");
            Timer1->SetEnabled(true);
            break;
        }
        win::CloseHandle(process);
    }
    win::CloseHandle(snapshot);
}

// Clears the old speed report and redraws first, so earlier results are not taken for new ones.
// The caller must have closed any earlier tester handle, because testerProcess is overwritten
// here.
void TSvrMgrDlg::StartSpeedTest() {
    const SmiFunctionTable& t = GetSmiTable();
    if (t.SMI_ClearSpeedReport) {
        t.SMI_ClearSpeedReport(0);
        RefreshStatus();
        MsgDrawGrid1->Invalidate();
    }
    const std::string program = TesterProgram();
    if (!program.empty()) {
        const std::string folder = ProgramFolder();
        testerProcess = plat::SpawnProcess(program.c_str(), {}, folder.c_str());
    }
    // Enabled even if no tester was started: the next tick then finds no process and StopSpeedTest
    // resets the button.
    Timer1->SetEnabled(true);
}

// Ends a test in both cases, when the user stops it and when Timer1Timer sees that the tester has
// exited. The timer goes off first, and the process is terminated while its handle is still open.
// The last refresh picks up the results reached so far.
void TSvrMgrDlg::StopSpeedTest() {
    Timer1->SetEnabled(false);
    ButtonSpeedTest->SetCaption("测速");
    if (testerProcess) {
        win::TerminateProcess(testerProcess, 0);
        win::CloseHandle(testerProcess);
        testerProcess = nullptr;
    }
    const SmiFunctionTable& t = GetSmiTable();
    if (t.SMI_BreakSpeedTest) t.SMI_BreakSpeedTest();
    RefreshStatus();
    MsgDrawGrid1->Invalidate();
}

void TSvrMgrDlg::OnButtonSpeedTestClick(TObject*) {
    if (Timer1->Enabled()) {
        StopSpeedTest();
        return;
    }
    // Closes a handle that may be left over before StartSpeedTest stores a new one. The caption is
    // set last because StopSpeedTest puts the start text back.
    StopSpeedTest();
    StartSpeedTest();
    ButtonSpeedTest->SetCaption("停止");
}

void TSvrMgrDlg::Timer1Timer(TObject*) {
    // A wait that times out means the process is still alive; a signalled handle means it has
    // ended, and no handle at all counts as ended too.
    const bool stillRunning = testerProcess && win::WaitForSingleObject(testerProcess, 100) == win::WAIT_TIMEOUT;
    if (!stillRunning) StopSpeedTest();
    RefreshStatus();
    MsgDrawGrid1->Invalidate();
}

// ---- the server grid ------------------------------------------------------------------------

const char* TSvrMgrDlg::SpeedText(int32_t s) {
    // The negative values are states, not times: -2 under test, -1 no result. The limits are
    // tested in rising order, so 50 is the second grade and 150 the third; 2000 and above means
    // unreachable, and what remains, 200 to 1999, is the slowest grade.
    if (s == -2) return "正在测试";
    if (s == -1) return "——";
    if (s < 50) return "快";
    if (s < 100) return "一般";
    if (s < 200) return "慢";
    if (s >= 2000) return "无法连接";
    return "很慢";
}

const char* TSvrMgrDlg::LoadText(int32_t s, int32_t c, int32_t l) {
    if (c == -2 && l == -2) return "检测中";
    // An unreachable server has no meaningful load, and a capacity of 0 or less must not reach the
    // division below.
    if (s >= 2000 || c <= 0) return "——";
    // In 64 bits: a load above two million would overflow the product in 32.
    const int64_t q = static_cast<int64_t>(l) * 1000 / c;
    // The load is in thousandths of the capacity: with a capacity of 500, a load of 349 gives 698
    // and counts as idle, 350 gives 700 and counts as crowded, 500 gives 1000 and counts as full.
    if (q < 700) return "空闲";
    if (q < 1000) return "拥挤";
    return "已满";
}

// Draws one line of text with its own font. For both alignments 1 means left or top, 2 means right
// or bottom, and any other value centres the text.
void TSvrMgrDlg::DrawCellText(win::HDC dc, win::RECT rect, const char* text, win::COLORREF color, int hAlign,
                              int vAlign, bool bold, int height) {
    win::HFONT font = win::CreateFontA(height, 0, 0, 0, bold ? 700 : 500, 0, 0, 0, win::DEFAULT_CHARSET,
                                       win::OUT_DEFAULT_PRECIS, 0, 0, 0, "宋体");
    win::HGDIOBJ oldFont = win::SelectObject(dc, font);
    const win::COLORREF oldColor = win::SetTextColor(dc, color);
    const int oldMode = win::SetBkMode(dc, win::TRANSPARENT);
    const int length = static_cast<int>(std::strlen(text));
    win::SIZE size{};
    win::GetTextExtentPoint32A(dc, text, length, &size);
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    // Text that does not fit with its margins, 3 pixels on either side and 1 above and below, is
    // replaced by asterisks and not cut off.
    if (w < size.cx + 6 || h < size.cy + 2) {
        win::TextOutA(dc, rect.left + 2, rect.top + 2, "***", 3);
    } else {
        const int x = hAlign == 1 ? rect.left + 3 : hAlign == 2 ? rect.right - 3 - size.cx : rect.left + (w - size.cx) / 2;
        const int y = vAlign == 1 ? rect.top + 3 : vAlign == 2 ? rect.bottom - 3 - size.cy : rect.top + (h - size.cy) / 2;
        win::TextOutA(dc, x, y, text, length);
    }
    win::SetBkMode(dc, oldMode);
    win::SetTextColor(dc, oldColor);
    // The font has to be out of the device context before it is deleted, so the old one is
    // selected back first.
    win::SelectObject(dc, oldFont);
    win::DeleteObject(font);
}

void TSvrMgrDlg::MsgDrawGrid1DrawCell(TObject*, int col, int row, TRect cell) {
    static const char* const kHeaders[5] = {"站点", "服务器", "网速", "负载", "选定"};
    win::HDC dc = MsgDrawGrid1->Canvas()->Handle();
    win::RECT r{cell.Left, cell.Top, cell.Right, cell.Bottom};
    win::HBRUSH white = static_cast<win::HBRUSH>(win::GetStockObject(win::WHITE_BRUSH));
    win::SetBkColor(dc, win::RGB(255, 255, 255));
    win::FillRect(dc, &r, white);
    const win::COLORREF black = win::RGB(0, 0, 0);
    if (col < 0 || col > 4) return;
    if (row == 0) {
        DrawCellText(dc, r, kHeaders[col], black, 0, 0, true, 12);
        return;
    }
    const size_t index = static_cast<size_t>(row - 1);
    if (row < 1 || index >= servers.size()) return;
    const Record& server = servers[index];
    const std::string id = ServerId(server);
    auto status = serverStatus.find(id);
    // A server without a status entry gets -1 for all three figures, which SpeedText and LoadText
    // show as a dash.
    const int32_t speed = status != serverStatus.end() ? FieldInt(status->second, smi::kStatusSpeedOffset) : -1;
    const int32_t capacity = status != serverStatus.end() ? FieldInt(status->second, smi::kStatusCapacityOffset) : -1;
    const int32_t load = status != serverStatus.end() ? FieldInt(status->second, smi::kStatusLoadOffset) : -1;
    switch (col) {
    case 1:
        DrawCellText(dc, r, ServerName(server).c_str(), black, 1, 0, false, 12);
        return;
    case 2:
        DrawCellText(dc, r, SpeedText(speed), black, 1, 0, false, 12);
        return;
    case 3:
        DrawCellText(dc, r, LoadText(speed, capacity, load), black, 1, 0, false, 12);
        return;
    case 4:
        if (!lockedServerId.empty() && id == lockedServerId) DrawCellText(dc, r, "√", black, 0, 0, false, 12);
        return;
    default:
        break;
    }
    // Only column 0, the site name, gets here. It should look like one tall cell for the whole
    // group, so each row draws the full name rectangle and clips it to its own part.
    auto group = serverGroup.find(id);
    if (group == serverGroup.end() || group->second >= groups.size()) return;
    const Record& g = groups[group->second];
    const std::string name = FieldText(g.data(), g.size(), smi::kGroupNameOffset, 256);
    const int lineWidth = MsgDrawGrid1->GridLineWidth();
    // The distance from one row to the next, grid line included: 20 pixel rows with a 1 pixel line
    // give 21.
    const int h = (r.bottom - r.top) + lineWidth;
    auto sizeOf = groupSize.find(id);
    if (sizeOf != groupSize.end()) {
        if (sizeOf->second > 1) {
            const int saved = win::SaveDC(dc);
            win::IntersectClipRect(dc, r.left, r.top, r.right, r.bottom + lineWidth);
            // Extends the rectangle over the rest of the group: for three servers it grows by 42
            // to a height of 62, and the name is centred in that. The clip region, set before,
            // keeps the drawing within this row and the line below it.
            r.bottom += h * (sizeOf->second - 1);
            win::FillRect(dc, &r, white);
            DrawCellText(dc, r, name.c_str(), black, 1, 0, false, 12);
            // Removes the clip region again, so that cells drawn later are not cut.
            win::RestoreDC(dc, saved);
        } else if (sizeOf->second == 1) {
            DrawCellText(dc, r, name.c_str(), black, 1, 0, false, 12);
        }
        return;
    }
    auto first = groupFirst.find(id);
    auto position = groupIndex.find(id);
    if (first == groupFirst.end() || position == groupIndex.end()) return;
    auto firstSize = groupSize.find(first->second);
    if (firstSize == groupSize.end()) return;
    const int saved = win::SaveDC(dc);
    // Rows below the top one also paint over the grid line above them, which hides it inside a
    // group. The topmost visible row must not, because the header lies directly above it.
    if (row != MsgDrawGrid1->TopRow()) win::IntersectClipRect(dc, r.left, r.top - lineWidth, r.right, r.bottom);
    else win::IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
    // Rebuilds the rectangle the first row uses. The second of three servers has position 1: the
    // top moves up by 21 and the bottom down by 21, again 62 high, so the slices join into one
    // name.
    r.top -= h * position->second;
    r.bottom += h * (firstSize->second - 1 - position->second);
    win::FillRect(dc, &r, white);
    DrawCellText(dc, r, name.c_str(), black, 1, 0, false, 12);
    win::RestoreDC(dc, saved);
}

void TSvrMgrDlg::MsgDrawGrid1LButtonDown(int x, int y) {
    if (MsgDrawGrid1->CanFocus()) MsgDrawGrid1->SetFocus();
    const TGridCoord cell = MsgDrawGrid1->MouseCoord(x, y);
    if (cell.X < 0 || cell.Y < 0 || cell.Y < MsgDrawGrid1->FixedRows()) return;
    // Moves the selection to the clicked row first, since the index below is taken from the grid's
    // current row.
    if (cell.Y != MsgDrawGrid1->Row()) {
        MsgDrawGrid1->SetRow(cell.Y);
        MsgDrawGrid1->SetCol(4);
    }
    const int index = MsgDrawGrid1->Row() - 1;
    if (index >= 0 && static_cast<size_t>(index) < servers.size()) {
        const std::string id = ServerId(servers[static_cast<size_t>(index)]);
        // A click on the locked server releases it; a click on another one moves the lock there,
        // so at most one server is locked.
        if (lockedServerId == id) lockedServerId.clear();
        else lockedServerId = id;
    }
    MsgDrawGrid1->Invalidate();
}

void TSvrMgrDlg::MsgDrawGrid1MouseMove(int x, int y) {
    if (MsgDrawGrid1->CanFocus()) MsgDrawGrid1->SetFocus();
    const TGridCoord cell = MsgDrawGrid1->MouseCoord(x, y);
    // The selected row follows the mouse without touching the lock. Leaving early on the same row
    // avoids a redraw at every small movement.
    if (cell.X < 0 || cell.Y < MsgDrawGrid1->FixedRows() || cell.Y == MsgDrawGrid1->Row()) return;
    MsgDrawGrid1->SetRow(cell.Y);
    MsgDrawGrid1->SetCol(4);
    MsgDrawGrid1->Invalidate();
}
