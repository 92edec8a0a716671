// The fixture of the VCL tests: a clean application and input state per test, and the forms
// a test made freed at its end.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/plat_test.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/menus.h"
#include "vcl/stdctrls.h"

namespace vcltest {

class VclFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        // Fixed metrics keep text widths the same from run to run; a golden test switches the
        // source itself.
        plat::test::setFontSource(plat::test::FontSource::FixedMetrics);
    }
    void TearDown() override {
        // A test may have freed its form already, so the stored pointer can be stale and is only
        // compared, never followed, until alive() has found it.
        for (vcl::TCustomForm* f : forms_)
            if (alive(f)) f->Free();
        forms_.clear();
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(plat::test::unmetModals().empty());
        plat::test::resetVcl();
        win::MSG m{};
        // A quit message left in the queue would end the next test's message loop at once, so any
        // that remain are removed here.
        while (win::PeekMessageA(&m, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
        }
    }
    template <class F = vcl::TForm>
    F* makeForm(int w = 300, int h = 200) {
        // The form has no owner, so forms_ is what gets it freed in TearDown.
        F* f = new F(nullptr);
        f->SetBounds(100, 100, w, h);
        forms_.push_back(f);
        return f;
    }
    static bool alive(vcl::TCustomForm* f) {
        for (int i = 0; i < vcl::Screen->FormCount(); ++i)
            if (vcl::Screen->Forms(i) == f) return true;
        return false;
    }
    std::vector<vcl::TCustomForm*> forms_;
};

inline std::string join(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& s : v) {
        // The space goes before a string once the result has text, so there is none at either end.
        if (!r.empty()) r += " ";
        r += s;
    }
    return r;
}

}  // namespace vcltest
