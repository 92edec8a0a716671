/*
 * Makes a login edit an unwrapped, borderless field and answers the same fixed text offset for any
 * edit.
 */
#include "network/dialogs/loginedit.h"

namespace {
constexpr int kTextLeft = 25, kTextTop = 6;
}

void ConfigureLoginEdit(TLoginEdit& edit, vcl::TImageList*, int, int, int, int) {
    edit.SetWordWrap(false);
    edit.SetBorderStyle(vcl::bsNone);
}
int LoginEditTextLeft(const TLoginEdit&) { return kTextLeft; }
int LoginEditTextTop(const TLoginEdit&) { return kTextTop; }
