// The trade window's controls inside the main form: the frame panel Panel7 (docked at the
// bottom under Splitter2, or floating with its own caption band), the status line with the
// command buttons, the login panel Panel11, the message area Panel13 and the function tree.
// They show the trade window's state and the session's facade (Sync) and write typed input
// back into the facade (ReadInputs).
#pragma once

#include <functional>
#include <string>

#include "vcl/controls.h"
#include "vcl/extctrls.h"
#include "vcl/forms.h"
#include "vcl/stdctrls.h"
#include "trade/window/tradelists.h"

class TradeWindow;
class TradeSession;
class TradeListCommands;
class TradeListsPage;
class TradeWindowFacade;
class OrderEntry;
class CheckListPanel;
class OrderAreaView;
class ConditionListPage;
class OrderFormView;
class ExpressFormView;
class StopDialogHost;
class ConditionDialogHost;
class ExercisePage;
namespace zqctl {
class TXPButton;
class TXPTabControl;
}
namespace vcl {
class TTreeView;
}

// The owner-drawn surfaces: the frame (caption band while floating), the status line, the
// code picture and the fold button.
class TwSurface : public vcl::TCustomControl {
public:
    explicit TwSurface(vcl::TComponent* owner) : vcl::TCustomControl(owner) {}
    const char* ClassName() const override { return "TwSurface"; }
    std::function<void(vcl::TCanvas*)> onPaint;
    std::function<bool(vcl::TMessage&)> onMessage;  // true: handled

protected:
    void Paint() override {
        if (onPaint) onPaint(Canvas());
    }
    void WndProc(vcl::TMessage& m) override;
};

class TradeWindowView {
public:
    TradeWindowView(TradeWindow& frame, TradeSession& session, TradeWindowFacade& facade, OrderEntry* entry,
                    vcl::TForm* form);
    ~TradeWindowView();

    // Facade and state into the controls; typed input into the facade.
    void Sync();
    void ReadInputs();
    void WipePassword();
    void Layout();
    void RepaintStatus();
    void PlaceCommandButtons();
    void NewVerifyPicture();
    void FocusPassword();
    void FocusOrderInput(bool tradeWindow);
    // The list of the page shown: positions on 交易 and 持仓, orders on 当日委托, trades on
    // 当日成交.
    void FocusPageList();
    // The fold button's arrow of single pixels around (cx, cy): pointing left while the order
    // entry shows, right while it is folded.
    static void DrawFoldArrow(win::HDC dc, int cx, int cy, bool folded);
    // Placement.
    void ApplyPlacement();
    void ReadFloatRect();
    int DockedHeight() const;
    void MainClientSize(int& w, int& h) const;
    // Show or hide the frame (the toggle); docked it brings its splitter.
    void ShowFrame(bool show);
    // The status line into the main window's bar (shown) or back into the trade window.
    void StatusLineToBar(bool toBar);
    bool FrameVisible() const;
    // WM_USER+1543 from the password box or a key: true when it was the password box's.
    bool PasswordFocusLeft(win::LPARAM control);
    // The status line's caption texts (also the tests' view of them).
    std::string StatusText() const;
    std::string CaptionText() const;

    // The 修改密码 and 帮助及说明 pages.
    class TradePagesView* Pages() const { return pages_; }
    TwSurface* Panel7 = nullptr;
    vcl::TSplitter* Splitter2 = nullptr;
    TwSurface* PanelTradeStatus = nullptr;
    // The main window's bar that holds the status line while the window is hidden past the login.
    vcl::TPanel* TradeStatusBar = nullptr;
    vcl::TPanel* Panel11 = nullptr;  // login
    vcl::TPanel* Panel13 = nullptr;  // message area
    vcl::TPanel* PanelPage = nullptr;  // the function page (lists come with their own feature)
    vcl::TTreeView* XPTreeView1 = nullptr;  // the function entries, all top level
    // The function tab strip of the floating window (the first ten entries), under the caption.
    zqctl::TXPTabControl* XPTabControl1 = nullptr;
    // The fold button "<" between the lists and the order entry of the list pages; its Tag is
    // 1 while the order entry is folded.
    zqctl::TXPButton* XPButton48 = nullptr;
    vcl::TLabel* PageTitle = nullptr;
    vcl::TLabel* LabelSeats = nullptr;
    vcl::TComboBox* XPComboBoxSeats = nullptr;
    vcl::TListBox* XPListBox1 = nullptr;
    vcl::TComboBox* XPComboBox1 = nullptr;
    vcl::TCheckBox* XPCheckBox1 = nullptr;
    vcl::TLabel* Label1 = nullptr;
    vcl::TEdit* XPEdit5 = nullptr;
    zqctl::TXPButton* ImageSoftKey = nullptr;
    vcl::TPanel* PanelSoftKey = nullptr;
    zqctl::TXPButton* Keys[11] = {};
    vcl::TLabel* LabelSK1 = nullptr;
    vcl::TComboBox* XPComboBoxSecurityType = nullptr;
    vcl::TEdit* XPEditSK1 = nullptr;
    TwSurface* PanelVerify = nullptr;
    vcl::TLabel* Label27 = nullptr;
    zqctl::TXPButton* XPButton5 = nullptr;
    zqctl::TXPButton* XPButton6 = nullptr;
    vcl::TLabel* Label10 = nullptr;
    vcl::TMemo* XPRichEdit1 = nullptr;
    zqctl::TXPButton* XPButton19 = nullptr;
    zqctl::TXPButton* XPButton18 = nullptr;
    // Command buttons: 刷新, 锁定, hide, float, close.
    zqctl::TXPButton* XPButton4 = nullptr;
    zqctl::TXPButton* BtnLock = nullptr;
    zqctl::TXPButton* BtnHide = nullptr;
    zqctl::TXPButton* BtnFloat = nullptr;
    zqctl::TXPButton* BtnClose = nullptr;
    // The check list of the automatic orders (state 9); null without the order entry.
    CheckListPanel* CheckList = nullptr;
    // The order-panel tabs of the 交易 page; null without the order entry.
    OrderAreaView* OrderArea = nullptr;
    // The keyboard order form of the 交易 page ([Script] SimpleUI other than 1); null without
    // the order entry.
    OrderFormView* OrderForm = nullptr;
    // The hidden express ticket Panel1012 ([Script] SimpleUI 1); null without the order entry.
    ExpressFormView* ExpressForm = nullptr;
    // The 条件单 page (state 22); null without the order entry.
    ConditionListPage* ConditionPage = nullptr;
    // The 行权 page (state 21); null without the order entry.
    ExercisePage* Exercise = nullptr;
    // The splitter between the two components of a pair page's list area.
    TwSurface* Splitter3 = nullptr;
    // The user dragged it to a position (the splitter's top stacked, its left side by side, in
    // the list area's terms): the ratio follows and the page is laid out again.
    void Splitter3Moved(int position);
    // The trading page's order area and lists (with an order entry only).
    TradeListCommands* ListCommands = nullptr;
    TradeListsPage* Lists = nullptr;
    // The stop-loss/take-profit dialog of the positions list (with an order entry only).
    StopDialogHost* StopDialog = nullptr;
    // The condition-order dialog behind the condition-order list (with an order entry only).
    ConditionDialogHost* ConditionDialog = nullptr;

private:
    void Build();
    // Makes StopDialog and hooks it to the positions list (stopdialoghost.cpp).
    void WireStopDialog();
    // Makes ConditionDialog and gives the condition-order list its dialogs (conditiondialoghost.cpp).
    void WireConditionDialog();
    // Hands the 行权 page's model the window's focus returns and refresh (exercisepage.cpp).
    void WireExercise();
    void BuildLogin();
    void BuildSplitter3();
    // The order tasks' log into the message area while the window shows it (state 20).
    void ShowTaskLog();
    bool Splitter3Message(vcl::TMessage& m);
    void PaintFrame(vcl::TCanvas* c);
    void PaintStatus(vcl::TCanvas* c);
    void PaintVerify(vcl::TCanvas* c);
    bool FrameMessage(vcl::TMessage& m);
    // The smallest size of the floating window.
    void MinFloatSize(int& w, int& h) const;
    void LayoutLogin();
    void LayoutMessage();
    // The function page of a login step in a window of W x H.
    void LayoutPage(int step, int W, int H);
    std::string LinkText() const;

    TradeWindow& f_;
    TradeSession& s_;
    TradeWindowFacade& w_;
    OrderEntry* entry_;
    vcl::TForm* form_;
    bool syncing_ = false;
    bool tabChecked_ = false;  // the tab strip's change was checked while it was changing
    class TradePagesView* pages_ = nullptr;
    // The last arrangement of a pair page's list area and that area.
    ListAreaLayout pair_;
    vcl::TRect pairArea_{};
    bool splitterDrag_ = false;
    int splitterGrab_ = 0;
};
