#include "trend/trendhooks.h"

namespace trendhooks {

namespace {
RemoveOverlaysFn g_removeOverlays = nullptr;
win::HWND g_mainWindow = nullptr;
AveragePriceMode g_averageMode = AveragePriceMode::ServerFirst;
}  // namespace

void SetRemoveOverlays(RemoveOverlaysFn fn) { g_removeOverlays = fn; }

void RemoveOverlays(TRendForm* view) {
    if (view && g_removeOverlays) g_removeOverlays(view);
}

void SetMainWindow(win::HWND hwnd) { g_mainWindow = hwnd; }
win::HWND MainWindow() { return g_mainWindow; }

void SetAveragePriceMode(AveragePriceMode mode) { g_averageMode = mode; }
AveragePriceMode GetAveragePriceMode() { return g_averageMode; }

}  // namespace trendhooks
