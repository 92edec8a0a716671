// The grey placeholder " 请选择合约" of an empty contract box: window procedures installed on
// the edit windows inside the order form's two contract boxes (ComboBox1001 and ComboBox1).
#pragma once

#include "win/base.h"

namespace tradewindow {

win::LRESULT ContractEditProc1001(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
win::LRESULT ContractEditProc1(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);
// Installs the procedure on the edit window and keeps its previous one; false when the
// window could not be subclassed.
bool InstallContractEditProc1001(win::HWND edit);
bool InstallContractEditProc1(win::HWND edit);

}  // namespace tradewindow
