// Process-wide state the main window sets and its views and dialogs read: key handling
// suspended while a modal dialog runs, and the modal-dialog mark (the alarm window asks).
#pragma once

#include <cstdint>

extern uint8_t HotKeysSuspended;
extern uint8_t ModalDialogOpen;
