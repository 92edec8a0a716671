// TChangeDiag: the modal dialog in which the user changes the quote login's password. The
// caller fills the account record, shows it, and after OK reads the new password from Edit3
// (the current one from Edit2 when the account library decides).
#pragma once

#include <cstdint>

#include "vcl/forms.h"
#include "vcl/stdctrls.h"

// The account the dialog works on: name and current password, each NUL-terminated.
struct ChangeDiagAccount {
    char name[32];
    char password[32];
};
static_assert(sizeof(ChangeDiagAccount) == 64, "account record of the password dialog");

class TChangeDiag : public vcl::TForm {
public:
    explicit TChangeDiag(vcl::TComponent* AOwner);
    ~TChangeDiag() override;
    const char* ClassName() const override { return "TChangeDiag"; }

    // Copies a 16-byte name and a 16-byte password (NUL-padded, not necessarily terminated)
    // into the record.
    void SetAccount(const char name16[16], const char password16[16]);
    ChangeDiagAccount account{};

    void FormShow(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);

    // The new password as typed (the caller wipes its copy when done).
    vcl::String NewPassword() { return Edit3->Text(); }
    vcl::String CurrentPassword() { return Edit2->Text(); }

    vcl::TLabel* Label1 = nullptr;
    vcl::TLabel* Label2 = nullptr;
    vcl::TLabel* Label3 = nullptr;
    vcl::TLabel* Label4 = nullptr;
    vcl::TEdit* Edit1 = nullptr;
    vcl::TEdit* Edit2 = nullptr;
    vcl::TEdit* Edit3 = nullptr;
    vcl::TEdit* Edit4 = nullptr;
    vcl::TButton* Button1 = nullptr;
    vcl::TButton* Button2 = nullptr;

private:
    void Refuse(const char* text, vcl::TEdit* first, vcl::TEdit* second);
};

// Whether the account library (VIRuzezavIva.dll) is loaded in the process.
bool AccountLibraryLoaded();