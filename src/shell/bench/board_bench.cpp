// Quote board benchmark (figures only, never a failure of a run): against the local simulator
// on loopback,
//   1. process start to the first painted board: the program started headless in a fresh
//      installation, until it has written its screenshot (taken once the main window and its
//      default board are painted); with the peak resident memory of that run. The screenshot
//      is taken by the main window's one-second timer, at its first tick after the start-up,
//      so this figure holds up to a second of waiting for that tick: the start-up's own time
//      to the board's first paint is shell_startup_bench's;
//   2. quote to pixels: the simulator's replay mode at a fixed quote rate over the first
//      contracts of the subscription, the board alone, then beside a K-line chart and beside a
//      trend chart of its first row's contract: for each quote of a row on screen (and of the
//      chart's contract), the time from the start of the socket read event that carried it to
//      the end of the paint that showed it (the board's frame that painted its row, the chart's
//      work for its quotes: both come when the queue runs dry at the end of the read, or once
//      a frame under a stream that never lets it); beside it, as the peer, the time from the
//      read's start to the end of the main window's handling of the quote's notice inside the
//      read, and the handling itself;
//   3. peak resident memory of the program with the option strikes multiplied (--scale) until
//      the market tables hold at least the contracts asked;
//   4. the board's first paint itself (in-process, from the main window shown to the end of
//      the board's first WM_PAINT, and that WM_PAINT's own time), apart from figure 1, which
//      also counts the wait for the screenshot timer;
//   5. a full repaint of the board at 1920 x 1080 with every visible cell live (the replay's
//      quotes have reached each row on screen): the board invalidated and painted at once;
//   6. under load (the replay at 20,000, 50,000, 100,000 and 200,000 quotes/s offered): the quotes taken
//      in per second, the wait of a message posted to the main thread every 100 ms and of a
//      mouse move injected every 100 ms (input, which Windows serves after every posted
//      message), whether the main thread's queue refused a message, the board's frames a
//      second (each paints the rows quotes changed), and whether the board shows the latest
//      values once the load stops (its picture the same as a full repaint's), and the share of
//      the window the main thread was busy.
//
//   shell_board_bench [--runs N] [--seconds S] [--quotes Q] [--contracts M] [--scale-contracts C]
//                     [--only-pixels 1]
//   (defaults: 3 runs, 5 s, 2,000 quotes/s over 300 contracts, 3,000 contracts; --only-pixels
//   runs figure 2 alone, for a profile)
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "network/pushclient.h"
#include "plat/plat_test.h"
#include "plat/test_input.h"
#include "plat/test_screen.h"
#include "public/configure.h"
#include "public/esock.h"
#include "public/savedtext.h"
#include "public/utildata.h"
#include "shell/mframe.h"
#include "vcl/forms.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/viewattr.h"
#include "views/report.h"
#include "views/reportmodel.h"
#include "charts/view/techfm.h"
#include "trend/view/trendform.h"
#include "win/user.h"
#include "zqfix/files.h"
#include "zqsim/simulator.h"

namespace {

double NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double ThreadCpuMs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size())));
    return v[i];
}

// The companion link's port of every tree, held for the benchmark's whole run.
uint16_t BoardBenchLinkPort() {
    static const plat::test::ReservedPort held;
    return held.port();
}

void Install(const zqsim::Simulator& sim, const plat::test::TempInstallTree& tree) {
    zqfix::InstallOptions io;
    io.ports = sim.ports();
    io.safe_pwd = EncryptSavedText("demo");
    io.link_port = BoardBenchLinkPort();
    zqfix::install(sim.world(), tree.root(), io);
}

struct ChildRun {
    bool ok = false;
    double shotMs = 0;   // fork to the screenshot file
    long peakRssKb = 0;  // of the program (after its exec: the fork's pages are the benchmark's)
};

// VmRSS of a process in kB once it runs the program (its command name "zorq"), else 0.
long ProgramRssKb(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(int(pid));
    std::ifstream comm(proc + "/comm");
    std::string name;
    if (!std::getline(comm, name) || name.compare(0, 4, "zorq") != 0) return 0;
    std::ifstream status(proc + "/status");
    long kb = 0;
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmRSS:") == 0) kb = std::atol(line.c_str() + 6);
    return kb;
}

// The program in the tree, headless, until it wrote its screenshot and closed.
ChildRun RunProgram(const plat::test::TempInstallTree& tree) {
    ChildRun run;
    const std::string exe = tree.host("bin/zorq");
    std::filesystem::copy_file(ZORQ_EXE, exe, std::filesystem::copy_options::overwrite_existing);
    const std::string shot = tree.host("shot.png");
    std::filesystem::remove(shot);
    const double start = NowMs();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        setenv("TZ", "Asia/Shanghai", 1);
        execl(exe.c_str(), exe.c_str(), "--headless", "--screenshot", shot.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    bool ended = false, seen = false;
    while (!ended && NowMs() - start < 120000) {
        struct stat st {};
        if (!seen && ::stat(shot.c_str(), &st) == 0) {
            seen = true;
            run.shotMs = NowMs() - start;
        }
        run.peakRssKb = std::max(run.peakRssKb, ProgramRssKb(pid));
        ended = wait4(pid, &status, WNOHANG, &usage) == pid;
        if (!ended) usleep(1000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        wait4(pid, &status, 0, &usage);
    }
    run.ok = ended && seen && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// ---- tick to repaint -----------------------------------------------------------------------

// The quote notices reach the main window through a window of the benchmark that the push
// client takes for the main window: it passes every message on and times the quote notices,
// which the push client sends while it handles the socket's read event.
win::HWND g_frameWindow = nullptr, g_socketWindow = nullptr;
double g_readStart = 0;
bool g_inRead = false, g_measuring = false;
std::vector<double> g_all, g_onScreen, g_sinceRead;
double g_measureEnd = 0;
// Figure 6: the probe posted to the notice window and its waits.
constexpr win::UINT kBoardBenchProbe = win::WM_USER + 3907;
win::HWND g_probeWindow = nullptr;
double g_probePosted = -1, g_nextProbe = 0;
std::vector<double> g_probeWaits;
int g_probeRefused = 0;
// The injected mouse moves: a small window on top of the screen takes them.
win::HWND g_inputWindow = nullptr;
double g_inputSent = -1, g_nextInput = 0;
int g_inputMoves = 0;
std::vector<double> g_inputWaits;
uint64_t g_seen = 0;
zqsim::Simulator* g_sim = nullptr;
TReport* g_board = nullptr;
// Quote to pixels: the read starts of the quotes that wait for the board's next frame (rows on
// screen) and for the chart's next work (its contract), the frames seen so far, and the times
// from the read's start to the end of the paint that showed each quote.
std::vector<double> g_boardWaiting, g_chartWaiting, g_boardPixels, g_chartPixels;
uint64_t g_boardFramesSeen = 0, g_chartFramesSeen = 0;
std::function<uint64_t()> g_chartFrames;
uint64_t g_chartKey = 0;
bool g_hasChart = false;
// The parts: each read event's time, and for the board's frames that its message painted, the
// wait from the end of the last read and the paint's own time.
std::vector<double> g_readTimes, g_frameWaits, g_framePaints, g_frameRows, g_chartWorks;
double g_readEnd = 0;

// After each notice and each dispatched message: a frame painted since the last look showed
// every quote that waited for it, and ended before now.
void NoteFrames(double now) {
    if (g_board && g_board->QuoteFrames() != g_boardFramesSeen) {
        g_boardFramesSeen = g_board->QuoteFrames();
        for (double read : g_boardWaiting) g_boardPixels.push_back(now - read);
        g_boardWaiting.clear();
    }
    if (g_chartFrames && g_chartFrames() != g_chartFramesSeen) {
        g_chartFramesSeen = g_chartFrames();
        for (double read : g_chartWaiting) g_chartPixels.push_back(now - read);
        g_chartWaiting.clear();
    }
}

bool OnScreen(const STKPTR& s) {
    if (!g_board) return false;
    ReportModel& m = g_board->Model();
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r) {
        const STKPTR row = m.RowContract(r - 1);
        if (row.marketIndex == s.marketIndex && row.contractIndex == s.contractIndex) return true;
    }
    return false;
}

win::LRESULT CALLBACK NoticeProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == kBoardBenchProbe) {
        if (g_probePosted >= 0 && g_measuring) g_probeWaits.push_back(NowMs() - g_probePosted);
        g_probePosted = -1;
        return 0;
    }
    if (m < win::WM_USER || !g_frameWindow) return win::DefWindowProcA(h, m, w, l);
    const bool quote = m == UM_PUSH_PACKET && (w >> 16) == 1 && l != 0 && g_inRead;
    STKPTR stock;
    if (quote) {
        stock = reinterpret_cast<const PUSH_NOTICE*>(l)->stock;
        ++g_seen;
    }
    const double begin = NowMs();
    const win::LRESULT r = win::SendMessageA(g_frameWindow, m, w, l);
    if (quote && g_measuring) {
        const double now = NowMs();
        const double handling = now - begin;
        g_all.push_back(handling);
        if (OnScreen(stock)) {
            g_onScreen.push_back(handling);
            g_sinceRead.push_back(now - g_readStart);
            g_boardWaiting.push_back(g_readStart);
        }
        if (g_hasChart && stock.GetKey() == g_chartKey) g_chartWaiting.push_back(g_readStart);
        NoteFrames(now);
        // The push client reads on while data waits: the window ends inside the read, by
        // closing the link from the simulator's side.
        if (now >= g_measureEnd && g_sim) {
            g_measuring = false;
            const std::string conns = g_sim->command("push conns");
            if (conns.rfind("OK ", 0) == 0) g_sim->command("push close " + conns.substr(conns.rfind(' ') + 1));
        }
    }
    return r;
}

win::LRESULT CALLBACK InputProbeProc(win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
    if (m == win::WM_MOUSEMOVE) {
        if (g_inputSent >= 0 && g_measuring) g_inputWaits.push_back(NowMs() - g_inputSent);
        g_inputSent = -1;
        return 0;
    }
    return win::DefWindowProcA(h, m, w, l);
}

// The message loop for a while, the socket window's events timed from their dispatch.
void PumpFor(double ms) {
    const double until = NowMs() + ms;
    win::MSG msg{};
    while (NowMs() < until) {
        if (g_inputWindow && g_measuring && g_inputSent < 0 && NowMs() >= g_nextInput) {
            g_inputSent = NowMs();
            g_nextInput = g_inputSent + 100;
            plat::test::injectMouseMove(g_inputWindow, 2 + 2 * (++g_inputMoves % 2), 2);
        }
        if (g_probeWindow && g_measuring && g_probePosted < 0 && NowMs() >= g_nextProbe) {
            g_probePosted = NowMs();
            g_nextProbe = g_probePosted + 100;
            if (!win::PostMessageA(g_probeWindow, kBoardBenchProbe, 0, 0)) {
                ++g_probeRefused;
                g_probePosted = -1;
            }
        }
        if (!win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
            win::MsgWaitForMultipleObjects(0, nullptr, 0, 5, win::QS_ALLINPUT);
            continue;
        }
        const bool read = msg.hwnd == g_socketWindow;
        if (read) {
            g_readStart = NowMs();
            g_inRead = true;
        }
        const bool boardFrame = g_measuring && g_board && msg.message == UM_REPORT_FRAME && msg.hwnd == g_board->Handle();
        const size_t rows = boardFrame ? g_board->RowsAwaitingFrame() : 0;
        const double dispatched = NowMs();
        win::TranslateMessage(&msg);
        win::DispatchMessageA(&msg);
        const double done = NowMs();
        if (read) {
            g_inRead = false;
            if (g_measuring) g_readTimes.push_back(done - dispatched);
            g_readEnd = done;
        }
        if (g_measuring && g_chartFrames && g_chartFrames() != g_chartFramesSeen && !read)
            g_chartWorks.push_back(done - dispatched);
        if (boardFrame && g_board->QuoteFrames() != g_boardFramesSeen) {
            g_frameWaits.push_back(dispatched - g_readEnd);
            g_framePaints.push_back(done - dispatched);
            g_frameRows.push_back(double(rows));
        }
        NoteFrames(done);
    }
}

void PrintLatency(const char* what, const std::vector<double>& v) {
    std::printf("  %s: %zu quotes, p50 %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n", what, v.size(),
                Percentile(v, 50), Percentile(v, 90), Percentile(v, 99),
                v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()));
}

// The WM_PAINTs of the board window and its children until the start-up is done, timed by
// thread hooks: the end of the first, their count, total and longest.
TMFrame* g_paintFrame = nullptr;
double g_paintBegin = -1, g_paintEnd = -1, g_paintTotal = 0, g_paintLongest = 0;
int g_paintDepth = 0, g_paintCount = 0;
bool g_paintWatch = false;

bool IsBoardWindow(win::HWND h) {
    if (!g_paintFrame || !g_paintFrame->Page || g_paintFrame->Page->panes.GetSize() < 1) return false;
    TMultiViewChild* board = g_paintFrame->Page->panes[0];
    if (!board->HandleAllocated()) return false;
    const win::HWND b = board->Handle();
    return h == b || win::IsChild(b, h);
}

win::LRESULT CALLBACK PaintBeginHook(int code, win::WPARAM w, win::LPARAM l) {
    const auto* m = reinterpret_cast<const win::CWPSTRUCT*>(l);
    if (code == win::HC_ACTION && g_paintWatch && m->message == win::WM_PAINT && IsBoardWindow(m->hwnd)) {
        if (g_paintDepth++ == 0) g_paintBegin = NowMs();
    }
    return win::CallNextHookEx(nullptr, code, w, l);
}

win::LRESULT CALLBACK PaintEndHook(int code, win::WPARAM w, win::LPARAM l) {
    const auto* m = reinterpret_cast<const win::CWPRETSTRUCT*>(l);
    if (code == win::HC_ACTION && g_paintWatch && g_paintDepth > 0 && m->message == win::WM_PAINT &&
        IsBoardWindow(m->hwnd) && --g_paintDepth == 0) {
        const double now = NowMs();
        if (g_paintEnd < 0) g_paintEnd = now;
        ++g_paintCount;
        g_paintTotal += now - g_paintBegin;
        g_paintLongest = std::max(g_paintLongest, now - g_paintBegin);
    }
    return win::CallNextHookEx(nullptr, code, w, l);
}

// Figure 5: the board at 1920 x 1080, repainted whole again and again.
void FullRepaint(TMFrame* frame, TReport* board) {
    win::SetWindowPos(frame->Handle(), nullptr, 0, 0, 1920, 1080, win::SWP_NOZORDER | win::SWP_NOACTIVATE);
    PumpFor(300);
    ReportModel& m = board->Model();
    int rows = 0, live = 0;
    for (int r = m.TopRow(); r < m.TopRow() + m.VisibleRows() && r < m.GridRowCount(); ++r) {
        ++rows;
        const REALDATA* real = GetRealRecord(m.RowContract(r - 1));
        live += real && real->lastPrice != 0 && real->volume != 0;
    }
    win::RECT rc{};
    win::GetClientRect(board->Handle(), &rc);
    std::vector<double> times;
    for (int i = 0; i < 40; ++i) {
        const double t0 = NowMs();
        win::RedrawWindow(board->Handle(), nullptr, nullptr,
                          win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW | win::RDW_ALLCHILDREN);
        times.push_back(NowMs() - t0);
        PumpFor(5);
    }
    std::printf("full board repaint: board %ld x %ld px, %d rows x %d columns on screen, %d rows live; "
                "min %.2f ms, median %.2f ms, p90 %.2f ms over %zu repaints\n",
                long(rc.right - rc.left), long(rc.bottom - rc.top), rows, m.VisibleColumns(), live,
                *std::min_element(times.begin(), times.end()), Percentile(times, 50), Percentile(times, 90),
                times.size());
}

// The board beside a view of another kind (0: the board alone) on the contract of its first
// visible row, one of the replay's: the views that repaint for each quote show under load.
int TickToRepaint(int seconds, int quotes, int contracts, bool load = false, int besideKind = 0) {
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    ConfigureMgr::ReleaseInstance();
    ConfigureMgr::SetUserFolder("..\\user\\");
    zqsim::Config cfg;
    cfg.replay = "quotes=" + std::to_string(quotes) + ",contracts=" + std::to_string(contracts) + ",batch=64";
    zqsim::Simulator sim(cfg);
    sim.start();
    Install(sim, tree);
    ConfigureMgr::GetInstance()->MakeFolders();
    ConfigureMgr::GetInstance()->ClearCache();
    // As a headless run of the program: the installed colours and fonts, the login dialog's
    // 登录 pressed by its own timer.
    std::snprintf(UserFolder, sizeof UserFolder, "%s", "..\\user\\");
    LoadUserSettings();
    UnattendedLogin = true;
    auto* frame = new TMFrame(vcl::Application);
    vcl::Application->SetMainForm(frame);
    frame->DoCreate();
    if (frame->loginOutcome() != LoginOutcome::Online) {
        std::fprintf(stderr, "login failed: %s\n", frame->loginError().c_str());
        vcl::Application->SetMainForm(nullptr);
        delete frame;
        sim.stop();
        return 1;
    }
    g_paintFrame = frame;
    g_paintBegin = g_paintEnd = -1;
    g_paintTotal = g_paintLongest = 0;
    g_paintDepth = g_paintCount = 0;
    win::HHOOK begin = win::SetWindowsHookExA(win::WH_CALLWNDPROC, PaintBeginHook, nullptr, win::GetCurrentThreadId());
    win::HHOOK end = win::SetWindowsHookExA(win::WH_CALLWNDPROCRET, PaintEndHook, nullptr, win::GetCurrentThreadId());
    const double shown = NowMs();
    g_paintWatch = true;
    frame->Show();
    const bool started = plat::test::pumpUntil([&] { return frame->startupDone() && g_paintEnd >= 0; }, 20000);
    g_paintWatch = false;
    if (begin) win::UnhookWindowsHookEx(begin);
    if (end) win::UnhookWindowsHookEx(end);
    g_paintFrame = nullptr;
    if (g_paintEnd >= 0 && !load)
        std::printf("board first paint (in-process): the first WM_PAINT of the board ended %.1f ms after the main"
                    " window was shown; until the start-up was done (%.1f ms) the board and its children took %d"
                    " WM_PAINTs, %.2f ms in all, the longest %.2f ms\n",
                    g_paintEnd - shown, NowMs() - shown, g_paintCount, g_paintTotal, g_paintLongest);
    if (!started || !frame->Page ||
        frame->Page->panes.GetSize() < 1 || !GetSocketWindow()) {
        std::fprintf(stderr, "the main window did not start\n");
        vcl::Application->SetMainForm(nullptr);
        delete frame;
        sim.stop();
        return 1;
    }
    g_board = dynamic_cast<TReport*>(frame->Page->panes[0]);
    const char* besideName = besideKind == kViewKLine ? "K-line chart" : besideKind == kViewTrend ? "trend chart" : "";
    if (besideKind && g_board) {
        TMultiViewChild* board = frame->Page->panes[0];
        win::SendMessageA(frame->Page->Handle(), UM_SPLIT_LEFT_RIGHT, 0, reinterpret_cast<win::LPARAM>(board));
        plat::test::pumpUntilIdle();
        TMultiViewChild* other = nullptr;
        for (int k = 0; k < frame->Page->panes.GetSize(); ++k)
            if (frame->Page->panes[k] != board) other = frame->Page->panes[k];
        ReportModel& m = g_board->Model();
        VIEW_ATTR_15 attr;
        FillDefaultViewAttr(besideKind, attr);
        attr.kind = static_cast<int16_t>(besideKind);
        attr.contract = StkRaw::From(m.RowContract(m.TopRow() - 1));
        if (!other || !frame->Page->ReplaceView(other, attr, 0, 1, 1)) {
            std::fprintf(stderr, "the %s could not be opened beside the board\n", besideName);
            besideKind = 0;
        }
        plat::test::pumpUntilIdle();
        for (int k = 0; k < frame->Page->panes.GetSize(); ++k) {
            TMultiViewChild* pane = frame->Page->panes[k];
            if (auto* chart = dynamic_cast<TTechForm*>(pane)) g_chartFrames = [chart] { return chart->QuoteFrames(); };
            if (auto* trend = dynamic_cast<TRendForm*>(pane)) g_chartFrames = [trend] { return trend->QuoteFrames(); };
        }
        g_hasChart = bool(g_chartFrames);
        g_chartKey = m.RowContract(m.TopRow() - 1).GetKey();
    }
    g_socketWindow = GetSocketWindow()->GetHandle();
    g_frameWindow = frame->Handle();
    win::WNDCLASSA wc{};
    wc.lpfnWndProc = NoticeProc;
    wc.lpszClassName = "BoardBenchNotice";
    win::RegisterClassA(&wc);
    win::HWND notice = win::CreateWindowExA(0, "BoardBenchNotice", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    TNormalClnt::SetMainWindow(notice);
    g_probeWindow = load ? notice : nullptr;
    g_probeWaits.clear();
    g_probeRefused = 0;
    win::WNDCLASSA ic{};
    ic.lpfnWndProc = InputProbeProc;
    ic.lpszClassName = "BoardBenchInput";
    win::RegisterClassA(&ic);
    win::HWND input = load ? win::CreateWindowExA(win::WS_EX_TOPMOST, "BoardBenchInput", "", win::WS_POPUP | win::WS_VISIBLE,
                                                  0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr)
                           : nullptr;
    g_inputWindow = input;
    g_inputWaits.clear();
    g_inputSent = -1;
    g_all.clear();
    g_onScreen.clear();
    g_sinceRead.clear();
    g_boardWaiting.clear();
    g_chartWaiting.clear();
    g_boardPixels.clear();
    g_chartPixels.clear();
    g_readTimes.clear();
    g_frameWaits.clear();
    g_framePaints.clear();
    g_frameRows.clear();
    g_chartWorks.clear();
    g_seen = 0;
    // Warm-up: until the replay's quotes flow (the subscription reached the simulator, which
    // builds each contract's ring of items on first use), then a second more.
    for (int i = 0; i < 60 && g_seen == 0; ++i) PumpFor(500);
    PumpFor(1000);
    g_sim = &sim;
    const uint64_t frames = g_board ? g_board->QuoteFrames() : 0;
    const uint64_t chartFrames = g_chartFrames ? g_chartFrames() : 0;
    const double cpuStart = ThreadCpuMs();
    const double start = NowMs();
    g_measureEnd = start + seconds * 1000.0;
    g_measuring = true;
    PumpFor(seconds * 1000.0);
    const double elapsed = (NowMs() - start) / 1000.0;
    const double busy = (ThreadCpuMs() - cpuStart) / 10.0 / elapsed;  // per cent
    g_measuring = false;
    g_sim = nullptr;
    const double framesPerSecond = g_board ? double(g_board->QuoteFrames() - frames) / elapsed : 0;
    const double chartFramesPerSecond = g_chartFrames ? double(g_chartFrames() - chartFrames) / elapsed : 0;
    const size_t subscribed = PushClient.load() ? PushClient.load()->subscription().size() : 0;
    g_probeWindow = nullptr;
    g_inputWindow = nullptr;
    if (input) win::DestroyWindow(input);
    // The quotes of the window's last reads are shown by the frames that follow it.
    const double flushEnd = NowMs() + 200;
    while ((!g_boardWaiting.empty() || !g_chartWaiting.empty()) && NowMs() < flushEnd) PumpFor(5);
    if (load) {
        // The link is closed: the rows still marked are painted, and the picture is the one a
        // full repaint of the board gives.
        bool latest = false;
        if (g_board && g_board->DrawGrid1 && g_board->DrawGrid1->HandleAllocated()) {
            plat::test::pumpUntil([] { return g_board->RowsAwaitingFrame() == 0; }, 10000);
            const win::HWND grid = g_board->DrawGrid1->Handle();
            const plat::test::Image shown = plat::test::screenshot(grid, false);
            win::RedrawWindow(grid, nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
            const plat::test::Image full = plat::test::screenshot(grid, false);
            latest = !shown.px.empty() && shown.px == full.px;
        }
        const double inputMax = g_inputWaits.empty() ? 0.0 : *std::max_element(g_inputWaits.begin(), g_inputWaits.end());
        const double probeMax = g_probeWaits.empty() ? 0.0 : *std::max_element(g_probeWaits.begin(), g_probeWaits.end());
        if (besideKind) std::printf("beside a %s: ", besideName);
        std::printf("load: %d quotes/s offered over %d contracts asked, %zu subscribed: %.0f quotes/s taken in; a message"
                    " posted every 100 ms waited p50 %.1f ms, p90 %.1f ms, max %.1f ms (%zu probes, %d refused); a mouse"
                    " move injected every 100 ms waited p50 %.1f ms, max %.1f ms (%zu); board frames %.1f a second",
                    quotes, contracts, subscribed, double(g_all.size()) / seconds, Percentile(g_probeWaits, 50),
                    Percentile(g_probeWaits, 90), probeMax, g_probeWaits.size(), g_probeRefused,
                    Percentile(g_inputWaits, 50), inputMax, g_inputWaits.size(), framesPerSecond);
        if (g_hasChart) std::printf(", the %s's %.1f a second", besideName, chartFramesPerSecond);
        std::printf("; latest values shown: %s; main thread busy %.0f %%\n", latest ? "yes" : "no", busy);
        // Taken in: all the simulator sent in the window (its own rate is within a per cent or
        // so of the rate asked).
        if (quotes == 100000) {
            const bool framed = framesPerSecond >= 10 && (!g_hasChart || chartFramesPerSecond >= 10);
            std::printf("  targets at 100,000 offered: every probe and input answered within 100 ms (%s), >= 10"
                        " frames/s (%s), 100,000 quotes/s taken in (%s), the latest values shown (%s)\n",
                        !g_inputWaits.empty() && !g_probeWaits.empty() && inputMax <= 100 && probeMax <= 100 && !g_probeRefused
                            ? "met"
                            : "missed",
                        framed ? "met" : "missed", double(g_all.size()) / seconds >= 0.99 * quotes ? "met" : "missed",
                        latest ? "met" : "missed");
        }
    } else {
        if (besideKind) std::printf("beside a %s: ", besideName);
        std::printf("quote to pixels: replay %d quotes/s over %d contracts asked, %zu subscribed; %.0f quotes/s handled in"
                    " the %d s window (the loop came back after %.1f s); board frames %.1f a second",
                    quotes, contracts, subscribed, double(g_all.size()) / seconds, seconds, elapsed, framesPerSecond);
        if (g_hasChart) std::printf(", the %s's %.1f a second", besideName, chartFramesPerSecond);
        std::printf("\n");
        PrintLatency("the board: from the start of the read event that carried a quote of a row on screen to the end"
                     " of the frame that painted the row", g_boardPixels);
        if (g_hasChart) {
            const std::string what = std::string("the ") + besideName +
                                     ": from the start of the read event that carried a quote of its contract to the"
                                     " end of its work for the read";
            PrintLatency(what.c_str(), g_chartPixels);
        }
        PrintLatency("the peer: from the start of the read event to the end of the main window's handling of the"
                     " quote's notice inside it (rows on screen)", g_sinceRead);
        PrintLatency("  of which the handling itself (the board marks the row)", g_onScreen);
        std::printf("  the parts: a read event p50 %.3f ms, p99 %.3f ms (%zu); the board's frames by their message: the"
                    " wait from the end of the read p50 %.3f ms, p99 %.3f ms, the paint p50 %.3f ms, p99 %.3f ms (%zu,"
                    " rows marked p50 %.0f, p99 %.0f)\n",
                    Percentile(g_readTimes, 50), Percentile(g_readTimes, 99), g_readTimes.size(),
                    Percentile(g_frameWaits, 50), Percentile(g_frameWaits, 99), Percentile(g_framePaints, 50),
                    Percentile(g_framePaints, 99), g_framePaints.size(), Percentile(g_frameRows, 50),
                    Percentile(g_frameRows, 99));
        if (g_hasChart)
            std::printf("  the %s's work by its message p50 %.3f ms, p99 %.3f ms (%zu)\n", besideName,
                        Percentile(g_chartWorks, 50), Percentile(g_chartWorks, 99), g_chartWorks.size());
        const double peer = Percentile(g_sinceRead, 99);
        auto verdict = [&](const char* who, const std::vector<double>& v) {
            const double p99 = Percentile(v, 99);
            std::printf("  target p99 < 5 ms at 2,000 quotes/s, %s: %.2f ms (%s), %.2fx the peer's p99 %.2f ms\n", who, p99,
                        !v.empty() && p99 < 5 ? "met" : "missed", peer > 0 ? p99 / peer : 0.0, peer);
        };
        verdict("the board", g_boardPixels);
        if (g_hasChart) verdict(besideName, g_chartPixels);
    }
    g_chartFrames = nullptr;
    g_hasChart = false;
    TNormalClnt::SetMainWindow(frame->Handle());
    win::DestroyWindow(notice);
    if (g_board && !load && !besideKind) FullRepaint(frame, g_board);
    g_board = nullptr;
    frame->Quitting = true;
    vcl::Application->SetMainForm(nullptr);
    delete frame;
    UnattendedLogin = false;
    DestroyAllMarkets();
    plat::test::pumpUntilIdle(200);
    sim.stop();
    ConfigureMgr::ReleaseInstance();
    EnableSocketLock();
    return 0;
}

size_t ContractsOf(const zqfix::World& w) {
    size_t n = 0;
    for (const zqfix::Market& m : w.markets) n += w.listing(m.id, w.ref_day).size();
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3, seconds = 5, quotes = 2000, contracts = 300, scaleContracts = 3000;
    bool onlyPixels = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const int v = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--runs")) runs = v;
        else if (!std::strcmp(argv[i], "--seconds")) seconds = v;
        else if (!std::strcmp(argv[i], "--quotes")) quotes = v;
        else if (!std::strcmp(argv[i], "--contracts")) contracts = v;
        else if (!std::strcmp(argv[i], "--scale-contracts")) scaleContracts = v;
        else if (!std::strcmp(argv[i], "--only-pixels")) onlyPixels = true;
    }
    plat::test::WinsockScope winsock;
    plat::test::netLoopbackOnly();
    if (onlyPixels) {
        int code = 0;
        for (int kind : {0, int(kViewKLine), int(kViewTrend)}) code |= TickToRepaint(seconds, quotes, contracts, false, kind);
        return code;
    }

    {
        zqsim::Simulator sim(zqsim::Config{});
        sim.start();
        plat::test::TempInstallTree tree = plat::test::makeInstallTree();
        std::vector<double> shots;
        long peak = 0;
        for (int i = 0; i < runs; ++i) {
            Install(sim, tree);
            const ChildRun r = RunProgram(tree);
            if (!r.ok) {
                std::fprintf(stderr, "run %d: the program did not reach its screenshot\n", i + 1);
                continue;
            }
            shots.push_back(r.shotMs);
            peak = std::max(peak, r.peakRssKb);
        }
        std::printf("start to first painted board (%zu of %d runs, %zu contracts): min %.0f ms, median %.0f ms, max %.0f ms;"
                    " peak resident memory of the program %.1f MB (the screenshot waits for the main window's first"
                    " one-second tick after the start-up; the start-up alone: shell_startup_bench)\n",
                    shots.size(), runs, ContractsOf(sim.world()), shots.empty() ? 0.0 : *std::min_element(shots.begin(), shots.end()),
                    Percentile(shots, 50), shots.empty() ? 0.0 : *std::max_element(shots.begin(), shots.end()),
                    double(peak) / 1024.0);
        sim.stop();
    }

    int code = TickToRepaint(seconds, quotes, contracts);
    for (int kind : {kViewKLine, kViewTrend}) code |= TickToRepaint(seconds, quotes, contracts, false, kind);
    for (int offered : {20000, 50000, 100000, 200000}) TickToRepaint(seconds, offered, contracts, true);
    for (int kind : {kViewKLine, kViewTrend}) TickToRepaint(seconds, 100000, contracts, true, kind);

    {
        int scale = 1;
        size_t total = 0;
        for (; scale < 16; ++scale) {
            zqfix::World w = zqfix::World::builtin();
            w.scale_options(scale);
            total = ContractsOf(w);
            if (total >= size_t(scaleContracts)) break;
        }
        zqsim::Config cfg;
        cfg.scale = scale;
        zqsim::Simulator sim(cfg);
        sim.start();
        plat::test::TempInstallTree tree = plat::test::makeInstallTree();
        Install(sim, tree);
        const ChildRun r = RunProgram(tree);
        std::printf("resident memory with --scale %d (%zu contracts in the market tables): peak %.1f MB%s\n", scale,
                    ContractsOf(sim.world()), double(r.peakRssKb) / 1024.0, r.ok ? "" : " (the run did not finish)");
        sim.stop();
    }
    return code;
}
