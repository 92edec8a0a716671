/*
 * Gives the menu and message box hooks do-nothing bodies: no menu is recognised, handled or
 * painted.
 */
#include "controls/controls_internal.h"
using namespace win;
namespace plat::ctl {
void registerMenus() {}
void installMessageBox() {}
bool menuBarDefProc(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }
void paintMenuBar(HWND, HDC, const RECT&) {}
void forgetMenuBar(HWND) {}
}
namespace win {
BOOL IsMenu(HMENU) { return FALSE; }
}
