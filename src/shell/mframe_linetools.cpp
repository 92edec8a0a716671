// The drawing tools from the main window: the tool bar's "画线工具" button that shows or hides
// the drawing-tools box, and the items of the analysis menu's "画线工具" (one per tool number),
// which choose a tool, delete every drawn line or switch the spiral calendar of a K-line pane.
#include "controls/shelldialogs.h"
#include "controls/shellstate.h"
#include "shell/mframe.h"
#include "views/viewattr.h"
#include "win/user.h"

namespace {

// The tools' captions by number (1 to 29).
constexpr const char* kLtoolCaptions[30] = {
    "",         "两点直线", "两点线段", "平行线",   "正弦线",   "黄金分割线", "百分比线",   "圆弧",
    "矩形",     "甘氏线",   "费波拉契周期", "周期线", "速阻线", "线形回归带", "回归通道",   "文字",
    "上箭头",   "下箭头",   "删除画线", "全部删除", "右下箭头", "左下箭头",   "右上箭头",   "左上箭头",
    "水平线",   "垂直线",   "上45度",   "下45度",   "螺历",     "复杂百分比"};

// Accepts null, so callers can pass ActiveView() straight in; true means the pointer may be
// dereferenced.
bool LtoolIsKLine(TMultiViewChild* v) { return v && v->viewAttr.kind == kViewKLine; }

}  // namespace

// Numbers run from 1, so one number indexes the caption table, LineItems and the box's buttons
// alike; slot 0 is not filled here.
void TMFrame::BuildLineToolItems() {
    if (!MenuItem128) return;
    for (int number = 1; number <= 29; ++number) {
        auto* item = new vcl::TMenuItem(this);
        item->SetCaption(kLtoolCaptions[number]);
        // LineClick reads the tool number back from Tag, which lets one handler serve every item
        // but 28.
        item->Tag = number;
        // Number 28 is an on/off switch with its own check mark, not a tool to pick, so it gets
        // its own handler.
        if (number == 28)
            item->OnClick = [this](vcl::TObject* s) { Line28Click(s); };
        else
            item->OnClick = [this](vcl::TObject* s) { LineClick(s); };
        MenuItem128->Add(item);
        LineItems[number] = item;
    }
}

// Toggles on LineToolBoxShown, but the box opens only over a K-line view. With the box hidden and
// a board active, down is true and kline false: the hide path runs and the button pressed here is
// released again at the end.
void TMFrame::LineBtnClick(vcl::TObject*) {
    // The button goes down when the box was hidden and up when it was shown.
    const bool down = !LineToolBoxShown;
    if (LineBtn) LineBtn->SetDown(down);
    TMultiViewChild* active = ActiveView();
    const bool kline = LtoolIsKLine(active);
    if (kline && down) {
        LineToolBoxShown = true;
        if (ShellDialogs().lineToolBox) ShellDialogs().lineToolBox(Handle(), true);
        active->RunPaneCommand(PaneCommand::LineTools, 1);
        return;
    }
    LineToolBoxShown = false;
    if (ShellDialogs().lineToolBox) ShellDialogs().lineToolBox(Handle(), false);
    // Hiding the box also releases its 29 buttons, so none is still down when it is next shown.
    if (ShellDialogs().lineToolButton)
        for (int number = 1; number <= 29; ++number) ShellDialogs().lineToolButton(number, false);
    if (LineBtn) LineBtn->SetDown(false);
    if (kline) active->RunPaneCommand(PaneCommand::LineTools, 0);
}

// Copies the box's button states into the check marks; without an active K-line view the marks
// stay as they were.
void TMFrame::MenuItem128Click(vcl::TObject*) {
    if (!LtoolIsKLine(ActiveView()) || !ShellDialogs().lineToolButtonDown) return;
    for (int number = 1; number <= 29; ++number)
        if (LineItems[number]) LineItems[number]->SetChecked(ShellDialogs().lineToolButtonDown(number));
}

void TMFrame::LineClick(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || !LtoolIsKLine(ActiveView())) return;
    LineBtnClick(nullptr);
    // LineToolIndex is -1 while no tool has been chosen; otherwise the former tool's button is
    // released before the new one goes down.
    if (LineToolIndex != -1 && ShellDialogs().lineToolButton) ShellDialogs().lineToolButton(LineToolIndex, false);
    const int number = static_cast<int>(item->Tag);
    // Number 19 is an action, so it returns before LineToolIndex is overwritten.
    if (number == 19) {
        int answer = 0;
        {
            // OnAppMessage runs no hot-key command while HotKeysSuspended is set, so keys typed at
            // the question stay with it.
            HotKeysSuspended = ModalDialogOpen = 1;
            answer = win::MessageBoxA(Handle(), "删除所有的自画线吗？  ", "确认",
                                      win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST);
            HotKeysSuspended = ModalDialogOpen = 0;
        }
        // The message box dispatches messages while it waits, so the active view is fetched and
        // tested again instead of being kept from before.
        if (answer == win::IDYES)
            if (TMultiViewChild* active = ActiveView(); LtoolIsKLine(active))
                active->RunPaneCommand(PaneCommand::DeleteAllLines, 0);
        return;
    }
    LineToolIndex = number;
    if (ShellDialogs().lineToolButton) ShellDialogs().lineToolButton(number, true);
    if (TMultiViewChild* active = ActiveView(); LtoolIsKLine(active))
        active->RunPaneCommand(PaneCommand::DrawingTool, number);
}

void TMFrame::Line28Click(vcl::TObject* Sender) {
    auto* item = dynamic_cast<vcl::TMenuItem*>(Sender);
    if (!item || !LtoolIsKLine(ActiveView())) return;
    LineBtnClick(nullptr);
    // The check mark is flipped first and then read, so button and pane get the same new state: an
    // unchecked item gives on = true and sends 1. LineToolIndex is left alone.
    item->SetChecked(!item->Checked());
    const bool on = item->Checked();
    if (ShellDialogs().lineToolButton) ShellDialogs().lineToolButton(28, on);
    if (TMultiViewChild* active = ActiveView(); LtoolIsKLine(active)) {
        active->RunPaneCommand(PaneCommand::Spiral, on ? 1 : 0);
        active->Invalidate();
    }
}
