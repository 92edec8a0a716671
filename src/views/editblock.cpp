/*
 * Shows the blocks of a type range in a modal form, where one can be picked or, in the editing
 * modes, created, modified and deleted. The constructor filters g_Blocks into ListBox1 and stores
 * each block's id in lineIds_ at the same index, so the list and the array must be changed
 * together. Changes are made in TModiBk and reach the block record after its okFlag is set; then
 * the user's blocks are saved and the main window's hooks are called. The openers at the end build
 * the form, run it under ModalDialogScope and, for the choosers, turn the result into a block id
 * or -1.
 */
#include "views/editblock.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "controls/shelldialogs.h"
#include "marketdata/blocks.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "views/modifybk.h"
#include "views/pagemanager.h"
#include "views/quotefields.h"
#include "win/user.h"

namespace {

// Forms are released through Free, so with this deleter every return path of a handler disposes of
// its dialog.
struct EdtBlkFree {
    void operator()(vcl::TObject* o) const { o->Free(); }
};
template <class T>
using EdtBlkPtr = std::unique_ptr<T, EdtBlkFree>;

template <class T>
T* EdtBlkPlace(vcl::TWinControl* parent, int left, int top, int width, int height) {
    // The parent is passed as owner as well, so the controls are freed together with the form.
    T* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

bool EdtBlkListed(const char* key, const char* defaults, const char* value) {
    return ConfigureMgr::GetInstance()->IsInStringList(kSettingIni, "Parameter", key, defaults, value, ",", true);
}

// Copies the editor's result into a block: title, members and the kept lines.
bool EdtBlkTakeMembers(BLOCK& b, const TModiBk& d) {
    // Reserving comes first because it can fail: the block then still has its old title and
    // members.
    if (!ReserveBlockMembers(b, d.MemberCount())) return false;
    GbkCopyTruncated(b.title, sizeof b.title, d.title);
    if (d.MemberCount() > 0) std::memcpy(b.members, d.Members(), sizeof(BLKSTKPTR) * size_t(d.MemberCount()));
    b.memberCount = uint16_t(d.MemberCount());
    b.keptMembers = d.KeptMembers();
    return true;
}

}  // namespace

BlockEditorHooks& BlockEditors() {
    static BlockEditorHooks hooks;
    return hooks;
}

TEdtBlk::TEdtBlk(vcl::TComponent* owner, int m, int lowest, int highest)
    : vcl::TForm(owner), mode(m), lowestType(lowest), highestType(highest) {
    // In the editing modes the range passed in is ignored, so the list holds user blocks alone.
    if (mode != 0) lowestType = highestType = 5;
    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetCaption(mode == 0 ? "选择板块" : "编辑板块");
    Font()->SetName("Tahoma");
    Font()->SetHeight(-12);
    SetClientWidth(420);
    SetClientHeight(290);

    ListBox1 = EdtBlkPlace<zqctl::TXPListBox>(this, 10, 10, 400, 236);
    ListBox1->SetColumns(4);
    ListBox1->OnDblClick = vcl::Method(this, &TEdtBlk::ListBox1DblClick);
    Button3 = EdtBlkPlace<vcl::TButton>(this, 10, 256, 60, 24);
    Button3->SetCaption("新建");
    Button3->OnClick = vcl::Method(this, &TEdtBlk::Button3Click);
    Button4 = EdtBlkPlace<vcl::TButton>(this, 76, 256, 60, 24);
    Button4->SetCaption("修改");
    Button4->OnClick = vcl::Method(this, &TEdtBlk::Button4Click);
    Button5 = EdtBlkPlace<vcl::TButton>(this, 142, 256, 60, 24);
    Button5->SetCaption("删除");
    Button5->OnClick = vcl::Method(this, &TEdtBlk::Button5Click);
    Button2 = EdtBlkPlace<vcl::TButton>(this, 284, 256, 60, 24);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    Button2->ModalResult = vcl::mrCancel;
    Button2->SetVisible(false);
    Button1 = EdtBlkPlace<vcl::TButton>(this, 350, 256, 60, 24);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    Button1->OnClick = vcl::Method(this, &TEdtBlk::Button1Click);

    // lineIds_ has room for 1024 ids, and the loop stops there even if more blocks would match.
    for (int i = 0; i < g_BlockCount && lineCount_ < 1024; ++i) {
        const BLOCK& b = g_Blocks[i];
        if (b.type < lowestType || b.type > highestType || !b.inUse || !b.enabled) continue;
        // The identity may fill its field without an ending zero, so it is copied into a buffer
        // one byte longer.
        char identity[sizeof b.identity + 1] = {};
        std::memcpy(identity, b.identity, sizeof b.identity);
        if (b.type == kBlockMarketFile &&
            !EdtBlkListed("ShowAsNormalBlock", "Special_1000,Special_14000", identity))
            continue;
        // A leading '^' is not shown, and the hide list is compared with the shown form: "^ABC" is
        // looked up as "ABC".
        const char* shown = b.title[0] == '^' ? b.title + 1 : b.title;
        if (b.type == kBlockSystem && EdtBlkListed("HideSpecialBlockGroup", "国债板块,主力板块", shown)) continue;
        ListBox1->Items()->Add(shown);
        // The id takes the index of the line just added, which holds as long as the list box keeps
        // insertion order.
        lineIds_[lineCount_++] = b.id;
    }
    if (lineCount_ > 0) ListBox1->SetItemIndex(0);
    const bool editing = mode != 0;
    Button3->SetVisible(editing);
    Button4->SetVisible(editing);
    Button5->SetVisible(editing);
}

void TEdtBlk::Button1Click(vcl::TObject*) {
    const int line = ListBox1->ItemIndex();
    // OK closes the form even with no line selected. chosen records whether chosenId means
    // anything, so an id of 0 is not mistaken for no choice.
    chosen = line >= 0 && line < lineCount_ ? 1 : 0;
    chosenId = chosen ? lineIds_[line] : 0;
    ModalResult = vcl::mrOk;
}

void TEdtBlk::ListBox1DblClick(vcl::TObject* s) {
    // In mode 1 there is nothing to return, so a double click modifies the block. In modes 0 and 2
    // it confirms the choice.
    if (mode == 1) Button4Click(s);
    else Button1Click(s);
}

void TEdtBlk::Button3Click(vcl::TObject*) {
    // Refused only when no block record is free.
    BLOCKGROUP* group = FindUserBlockGroup();
    // A slot is free when the table has not reached kMaxBlocks or when a record in it is no longer
    // in use.
    bool freeSlot = g_BlockCount < kMaxBlocks;
    for (int i = 0; !freeSlot && i < g_BlockCount; ++i) freeSlot = !g_Blocks[i].inUse;
    if (!freeSlot) {
        win::MessageBoxA(Handle(), kBlockLimitText, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        return;
    }
    if (!group) return;
    EdtBlkPtr<TModiBk> d(new TModiBk(this));
    d->LoadBlock(-1);
    {
        // The scope ends with ShowModal, so the modal flags do not cover the steps that follow.
        ModalDialogScope flags;
        d->ShowModal();
    }
    if (!d->okFlag) return;
    // The identity is chosen before the record is taken, so the fresh record's own default
    // identity does not count as in use.
    const std::string identity = NewCustomBlockIdentity();
    BLOCK* b = AllocBlock();
    if (!b) {
        win::MessageBoxA(Handle(), kBlockLimitText, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
        return;
    }
    if (!EdtBlkTakeMembers(*b, *d)) {
        // The record is not yet in the group or the list, so clearing inUse is enough to give it
        // back.
        b->inUse = 0;
        return;
    }
    b->type = d->type;
    b->groupIndex = group->groupIndex;
    // The position is the count before the block is appended: the first block gets 0 and a new one
    // goes last.
    b->position = group->blockCount;
    GbkCopyTruncated(b->identity, sizeof b->identity, identity.c_str());
    if (group->blockCount < kMaxBlocks) group->blockIds[group->blockCount++] = b->id;
    SaveUserBlocks();
    ListBox1->Items()->Add(b->title);
    if (lineCount_ < 1024) lineIds_[lineCount_++] = b->id;
    ListBox1->SetItemIndex(ListBox1->Count() - 1);
    if (BlockEditors().buildUserBlockMenu) BlockEditors().buildUserBlockMenu();
}

void TEdtBlk::Button4Click(vcl::TObject*) {
    const int line = ListBox1->ItemIndex();
    if (line < 0 || line >= lineCount_) return;
    BLOCK* b = FindBlockById(lineIds_[line]);
    if (!b || b->type != kBlockUser) return;
    EdtBlkPtr<TModiBk> d(new TModiBk(this));
    d->LoadBlock(b->id);
    {
        ModalDialogScope flags;
        d->ShowModal();
    }
    if (!d->okFlag) return;
    // The record is changed in place and keeps its id, group and position, so its entries in
    // lineIds_ and in the group stay valid.
    if (!EdtBlkTakeMembers(*b, *d)) return;
    SaveUserBlocks();
    ListBox1->Items()->SetStrings(line, b->title);
    if (BlockEditors().blockChanged) BlockEditors().blockChanged(b->id);
}

void TEdtBlk::Button5Click(vcl::TObject*) {
    const int line = ListBox1->ItemIndex();
    if (line < 0 || line >= lineCount_) return;
    BLOCK* b = FindBlockById(lineIds_[line]);
    if (!b || b->type != kBlockUser) return;
    if (win::MessageBoxA(Handle(), kBlockDeleteAskText, "确认", win::MB_TOPMOST | win::MB_ICONWARNING | win::MB_YESNO) !=
        win::IDYES)
        return;
    // The id is copied before the record is given up, because the group search and the
    // blockDeleted hook still need it.
    const uint16_t id = b->id;
    ListBox1->Items()->Delete(line);
    std::memmove(lineIds_ + line, lineIds_ + line + 1, sizeof(uint16_t) * size_t(lineCount_ - line - 1));
    --lineCount_;
    if (lineCount_ > 0) ListBox1->SetItemIndex(0);
    // From here on the record counts as free, and Button3Click can find it for a new block.
    b->inUse = 0;
    if (BLOCKGROUP* group = FindUserBlockGroup()) {
        for (int i = 0; i < group->blockCount; ++i) {
            if (group->blockIds[i] != id) continue;
            std::memmove(group->blockIds + i, group->blockIds + i + 1, sizeof(uint16_t) * size_t(group->blockCount - i - 1));
            --group->blockCount;
            break;
        }
        SaveUserBlocks();
    }
    if (BlockEditors().buildUserBlockMenu) BlockEditors().buildUserBlockMenu();
    if (BlockEditors().blockDeleted) BlockEditors().blockDeleted(id);
}

// ---- the openers -----------------------------------------------------------------------------

namespace {

int EdtBlkRunChooser(int mode, int lowest, int highest, const char* caption) {
    EdtBlkPtr<TEdtBlk> d(new TEdtBlk(nullptr, mode, lowest, highest));
    // A null or empty caption leaves the one the constructor chose for the mode.
    if (caption && *caption) d->SetCaption(caption);
    int result;
    {
        ModalDialogScope flags;
        result = d->ShowModal();
    }
    // -1 stands for a cancelled dialog and also for OK without a selected line.
    return result == vcl::mrOk && d->chosen ? int(d->chosenId) : -1;
}

}  // namespace

int ChooseBlock(win::HWND, int lowest, int highest, const char* caption) {
    return EdtBlkRunChooser(0, lowest, highest, caption);
}

int ChooseBlockEditing(win::HWND, const char* caption) { return EdtBlkRunChooser(2, 5, 5, caption); }

void EditBlocks(win::HWND) {
    EdtBlkPtr<TEdtBlk> d(new TEdtBlk(nullptr, 1, 5, 5));
    // Locals are destroyed in reverse order, so the modal flags end before the form is freed.
    ModalDialogScope flags;
    d->ShowModal();
}

// The chooser and editor openers work once this has run. The lambdas capture nothing, so they
// depend on no object's lifetime.
void InstallBlockEditors() {
    SetUserBlockChooser([](win::HWND owner) { return ChooseBlock(owner, 5, 5, "选择板块"); });
    ShellDialogs().blockChooser = [](win::HWND owner, const char* caption) { return ChooseBlock(owner, 5, 5, caption); };
    ShellDialogs().blockEditor = [](win::HWND owner) { EditBlocks(owner); };
    ShellDialogs().editingBlockChooser = [](win::HWND owner, const char* caption) {
        return ChooseBlockEditing(owner, caption);
    };
}
