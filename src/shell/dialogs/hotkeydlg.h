// The hot-key dialogs: the editor "设置快捷键" (TSetHotkeyDlg), whose "确定" accepts the whole
// table only when every row reads back as typed, and the reference list "快捷键说明"
// (Thotkeydlg), modeless.
#pragma once

#include <functional>

#include "public/hotkey.h"
#include "public/utildata.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

namespace zqctl {
class TXPStringGrid;
class TXPTabControl;
class TXPMemo;
class TXPButton;
}  // namespace zqctl

class TSetHotkeyDlg : public vcl::TForm {
public:
    explicit TSetHotkeyDlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "TSetHotkeyDlg"; }

    zqctl::TXPStringGrid* XPStringGrid1 = nullptr;
    zqctl::TXPTabControl* XPTabControl1 = nullptr;
    zqctl::TXPMemo* XPMemo1 = nullptr;
    vcl::TButton* XPButton1 = nullptr;  // "确定"
    vcl::TButton* XPButton2 = nullptr;  // "取消"

    // Every row parsed into a working copy; a row that does not read back as typed asks:
    // "是" takes the proposed text, "否" leaves the dialog open with the table and HotKey.ini
    // untouched. Only when all rows passed the live table takes the copy and is saved.
    void XPButton1Click(vcl::TObject* Sender);
    void XPTabControl1Change(vcl::TObject* Sender);

    // The grid row of a command (1 to 84).
    int RowOf(int command) const;
};

class Thotkeydlg : public vcl::TForm {
public:
    explicit Thotkeydlg(vcl::TComponent* owner);
    const char* ClassName() const override { return "Thotkeydlg"; }

    zqctl::TXPMemo* XPMemo1 = nullptr;
    vcl::TButton* XPButton1 = nullptr;  // "确定": hides the window
    vcl::TButton* XPButton2 = nullptr;  // "自定义快捷键"
    // "自定义快捷键": the main window's hot-key settings command.
    std::function<void()> onCustomize;
};

// The reference list's text.
const char* HotKeyReferenceText();
