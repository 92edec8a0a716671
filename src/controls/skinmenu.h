// The skin of every pop-up menu of the main thread: a thread hook subclasses each "#32768"
// menu window while it exists and gives it a white frame with a border in the dark menu colour,
// a 5-pixel dark-to-light strip along the left side, double-buffered painting of the items the
// system draws, and selection changes that repaint only the two items concerned.
#pragma once

#include <cstddef>

#include "controls/skin.h"
#include "win/winapi.h"

// MenuDarkColor and MenuLightColor (controls/skin.h) are read at every frame painting.

// Installs the hook for the calling thread (once; the hook lives as long as the process).
int InstallSkinMenuHook();
// Removes the hook and unskins the menu windows still attached (program end, tests).
void RemoveSkinMenuHook();

class CSkinMenu {
public:
    CSkinMenu();
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    void SetMenu(win::HMENU m);
    void DrawFrame(win::HDC target);
    void PrintClient(win::HDC target, win::LPARAM flags);

    int lastSelection = -2;
    win::HMENU menu = nullptr;
    CSkinMenu* parent = nullptr;
    win::BOOL animated = 0;
    win::BOOL firstShow = 1;
    win::WNDPROC previous = nullptr;
    win::HWND window = nullptr;
    // The client rectangle the last selection change repainted.
    win::RECT lastRefresh{};

private:
    win::LRESULT passOn(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
    win::LRESULT selectItem(win::WPARAM wParam, win::LPARAM lParam);
};

// For tests: the skinned instance of a menu window (null when it is not skinned) and the number
// of skinned windows.
CSkinMenu* SkinMenuOf(win::HWND w);
size_t SkinMenuCount();
