// The dialogs of other features that the main window's commands open: each feature sets its
// opener when it registers; an opener left empty means the command does only its own part
// (its checks and questions). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "win/base.h"

struct ShellDialogOpeners {
    // The display settings (colours, fonts and the board's options) on a page (0 the first,
    // 3 "状态栏和工具栏"), with or without the page list, for a contract (market, category,
    // index; 255, 255, -1 none); true when the user confirmed.
    std::function<bool(win::HWND owner, int page, bool pageList, int market, int category, int index)>
        displaySettings;
    // The screen capture of a chart.
    std::function<void(win::HWND owner)> capture;
    // The period cycle order ("周期循环次序"); true when the user confirmed.
    std::function<bool(win::HWND owner)> cycleOrder;
    // The drawing-tools box: shown (true) or hidden (created on first use, a child of owner,
    // width 83, at left and top in the owner's client area).
    std::function<void(win::HWND owner, bool show)> lineToolBox;
    // The box's button of a tool number put down or up; and whether it is down.
    std::function<void(int number, bool down)> lineToolButton;
    std::function<bool(int number)> lineToolButtonDown;
    // The alarm settings and the alarm list.
    std::function<void(win::HWND owner)> alarmSettings;
    std::function<void(win::HWND owner)> alarmList;
    // The block chooser with its caption: the chosen block id, or -1 when cancelled.
    std::function<int(win::HWND owner, const char* caption)> blockChooser;
    // The block editor ("板块设置").
    std::function<void(win::HWND owner)> blockEditor;
    // The option screener.
    std::function<void(win::HWND owner)> optionScreener;
    // The block chooser that also creates, modifies and deletes the user's blocks, with its
    // caption: the chosen block id, or -1 when cancelled.
    std::function<int(win::HWND owner, const char* caption)> editingBlockChooser;
    // The display settings of a chart view (its page 2, no page list, the group of the other
    // chart kind hidden: view kind 0x1001 trend, 0x1002 K-line) for a contract; true when the
    // user confirmed.
    std::function<bool(win::HWND owner, int viewKind, int market, int category, int index)> chartDisplaySettings;
};

// The process-wide openers.
ShellDialogOpeners& ShellDialogs();
