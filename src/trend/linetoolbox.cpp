/*
 * Shows the drawing tools as a small window of picture buttons, three to a row, with a tick box
 * for snapping below. Each button carries its tool id in Tag, and a click passes the id to the
 * owner through the hooks. The owner holds the current tool, and the box asks for it when a button
 * has to be released. A hook may be empty, so each is tested before it is called. The window hides
 * instead of closing and hands activation back to the main window.
 */
#include "trend/linetoolbox.h"

#include <memory>

#include "public/configure.h"
#include "vcl/graphics.h"
#include "views/pagemanager.h"
#include "win/user.h"

// Indexed by tool id, so the order must follow the ids; entry 0 belongs to no button.
const char* const kLineToolHints[30] = {
    "",         "两点直线", "两点线段", "平行线",   "正弦线",   "黄金分割线", "百分比线", "圆弧",
    "矩形",     "甘氏线",   "费波拉契周期", "周期线", "速阻线", "线形回归带", "回归通道", "文字",
    "上箭头",   "下箭头",   "删除画线", "全部删除", "右下箭头", "左下箭头",   "右上箭头", "左上箭头",
    "水平线",   "垂直线",   "上45度",   "下45度",   "螺历",     "复杂百分比"};

namespace {

constexpr uint8_t kLtbDefUi = 6;

// The rows of the box, three buttons 26 pixels apart (0 leaves the place empty).
constexpr int kLtbRows[10][3] = {{1, 2, 3},    {24, 25, 8},   {26, 27, 4},  {7, 12, 9},   {5, 6, 29},
                                 {11, 10, 13}, {14, 15, 28},  {16, 22, 23}, {17, 20, 21}, {18, 19, 0}};

// A small picture of each tool drawn with lines (20 x 20, black on the button face).
void LtbDrawGlyph(vcl::TCanvas* c, int id) {
    auto line = [c](int x1, int y1, int x2, int y2) {
        c->MoveTo(x1, y1);
        c->LineTo(x2, y2);
    };
    switch (id) {
    case 1: line(1, 18, 19, 2); break;
    case 2: line(4, 16, 16, 4); c->Rectangle(3, 15, 6, 18); c->Rectangle(15, 3, 18, 6); break;
    case 3: line(1, 12, 12, 1); line(8, 19, 19, 8); break;
    // Each step draws from one extreme to the other and the direction alternates: the first goes
    // from y 16 to 4, the next from 4 to 16, so the pieces join into a wave.
    case 4: for (int x = 1; x < 19; x += 3) line(x, 10 + ((x / 3) % 2 ? -6 : 6), x + 3, 10 + ((x / 3) % 2 ? 6 : -6)); break;
    case 5: line(2, 3, 18, 3); line(2, 8, 18, 8); line(2, 12, 18, 12); line(2, 17, 18, 17); break;
    case 6: line(2, 3, 18, 3); line(2, 10, 18, 10); line(2, 17, 18, 17); break;
    case 7: c->Polyline({{2, 16}, {4, 10}, {7, 6}, {10, 5}, {13, 6}, {16, 10}, {18, 16}}); break;
    case 8: c->Rectangle(3, 5, 17, 15); break;
    case 9: line(2, 18, 18, 2); line(2, 18, 18, 10); line(2, 18, 10, 2); break;
    case 10: line(3, 2, 3, 18); line(6, 2, 6, 18); line(11, 2, 11, 18); line(18, 2, 18, 18); break;
    case 11: line(3, 2, 3, 18); line(8, 2, 8, 18); line(13, 2, 13, 18); line(18, 2, 18, 18); break;
    case 12: line(2, 18, 18, 2); line(2, 18, 18, 8); line(2, 18, 18, 13); break;
    case 13: line(1, 14, 19, 6); line(1, 18, 19, 10); line(1, 10, 19, 2); break;
    case 14: line(1, 14, 19, 6); line(1, 18, 19, 10); break;
    case 15: line(5, 4, 15, 4); line(10, 4, 10, 17); break;
    case 16: line(10, 2, 10, 18); line(10, 2, 5, 8); line(10, 2, 15, 8); break;
    case 17: line(10, 2, 10, 18); line(10, 18, 5, 12); line(10, 18, 15, 12); break;
    case 18: c->Rectangle(4, 8, 16, 15); line(4, 8, 9, 3); line(16, 8, 19, 5); break;
    case 19: line(3, 3, 17, 17); line(17, 3, 3, 17); break;
    case 20: line(3, 3, 17, 17); line(17, 17, 11, 17); line(17, 17, 17, 11); break;
    case 21: line(17, 3, 3, 17); line(3, 17, 9, 17); line(3, 17, 3, 11); break;
    case 22: line(3, 17, 17, 3); line(17, 3, 11, 3); line(17, 3, 17, 9); break;
    case 23: line(17, 17, 3, 3); line(3, 3, 9, 3); line(3, 3, 3, 9); break;
    case 24: line(1, 10, 19, 10); break;
    case 25: line(10, 1, 10, 19); break;
    case 26: line(2, 18, 18, 2); line(2, 18, 18, 18); break;
    case 27: line(2, 2, 18, 18); line(2, 2, 18, 2); break;
    case 28: c->Ellipse(3, 3, 17, 17); line(10, 10, 10, 4); line(10, 10, 15, 10); break;
    case 29: line(2, 3, 18, 3); line(2, 7, 18, 7); line(2, 13, 18, 13); line(2, 17, 18, 17); line(2, 3, 2, 17); break;
    default: break;
    }
}

}  // namespace

TLineToolBox::TLineToolBox(vcl::TComponent* owner, Hooks hooks) : vcl::TForm(owner), hooks_(std::move(hooks)) {
    SetCaption("画线");
    SetBorderStyle(vcl::bsToolWindow);
    Font()->SetName("Tahoma");
    Font()->SetHeight(-11);
    // Three columns of 26 pixels and one more; the height is ten rows of 26 plus the strip for the
    // tick box.
    SetClientWidth(79);
    SetClientHeight(284);
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 3; ++col) {
            const int id = kLtbRows[row][col];
            if (id == 0) continue;
            auto* b = new vcl::TSpeedButton(this);
            b->SetParent(this);
            // Button 19 is 51 wide and so also covers the empty third place of the last row.
            b->SetBounds(col * 26, row * 26, id == 19 ? 51 : 25, 25);
            b->SetFlat(true);
            // BClick reads the id back from here, which lets one handler serve all the tools.
            b->Tag = id;
            b->Hint = kLineToolHints[id];
            b->SetShowHint(true);
            auto glyph = std::make_unique<vcl::TBitmap>();
            glyph->SetSize(20, 20);
            vcl::TCanvas* c = glyph->Canvas();
            c->Brush()->SetColor(vcl::clBtnFace);
            c->FillRect(vcl::TRect(0, 0, 20, 20));
            c->Pen()->SetColor(vcl::clBlack);
            // Set after the fill, which needs the solid brush; from here on rectangles and
            // ellipses are drawn as outlines.
            c->Brush()->SetStyle(vcl::bsClear);
            LtbDrawGlyph(c, id);
            b->SetGlyph(glyph.get());
            if (id == 28) {
                // A group of its own keeps this switch independent of the selected tool.
                b->SetGroupIndex(2);
                b->SetAllowAllUp(true);
                b->OnClick = vcl::Method(this, &TLineToolBox::B28Click);
            } else if (id == 19) {
                // Without a group the button does not stay down, so BClick reports -1 for it and
                // drops the current tool before it asks about deleting.
                b->OnClick = vcl::Method(this, &TLineToolBox::BClick);
            } else {
                // In one group, pressing a tool releases the one before; AllowAllUp lets a second
                // click on the same tool release it and leave none selected.
                b->SetGroupIndex(1);
                b->SetAllowAllUp(true);
                b->OnClick = vcl::Method(this, &TLineToolBox::BClick);
            }
            buttons_[id] = b;
        }
    XPCheckBox1 = new vcl::TCheckBox(this);
    XPCheckBox1->SetParent(this);
    XPCheckBox1->SetCaption("自动吸附");
    XPCheckBox1->SetBounds(5, 263, 72, 17);
    // Snapping is on until the user has switched it off. The tick is set before OnClick is
    // connected, so loading the setting does not write it back.
    XPCheckBox1->SetChecked(ConfigureMgr::GetInstance()->GetInt(kLtbDefUi, "UI", "LineSnap", 1) != 0);
    XPCheckBox1->OnClick = vcl::Method(this, &TLineToolBox::XPCheckBox1Click);
    OnClose = vcl::Method(this, &TLineToolBox::FormClose);
}

TLineToolBox::~TLineToolBox() = default;

bool TLineToolBox::SnapTicked() const { return XPCheckBox1 && XPCheckBox1->Checked(); }

void TLineToolBox::BClick(vcl::TObject* Sender) {
    auto* b = dynamic_cast<vcl::TSpeedButton*>(Sender);
    if (!b) return;
    const int id = static_cast<int>(b->Tag);
    // A pressed button selects its id; one released by a second click reports -1, meaning no tool.
    if (hooks_.setTool) hooks_.setTool(b->Down() ? id : -1);
    // The other tools are finished here. Deleting everything needs an active K-line view and the
    // user's consent.
    if (id != 19 || !hooks_.klineActive || !hooks_.klineActive()) return;
    int answer;
    {
        // Covers the message box alone; the scope has ended before deleteAll runs.
        ModalDialogScope scope;
        answer = win::MessageBoxA(Handle(), "删除所有的自画线吗？  ", "确认", win::MB_YESNO | win::MB_ICONQUESTION | win::MB_TOPMOST);
    }
    if (answer == win::IDYES && hooks_.deleteAll) hooks_.deleteAll();
}

void TLineToolBox::B28Click(vcl::TObject*) {
    // The button has already toggled when the click arrives, so Down is the new state; the hook is
    // called if a K-line view is active.
    if (hooks_.klineActive && hooks_.klineActive() && hooks_.spiral) hooks_.spiral(buttons_[28]->Down());
}

void TLineToolBox::XPCheckBox1Click(vcl::TObject*) {
    // Must use the same file number, section and key as the read in the constructor, or the
    // setting would not be found again.
    ConfigureMgr::GetInstance()->WriteInt(kLtbDefUi, "UI", "LineSnap", SnapTicked() ? 1 : 0);
}

void TLineToolBox::ReleaseToolButton() {
    // Releases the tool the owner reports at this moment, so it has to run before the owner resets
    // that tool.
    const int id = hooks_.tool ? hooks_.tool() : -1;
    if (vcl::TSpeedButton* b = Button(id)) b->SetDown(false);
}

void TLineToolBox::ReleaseAllButtons() {
    // Button 28 is left alone because it is an independent switch and not a drawing tool.
    for (int id = 1; id <= 29; ++id)
        if (id != 28 && buttons_[id]) buttons_[id]->SetDown(false);
}

void TLineToolBox::FormClose(vcl::TObject*, vcl::TCloseAction& Action) {
    // Hiding keeps the form and its buttons for the next showing. The tool button is released
    // before the closed hook runs, while the owner still reports the current tool.
    Action = vcl::caHide;
    ReleaseToolButton();
    if (hooks_.closed) hooks_.closed();
}

void TLineToolBox::WndProc(vcl::TMessage& m) {
    if (m.Msg == win::WM_MOUSEACTIVATE) {
        // The click still reaches the button, but the window does not become active, so the
        // keyboard stays with the chart.
        m.Result = win::MA_NOACTIVATE;
        return;
    }
    // The low word is nonzero when the window is being activated, by whatever route; activation
    // then goes straight to the main window. Deactivation passes on to the base class.
    if (m.Msg == win::WM_ACTIVATE && (m.WParam & 0xFFFF) != 0) {
        if (hooks_.mainWindow)
            if (win::HWND main = hooks_.mainWindow()) win::SetActiveWindow(main);
        m.Result = 0;
        return;
    }
    vcl::TForm::WndProc(m);
}
