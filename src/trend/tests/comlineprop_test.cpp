// The line property dialog: its selections from the values it was given, its caption, OK's
// reading of the boxes, and the colour panel without a colour dialog.
#include <gtest/gtest.h>

#include "plat/test_vcl.h"
#include "trend/comlineprop.h"

TEST(ComLinePropertyDlg, ShowsTheGivenValuesAndReadsThemBack) {
    plat::test::resetVcl();
    {
        TComLinePropertyDlg dlg(nullptr, nullptr, 0x0000FF, 3, 2);
        EXPECT_EQ(dlg.Caption(), "委托线属性");
        EXPECT_EQ(dlg.Font()->Name(), "Tahoma");
        EXPECT_EQ(dlg.Font()->Height(), -12);
        EXPECT_EQ(dlg.ComboBox_Style->ItemIndex(), 2);
        EXPECT_EQ(dlg.ComboBox_Width->ItemIndex(), 2);
        EXPECT_EQ(static_cast<uint32_t>(dlg.Panel_Color->Color()), 0x0000FFu);
        dlg.ComboBox_Style->SetItemIndex(4);
        dlg.ComboBox_Width->SetItemIndex(0);
        dlg.OKClick(nullptr);
        EXPECT_EQ(dlg.GetStyle(), 4);
        EXPECT_EQ(dlg.GetWidth(), 1);
        // No colour dialog: the panel does nothing.
        dlg.Panel_ColorClick(nullptr);
        EXPECT_EQ(dlg.GetColor(), 0x0000FFu);
    }
    {
        TComLinePropertyDlg dlg(nullptr, "持仓线属性", 0, 1, 7);
        EXPECT_EQ(dlg.Caption(), "持仓线属性");
        EXPECT_EQ(dlg.ComboBox_Style->ItemIndex(), -1);
        dlg.OKClick(nullptr);
        EXPECT_EQ(dlg.GetStyle(), 7);  // no style chosen: kept
    }
    plat::test::resetVcl();
}
