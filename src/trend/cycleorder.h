// 周期循环次序: the order in which the chart periods follow one another under the period-cycle
// key and which of them take part, kept in the process-wide period cycle table.
#pragma once

#include "vcl/checklst.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TCycleOrder : public vcl::TForm {
public:
    explicit TCycleOrder(vcl::TComponent* owner);
    const char* ClassName() const override { return "TCycleOrder"; }
    // 上移, 下移: every selected item whose neighbour is not selected moves past it.
    void XPButton1Click(vcl::TObject* sender);
    void XPButton2Click(vcl::TObject* sender);
    // 确定: at least two periods checked, else a warning and the dialog stays.
    void XPButton3Click(vcl::TObject* sender);

    vcl::TLabel* Label1 = nullptr;
    vcl::TCheckListBox* XPCheckListBox1 = nullptr;
    vcl::TButton *XPButton1 = nullptr, *XPButton2 = nullptr, *XPButton3 = nullptr, *XPButton4 = nullptr;

private:
    void Exchange(int a, int b);
};
