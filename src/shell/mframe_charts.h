// The main window's side of the chart views: what the charts ask of it (its handle, the shared
// tool tip, the trade frame's visibility) and the chart-wide steps of its handlers.
#pragma once

#include "win/base.h"

class TMFrame;
class TMultiViewMain;

// Installs the main window as the charts' main window (its constructor); Remove before it goes.
void InstallChartMainWindow(TMFrame* frame);
void RemoveChartMainWindow(TMFrame* frame);
// Registers the chart views with the view factory (beside the board's, when the page is made).
void RegisterShellChartViews();
// The K-line zoom changed (display settings change 3): clrfont.ini [Parameter] ZoomLevel
// (default 16) to every K-line pane of the page.
void ApplyKLineZoom(TMultiViewMain* page);
// The trend view (kind 0x1001) with the view factory, and the main window the trend series
// report to (FormShow, beside the board's).
void RegisterShellTrendViews(win::HWND main);
// The charts' order lines read the main window's trade session and order store.
void InstallChartOrderServices(TMFrame* frame);
// The tick zoom changed (display settings change 5): clrfont.ini [Parameter] TickZoomLevel
// (default 3) to every trend pane of the page.
void ApplyTrendTickZoom(TMultiViewMain* page);
// The display properties changed: every trend pane of the page re-reads its own.
void ResetTrendViewAttributes(TMultiViewMain* page);
// The account's orders or positions changed: every trend pane reloads its lines and repaints.
void RefreshTrendOrderLines(TMultiViewMain* page);
// The K-line panes' order and position lines read again and the charts drawn with them.
void RefreshKLineOrderLines(TMultiViewMain* page);
// Display properties changed (WM_USER+1606): every K-line pane of the page re-reads its own.
void ResetKLineViewAttrs(TMultiViewMain* page);
