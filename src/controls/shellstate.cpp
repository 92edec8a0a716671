// Process-wide state the main window sets and its views and dialogs read.
#include "controls/shellstate.h"

uint8_t HotKeysSuspended = 0;
uint8_t ModalDialogOpen = 0;
