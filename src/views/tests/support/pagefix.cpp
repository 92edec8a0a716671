/*
 * Builds a main form and a page with real window handles for each test, and fills the page with
 * views that record what reaches them. SetUp resets the platform, creates the world and registers
 * the view factories; MakePage then creates the form and the page. PumpCapture runs the message
 * loop while holding back chosen messages for inspection. TearDown destroys the page before the
 * factories and the world, then checks that no paging list is left.
 */
#include "support/pagefix.h"

#include <cstdio>

#include "formula/formula.h"
#include "public/utildata.h"
#include "win/user.h"

TMFrame::TMFrame(int width, int height) : vcl::TForm(nullptr) {
    SetFormStyle(vcl::fsMDIForm);
    SetBorderStyle(vcl::bsNone);
    SetBounds(0, 0, width, height);
    menu = new vcl::TMainMenu(this);
    N54 = new vcl::TMenuItem(this);
    N54->SetCaption("自动保存页面(&A)");
    SetVisible(true);
}

TMFrame::~TMFrame() = default;

void TMFrame::ShowToolGroup(int group, bool show) {
    // Calls are logged in order as text: showing group 3 adds "3+", hiding it adds "3-".
    toolGroups.push_back(std::to_string(group) + (show ? "+" : "-"));
}

int32_t TMFrame::SetOrderContract(const STKPTR& contract, int, void*) {
    orderContracts.push_back(contract);
    return 1;
}

namespace fakeviews {

namespace {
// SetUp does not reset these counters, so they run on across tests in one process; compare against
// a value taken earlier.
int g_alive = 0;
int g_destroyed = 0;
}  // namespace

FakeView::FakeView(const ViewMakeArgs& args, int kind)
    : TChildView(args.page, args.attr, args.paneData, args.history, args.node) {
    InitAttributes(args.attr, kind);
    newsMode = args.newsMode;
    ++g_alive;
}

FakeView::~FakeView() {
    --g_alive;
    ++g_destroyed;
}

int32_t FakeView::UpdateQuote(int code, const STKPTR& contract, int32_t p1, intptr_t p2) {
    quoteCodes.push_back(code);
    // Every code is recorded, but only code 1 changes the view. There p2 carries a VIEW_ATTR_15
    // pointer as an integer, and zero leaves the paging as it was.
    if (code == 1) {
        viewAttr.contract = StkRaw::From(contract);
        viewAttr.currentBlock = p1;
        if (p2) AdoptPaging(*reinterpret_cast<VIEW_ATTR_15*>(p2));
    }
    return 0;
}

bool FakeView::PagingContracts(std::vector<STKPTR>& contracts, int32_t& index) {
    // With no rows, both outputs are left untouched.
    if (rows.empty()) return false;
    contracts = rows;
    // currentRow counts from 1 and the index from 0, so row 3 gives index 2.
    index = currentRow - 1;
    return true;
}

void FakeView::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
    case UM_CHART_INFO_WINDOW:
    case UM_CHART_PERIOD_MENU:
        ownMessages.push_back(m.Msg);
        ownParams.push_back(m.LParam);
        // Returning here keeps these two messages from the base class, while key presses are
        // handled and still passed on.
        return;
    case win::WM_KEYDOWN:
        if (m.WParam == win::VK_NEXT) StepPaging(+1);
        if (m.WParam == win::VK_PRIOR) StepPaging(-1);
        // The request is posted, not sent, so this handler finishes before the page acts on it. A
        // view without a page posts nothing.
        if (m.WParam == win::VK_ESCAPE && page)
            win::PostMessageA(page->Handle(), UM_VIEW_BACK, 0, reinterpret_cast<win::LPARAM>(this));
        break;
    default:
        break;
    }
    TChildView::WndProc(m);
}

void RegisterAll(std::vector<int> except) {
    for (int kind : {0x1001, 0x1002, 0x2000, 0x2001, 0x2003, 0x2004, 0x2006}) {
        bool skip = false;
        // Excluded kinds are skipped, not removed: one registered by an earlier call stays
        // registered until ClearViewKinds.
        for (int e : except) skip = skip || e == kind;
        if (skip) continue;
        // The kind is captured by value because the factory runs after the loop has ended.
        RegisterViewKind(kind, [kind](const ViewMakeArgs& a) -> TMultiViewChild* { return new FakeView(a, kind); });
    }
}

int Alive() { return g_alive; }
int Destroyed() { return g_destroyed; }

}  // namespace fakeviews

namespace pagefix {

void PageTest::SetUp() {
    plat::test::resetVcl();
    plat::test::resetInput();
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    world = new viewfix::World();
    // A failure here leaves SetUp at once, but TearDown still runs and deletes the world.
    ASSERT_EQ(_QFCalc_Init(15000, "", "", 0, 2), 1);
    SystemColorTable[0] = 0x402000;
    fakeviews::RegisterAll();
    HotKeysSuspended = 0;
    ModalDialogOpen = 0;
}

TMultiViewMain* PageTest::MakePage(int type, int w, int h, const char* path) {
    main = new TMFrame(w, h);
    vcl::Application->SetMainForm(main);
    SetPageMainWindow(main);
    page = new TMultiViewMain(main, type, path);
    Pump();
    // The work area is the main form's client area less the MDI client's edge.
    win::RECT c{};
    win::GetClientRect(page->Handle(), &c);
    if (c.right != w || c.bottom != h) {
        // Adds whatever the frame took from the client area. If 800 was asked for and 796 came
        // out, the form is set to 2 * 800 - 796 = 804.
        main->SetBounds(0, 0, 2 * w - c.right, 2 * h - c.bottom);
        Pump();
    }
    return page;
}

std::vector<win::MSG> PageTest::PumpCapture(std::vector<win::HWND> windows) {
    std::vector<win::MSG> out;
    // The loop ends after three empty peeks in a row; any message found restarts the count.
    for (int idle = 0; idle < 3;) {
        win::MSG m{};
        if (!win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
            ++idle;
            continue;
        }
        idle = 0;
        bool take = false;
        // Only messages from WM_USER up for the listed windows are held back. They are returned
        // undispatched, so their handlers never run.
        for (win::HWND w : windows) take = take || (m.hwnd == w && m.message >= win::WM_USER);
        if (take) {
            out.push_back(m);
            continue;
        }
        win::TranslateMessage(&m);
        win::DispatchMessageA(&m);
    }
    return out;
}

void PageTest::TearDown() {
    DropPage();
    Pump();
    ClearViewKinds();
    SetWebAddressDialog(nullptr);
    plat::test::resetVcl();
    delete world;
    world = nullptr;
    // Checked last, once the page, its views and the world have had their chance to release their
    // lists.
    EXPECT_EQ(LivePagingLists(), 0);
}

void PageTest::DropPage() {
    // Pointers are nulled after deletion, so a test may drop the page itself and TearDown can call
    // this again.
    if (page) {
        win::SendMessageA(page->Handle(), win::WM_CLOSE, 0, 0);
        delete page;
        page = nullptr;
    }
    delete TranspWnd;
    TranspWnd = nullptr;
    SetPageMainWindow(nullptr);
    if (main) {
        vcl::Application->SetMainForm(nullptr);
        delete main;
        main = nullptr;
    }
}

// Uses the same left, top, width, height format as WinRect, so the two strings compare directly.
std::string PageTest::Rect(const PaneNode* n) {
    char b[64];
    std::snprintf(b, sizeof b, "%d,%d,%d,%d", n->rect.left, n->rect.top, n->rect.width, n->rect.height);
    return b;
}

std::string PageTest::WinRect(TMultiViewChild* p) {
    win::RECT r{};
    win::GetWindowRect(p->Handle(), &r);
    win::POINT tl{r.left, r.top};
    // Only the corner is converted to the parent's client area; the size comes from screen
    // coordinates. A window from 110,220 to 310,370 in a parent whose client area starts at
    // 100,200 gives "10,20,200,150".
    win::ScreenToClient(win::GetParent(p->Handle()), &tl);
    char b[64];
    std::snprintf(b, sizeof b, "%d,%d,%d,%d", static_cast<int>(tl.x), static_cast<int>(tl.y),
                  static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
    return b;
}

}  // namespace pagefix
