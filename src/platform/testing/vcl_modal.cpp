/*
 * Scripts how modal forms are answered in tests. Expectations wait in one process-wide queue; when
 * a form goes modal, the driver takes the front entry and runs its callback on the form. Pushing
 * an expectation also installs the driver. A form that finds the queue empty, or whose callback
 * returns false, is recorded as a test failure and cancelled. Names still queued can be listed
 * until a reset clears them. Pumping handles messages and idle work within a limit of host time,
 * and advancing moves the test clock in steps with a pump after each.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <deque>

#include "plat/clock.h"
#include "plat/test_clock.h"
#include "plat/test_vcl.h"
#include "win/user.h"

namespace plat::test {

namespace {

uint64_t hostMonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

struct VclModalExpectation {
    std::string typeName;
    std::function<bool(vcl::TCustomForm&)> drive;
};

std::deque<VclModalExpectation>& expectations() {
    static auto* d = new std::deque<VclModalExpectation>;
    return *d;
}

class ModalDriver : public vcl::IModalDriver {
public:
    void Run(vcl::TCustomForm& form) override {
        auto& q = expectations();
        if (q.empty()) {
            ADD_FAILURE() << "unexpected modal form " << form.ClassName() << " \"" << form.Caption() << "\"";
            form.ModalResult = vcl::mrCancel;
            return;
        }
        // Taken off the queue before the callback runs, so a second modal form opened from inside
        // it meets the next expectation.
        VclModalExpectation e = std::move(q.front());
        q.pop_front();
        if (!e.drive(form)) {
            ADD_FAILURE() << "modal form " << form.ClassName() << " is not the expected " << e.typeName;
            form.ModalResult = vcl::mrCancel;
        }
    }
    bool Stalled(vcl::TCustomForm& form) override {
        ADD_FAILURE() << "modal form " << form.ClassName() << " left open with nothing pending";
        return true;
    }
};

}  // namespace

namespace detail {
void pushModal(std::string typeName, std::function<bool(vcl::TCustomForm&)> drive) {
    useModalDriver();
    expectations().push_back(VclModalExpectation{std::move(typeName), std::move(drive)});
}
}  // namespace detail

void useModalDriver() {
    static ModalDriver driver;
    vcl::SetModalDriver(&driver);
}

std::vector<std::string> unmetModals() {
    std::vector<std::string> r;
    for (const auto& e : expectations()) r.push_back(e.typeName);
    return r;
}

void resetVcl() {
    expectations().clear();
    vcl::Application->Reset();
}

void vclPump(uint32_t maxMs) {
    // Host time bounds the loop, so messages that keep reposting themselves still meet the limit
    // while the test clock stands still.
    const uint64_t start = hostMonotonicMs();
    for (;;) {
        win::MSG m{};
        bool pending = win::PeekMessageA(&m, nullptr, 0, 0, win::PM_NOREMOVE) != 0;
        if (pending) {
            vcl::Application->ProcessMessages();
        }
        vcl::Application->Idle();
        vcl::CheckModalResult();
        if (!win::PeekMessageA(&m, nullptr, 0, 0, win::PM_NOREMOVE)) break;
        if (vcl::Application->Terminated()) break;
        if (hostMonotonicMs() - start >= maxMs) break;
    }
}

void vclAdvance(uint32_t ms, uint32_t stepMs) {
    if (stepMs == 0) stepMs = 1;
    while (ms > 0) {
        // The last step is cut to what remains: 25 ms in steps of 10 goes 10, 10, 5.
        uint32_t s = ms < stepMs ? ms : stepMs;
        advanceClock(s);
        ms -= s;
        vclPump();
    }
}

}  // namespace plat::test
