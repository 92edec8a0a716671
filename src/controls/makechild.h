// A control made on its parent and placed there in one step, as every hand-built form does.
#pragma once

#include "vcl/controls.h"

namespace zqctl {

template <class C>
C* MakeChild(vcl::TWinControl* parent, int x, int y, int w, int h) {
    C* c = new C(parent);
    c->SetParent(parent);
    c->SetBounds(x, y, w, h);
    return c;
}

}  // namespace zqctl
