// The edit the login dialog draws its account and password fields with, and the one place
// that sets it up: its pictures (normal and hot or editing), and the text's offset inside
// the picture.
#pragma once

#include "vcl/controls.h"
#include "vcl/stdctrls.h"

using TLoginEdit = vcl::TMemo;

void ConfigureLoginEdit(TLoginEdit& edit, vcl::TImageList* images, int normal, int hot, int textLeft, int textTop);
int LoginEditTextLeft(const TLoginEdit& edit);
int LoginEditTextTop(const TLoginEdit& edit);
