/*
 * Holds the installed callbacks and the main window in file-level variables that start null, so
 * trend code reaches its surrounding windows through them. Each setter replaces the value before
 * it, and passing null uninstalls it.
 */
#include "trend/trendhooks.h"

#include "public/utildata.h"

namespace trendhooks {

namespace {
RemoveOverlaysFn g_removeOverlays = nullptr;
win::HWND g_mainWindow = nullptr;
SnapTickedFn g_snapTicked = nullptr;
TextDialogFn g_textDialog = nullptr;
}  // namespace

void SetRemoveOverlays(RemoveOverlaysFn fn) { g_removeOverlays = fn; }

void RemoveOverlays(TRendForm* view) {
    if (view && g_removeOverlays) g_removeOverlays(view);
}

void SetMainWindow(win::HWND hwnd) { g_mainWindow = hwnd; }
win::HWND MainWindow() { return g_mainWindow; }

AveragePriceMode GetAveragePriceMode() {
    // The override cannot simply be cast to the enum: 0, like every unlisted value, gives
    // CumulativeCount, while ServerFirst needs -1.
    switch (AveragePriceOverride) {
    case -1: return AveragePriceMode::ServerFirst;
    case 1: return AveragePriceMode::Amount;
    case 2: return AveragePriceMode::CumulativeAmount;
    default: return AveragePriceMode::CumulativeCount;
    }
}

void SetSnapTicked(SnapTickedFn fn) { g_snapTicked = fn; }
bool SnapEnabled() { return !g_snapTicked || g_snapTicked(); }

void SetTextDialog(TextDialogFn fn) { g_textDialog = fn; }
bool RunTextDialog(TLine* line) { return line && g_textDialog && g_textDialog(line); }

}  // namespace trendhooks
