// The names the other subsystems call the panes, the page, the command strip and the view
// factory by: each resolves to the one declaration, with the types the callers rely on.
#include <gtest/gtest.h>

#include <set>
#include <type_traits>

#include "views/viewservices.h"

namespace {

// Member pointers taken with the callers' signatures fail to compile when a name or a type
// moves.
[[maybe_unused]] int32_t (TMultiViewChild::*kUpdateQuote)(int, const STKPTR&, int32_t, intptr_t) =
    &TMultiViewChild::UpdateQuote;
// Nothing calls through these pointers; the initialisation is the whole check, done by the
// compiler. A changed parameter, return type or constness breaks the build here.
[[maybe_unused]] void (TMultiViewChild::*kActivate)() = &TMultiViewChild::Activate;
[[maybe_unused]] void (TMultiViewChild::*kApplyColors)() = &TMultiViewChild::ApplyColors;
[[maybe_unused]] void (TMultiViewChild::*kCollect)(std::set<STKMS>&) = &TMultiViewChild::CollectContracts;
[[maybe_unused]] void (TMultiViewChild::*kMakeActive)() = &TMultiViewChild::MakeActive;
[[maybe_unused]] void (TMultiViewChild::*kPrint)() = &TMultiViewChild::Print;
[[maybe_unused]] void (TMultiViewChild::*kMenuCaptions)() = &TMultiViewChild::UpdateMenuCaptions;
[[maybe_unused]] int32_t (TMultiViewChild::*kSync)() = &TMultiViewChild::SyncOrderContract;
[[maybe_unused]] void (TChildView::*kChildClose)(vcl::TObject*, vcl::TCloseAction&) = &TChildView::FormClose;
[[maybe_unused]] TMultiViewChild* (TMultiViewMain::*kFind)(int, int) = &TMultiViewMain::FindViewByKind;
[[maybe_unused]] int32_t (TMultiViewMain::*kPush)(VIEW_ATTR_15&, int) = &TMultiViewMain::PushContract;
// ReplaceView is overloaded, so a plain address would be ambiguous. The pointer type picks the
// overload: this one takes the pane, the next takes its layout node.
[[maybe_unused]] TMultiViewChild* (TMultiViewMain::*kReplaceByPane)(TMultiViewChild*, VIEW_ATTR_15&, int, int, int) =
    &TMultiViewMain::ReplaceView;
[[maybe_unused]] TMultiViewChild* (TMultiViewMain::*kReplaceByNode)(PaneNode*, VIEW_ATTR_15&, int, int, int) =
    &TMultiViewMain::ReplaceView;
[[maybe_unused]] void (TMultiViewMain::*kOpen)(const char*, int) = &TMultiViewMain::OpenPage;
[[maybe_unused]] bool (TMultiViewMain::*kSave)(int) = &TMultiViewMain::SavePage;
[[maybe_unused]] void (TMultiViewMain::*kBorders)(win::COLORREF, win::COLORREF, win::COLORREF) =
    &TMultiViewMain::SetBorderColors;
[[maybe_unused]] void (TMVCmdBox::*kStripColours)() = &TMVCmdBox::UpdateColors;
[[maybe_unused]] void (TMVCmdBox::*kStripMove)(int, int) = &TMVCmdBox::MoveTo;
[[maybe_unused]] void (TMVCmdBox::*kStripRedraw)() = &TMVCmdBox::Redraw;
// Free functions are held to the same rule, so the attribute record must stay a reference that the
// callee can fill.
[[maybe_unused]] void (*kFonts)() = &CreateViewFonts;
[[maybe_unused]] int (*kDefaults)(int, VIEW_ATTR_15&) = &FillDefaultViewAttr;

// Callers hand derived objects to code that expects the base: a TChildView is a TMultiViewChild,
// which in turn is a vcl::TForm.
static_assert(std::is_base_of_v<TMultiViewChild, TChildView>);
static_assert(std::is_base_of_v<vcl::TForm, TMultiViewChild>);
static_assert(std::is_base_of_v<vcl::TForm, TMultiViewMain>);
static_assert(std::is_base_of_v<vcl::TForm, TTranspWnd>);
static_assert(std::is_base_of_v<EWnd, TMVCmdBox>);
// Constructors have no address to take, so their argument lists are checked through the trait
// instead.
static_assert(std::is_constructible_v<TChildView, TMultiViewMain*, VIEW_ATTR_15*, MVCDATA_17*,
                                      EArray<VIEW_ATTR_15>*, PaneNode*>);
static_assert(std::is_constructible_v<TMultiViewMain, vcl::TComponent*, int, const char*>);
static_assert(std::is_constructible_v<TMVCmdBox, TMultiViewChild*, const int*, int>);
// The exact declared type counts, not mere convertibility. The history and the pane data are held
// by pointer, while viewAttr is a value inside the pane, so copying it yields an independent
// record.
static_assert(std::is_same_v<decltype(TMultiViewChild::history), EArray<VIEW_ATTR_15>*>);
static_assert(std::is_same_v<decltype(TMultiViewChild::paneData), MVCDATA_17*>);
static_assert(std::is_same_v<decltype(TMultiViewChild::viewAttr), VIEW_ATTR_15>);
static_assert(std::is_same_v<decltype(TMultiViewMain::activePane), TMultiViewChild*>);
static_assert(std::is_same_v<decltype(TMultiViewMain::zoomedPane), TMultiViewChild*>);
static_assert(std::is_same_v<decltype(TMultiViewMain::pagePath), std::string>);
static_assert(std::is_same_v<decltype(TMultiViewMain::pageTitle), std::string>);
static_assert(std::is_same_v<decltype(TranspWnd), TTranspWnd*>);

// One number per message, whatever the caller calls it.
static_assert(UM_ACTIVATE_PANE == UM_ZOOM_PANE && UM_ZOOM_PANE == 0x0400 + 1510);
// 0x0400 is WM_USER, the start of the range Windows leaves to window classes, so this message is
// 1024 + 1514 = 2538. Posted numbers must agree between sender and receiver, and a mismatch would
// go unnoticed at run time.
static_assert(UM_CLOSE_PANE == 0x0400 + 1514);
// Two names with one value can't both be case labels in the same switch; a handler written for
// either name receives both.
static_assert(UM_SPLIT_HORZ == UM_SPLIT_TOP_BOTTOM && UM_SPLIT_HORZ == 0x0400 + 1512);
static_assert(UM_SPLIT_VERT == UM_SPLIT_LEFT_RIGHT && UM_SPLIT_VERT == 0x0400 + 1513);
static_assert(UM_SHOW_TICK_VIEW == UM_SHOW_TICK && UM_SHOW_TICK == 0x0400 + 1516);
static_assert(UM_SHOW_TREND_VIEW == UM_SHOW_TREND && UM_SHOW_TREND == 0x0400 + 1517);
static_assert(UM_SHOW_BOARD == 0x0400 + 1515 && UM_SHOW_KLINE == 0x0400 + 1518 && UM_SHOW_NEWS == 0x0400 + 1520);
static_assert(UM_VIEW_BACK == 0x0400 + 1522 && UM_SHOW_OPTION_BOARD == 0x0400 + 1825);
static_assert(UM_PANE_LEFT_KEY == 0x0400 + 1525 && UM_PANE_RIGHT_KEY == 0x0400 + 1526);
// The first comparison ties two names together without fixing their number; 1529 is checked for
// UM_TOGGLE_INFO_PANEL.
static_assert(UM_TOGGLE_SIDE_PANEL == UM_CHART_INFO_WINDOW && UM_TOGGLE_INFO_PANEL == 0x0400 + 1529);
static_assert(UM_PERIOD_MENU == UM_CHART_PERIOD_MENU && UM_PERIOD_MENU == 0x0400 + 1530);
static_assert(UM_UPDATE_SUBSCRIPTION == 0x0400 + 1602);

// Addresses are compared, not values, because two separate variables with equal contents would
// pass a value check. With one object behind both names, an assignment through either is seen
// through the other.
TEST(ViewServiceNames, AliasesShareTheirObjects) {
    EXPECT_EQ(&ViewTitleFont, &ViewFont3);
    EXPECT_EQ(&ViewTextFont, &ViewFont4);
    EXPECT_EQ(&ViewNumberFont, &ViewFont5);
    EXPECT_EQ(&ViewZoomFont, &ViewFont5Zoomed);
    EXPECT_EQ(&KeyHookSuspended, &HotKeysSuspended);
    EXPECT_EQ(&ModalDialogActive, &ModalDialogOpen);
}

}  // namespace
