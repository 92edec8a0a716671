// The user block's member editor TModiBk ("编辑板块股"): the block's name and its ordered
// member contracts, picked from a tree of markets and blocks with a code and pinyin
// type-ahead. Members whose contract does not resolve (kept lines of the block file, or
// members whose contract is gone) keep their place, are listed greyed by their stored code,
// are left alone by remove and the moves, and are handed back so that they are saved again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "controls/xpedit.h"
#include "controls/xplistbox.h"
#include "controls/xptreeview.h"
#include "marketdata/blocks.h"
#include "marketdata/market.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"

constexpr int kModiBkMemberCapacity = 32768;
constexpr int kModiBkCandidateCapacity = 33792;

// First GBK code of each letter A..Z and the end; letter L covers table[L] <= c < table[L+1].
extern const uint16_t PinyinInitialTable[27];

class TModiBk : public vcl::TForm {
public:
    explicit TModiBk(vcl::TComponent* owner);
    ~TModiBk() override;
    const char* ClassName() const override { return "TModiBk"; }

    // -1: a new block ("新板块", type 5, no members).
    void LoadBlock(int blockId);
    void LoadPinyinLevel2();
    void BuildTree();

    // Handlers.
    void Button1Click(vcl::TObject* Sender);  // 全选 <-
    void Button2Click(vcl::TObject* Sender);  // 添加 <-
    void Button3Click(vcl::TObject* Sender);  // 删除 ->
    void Button4Click(vcl::TObject* Sender);  // 全清 ->
    void Button5Click(vcl::TObject* Sender);  // 确定
    void Button7Click(vcl::TObject* Sender);  // 上移
    void Button8Click(vcl::TObject* Sender);  // 下移
    void XPTreeView1Change(vcl::TObject* Sender, vcl::TTreeNode* Node);
    void XPTreeView1DblClick(vcl::TObject* Sender);
    void Edit2Change(vcl::TObject* Sender);
    void Edit2KeyDown(vcl::TObject* Sender, win::WORD& Key, vcl::TShiftState Shift);

    bool AddMember(const BLKSTKPTR& member);
    void RemoveMember(int line);
    void FilterCandidates(const char* text);
    bool MatchPinyinInitials(const char* name, const char* text, int n) const;

    // What the caller reads after OK.
    uint8_t okFlag = 0;
    int32_t blockId = -1;
    char title[16] = {};
    uint8_t type = kBlockUser;
    int MemberCount() const { return memberCount_; }
    const BLKSTKPTR* Members() const { return members_; }
    // The members that do not resolve to a kept line, with their places among the members.
    const std::vector<KeptBlockMember>& KeptMembers() const { return keptOut_; }
    int CandidateCount() const { return candidateCount_; }
    const BLKSTKPTR& Candidate(int i) const { return candidates_[i]; }
    bool LineIsFixed(int line) const;
    int LineCount() const { return int(lines_.size()); }

    vcl::TLabel* Label1 = nullptr;
    zqctl::TXPEdit* Edit1 = nullptr;
    zqctl::TXPListBox* ListBox1 = nullptr;
    vcl::TButton* Button2 = nullptr;
    vcl::TButton* Button3 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button4 = nullptr;
    vcl::TButton* Button7 = nullptr;
    vcl::TButton* Button8 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    zqctl::TXPTreeView* XPTreeView1 = nullptr;
    vcl::TLabel* Label4 = nullptr;
    zqctl::TXPListBox* ListBox2 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    zqctl::TXPEdit* Edit2 = nullptr;
    vcl::TButton* Button5 = nullptr;
    vcl::TButton* Button6 = nullptr;

private:
    // One line of ListBox1: a member of the buffer, or a kept line of the block file.
    struct Line {
        bool kept;
        int index;  // member index, or index into keptText_
    };
    void ListBox1DrawItem(vcl::TWinControl* Control, int Index, vcl::TRect Rect, vcl::TOwnerDrawState State);
    void ShowNodeMembers();
    void AddCandidateLine(int candidate);
    std::string MemberText(int line) const;
    void MoveLines(bool up);
    void SwapMemberLines(int lineA, int lineB);
    BLOCK* SelectedBlock();

    BLKSTKPTR* members_ = nullptr;
    int memberCount_ = 0;
    BLKSTKPTR* candidates_ = nullptr;
    IDS* candidateIds_ = nullptr;
    int candidateCount_ = 0;
    std::vector<Line> lines_;
    std::vector<std::string> keptText_;
    std::vector<KeptBlockMember> keptOut_;
    char level2_[26][32] = {};
    uint8_t level2Count_[26] = {};
    bool level2Present_ = false;
};
