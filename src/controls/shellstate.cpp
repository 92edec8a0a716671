// Process-wide state the main window sets and its views and dialogs read.
#include "controls/shellstate.h"

uint8_t HotKeysSuspended = 0;
uint8_t ModalDialogOpen = 0;
ContractPickerTarget* ActiveContractPicker = nullptr;

namespace {
ClientPresenceReader g_shellClientPresence = nullptr;
}  // namespace

void SetClientPresenceReader(ClientPresenceReader reader) { g_shellClientPresence = reader; }
int GetClientPresence() { return g_shellClientPresence ? g_shellClientPresence() : 0; }
