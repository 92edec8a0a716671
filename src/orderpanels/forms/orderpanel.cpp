/*
 * Gives the order panels their shared base: window setup, trade lock mask, contract box, prices,
 * volumes and links to other panels. A panel builds its common controls, attaches to its owner and
 * registers with the manager, and deregisters on close or destruction, whichever comes first. Text
 * in the contract box is resolved through shortcuts and contract lists and ends in SetContract;
 * limits and closable volumes are then cached per contract, with state bits telling whether they
 * are current. Throughout, direction '0' is buy and '1' is sell, and market 255 means no contract.
 */
#include "orderpanels/forms/orderpanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "analytics/calccenter.h"
#include "analytics/optionscalculator.h"
#include "controls/msgboxlib.h"
#include "controls/xpeditex.h"
#include "orderpanels/quickorder.h"
#include "public/calchelpers.h"
#include "public/gbktext.h"
#include "win/user.h"

namespace {

// The lock button's two pictures: a closed and an open padlock.
void OpDrawLock(vcl::TCanvas* c, int x0, bool locked) {
    // Each picture fills its own 21 by 21 square starting at x0, so two calls can share one strip.
    c->Brush()->SetColor(0x00FFFFFF);
    c->FillRect(vcl::TRect{x0, 0, x0 + 21, 21});
    c->Pen()->SetColor(0x00404040);
    // With a clear brush the shackle is outline only. The body is drawn afterwards with a solid
    // brush and covers the shackle's lower end, so the order of the two rectangles matters.
    c->Brush()->SetStyle(vcl::bsClear);
    // The shackle: closed over the body, or lifted to the right.
    const int sx = locked ? x0 + 6 : x0 + 10;
    c->Rectangle(sx, 3, sx + 9, 12);
    c->Brush()->SetStyle(vcl::bsSolid);
    c->Brush()->SetColor(locked ? 0x000050C0 : 0x0000A040);
    c->Rectangle(x0 + 4, 9, x0 + 17, 19);
}

// The same state bits that TMouseOrderPanel declares as kMaxKnownBit, kCloseKnownBit and
// kMaxFailedBit; the values have to stay equal on both sides.
constexpr uint32_t kOpBitMaxKnown = 2, kOpBitCloseKnown = 4, kOpBitMaxFailed = 0x20000;

}  // namespace

// ---- the order button -------------------------------------------------------------------------

void TOrderButton::WndProc(vcl::TMessage& m) {
    // Windows reports the second press of a double click as WM_LBUTTONDBLCLK instead of
    // WM_LBUTTONDOWN. The flag is set before the base class handles the message, so it is in place
    // when the release leads to Click.
    if (m.Msg == win::WM_LBUTTONDBLCLK) fromDoubleClick_ = true;
    else if (m.Msg == win::WM_LBUTTONDOWN) fromDoubleClick_ = false;
    zqctl::TXPButton::WndProc(m);
}

// Drops the click that belongs to the second press of a double click, so a double click on an
// order button acts once. The flag is used up here, and a fresh single press clears it as well.
void TOrderButton::Click() {
    if (fromDoubleClick_) {
        fromDoubleClick_ = false;
        return;
    }
    zqctl::TXPButton::Click();
}

// ---- construction -----------------------------------------------------------------------------

TOrderPanel::TOrderPanel(vcl::TComponent* owner, int placement) : vcl::TForm(owner), OrderPanel(owner, placement) {
    shown = true;
    SetBorderStyle(vcl::bsNone);
    SetColor(0x00FFFFFF);
    Font()->SetName("宋体");
    Font()->SetHeight(-12);
    SetVisible(false);
    OnActivate = [this](vcl::TObject* s) { FormActivate(s); };
    OnClose = [this](vcl::TObject* s, vcl::TCloseAction& a) { FormClose(s, a); };
    OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState st, int x, int y) {
        FormMouseDown(s, b, st, x, y);
    };
    BuildBase();
    // With placement 0 the panel gets no owner attachment, calculator or popup layers, which is
    // why the layer methods test their pointers first.
    if (placement != 0) {
        AttachToOwner();
        calc_ = CalcCenter::GetInstance()->GetCalculator(0);
        volumeLayer_ = new TVolumeSelectLayer(this);
        softKeys_ = new TSoftKeyLayer(this);
    }
    // Registration comes after the base controls exist. The derived constructor has not run yet,
    // so virtual calls made on the panel during AddPanel still reach this class.
    Mgr().AddPanel(this);
    registered_ = true;
}

// Cuts the partner links in both directions before the object goes, so no other registered panel
// keeps a pointer to it. The manager is fetched with PeekInstance and may be null here.
TOrderPanel::~TOrderPanel() {
    WipePassword();
    if (partner_ && partner_->partner_ == this) partner_->partner_ = nullptr;
    partner_ = nullptr;
    if (OrderPanelMgr* m = OrderPanelMgr::PeekInstance()) {
        // A panel that still names this one as partner forgets it.
        for (OrderPanel* p : m->Panels())
            if (auto* op = dynamic_cast<TOrderPanel*>(p); op && op->partner_ == this) op->partner_ = nullptr;
        // FormClose may already have removed the panel and cleared registered_; the test prevents
        // a second removal.
        if (registered_) m->RemovePanel(this);
    }
    registered_ = false;
    window = nullptr;
}

void TOrderPanel::BuildBase() {
    ImageListLocks = new vcl::TImageList(this);
    ImageListLocks->SetWidth(21);
    ImageListLocks->SetHeight(21);
    {
        // One 42 by 21 bitmap is split by the image list into two pictures of its own width: index
        // 0 is the closed lock, index 1 the open one.
        vcl::TBitmap strip;
        strip.SetWidth(42);
        strip.SetHeight(21);
        OpDrawLock(strip.Canvas(), 0, true);
        OpDrawLock(strip.Canvas(), 21, false);
        ImageListLocks->Add(&strip, nullptr);
    }
    PanelMask = new vcl::TPanel(this);
    PanelMask->SetParent(this);
    PanelMask->SetBevelOuter(vcl::bvNone);
    PanelMask->SetColor(0x00F0F0F0);
    PanelMask->SetVisible(false);
    // The unlock controls sit inside the mask, so showing or hiding the mask carries them along.
    PanelUnlock = new vcl::TPanel(PanelMask);
    PanelUnlock->SetParent(PanelMask);
    PanelUnlock->SetBounds(0, 0, 230, 30);
    PanelUnlock->SetBevelOuter(vcl::bvNone);
    LabelPwd = new vcl::TLabel(PanelUnlock);
    LabelPwd->SetParent(PanelUnlock);
    LabelPwd->SetBounds(4, 8, 36, 14);
    LabelPwd->SetCaption("密码:");
    XPEditPwd = new zqctl::TXPEditEx(PanelUnlock);
    XPEditPwd->SetParent(PanelUnlock);
    XPEditPwd->SetBounds(40, 4, 100, 21);
    XPEditPwd->SetPasswordChar('*');
    XPEditPwd->SetMaxLength(47);
    XPEditPwd->OnKeyDown = [this](vcl::TObject* s, win::WORD& k, vcl::TShiftState st) { XPEditPwdKeyDown(s, k, st); };
    ImageSoftKey = new zqctl::TXPButton(PanelUnlock);
    ImageSoftKey->SetParent(PanelUnlock);
    ImageSoftKey->SetBounds(142, 4, 24, 21);
    ImageSoftKey->SetCaption("键");
    ImageSoftKey->SetTabStop(false);
    ImageSoftKey->OnClick = [this](vcl::TObject* s) { ImageSoftKeyClick(s); };
    XPButtonSystemUnlock = new zqctl::TXPButton(PanelUnlock);
    XPButtonSystemUnlock->SetParent(PanelUnlock);
    XPButtonSystemUnlock->SetBounds(170, 4, 56, 21);
    XPButtonSystemUnlock->SetCaption("解锁");
    XPButtonSystemUnlock->OnClick = [this](vcl::TObject* s) { XPButtonSystemUnlockClick(s); };
}

// A standalone panel's window is owned by the owner's window, so Windows keeps it above that
// window and hides it when the owner is minimised. Without an allocated owner handle the default
// parent stays.
void TOrderPanel::CreateParams(vcl::TCreateParams& p) {
    vcl::TForm::CreateParams(p);
    if (IsStandalone()) {
        // Owned by the owner's window (the main window), not by the application.
        if (auto* o = dynamic_cast<vcl::TWinControl*>(static_cast<vcl::TComponent*>(OrderPanel::owner_)))
            if (o->HandleAllocated()) p.WndParent = o->Handle();
    } else if (Placement() != 0) {
        p.Style |= win::WS_CLIPCHILDREN;
    }
}

// Runs each time a window is created, so the cached handle follows when the form's window is
// recreated.
void TOrderPanel::CreateWindowDone() {
    vcl::TForm::CreateWindowDone();
    window = Handle();
}

// A standalone panel stays a top-level dialog and gets no parent. Other panels become borderless
// children of the owner control and are aligned inside it.
void TOrderPanel::AttachToOwner() {
    auto* ownerControl = dynamic_cast<vcl::TWinControl*>(static_cast<vcl::TComponent*>(OrderPanel::owner_));
    if (IsStandalone()) {
        SetBorderStyle(vcl::bsDialog);
        return;
    }
    SetBorderStyle(vcl::bsNone);
    if (ownerControl) SetParent(ownerControl);
    AlignInOwner();
}

void TOrderPanel::ApplyDesignSize(int width, int height) {
    designWidth_ = width;
    designHeight_ = height;
    // The client size is set before PlaceStandalone, which centres by the outer Width and Height
    // that result from it.
    SetClientWidth(width);
    SetClientHeight(height);
    if (IsStandalone()) {
        SetCaption(GetCaption());
        PlaceStandalone();
    }
}

// Shared by all panels, so successive standalone windows are staggered instead of covering each
// other.
int& TOrderPanel::CascadeCounter() {
    static int counter = -3;
    return counter;
}

void TOrderPanel::PlaceStandalone() {
    int& n = CascadeCounter();
    // The offset runs from -3 to 3 steps of 20 pixels and then starts over. On a 1440 wide screen
    // a 400 wide panel has its centred left edge at 520: the first opens at 460, the seventh at
    // 580 and the eighth at 460 again.
    if (n > 3) n = -3;
    const int sw = vcl::Screen ? vcl::Screen->Width() : 1440, sh = vcl::Screen ? vcl::Screen->Height() : 900;
    const int left = (sw - Width()) / 2 + n * 20, top = (sh - Height()) / 2 + n * 20;
    SetBounds(left, top, Width(), Height());
    // An existing window is made topmost directly, without activating it; otherwise the form style
    // carries the setting to the window created later.
    if (HandleAllocated())
        win::SetWindowPos(Handle(), win::HWND_TOPMOST, left, top, 0, 0, win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    else
        SetFormStyle(vcl::fsStayOnTop);
    ++n;
}

// Child controls receive their own mouse messages, so a press on one reaches FormMouseDown only if
// it is bound here.
void TOrderPanel::BindMouseDown(vcl::TControl* c) {
    if (!c) return;
    c->OnMouseDown = [this](vcl::TObject* s, vcl::TMouseButton b, vcl::TShiftState st, int x, int y) {
        FormMouseDown(s, b, st, x, y);
    };
}

// ---- events -----------------------------------------------------------------------------------

void TOrderPanel::ShowLockImage(zqctl::TXPButton* lock, int image) {
    // All four button states get the same picture, so the lock doesn't change on hover or press.
    // Image indexes follow the strip from BuildBase.
    lock->SetImageNormal(image);
    lock->SetImageHover(image);
    lock->SetImageDown(image);
    lock->SetImageDisable(image);
}

// Exact match of the displayed text: speculation is '1', arbitrage '2', hedging '3'. Any other
// text, the empty one included, gives 0, which SelectHedgeItem takes as the first choice.
char TOrderPanel::HedgeOfText(const std::string& t) {
    return t == "投机" ? '1' : t == "套利" ? '2' : t == "保值" ? '3' : 0;
}

void TOrderPanel::FormActivate(vcl::TObject*) {
    if (!IsEmbedded()) Mgr().SetActivePanel(this);
}

void TOrderPanel::FormMouseDown(vcl::TObject*, vcl::TMouseButton, vcl::TShiftState, int, int) {
    if (IsStandalone() && HandleAllocated()) {
        // The capture has to be released before the system command can take over the mouse.
        // SendMessage returns when that command is finished, so the focus is set afterwards.
        win::ReleaseCapture();
        win::SendMessageA(Handle(), win::WM_SYSCOMMAND, 61458, 0);
    }
    if (HandleAllocated() && Visible()) win::SetFocus(Handle());
}

// Closes the panel together with its partner, or puts the close off while busy_ is above 0. On the
// normal path the form frees itself through caFree.
void TOrderPanel::FormClose(vcl::TObject*, vcl::TCloseAction& action) {
    if (busy_ > 0) {
        // Inside a box or a send: the panel closes once that returned.
        closeAfterBusy_ = true;
        action = vcl::caNone;
        return;
    }
    // The partner link goes on both sides before the partner closes, so neither closes the
    // other twice.
    TOrderPanel* p = partner_;
    partner_ = nullptr;
    if (p) {
        if (p->partner_ == this) p->partner_ = nullptr;
        OrderPanelMgr* m = OrderPanelMgr::PeekInstance();
        // The close message goes out only while the manager still lists the partner and it has a
        // window.
        if (m && m->Panels().count(p) && p->HandleAllocated()) win::SendMessageA(p->Handle(), win::WM_CLOSE, 0, 0);
    }
    action = vcl::caFree;
    if (registered_) {
        // Cleared before the removal, so the destructor that follows caFree does not remove the
        // panel again.
        registered_ = false;
        if (OrderPanelMgr* m = OrderPanelMgr::PeekInstance()) m->RemovePanel(this);
    }
}

// Ends one level of a nested busy section. True means a postponed close is now due, so the caller
// should stop using the panel as a live one. The close is posted, not sent, so it runs after the
// caller has returned to the message loop.
bool TOrderPanel::EndBusy() {
    if (busy_ > 0) --busy_;
    if (busy_ > 0 || !closeAfterBusy_) return false;
    closeAfterBusy_ = false;
    if (HandleAllocated()) win::PostMessageA(Handle(), win::WM_CLOSE, 0, 0);
    return true;
}

// ---- accessors --------------------------------------------------------------------------------

bool TOrderPanel::CanTrade() const { return contract.market != 255 && Mgr().GetTradeContract(contract) != nullptr; }

void TOrderPanel::LockContract() {
    // The flag changes before the hook runs, so an override of OnContractLocked already sees the
    // new state.
    locked_ = true;
    OnContractLocked();
}

void TOrderPanel::UnlockContract() {
    locked_ = false;
    OnContractUnlocked();
}

void TOrderPanel::SetMaxVolume(char direction, int volume) {
    if (direction == '0') maxBuy_ = volume;
    else if (direction == '1') maxSell_ = volume;
}

int TOrderPanel::GetMaxVolume(char direction) const {
    return direction == '0' ? maxBuy_ : direction == '1' ? maxSell_ : 0;
}

// ---- contract and volumes ---------------------------------------------------------------------

bool TOrderPanel::IsOwnContractCode(const char* code) const {
    if (!code) return false;
    char c[33] = {};
    // Copies at most 32 bytes into a zeroed buffer of 33, so the code is terminated even when the
    // source field fills its whole length.
    std::memcpy(c, code, strnlen(code, 32));
    // The market test keeps a panel without a contract from claiming a code, whatever handle the
    // lookup returns.
    return SameHandle(Mgr().FindTradeContract(c), contract) && contract.market != 255;
}

// Fills closable_ for one hedge kind: [0] shorts and [1] longs for offset '1', [2] shorts and [3]
// longs for offset '3'. The known bit is off while values are being replaced and stays off without
// a tradable contract, which tells a real 0 from an unknown one.
void TOrderPanel::RefreshClosableVolumes(char hedge) {
    ClearStateBits(kOpBitCloseKnown);
    for (int& v : closable_) v = 0;
    if (!CanTrade()) return;
    OrderPanelMgr& m = Mgr();
    closable_[1] = m.GetClosableVolume(contract, '2', hedge, '1');
    closable_[0] = m.GetClosableVolume(contract, '3', hedge, '1');
    // Without a separate close-today offset, slots 2 and 3 keep the 0 set above.
    if (m.HasCloseToday(contract)) {
        closable_[3] = m.GetClosableVolume(contract, '2', hedge, '3');
        closable_[2] = m.GetClosableVolume(contract, '3', hedge, '3');
    }
    SetStateBits(kOpBitCloseKnown);
}

// The direction is that of the closing order: a buy closes shorts and a sell closes longs. So a
// sell with offset '3' reads closable_[3], today's longs.
int TOrderPanel::GetCloseVolume(char direction, char offset) const {
    if (offset == '1') return direction == '0' ? closable_[0] : direction == '1' ? closable_[1] : 0;
    if (offset == '3') return direction == '0' ? closable_[2] : direction == '1' ? closable_[3] : 0;
    return 0;
}

bool TOrderPanel::QueryMaxVolume(char direction, char hedge, double price) {
    return Mgr().QueryMaxOrderVolume(contract, direction, hedge, price);
}

void TOrderPanel::FillDefaultVolume(vcl::TCustomEdit* edit, char offset, char direction, char hedge) {
    if (!edit) return;
    OrderPanelMgr& m = Mgr();
    int n;
    if (offset == '0') {
        n = m.GetDefaultVolume(contract);
    } else {
        n = m.GetDefaultCloseVolume(contract);
        // With no default close volume set, the whole closable position is offered. With 3 shorts
        // and 5 longs, a buy gets 3, a sell 5, and an undecided direction the larger, 5.
        if (n == 0) {
            const int shorts = m.GetClosableVolume(contract, '3', hedge, offset);
            const int longs = m.GetClosableVolume(contract, '2', hedge, offset);
            n = direction == '0' ? shorts : direction == '1' ? longs : std::max(shorts, longs);
        }
    }
    // A result of 0 leaves the user's text in the box untouched.
    if (n > 0) edit->SetText(std::to_string(n));
}

void TOrderPanel::UpdateFokFak(vcl::TCheckBox* fok, vcl::TCheckBox* fak) {
    const bool on = CanTrade() && OrderPanelMgr::IsMarketIdIn2000s(contract);
    for (vcl::TCheckBox* b : {fok, fak}) {
        if (!b) continue;
        b->SetEnabled(on);
        // The tick is removed as well as the box disabled, so a condition chosen for an earlier
        // contract doesn't linger after a switch.
        if (!on) b->SetChecked(false);
    }
}

// ---- prices -----------------------------------------------------------------------------------

std::string TOrderPanel::FormatPrice(double price, int decimals) {
    // Clamping to 0..9 keeps the built format to one digit. With 2 decimals the format becomes
    // "%.2f", and 3.14159 prints as 3.14.
    if (decimals < 0) decimals = 0;
    if (decimals > 9) decimals = 9;
    char format[16];
    std::snprintf(format, sizeof format, "%%.%df", decimals);
    char out[64];
    std::snprintf(out, sizeof out, format, price);
    return out;
}

int TOrderPanel::GetPriceDecimals() const {
    const IDS* ids = Mgr().GetNameRecord(contract);
    return ids ? ids->decimals : 0;
}

bool TOrderPanel::IsPriceOnTick(double price) const {
    if (!CanTrade()) return false;
    const double tick = Mgr().GetPriceTick(contract);
    if (tick <= 0) return false;
    // The small addition lifts a quotient that floating point left just below a whole number. With
    // tick 0.2, 10.4 gives n = 52 and no remainder, while 10.5 also gives 52 but leaves 0.1 and is
    // refused.
    const double n = std::floor(price / tick + 1e-7);
    return std::fabs(price - n * tick) <= 0.0001;
}

// Moves to the neighbouring tick: step 1 up, step 2 down, any other step leaves the price as it
// is. Returns 0 without a tradable contract, its records or a tick; a price of practically 0 comes
// back unchanged.
double TOrderPanel::StepPrice(double price, int step) const {
    OrderPanelMgr& m = Mgr();
    if (!CanTrade() || !m.GetNameRecord(contract) || !m.GetRealtimeRecord(contract)) return 0;
    const double tick = m.GetPriceTick(contract);
    if (price <= 0.0001 || tick <= 0) return price <= 0.0001 ? price : 0;
    // An off-tick price lands on the next tick above, not one full tick away. With tick 0.2, 10.3
    // becomes 52.5, floored to 52, so 10.4; 10.4 itself goes to 10.6.
    if (step == 1) return std::floor((price + tick) / tick + 1e-6) * tick;
    if (step == 2) {
        // The mirror of stepping up: 10.3 becomes 50.5, raised to 51, so 10.2. The result stops at
        // one tick, so stepping down can't reach 0 or below.
        const double v = std::ceil((price - tick) / tick - 1e-6) * tick;
        return v > tick ? v : tick;
    }
    return price;
}

namespace {
// Quotes are stored as integers; dividing by priceScale gives the real price, so 35120 with scale
// 10 is 3512. A missing record or a zero scale gives 0, which callers must read as no price.
double OpQuotePrice(const OrderPanelMgr& m, TradeHandle h, int which) {
    const IDS* ids = m.GetNameRecord(h);
    const REALDATA* real = m.GetRealtimeRecord(h);
    if (!ids || !real || ids->priceScale == 0) return 0;
    int32_t raw;
    if (which == 0) {
        raw = calc::ValueOrZero(real->lastPrice);
        // Before the first trade the last price falls back to the previous close. Ask and bid have
        // no such fallback and stay 0 on an empty side.
        if (raw == 0) raw = calc::ValueOrZero(real->prevClose);
    } else {
        raw = calc::ValueOrZero(which == 1 ? real->ask[0].price : real->bid[0].price);
    }
    return static_cast<double>(raw) / ids->priceScale;
}
}  // namespace

double TOrderPanel::GetLastPrice() const { return CanTrade() ? OpQuotePrice(Mgr(), contract, 0) : 0; }

// The price an order would meet at once: the best ask for a buy, the best bid for a sell.
double TOrderPanel::GetOppositePrice(char direction) const {
    if (!CanTrade() || (direction != '0' && direction != '1')) return 0;
    return OpQuotePrice(Mgr(), contract, direction == '0' ? 1 : 2);
}

// False when the text begins with one of the list's entries, so a named price kind is told from a
// typed number even with more text behind it.
bool TOrderPanel::IsPlainPriceText(const std::string& text, vcl::TComboBox* list) {
    if (!list) return true;
    for (int i = 0; i < list->Items()->Count(); ++i) {
        const std::string item = list->Items()->Strings(i);
        // An empty entry would match the start of every text, so it is skipped.
        if (!item.empty() && text.compare(0, item.size(), item) == 0) return false;
    }
    return true;
}

// ---- the contract box -------------------------------------------------------------------------

void TOrderPanel::FillProductList(vcl::TComboBox* combo) {
    if (!combo) return;
    PanelQueries::ContractList list;
    const int level = Mgr().GetContractList(1, "", list);
    if (list.empty()) return;
    combo->Items()->Clear();
    for (const auto& e : list) combo->Items()->Add(e.second);
    // Tag remembers the list level; OnContractTextChange passes it back to GetContractList to get
    // the next, narrower list.
    combo->Tag = level;
}

// Resolves the typed text to a contract, or opens the next list level. True means a contract was
// set or a further list was opened.
bool TOrderPanel::OnContractTextChange(vcl::TComboBox* combo) {
    if (!combo) return false;
    OrderPanelMgr& m = Mgr();
    const std::string text = combo->Text();
    // The previous contract is dropped as soon as the text no longer names one, so the panel
    // doesn't keep trading a contract the box no longer shows.
    if (text.empty() || !m.GetTradeContractByCode(text.c_str())) SetContract(TradeHandle{255, 255, 0xFFFF});
    std::string code = text;
    if (!text.empty()) {
        const EArray<ShortContractName>* cuts = m.Queries().Shortcuts();
        for (int i = 0; cuts && i < cuts->GetSize(); ++i) {
            const ShortContractName& s = (*cuts)[i];
            const std::string cut(s.code, strnlen(s.code, sizeof s.code));
            // The loop goes on after a match, and code then holds the replacement, so a later
            // shortcut can apply to the result of an earlier one.
            if (GbkCompareNoCase(cut.c_str(), code.c_str()) != 0) continue;
            code.assign(s.name, strnlen(s.name, sizeof s.name));
            if (combo->Tag == 0 || combo->Tag == 1) combo->SetText(code);
            if (combo->Focused() && combo->HandleAllocated()) {
                // The focus is in the combo's inner edit window, so the End key goes to the
                // focused window and puts the caret behind the replaced text.
                win::HWND h = win::GetFocus();
                win::SendMessageA(h, win::WM_KEYDOWN, win::VK_END, 0);
                win::SendMessageA(h, win::WM_KEYUP, win::VK_END, 0);
            }
        }
    }
    if (!code.empty() && m.GetTradeContractByCode(code.c_str())) {
        combo->SetDroppedDown(false);
        SetContract(m.FindTradeContract(code.c_str()));
        // Tag 0 marks a finished choice: with it, further text that names no contract opens no
        // sublist.
        combo->Tag = 0;
        return true;
    }
    if (combo->Tag < 2) return false;
    PanelQueries::ContractList list;
    const int next = m.GetContractList(static_cast<int>(combo->Tag), combo->Text().c_str(), list);
    if (next == 0) return false;
    combo->Items()->Clear();
    for (const auto& e : list) combo->Items()->Add(e.second);
    combo->Tag = next;
    // Open again without the drop-down handler, which would go back to the products.
    combo->SetDroppedDown(true);
    return true;
}

void TOrderPanel::FillHedgeCombo(vcl::TComboBox* combo) {
    // The choices are refreshed even without a combo. Items are added in the same order, so an
    // item index is also an index into hedgeChoices_.
    Mgr().GetHedgeChoices(contract, hedgeChoices_);
    if (!combo) return;
    combo->Items()->Clear();
    for (const auto& c : hedgeChoices_) combo->Items()->Add(c.second);
}

void TOrderPanel::SelectHedgeItem(vcl::TComboBox* combo, char hedge) {
    if (!combo) return;
    int pick = -1;
    // Hedge 0 asks for the first choice. A hedge the contract doesn't offer leaves pick at -1,
    // which clears the selection.
    if (hedge == 0) pick = hedgeChoices_.empty() ? -1 : 0;
    for (size_t i = 0; hedge != 0 && i < hedgeChoices_.size(); ++i)
        if (hedgeChoices_[i].first == hedge) {
            pick = static_cast<int>(i);
            break;
        }
    combo->SetItemIndex(pick);
}

// ---- layers and boxes -------------------------------------------------------------------------

void TOrderPanel::ShowVolumeLayer(vcl::TControl* control, int alignment, bool above) {
    if (volumeLayer_) volumeLayer_->PopupFor(control, alignment, above);
}

void TOrderPanel::HideVolumeLayer() {
    if (volumeLayer_ && volumeLayer_->Visible()) volumeLayer_->SetVisible(false);
}

void TOrderPanel::ShowSoftKeyLayer(vcl::TWinControl* control, vcl::TControl* anchor) {
    if (softKeys_) softKeys_->PopupFor(control, anchor);
}

// True means a message was shown and the order must not go out. The cap is compared with the
// largest single order, not the typed total: 250 split into 150 and 100 is refused at a cap of 100
// but passes at 150. A cap of 0 or less sets no limit.
bool TOrderPanel::RefuseUncarriedVolume(int typed, int largestOrder, bool marketPrice) {
    OrderPanelMgr& m = Mgr();
    const CContractInfo* c = m.GetTradeContract(contract);
    const int cap = c ? OrderVolumeCap(*c, marketPrice) : 0;
    if (cap <= 0 || largestOrder <= cap) return false;
    const std::string text = UncarriedVolumeText(typed, cap);
    if (m.box) m.box(text, "提示", win::MB_ICONWARNING);
    else win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, text.c_str(), "提示", win::MB_ICONWARNING);
    return true;
}

int TOrderPanel::ConfirmBox(const char* name, const char* title, const std::string& text, unsigned icon, int flag) {
    return ZEZadAriRo_MessageBox(HandleAllocated() ? Handle() : nullptr, name, title, text.c_str(), icon, flag);
}

// ---- trade lock -------------------------------------------------------------------------------

void TOrderPanel::WipePassword() {
    if (!XPEditPwd) return;
    std::string t = XPEditPwd->Text();
    if (t.empty()) return;
    // The text is overwritten with spaces of the same length before it is emptied. The local copy
    // is cleared with explicit_bzero, which the optimiser may not drop as it may a plain memset.
    XPEditPwd->SetText(std::string(t.size(), ' '));
    XPEditPwd->SetText("");
    explicit_bzero(&t[0], t.size());
}

void TOrderPanel::XPButtonSystemUnlockClick(vcl::TObject*) {
    std::string pw = XPEditPwd->Text();
    const bool ok = Mgr().UnlockTrade(pw.c_str());
    // The copy is cleared before the error box opens, since that box waits for the user.
    if (!pw.empty()) explicit_bzero(&pw[0], pw.size());
    if (!ok) {
        win::MessageBoxA(HandleAllocated() ? Handle() : nullptr, "交易密码错误", "错误", win::MB_ICONERROR);
        return;
    }
    WipePassword();
}

void TOrderPanel::XPEditPwdKeyDown(vcl::TObject*, win::WORD& key, vcl::TShiftState) {
    // Enter unlocks only while the mask is up and the password box has the focus.
    if (key == 13 && PanelMask->Visible() && XPEditPwd->Focused()) XPButtonSystemUnlockClick(XPButtonSystemUnlock);
}

void TOrderPanel::ImageSoftKeyClick(vcl::TObject*) { ShowSoftKeyLayer(PanelUnlock, ImageSoftKey); }

// Does nothing for docked panels. For others the password field is emptied on both showing and
// hiding, and the mask is sized to the current client area each time it is shown.
int TOrderPanel::ShowLockMask(bool show) {
    if (IsDocked()) return 0;
    if (show) {
        WipePassword();
        PanelMask->SetBounds(0, 0, ClientWidth(), ClientHeight());
        PanelUnlock->SetBounds((ClientWidth() - PanelUnlock->Width()) / 2, (ClientHeight() - PanelUnlock->Height()) / 2,
                               PanelUnlock->Width(), PanelUnlock->Height());
        // Controls created after the mask would otherwise lie on top of it and stay usable.
        PanelMask->BringToFront();
    } else {
        WipePassword();
    }
    PanelMask->SetVisible(show);
    return 0;
}

// ---- the virtual operations' base behaviour ---------------------------------------------------

bool TOrderPanel::AcceptContract(TradeHandle c) {
    // Decides whether this panel takes the contract, switching between an ordinary panel and an
    // option panel (kind 2) when the setting allows. False means the partner has taken it and this
    // panel is closing.
    OrderPanelMgr& m = Mgr();
    if (!m.GetTradeContract(c) || m.ReadAccountSetting("UI", "AutoLongOrderPanel", 1) == 0) return true;
    // The option test of the contract box's lists (the options calculator's).
    const std::function<bool(TradeHandle)>& isOption = m.Queries().isOption;
    const bool option = isOption && isOption(c);
    if (option && GetKind() != 2) {
        OrderPanel* target = nullptr;
        if (IsDocked() && shown) {
            target = m.FindDockedPanel(2, c);
        } else if (IsStandalone()) {
            // A standalone panel hides itself instead of closing, and the option panel remembers
            // it as partner, so it can come back when an ordinary contract is chosen.
            SetVisible(false);
            shown = false;
            target = m.OpenStandalonePanel(2, c);
        } else {
            return true;
        }
        if (auto* t = dynamic_cast<TOrderPanel*>(target)) t->partner_ = this;
        return true;
    }
    if (!option && GetKind() == 2 && partner_) {
        TOrderPanel* p = partner_;
        if (IsDocked() && shown) {
            m.SelectDockedPanel(p);
            partner_ = nullptr;
            return true;
        }
        if (IsStandalone()) {
            // The link is cut before the close is posted; FormClose would otherwise close the
            // partner that has just been shown.
            partner_ = nullptr;
            p->shown = true;
            p->FollowContract(c, true);
            p->SetVisible(true);
            if (HandleAllocated()) win::PostMessageA(Handle(), win::WM_CLOSE, 0, 0);
            return false;
        }
    }
    partner_ = nullptr;
    return true;
}

int TOrderPanel::OnQuote(TradeHandle, const REALDATA&) {
    if (deferredRefresh_) {
        // Cleared before the refresh, so one deferred request leads to one refresh, and a request
        // made during it waits for the next quote.
        deferredRefresh_ = false;
        RefreshPriceAndVolume();
    }
    return 0;
}

// Takes over a maximum-volume reply. Codes 1 to 4 are refusals: no reply, another contract, not an
// opening order, contract unknown. After success, 5 marks a buy reply for the active panel and 0
// the rest.
int TOrderPanel::OnMaxOrderVolume(const CZorqMaxOrderVolumeField* reply) {
    if (!reply) return 1;
    if (!IsOwnContractCode(reply->InstrumentID)) return 2;
    if (reply->Offset != '0') return 3;
    const CContractInfo* c = Mgr().GetTradeContract(contract);
    if (!c) return 4;
    ClearStateBits(kOpBitMaxKnown | kOpBitMaxFailed);
    int max = reply->Volume;
    // A positive Ints112[0] lowers the maximum: a reply of 500 with 200 there gives 200. Zero sets
    // no limit.
    if (c->Ints112[0] > 0 && c->Ints112[0] < max) max = c->Ints112[0];
    SetMaxVolume(reply->Direction, max);
    ApplyMaxVolume(*reply);
    return reply->Direction == '0' && Mgr().GetActivePanel() == this ? 5 : 0;
}

int TOrderPanel::FillOrder(TradeHandle, char, char, char, double, double, int) {
    if (HandleAllocated()) win::SetFocus(Handle());
    return 0;
}

void TOrderPanel::WndProc(vcl::TMessage& m) {
    switch (m.Msg) {
        case win::WM_MOUSEMOVE:
        // The layer is hidden and the message still goes on to the form's own handling below.
        case opforms::UM_VOLUME_PICKED: HideVolumeLayer(); break;
        case win::WM_MOVING:
            // The popups were placed beside a control, so they are hidden when the window moves
            // away from under them.
            HideVolumeLayer();
            if (softKeys_ && softKeys_->Visible()) softKeys_->SetVisible(false);
            break;
        case opforms::UM_SOFTKEY_CHAR:
            if (softKeys_ && XPEditPwd) {
                std::string t = XPEditPwd->Text();
                // WParam 8 is backspace and removes the last character; any other value is
                // appended to the password.
                if (m.WParam == 8) {
                    if (!t.empty()) t.pop_back();
                } else {
                    t.push_back(static_cast<char>(m.WParam));
                }
                XPEditPwd->SetText(t);
                if (!t.empty()) explicit_bzero(&t[0], t.size());
            }
            m.Result = 0;
            return;
        case opforms::UM_SOFTKEY_LEFT:
            // The keys stay up while the password box has the focus, since typing there is what
            // they serve.
            if (softKeys_ && !XPEditPwd->Focused()) softKeys_->SetVisible(false);
            m.Result = 0;
            return;
        default: break;
    }
    vcl::TForm::WndProc(m);
}

void TOrderPanel::TakeContract(TradeHandle c) {
    const bool changed = !SameHandle(c, contract);
    contract = c;
    // The handle is stored in any case; the subscription check is skipped for the same contract or
    // for none.
    if (!changed || c.market == 255) return;
    OrderPanelMgr& m = Mgr();
    // A contract outside the push subscription is reported to the main window. Posting lets the
    // contract switch finish first.
    if (m.inPushSubscription && !m.inPushSubscription(c) && m.mainWindow)
        win::PostMessageA(m.mainWindow, win::WM_USER + 1602, 0, 0);
}
