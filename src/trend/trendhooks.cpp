#include "trend/trendhooks.h"

namespace trendhooks {

namespace {
RemoveOverlaysFn g_removeOverlays = nullptr;
win::HWND g_mainWindow = nullptr;
AveragePriceMode g_averageMode = AveragePriceMode::ServerFirst;
SnapTickedFn g_snapTicked = nullptr;
TextDialogFn g_textDialog = nullptr;
}  // namespace

void SetRemoveOverlays(RemoveOverlaysFn fn) { g_removeOverlays = fn; }

void RemoveOverlays(TRendForm* view) {
    if (view && g_removeOverlays) g_removeOverlays(view);
}

void SetMainWindow(win::HWND hwnd) { g_mainWindow = hwnd; }
win::HWND MainWindow() { return g_mainWindow; }

void SetAveragePriceMode(AveragePriceMode mode) { g_averageMode = mode; }
AveragePriceMode GetAveragePriceMode() { return g_averageMode; }

void SetSnapTicked(SnapTickedFn fn) { g_snapTicked = fn; }
bool SnapEnabled() { return !g_snapTicked || g_snapTicked(); }

void SetTextDialog(TextDialogFn fn) { g_textDialog = fn; }
bool RunTextDialog(TLine* line) { return line && g_textDialog && g_textDialog(line); }

}  // namespace trendhooks
