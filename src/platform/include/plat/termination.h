// SIGTERM and SIGINT end the program the way its own close does. The first signal asks the
// thread that installed the handlers to leave its message loops: every modal loop running then
// ends as on WM_QUIT (a message box answers 0, a modal form mrCancel), and every modal loop
// started afterwards ends at once, so the outermost loop returns and the program runs its
// usual close without waiting for anybody. A second signal, or a close still running when the
// grace period is over, ends the process at once (every settings file is written whole or not
// at all, so that leaves the old file or the new one).
#pragma once

#include <cstdint>

namespace plat {

// Installs the handlers for the calling thread (once per process; later calls do nothing).
// Handlers installed before (the display library's own) are replaced, and an inherited
// SIG_IGN too: a terminal started in the background by a shell still ends on SIGINT.
void installTerminationSignals(uint32_t graceMs = 30000);
// The signal that asked the program to end, or 0.
int terminationSignal();

}  // namespace plat
