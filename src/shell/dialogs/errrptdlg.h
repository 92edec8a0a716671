// The fatal-error dialog "程序运行出现错误" (TGlobalErrRptDlg) and the way a crash reaches it:
// the crash handler may do only async-safe work, so it starts the program again in its
// error-report mode (--error-report <report path>), where the dialog shows modally.
#pragma once

#include <string>
#include <vector>

#include "plat/crash.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TGlobalErrRptDlg : public vcl::TForm {
public:
    explicit TGlobalErrRptDlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "TGlobalErrRptDlg"; }

    // Returns 1 and does nothing else.
    int Prepare() { return 1; }
    void SetReportPath(const char* path);

    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    vcl::TMemo* Memo1 = nullptr;
    vcl::TButton* Button1 = nullptr;  // 发送报告 (always disabled)
    vcl::TButton* Button2 = nullptr;  // 关闭程序

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
    void CreateWnd() override;
};

// The one dialog of the error-report mode (null until that mode made it).
extern TGlobalErrRptDlg* GlobalErrRptDlg;

// The error-report mode: the dialog made, prepared, given the path, shown modally and freed.
// Returns the process exit code (0).
int RunErrorReportMode(const char* reportPath);

// The crash reporter that starts `program` with `leading` arguments, then "--error-report" and
// the report's path, and does not wait for it. Everything it needs is prepared by Arm, before
// any crash: the handler only forks and execs.
class ErrorReportLauncher final : public plat::ICrashReporter {
public:
    void Arm(const std::string& program, const std::vector<std::string>& leading);
    void reportCrash(const char* hostReportPath) override;

private:
    char program_[1024] = {};
    char args_[8][512] = {};
    int leading_ = 0;
};

// The program's launcher: this executable in its error-report mode (the entry installs it
// when it arms the crash handler).
ErrorReportLauncher& ProgramErrorReportLauncher();
