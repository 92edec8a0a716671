// The news view TMsgForm (view kind 0x2003). In web mode the pane is a web browser showing the
// configured web-news address or the pane's own web address; in list mode it lists the
// headlines of the news index, newest first, filtered by a news type tab, a branch tab (title
// keywords) or a search text with a history of five. News types, their names and branch
// keywords come from ..\CFG\NewsType.INI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/xpbutton.h"
#include "controls/zqpagetab.h"
#include "marketdata/newsindex.h"
#include "vcl/dialogs.h"
#include "vcl/extctrls.h"
#include "vcl/menus.h"
#include "vcl/richedit.h"
#include "vcl/stdctrls.h"
#include "vcl/webbrowser.h"
#include "views/mvchild.h"
#include "views/mvmain.h"

constexpr const char kNewsTypeIni[] = "..\\CFG\\NewsType.INI";
constexpr int kNewsEntryCount = 5000;
constexpr int kNewsBranches = 16;
constexpr int kNewsKeywords = 16;
// Posted to a news view: wParam a news type id, lParam an item id.
constexpr unsigned UM_SHOW_NEWS_ITEM = 0x0400 + 1;

#pragma pack(push, 1)
// One news type with its branches (4301 bytes).
struct cls_msg_search {
    struct Branch {
        char caption[12];
        char keywords[kNewsKeywords][16];
    };
    uint8_t typeId;
    char name[12];
    Branch branches[kNewsBranches];
};
#pragma pack(pop)
static_assert(sizeof(cls_msg_search) == 4301);

// The fields of an index entry the view reads.
inline bool NewsStar(const NEWSINDEXITEM& e) { return (e.typeFlag & 1) != 0; }
uint32_t NewsTimeWord(const NEWSINDEXITEM& e);
int32_t NewsItemId(const NEWSINDEXITEM& e);

// The four Filter numbers ("0,0,0,0" when missing or unreadable) and whether type n is enabled.
void ReadNewsFilter(uint32_t mask[4]);
bool NewsTypeEnabled(const uint32_t mask[4], int n);
// A branch text (caption, keywords; an empty item followed by a comma ends them) into a branch.
// True when the branch has a keyword.
bool ParseNewsBranch(const char* text, cls_msg_search::Branch& out);
// The enabled news types with a name, rebuilt from NewsType.INI.
std::vector<cls_msg_search>& NewsTypeList();
void LoadNewsTypes();
// The entry's month, day, hour and minute in the reference time zone (a time out of range as
// it is stored).
void NewsEntryTime(const NEWSINDEXITEM& e, int& month, int& day, int& hour, int& minute);
// A headline row, a day separator row.
std::string NewsHeadlineRow(const NEWSINDEXITEM& e, int month, int day, int hour, int minute);
std::string NewsSeparatorRow(int month, int day);
constexpr const char kNewsMoreRow[] = "◇ 查看更多新闻...";

class TMsgForm : public TChildView {
public:
    TMsgForm(TMultiViewMain* page, VIEW_ATTR_15* attr, MVCDATA_17* paneData, EArray<VIEW_ATTR_15>* history,
             PaneNode* node, int newsMode);
    ~TMsgForm() override;
    const char* ClassName() const override { return "TMsgForm"; }

    int32_t UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) override;
    void Print() override;
    void Activate() override;
    void ApplyColors() override;

    void BuildTypeTabs();
    void BuildBranchTabs(const cls_msg_search* record);
    void SearchPageTabChange(vcl::TObject* Sender, int index);
    void BranchPageTabTitleChange(vcl::TObject* Sender, int index);
    void FillNewsList();
    void Search(const std::string& text);
    void XPButton1Click(vcl::TObject* Sender);
    void LoadSearchHistory();
    void SaveSearchHistory();
    void ShowNewsItem(int typeId, int32_t itemId);
    void NewsListDblClick(vcl::TObject* Sender);
    void N8Click(vcl::TObject* Sender);
    void NSelTypesClick(vcl::TObject* Sender);
    void B1Click(vcl::TObject* Sender);
    void N3Click(vcl::TObject* Sender);
    void N4Click(vcl::TObject* Sender);
    // The article's save-as (name and lines cut to 259 bytes); false when it fails.
    bool SaveTextAs(std::string fileName);

    // The application's message hook while a news view lives: clicks and ESC in a view's
    // browser panel; every other message to the handler saved when the first view was built.
    static void BrowserMessageHook(win::MSG& m, bool& handled);

    bool WebMode() const { return webMode_; }
    // The page of the opened headline shown over the list ("" while none is shown).
    const std::string& ItemAddress() const { return itemAddress_; }
    // Back from an opened headline (its page or its text) to the list.
    void CloseItem();
    // The address the browser was sent to ("" in list mode).
    const std::string& NavigatedAddress() const { return navigated_; }
    // The search texts, newest first.
    std::string history[5];
    std::vector<uint8_t> tabIds;
    int32_t typeId = 0;

    vcl::TListBox* NewsList = nullptr;
    vcl::TPanel* NewsBrowserPanel = nullptr;
    vcl::TLabel* HINT = nullptr;
    vcl::TCppWebBrowser* WebNewsBrowser = nullptr;
    vcl::TRichEdit* RichEdit1 = nullptr;
    vcl::TPanel *Panel1 = nullptr, *Panel2 = nullptr, *Panel3 = nullptr, *Panel4 = nullptr;
    zqctl::TZQPageTab *SearchPageTab = nullptr, *BranchPageTab = nullptr;
    vcl::TComboBox* ComboBox1 = nullptr;
    zqctl::TXPButton* XPButton1 = nullptr;
    vcl::TPopupMenu *PopupMenu1 = nullptr, *PopupMenu2 = nullptr, *PopupMenu3 = nullptr;
    vcl::TMenuItem *NMSGS1 = nullptr, *NMSGS2 = nullptr, *NSelTypes = nullptr;
    vcl::TSaveDialog* SaveDialog1 = nullptr;
    vcl::TPrintDialog* PrintDialog1 = nullptr;

protected:
    void WndProc(vcl::TMessage& Message) override;

private:
    void FormResize(vcl::TObject* Sender);
    void FormActivate(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void NewsListKeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void RichEdit1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void ComboBox1KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);
    void ShowList();
    // Opens a headline: its page under the news server's address in the view's browser, or,
    // with no server known, its text in the article area.
    void OpenItem(const NEWSINDEXITEM& e);
    const NEWSINDEXITEM* ShownEntry(int32_t itemId) const;
    // Fills the list from the index: a branch's keywords or a search text as the filter.
    void AddEntries(const cls_msg_search::Branch* branch, const std::string* text);
    bool Passes(const NEWSINDEXITEM& e) const;
    void ApplyListFont();
    void Unhook();

    std::vector<NEWSINDEXITEM> entries_;
    int entryCount_ = 0;
    std::string itemAddress_;
    // The branch of each branch tab (tab 0: none), copied from the type's record.
    std::vector<cls_msg_search::Branch> branchTable_;
    // The reading of the type list the branch tabs were built from.
    uint32_t branchTypesReading_ = 0;
    bool webMode_ = false;
    std::string navigated_;
};
