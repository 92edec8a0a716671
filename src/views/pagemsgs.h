// The page messages: posted to a page with lParam the pane or view concerned (wParam 0 unless
// said), and the few a pane or a chart view receives. One constant per number; the other
// names callers use for the same number are aliases of it.
#pragma once

#include "views/alarm.h"  // UM_SHOW_ALARM; UM_UPDATE_SUBSCRIPTION comes with the market header
#include "win/base.h"

constexpr win::UINT UM_ZOOM_PANE = 0x0400 + 1510;
constexpr win::UINT UM_RESTORE_PANE = 0x0400 + 1511;
constexpr win::UINT UM_SPLIT_TOP_BOTTOM = 0x0400 + 1512;
constexpr win::UINT UM_SPLIT_LEFT_RIGHT = 0x0400 + 1513;
constexpr win::UINT UM_CLOSE_PANE = 0x0400 + 1514;
constexpr win::UINT UM_SHOW_BOARD = 0x0400 + 1515;
constexpr win::UINT UM_SHOW_TICK = 0x0400 + 1516;
// wParam a packed date-time (that day's trend) or 0.
constexpr win::UINT UM_SHOW_TREND = 0x0400 + 1517;
constexpr win::UINT UM_SHOW_KLINE = 0x0400 + 1518;
constexpr win::UINT UM_SHOW_F10 = 0x0400 + 1519;
constexpr win::UINT UM_SHOW_NEWS = 0x0400 + 1520;
constexpr win::UINT UM_SHOW_WEB = 0x0400 + 1521;
constexpr win::UINT UM_VIEW_BACK = 0x0400 + 1522;
// To a pane, once, after the page placed it.
constexpr win::UINT UM_PANE_START = 0x0400 + 1523;
constexpr win::UINT UM_PANE_LEFT_KEY = 0x0400 + 1525;
constexpr win::UINT UM_PANE_RIGHT_KEY = 0x0400 + 1526;
// To a chart view's own window: toggle its information window (wParam 0, lParam 0).
constexpr win::UINT UM_CHART_INFO_WINDOW = 0x0400 + 1529;
// To a chart view's own window: pop up the period menu at the screen point in lParam.
constexpr win::UINT UM_CHART_PERIOD_MENU = 0x0400 + 1530;
constexpr win::UINT UM_SHOW_OPTION_BOARD = 0x0400 + 1825;

// The same numbers under the names other callers use.
constexpr win::UINT UM_ACTIVATE_PANE = UM_ZOOM_PANE;
constexpr win::UINT UM_SPLIT_HORZ = UM_SPLIT_TOP_BOTTOM;
constexpr win::UINT UM_SPLIT_VERT = UM_SPLIT_LEFT_RIGHT;
constexpr win::UINT UM_SHOW_TICK_VIEW = UM_SHOW_TICK;
constexpr win::UINT UM_SHOW_TREND_VIEW = UM_SHOW_TREND;
constexpr win::UINT UM_TOGGLE_SIDE_PANEL = UM_CHART_INFO_WINDOW;
constexpr win::UINT UM_TOGGLE_INFO_PANEL = UM_CHART_INFO_WINDOW;
constexpr win::UINT UM_PERIOD_MENU = UM_CHART_PERIOD_MENU;
