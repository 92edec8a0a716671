/*
 * Builds the modal form in which a user replaces a login password and checks what is typed into
 * it. SetAccount fills the record before the form is shown, FormShow copies the name into a locked
 * edit, and Button1Click runs the checks. A failed check goes through Refuse, which cancels the
 * closing, so OK ends the dialog only after the checks pass; the new password then stays in Edit3
 * for the caller.
 */
#include "network/dialogs/changepsd.h"

#include <cstring>
#include <string>

#include "controls/xpimgedit.h"
#include "win/winapi.h"

using namespace vcl;

namespace {

const char kAccountLibraryName[] = ".\\VIRuzezavIva.dll";

TLabel* MakeLabel(TForm* form, const char* caption, int x, int y) {
    auto* l = new TLabel(form);
    l->SetParent(form);
    l->SetLeft(x);
    l->SetTop(y);
    l->SetCaption(caption);
    return l;
}

TEdit* MakeEdit(TForm* form, int y, bool password) {
    auto* e = new TEdit(form);
    e->SetParent(form);
    e->SetBounds(24, y, 185, 21);
    if (password) {
        e->SetPasswordChar('*');
        e->SetMaxLength(11);
    }
    return e;
}

}  // namespace

// GetModuleHandleA only finds a module already in the process; it neither loads the library nor
// adds a reference, so the answer can change between calls.
bool AccountLibraryLoaded() { return win::GetModuleHandleA(kAccountLibraryName) != nullptr; }

TChangeDiag::TChangeDiag(TComponent* AOwner) : TForm(AOwner) {
    SetCaption("更改登录密码");
    SetBorderStyle(bsDialog);
    Position = poScreenCenter;
    SetClientWidth(234);
    SetClientHeight(248);
    Label1 = MakeLabel(this, "用户名:", 24, 16);
    Edit1 = MakeEdit(this, 32, false);
    Edit1->SetEnabled(false);
    Edit1->SetReadOnly(true);
    Edit1->SetTabStop(false);
    Label2 = MakeLabel(this, "当前密码:", 24, 64);
    // Made without the password flag and masked by hand, so the 11-character limit does not apply:
    // SetAccount accepts a current password of up to 16 bytes, which must remain typeable.
    Edit2 = MakeEdit(this, 80, false);
    Edit2->SetPasswordChar('*');
    Label3 = MakeLabel(this, "新密码（不少于6位）:", 24, 112);
    Edit3 = MakeEdit(this, 128, true);
    Label4 = MakeLabel(this, "新密码确认:", 24, 160);
    Edit4 = MakeEdit(this, 176, true);
    Button1 = new TButton(this);
    Button1->SetParent(this);
    Button1->SetBounds(64, 216, 70, 22);
    Button1->SetCaption("确定");
    Button1->SetDefault(true);
    Button1->ModalResult = mrOk;
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2 = new TButton(this);
    Button2->SetParent(this);
    Button2->SetBounds(140, 216, 70, 22);
    Button2->SetCaption("取消");
    Button2->Cancel = true;
    Button2->ModalResult = mrCancel;
    OnShow = [this](TObject* s) { FormShow(s); };
}

TChangeDiag::~TChangeDiag() {
    explicit_bzero(&account, sizeof(account));
    // The password edits' texts are the user's secrets: gone with the dialog.
    for (TEdit* e : {Edit2, Edit3, Edit4})
        if (e) e->SetText("");
}

void TChangeDiag::SetAccount(const char name16[16], const char password16[16]) {
    // Zeroing the 32-byte fields first leaves a terminator after byte 16 even when the name or
    // password fills all 16 bytes.
    std::memset(&account, 0, sizeof(account));
    std::memcpy(account.name, name16, 16);
    std::memcpy(account.password, password16, 16);
}

void TChangeDiag::FormShow(TObject*) {
    char name[sizeof(account.name) + 1] = {};
    std::memcpy(name, account.name, sizeof(account.name));
    Edit1->SetText(name);
}

void TChangeDiag::Refuse(const char* text, TEdit* first, TEdit* second) {
    win::MessageBoxA(Handle(), text, "提示", win::MB_TOPMOST | win::MB_ICONWARNING);
    first->SetText("");
    if (second) second->SetText("");
    if (first->CanFocus()) first->SetFocus();
    // Button1 carries mrOk; resetting the result keeps the modal loop running for another try.
    ModalResult = mrNone;
}

void TChangeDiag::Button1Click(TObject*) {
    if (!AccountLibraryLoaded()) {
        std::string current = Edit2->Text();
        char stored[sizeof(account.password) + 1] = {};
        std::memcpy(stored, account.password, sizeof(account.password));
        const bool same = current == stored;
        zqctl::WipeString(current);
        explicit_bzero(stored, sizeof(stored));
        if (!same) {
            Refuse("输入的“当前密码”不正确，请重新输入。  ", Edit2, nullptr);
            return;
        }
    }
    std::string fresh = Edit3->Text();
    std::string again = Edit4->Text();
    // The order decides the message: a mismatch is reported before a length problem, and once both
    // texts are equal one length check covers both. Lengths of 6 to 11 bytes pass.
    const char* problem = nullptr;
    if (fresh != again) problem = "两次输入的“新密码”不相同，请重新输入。  ";
    else if (fresh.size() <= 5) problem = "输入的“新密码”太短，请重新输入。  ";
    else if (fresh.size() >= 12) problem = "输入的“新密码”太长，请重新输入。  ";
    zqctl::WipeString(fresh);
    zqctl::WipeString(again);
    if (problem) Refuse(problem, Edit3, Edit4);
}
