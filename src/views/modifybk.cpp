/*
 * Runs the dialog that edits one block: the chosen lines on the left, and on the right a tree of
 * blocks whose contracts can be taken over. LoadBlock must run first to fill the left side; the
 * tree selection and the code box then fill the candidates, and the buttons move contracts between
 * the two. Each row of the left list box has one entry in lines_, which points either into
 * members_ or into keptText_, so the two must change together. OK checks the title and leaves the
 * result in title, members_ and keptOut_ with okFlag at 1.
 */
#include "views/modifybk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "marketdata/usermarket.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "public/guardedheap.h"
#include "win/gdi.h"
#include "win/user.h"

// GB2312 sorts its level 1 characters by pinyin, so the characters of one initial form one run of
// codes. Letter L (A is 0) covers the codes from entry L up to but not including entry L + 1,
// which is why 26 letters need 27 entries. No syllable begins with I, U or V: their entry equals
// the next one, which makes the run empty.
const uint16_t PinyinInitialTable[27] = {
    0xB0A1, 0xB0C5, 0xB2C1, 0xB4EE, 0xB6EA, 0xB7A2, 0xB8C1, 0xB9FE, 0xBBF7, 0xBBF7, 0xBFA6, 0xC0AC, 0xC2E8, 0xC4C3,
    0xC5B6, 0xC5BE, 0xC6DA, 0xC8BB, 0xC8F6, 0xCBFA, 0xCDDA, 0xCDDA, 0xCDDA, 0xCEF4, 0xD1B9, 0xD4D1, 0xD7F9,
};

namespace {

constexpr const char kModiBkHiddenGroups[] = "国债板块,主力板块";
constexpr const char kModiBkEmptyText[] = "请先选择商品。  ";
constexpr const char kModiBkDuplicateFormat[] = "板块“%s”已存在，请使用其它的板块名称。  ";

// The parent is passed to the constructor as owner too, so the form's controls are not deleted by
// hand in the destructor.
template <class T>
T* ModiBkPlace(vcl::TWinControl* parent, int left, int top, int width, int height) {
    T* c = new T(parent);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

vcl::TButton* ModiBkButton(vcl::TWinControl* parent, int left, int top, const char* caption) {
    auto* b = ModiBkPlace<vcl::TButton>(parent, left, top, 72, 24);
    b->SetCaption(caption);
    return b;
}

bool ModiBkGroupHidden(const char* name) {
    return ConfigureMgr::GetInstance()->IsInStringList(kSettingIni, "Parameter", "HideSpecialBlockGroup",
                                                       kModiBkHiddenGroups, name, ",", true);
}

// The block title of a line: the contract's name.
std::string ModiBkName(const IDS* ids) {
    // The record's name may fill its field with no closing zero, so it is copied into a zeroed
    // buffer one byte longer.
    char name[sizeof ids->name + 1] = {};
    std::memcpy(name, ids->name, sizeof ids->name);
    return name;
}

// Market and contract number alone decide; members that differ only in categoryIndex or order
// count as the same contract.
bool ModiBkSameContract(const BLKSTKPTR& a, const BLKSTKPTR& b) {
    return a.marketIndex == b.marketIndex && a.contractIndex == b.contractIndex;
}

STKPTR ModiBkStk(const BLKSTKPTR& m) {
    return STKPTR(uint8_t(m.marketIndex), m.categoryIndex, uint16_t(m.contractIndex));
}

}  // namespace

// Builds all controls in code and ends with the tree, whose change handler writes to ListBox2 and
// therefore needs it to exist.
TModiBk::TModiBk(vcl::TComponent* owner) : vcl::TForm(owner) {
    LoadPinyinLevel2();
    okFlag = 0;
    // The form owns these three buffers until its destructor. A null one is tolerated: LoadBlock,
    // AddMember and the two candidate fillers test for it and leave the matching count at 0.
    members_ = static_cast<BLKSTKPTR*>(GuardedAllocBytes(0x68000));
    candidates_ = static_cast<BLKSTKPTR*>(GuardedAllocBytes(0x6B400));
    candidateIds_ = static_cast<IDS*>(GuardedAllocBytes(1858560));

    SetBorderStyle(vcl::bsDialog);
    SetBorderIcons(vcl::TBorderIcons{vcl::biSystemMenu});
    Position = vcl::poScreenCenter;
    SetCaption("编辑板块股");
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetClientWidth(560);
    SetClientHeight(380);

    Label1 = ModiBkPlace<vcl::TLabel>(this, 12, 14, 64, 14);
    Label1->SetCaption("板块名称:");
    Edit1 = ModiBkPlace<zqctl::TXPEdit>(this, 78, 10, 150, 20);
    Edit1->SetMaxLength(15);
    ListBox1 = ModiBkPlace<zqctl::TXPListBox>(this, 12, 38, 216, 300);
    ListBox1->SetMultiSelect(true);
    ListBox1->SetColumns(2);
    // Drawn by the form so that lines which cannot be moved or removed can be shown in grey.
    ListBox1->SetStyle(vcl::lbOwnerDrawFixed);
    ListBox1->Hint = "已选商品";
    ListBox1->OnDrawItem = vcl::Method(this, &TModiBk::ListBox1DrawItem);
    ListBox1->OnDblClick = vcl::Method(this, &TModiBk::Button3Click);

    Button2 = ModiBkButton(this, 238, 60, "添加 <-");
    Button2->OnClick = vcl::Method(this, &TModiBk::Button2Click);
    Button3 = ModiBkButton(this, 238, 92, "删除 ->");
    Button3->OnClick = vcl::Method(this, &TModiBk::Button3Click);
    Button1 = ModiBkButton(this, 238, 136, "全选 <-");
    Button1->OnClick = vcl::Method(this, &TModiBk::Button1Click);
    Button4 = ModiBkButton(this, 238, 168, "全清 ->");
    Button4->OnClick = vcl::Method(this, &TModiBk::Button4Click);
    Button7 = ModiBkButton(this, 238, 212, "上移");
    Button7->OnClick = vcl::Method(this, &TModiBk::Button7Click);
    Button8 = ModiBkButton(this, 238, 244, "下移");
    Button8->OnClick = vcl::Method(this, &TModiBk::Button8Click);

    Label3 = ModiBkPlace<vcl::TLabel>(this, 322, 14, 80, 14);
    Label3->SetCaption("选择板块:");
    XPTreeView1 = ModiBkPlace<zqctl::TXPTreeView>(this, 322, 30, 226, 130);
    XPTreeView1->ReadOnly = true;
    XPTreeView1->SetRowSelect(true);
    XPTreeView1->SetHideSelection(false);
    XPTreeView1->OnChange = vcl::Method(this, &TModiBk::XPTreeView1Change);
    XPTreeView1->OnDblClick = vcl::Method(this, &TModiBk::XPTreeView1DblClick);
    Label4 = ModiBkPlace<vcl::TLabel>(this, 322, 166, 140, 14);
    Label4->SetCaption("选择品种(可多选):");
    ListBox2 = ModiBkPlace<zqctl::TXPListBox>(this, 322, 182, 226, 130);
    ListBox2->SetMultiSelect(true);
    ListBox2->SetColumns(3);
    ListBox2->Hint = "待选商品";
    ListBox2->OnDblClick = vcl::Method(this, &TModiBk::Button2Click);
    Label2 = ModiBkPlace<vcl::TLabel>(this, 322, 320, 64, 14);
    Label2->SetCaption("商品代码:");
    Edit2 = ModiBkPlace<zqctl::TXPEdit>(this, 390, 316, 158, 20);
    Edit2->SetMaxLength(6);
    Edit2->Hint = "键入代码";
    Edit2->OnChange = vcl::Method(this, &TModiBk::Edit2Change);
    Edit2->OnKeyDown = vcl::Method(this, &TModiBk::Edit2KeyDown);

    Button5 = ModiBkButton(this, 390, 348, "确定");
    Button5->SetDefault(true);
    Button5->OnClick = vcl::Method(this, &TModiBk::Button5Click);
    Button6 = ModiBkButton(this, 476, 348, "取消");
    Button6->Cancel = true;
    // Cancel closes through ModalResult alone, so okFlag keeps the 0 set at the start of the
    // constructor.
    Button6->ModalResult = vcl::mrCancel;
    SetActiveControl(Edit2);

    BuildTree();
}

TModiBk::~TModiBk() {
    if (members_) GuardedFree(members_);
    if (candidates_) GuardedFree(candidates_);
    if (candidateIds_) GuardedFree(candidateIds_);
}

// Reads, for each letter, up to 16 double-byte characters that count as having that initial. This
// serves level 2 characters, which GB2312 orders by radical, so that no run of codes in
// PinyinInitialTable can cover them.
void TModiBk::LoadPinyinLevel2() {
    std::memset(level2_, 0, sizeof level2_);
    std::memset(level2Count_, 0, sizeof level2Count_);
    level2Present_ = false;
    for (int letter = 0; letter < 26; ++letter) {
        const char key[2] = {char('A' + letter), 0};
        std::string text = ConfigureMgr::GetInstance()->GetString(kSettingIni, "PYLEVEL2", key, "");
        if (text.size() > 511) text.resize(511);
        // Pairs are taken at even offsets, so the setting is expected to hold double-byte
        // characters with nothing between them. An odd last byte is ignored, and a pair with a
        // byte below 160 is passed over without using up one of the 16 places.
        for (size_t i = 0; i + 1 < text.size() && level2Count_[letter] < 16; i += 2) {
            const auto a = uint8_t(text[i]), b = uint8_t(text[i + 1]);
            if (a < 160 || b < 160) continue;
            level2_[letter][2 * level2Count_[letter]] = char(a);
            level2_[letter][2 * level2Count_[letter] + 1] = char(b);
            ++level2Count_[letter];
            level2Present_ = true;
        }
    }
}

// ---- the block and its lines ------------------------------------------------------------------

void TModiBk::LoadBlock(int id) {
    memberCount_ = 0;
    lines_.clear();
    keptText_.clear();
    ListBox1->Clear();
    // A negative id asks for a new block. An id that finds no block is treated the same way and
    // gives an empty user block with the default title.
    const BLOCK* b = id >= 0 ? FindBlockById(uint16_t(id)) : nullptr;
    if (!b) {
        blockId = g_BlockCount;
        Edit1->SetText("新板块");
        GbkCopyTruncated(title, sizeof title, "新板块");
        type = kBlockUser;
        return;
    }
    blockId = id;
    Edit1->SetText(b->title);
    GbkCopyTruncated(title, sizeof title, b->title);
    type = b->type;
    size_t kept = 0;
    // The count is capped by the buffer, and is 0 without a buffer; kept lines are still loaded
    // then.
    const int n = members_ ? std::min<int>(b->memberCount, kModiBkMemberCapacity) : 0;
    // Adds the kept lines whose slot is at most the given member position, so that they stand
    // before that member. It relies on keptMembers being in ascending slot order, because it stops
    // at the first larger slot. With two members and kept slots 0 and 2, the rows become kept,
    // member, member, kept.
    auto keptUpTo = [&](int slot) {
        while (kept < b->keptMembers.size() && b->keptMembers[kept].slot <= slot) {
            keptText_.push_back(b->keptMembers[kept].text);
            lines_.push_back(Line{true, int(keptText_.size()) - 1});
            ListBox1->Items()->Add(keptText_.back());
            ++kept;
        }
    };
    for (int i = 0; i < n; ++i) {
        keptUpTo(i);
        // The member and its line are stored before the row is added, because MemberText reads
        // both.
        members_[memberCount_] = b->members[i];
        lines_.push_back(Line{false, memberCount_});
        ++memberCount_;
        ListBox1->Items()->Add(MemberText(int(lines_.size()) - 1));
    }
    // Whatever is still left has a slot behind the last loaded member and goes to the end.
    keptUpTo(0x7FFFFFFF);
}

std::string TModiBk::MemberText(int line) const {
    const Line& l = lines_[size_t(line)];
    if (l.kept) return keptText_[size_t(l.index)];
    const BLKSTKPTR& m = members_[l.index];
    if (const IDS* ids = GetNameRecord(ModiBkStk(m))) return ModiBkName(ids);
    // A member whose contract is gone: its market and contract number as stored.
    const TMarketData* market = FindMarket(m.marketIndex);
    char text[48];
    std::snprintf(text, sizeof text, "%s #%u", market ? market->marketInfo.shortName : "?", unsigned(m.contractIndex));
    return text;
}

// A fixed line is a kept text or a member whose contract no longer resolves. An index outside the
// list counts as fixed too, which makes RemoveMember do nothing for it.
bool TModiBk::LineIsFixed(int line) const {
    if (line < 0 || line >= int(lines_.size())) return true;
    const Line& l = lines_[size_t(line)];
    return l.kept || !GetNameRecord(ModiBkStk(members_[l.index]));
}

void TModiBk::ListBox1DrawItem(vcl::TWinControl*, int index, vcl::TRect rect, vcl::TOwnerDrawState state) {
    vcl::TCanvas* canvas = ListBox1->Canvas();
    const bool selected = state.Contains(vcl::odSelected);
    win::HDC dc = canvas->Handle();
    win::RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
    win::HBRUSH brush = win::CreateSolidBrush(selected ? win::GetSysColor(win::COLOR_HIGHLIGHT) : 0xFFFFFF);
    win::FillRect(dc, &r, brush);
    win::DeleteObject(brush);
    // The background is already painted here, so a row without an entry in lines_ is left blank
    // instead of showing old pixels.
    if (index < 0 || index >= int(lines_.size())) return;
    win::SetBkMode(dc, win::TRANSPARENT);
    // Grey wins over the highlight colour, so a fixed line stays recognisable while it is
    // selected.
    win::SetTextColor(dc, LineIsFixed(index) ? 0x808080 : selected ? win::GetSysColor(win::COLOR_HIGHLIGHTTEXT) : 0);
    const std::string text = MemberText(index);
    win::TextOutA(dc, rect.Left + 2, rect.Top, text.c_str(), int(text.size()));
}

// Appends one contract, and returns false without changing anything if the buffer is full, the
// contract is already in the block or its name record is missing. Callers ignore the result, so
// adding a duplicate is simply a no-op.
bool TModiBk::AddMember(const BLKSTKPTR& m) {
    if (!members_ || memberCount_ >= kModiBkMemberCapacity) return false;
    for (int i = 0; i < memberCount_; ++i)
        if (ModiBkSameContract(members_[i], m)) return false;
    const IDS* ids = GetNameRecord(ModiBkStk(m));
    if (!ids) return false;
    members_[memberCount_] = m;
    lines_.push_back(Line{false, memberCount_});
    ++memberCount_;
    ListBox1->Items()->Add(ModiBkName(ids));
    return true;
}

// Closes the gap in members_ and lowers the indexes behind it. Removing member 1 of A, B, C moves
// C to place 1, and the line that held index 2 now holds 1. Line order and member order therefore
// stay the same, which Button5Click needs.
void TModiBk::RemoveMember(int line) {
    if (LineIsFixed(line)) return;
    const int k = lines_[size_t(line)].index;
    std::memmove(members_ + k, members_ + k + 1, sizeof(BLKSTKPTR) * size_t(memberCount_ - k - 1));
    --memberCount_;
    lines_.erase(lines_.begin() + line);
    for (Line& l : lines_)
        if (!l.kept && l.index > k) --l.index;
    // The row goes last, so for a moment the list box has one row more than lines_; the range
    // check in ListBox1DrawItem covers a repaint in between.
    ListBox1->Items()->Delete(line);
}

// Exchanges the contracts and leaves the entries of lines_ alone, so member indexes keep rising
// from top to bottom. Both lines must be members: for a kept line the index would point into
// keptText_.
void TModiBk::SwapMemberLines(int a, int b) {
    const int ma = lines_[size_t(a)].index, mb = lines_[size_t(b)].index;
    std::swap(members_[ma], members_[mb]);
    // Both states are read before the rows are rewritten and then set crosswise, so the selection
    // travels with the contract.
    const bool sa = ListBox1->Selected(a), sb = ListBox1->Selected(b);
    ListBox1->Items()->SetStrings(a, MemberText(a));
    ListBox1->Items()->SetStrings(b, MemberText(b));
    ListBox1->SetSelected(a, sb);
    ListBox1->SetSelected(b, sa);
}

// Moves each selected line one place past its unselected neighbour, jumping over fixed lines.
// Because the pass starts at the end being moved towards, a group stays together: with B and C
// selected, A B C turns into B A C and then B C A. A group already at that end stays put, as its
// neighbour is selected or absent.
void TModiBk::MoveLines(bool up) {
    // Only the lines of resolving members move; the others keep their places.
    std::vector<int> movable;
    for (int i = 0; i < int(lines_.size()); ++i)
        if (!LineIsFixed(i)) movable.push_back(i);
    const int n = int(movable.size());
    if (up) {
        for (int j = 1; j < n; ++j)
            if (ListBox1->Selected(movable[size_t(j)]) && !ListBox1->Selected(movable[size_t(j - 1)]))
                SwapMemberLines(movable[size_t(j)], movable[size_t(j - 1)]);
    } else {
        for (int j = n - 2; j >= 0; --j)
            if (ListBox1->Selected(movable[size_t(j)]) && !ListBox1->Selected(movable[size_t(j + 1)]))
                SwapMemberLines(movable[size_t(j)], movable[size_t(j + 1)]);
    }
    ListBox1->Invalidate();
}

// ---- the tree and the candidates ---------------------------------------------------------------

namespace {
// Copies one user market node and its children into the tree. The hidden test comes first and
// returns, so everything below a hidden node is left out as well. Branches carry no block; leaves
// and references carry the one found by their identity.
void ModiBkAddUserMarketNode(vcl::TTreeNodes* items, vcl::TTreeNode* parent, CUserMarketBaseNode* node) {
    if (!node || dynamic_cast<CUserMarketHiddenNode*>(node)) return;
    if (auto* branch = dynamic_cast<CUserMarketBranchNode*>(node)) {
        vcl::TTreeNode* t = items->AddChildObject(parent, branch->menuName, nullptr);
        for (CUserMarketBaseNode* child : branch->children) ModiBkAddUserMarketNode(items, t, child);
    } else if (auto* leaf = dynamic_cast<CUserMarketLeafNode*>(node)) {
        items->AddChildObject(parent, leaf->menuName, FindBlockByIdentity(leaf->identity.c_str()));
    } else if (auto* ref = dynamic_cast<CUserMarketBlockRefNode*>(node)) {
        items->AddChildObject(parent, ref->menuName, FindBlockByIdentity(ref->identity.c_str()));
    }
}
}  // namespace

void TModiBk::BuildTree() {
    vcl::TTreeNodes* items = XPTreeView1->Items();
    items->Clear();
    for (CUserMarketBaseNode* node : CUserMarketMgr::GetInstance()->GetNodes()) ModiBkAddUserMarketNode(items, nullptr, node);
    // One pass for each kind puts the groups in the order 2, 1, 4, whatever their order in
    // g_BlockGroups; groups of other kinds do not appear.
    for (int kind : {2, 1, 4}) {
        for (int g = 0; g < g_BlockGroupCount; ++g) {
            const BLOCKGROUP& group = g_BlockGroups[g];
            if (group.kind != kind) continue;
            char name[sizeof group.name + 1] = {};
            std::memcpy(name, group.name, sizeof group.name);
            if (ModiBkGroupHidden(name)) continue;
            vcl::TTreeNode* top = items->AddChildObject(nullptr, name, nullptr);
            for (int i = 0; i < group.blockCount; ++i) {
                BLOCK* b = FindBlockById(group.blockIds[i]);
                if (!b || !b->inUse || b->title[0] == '^') continue;
                // The node holds a plain pointer to the block, not a copy, so the block must stay
                // where it is while the dialog is open.
                items->AddChildObject(top, b->title, b);
            }
        }
    }
}

// Gives null both when nothing is selected and when the selected node is a heading, so callers
// need only one test.
BLOCK* TModiBk::SelectedBlock() {
    vcl::TTreeNode* n = XPTreeView1->Selected();
    return n ? static_cast<BLOCK*>(n->Data) : nullptr;
}

void TModiBk::AddCandidateLine(int c) {
    char name[sizeof candidateIds_[c].name + 1] = {};
    std::memcpy(name, candidateIds_[c].name, sizeof candidateIds_[c].name);
    ListBox2->Items()->Add(name);
}

// Lists every member of the selected block that still resolves. Row i of ListBox2, candidates_[i]
// and candidateIds_[i] belong together; skipped members take up no index, and the add buttons
// depend on this.
void TModiBk::ShowNodeMembers() {
    ListBox2->Clear();
    candidateCount_ = 0;
    const BLOCK* b = SelectedBlock();
    if (!b || !b->members || !candidates_ || !candidateIds_) return;
    for (int i = 0; i < b->memberCount && candidateCount_ < kModiBkCandidateCapacity; ++i) {
        const IDS* ids = GetNameRecord(ModiBkStk(b->members[i]));
        if (!ids) continue;
        candidates_[candidateCount_] = b->members[i];
        candidateIds_[candidateCount_] = *ids;
        AddCandidateLine(candidateCount_);
        ++candidateCount_;
    }
    // With the first row selected, the add button works at once without a click in the list.
    if (ListBox2->Count() > 0) ListBox2->SetSelected(0, true);
}

void TModiBk::XPTreeView1Change(vcl::TObject*, vcl::TTreeNode*) { ShowNodeMembers(); }

void TModiBk::XPTreeView1DblClick(vcl::TObject*) {
    vcl::TTreeNode* n = XPTreeView1->Selected();
    // Only an expanded heading with children is handled; a node that carries a block is left
    // alone.
    if (!n || n->Data || !n->HasChildren() || !n->Expanded()) return;
    if (vcl::TTreeNode* child = n->getFirstChild()) XPTreeView1->SetSelected(child);
}

// Tells whether the typed initials match consecutive characters anywhere in the name, with '.'
// standing for any one character. For 黄金 (BBC6, BDF0) the text "hj" matches, as BBC6 lies in the
// run of H and BDF0 in that of J; "j" alone matches at the second character.
bool TModiBk::MatchPinyinInitials(const char* name, const char* text, int n) const {
    if (!name || !*name || !text || n <= 0) return false;
    bool letter = false;
    for (int i = 0; i < n; ++i) {
        const auto c = uint8_t(text[i]);
        if (c >= 128) return false;
        letter = letter || IsAsciiLetter(c);
    }
    // Text without a single letter is refused, so digits or dots alone never match by this route.
    if (!letter) return false;
    // One cell for each compared character: both bytes of a double-byte one, or an upper-case
    // letter or digit with 0 behind it. Other single bytes, such as spaces and punctuation, get no
    // cell, so typed letters match across them. Characters beyond the 21st are not compared.
    uint8_t cells[21][2] = {};
    int count = 0;
    for (size_t i = 0; name[i] && count < 21;) {
        const auto c = uint8_t(name[i]);
        if (c >= 160) {
            if (!name[i + 1]) break;
            cells[count][0] = c;
            cells[count][1] = uint8_t(name[i + 1]);
            ++count;
            i += 2;
        } else {
            if (IsAsciiLetter(c) || (c >= '0' && c <= '9')) {
                cells[count][0] = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
                cells[count][1] = 0;
                ++count;
            }
            ++i;
        }
    }
    for (int k = 0; k + n <= count; ++k) {
        bool all = true;
        for (int i = 0; i < n && all; ++i) {
            const auto t = uint8_t(text[i]);
            const uint8_t* cell = cells[k + i];
            if (t == '.') continue;
            const uint8_t upper = uint8_t(t >= 'a' && t <= 'z' ? t - 32 : t);
            if (IsAsciiLetter(t) && cell[0] >= 160) {
                const int L = upper - 'A';
                const uint16_t code = uint16_t(cell[0] << 8 | cell[1]);
                // A character hits through its level 1 run, as the full-width capital of the
                // letter (A3C1 is A), or through the list read from the settings.
                bool hit = code >= PinyinInitialTable[L] && code < PinyinInitialTable[L + 1];
                hit = hit || (cell[0] == 0xA3 && cell[1] == 0xC1 + L);
                for (int e = 0; !hit && level2Present_ && e < level2Count_[L]; ++e)
                    hit = uint8_t(level2_[L][2 * e]) == cell[0] && uint8_t(level2_[L][2 * e + 1]) == cell[1];
                all = hit;
            } else {
                // Here a digit was typed or the cell is a single byte. A digit never equals a
                // double-byte cell, whose first byte is at least 160.
                all = upper == cell[0];
            }
        }
        if (all) return true;
    }
    return false;
}

// Searches the selected block only, not all contracts, and fills the candidate arrays without
// touching ListBox2; Edit2Change adds the rows. Codes and names must begin with the text, ignoring
// case, while initials may match further inside the name.
void TModiBk::FilterCandidates(const char* text) {
    candidateCount_ = 0;
    const BLOCK* b = SelectedBlock();
    if (!b || !b->members || !candidates_ || !candidateIds_) return;
    const int n = int(std::strlen(text));
    for (int i = 0; i < b->memberCount && candidateCount_ < kModiBkCandidateCapacity; ++i) {
        const STKPTR c = ModiBkStk(b->members[i]);
        const IDS* ids = GetNameRecord(c);
        if (!ids) continue;
        char code[sizeof ids->code + 1] = {}, name[sizeof ids->name + 1] = {};
        std::memcpy(code, ids->code, sizeof ids->code);
        std::memcpy(name, ids->name, sizeof ids->name);
        bool hit = StartsWithNoCase(code, text) || StartsWithNoCase(name, text);
        if (!hit) {
            const EXTNAME* ext = GetExtNameRecord(c);
            // sizeof does not evaluate its operand, so this line is valid even when ext is null.
            char extCode[sizeof ext->code + 1] = {};
            if (ext) std::memcpy(extCode, ext->code, sizeof ext->code);
            hit = (ext && StartsWithNoCase(extCode, text)) || MatchPinyinInitials(name, text, n);
        }
        if (!hit) continue;
        candidates_[candidateCount_] = b->members[i];
        candidateIds_[candidateCount_] = *ids;
        ++candidateCount_;
    }
}

void TModiBk::Edit2Change(vcl::TObject*) {
    std::string text = Edit2->Text();
    if (text.size() > 7) text.resize(7);
    ListBox2->Clear();
    // Clearing the code box brings back the full member list of the selected node.
    if (text.empty()) {
        ShowNodeMembers();
        return;
    }
    FilterCandidates(text.c_str());
    if (candidateCount_ > 0) {
        for (int i = 0; i < candidateCount_; ++i) AddCandidateLine(i);
        // As for a chosen node, the first candidate is selected, so that "添加 <-" takes it.
        ListBox2->SetSelected(0, true);
    } else if (Edit2->CanFocus()) {
        Edit2->SetFocus();
    }
}

void TModiBk::Edit2KeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    // Enter adds a contract only when the search has narrowed to exactly one, so that no choice is
    // made for the user.
    if (key != win::VK_RETURN || ListBox2->Count() != 1 || candidateCount_ < 1) return;
    // This must come before the text is cleared: the change event then refills candidates_ and
    // would replace the entry being added.
    AddMember(candidates_[0]);
    Edit2->SetText("");
    key = 0;
}

// ---- the buttons -------------------------------------------------------------------------------

void TModiBk::Button2Click(vcl::TObject*) {
    for (int i = 0; i < ListBox2->Count() && i < candidateCount_; ++i) {
        if (!ListBox2->Selected(i)) continue;
        AddMember(candidates_[i]);
        // The row is deselected even if AddMember refused it, so a second click does not try it
        // again.
        ListBox2->SetSelected(i, false);
    }
}

void TModiBk::Button1Click(vcl::TObject*) {
    for (int i = 0; i < ListBox2->Count() && i < candidateCount_; ++i) AddMember(candidates_[i]);
}

void TModiBk::Button3Click(vcl::TObject*) {
    // Runs from the bottom up, because removing a line shifts only the rows below it, which have
    // already been visited.
    for (int i = ListBox1->Count() - 1; i >= 0; --i)
        if (ListBox1->Selected(i)) RemoveMember(i);
}

void TModiBk::Button4Click(vcl::TObject*) {
    // Every member that resolves goes; the kept lines stay.
    for (int i = ListBox1->Count() - 1; i >= 0; --i) RemoveMember(i);
}

void TModiBk::Button7Click(vcl::TObject*) { MoveLines(true); }
void TModiBk::Button8Click(vcl::TObject*) { MoveLines(false); }

void TModiBk::Button5Click(vcl::TObject*) {
    // Kept lines count as content here, so a block that holds nothing else can still be confirmed.
    if (ListBox1->Count() == 0) {
        win::MessageBoxA(Handle(), kModiBkEmptyText, "警告", win::MB_TOPMOST | win::MB_ICONWARNING);
        return;
    }
    // The title is cut to its stored size first, so the comparison below sees the form that will
    // be kept.
    GbkCopyTruncated(title, sizeof title, Edit1->Text().c_str());
    // Members stand in members_ in the order of their rows, so the position in the array is the
    // order shown.
    for (int i = 0; i < memberCount_; ++i) members_[i].order = uint16_t(i);
    for (int i = 0; i < g_BlockCount; ++i) {
        const BLOCK& b = g_Blocks[i];
        // The block being edited is skipped so that it can keep its own title. Among the others
        // case is ignored: "Abc" is refused if "ABC" exists.
        if (!b.inUse || int(b.id) == blockId) continue;
        if (strcasecmp(b.title, title) != 0) continue;
        char text[160];
        std::snprintf(text, sizeof text, kModiBkDuplicateFormat, title);
        win::MessageBoxA(Handle(), text, "警告", win::MB_TOPMOST | win::MB_ICONWARNING);
        return;
    }
    // The kept lines with the number of members before each.
    keptOut_.clear();
    // Rows kept, member, member, kept give the slots 0 and 2, from which LoadBlock rebuilds the
    // same order.
    int before = 0;
    for (const Line& l : lines_) {
        if (l.kept) keptOut_.push_back(KeptBlockMember{uint16_t(before), keptText_[size_t(l.index)]});
        else ++before;
    }
    // Reached only after both checks have passed; a refused OK returns earlier and leaves the
    // dialog open.
    okFlag = 1;
    ModalResult = vcl::mrOk;
}
