// Process-wide state the main window sets and its views and dialogs read: key handling
// suspended while a modal dialog runs, and the modal-dialog mark (the alarm window asks).
#pragma once

#include <cstdint>

extern uint8_t HotKeysSuspended;
extern uint8_t ModalDialogOpen;

// (The test tools' average-price method of the trend chart, AveragePriceOverride, is in
// public/utildata.h: the trend series read it.)

// Which clients exist: bit 0 the quote/info client, bit 1 the push client. The main window
// installs the reader; without one the answer is 0.
using ClientPresenceReader = int (*)();
void SetClientPresenceReader(ClientPresenceReader reader);
int GetClientPresence();

// The open second-contract picker (its dialog sets itself while it is up; null when none is
// open): the keyboard wizard's contract pick goes into it and its OK runs.
class ContractPickerTarget {
public:
    virtual ~ContractPickerTarget() = default;
    // "take this contract and press OK": market index, category index, contract index.
    virtual void TakeContractAndConfirm(uint8_t marketIndex, uint8_t categoryIndex, uint16_t contractIndex) = 0;
    // Fills the picker's market tree again.
    virtual void FillMarketTree() = 0;
};
extern ContractPickerTarget* ActiveContractPicker;
