// VCL side of the test API: pumping through the application's own loop (OnMessage, key
// routing, the idle step with mouse enter/leave and hints), and modal forms driven from the
// test while their ShowModal loop runs.
#pragma once

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "vcl/forms.h"

namespace plat::test {

// Runs what is pending through Application's loop, then its idle step and the close check of
// the innermost modal form, until nothing is left (or maxMs real milliseconds passed). A
// WM_QUIT met on the way ends Application (Terminated) as in the real loop.
void vclPump(uint32_t maxMs = 2000);

// Moves the fake clock by ms in steps of at most stepMs, pumping through vclPump after each.
void vclAdvance(uint32_t ms, uint32_t stepMs = 10);

namespace detail {
void pushModal(std::string typeName, std::function<bool(vcl::TCustomForm&)> drive);
}

// The next ShowModal runs drive(form) from inside its loop (once the form is shown, active
// and the others disabled). drive closes the form (ModalResult, Close, a click...) or leaves
// it to messages still queued; a form left open with nothing pending fails the test and is
// cancelled. A ShowModal nobody expected, or of another class, fails the test and returns
// mrCancel.
template <class TForm>
void expectModal(std::function<void(TForm&)> drive) {
    detail::pushModal(typeid(TForm).name(), [drive](vcl::TCustomForm& f) {
        auto* form = dynamic_cast<TForm*>(&f);
        if (!form) return false;
        drive(*form);
        return true;
    });
}

// Modal expectations not used yet.
std::vector<std::string> unmetModals();
// Forgets the expectations and puts Application back to its first state.
void resetVcl();
// Installs the driver of expectModal (Env does this).
void useModalDriver();

}  // namespace plat::test
