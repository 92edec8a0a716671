// What the other subsystems use of the panes, the page, the command strip and the view
// factory, under the names they call them by: one header for the callers.
#pragma once

#include "views/cmdbox.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "views/viewattr.h"
