// The K-line chart's menus: the choice of the menu under a right click, the chart menu's
// indicator groups, the indicator commands (parameters, formula, delete, manager), the drawn
// line menu and the drawing-tools item; and the binding of the chart's handlers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "charts/dataready.h"
#include "charts/view/chartmain.h"
#include "charts/view/techfm.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/hotkey.h"
#include "public/utildata.h"
#include "trend/linedialogs.h"
#include "trend/tline.h"
#include "views/mvmain.h"
#include "views/pagemsgs.h"
#include "win/user.h"
#include "win/user_input.h"
#include "win/user_win.h"

// The name of the last edited formula while the main window hands its notice on.
char CurrentFormulaName[16] = {};

namespace {

// Null never matches, so F1Click can pass a description it has not checked.
bool TmNameIs(const char* a, const char* b) { return a && b && GbkEqualsNoCase(a, b); }

// Appends at the end of the parent, so the order of calls is the order in the menu. Without a
// click handler the item is a heading for a submenu or, with the caption "-", a separator.
vcl::TMenuItem* TmItem(vcl::TComponent* owner, vcl::TMenuItem* parent, const char* caption,
                       std::function<void(vcl::TObject*)> click = nullptr) {
    auto* i = new vcl::TMenuItem(owner);
    i->SetCaption(caption);
    if (click) i->OnClick = std::move(click);
    parent->Add(i);
    return i;
}

int TmBox(win::HWND owner, const char* text, const char* caption, win::UINT flags) {
    // The scope object has to live until the box closes, so it is a named local and not a
    // temporary.
    ModalDialogFlags scope;
    return win::MessageBoxA(owner, text, caption, flags | win::MB_TOPMOST);
}

}  // namespace

// ---- binding ---------------------------------------------------------------------------------------------

void TTechForm::BindInteraction() {
    // The form sees keys before the focused control does, so its key handlers also work while the
    // bar table has the focus.
    KeyPreview = true;
    // The bar table; a view made with its flag shows it in place of the chart.
    MakeBarTable();
    if (viewAttr.viewFlags & 0x02) {
        // One row more than there are bars, but at least two: 0 bars give 2 rows, 100 bars give
        // 101.
        const int rows = BarCount + 1 < 2 ? 2 : BarCount + 1;
        if (DrawGrid1->RowCount() != rows) DrawGrid1->SetRowCount(rows);
        // The jump to the last row happens only when the table is first shown, so a later call
        // keeps the user's row. CanFocus is asked first because the VCL raises an exception when
        // focus goes to a control that cannot take it.
        if (!DrawGrid1->Visible()) {
            DrawGrid1->SetVisible(true);
            DrawGrid1->SetRow(DrawGrid1->RowCount() - 1);
            if (DrawGrid1->CanFocus()) DrawGrid1->SetFocus();
        }
    }
    OnKeyDown = vcl::Method(this, &TTechForm::FormKeyDown);
    OnKeyUp = vcl::Method(this, &TTechForm::FormKeyUp);
    OnMouseDown = vcl::Method(this, &TTechForm::FormMouseDown);
    OnMouseUp = vcl::Method(this, &TTechForm::FormMouseUp);
    OnDeactivate = vcl::Method(this, &TTechForm::FormDeactivate);
    OnContextPopup = [this](vcl::TObject*, vcl::TPoint p, bool& handled) {
        handled = true;
        FormContextPopup(p.x, p.y);
    };
    // What stands above may run again on each call; what follows adds menu items, and a second
    // pass would add them twice.
    if (interactionBound_) return;
    interactionBound_ = true;
    // The index into PeriodItems is the period tag itself, 1 to 14; a period without an item is
    // skipped.
    for (int tag = 1; tag <= 14; ++tag)
        if (PeriodItems[tag]) PeriodItems[tag]->OnClick = vcl::Method(this, &TTechForm::N12Click);
    for (vcl::TMenuItem* i : {N25, N27, N28}) i->OnClick = vcl::Method(this, &TTechForm::N25Click);
    for (vcl::TMenuItem* i : {V1, P1, L1}) i->OnClick = vcl::Method(this, &TTechForm::V1Click);
    N37->OnClick = vcl::Method(this, &TTechForm::N37Click);
    N39->OnClick = vcl::Method(this, &TTechForm::N39Click);
    N36->OnClick = [this](vcl::TObject*) { N39->SetChecked(ReverseSub); };
    if (NProperty) NProperty->OnClick = vcl::Method(this, &TTechForm::NPropertyClick);
    // The indicator commands of 技术分析.
    EraseIdx = TmItem(this, Nanaly, "删除指标(&D)", vcl::Method(this, &TTechForm::EraseIdxClick));
    N3K = TmItem(this, Nanaly, "指标参数(&P)", vcl::Method(this, &TTechForm::N3Click));
    R3 = TmItem(this, Nanaly, "参考线(&R)", vcl::Method(this, &TTechForm::R3Click));
    N30 = TmItem(this, Nanaly, "指标管理      Ctrl+F", vcl::Method(this, &TTechForm::N30Click));
    // This separator is also a marker: PopupMenu1Popup deletes whatever follows it in Nanaly and
    // builds the indicator groups there. An item that is to stay must be added before it.
    N15 = TmItem(this, Nanaly, "-");
    if (N3) N3->SetVisible(false);
    NLine = new vcl::TMenuItem(this);
    NLine->SetCaption("画线工具      Alt+F12");
    NLine->OnClick = vcl::Method(this, &TTechForm::NLineClick);
    N29 = new vcl::TMenuItem(this);
    N29->SetCaption("商品叠加      Ctrl+O");
    N29->OnClick = vcl::Method(this, &TTechForm::N29Click);
    PopupMenu1->Items()->Insert(0, N29);
    N20 = new vcl::TMenuItem(this);
    N20->SetCaption("套利分析      Ctrl+T");
    N20->OnClick = vcl::Method(this, &TTechForm::N20Click);
    PopupMenu1->Items()->Insert(1, N20);
    // Called once N29, N20, N30 and NLine exist, since it passes over null items. It replaces the
    // key names written into the captions above with those of the hot key table.
    UpdateMenuCaptions();
    NZoneStat = new vcl::TMenuItem(this);
    NZoneStat->SetCaption("区间统计(&Q)");
    NZoneStat->OnClick = vcl::Method(this, &TTechForm::NZoneStatClick);
    // The positions count the two items already put in front. The menu now begins N29, N20 and its
    // former first item, so index 3 comes right after that one, and NLine follows at 4. Changing
    // the order of these inserts changes the menu.
    PopupMenu1->Items()->Insert(3, NZoneStat);
    PopupMenu1->Items()->Insert(4, NLine);
    R1->Tag = 0;
    R2->Tag = 1;
    R1->OnClick = R2->OnClick = vcl::Method(this, &TTechForm::R1Click);
    {
        vcl::TMenuItem* layout[6] = {N7, N8, N9, N10, N18, N19};
        for (int i = 0; i < 6; ++i)
            if (layout[i]) {
                // Tags run from 1 to 6 in the order of the array, and a missing item does not
                // shift those after it.
                layout[i]->Tag = i + 1;
                layout[i]->OnClick = vcl::Method(this, &TTechForm::N7Click);
            }
    }
    auto prevPopup = PopupMenu1->OnPopup;
    PopupMenu1->OnPopup = vcl::Method(this, &TTechForm::PopupMenu1Popup);
    // The selected indicator's menu and the drawn line's menu.
    vcl::TMenuItem* m2 = PopupMenu2->Items();
    // The items are taken by position, so their order in the menu resource decides which command
    // each one runs.
    if (m2->Count() >= 3) {
        m2->Items(0)->OnClick = vcl::Method(this, &TTechForm::EraseIdxClick);
        m2->Items(1)->OnClick = vcl::Method(this, &TTechForm::N3Click);
        m2->Items(2)->OnClick = vcl::Method(this, &TTechForm::F1Click);
    }
    vcl::TMenuItem* dm = DelPopMenu->Items();
    if (dm->Count() >= 3) {
        DelLine = dm->Items(0);
        // -1 stands for no figure. FormContextPopup puts the index of the clicked figure here
        // before it opens the menu, and DelLineClick and N35Click do nothing for a negative one.
        DelLine->Tag = -1;
        DelLine->OnClick = vcl::Method(this, &TTechForm::DelLineClick);
        dm->Items(1)->OnClick = vcl::Method(this, &TTechForm::A1Click);
        N35 = dm->Items(2);
        N35->OnClick = vcl::Method(this, &TTechForm::N35Click);
    }
    (void)prevPopup;
}

// ---- captions with the hot keys -------------------------------------------------------------------------

void TTechForm::UpdateMenuCaptions() {
    // Commands count from 1 and the table from 0, so command 67 reads HotKeyTable[66]. A number
    // out of range leaves the key text empty. Null items are passed over, so this may run before
    // the whole menu is built.
    auto caption = [](vcl::TMenuItem* item, const char* format, int command) {
        if (!item) return;
        char key[kHotKeyTextMax + 8] = {};
        if (command >= 1 && command <= kHotKeyCount) FormatHotkeyCaption(&HotKeyTable[command - 1], key);
        char out[128];
        std::snprintf(out, sizeof out, format, key);
        item->SetCaption(out);
    };
    caption(N29, "商品叠加      %s", 67);
    caption(N20, "套利分析      %s", 68);
    caption(NLine, "画线工具      %s", 69);
    caption(N37, "启用          %s", 73);
    caption(N30, "指标管理      %s", 72);
    caption(N27, "前复权      %s", 70);
    caption(N28, "后复权      %s", 71);
    // Tag and command are separate numberings: the daily period is tag 8 but command 10, and tag 3
    // is command 14. The rows can stand in any order, but each pair must stay together.
    static const struct {
        int tag;
        const char* format;
        int command;
    } kTmPeriods[] = {{8, "日线      %s", 10},     {9, "周线      %s", 11},     {10, "月线      %s", 12},
                      {11, "季线      %s", 13},     {12, "任意天    %s", 15},     {1, "1分钟     %s", 2},
                      {2, "3分钟     %s", 3},      {4, "5分钟     %s", 4},      {5, "15分钟    %s", 5},
                      {6, "30分钟    %s", 6},      {7, "60分钟    %s", 7},      {13, "120分钟   %s", 8},
                      {14, "240分钟   %s", 9},      {3, "任意分    %s", 14}};
    for (const auto& p : kTmPeriods) caption(PeriodItems[p.tag], p.format, p.command);
    TDrawView::UpdateMenuCaptions();
}

// ---- the selected indicator --------------------------------------------------------------------------------

CZqIndex2* TTechForm::SelectedIndicator() const {
    // Looks at the main indicator first, then at what shares its pane, then at the other panes
    // from top to bottom; the first selected one wins. Null means that nothing is selected.
    CZqIndex2* main = Panes[0];
    if (main && main->selected) return main;
    // With overlays, a selected overlaid indicator answers as the main one, so the parameter and
    // formula commands act on the main indicator. The walk ends at the first entry without an
    // indicator. Without overlays the selected indicator itself is returned.
    if (OverlayList()) {
        for (const COverlappedStock2* o = OverlayList(); o && o->indicator; o = o->next)
            if (o->indicator->selected) return main;
    } else if (main) {
        for (CZqIndex2* c = main->next; c; c = c->next)
            if (c->selected) return c;
    }
    for (int p = 1; p < PaneCount; ++p)
        for (CZqIndex2* c = Panes[p]; c; c = c->next)
            if (c->selected) return c;
    return nullptr;
}

// ---- menus ---------------------------------------------------------------------------------------------------

void TTechForm::PopupContextMenu(int x, int y) {
    // During an order-line drag the base shows or hides the drag dial; once hidden, the line
    // follows the pointer again at once.
    if (DragOrderNo >= 0) {
        // Read before the base call, which may change DialX. The test afterwards needs to know
        // whether the dial was there when the click came.
        const bool shown = DialX > 0;
        TDrawView::PopupContextMenu(x, y);
        if (shown && HandleAllocated()) {
            win::POINT p{x, y};
            win::ScreenToClient(Handle(), &p);
            // Takes the click's position, turned into client coordinates, as a mouse move, so the
            // line does not wait for the next real one.
            FormMouseMove(nullptr, vcl::TShiftState{}, p.x, p.y);
        }
        return;
    }
    win::POINT c{x, y};
    if (HandleAllocated()) win::ScreenToClient(Handle(), &c);
    // The number found is not used here; only whether a line is near the click matters, as the
    // base finds it again for its menu.
    int orderNo = -1;
    if (FindOrderLineNear(c.x, c.y, &orderNo) || FindPositionLineAt(c.x, c.y)) {
        // The order and position lines' own menus come with those lines.
        TDrawView::PopupContextMenu(x, y);
        return;
    }
    // Wherever in the chart the click fell, a selected indicator brings its own menu. Order and
    // position lines are tested before it and so come first.
    if (SelectedIndicator()) {
        PopupMenu2->Popup(x, y);
        return;
    }
    NZoneStat->SetVisible(!OverlayList());
    PopupMenu1->Popup(x, y);
}

// The point arrives in client coordinates, as HitTest needs it, and is turned into screen
// coordinates for the menus. Drawn figures go before everything else, and where several overlap
// the one with the lowest index is taken. With no figure under the point, PopupContextMenu chooses
// the menu.
void TTechForm::FormContextPopup(int x, int y) {
    const win::POINT p{x, y};
    for (unsigned i = 0; i < LineCount && i < 128; ++i) {
        if (!Lines[i] || Lines[i]->HitTest(p) == -1) continue;
        // Must be set before Popup, because the menu's commands know their figure only by this
        // tag.
        if (DelLine) DelLine->Tag = static_cast<intptr_t>(i);
        win::POINT s = p;
        if (HandleAllocated()) win::ClientToScreen(Handle(), &s);
        DelPopMenu->Popup(s.x, s.y);
        return;
    }
    win::POINT s = p;
    if (HandleAllocated()) win::ClientToScreen(Handle(), &s);
    PopupContextMenu(s.x, s.y);
}

void TTechForm::PopupMenu1Popup(vcl::TObject* Sender) {
    const bool table = DrawGrid1 && DrawGrid1->Visible();
    Nanaly->SetVisible(!table);
    N6->SetVisible(!table);
    if (!table && periodTag >= 1 && periodTag <= 14 && PeriodItems[periodTag]) PeriodItems[periodTag]->SetChecked(true);
    // Hidden unless a selected indicator other than the main one is found. The search stops at the
    // first pane with a selection, so a selected main indicator keeps the item hidden.
    EraseIdx->SetVisible(false);
    for (int p = 0; p < PaneCount; ++p) {
        const CZqIndex2* hit = nullptr;
        for (const CZqIndex2* c = Panes[p]; c && !hit; c = c->next)
            if (c->selected) hit = c;
        if (hit) {
            EraseIdx->SetVisible(hit != Panes[0]);
            break;
        }
    }
    if (ChartMainWindow* m = GetChartMainWindow()) NLine->SetChecked(m->LineToolBoxExists() && m->LineToolBoxShown());
    P1->SetVisible(!InArbitrageMode());
    NZoneStat->SetVisible(!OverlayList());
    D1->SetVisible(InOverlayMode());
    if (InOverlayMode()) {
        // Mode 0 ticks R2 and any other mode ticks R1; RunMoreCommands uses the same pair for
        // absolute and relative coordinates.
        R1->SetChecked(OverlayList()->mode != 0);
        R2->SetChecked(OverlayList()->mode == 0);
    }
    // The groups of the previous opening go.
    int sep = -1;
    for (int i = Nanaly->Count() - 1; i >= 0 && sep < 0; --i)
        if (Nanaly->Items(i) == N15) sep = i;
    // Deleting a menu item takes it out of its parent, so the loop goes from the end, where the
    // remaining indexes stay valid. If the marker is not found, sep stays -1 and nothing is
    // deleted.
    for (int i = Nanaly->Count() - 1; sep >= 0 && i > sep; --i) delete Nanaly->Items(i);
    const int groups = _QFCalc_GetGroupCount(1);
    const int count = _QFCalc_GetIndexCount();
    // Groups are numbered from 0, indicators from 1. Each group goes through the whole indicator
    // list and keeps those that carry its id, so an indicator is listed under its own group only.
    for (int j = 0; j < groups; ++j) {
        const char* gname = _QFCalc_GetGroupName(1, j);
        vcl::TMenuItem* g = TmItem(this, Nanaly, gname ? gname : "");
        const int id = _QFCalc_GetGroupID(1, j);
        for (int k = 1; k <= count; ++k) {
            const QFCALC_INDEXINFO* info = _QFCalc_GetIndexByNo(k);
            if (!info || qfi_group(info) != id || qfi_type(info) != 1) continue;
            // An indicator with either of these flags is not offered, nor is the arbitrage one,
            // which is skipped by name below.
            if ((info->flags & 0x04) || (info->flags & 0x10)) continue;
            const char* name = qfi_name(info);
            if (!name || std::strcmp(name, "套利分析") == 0) continue;
            // The caption doubles as data: the name fills a field of 16 bytes, padded with blanks,
            // and the description follows. "MACD" gets 12 blanks. RefreshIndex reads the name back
            // from the front, so both places must agree on the layout.
            std::string caption(name, strnlen(name, 16));
            if (caption.size() < 16) caption.append(16 - caption.size(), ' ');
            const char* desc = qfi_title(info);
            if (desc) {
                const std::string d(desc, strnlen(desc, sizeof info->title));
                // With the 16 bytes of the name this makes at most 127. GbkCutLength keeps the cut
                // from falling inside a two-byte character.
                caption += d.substr(0, GbkCutLength(d, 111));
            }
            TmItem(this, g, caption.c_str(), vcl::Method(this, &TTechForm::RefreshIndex));
        }
    }
    TDrawView::PopupMenu1Popup(Sender);
}

void TTechForm::RefreshIndex(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item) return;
    char name[16] = {};
    const std::string caption = item->Caption();
    // Takes at most 15 bytes from the name field, so the zeroed array keeps its ending zero.
    // TrimBlanks then removes the padding: "MACD" with its blanks becomes "MACD" again.
    std::memcpy(name, caption.data(), GbkCutLength(caption, 15));
    TrimBlanks(name);
    SetIndicatorByName(name, true);
}

// ---- indicator commands -------------------------------------------------------------------------------------

void TTechForm::N3Click(vcl::TObject*) {
    // Comes before the general search because in arbitrage mode the main indicator has no
    // parameters to edit.
    if (InArbitrageMode() && Panes[0] && Panes[0]->selected) {
        TmBox(Handle(), "套利分析无需设置参数。  ", "提示", win::MB_ICONINFORMATION);
        return;
    }
    CZqIndex2* ind = SelectedIndicator();
    if (!ind) {
        TmBox(Handle(), "请先选中要修改参数的指标。  ", "提示", win::MB_ICONINFORMATION);
        return;
    }
    uint8_t kind;
    int32_t n;
    GetAgentKind(kind, n);
    const int no = ind->indexNo;
    // Both pointers are kept in locals because the dialog runs a message loop in which this pane
    // may be closed. Afterwards the owner is asked through them before any member is used; if the
    // pane is gone, even reading a field would touch freed memory.
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    int result;
    {
        ModalDialogFlags scope;
        result = _QFCalc_PopupParamDlg(no, ToEnginePeriod(kind, n));
    }
    if (owner && !owner->HasPane(self)) return;
    if (!result) return;
    const IDS* ids = GetNameRecord(contract);
    // The overlaid contracts are drawn with the main indicator's formula, so new parameters mean
    // recalculating each of them with its own name record. The main one follows with the chart's
    // contract.
    if (ind == Panes[0] && OverlayList())
        for (COverlappedStock2* o = OverlayList(); o; o = o->next)
            if (o->indicator) o->indicator->Calculate(window, kind, n, o->nameRecord, true);
    ind->Calculate(window, kind, n, ids, true);
    Redraw();
    if (win::HWND main = ChartMainHandle())
        win::PostMessageA(main, chartmsg::UM_INDEX_PARAMS_CHANGED,
                          reinterpret_cast<win::WPARAM>(static_cast<TMultiViewChild*>(this)), periodTag);
}

void TTechForm::F1Click(vcl::TObject*) {
    if (InArbitrageMode() && Panes[0] && Panes[0]->selected) {
        TmBox(Handle(), "套利分析的公式不可修改。  ", "提示", win::MB_ICONINFORMATION);
        return;
    }
    CZqIndex2* ind = SelectedIndicator();
    if (!ind) {
        TmBox(Handle(), "请先选中要修改的指标。  ", "提示", win::MB_ICONINFORMATION);
        return;
    }
    const char* d = ind->GetDescription();
    // These four are refused before the editor opens; the message shows the indicator's title, cut
    // to 64 bytes at a whole character.
    if (TmNameIs(d, "K") || TmNameIs(d, "TWR") || TmNameIs(d, "BAR") || TmNameIs(d, "OX")) {
        const char* title = ind->GetTitle();
        const std::string t = title ? std::string(title, strnlen(title, 64)) : std::string();
        char text[128];
        std::snprintf(text, sizeof text, "指标 %s 不可修改。  ", t.substr(0, GbkCutLength(t, 64)).c_str());
        TmBox(Handle(), text, "提示", win::MB_ICONWARNING);
        return;
    }
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    const int no = ind->indexNo;
    // Copied before the editor opens, since d points at text of the indicator, which may have
    // changed or gone when the dialog returns.
    const std::string name = d ? std::string(d, strnlen(d, 16)) : std::string();
    int result;
    {
        ModalDialogFlags scope;
        result = _QFCalc_PopupEditDlg(no);
    }
    if (owner && !owner->HasPane(self)) return;
    if (!result) return;
    std::memset(CurrentFormulaName, 0, sizeof CurrentFormulaName);
    // The posted message carries only an address and is read after this function has ended, so the
    // name has to stand in a global, not in a local. A second edit before the message is read
    // would replace it.
    std::memcpy(CurrentFormulaName, name.data(), std::min<size_t>(name.size(), sizeof CurrentFormulaName));
    if (win::HWND main = ChartMainHandle())
        win::PostMessageA(main, chartmsg::UM_FORMULA_EDITED, reinterpret_cast<win::WPARAM>(CurrentFormulaName), 0);
}

void TTechForm::EraseIdxClick(vcl::TObject*) {
    if (!HandleAllocated()) return;
    // The command takes the way of the Delete key, so menu and keyboard share one path. The
    // messages are posted and thus handled after the menu's click has finished.
    win::PostMessageA(Handle(), win::WM_KEYDOWN, win::VK_DELETE, 0);
    win::PostMessageA(Handle(), win::WM_KEYUP, win::VK_DELETE, 0);
}

void TTechForm::N30Click(vcl::TObject*) {
    // Nothing of the form is used after the manager closes, so no check is needed here whether the
    // pane still exists.
    ModalDialogFlags scope;
    _QFCalc_PopupManageDlg();
}

void TTechForm::NLineClick(vcl::TObject*) {
    // The tick of NLine is not set here; PopupMenu1Popup reads the tool box's state at each
    // opening, and RunMoreCommands can set it from outside.
    if (ChartMainWindow* m = GetChartMainWindow()) m->ToggleLineToolBox();
}

// ---- the drawn line menu -----------------------------------------------------------------------------------------

void TTechForm::DelLineClick(vcl::TObject*) {
    const intptr_t k = DelLine ? DelLine->Tag : -1;
    // The index was stored when the menu opened, so it is compared with the present count before
    // use.
    if (k < 0 || k >= static_cast<intptr_t>(LineCount)) return;
    RemoveLine(static_cast<unsigned>(k));
    // RemoveLine changes only the table, so the file and the picture are brought up to date here.
    SaveLines();
    PaintChart(true);
    CursorMode = 0;
}

void TTechForm::N35Click(vcl::TObject*) {
    const intptr_t k = DelLine ? DelLine->Tag : -1;
    if (k < 0 || k >= static_cast<intptr_t>(LineCount) || AxisCount <= 0 || !TimeAxis || !Lines[k]) return;
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    TLine* line = Lines[k];
    int result = vcl::mrCancel;
    win::COLORREF colour = 0;
    int anchorCount = 0;
    LINE_POINT anchors[2] = {};
    {
        TLinePropertyDlg dialog(GetNameRecord(contract), this, *line);
        {
            ModalDialogFlags scope;
            result = dialog.ShowModal();
        }
        // The choices are copied out because the dialog object ends with this block. The figure
        // itself is changed only after the checks that follow, so a cancelled dialog leaves it as
        // it was.
        colour = dialog.colour;
        anchorCount = dialog.anchorCount;
        anchors[0] = dialog.anchors[0];
        anchors[1] = dialog.anchors[1];
    }
    // The chart may have gone, or its lines changed, while the dialog ran.
    if (result != vcl::mrOk || (owner && !owner->HasPane(self))) return;
    // The same index may hold another figure by now, so the pointer is compared too. The axis is
    // checked again because the slot search below needs at least one bar.
    if (k >= static_cast<intptr_t>(LineCount) || Lines[k] != line || AxisCount <= 0 || !TimeAxis) return;
    line->m_color = colour;
    const bool days = periodTag >= 8 && periodTag <= 12;
    for (int a = 0; a < anchorCount && a < 2 && a < line->m_anchorCount && line->m_anchors; ++a) {
        uint32_t t = anchors[a].time;
        // For day and longer periods the low 11 bits are cleared before the search, so two times
        // that differ only there land on the same bar: 0x12B45 becomes 0x12800.
        if (days) t &= ~0x7FFu;
        // Picks the first bar not earlier than the entered time, and the last bar if there is
        // none. With bars at 100, 200 and 300, time 150 gives slot 1 and time 400 gives slot 2.
        // The axis must be in ascending order.
        const int slot = std::min<int>(static_cast<int>(std::lower_bound(TimeAxis, TimeAxis + AxisCount, t) - TimeAxis),
                                       AxisCount - 1);
        line->m_anchors[a].time = TimeAxis[slot];
        line->m_anchors[a].price = anchors[a].price;
        // The pixel position is worked out from time and price, so it comes after both are set.
        AnchorToPixel(line->m_anchors[a], line->m_ctx);
    }
    SaveLines();
    PaintChart(true);
    CursorMode = 0;
}

void TTechForm::A1Click(vcl::TObject*) {
    TMultiViewChild* self = this;
    TMultiViewMain* owner = page;
    const int answer = TmBox(Handle(), "删除该品种当前周期上的所有自画线吗？  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION);
    // The pane may be closed while the question is open, so this check stands before the answer is
    // acted on.
    if (owner && !owner->HasPane(self)) return;
    if (answer != win::IDYES) return;
    DeleteAllLines();
    CursorMode = 0;
}

// ---- the commands the main window hands on ----------------------------------------------------------------------

int32_t TTechForm::RunMoreCommands(PaneCommand command, intptr_t arg) {
    // Returns 1 for a command taken here and 0 for one it does not know. Most cases call the
    // menu's own handler with the matching item as sender, so a command from the main window and a
    // click do the same.
    switch (command) {
    case PaneCommand::IndicatorManager: N30Click(N30); return 1;
    case PaneCommand::Overlay: N29Click(N29); return 1;
    case PaneCommand::RangeStatistics: NZoneStatClick(NZoneStat); return 1;
    case PaneCommand::ReferenceLines: R3Click(R3); return 1;
    case PaneCommand::Spiral:
        CycleTableOn = arg != 0;
        PaintChart(true);
        return 1;
    case PaneCommand::Arbitrage: N20Click(N20); return 1;
    // Both coordinate commands share one handler; the item passed, R1 or R2, tells it which was
    // meant.
    case PaneCommand::CoordinateRelative: R1Click(R1); return 1;
    case PaneCommand::CoordinateAbsolute: R1Click(R2); return 1;
    case PaneCommand::IndicatorParams: N3Click(N3K); return 1;
    case PaneCommand::LineTools:
        // Only -1 toggles the tool box. Any other value just sets the tick, with zero clearing it,
        // and leaves the box as it is.
        if (arg == -1) NLineClick(NLine);
        else NLine->SetChecked(arg != 0);
        return 1;
    default: return 0;
    }
}
