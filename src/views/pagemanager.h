// The page manager: the dialog that asks for a page's name when a page is saved under a new
// name (save mode), and in which the user reorders and deletes the saved pages (management
// mode). Also the page list as save as sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "controls/xpbutton.h"
#include "controls/xpedit.h"
#include "controls/xplistbox.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "controls/shellstate.h"
#include "views/pagefile.h"
#include "views/pagelist.h"

// Both flags 1 for the life of the scope, 0 afterwards.
class ModalDialogScope {
public:
    ModalDialogScope() { HotKeysSuspended = ModalDialogOpen = 1; }
    ~ModalDialogScope() { HotKeysSuspended = ModalDialogOpen = 0; }
    ModalDialogScope(const ModalDialogScope&) = delete;
    ModalDialogScope& operator=(const ModalDialogScope&) = delete;
};

extern const char kPageDeleteCaption[];  // "删除"

class TPageMngr : public vcl::TForm {
public:
    explicit TPageMngr(vcl::TComponent* owner);
    const char* ClassName() const override { return "TPageMngr"; }

    vcl::TLabel* Label2;
    zqctl::TXPEdit* Edit1;
    vcl::TLabel* Label1;
    zqctl::TXPListBox* ListBox1;
    zqctl::TXPButton* XPButton1;
    zqctl::TXPButton* XPButton2;
    vcl::TButton* Button1;
    vcl::TButton* Button2;

    // The entry chosen in save mode (title only), the current page's path (management mode)
    // and whether the list was reordered or a page deleted.
    CPageData chosen;
    char currentPath[kPagePathBytes];
    bool changed = false;

    // Save mode: the order buttons hidden.
    void PrepareSaveMode();
    // Management mode: Button1 becomes the plain "删除" button at 144, Button2 the default
    // "关闭", the name edit disabled; currentPage is the page on show.
    void PrepareManagement(const std::string& currentPage);

    void ListBox1Click(vcl::TObject* sender);
    void XPButton1Click(vcl::TObject* sender);
    void XPButton2Click(vcl::TObject* sender);
    void Button1Click(vcl::TObject* sender);

private:
    bool ManagementMode();
    void SaveModeOk();
    void DeleteSelected();
    void Swap(int line, int other);
    void Refuse();
};

// Save as: runs the dialog in save mode; true with the title when it ended with OK.
bool AskPageTitle(char title[64]);
// The main window's "页面管理(&M)": runs the dialog in management mode over the current page's
// path; when the list changed, writes the index and calls rebuildMenu. True when it changed.
bool RunPageManager(const std::string& currentPage, const std::function<void()>& rebuildMenu);

// The page list behind save as: PageList, its index and LP3.DAT, and the main window's menu.
class SavedPageList : public PageListHooks {
public:
    // buildMenu: the main window's BuildPageMenu with the current position (1-based).
    explicit SavedPageList(std::function<void(int)> buildMenu = {}) : buildMenu_(std::move(buildMenu)) {}
    bool AskTitle(char title[64]) override { return AskPageTitle(title); }
    int Count() override { return PageCount; }
    int FindByTitle(const char* title) override { return FindPageByTitle(title); }
    std::string PathAt(int position) override;
    void Append(const char* title, const std::string& path) override { AppendPage(title, path); }
    bool SavePageIndex() override { return ::SavePageIndex(); }
    bool WriteLastPage(const std::string& path) override { return WriteLastPagePath(path); }
    void ReloadAndBuildMenu(int currentPlusOne) override;

private:
    std::function<void(int)> buildMenu_;
};
