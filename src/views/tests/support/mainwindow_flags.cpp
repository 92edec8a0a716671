// The main window's modal-dialog flags, until the main window itself comes into this program.
// Weak, so the real ones take their place.
#include <cstdint>

__attribute__((weak)) uint8_t HotKeysSuspended = 0;
__attribute__((weak)) uint8_t ModalDialogOpen = 0;
