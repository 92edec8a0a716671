// The main window's side of pages: the page bar and the pages menus built from the page list,
// opening a page from the bar, a menu, the keyboard wizard or the page cycle, LP3.DAT, and the
// "页面" menu's commands.
#include <cstring>
#include <string>

#include "controls/menubar.h"
#include "controls/shellstate.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "shell/mframe.h"
#include "shell/wizard.h"
#include "views/mvmain.h"
#include "views/pagelist.h"
#include "views/pagemanager.h"
#include "win/user.h"

namespace {

// Keeps one page selection in step across the page buttons, PageOther and two menus, and moves the
// window between pages. A page travels as a tag, its PageList index plus one, with 0 for the
// default page: BuildPageMenu writes the tags and OpenPageClick reads them back. Buttons and menu
// items pass themselves as the sender, while the page cycle leaves an index in SmartKB->PickIndex
// and passes null. OpenPageClick first settles an unsaved page, then opens the new one, rebuilds
// the menus and stores its path as the last page.
constexpr uint8_t kPagesSettingIni = 4;
// PageButtons is indexed from 1 up to this number; slot 0 is not used here.
constexpr int kPagesButtons = 13;

// The default page goes by two spellings, the bare word and its file path, both compared without
// regard to case.
bool PagesIsDefaultPath(const std::string& path) {
    return GbkEqualsNoCase(path, "Default") || GbkEqualsNoCase(path, "..\\Cfg\\Default.ppg");
}

bool PagesFileReadable(const char* path) {
    const win::DWORD a = win::GetFileAttributesA(path);
    return a != win::INVALID_FILE_ATTRIBUTES && !(a & win::FILE_ATTRIBUTE_DIRECTORY);
}

// Items go from the end, so each deletion leaves the remaining indexes unchanged.
void PagesClearMenu(vcl::TMenuItem* menu) {
    if (!menu) return;
    // Delete frees the item.
    while (menu->Count() > 0) menu->Delete(menu->Count() - 1);
}

}  // namespace

// True means the caller may go on, which includes having no page at all. The first blank pane
// found stops the search with a message.
bool TMFrame::CheckNoBlankPane() {
    if (!Page) return true;
    for (int i = Page->panes.GetSize() - 1; i >= 0; --i)
        if (Page->panes[i]->viewAttr.kind == kViewBlank) {
            HotKeysSuspended = ModalDialogOpen = 1;
            win::MessageBoxA(Handle(), "请先指定空白窗口的内容。  ", "提示", win::MB_ICONINFORMATION | win::MB_TOPMOST);
            HotKeysSuspended = ModalDialogOpen = 0;
            return false;
        }
    return true;
}

// An empty pagePath marks a page that has not been saved. False comes back in one case: the user
// wants to save but a pane is still blank, so the caller must stay on this page. Answering no lets
// the caller drop it.
bool TMFrame::AskKeepNewPage() {
    if (!Page || !Page->pagePath.empty()) return true;
    HotKeysSuspended = ModalDialogOpen = 1;
    const int answer = win::MessageBoxA(Handle(), "是否保存当前页面？  ", "确认",
                                        win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST);
    HotKeysSuspended = ModalDialogOpen = 0;
    if (answer != win::IDYES) return true;
    if (!CheckNoBlankPane()) return false;
    Page->SavePage(0);
    return true;
}

// selected is a tag, or -1 to look up the stored last page, or -2 for a new page without a path.
// If the lookup finds nothing, selected stays -1 and matches no tag, so PageOther ends up pressed.
void TMFrame::BuildPageMenu(int selected) {
    PagesClearMenu(N8);
    if (PopupMenu2) PagesClearMenu(PopupMenu2->Items());
    if (selected == -1) {
        const std::string last = ReadLastPagePath();
        // The length test keeps short values out of the search: "Default" has 7 characters and is
        // not looked up.
        if (last.size() > 10 && PageList)
            for (int i = 0; i < PageCount; ++i)
                if (GbkEqualsNoCase(PageList[i].path, last)) {
                    selected = i + 1;
                    break;
                }
    }
    if (PopupMenu2) {
        vcl::TMenuItem* root = PopupMenu2->Items();
        auto add = [this, root](const char* caption, void (TMFrame::*handler)(TObject*)) {
            auto* item = new vcl::TMenuItem(this);
            item->SetCaption(caption);
            if (handler) item->OnClick = [this, handler](TObject* s) { (this->*handler)(s); };
            root->Add(item);
        };
        add("新建页面(&N)", &TMFrame::N10Click);
        add("另存页面(&E)", &TMFrame::N19Click);
        add("-", nullptr);
    }
    int used = 0;
    bool anyDown = false;
    for (int i = 0; PageList && i < PageCount; ++i) {
        const CPageData& p = PageList[i];
        if (!p.path[0]) continue;
        // The tag follows the list position, not the number of buttons used, so skipped entries do
        // not shift it: index 4 has tag 5 even if index 2 has an empty path.
        const int tag = i + 1;
        // System pages take buttons in list order. Once 13 are used, a further system page falls
        // through to the menus like a user's page.
        if (IsSystemPagePath(p.path) && used < kPagesButtons) {
            vcl::TToolButton* b = PageButtons[++used];
            if (!b) continue;
            b->SetCaption(p.title);
            b->Tag = tag;
            b->SetVisible(true);
            b->SetDown(tag == selected);
            anyDown = anyDown || tag == selected;
            continue;
        }
        auto make = [this, &p, tag, selected](vcl::TMenuItem* parent) {
            if (!parent) return;
            auto* item = new vcl::TMenuItem(this);
            item->SetCaption(p.title);
            item->Tag = tag;
            item->OnClick = [this](TObject* s) { OpenPageClick(s); };
            item->SetChecked(tag == selected);
            parent->Add(item);
        };
        make(N8);
        if (PopupMenu2) make(PopupMenu2->Items());
        if (tag == selected) {
            // PageTitle follows a selected page that sits in the menus; a page with its own button
            // leaves it alone. The buffer is zeroed first because memcpy adds no terminator.
            std::memset(PageTitle, 0, sizeof PageTitle);
            const size_t n = GbkCutLength(p.title, 28);
            std::memcpy(PageTitle, p.title, n);
            if (Panel3) {
                Panel3->Invalidate();
                if (Panel3->HandleAllocated()) win::UpdateWindow(Panel3->Handle());
            }
        }
    }
    // Unused buttons get tag -1, which matches no page and which OpenPageClick rejects.
    for (int k = used + 1; k <= kPagesButtons; ++k)
        if (PageButtons[k]) {
            PageButtons[k]->Tag = -1;
            PageButtons[k]->SetVisible(false);
            PageButtons[k]->SetDown(false);
        }
    // PageOther stands for whatever has no button of its own. Its Tag is a state, not a page: 1
    // while it represents the current page, 0 while another button is down. SysPageClick reads it
    // to choose between the menu and reopening.
    if (PageOther) {
        if (!anyDown) PageOther->SetCaption(selected == -2 ? "我的页面" : PageTitle);
        PageOther->SetDown(!anyDown);
        PageOther->Tag = anyDown ? 0 : 1;
        PageOther->Invalidate();
    }
}

void TMFrame::OpenPageClick(TObject* Sender) {
    int tag = 0;
    bool fromButton = false;
    if (!Sender) {
        // PickIndex counts from 0, so index 3 becomes tag 4.
        tag = SmartKB ? SmartKB->PickIndex + 1 : 0;
    } else if (auto* c = dynamic_cast<TComponent*>(Sender)) {
        const char* cls = c->ClassName();
        if (std::strncmp(cls, "TToolBut", 8) == 0) {
            tag = static_cast<int>(c->Tag);
            fromButton = true;
        } else if (std::strncmp(cls, "TMenuIte", 8) == 0) {
            tag = static_cast<int>(c->Tag);
        }
    }
    if (!Page) return;
    // Tag 0 needs no list, but a positive tag must lie within PageList because it is used as tag -
    // 1 below.
    if (tag < 0 || tag > PageCount || (tag > 0 && !PageList)) return;
    const bool pageButton = fromButton && Sender != PageOther;
    // The requested page is already open. It is loaded again only if its path starts with the
    // prefix below; otherwise just the pressed state is restored, since a click may have released
    // the button.
    if (tag > 0 && GbkEqualsNoCase(Page->pagePath, PageList[tag - 1].path)) {
        if (StartsWithNoCase(PageList[tag - 1].path, "..\\cfg\\zqpag")) Page->OpenPage(PageList[tag - 1].path, 0);
        if (Sender) {
            if (!pageButton && PageOther) PageOther->SetDown(true);
            if (auto* b = dynamic_cast<vcl::TToolButton*>(Sender))
                if (pageButton && !b->Down()) b->SetDown(true);
        }
        return;
    }
    if (tag == 0 && Page->pagePath == "Default") {
        if (PageOther) PageOther->SetDown(true);
        return;
    }
    if (!AskKeepNewPage()) return;
    bool matched = false;
    // Page buttons carry tags from 1 or the unused -1, so the default page's tag 0 matches none
    // and PageOther is pressed instead.
    for (int k = 1; k <= kPagesButtons; ++k)
        if (PageButtons[k]) {
            const bool down = PageButtons[k]->Tag == tag;
            PageButtons[k]->SetDown(down);
            matched = matched || down;
        }
    if (PageOther) {
        PageOther->SetDown(!matched);
        PageOther->Tag = matched ? 0 : 1;
    }
    if (PageBar) PageBar->Invalidate();
    if (tag == 0) {
        Page->OpenPage(nullptr, 2);
        BuildPageMenu(0);
        WriteLastPagePath("Default");
    } else if (!PagesFileReadable(PageList[tag - 1].path)) {
        // The file is gone, so its items leave both menus, counting down because Delete shifts the
        // later ones, and the list is loaded again.
        for (vcl::TMenuItem* menu : {N8, PopupMenu2 ? PopupMenu2->Items() : nullptr})
            for (int i = menu ? menu->Count() - 1 : -1; i >= 0; --i)
                if (menu->Items(i)->Tag == tag && menu->Items(i)->Caption() != "-") menu->Delete(i);
        LoadPageList();
        HotKeysSuspended = ModalDialogOpen = 1;
        win::MessageBoxA(Handle(), "指定的页面不存在。  ", "提示", win::MB_ICONERROR | win::MB_TOPMOST);
        HotKeysSuspended = ModalDialogOpen = 0;
        return;
    } else {
        // A copy, so the path does not depend on the PageList entry while the page opens.
        const std::string path = PageList[tag - 1].path;
        Page->OpenPage(path.c_str(), 0);
        BuildPageMenu(tag);
        std::string last = Page->pagePath;
        last.resize(GbkCutLength(last, kPagePathBytes - 1));
        WriteLastPagePath(last);
    }
    // BuildPageMenu has run by now, so PageTitle already holds the title of a page chosen from the
    // menus.
    if (PageOther && !matched) {
        PageOther->SetCaption(PageTitle);
        PageOther->Invalidate();
    }
}

void TMFrame::AttachPageList(TMultiViewMain* page) {
    // The page list of every page: the list, its index and LP3.DAT, and the main window's menu.
    static SavedPageList list([](int current) {
        if (MFrame) MFrame->BuildPageMenu(current);
    });
    if (page) page->SetPageListHooks(&list);
}

void TMFrame::N10Click(TObject*) {
    if (!AskKeepNewPage()) return;
    TMultiViewMain* old = Page;
    // Page points to the new page before the old one is closed and deleted, so code that runs
    // during the closing does not find the dying page there.
    Page = new TMultiViewMain(this, 1, nullptr);
    AttachPageList(Page);
    if (old) {
        win::SendMessageA(old->Handle(), win::WM_CLOSE, 0, 0);
        delete old;
    }
    BuildPageMenu(-2);
}

void TMFrame::N12Click(TObject*) {
    if (!Page || !CheckNoBlankPane()) return;
    // Saving over the default page is turned into the same call as the save-as command,
    // SavePage(1).
    Page->SavePage(PagesIsDefaultPath(Page->pagePath) ? 1 : 0);
}

void TMFrame::N19Click(TObject*) {
    if (!Page || !CheckNoBlankPane()) return;
    Page->SavePage(1);
}

void TMFrame::N53Click(TObject*) {
    const std::string path = Page ? Page->pagePath.substr(0, GbkCutLength(Page->pagePath, 259)) : std::string();
    RunPageManager(path, [this] { BuildPageMenu(-1); });
}

void TMFrame::N17Click(TObject*) {
    N17->SetChecked(!N17->Checked());
    ConfigureMgr::GetInstance()->WriteInt(kPagesSettingIni, "Parameter", "AutoSavePage", N17->Checked() ? 1 : 0);
}

void TMFrame::ToolButton4Click(TObject*) {
    if (!Page || !AskKeepNewPage()) return;
    std::string path = ReadLastPagePath();
    if (path.empty()) path = "..\\cfg\\zqpage0.ppg";
    Page->OpenPage(path.c_str(), 1);
    BuildPageMenu(-1);
}

void TMFrame::SysPageClick(TObject* Sender) {
    auto* button = dynamic_cast<vcl::TToolButton*>(Sender);
    if (!button) return;
    if (button != PageOther) {
        OpenPageClick(button);
        return;
    }
    // Buttons wider than tall mean a horizontal bar, with the arrow at the right end; otherwise
    // the arrow is at the bottom.
    const bool horizontal = PageBar && PageBar->ButtonWidth() > PageBar->ButtonHeight();
    win::POINT cursor{};
    win::GetCursorPos(&cursor);
    win::POINT origin{0, 0};
    if (button->Parent() && button->Parent()->HandleAllocated()) win::ClientToScreen(button->Parent()->Handle(), &origin);
    const int x = cursor.x - origin.x, y = cursor.y - origin.y;
    // The arrow zone is the last 18 pixels across or 24 down. With Left 100 and Width 80, x from
    // 162 on opens the menu.
    const bool onArrow = horizontal ? x >= button->Left() + button->Width() - 18 : y >= button->Top() + button->Height() - 24;
    // A click beside the arrow, while another page is current, reopens the page PageOther is
    // captioned with. The page is found by title among the non-system pages; without a match
    // nothing opens.
    if (!onArrow && button->Tag != 1 && !GbkEqualsNoCase(button->Caption(), "我的页面") && PageList && SmartKB) {
        for (int i = 0; i < PageCount; ++i)
            if (!IsSystemPagePath(PageList[i].path) && GbkEqualsNoCase(PageList[i].title, button->Caption())) {
                SmartKB->PickIndex = i;
                OpenPageClick(nullptr);
                return;
            }
        return;
    }
    if (!PopupMenu2) return;
    win::HMENU menu = win::CreatePopupMenu();
    if (!menu) return;
    // Ids start at 1 because TrackPopupMenu returns 0 when nothing is chosen; ClickMenuItemById
    // must be given the same start.
    FillPopupMenu(menu, PopupMenu2->Items(), 1);
    win::POINT at{horizontal ? button->Left() : (PageBar ? PageBar->Width() : 0),
                  horizontal ? button->Top() + button->Height() : button->Top()};
    if (button->Parent() && button->Parent()->HandleAllocated()) win::ClientToScreen(button->Parent()->Handle(), &at);
    HotKeysSuspended = 1;
    const int chosen = win::TrackPopupMenu(menu, win::TPM_RETURNCMD, at.x, at.y, 0, Handle(), nullptr);
    HotKeysSuspended = 0;
    win::DestroyMenu(menu);
    if (chosen) {
        ClickMenuItemById(PopupMenu2->Items(), chosen, 1);
    } else {
        if (button->Tag == 1) button->SetDown(true);
        if (PageBar) PageBar->Invalidate();
    }
}

void TMFrame::ToolButton23Click(TObject*) {
    if (!PageList || PageCount <= 0 || !Page || !SmartKB) return;
    int index = -1;
    for (int i = 0; i < PageCount; ++i)
        if (GbkEqualsNoCase(PageList[i].path, Page->pagePath)) {
            index = i;
            break;
        }
    // Both directions wrap: with 5 pages, index 4 goes on to 0, and Shift takes 0 back to 4. A
    // current page that is not listed has index -1, giving the first page, or the last with Shift.
    if (KeysShiftDown()) index = index <= 0 ? PageCount - 1 : index - 1;
    else index = index >= PageCount - 1 ? 0 : index + 1;
    SmartKB->PickIndex = index;
    if (ToolBar1 && ToolBar1->HandleAllocated()) win::UpdateWindow(ToolBar1->Handle());
    OpenPageClick(nullptr);
}

// The high bit of GetKeyState tells that the key is down; the low bit is its toggle state.
bool TMFrame::KeysShiftDown() { return (win::GetKeyState(win::VK_SHIFT) & 0x8000) != 0; }
