// The block list TEdtBlk ("编辑板块"): as a chooser it returns the block the user picks; in
// its editing modes it also creates, modifies and deletes the user's own blocks (type 5, kept
// in the user group's blocks file) through the member editor TModiBk.
#pragma once

#include <cstdint>
#include <functional>

#include "controls/xplistbox.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

class TEdtBlk : public vcl::TForm {
public:
    // mode 0 choose, 1 edit, 2 edit with choosing; in the editing modes the types are 5 to 5.
    TEdtBlk(vcl::TComponent* owner, int mode, int lowestType, int highestType);
    const char* ClassName() const override { return "TEdtBlk"; }

    void Button1Click(vcl::TObject* Sender);  // 确定
    void Button3Click(vcl::TObject* Sender);  // 新建
    void Button4Click(vcl::TObject* Sender);  // 修改
    void Button5Click(vcl::TObject* Sender);  // 删除
    void ListBox1DblClick(vcl::TObject* Sender);

    int LineCount() const { return lineCount_; }
    uint16_t LineBlock(int i) const { return lineIds_[i]; }

    zqctl::TXPListBox* ListBox1 = nullptr;
    vcl::TButton* Button3 = nullptr;
    vcl::TButton* Button4 = nullptr;
    vcl::TButton* Button5 = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TButton* Button1 = nullptr;

    int32_t mode = 0;
    int32_t lowestType = 5;
    int32_t highestType = 5;
    uint8_t chosen = 0;
    uint16_t chosenId = 0;

private:
    uint16_t lineIds_[1024] = {};
    int lineCount_ = 0;
};

// What the block editors ask of the main window after a change; the shell fills them (none:
// nothing happens there).
struct BlockEditorHooks {
    std::function<void()> buildUserBlockMenu;        // TMFrame::BuildUserBlockMenu
    std::function<void(int blockId)> blockChanged;   // BroadcastToViews code 10 with the id
    std::function<void(int blockId)> blockDeleted;   // WM_USER+1603 with the id to the main window
};
BlockEditorHooks& BlockEditors();

// The chooser (mode 0) over block types lowest..highest with a caption (null: "选择板块"):
// the chosen block id, or -1 when cancelled. Runs modally with the shell's flags set.
int ChooseBlock(win::HWND owner, int lowestType, int highestType, const char* caption);
// The chooser with the editing buttons (mode 2, the user's blocks): 新建, 修改 and 删除 work
// as in the editor and 确定 or a double click returns the selected block id; -1 when
// cancelled or when no line is selected.
int ChooseBlockEditing(win::HWND owner, const char* caption);
// The editor (mode 1), modal with the flags set.
void EditBlocks(win::HWND owner);
// Fills SetUserBlockChooser and the shell's block openers with the functions above.
void InstallBlockEditors();

constexpr const char kBlockLimitText[] = "自定义板块个数达到上限，无法添加。   ";
constexpr const char kBlockDeleteAskText[] = "确实要删除选中的板块吗？  ";
