// The news view's two small dialogs: the news type chooser TSelNewsTypes (its chosen types become
// NewsType.INI [NEWSTYPE] Filter) and the web address dialog TTSetNewsUrlForm of a web page pane.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/xpedit.h"
#include "controls/xplistbox.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TSelNewsTypes : public vcl::TForm {
public:
    explicit TSelNewsTypes(vcl::TComponent* owner);
    const char* ClassName() const override { return "TSelNewsTypes"; }
    // Chosen to available (a double click in the chosen list, 删除 ->).
    void ListBox1DblClick(vcl::TObject* Sender);
    // Available to chosen (a double click in the available list, 添加 <-).
    void ListBox2DblClick(vcl::TObject* Sender);

    vcl::TLabel *Label1 = nullptr, *Label2 = nullptr;
    zqctl::TXPListBox *ListBox1 = nullptr, *ListBox2 = nullptr;
    zqctl::TXPButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr;
    std::vector<uint8_t> chosenIds, availableIds;
    bool changed = false;
};

// The Filter text of a set of chosen type ids: "%d,%d,%d,%d" of the four masks.
std::string NewsFilterText(const std::vector<uint8_t>& ids);

class TTSetNewsUrlForm : public vcl::TForm {
public:
    explicit TTSetNewsUrlForm(vcl::TComponent* owner);
    const char* ClassName() const override { return "TTSetNewsUrlForm"; }
    void XPButton1Click(vcl::TObject* Sender);

    vcl::TLabel* Label1 = nullptr;
    zqctl::TXPEdit* XPEdit1 = nullptr;
    zqctl::TXPButton* XPButton1 = nullptr;
    std::string address;
};

// Runs the news type chooser for a news view; true when OK changed the list (Filter written).
bool RunNewsTypeDialog(vcl::TComponent* owner);
// Puts the web address dialog into the page's view factory (SetWebAddressDialog).
void InstallNewsDialogs();
