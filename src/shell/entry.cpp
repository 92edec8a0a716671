/*
 * Takes the terminal from process start to its exit code. ZorqMain reads the options, passes the
 * checks that can stop the run, arms the crash handler, cleans old files, then creates the main
 * frame and runs the message loop. The folder check comes first because it makes the program
 * folder current, and the relative paths of the later steps (update, configuration, logs,
 * temporary files) resolve against it. Teardown follows the loop in a fixed order: frame, drop
 * source, OLE, display, Winsock. Boxes, the drop source and the program version are process-wide
 * state set here and used elsewhere.
 */
#include "shell/entry.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "network/serverallow.h"
#include "plat/atomic_file.h"
#include "plat/backend.h"
#include "plat/crash.h"
#include "shell/dialogs/errrptdlg.h"
#include "plat/gdi_surface.h"
#include "plat/msgbox_presenter.h"
#include "controls/shelldialogs.h"
#include "controls/skinmenu.h"
#include "network/login.h"
#include "plat/shell_launcher.h"
#include "plat/termination.h"
#include "public/configure.h"
#include "public/packedtime.h"
#include "public/time2.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "trend/capture.h"
#include "vcl/forms.h"
#include "views/reportdrop.h"
#include "win/ole.h"
#include "win/exception.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/version.h"
#include "win/text.h"
#include "win/user.h"
#include "win/winsock.h"

using namespace vcl;

namespace {

const char kPathTooDeep[] = "安装路径太深，无法正常运行。  ";
const char kNotWritable[] =
    "由于以下原因，无法正常运行:\n\n    * 您没有写入安装目录的权限。\n\n解决问题的方法:\n\n    * "
    "重新安装，并将安装路径设置为“C:\\”、“D:\\”等根目录。\n";
const char kNoNetwork[] = "网络初始化失败，无法运行。  ";
const char kNoVersion[] = "文件版本信息获取失败，无法运行 ";
// 50 * 1024 * 1024; a folder with exactly this many bytes free gets no warning, one byte less
// does.
constexpr uint64_t kMinFreeBytes = 52428800;  // 50 MB

bool SaveCrashDumpSet() { return ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Debug", "SaveCrashDump", 0) != 0; }

void StopBox(const char* text) { win::MessageBoxA(nullptr, text, "错误", win::MB_TOPMOST | win::MB_ICONERROR); }

// Compares the bytes available to the calling user, not the disk's total free space, so a quota
// counts. A folder that cannot be queried is passed over without a box.
void WarnFreeSpace(const char* folder) {
    win::ULARGE_INTEGER avail{}, total{}, freeAll{};
    if (!win::GetDiskFreeSpaceExA(folder, &avail, &total, &freeAll)) return;
    const std::string text = FreeSpaceWarning(folder, avail.QuadPart);
    if (!text.empty()) win::MessageBoxA(nullptr, text.c_str(), "警告", win::MB_TOPMOST | win::MB_ICONWARNING);
}

// The error stream is UTF-8, as the platform's own lines are; the program's texts are GBK.
std::string EntryStderrUtf8(const std::string& gbk) {
    if (gbk.empty()) return gbk;
    // Both conversions run twice: the first call, without an output buffer, returns the length,
    // the second fills a buffer of exactly that size. The input length is passed explicitly, so no
    // terminating NUL is counted or written. When a length comes back as zero, the text is
    // returned unconverted rather than lost.
    const int n = win::MultiByteToWideChar(win::CP_ACP, 0, gbk.data(), static_cast<int>(gbk.size()), nullptr, 0);
    if (n <= 0) return gbk;
    std::vector<win::WCHAR> wide(static_cast<size_t>(n));
    win::MultiByteToWideChar(win::CP_ACP, 0, gbk.data(), static_cast<int>(gbk.size()), wide.data(), n);
    const int m = win::WideCharToMultiByte(win::CP_UTF8, 0, wide.data(), n, nullptr, 0, nullptr, nullptr);
    if (m <= 0) return gbk;
    std::string out(static_cast<size_t>(m), '\0');
    win::WideCharToMultiByte(win::CP_UTF8, 0, wide.data(), n, out.data(), m, nullptr, nullptr);
    return out;
}

// A headless run has nobody to answer a box: each one is answered with its default button
// and its text goes to the error stream.
class HeadlessBoxes : public plat::IMessageBoxPresenter {
public:
    int show(const plat::MessageBoxRequest& box) override {
        std::fprintf(stderr, "zorq: box [%s] %s\n", EntryStderrUtf8(box.caption).c_str(), EntryStderrUtf8(box.text).c_str());
        return plat::DefaultButtonOf(box.type);
    }
};

// Prefers the frame the display backend holds and falls back to the headless screen when there is
// none or its size is empty. False when neither has pixels or the PNG cannot be written.
bool SaveScreen(const std::string& path) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!plat::backend().readFrame(&px, &w, &h) || w <= 0 || h <= 0) {
        const plat::ScreenImage img = plat::headlessScreen();
        w = img.width;
        h = img.height;
        px = img.px;
    }
    if (w <= 0 || h <= 0) return false;
    plat::gdi::Surface s(w, h, 32, false);
    // The pixels are stored row by row from the top, w to a row, so point (x, y) is at y * w + x;
    // the cast keeps the product from being computed as int.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) s.put(x, y, px[static_cast<size_t>(y) * w + x]);
    return plat::gdi::SaveSurface(s, path, plat::gdi::ImageFormat::Png);
}

}  // namespace

// Packs three parts into one decimal number: version 2.5.13.x arrives as ms 0x00020005 and ls
// 0x000D...., which gives 20000000 + 50000 + 13 = 20050013. The parts stay apart, and numbers
// compare like versions, while the second is below 1000 and the third below 10000.
int VersionNumber(uint32_t ms, uint32_t ls) {
    return static_cast<int>(win::HIWORD(ms)) * 10000000 + static_cast<int>(win::LOWORD(ms)) * 10000 +
           static_cast<int>(win::HIWORD(ls));
}

// Every failing step returns before ProgramVersion is assigned, so the variable keeps its earlier
// value on 0.
int ReadProgramVersion() {
    char path[260] = {};
    if (!win::GetModuleFileNameA(nullptr, path, sizeof path)) return 0;
    win::DWORD handle = 0;
    const win::DWORD size = win::GetFileVersionInfoSizeA(path, &handle);
    if (!size) return 0;
    std::vector<char> data(size);
    if (!win::GetFileVersionInfoA(path, handle, size, data.data())) return 0;
    void* block = nullptr;
    win::UINT len = 0;
    // The root block "\\" holds the fixed version info. The returned pointer points into data, so
    // it is read while that vector lives, and len is checked before the block is treated as the
    // structure.
    if (!win::VerQueryValueA(data.data(), "\\", &block, &len) || !block || len < sizeof(win::VS_FIXEDFILEINFO)) return 0;
    const auto* info = static_cast<const win::VS_FIXEDFILEINFO*>(block);
    ProgramVersion = VersionNumber(info->dwFileVersionMS, info->dwFileVersionLS);
    return 1;
}

std::string FreeSpaceWarning(const char* folder, uint64_t freeBytes) {
    if (freeBytes >= kMinFreeBytes) return {};
    // The min keeps the copy inside a folder string shorter than two characters; "D:\\zorq" gives
    // a text starting with "D:".
    std::string text(folder, std::min<size_t>(2, std::strlen(folder)));
    return text + "盘剩余空间小于50M，可能无法正常运行。  ";
}

int CleanTraderLogs(int year, int month, int day) {
    const CTime64 today(static_cast<short>(year), static_cast<unsigned char>(month), static_cast<unsigned char>(day));
    win::WIN32_FIND_DATAA fd{};
    // The pattern has no folder, so the search and the deletions work on the current directory,
    // which CheckInstallFolder must have set before.
    win::HANDLE find = win::FindFirstFileA("VUZererU2V*.klg", &fd);
    if (find == win::INVALID_HANDLE_VALUE) return 0;
    int deleted = 0;
    do {
        // In this do-while, continue jumps to the FindNextFileA condition, so a skipped entry
        // still moves the search on.
        if (fd.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) continue;
        // The match is made on an upper-cased copy, so any letter case of prefix and extension is
        // accepted; the deletion uses the name as found.
        std::string upper = fd.cFileName;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        const size_t head = upper.find("VUZERERU2V");
        if (head == std::string::npos) continue;
        const size_t ext = upper.find(".KLG", head + 10);
        if (ext == std::string::npos) continue;
        // The digits begin 10 characters after the prefix starts, its own length. 20240105 splits
        // into 2024, 1 and 5 by the divisions below.
        const long n = std::atol(upper.substr(head + 10, ext - head - 10).c_str());
        CTime64 date(static_cast<short>(n / 10000), static_cast<unsigned char>(n % 10000 / 100),
                     static_cast<unsigned char>(n % 100));
        // Moves the file's date 30 days on, across month and year ends. A log of 5 January 2024
        // comes to 4 February and is deleted from 5 February on.
        for (int i = 0; i < 30; ++i) date.NextDay();
        // A log that cannot be deleted, for example because it is in use, is not counted and is
        // tried again at the next start.
        if (date.Value() < today.Value() && win::DeleteFileA(fd.cFileName)) ++deleted;
    } while (win::FindNextFileA(find, &fd));
    win::FindClose(find);
    return deleted;
}

int CleanStaleTempFiles() {
    int removed = 0;
    // These paths are relative to the program folder, so the call belongs after
    // CheckInstallFolder.
    for (const char* folder : {".", "..\\cfg", "..\\cfg\\Block", "..\\data"})
        removed += plat::RemoveStaleTempFiles(folder);
    if (UserFolder[0]) removed += plat::RemoveStaleTempFiles(UserFolder);
    // The markets' folders of the data folder.
    win::WIN32_FIND_DATAA fd{};
    // One level only: folders inside a market's folder are not searched. Without a data folder the
    // count so far is returned.
    win::HANDLE find = win::FindFirstFileA("..\\data\\*", &fd);
    if (find == win::INVALID_HANDLE_VALUE) return removed;
    do {
        if (!(fd.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY)) continue;
        // "." was already handled by the fixed list above, and ".." would lead out of the data
        // folder.
        if (!std::strcmp(fd.cFileName, ".") || !std::strcmp(fd.cFileName, "..")) continue;
        removed += plat::RemoveStaleTempFiles((std::string("..\\data\\") + fd.cFileName).c_str());
    } while (win::FindNextFileA(find, &fd));
    win::FindClose(find);
    return removed;
}

bool StartPendingUpdate(const char* exeName) {
    // A missing file or key reads as 0, which means no update is waiting.
    if (win::GetPrivateProfileIntA("Update", "Result", 0, ".\\update\\update.ini") != 1) return false;
    if (win::GetFileAttributesA(".\\vantrel.exe") == win::INVALID_FILE_ATTRIBUTES) return false;
    std::vector<std::string> args;
    // For zorq.exe the argument is "-start:zorq.exe"; without a name the updater is started with
    // no argument.
    if (exeName && *exeName) args.push_back(std::string("-start:") + exeName);
    win::HANDLE process = plat::SpawnProcess(".\\vantrel.exe", args, nullptr);
    if (!process) return false;
    // Closing the handle only gives up this process's reference; the started program runs on.
    win::CloseHandle(process);
    return true;
}

win::LONG TopLevelExceptionFilter(win::PEXCEPTION_POINTERS) {
    // The platform's handler writes the report and ends the process; it never calls this.
    return win::EXCEPTION_EXECUTE_HANDLER;
}

bool ArmCrashHandler() {
    if (!SaveCrashDumpSet()) return false;
    // Loaded only to prove that the library can be loaded and freed again below; without it the
    // filter is not installed and ZorqMain catches exceptions itself.
    win::HMODULE dbghelp = win::LoadLibraryA(".\\dbghelp.dll");
    if (!dbghelp) return false;
    // The dump's extent is set before the filter is installed, so a crash right afterwards already
    // uses it.
    plat::setCrashDumpFullMemory(ConfigureMgr::GetInstance()->GetInt(kSettingIni, "Debug", "DumpFullMemory", 0) != 0);
    win::SetUnhandledExceptionFilter(TopLevelExceptionFilter);
    win::FreeLibrary(dbghelp);
    return true;
}

int CheckInstallFolder(const char** text) {
    char path[1024] = {};
    const win::DWORD n = win::GetModuleFileNameA(nullptr, path, sizeof path);
    // A result as large as the buffer means the path was cut off; the longest path accepted has
    // 1023 characters.
    if (n == 0 || n >= sizeof path) {
        *text = kPathTooDeep;
        return 1;
    }
    char* slash = std::strrchr(path, '\\');
    if (slash) {
        // Cuts after the backslash and not at it: "C:\\zorq.exe" must become "C:\\", because "C:"
        // alone means the drive's current folder and not its root.
        slash[1] = 0;
        win::SetCurrentDirectoryA(path);
    }
    // Really creating a file proves the right to write. CREATE_ALWAYS lets the test pass over a
    // file left by an earlier run that ended before deleting it.
    win::HANDLE f = win::CreateFileA(".\\___wt___.dat", win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                     win::CREATE_ALWAYS, win::FILE_FLAG_SEQUENTIAL_SCAN | win::FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
    if (f == win::INVALID_HANDLE_VALUE) {
        *text = kNotWritable;
        return 2;
    }
    win::CloseHandle(f);
    win::DeleteFileA(".\\___wt___.dat");
    return 0;
}

void ApplyApplicationTitleAndIcon() {
    if (!Application) return;
    Application->SetTitle(ConfigureMgr::GetInstance()->GetString(kUserSettingIni, "AppTitle", "Title", "澄岳终端"));
    // The default icon stays when there is no icon file or the application has no icon object to
    // load into.
    if (win::GetFileAttributesA(".\\zorqico.ico") == win::INVALID_FILE_ATTRIBUTES || !Application->Icon()) return;
    try {
        Application->Icon()->LoadFromFile(".\\zorqico.ico");
    } catch (...) {
        // A damaged icon file leaves the default icon.
    }
}

bool RestartProgram() {
    char module[1024] = {};
    const win::DWORD n = win::GetModuleFileNameA(nullptr, module, sizeof module);
    if (n == 0 || n >= sizeof module) return false;
    win::HANDLE process = plat::SpawnProcess(module, {}, nullptr);
    if (!process) return false;
    win::CloseHandle(process);
    return true;
}

// Exit codes: 0 for a normal end or a hand-off to the updater, 1 when a start check stopped the
// run, 3 when the login ended in Quit, 4 when the screenshot was not written. A termination signal
// seen at the end replaces these with 128 plus its number. The error-report mode returns its own
// result.
int ZorqMain(int argc, char** argv) {
    // The latency recorder's precise clock, measured once before anything is stamped.
    Time2Init();
    // SIGTERM and SIGINT end the program through its usual close, in every state.
    plat::installTerminationSignals();
    bool headless = false;
    std::string screenshot;
    const char* errorReport = nullptr;
    // The test i + 1 < argc keeps an option without its value from reading past the arguments; it
    // is then ignored, like an unknown option.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--headless")) headless = true;
        else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
        else if (!std::strcmp(argv[i], "--error-report") && i + 1 < argc) errorReport = argv[++i];
    }
    // The error-report mode: a crashed instance started this one to show its report.
    if (errorReport) {
        // This mode needs only the display and returns before the folder check, the update
        // hand-off and Winsock, so it opens no main window and no login.
        plat::installDisplayBackend();
        Application->Initialize();
        Application->SetTitle("澄岳终端");
        const int reported = RunErrorReportMode(errorReport);
        plat::shutdownDisplayBackend();
        return reported;
    }
    HeadlessBoxes boxes;
    // Nobody is there to press the login dialog's buttons.
    UnattendedLogin = headless || !screenshot.empty();
    if (headless) {
        setenv("PLAT_DISPLAY", "headless", 1);
        // Installed before the first check, since a failing folder check already shows a box.
        plat::setMessageBoxPresenter(&boxes);
    }
    const char* stop = nullptr;
    if (CheckInstallFolder(&stop) != 0) {
        StopBox(stop);
        return 1;
    }
    {
        char module[1024] = {};
        win::GetModuleFileNameA(nullptr, module, sizeof module);
        const char* slash = std::strrchr(module, '\\');
        // Only the bare file name is handed over. The hand-off happens before Winsock and the
        // display are opened, so there is nothing to close when this instance ends here.
        if (StartPendingUpdate(slash ? slash + 1 : nullptr)) return 0;
    }
    win::WSADATA wsa{};
    if (win::WSAStartup(0x0202, &wsa) != 0) {
        StopBox(kNoNetwork);
        return 1;
    }
    // The configured servers (and only they) may be reached; the login admits their addresses.
    EnableServerAllowList(true);
    plat::installDisplayBackend();
    int code = 0;
    {
        // Built once the program folder is current: it reads the configuration relative to it.
        TUtilData utilData;
        // The crash dump, as soon as the configuration can say whether it is wanted.
        const bool crashHandler = ArmCrashHandler();
        // The handler starts this program in its error-report mode (crashmsg stays the
        // fallback when the executable cannot be named).
        if (crashHandler) {
            char exe[1024] = {};
            // readlink writes no terminating NUL, so the string is built from the returned length.
            const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n > 0) {
                ProgramErrorReportLauncher().Arm(std::string(exe, static_cast<size_t>(n)), {});
                plat::setCrashReporter(&ProgramErrorReportLauncher());
            }
        }
        char folder[1024] = {};
        win::GetCurrentDirectoryA(sizeof folder, folder);
        WarnFreeSpace(folder);
        // The user folder is checked on its own because it may lie on another drive.
        WarnFreeSpace(UserFolder);
        win::SYSTEMTIME now{};
        win::GetLocalTime(&now);
        CleanTraderLogs(now.wYear, now.wMonth, now.wDay);
        CleanStaleTempFiles();
        if (!ReadProgramVersion()) {
            StopBox(kNoVersion);
            win::WSACleanup();
            return 1;
        }
        Application->Initialize();
        ApplyApplicationTitleAndIcon();
        // The one drop source of the boards' contract drags, for the whole run.
        win::OleInitialize(nullptr);
        if (!ReportViewDropSource) ReportViewDropSource = new CReportViewDropSource();
        // Every pop-up menu of this thread wears the skin from here on.
        InstallSkinMenuHook();
        // The chart's screen capture behind 截屏 (N71).
        ShellDialogs().capture = [](win::HWND owner) { RunScreenCapture(owner); };
        TMFrame* frame = nullptr;
        bool shotOk = true;
        Application->CreateForm(frame);
        // The login is settled while the form is being created, so its outcome is known before the
        // window is shown; after Quit the message loop is never entered.
        if (frame->loginOutcome() == LoginOutcome::Quit) {
            // A login ended by a signal is not reported as failed; the signal's exit code is set
            // at the end.
            if (!plat::terminationSignal())
                std::fprintf(stderr, "zorq: login failed (%d) %s\n", frame->loginResult(),
                             EntryStderrUtf8(frame->loginError()).c_str());
            code = 3;
        } else {
            frame->Show();
            // Fault injection for the shutdown tests: the program kills itself (SIGKILL, as a
            // power cut would end it) when its close reaches the named stage.
            if (const char* stage = std::getenv("ZORQ_KILL_AT_CLOSE_STAGE"); stage && *stage) {
                const std::string at = stage;
                // The stage name is captured by value because the callback runs later, after this
                // block's string is gone.
                frame->onCloseStep = [at](const char* reached) {
                    if (at == reached) std::raise(SIGKILL);
                };
            }
            if (headless || !screenshot.empty()) {
                // The callback runs inside the message loop, while the locals it captures by
                // reference are still alive. UpdateWindow paints what is pending first, so the
                // picture shows the finished window.
                frame->onStarted = [&] {
                    win::UpdateWindow(frame->Handle());
                    if (!screenshot.empty()) shotOk = SaveScreen(screenshot);
                    // Nobody is there to answer the close question.
                    frame->Quitting = true;
                    frame->Close();
                };
            }
            if (crashHandler) {
                // An escaping exception reaches the crash handler.
                Application->Run();
            } else {
                // Without the crash handler an escaping exception is shown once; the loop is not
                // entered again and the normal teardown follows.
                try {
                    Application->Run();
                } catch (Exception& e) {
                    Application->ShowException(&e);
                } catch (std::exception& e) {
                    Exception shown(e.what());
                    Application->ShowException(&shown);
                }
            }
            if (!shotOk) {
                std::fprintf(stderr, "zorq: screenshot %s not written\n", EntryStderrUtf8(screenshot).c_str());
                code = 4;
            }
        }
        // Copied now because the frame is deleted before the restart, which waits until the window
        // and OLE are closed.
        const bool restart = frame->RestartPending;
        delete frame;
        if (ReportViewDropSource) {
            // Gives up the reference held since creation while OLE is still initialized; the null
            // lets a later check see that no drop source is left.
            ReportViewDropSource->Release();
            ReportViewDropSource = nullptr;
        }
        win::OleUninitialize();
        if (restart) RestartProgram();
    }
    // utilData has already been destroyed at the end of its block, so its destructor still had the
    // display and Winsock.
    plat::shutdownDisplayBackend();
    // The presenter is a local object of this function, so the pointer to it is taken back before
    // the function returns.
    if (headless) plat::setMessageBoxPresenter(nullptr);
    win::WSACleanup();
    // Follows the shell convention: SIGTERM (15) gives 143 and SIGINT (2) gives 130.
    if (const int sig = plat::terminationSignal()) {
        std::fprintf(stderr, "zorq: ended by signal %d\n", sig);
        return 128 + sig;
    }
    return code;
}
