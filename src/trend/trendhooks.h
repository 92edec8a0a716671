// What the trend series ask of the windows around them: the trend view's remove-overlays
// command and the main window that reports an over-long overlay axis.
#pragma once

#include "win/base.h"

class TRendForm;  // the trend view; it installs its command here when it is built
class TLine;      // a drawn figure

namespace trendhooks {

using RemoveOverlaysFn = void (*)(TRendForm* view);

// The view's remove-overlays command (null: none installed).
void SetRemoveOverlays(RemoveOverlaysFn fn);
// Runs the installed command for the view (nothing when either is null).
void RemoveOverlays(TRendForm* view);

// The main window (null: messages to it are dropped).
void SetMainWindow(win::HWND hwnd);
win::HWND MainWindow();

// The main window's average-price mode: 服务端优先(&S), 采用金额(&O), 累计金额(&A), 累计笔数(&T),
// as its test tools' menu left AveragePriceOverride (public/utildata.h).
enum class AveragePriceMode { ServerFirst, Amount, CumulativeAmount, CumulativeCount };
AveragePriceMode GetAveragePriceMode();

// The drawing-tool box's "自动吸附" box: snapping is on when no box is installed or it is ticked.
using SnapTickedFn = bool (*)();
void SetSnapTicked(SnapTickedFn fn);
bool SnapEnabled();

// The text dialog of a text figure (its text, font and colour); true when it ends with OK. Without
// an installed dialog a text figure is cancelled.
using TextDialogFn = bool (*)(TLine* line);
void SetTextDialog(TextDialogFn fn);
bool RunTextDialog(TLine* line);

}  // namespace trendhooks
