// The main window's skin: the layout of its tool bar and page bar, the pictures, colours, fonts
// and sizes of the skin folder .\skin\<CurrentSkinLayout>\<CurrentSkin>\, and the status bar's
// background picture. The main window keeps what these functions fill in a MainWindowSkin
// record and calls them from its LoadSkin, ApplyLayout and StatusBarResize.
#pragma once

#include <functional>
#include <string>

#include "controls/menubar.h"
#include "vcl/controls.h"
#include "vcl/forms.h"
#include "win/winapi.h"

// A tool bar as the layout sees it: the control (alignment and size) and its buttons' size and
// wrapping, which apply hands to the buttons.
struct SkinToolBar {
    vcl::TControl* control = nullptr;
    int buttonWidth = 0;
    int buttonHeight = 0;
    bool wrapEveryButton = false;
    std::function<void(const SkinToolBar&)> apply;
};

struct MainWindowSkin {
    // The main window and its menu bar.
    vcl::TForm* form = nullptr;
    EMenuBar* menuBar = nullptr;

    // Bars and panels.
    vcl::TControl* Panel9 = nullptr;  // the top strip holding the menu bar
    vcl::TControl* Panel1 = nullptr;
    vcl::TControl* Panel2 = nullptr;  // status panels
    vcl::TControl* Panel5 = nullptr;
    vcl::TControl* Panel6 = nullptr;
    vcl::TControl* Panel3 = nullptr;  // the page title
    vcl::TControl* StatusBar = nullptr;
    // The widths the status panels ask for; the layout gives less only when the bar is too
    // narrow (0: the panel's current width). The light's is the brand text's width plus 51.
    int StatusLightWidth = 0;
    int StatusClockWidth = 0;
    int StatusTitleWidth = 0;
    vcl::TControl* Splitter1 = nullptr;
    vcl::TControl* Splitter2 = nullptr;
    SkinToolBar ToolBar1;
    vcl::TControl* ToolButton2 = nullptr;  // trend chart
    vcl::TControl* ToolButton3 = nullptr;  // K-line chart
    vcl::TControl* PagePanel = nullptr;
    vcl::TControl* PageLeftPanel = nullptr;
    SkinToolBar PageBar;

    // Pictures (owned here) and image sizes.
    win::HBITMAP ToolBarBitmap = nullptr;
    win::HBITMAP StatusBarBitmap = nullptr;
    int ToolBarImageWidth = 16;
    int ToolBarImageHeight = 16;

    // The 22 colours of the main window.
    win::COLORREF ToolBarTopColor = 0xFFFFFF;
    win::COLORREF ToolBarBottomColor = 0xFFFFFF;
    win::COLORREF ToolBarMaskColor = 0xFFFFFF;
    win::COLORREF PageBarTopColor = 0xFFFFFF;
    win::COLORREF PageBarBottomColor = 0xFFFFFF;
    win::COLORREF PageBarSelectedTopColor = 0xFFFFFF;
    win::COLORREF PageBarSelectedBottomColor = 0xFFFFFF;
    win::COLORREF PageBarNormalTopColor = 0xFFFFFF;
    win::COLORREF PageBarNormalBottomColor = 0xFFFFFF;
    win::COLORREF PageBarTextColor = 0;
    win::COLORREF PageBarHotTextColor = 0;
    win::COLORREF StatusColColor = 0;
    win::COLORREF StatusTextColor = 0;
    win::COLORREF StatusTextRedColor = 0;
    win::COLORREF StatusTextGreenColor = 0;
    win::COLORREF StatusTextYellowColor = 0;
    win::COLORREF SplitterColor = 0xFFFFFF;
    win::COLORREF HotBackgroundColor = 13041111;
    win::COLORREF CtrlBorderColor = 0;
    win::COLORREF WindowBorderOuterColor = 0;
    win::COLORREF WindowBorderMiddleColor = 0xFFFFFF;
    win::COLORREF WindowBorderInnerColor = 0xFFFFFF;

    // The page, while one is open: its window, and the setter of its pane border colours
    // (active pane, pane, inner). Both empty without a page.
    vcl::TControl* pageWindow = nullptr;
    std::function<void(win::COLORREF active, win::COLORREF border, win::COLORREF inner)> SetPageBorderColors;
    // The active view kind of the page (0 without one) and the tool-button groups.
    std::function<int()> ActiveViewKind;
    std::function<void(int group, bool show)> ShowToolGroup;
};

// Arranges the tool bar and the page bar for CurrentSkinLayout (0 vertical tool bar, 1
// horizontal; other numbers leave the bars alone), lays out the menu bar's items and shows the
// period buttons for the chart views.
void ApplySkinLayout(MainWindowSkin& skin);
// Loads the current skin folder into the menu bar, the record and the process-wide colours.
void LoadSkinFolder(MainWindowSkin& skin);
// The status bar's OnResize: its background picture for the new width, and the panels' widths.
void ResizeStatusBarPicture(MainWindowSkin& skin);

// The status panels from left to right: the index strip (Panel2), the ticker (Panel1), the page
// title (Panel3), the connection light (Panel5) and the clock (Panel6). Their widths add up to
// the bar's width and none is negative, so that no panel lies over another: the clock and the
// light keep their widths while the bar holds them (else they are cut at the bar's edge), the
// index strip is 686 wide above 803 pixels and takes what the light and the clock leave below,
// never more than that; the title and then the ticker take the rest.
struct StatusPanelWidths {
    int indexes = 0, ticker = 0, title = 0, light = 0, clock = 0;
};
StatusPanelWidths LayOutStatusPanels(int barWidth, int lightWidth, int clockWidth, int titleWidth);
// Panel5's width from the brand text: its width in the light's bold 16-pixel Tahoma, plus 51.
void SizeLightPanel(MainWindowSkin& skin, const std::string& brandText);
// Deletes the pictures the record owns (the menu bar's too) at the end of the program.
void FreeSkinPictures(MainWindowSkin& skin);
