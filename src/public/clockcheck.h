// Clock check at program start: tests the time zone, asks the time server for the time and
// offers the user to correct the zone or the clock. Runs on a thread of its own; its message
// boxes are shown by the GUI thread that started it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "win/base.h"

// Setting of the time server: Setting.ini [Parameter] NtpServer, loopback by default.
constexpr const char* kNtpServerDefault = "127.0.0.1";

// Texts of the clock check.
extern const char* const kClockAskAdjust;
extern const char* const kClockAdjusted;
extern const char* const kZoneAsk;
extern const char* const kZoneFailed;
extern const char* const kZoneAdjusted;

struct ClockCheckOptions {
    std::string host = kNtpServerDefault;
    uint16_t port = 123;
    // Shows a box (text, caption, MB_ flags) and answers the button; MB_TOPMOST is added.
    std::function<int(const char*, const char*, win::UINT)> box;
};

// The time server named by the setting.
std::string ClockCheckServer();

// The whole check, run on the calling thread.
void RunClockCheck(const ClockCheckOptions& options);

// The thread routine: runs the check with the server of the setting, its boxes handed to the
// GUI thread's presenter window. param: unused. Returns 0.
win::DWORD ClockCheckThread(void* param);

// Creates (once, on the calling GUI thread) the hidden window that shows the clock check's
// boxes, then starts the check thread and closes its handle. False when the thread could not
// be started.
bool StartClockCheck();

// Shows a box on the GUI thread whose presenter window exists: posts the request there and
// waits for the answer. Without a presenter the box is shown on the calling thread.
int ShowBoxOnGuiThread(const char* text, const char* caption, win::UINT type);
