#include "charts/engineinit.h"

#include <cstring>

#include "formula/formula.h"
#include "formuladialogs.h"
#include "win/winapi.h"
#include "marketdata/dataagent.h"
#include "public/configure.h"
#include "public/utildata.h"

namespace {

win::HWND g_formulaNoticeWindow = nullptr;

// A dialog saved a formula: every K-line view of the page rebinds it (the main window passes
// the notice on), whichever dialog made the change.
void SendFormulaEdited(const char name16[16]) {
    if (!g_formulaNoticeWindow || !win::IsWindow(g_formulaNoticeWindow)) return;
    char name[16];
    std::memcpy(name, name16, sizeof name);
    win::SendMessageA(g_formulaNoticeWindow, win::WM_USER + 1101, reinterpret_cast<win::WPARAM>(name), 0);
}

}  // namespace

int InitChartFormulaEngine() {
    const bool allowSysEdit = ConfigureMgr::GetInstance()->GetInt(4, "Parameter", "EnableSysIndexEdit", 0) != 0;
    const int ok = _QFCalc_Init(MaxDataRecords(), "..\\cfg\\", UserFolder, allowSysEdit ? 1 : 0, 2);
    InstallFormulaDialogs();
    return ok;
}

void SetFormulaNoticeWindow(win::HWND mainWindow) {
    g_formulaNoticeWindow = mainWindow;
    _QFCalc_SetChangeHook(mainWindow ? &SendFormulaEdited : nullptr);
}
