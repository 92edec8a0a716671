// 价量分布图设置: the defaults from the contract's sessions and the market's trading day, the
// choice following the user's changes, and the checks that keep it open.
#include "trend/pvsetting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "plat/plat_test.h"
#include "plat/test_msgbox.h"
#include "plat/test_vcl.h"
#include "vcl/sysutils.h"
#include "win/winapi.h"

namespace {

using plat::test::Match;

// Drives the settings dialog of the price-volume chart without a real screen: its starting values,
// the choice between all, recent and range that follows edits, and the inputs OK refuses. SetUp
// puts message boxes and modal dialogs under the tests' control, then builds a market with one
// contract and a set clock, which the dialog reads for its defaults. Expected boxes and modals
// have to be registered before the call that raises them. TearDown fails the test if one of them
// never came.
class PriceVolumeSetting : public ::testing::Test {
protected:
    void SetUp() override {
        plat::test::resetVcl();
        plat::test::resetMessageBoxes();
        plat::test::useScriptedMessageBoxes();
        plat::test::setStrictMessageBoxes(true);
        plat::test::useModalDriver();
        plat::test::setFontSource(plat::test::FontSource::Boxes);
        DestroyAllMarkets();
        MARKETINFO info;
        std::memset(&info, 0, sizeof info);
        info.marketId = 2302;
        info.marketType = 1;
        std::snprintf(info.shortName, sizeof info.shortName, "PVS");
        info.capacity = 4;
        info.categoryCount = 1;
        info.openMinute = 540;
        info.closeMinute = 900;
        // Two sessions, 09:00 to 11:30 and 13:30 to 15:00: 150 + 90 = 240 minutes, which is also
        // the largest number of recent minutes the checks accept.
        CATEGORYINFO& c = info.categories[0];
        c.sessionStart[0] = 540;
        c.sessionEnd[0] = 690;
        c.sessionStart[1] = 810;
        c.sessionEnd[1] = 900;
        c.sessionCount = 2;
        c.totalMinutes = 240;
        g_MarketInfos[0] = info;
        g_Markets[0] = new TMarketData(0, g_MarketInfos[0]);
        g_MarketCount = 1;
        TMarketData* m = g_Markets[0];
        m->clock.Clear();
        // The dialog takes its date from this clock; the time of 10:15 does not show in the
        // default range.
        m->clock.Set(2026, 12, 16, 10, 15, 0);
        IDS& ids = m->contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::snprintf(ids.code, sizeof ids.code, "rb01");
        ids.priceScale = 1;
        m->contractCount = 1;
        rb = STKPTR(&ids);
    }
    void TearDown() override {
        // Queued messages run first and the expectations are read next, while the script is still
        // in place; the resets come after.
        plat::test::pumpUntilIdle();
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
        EXPECT_TRUE(plat::test::unmetModals().empty());
        plat::test::resetVcl();
        plat::test::resetMessageBoxes();
        plat::test::useRealMessageBoxes();
        DestroyAllMarkets();
    }
    // Changes the time and keeps the day. The whole part of a TDateTime is the day and the
    // fraction the time, so the cast drops the old time; minute 570 becomes 9:30.
    static void Minute(vcl::TDateTimePicker* p, int minute) {
        const double day = static_cast<int>(p->DateTime());
        p->SetDateTime(day + vcl::EncodeTime(minute / 60, minute % 60, 0, 0));
    }
    STKPTR rb;
};

TEST_F(PriceVolumeSetting, DefaultsFromTheSessionsAndTheTradingDay) {
    TPriceVolumeSettingDialog d(nullptr, rb);
    // 540 and 900 are the start of the first session and the end of the last, and equally the
    // market's open and close minutes, so the break between the sessions is not left out of the
    // range.
    EXPECT_EQ(d.StartMinute(), 540);
    EXPECT_EQ(d.EndMinute(), 900);
    win::WORD y = 0, mo = 0, dd = 0;
    vcl::DecodeDate(d.StartTime->DateTime(), y, mo, dd);
    EXPECT_EQ(y * 10000 + mo * 100 + dd, 20261216);
    EXPECT_EQ(d.TimeLimit->Text(), "30");
    EXPECT_EQ(d.Mode(), 0);
    // A contract without a name record: 2014-01-01, 09:00 to 15:00; OK closes as cancelled.
    TPriceVolumeSettingDialog none(nullptr, STKPTR(0, 0, 9));
    vcl::DecodeDate(none.StartTime->DateTime(), y, mo, dd);
    EXPECT_EQ(y * 10000 + mo * 100 + dd, 20140101);
    EXPECT_EQ(none.StartMinute(), 540);
    EXPECT_EQ(none.EndMinute(), 900);
    none.OKClick(nullptr);
    EXPECT_EQ(none.ModalResult, vcl::mrCancel);
}

TEST_F(PriceVolumeSetting, TheChecksKeepItOpenAndAllRun) {
    TPriceVolumeSettingDialog d(nullptr, rb);
    struct Row {
        const char* volume;
        int mode;  // 0 all, 1 near, 2 range
        const char* minutes;
        int start, end;
        // The boxes in the order they must appear. The last row breaks two limits and expects
        // both, so the first failure does not end the checks.
        std::vector<const char*> warnings;
    } rows[] = {
        {"40000", 0, "30", 540, 900, {"数量限制不能超过 32767。  "}},
        {"32767", 0, "30", 540, 900, {}},
        {"10", 2, "30", 600, 570, {"起始时间应早于结束时间。  "}},
        {"10", 2, "30", 570, 600, {}},
        {"10", 1, "241", 540, 900, {"分钟数不能超过 240。  "}},
        {"10", 1, "240", 540, 900, {}},
        {"40000", 1, "500", 540, 900, {"数量限制不能超过 32767。  ", "分钟数不能超过 240。  "}},
    };
    for (const Row& r : rows) {
        // One dialog serves all rows, so each row sets every input again. It is never shown, so
        // the edits after the mode is checked do not move the choice: the rows for near still get
        // their minutes check.
        d.VolumeLimit->SetText(r.volume);
        (r.mode == 0 ? d.All : r.mode == 1 ? d.Near : d.Range)->SetChecked(true);
        d.TimeLimit->SetText(r.minutes);
        Minute(d.StartTime, r.start);
        Minute(d.EndTime, r.end);
        for (const char* w : r.warnings) plat::test::expectMessageBox(Match(w, "提示", win::MB_ICONWARNING, win::MB_ICONMASK), win::IDOK);
        // An accepted row leaves mrOk behind; without the reset the next refused row would read
        // that instead of mrNone.
        d.ModalResult = vcl::mrNone;
        d.OKClick(nullptr);
        EXPECT_EQ(d.ModalResult, r.warnings.empty() ? vcl::mrOk : vcl::mrNone) << r.volume << " " << r.minutes;
        // Checked per row so that a missing warning is reported with the row it belongs to.
        EXPECT_TRUE(plat::test::unmetMessageBoxes().empty()) << r.volume;
    }
}

TEST_F(PriceVolumeSetting, ThePresetDoesNotChooseTheUsersChangesDo) {
    // The body runs inside ShowModal further down, after the presets made there.
    plat::test::expectModal<TPriceVolumeSettingDialog>([](TPriceVolumeSettingDialog& d) {
        EXPECT_TRUE(d.All->Checked());  // the preset before showing chose nothing
        d.TimeLimit->SetText("45");
        EXPECT_EQ(d.Mode(), 1);
        // Calls the handler directly, as a user's change would; the time itself stays the same.
        d.StartTime->OnChange(d.StartTime);
        EXPECT_EQ(d.Mode(), 2);
        d.OK->Click();
        plat::test::vclPump();
    });
    TPriceVolumeSettingDialog d(nullptr, rb);
    d.TimeLimit->SetText("20");
    d.All->SetChecked(true);
    EXPECT_EQ(d.ShowModal(), vcl::mrOk);
    EXPECT_EQ(d.Mode(), 2);
    // The 45 typed while the dialog was open replaces the preset 20 and is kept, although the
    // choice ended on the range.
    EXPECT_EQ(d.RecentMinutes(), 45);
}

}  // namespace
