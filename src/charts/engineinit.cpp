#include "charts/engineinit.h"

#include "formula/formula.h"
#include "marketdata/dataagent.h"
#include "public/configure.h"
#include "public/utildata.h"

int InitChartFormulaEngine() {
    const bool allowSysEdit = ConfigureMgr::GetInstance()->GetInt(4, "Parameter", "EnableSysIndexEdit", 0) != 0;
    return _QFCalc_Init(MaxDataRecords(), "..\\cfg\\", UserFolder, allowSysEdit ? 1 : 0, 2);
}
