// The column editor "编辑栏目" (TAdjTitle): a modal dialog over ColumnEditorModel. One tab per
// scheme; the chosen columns and the offered ones, add, remove, up and down, the selected
// column's width, the fixed-column count, the scheme name, 恢复为初始值, 确定 and 取消.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xpedit.h"
#include "controls/xplistbox.h"
#include "controls/xpupdown.h"
#include "vcl/comctrls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "views/reportschemes.h"

// The option T-board's column store: one scheme (section "OpCTableDef") in slot 0 of a table
// with ColumnSchemeTable's layout (kSchemeTableValues values); null until the T-board makes it.
extern int32_t* OpTableDefStore;

class TAdjTitle : public vcl::TForm {
public:
    explicit TAdjTitle(vcl::TComponent* owner);
    ~TAdjTitle() override;
    const char* ClassName() const override { return "TAdjTitle"; }

    // Loads the records of the mode's table and shows scheme s.
    void Init(int s, int mode);
    int SchemeCount() const { return model_ ? model_->SchemeCount() : 0; }
    int32_t* SchemeTable() const;
    std::string SectionName(int i) const { return model_ ? model_->SectionName(i) : std::string(); }
    void LoadSchemes();
    void StoreSchemes();
    void RestoreDefaults();
    void RefreshTabCaptions();
    ColumnEditorModel& Editor() { return *model_; }

    void XPTabControl1Change(vcl::TObject* Sender);
    void Button3Click(vcl::TObject* Sender);
    void Button4Click(vcl::TObject* Sender);
    void Button7Click(vcl::TObject* Sender);
    void Button8Click(vcl::TObject* Sender);
    void ListBox1Click(vcl::TObject* Sender);
    void Edit1Change(vcl::TObject* Sender);
    void Edit2Change(vcl::TObject* Sender);
    void Edit4Change(vcl::TObject* Sender);
    void XPButton5Click(vcl::TObject* Sender);
    void Button5Click(vcl::TObject* Sender);

    vcl::TTabControl* XPTabControl1 = nullptr;
    vcl::TPanel* Panel1 = nullptr;
    vcl::TLabel* Label9 = nullptr;
    zqctl::TXPEdit* Edit4 = nullptr;
    vcl::TLabel* Label11 = nullptr;
    zqctl::TXPListBox* ListBox1 = nullptr;
    vcl::TLabel* Label12 = nullptr;
    zqctl::TXPListBox* ListBox2 = nullptr;
    zqctl::TXPButton* Button3 = nullptr;
    zqctl::TXPButton* Button4 = nullptr;
    zqctl::TXPButton* Button7 = nullptr;
    zqctl::TXPButton* Button8 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    zqctl::TXPEdit* Edit1 = nullptr;
    zqctl::TXPUpDown* UpDown1 = nullptr;
    vcl::TLabel* Label8 = nullptr;
    zqctl::TXPEdit* Edit2 = nullptr;
    zqctl::TXPUpDown* UpDown2 = nullptr;
    zqctl::TXPButton* XPButton5 = nullptr;
    vcl::TLabel* Label36 = nullptr;
    zqctl::TXPButton* Button5 = nullptr;
    zqctl::TXPButton* Button2 = nullptr;

private:
    void FillLists();
    std::vector<bool> ChosenSelection();
    std::unique_ptr<ColumnEditorModel> model_;
    bool filling_ = false;
};
