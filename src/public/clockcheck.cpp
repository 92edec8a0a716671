/*
 * Checks the time zone and the clock on a worker thread and has the message boxes shown by the GUI
 * thread. StartClockCheck first creates a hidden presenter window, then the thread, so the worker
 * finds g_presenter already set. For each box the worker posts a request to that window and blocks
 * until it is answered, so the GUI thread must keep dispatching messages meanwhile.
 */
#include "public/clockcheck.h"

#include <cmath>
#include <cstring>

#include "public/ewnd.h"
#include "public/sntp.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/user.h"

const char* const kClockAskAdjust = "系统时间误差大于5分钟，澄岳终端可能无法正常运行。是否自动调整？  ";
const char* const kClockAdjusted = "调整系统时间成功，请退出并重新运行澄岳终端。  ";
const char* const kZoneAsk = "时区设置为东8区（北京）时，澄岳终端才能正常运行。是否调整时区？  ";
const char* const kZoneFailed = "调整时区失败，澄岳终端可能无法正常运行。  ";
const char* const kZoneAdjusted = "调整时区成功，请退出并重新运行澄岳终端。  ";

namespace {

constexpr win::UINT kShowBoxMessage = win::WM_USER + 1;

// Lives on the stack of the waiting thread, and its texts are borrowed. It stays valid only until
// `done` is signalled.
struct BoxRequest {
    const char* text;
    const char* caption;
    win::UINT type;
    int answer;
    win::HANDLE done;
};

class BoxPresenter : public EWnd {
public:
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override {
        if (message == kShowBoxMessage) {
            auto* req = reinterpret_cast<BoxRequest*>(lParam);
            // The answer must be stored before the event is set: the waiting thread may then
            // return at once, and `req` is gone.
            req->answer = win::MessageBoxA(nullptr, req->text, req->caption, req->type);
            win::SetEvent(req->done);
            return 0;
        }
        return EWnd::WindowProc(message, wParam, lParam);
    }
};

// Set once by StartClockCheck and kept for the life of the process.
BoxPresenter* g_presenter = nullptr;

}  // namespace

int ShowBoxOnGuiThread(const char* text, const char* caption, win::UINT type) {
    win::HWND target = g_presenter ? g_presenter->GetHandle() : nullptr;
    // On the window's own thread, posting and waiting would block the very loop that has to
    // answer, so the box is shown directly.
    if (!target || win::GetWindowThreadProcessId(target, nullptr) == win::GetCurrentThreadId())
        return win::MessageBoxA(nullptr, text, caption, type);
    BoxRequest req{text, caption, type, 0, win::CreateEventA(nullptr, 1, 0, nullptr)};
    // 0 is no button's value, so RunClockCheck takes a failure here as not Yes and changes
    // nothing.
    if (!req.done) return 0;
    // If the post fails nobody will signal the event, and the wait below would never end.
    if (!win::PostMessageA(target, kShowBoxMessage, 0, reinterpret_cast<win::LPARAM>(&req))) {
        win::CloseHandle(req.done);
        return 0;
    }
    win::WaitForSingleObject(req.done, win::INFINITE);
    win::CloseHandle(req.done);
    return req.answer;
}

std::string ClockCheckServer() {
    char host[256] = {};
    win::GetPrivateProfileStringA("Parameter", "NtpServer", kNtpServerDefault, host, sizeof(host),
                                  "..\\cfg\\Setting.ini");
    // The API uses its default only for a missing key; an empty entry is caught here.
    return host[0] ? host : kNtpServerDefault;
}

void RunClockCheck(const ClockCheckOptions& options) {
    auto box = [&](const char* text, const char* caption, win::UINT type) {
        type |= win::MB_TOPMOST;
        return options.box ? options.box(text, caption, type) : win::MessageBoxA(nullptr, text, caption, type);
    };
    SntpClient client;
    NtpResponse reply;
    win::TIME_ZONE_INFORMATION tzi{};
    win::GetTimeZoneInformation(&tzi);
    // Bias is UTC minus local time in minutes, so UTC+8 is -480.
    if (tzi.Bias == -480) {
        if (!client.GetServerTime(options.host.c_str(), &reply, options.port)) return;
        const double magnitude = std::fabs(reply.clockOffset);
        // The user is asked from 300 up to, not including, 3600 seconds, in either direction: an
        // offset of -400 asks, 299 and 3600 end silently.
        if (magnitude < 300 || magnitude >= 3600) return;
        if (box(kClockAskAdjust, "提示", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) return;
        // The time is read afresh after the answer, because the box may have stood open for long;
        // the offset still holds.
        if (SetClockFromNtpTime(NtpTimeAddSeconds(NtpTimeNow(), reply.clockOffset)))
            box(kClockAdjusted, "提示", win::MB_ICONINFORMATION);
        return;
    }
    if (box(kZoneAsk, "提示", win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES) return;
    if (!SetChinaTimeZone()) {
        box(kZoneFailed, "警告", win::MB_ICONWARNING);
        return;
    }
    // After a zone change the clock is set without the 300-second test. The last box reports the
    // zone, so it appears even when the server gave no answer.
    if (client.GetServerTime(options.host.c_str(), &reply, options.port))
        SetClockFromNtpTime(NtpTimeAddSeconds(NtpTimeNow(), reply.clockOffset));
    box(kZoneAdjusted, "提示", win::MB_ICONINFORMATION);
}

win::DWORD ClockCheckThread(void*) {
    ClockCheckOptions options;
    options.host = ClockCheckServer();
    options.box = ShowBoxOnGuiThread;
    RunClockCheck(options);
    return 0;
}

bool StartClockCheck() {
    // A later call reuses the window. If it cannot be created, the check still runs and shows its
    // boxes from the worker thread.
    if (!g_presenter) {
        auto* presenter = new BoxPresenter();
        if (presenter->Create(0, 0, 0, 0, 0, 0, nullptr)) {
            g_presenter = presenter;
        } else {
            delete presenter;
        }
    }
    win::HANDLE thread = win::CreateThread(nullptr, 0, ClockCheckThread, nullptr, 0, nullptr);
    if (!thread) return false;
    // Closing the handle does not stop the thread.
    win::CloseHandle(thread);
    return true;
}
