/*
 * Runs one modal dialog in two ways: to ask for a page title, or to reorder and delete entries of
 * the page list. The constructor builds the controls and copies the titles out of PageList, then a
 * prepare call sets the mode before ShowModal. List box line i stands for PageList[i], so a move
 * or a deletion is made in both at the same position. The title leaves through chosen, while
 * management edits PageList at once and RunPageManager writes the index after the dialog has
 * closed.
 */
#include "views/pagemanager.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "public/gbktext.h"
#include "win/fileapi.h"
#include "win/user.h"

const char kPageDeleteCaption[] = "删除";

namespace {

const char kNoNameText[] = "请指定页面文件的名称。  ";
const char kNoOverwriteSystemText[] = "不能覆盖系统页面。  ";
const char kOverwriteText[] = "同名页面已存在，是否覆盖？ ";
const char kNoDeleteSystemText[] = "不允许删除系统页面。  ";
const char kNoDeleteCurrentText[] = "您不能删除当前正在使用的页面。  ";
const char kDeleteAskFormat[] = "确定删除页面 %s 吗？  ";

template <class T>
T* Place(vcl::TWinControl* parent, int left, int top, int width, int height) {
    T* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

// The dialog is created for one modal run and freed by its caller.
struct FreeObject {
    void operator()(vcl::TObject* o) const { o->Free(); }
};
using DialogPtr = std::unique_ptr<TPageMngr, FreeObject>;

}  // namespace

TPageMngr::TPageMngr(vcl::TComponent* owner) : vcl::TForm(owner) {
    std::memset(&chosen, 0, sizeof chosen);
    std::memset(currentPath, 0, sizeof currentPath);
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetCaption("页面管理");
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    SetClientWidth(304);
    SetClientHeight(262);

    Label2 = Place<vcl::TLabel>(this, 12, 14, 60, 14);
    Label2->SetCaption("页面名称:");
    Edit1 = Place<zqctl::TXPEdit>(this, 76, 10, 140, 20);
    Edit1->SetMaxLength(10);
    Label1 = Place<vcl::TLabel>(this, 12, 40, 90, 14);
    Label1->SetCaption("已保存的页面:");
    ListBox1 = Place<zqctl::TXPListBox>(this, 12, 58, 204, 160);
    ListBox1->OnClick = [this](vcl::TObject* s) { ListBox1Click(s); };
    XPButton1 = Place<zqctl::TXPButton>(this, 226, 58, 66, 24);
    XPButton1->SetCaption("上移");
    XPButton1->OnClick = [this](vcl::TObject* s) { XPButton1Click(s); };
    XPButton2 = Place<zqctl::TXPButton>(this, 226, 90, 66, 24);
    XPButton2->SetCaption("下移");
    XPButton2->OnClick = [this](vcl::TObject* s) { XPButton2Click(s); };
    Button1 = Place<vcl::TButton>(this, 64, 228, 72, 25);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    // The button puts mrOk into the form before OnClick runs, so the handler can still take it
    // back through Refuse.
    Button1->ModalResult = vcl::mrOk;
    Button1->OnClick = [this](vcl::TObject* s) { Button1Click(s); };
    Button2 = Place<vcl::TButton>(this, 224, 228, 72, 25);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;

    for (int i = 0; PageList && i < PageCount; ++i) ListBox1->Items()->Add(PageList[i].title);
}

void TPageMngr::PrepareSaveMode() {
    XPButton1->Hide();
    XPButton2->Hide();
}

void TPageMngr::PrepareManagement(const std::string& currentPage) {
    Button1->SetLeft(144);
    Button1->SetCaption(kPageDeleteCaption);
    Button1->SetDefault(false);
    // With mrNone a click on delete leaves the dialog open, so several pages can be removed in one
    // run.
    Button1->ModalResult = vcl::mrNone;
    Button2->SetCaption("关闭");
    Button2->SetDefault(true);
    Edit1->SetEnabled(false);
    std::memset(currentPath, 0, sizeof currentPath);
    GbkCopyTruncated(currentPath, sizeof currentPath, currentPage.c_str());
}

// The caption is the only record of the mode: any other text on Button1 sends its click to the
// save branch.
bool TPageMngr::ManagementMode() { return Button1->Caption() == kPageDeleteCaption; }

void TPageMngr::Refuse() {
    // Takes back the mrOk of the click, which keeps the dialog open for another name.
    ModalResult = vcl::mrNone;
    Edit1->SetFocus();
}

void TPageMngr::ListBox1Click(vcl::TObject*) {
    const int i = ListBox1->ItemIndex();
    if (i < 0 || i >= PageCount) return;
    Edit1->SetText(PageList[i].title);
    // In management mode the edit is disabled and only shows the title; a disabled control cannot
    // take the focus.
    if (Edit1->Enabled()) Edit1->SetFocus();
}

void TPageMngr::Button1Click(vcl::TObject*) {
    if (ManagementMode()) DeleteSelected();
    else SaveModeOk();
}

// The first line equal to the name decides: a system page is refused, a user page needs a
// confirmation, and a new name passes straight through. No file is touched here.
void TPageMngr::SaveModeOk() {
    const std::string name = Edit1->Text();
    if (name.empty()) {
        win::MessageBoxA(Handle(), kNoNameText, "未命名", win::MB_TOPMOST | win::MB_ICONWARNING);
        Refuse();
        return;
    }
    for (int i = 0; i < ListBox1->Count() && i < PageCount; ++i) {
        if (ListBox1->Items()->Strings(i) != name) continue;
        if (IsSystemPagePath(PageList[i].path)) {
            win::MessageBoxA(Handle(), kNoOverwriteSystemText, "提示", win::MB_TOPMOST | win::MB_ICONINFORMATION);
            Refuse();
            return;
        }
        if (win::MessageBoxA(Handle(), kOverwriteText, "提示",
                             win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_OKCANCEL) == win::IDCANCEL) {
            Refuse();
            return;
        }
        break;
    }
    std::memset(chosen.title, 0, sizeof chosen.title);
    GbkCopyTruncated(chosen.title, sizeof chosen.title, name.c_str());
    ModalResult = vcl::mrOk;
}

void TPageMngr::DeleteSelected() {
    const int i = ListBox1->ItemIndex();
    if (i < 0 || i >= PageCount) return;
    const std::string path = PageList[i].path;
    const win::UINT flags = win::MB_TOPMOST | win::MB_ICONINFORMATION;
    if (IsSystemPagePath(path)) {
        win::MessageBoxA(Handle(), kNoDeleteSystemText, "提示", flags);
        return;
    }
    // Windows paths ignore case, so the page on show is recognised even when its path is spelt
    // with other capitals.
    if (GbkEqualsNoCase(path, currentPath)) {
        win::MessageBoxA(Handle(), kNoDeleteCurrentText, "提示", flags);
        return;
    }
    char ask[160];
    // A title has at most 63 bytes, so the whole question stays well below 160.
    std::snprintf(ask, sizeof ask, kDeleteAskFormat, PageList[i].title);
    if (win::MessageBoxA(Handle(), ask, "确认", win::MB_TOPMOST | win::MB_ICONQUESTION | win::MB_YESNO) != win::IDYES)
        return;
    // Only files in the page folders are deleted; an entry naming another place just leaves the list.
    if (InPageFolders(path)) win::DeleteFileA(path.c_str());
    RemovePageAt(i);
    ListBox1->Items()->Delete(i);
    changed = true;
}

void TPageMngr::Swap(int line, int other) {
    std::swap(PageList[line], PageList[other]);
    ListBox1->Items()->SetStrings(line, PageList[line].title);
    ListBox1->Items()->SetStrings(other, PageList[other].title);
    ListBox1->SetItemIndex(other);
    changed = true;
}

void TPageMngr::XPButton1Click(vcl::TObject*) {
    const int i = ListBox1->ItemIndex();
    if (i > 0 && i < PageCount) Swap(i, i - 1);
}

void TPageMngr::XPButton2Click(vcl::TObject*) {
    const int i = ListBox1->ItemIndex();
    if (i >= 0 && i + 1 < PageCount && i + 1 < ListBox1->Count()) Swap(i, i + 1);
}

bool AskPageTitle(char title[64]) {
    std::memset(title, 0, 64);
    DialogPtr dlg(new TPageMngr(nullptr));
    dlg->PrepareSaveMode();
    int result;
    {
        // The inner block ends the flags as soon as the dialog closes; the dialog object itself
        // must live on, because chosen is read from it below.
        ModalDialogScope flags;
        result = dlg->ShowModal();
    }
    if (result != vcl::mrOk) return false;
    std::memcpy(title, dlg->chosen.title, 64);
    title[63] = 0;
    return true;
}

bool RunPageManager(const std::string& currentPage, const std::function<void()>& rebuildMenu) {
    DialogPtr dlg(new TPageMngr(nullptr));
    dlg->PrepareManagement(currentPage);
    {
        ModalDialogScope flags;
        dlg->ShowModal();
    }
    // The modal result plays no part: the edits are already in PageList, so closing the dialog by
    // either button or the window menu keeps them.
    if (!dlg->changed) return false;
    SavePageIndex();
    if (rebuildMenu) rebuildMenu();
    return true;
}

std::string SavedPageList::PathAt(int position) {
    // Positions count from 0; one outside the list gives an empty path.
    if (!PageList || position < 0 || position >= PageCount) return {};
    return PageList[position].path;
}

void SavedPageList::ReloadAndBuildMenu(int currentPlusOne) {
    LoadPageList();
    if (buildMenu_) buildMenu_(currentPlusOne);
}
