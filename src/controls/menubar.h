// EMenuBar: the main window's title bar and menu bar in one child window. It paints the skin's
// end pictures with a colour gradient between them, the visible top-level items of the main
// window's menu, an optional caption and the minimise, maximise/restore and close buttons;
// opens an item's sub-menu as a pop-up built from the menu tree and runs the chosen item;
// dragging its empty part moves the main window, a double click maximises or restores it, and
// two areas of the right end picture open the trade window and the service panel.
//
// The bar's parent is a panel of the main window: its notices go to the grandparent.
#pragma once

#include <cstdint>

#include "controls/skin.h"
#include "public/earray.h"
#include "public/ewnd.h"
#include "vcl/menus.h"
#include "win/winapi.h"

// What the skin loader gives the bar: pictures (owned by the loader), colours and fonts.
struct MenuBarSkin {
    win::HBITMAP leftEnd = nullptr;
    win::HBITMAP rightEnd = nullptr;
    win::HBITMAP minimise = nullptr;
    win::HBITMAP maximise = nullptr;
    win::HBITMAP restore = nullptr;
    win::HBITMAP close = nullptr;
    win::COLORREF menuText = 0;
    win::COLORREF highlightText = 0;
    win::COLORREF hotBackground = 13041111;
    win::COLORREF ctrlBorder = 0;
    win::COLORREF captionText = 255;
    char fontName[32] = "宋体";
    int fontSize = 12;
    char captionFontName[32] = "隶书";
    int captionFontSize = 14;
    int captionFontStyle = 0;  // bit 0 bold, bit 1 italic
};

// Fills a pop-up from the visible children of parent, numbering them from id (children of a
// sub-menu before the sub-menu itself); returns the next free id. The numbering is kept, so that
// ClickMenuItemById runs the item that was shown under an id.
int FillPopupMenu(win::HMENU popup, vcl::TMenuItem* parent, int id);
// Runs the OnClick of the item numbered id; 0 when it ran, else the next id after the tree.
// After FillPopupMenu of the same parent, the item shown under id runs, and only while it is
// still a visible child; otherwise the tree is walked as FillPopupMenu numbers it.
int ClickMenuItemById(vcl::TMenuItem* parent, int id, int next);

class EMenuBar : public EWnd {
public:
    explicit EMenuBar(vcl::TMainMenu* menu);
    ~EMenuBar() override;

    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;

    void CalcItemRects();
    void SetCaption(const char* text);
    void OnSize(int width, int height);
    int HitTest(int x, int y) const;
    int ItemIndexAt(int x, int y) const;
    // The skin changed: the background is rendered anew at the next paint.
    void ResetBackgroundCache() { cachedWidth = cachedHeight = cacheCapWidth = cacheCapHeight = 0; }

    MenuBarSkin skin;

    // State, for the main window and tests.
    const char* Caption() const { return caption; }
    int HotItem() const { return hotItem; }
    int ShownItemCount() const { return shownCount; }
    int ItemCount() const { return rects.GetSize(); }
    win::RECT ItemRect(int i) const { return i >= 0 && i < rects.GetSize() ? rects[i] : win::RECT{}; }
    win::HBITMAP BackgroundCache() const { return cache; }
    int CacheCapacityWidth() const { return cacheCapWidth; }
    int CacheCapacityHeight() const { return cacheCapHeight; }

protected:
    void OnPaint(win::HDC dc);
    void OnMouseMove(int x, int y, win::WPARAM keys);
    void OnLButtonDown(int x, int y);
    void OnLButtonUp();
    void OnLButtonDblClk(int x, int y);
    void OnMouseLeave();

private:
    win::HWND mainWindow() const;
    void post(win::UINT message, win::WPARAM wParam);
    void openItem(int hit);
    void renderBackground(win::HDC target);
    void recountShown();

    char caption[64] = {0};
    int leaveArmed = 0;
    int dragX = -1, dragY = -1;
    int hotItem = -1;
    int shownCount = 0;
    win::HBITMAP cache = nullptr;
    int cachedWidth = 0, cachedHeight = 0;
    int cacheCapWidth = 0, cacheCapHeight = 0;
    vcl::TMainMenu* menu;
    EArray<win::RECT> rects;
};
