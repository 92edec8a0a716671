/*
 * Lets the user choose the news types to follow and enter the address of a web pane, each in a
 * modal form built in code. The type chooser holds two lists, each with a parallel vector of type
 * ids, and a move must change list and vector together. The caller reads the outcome from the form
 * after ShowModal: the filter goes to the ini file as four signed masks, the address goes back
 * through a reference. InstallNewsDialogs must run before a web pane can ask for its address
 * through this dialog.
 */
#include "views/info/newsdlg.h"

#include <cstdio>
#include <memory>

#include "public/gbktext.h"
#include "views/info/newsform.h"
#include "views/mvchild.h"
#include "views/mvmain.h"
#include "views/pagemanager.h"
#include "win/kernel.h"

namespace {

// The parent is also the owner, so the form frees the control and nobody else may delete it.
template <typename T>
T* NewsDlgPlace(vcl::TWinControl* parent, int left, int top, int width, int height) {
    T* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

// A missing key gives an empty string; a value longer than 255 bytes is cut.
std::string NewsDlgProfile(const char* section, const char* key) {
    char buf[256] = {};
    win::GetPrivateProfileStringA(section, key, "", buf, sizeof buf, kNewsTypeIni);
    return buf;
}

// Moves the selected row of one list to the end of the other.
bool MoveRow(vcl::TListBox* from, std::vector<uint8_t>& fromIds, vcl::TListBox* to, std::vector<uint8_t>& toIds) {
    const int i = from->ItemIndex();
    // Row i of the list is entry i of the id vector, so an index outside either one moves nothing.
    if (from->Count() == 0 || i < 0 || size_t(i) >= fromIds.size()) return false;
    to->Items()->Add(from->Items()->Strings(i));
    toIds.push_back(fromIds[size_t(i)]);
    from->Items()->Delete(i);
    fromIds.erase(fromIds.begin() + i);
    // The row above takes the selection, so removing row 3 selects row 2 and removing row 0
    // selects the new row 0.
    if (from->Count() > 0) from->SetItemIndex(i > 0 ? i - 1 : 0);
    return true;
}

}  // namespace

TSelNewsTypes::TSelNewsTypes(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetCaption("选择新闻类型");
    Font()->SetHeight(-12);
    SetClientWidth(420);
    SetClientHeight(300);
    Label1 = NewsDlgPlace<vcl::TLabel>(this, 10, 8, 150, 16);
    Label1->SetCaption("已选择的类型:");
    Label2 = NewsDlgPlace<vcl::TLabel>(this, 260, 8, 150, 16);
    Label2->SetCaption("可供选择的类型:");
    ListBox1 = NewsDlgPlace<zqctl::TXPListBox>(this, 10, 26, 150, 230);
    ListBox1->SetItemHeight(12);
    ListBox1->OnDblClick = vcl::Method(this, &TSelNewsTypes::ListBox1DblClick);
    ListBox2 = NewsDlgPlace<zqctl::TXPListBox>(this, 260, 26, 150, 230);
    ListBox2->SetItemHeight(12);
    ListBox2->OnDblClick = vcl::Method(this, &TSelNewsTypes::ListBox2DblClick);
    Button1 = NewsDlgPlace<zqctl::TXPButton>(this, 170, 90, 80, 24);
    Button1->SetCaption("添加 <-");
    // Each button shares the handler of the list it takes from, so button and double click act
    // alike.
    Button1->OnClick = vcl::Method(this, &TSelNewsTypes::ListBox2DblClick);
    Button2 = NewsDlgPlace<zqctl::TXPButton>(this, 170, 130, 80, 24);
    Button2->SetCaption("删除 ->");
    Button2->OnClick = vcl::Method(this, &TSelNewsTypes::ListBox1DblClick);
    Button3 = NewsDlgPlace<zqctl::TXPButton>(this, 250, 266, 75, 24);
    Button3->SetCaption("确定");
    Button3->SetDefault(true);
    // A button with a ModalResult ends ShowModal by itself and needs no click handler.
    Button3->ModalResult = vcl::mrOk;
    Button4 = NewsDlgPlace<zqctl::TXPButton>(this, 335, 266, 75, 24);
    Button4->SetCaption("取消");
    Button4->ModalResult = vcl::mrCancel;

    uint32_t mask[4];
    ReadNewsFilter(mask);
    for (const char* section : {"OEMNEWS", "NEWSTYPE"}) {
        // The numbering may have gaps: an id without a name is skipped and the scan goes on.
        for (int n = 1; n <= 128; ++n) {
            char key[16];
            std::snprintf(key, sizeof key, "ID%d", n);
            const std::string name = NewsDlgProfile(section, key);
            if (name.empty()) continue;
            const bool on = NewsTypeEnabled(mask, n);
            (on ? ListBox1 : ListBox2)->Items()->Add(name);
            (on ? chosenIds : availableIds).push_back(uint8_t(n));
        }
    }
    if (ListBox1->Count()) ListBox1->SetItemIndex(0);
    if (ListBox2->Count()) ListBox2->SetItemIndex(0);
}

void TSelNewsTypes::ListBox1DblClick(vcl::TObject*) {
    if (MoveRow(ListBox1, chosenIds, ListBox2, availableIds)) changed = true;
}

void TSelNewsTypes::ListBox2DblClick(vcl::TObject*) {
    if (MoveRow(ListBox2, availableIds, ListBox1, chosenIds)) changed = true;
}

// Type n is bit (n - 1) % 32 of mask (n - 1) / 32, so ids 1 and 33 give "1,1,0,0". Id 32 sets the
// sign bit and is written as -2147483648, which ReadNewsFilter turns back into the same bit.
std::string NewsFilterText(const std::vector<uint8_t>& ids) {
    uint32_t mask[4] = {0, 0, 0, 0};
    for (uint8_t n : ids)
        if (n >= 1 && n <= 128) mask[(n - 1) / 32] |= 1u << ((n - 1) % 32);
    char text[64];
    std::snprintf(text, sizeof text, "%d,%d,%d,%d", int32_t(mask[0]), int32_t(mask[1]), int32_t(mask[2]),
                  int32_t(mask[3]));
    return text;
}

TTSetNewsUrlForm::TTSetNewsUrlForm(vcl::TComponent* owner) : vcl::TForm(owner) {
    SetBorderStyle(vcl::bsSingle);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetCaption("设置新闻地址");
    Font()->SetHeight(-12);
    SetClientWidth(400);
    SetClientHeight(70);
    Label1 = NewsDlgPlace<vcl::TLabel>(this, 10, 12, 100, 16);
    Label1->SetCaption("新闻窗口地址：");
    XPEdit1 = NewsDlgPlace<zqctl::TXPEdit>(this, 110, 10, 280, 20);
    XPEdit1->SetText("http://");
    XPButton1 = NewsDlgPlace<zqctl::TXPButton>(this, 315, 40, 75, 24);
    XPButton1->SetCaption("确定");
    XPButton1->SetDefault(true);
    XPButton1->OnClick = vcl::Method(this, &TTSetNewsUrlForm::XPButton1Click);
}

void TTSetNewsUrlForm::XPButton1Click(vcl::TObject*) {
    const std::string text = XPEdit1->Text();
    // At most 127 bytes are kept, and the cut does not split a double-byte character.
    address = text.substr(0, GbkCutLength(text, 127));
    ModalResult = vcl::mrOk;
}

bool RunNewsTypeDialog(vcl::TComponent* owner) {
    std::unique_ptr<TSelNewsTypes> d(new TSelNewsTypes(owner));
    int result;
    {
        ModalDialogScope flags;
        KeyHookSuspended = 1;
        result = d->ShowModal();
        KeyHookSuspended = 0;
    }
    // Any move sets changed, even one that was undone, so the filter may be rewritten with the
    // same types.
    if (result != vcl::mrOk || !d->changed) return false;
    win::WritePrivateProfileStringA("NEWSTYPE", "Filter", NewsFilterText(d->chosenIds).c_str(), kNewsTypeIni);
    return true;
}

void InstallNewsDialogs() {
    SetWebAddressDialog([](std::string& url) {
        std::unique_ptr<TTSetNewsUrlForm> d(new TTSetNewsUrlForm(nullptr));
        int result;
        {
            ModalDialogScope flags;
            result = d->ShowModal();
        }
        if (result != vcl::mrOk) return false;
        // The caller's url is touched only after OK; a cancelled dialog leaves it as it was.
        url = d->address;
        return true;
    });
}
