// Fixture of the control tests that need forms: a clean application and input state per test,
// box-glyph fonts (glyphs drawn as boxes), and the forms a test made freed at its end.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "plat/plat_test.h"
#include "plat/test_vcl.h"
#include "vcl/forms.h"

namespace ctltest {

class FormFixture : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetInput();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
    }
    void TearDown() override {
        for (vcl::TCustomForm* f : forms_)
            if (alive(f)) f->Free();
        forms_.clear();
        plat::test::pumpUntilIdle();
        plat::test::resetVcl();
        win::MSG m{};
        while (win::PeekMessageA(&m, nullptr, win::WM_QUIT, win::WM_QUIT, win::PM_REMOVE)) {
        }
    }
    vcl::TForm* makeForm(int w = 300, int h = 200) {
        auto* f = new vcl::TForm(nullptr);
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

}  // namespace ctltest
