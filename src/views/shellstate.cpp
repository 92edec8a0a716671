// Process-wide state the main window sets and the views read: key handling suspended and the
// modal-dialog mark while a modal dialog runs (the skin in use is the controls' skin.h).
#include <cstdint>

uint8_t HotKeysSuspended = 0;
uint8_t ModalDialogOpen = 0;
