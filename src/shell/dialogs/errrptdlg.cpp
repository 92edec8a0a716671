/*
 * Reports a fatal error from a second process, so that the dialog does not depend on the crashed
 * one. Arm stores the command line in fixed buffers while the program is healthy; reportCrash
 * later only points at those buffers, forks and executes the program with --error-report and the
 * report's path. RunErrorReportMode is the other end: it shows the modal dialog with that path and
 * returns 0 once it closes.
 */
#include "shell/dialogs/errrptdlg.h"

#include <unistd.h>

#include <cstring>

#include "controls/shellstate.h"
#include "win/user.h"

extern char** environ;

TGlobalErrRptDlg* GlobalErrRptDlg = nullptr;

namespace {

vcl::TLabel* ErrLabel(vcl::TForm* owner, const char* caption, int x, int y, int w) {
    auto* l = new vcl::TLabel(owner);
    l->SetParent(owner);
    l->SetAutoSize(false);
    l->SetWordWrap(true);
    l->SetBounds(x, y, w, 32);
    l->SetCaption(caption);
    return l;
}

// Cuts text to size - 1 bytes so that the terminator always fits; size must be at least 1.
void ErrCopy(char* out, size_t size, const std::string& text) {
    const size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

TGlobalErrRptDlg::TGlobalErrRptDlg(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetCaption("程序运行出现错误");
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{});
    Position = vcl::poScreenCenter;
    SetWidth(511);
    SetHeight(183);
    Label1 = ErrLabel(this, "澄岳终端 在运行期间出现了一个错误。程序无法从错误中恢复，必须关闭。", 12, 10, 480);
    Label2 = ErrLabel(this, "我们已经生成了一个错误报告文件。该文件位于：", 12, 34, 480);
    Memo1 = new vcl::TMemo(this);
    Memo1->SetParent(this);
    Memo1->SetBounds(12, 52, 480, 36);
    Memo1->SetReadOnly(true);
    Memo1->SetBorderStyle(vcl::bsNone);
    Memo1->SetColor(vcl::clBtnFace);
    Label3 = ErrLabel(this, "您可以将它通过电子邮件等方式寄给客服人员，以便获得更快速有效的响应。", 12, 92, 480);
    Button1 = new vcl::TButton(this);
    Button1->SetParent(this);
    Button1->SetBounds(300, 120, 88, 24);
    Button1->SetCaption("发送报告");
    Button1->SetEnabled(false);
    Button2 = new vcl::TButton(this);
    Button2->SetParent(this);
    Button2->SetBounds(400, 120, 88, 24);
    Button2->SetCaption("关闭程序");
    // A nonzero ModalResult is what lets this button end ShowModal.
    Button2->ModalResult = 1;
    Button2->SetDefault(true);
}

void TGlobalErrRptDlg::CreateParams(vcl::TCreateParams& Params) {
    vcl::TForm::CreateParams(Params);
    // No owner window: it shows whatever state the main window is in.
    Params.WndParent = nullptr;
}

void TGlobalErrRptDlg::CreateWnd() {
    vcl::TForm::CreateWnd();
    // Done here rather than in the constructor, so a recreated window handle becomes topmost
    // again.
    win::SetWindowPos(Handle(), win::HWND_TOPMOST, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
}

void TGlobalErrRptDlg::SetReportPath(const char* path) { Memo1->SetText(path ? path : ""); }

int RunErrorReportMode(const char* reportPath) {
    GlobalErrRptDlg = new TGlobalErrRptDlg(nullptr);
    GlobalErrRptDlg->Prepare();
    GlobalErrRptDlg->SetReportPath(reportPath);
    GlobalErrRptDlg->ShowModal();
    delete GlobalErrRptDlg;
    GlobalErrRptDlg = nullptr;
    return 0;
}

void ErrorReportLauncher::Arm(const std::string& program, const std::vector<std::string>& leading) {
    ErrCopy(program_, sizeof program_, program);
    leading_ = 0;
    for (const std::string& a : leading)
        if (leading_ < 6) ErrCopy(args_[leading_++], sizeof args_[0], a);
    ErrCopy(args_[leading_], sizeof args_[0], "--error-report");
}

void ErrorReportLauncher::reportCrash(const char* hostReportPath) {
    // An empty program name means there is nothing to launch.
    if (!program_[0]) return;
    // Async-safe only: the argument vector lives in this object already.
    char* argv[10] = {};
    int n = 0;
    argv[n++] = program_;
    // The bound is inclusive because args_[leading_] holds the switch; with two leading arguments
    // it copies indexes 0 to 2.
    for (int i = 0; i <= leading_; ++i) argv[n++] = args_[i];
    argv[n++] = const_cast<char*>(hostReportPath ? hostReportPath : "");
    argv[n] = nullptr;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(program_, argv, environ);
        ::_exit(127);
    }
}

ErrorReportLauncher& ProgramErrorReportLauncher() {
    static ErrorReportLauncher launcher;
    return launcher;
}
