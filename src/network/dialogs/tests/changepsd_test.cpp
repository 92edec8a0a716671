/*
 * Drives the password-change dialog TChangeDiag through whole modal sessions and checks what it
 * accepts, what it refuses and what it leaves in its edits. The fixture's Run queues the user's
 * actions, opens the dialog and copies the edits' texts into members, so a test can still read
 * them once the dialog is gone. The account record is checked on dialogs that are never shown.
 */
#include "network/dialogs/changepsd.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/modules.h"
#include "plat/plat_test.h"
#include "support/dialog_fixture.h"

namespace {

using plat::test::Match;

class ChangeDiagTest : public dlgtest::DialogFixture {
protected:
    // Shows the dialog for demo/demo12, types the three passwords and presses OK (Cancel when
    // cancel is set); the dialog's result.
    int Run(const char* current, const char* fresh, const char* again, bool cancel = false) {
        TChangeDiag dlg(nullptr);
        char name[16] = "demo", password[16] = "demo12";
        dlg.SetAccount(name, password);
        // Queued before ShowModal, which does not return until the dialog closes; the actions run
        // inside its loop.
        plat::test::expectModal<TChangeDiag>([&](TChangeDiag& d) {
            EXPECT_EQ(d.Edit1->Text(), "demo");
            d.Edit2->SetText(current);
            d.Edit3->SetText(fresh);
            d.Edit4->SetText(again);
            (cancel ? d.Button2 : d.Button1)->Click();
            plat::test::vclPump();
            shownFresh = d.Edit3->Text();
            shownAgain = d.Edit4->Text();
            shownCurrent = d.Edit2->Text();
            // A refusal leaves ModalResult at mrNone, and ShowModal would wait on. The mrCancel
            // that a refused row expects therefore comes from this click, not from the refusal
            // itself.
            if (d.ModalResult == vcl::mrNone) d.Button2->Click();  // leave a refusing dialog
        });
        return dlg.ShowModal();
    }
    std::string shownFresh, shownAgain, shownCurrent;
};

TEST_F(ChangeDiagTest, ChecksTheInputAndEmptiesTheFieldsItRefuses) {
    struct Row {
        const char* current;
        const char* fresh;
        const char* again;
        const char* box;  // nullptr: accepted
        int result;
    };
    const Row rows[] = {
        {"demo12", "abcdef", "abcdef", nullptr, vcl::mrOk},
        {"demo12", "abcdefghijk", "abcdefghijk", nullptr, vcl::mrOk},
        {"demo1", "abcdef", "abcdef", "输入的“当前密码”不正确，请重新输入。  ", vcl::mrCancel},
        {"demo12", "abcdef", "abcdeg", "两次输入的“新密码”不相同，请重新输入。  ", vcl::mrCancel},
        {"demo12", "abcde", "abcde", "输入的“新密码”太短，请重新输入。  ", vcl::mrCancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fresh);
        if (row.box) plat::test::expectMessageBox(Match(row.box, "提示", win::MB_TOPMOST | win::MB_ICONWARNING, ~0u), win::IDOK);
        EXPECT_EQ(Run(row.current, row.fresh, row.again), row.result);
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        if (!row.box) continue;
        // A wrong current password empties that field and keeps the new one: after "demo1", Edit2
        // is empty and Edit3 still holds "abcdef". The other refusals do the reverse.
        if (std::string(row.current) != "demo12") {
            EXPECT_EQ(shownCurrent, "");
            EXPECT_EQ(shownFresh, row.fresh);
        } else {
            EXPECT_EQ(shownCurrent, row.current);
            EXPECT_EQ(shownFresh, "");
            EXPECT_EQ(shownAgain, "");
        }
    }
}

TEST_F(ChangeDiagTest, TheNewPasswordFieldsTakeElevenCharacters) {
    TChangeDiag dlg(nullptr);
    EXPECT_EQ(dlg.Edit3->MaxLength(), 11);
    EXPECT_EQ(dlg.Edit4->MaxLength(), 11);
    EXPECT_EQ(dlg.Edit2->PasswordChar(), '*');
    EXPECT_FALSE(dlg.Edit1->Enabled());
    // A text put past the limit by a program: refused as too long.
    plat::test::expectMessageBox(Match("太长"), win::IDOK);
    // Twelve characters, one over the limit; the eleven of "abcdefghijk" are accepted above.
    EXPECT_EQ(Run("demo12", "abcdefghijkl", "abcdefghijkl"), vcl::mrCancel);
}

TEST_F(ChangeDiagTest, CancelClosesWithTwoAndTheRecordIsSixtyFourBytesOfNameAndPassword) {
    EXPECT_EQ(Run("", "", "", true), vcl::mrCancel);
    TChangeDiag dlg(nullptr);
    // Fills all 16 bytes with no terminator, so SetAccount must stop by itself and the record must
    // terminate the name after its sixteenth character.
    const char name[16] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
    const char password[16] = "pw";
    dlg.SetAccount(name, password);
    EXPECT_EQ(std::string(dlg.account.name), "abcdefghijklmnop");
    EXPECT_EQ(std::string(dlg.account.password), "pw");
}

// Kept last: a module, once registered, stays for the rest of the process.
TEST_F(ChangeDiagTest, WithTheAccountLibraryLoadedTheCurrentPasswordIsLeftToIt) {
    EXPECT_FALSE(AccountLibraryLoaded());
    plat::RegisterBuiltinModule("VIRuzezavIva", {});
    ASSERT_TRUE(AccountLibraryLoaded());
    // "wrong" differs from the account's "demo12", yet mrOk is expected: the dialog no longer
    // compares it.
    EXPECT_EQ(Run("wrong", "abcdef", "abcdef"), vcl::mrOk);
}

}  // namespace
