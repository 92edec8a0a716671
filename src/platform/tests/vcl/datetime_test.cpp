// The date and time picker and the month calendar: values by code firing nothing, the
// fields stepped and typed by keys (the day cut to the month), the calendar drop-down taking
// a day, the month calendar's picks, and a golden.
#include <cmath>
#include <string>
#include <vector>

#include "vcl/comctrls.h"
#include "vcl/sysutils.h"
#include "vcl_fixture.h"

using namespace vcl;
using namespace win;
using plat::test::vclPump;

namespace {

// Drives picker and calendar controls on a form with synthetic keys, clicks and window messages,
// then checks the resulting values and events. The interactive tests set a starting value, show
// the form, pump, send input and pump again before reading state. Handlers write to a counter or
// log local to the test, so the joined log checks both which events fired and their order. The
// environment is installed during static initialisation, ahead of the test bodies.
auto* const kDatetimeTestEnv = plat::test::installEnv();

class DateTimeTest : public vcltest::VclFixture {
protected:
    // The form owns the picker and frees it, so tests never delete it. The 150 pixel width matters
    // to the drop-button click at x 140.
    TDateTimePicker* make(TForm* f) {
        auto* d = new TDateTimePicker(f);
        d->SetParent(f);
        d->SetBounds(10, 10, 150, 21);
        return d;
    }
    // Parts are not zero-padded, so expected strings must read "2015-5-8", and any time of day is
    // dropped.
    static std::string ymd(TDateTime v) {
        WORD y, m, d;
        DecodeDate(v, y, m, d);
        return std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d);
    }
};

TEST_F(DateTimeTest, ValuesByCodeAreSilentAndKeysStepAndTypeTheFields) {
    TForm* f = makeForm();
    TDateTimePicker* d = make(f);
    int changes = 0;
    d->OnChange = [&](TObject*) { ++changes; };
    // A TDateTime counts days with the time as a fraction, so 9:30 adds about 0.396 to the date.
    d->SetDateTime(EncodeDate(2024, 1, 31) + EncodeTime(9, 30, 0, 0));
    f->Show();
    vclPump();
    EXPECT_EQ(ymd(d->Date()), "2024-1-31");
    d->SetDate(EncodeDate(2024, 3, 31));
    // The tolerance is about 0.09 seconds, enough for rounding in the fraction of a large day
    // count.
    EXPECT_NEAR(d->Time(), EncodeTime(9, 30, 0, 0), 1e-6) << "the time of day is kept";
    EXPECT_EQ(changes, 0);

    d->SetFocus();
    plat::test::key(VK_RIGHT);  // month
    plat::test::key(VK_DOWN);   // February: the 31st becomes the 29th
    vclPump();
    EXPECT_EQ(ymd(d->Date()), "2024-2-29");
    // The month step and the cut day together count as one change.
    EXPECT_EQ(changes, 1);
    plat::test::key(VK_HOME);
    // Full-width digits move on to the next field by themselves, so no arrow keys are needed
    // between year, month and day.
    plat::test::typeUtf8("2015");
    plat::test::typeUtf8("05");
    plat::test::typeUtf8("08");
    vclPump();
    EXPECT_EQ(ymd(d->Date()), "2015-5-8");
    plat::test::key(VK_UP);  // the day field is still the current one
    vclPump();
    EXPECT_EQ(ymd(d->Date()), "2015-5-9");
    plat::test::typeUtf8("x");
    vclPump();
    EXPECT_EQ(ymd(d->Date()), "2015-5-9") << "a letter is ignored";

    // the time kind steps its fields and wraps them
    d->SetKind(dtkTime);
    d->SetTime(EncodeTime(23, 59, 0, 0));
    vclPump();
    d->SetFocus();
    changes = 0;
    // The hour goes from 23 to 0 without carrying into the day, and the minute stays 59.
    plat::test::key(VK_UP);
    vclPump();
    WORD h, m, s, ms;
    DecodeTime(d->Time(), h, m, s, ms);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(m, 59);
    EXPECT_EQ(ymd(d->Date()), "2015-5-9") << "the day is kept";
    EXPECT_EQ(changes, 1);
}

TEST_F(DateTimeTest, TheDropDownCalendarTakesADay) {
    TForm* f = makeForm();
    TDateTimePicker* d = make(f);
    d->SetDateFormat(dfLong);
    d->SetDate(EncodeDate(2023, 12, 31));
    std::vector<std::string> log;
    d->OnChange = [&](TObject*) { log.push_back("change " + ymd(d->Date())); };
    d->OnDropDown = [&](TObject*) { log.push_back("drop"); };
    d->OnCloseUp = [&](TObject*) { log.push_back("close"); };
    f->Show();
    vclPump();
    d->SetFocus();
    plat::test::key(VK_F4);
    vclPump();
    ASSERT_TRUE(d->DroppedDown());
    HWND cal = reinterpret_cast<HWND>(SendMessageA(d->Handle(), DTM_GETMONTHCAL, 0, 0));
    SYSTEMTIME st{};
    SendMessageA(cal, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&st));
    EXPECT_EQ(st.wDay, 31);
    plat::test::key(VK_RIGHT);  // 2024-01-01 in the calendar
    plat::test::key(VK_RETURN);
    vclPump();
    EXPECT_FALSE(d->DroppedDown());
    // The calendar closes before OnChange runs, and the handler already reads the new date.
    EXPECT_EQ(vcltest::join(log), "drop close change 2024-1-1");
    // Esc closes without a change; a press outside closes too
    log.clear();
    plat::test::key(VK_F4);
    plat::test::key(VK_ESCAPE);
    vclPump();
    EXPECT_FALSE(d->DroppedDown());
    plat::test::click(d->Handle(), 140, 10);  // the drop button
    vclPump();
    ASSERT_TRUE(d->DroppedDown());
    plat::test::click(f->Handle(), 250, 150);
    vclPump();
    EXPECT_FALSE(d->DroppedDown());
    EXPECT_EQ(vcltest::join(log), "drop close drop close");
    EXPECT_EQ(ymd(d->Date()), "2024-1-1");
    // a day clicked in the calendar is taken
    log.clear();
    plat::test::key(VK_F4);
    vclPump();
    cal = reinterpret_cast<HWND>(SendMessageA(d->Handle(), DTM_GETMONTHCAL, 0, 0));
    ASSERT_NE(cal, nullptr);
    RECT need{};
    SendMessageA(cal, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
    // The exact day hit depends on the calendar's layout, so the checks below accept any day of
    // January 2024 except the 1st.
    plat::test::click(cal, need.right / 2, need.bottom * 3 / 4);
    vclPump();
    EXPECT_FALSE(d->DroppedDown());
    // Stops the test here on a wrong count, since the log is indexed next.
    ASSERT_EQ(log.size(), 3u) << vcltest::join(log);
    EXPECT_EQ(log[1], "close");
    EXPECT_NE(log[2], "change 2024-1-1");
    EXPECT_EQ(log[2].substr(0, 14), "change 2024-1-");
}

TEST_F(DateTimeTest, MonthCalendarPicksADayAndSizesItself) {
    TForm* f = makeForm(300, 250);
    auto* mc = new TMonthCalendar(f);
    mc->SetParent(f);
    mc->SetDate(EncodeDate(2024, 2, 10));
    std::vector<std::string> log;
    mc->OnClick = [&](TObject*) { log.push_back("click " + ymd(mc->Date())); };
    mc->SetAutoSize(true);
    f->Show();
    vclPump();
    RECT need{};
    SendMessageA(mc->Handle(), MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&need));
    EXPECT_EQ(mc->ClientWidth(), need.right);
    EXPECT_EQ(mc->ClientHeight(), need.bottom);
    EXPECT_EQ(ymd(mc->Date()), "2024-2-10");
    EXPECT_TRUE(log.empty());
    mc->SetFocus();
    plat::test::key(VK_DOWN);  // a week on
    plat::test::key(VK_RETURN);
    vclPump();
    // The two keys together must give a single click, dated 10 + 7 = 17.
    EXPECT_EQ(vcltest::join(log), "click 2024-2-17");
    SYSTEMTIME bad{};
    // 2023 is not a leap year, so 29 February is refused and the selection stays.
    bad.wYear = 2023;
    bad.wMonth = 2;
    bad.wDay = 29;
    EXPECT_FALSE(SendMessageA(mc->Handle(), MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&bad)));
    EXPECT_EQ(ymd(mc->Date()), "2024-2-17");
}

TEST_F(DateTimeTest, GoldenDatePicker) {
    plat::test::setFontSource(plat::test::FontSource::Boxes);
    TForm* f = makeForm(120, 50);
    f->SetBorderStyle(bsNone);
    TDateTimePicker* d = make(f);
    d->SetBounds(0, 0, 120, 22);
    d->SetDate(EncodeDate(2024, 5, 8));
    TDateTimePicker* t = make(f);
    t->SetKind(dtkTime);
    // The rows span 0 to 22 and 26 to 48, fitting the form's height of 50.
    t->SetBounds(0, 26, 120, 22);
    t->SetTime(EncodeTime(9, 5, 0, 0));
    f->Show();
    vclPump();
    plat::test::expectGolden(plat::test::screenshot(f->Handle(), false), "vcl/date_picker");
}

}  // namespace
