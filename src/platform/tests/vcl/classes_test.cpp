// Classes and SysUtils: event closures, owned components, string lists, and the string,
// file-name and date functions.
#include "vcl_fixture.h"

using namespace vcl;

namespace {

// Checks the non-visual base layer by direct calls, with no form and no message pump. Event tests
// clear, copy and rebind a TNotifyEvent and look at what still runs. Component tests use a probe
// that writes its destruction to a log shared by reference, so the order of frees can be compared
// as text. The list and function tests compare results with literal values, and the file test goes
// through a temporary install tree to see the bytes on disk.
auto* const kClassesTestEnv = plat::test::installEnv();

TEST(VclEvents, ClearingAnEventFromItsOwnHandlerLeavesTheRunningCallIntact) {
    TNotifyEvent ev;
    std::string trace;
    std::string captured = "closure state";
    // The string is captured by value and so lives inside the closure. Reading it after the
    // assignment works only if the call runs on something that outlives the event's stored copy.
    ev = [&ev, &trace, captured](TObject*) {
        ev = nullptr;           // frees the event's own copy of this closure
        trace += captured;      // the running call still has its state
    };
    ev(nullptr);
    EXPECT_EQ(trace, "closure state");
    EXPECT_FALSE(static_cast<bool>(ev));
    ev(nullptr);  // cleared: nothing runs
    EXPECT_EQ(trace, "closure state");
}

TEST(VclEvents, ADetachedHandlerIsRestoredByValue) {
    int calls = 0;
    TNotifyEvent ev = [&](TObject*) { ++calls; };
    TNotifyEvent saved = ev;
    ev = nullptr;
    ev(nullptr);
    // The saved copy is independent of ev, so clearing ev left it whole. The call made while ev
    // was empty adds nothing, which is why the count ends at 1.
    ev = saved;
    EXPECT_TRUE(ev == saved);
    ev(nullptr);
    EXPECT_EQ(calls, 1);
    struct Owner {
        int n = 0;
        void handler(TObject*) { ++n; }
    } o;
    // Method binds the object's address together with the member function, so the object has to be
    // alive whenever the event is called.
    ev = Method(&o, &Owner::handler);
    ev(nullptr);
    EXPECT_EQ(o.n, 1);
}

class Components : public ::testing::Test {};

// Logs its name when destroyed and keeps the pointers it is told about on removal. The log is held
// by reference and must outlive the probes.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::vector<std::string>& log, std::string name) : TComponent(owner), log_(log) {
        Name = std::move(name);
    }
    ~Probe() override { log_.push_back("free " + Name); }
    const char* ClassName() const override { return "TProbe"; }
    std::vector<TComponent*> gone;

protected:
    void Notification(TComponent* c, TOperation op) override {
        // The pointer is kept for comparing only: the component behind it is on its way out and
        // must not be used later.
        if (op == opRemove) gone.push_back(c);
        TComponent::Notification(c, op);
    }

private:
    std::vector<std::string>& log_;
};

TEST_F(Components, AnOwnerFreesItsComponentsLastFirstAndFreeNotificationTells) {
    std::vector<std::string> log;
    auto* owner = new Probe(nullptr, log, "owner");
    auto* a = new Probe(owner, log, "a");
    auto* b = new Probe(owner, log, "b");
    auto* watcher = new Probe(nullptr, log, "watcher");
    // The watcher does not own "a" and has no owner itself, so this registration is its only link
    // to it.
    a->FreeNotification(watcher);
    EXPECT_EQ(owner->ComponentCount(), 2);
    // The component is named "b", so the lookup ignores case.
    EXPECT_EQ(owner->FindComponent("B"), b);
    EXPECT_EQ(b->ComponentIndex(), 1);
    a->Tag = reinterpret_cast<intptr_t>(watcher);  // a pointer survives in Tag
    EXPECT_EQ(reinterpret_cast<Probe*>(a->Tag), watcher);
    owner->Free();
    // The owner's own destructor body runs first, then its components go, last first.
    EXPECT_EQ(vcltest::join(log), "free owner free b free a");
    // Three components were freed, but only "a" had the watcher registered, so there is one entry.
    ASSERT_EQ(watcher->gone.size(), 1u);
    EXPECT_EQ(watcher->gone[0], static_cast<TComponent*>(a));
    // A watcher that goes first is forgotten by what it watched.
    log.clear();
    auto* c = new Probe(nullptr, log, "c");
    c->FreeNotification(watcher);
    // "c" has to drop its link here, or its own destruction would notify a freed object.
    watcher->Free();
    c->Free();
    EXPECT_EQ(vcltest::join(log), "free watcher free c");
    EXPECT_STREQ(TStringList().ClassName(), "TStringList");
}

TEST(StringLists, TextCommaTextNamesAndObjects) {
    TStringList l;
    // CRLF, LF and a lone CR each end a line, which gives four. Text() writes CRLF after every
    // line, the last one included.
    l.SetText("a\r\nb\nc\rd");
    EXPECT_EQ(l.Count(), 4);
    EXPECT_EQ(l.Text(), "a\r\nb\r\nc\r\nd\r\n");
    l.Clear();
    l.Add("plain");
    l.Add("with space");
    l.Add("q\"uote");
    l.Add("");
    l.Add("中文,逗号");
    // Quotes appear around an item with a space, a quote or a comma and around an empty one; an
    // inner quote is doubled.
    EXPECT_EQ(l.CommaText(), "plain,\"with space\",\"q\"\"uote\",\"\",\"中文,逗号\"");
    TStringList back;
    back.SetCommaText(l.CommaText());
    ASSERT_EQ(back.Count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back.Strings(i), l.Strings(i));
    // Blanks around an unquoted item are dropped, and the two adjoining commas yield an empty
    // item.
    back.SetCommaText(" x , y,,z ");
    EXPECT_EQ(back.CommaText(), "x,y,\"\",z");
    TStringList kv;
    kv.Add("Host=127.0.0.1");
    kv.Add("Port=7709");
    EXPECT_EQ(kv.Values("port"), "7709");
    kv.SetValues("Port", "8000");
    kv.SetValues("New", "1");
    EXPECT_EQ(kv.Text(), "Host=127.0.0.1\r\nPort=8000\r\nNew=1\r\n");
    // An empty value removes the whole line, so the count goes from 3 to 2 and Port moves up to
    // index 0.
    kv.SetValues("Host", "");
    EXPECT_EQ(kv.Count(), 2);
    EXPECT_EQ(kv.Names(0), "Port");
    int target = 0;
    kv.AddObject("ptr", &target);
    EXPECT_EQ(reinterpret_cast<int*>(kv.Objects(2)), &target);
    EXPECT_EQ(kv.IndexOfObject(&target), 2);
    kv.Exchange(0, 2);
    EXPECT_EQ(kv.Strings(0), "ptr");
    EXPECT_EQ(reinterpret_cast<int*>(kv.Objects(0)), &target);
    EXPECT_THROW(kv.Strings(9), EStringListError);
}

TEST(StringLists, SortedListsAndDuplicates) {
    TStringList l;
    l.SetSorted(true);
    l.Add("b");
    l.Add("A");
    l.Add("c");
    l.Add("a");  // dupIgnore: the same text in another case is a duplicate
    EXPECT_EQ(l.Text(), "A\r\nb\r\nc\r\n");
    EXPECT_EQ(l.IndexOf("C"), 2);
    l.Duplicates = dupError;
    EXPECT_THROW(l.Add("B"), EStringListError);
    EXPECT_THROW(l.Insert(0, "x"), EStringListError);
    int changes = 0;
    l.OnChange = [&](TObject*) { ++changes; };
    l.BeginUpdate();
    // With duplicates accepted the second "b" goes in, so A, b, c grow to five lines. The two
    // additions inside the update block make one OnChange, fired by EndUpdate.
    l.Duplicates = dupAccept;
    l.Add("b");
    l.Add("d");
    EXPECT_EQ(changes, 0);
    l.EndUpdate();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(l.Count(), 5);
}

TEST(StringLists, FilesKeepGbkBytesAndCrlf) {
    auto tree = plat::test::makeInstallTree();
    TStringList l;
    l.Add("第一行");
    l.Add("second");
    l.SaveToFile(tree.dos("cfg\\lines.txt"));
    // Each of the three Chinese characters takes two bytes on disk, and the last line ends with
    // CRLF too.
    EXPECT_EQ(tree.readFile("cfg/lines.txt"), "\xB5\xDA\xD2\xBB\xD0\xD0\r\nsecond\r\n");
    TStringList r;
    // The path is in capitals on purpose: the lookup has to find the file written in lower case.
    r.LoadFromFile(tree.dos("CFG\\LINES.TXT"));
    EXPECT_EQ(r.Text(), l.Text());
    EXPECT_THROW(r.LoadFromFile(tree.dos("cfg\\none.txt")), EFOpenError);
}

TEST(SysUtils, NumbersAndStrings) {
    EXPECT_EQ(StrToInt(" 42 "), 42);
    EXPECT_EQ(StrToInt("-7"), -7);
    EXPECT_EQ(StrToInt("$1F"), 31);
    EXPECT_EQ(StrToInt("0x10"), 16);
    // Trailing text makes the whole string invalid, and in the next case a value beyond 32 bits
    // does; both give the default.
    EXPECT_EQ(StrToIntDef("12x", -1), -1);
    EXPECT_EQ(StrToIntDef("99999999999", -1), -1);
    try {
        StrToInt("abc");
        ADD_FAILURE() << "no exception";
    } catch (EConvertError& e) {
        EXPECT_EQ(e.Message, "'abc' is not a valid integer value");
    }
    EXPECT_EQ(FloatToStr(0.1), "0.1");
    EXPECT_EQ(FloatToStr(12.5), "12.5");
    EXPECT_EQ(FloatToStr(1e20), "1E20");
    EXPECT_EQ(FloatToStr(-3), "-3");
    EXPECT_DOUBLE_EQ(StrToFloat("2.5"), 2.5);
    EXPECT_THROW(StrToFloat("2.5x"), EConvertError);
    EXPECT_EQ(Trim("\t a b \r\n"), "a b");
    EXPECT_EQ(UpperCase("abc中"), "ABC中");
    EXPECT_EQ(Format("%d-%s", 3, "x"), "3-x");
    EXPECT_EQ(CompareText("ABC", "abc"), 0);
    EXPECT_EQ(IntToHex(255, 4), "00FF");
    EXPECT_EQ(QuotedStr("it's"), "'it''s'");
}

TEST(SysUtils, FileNamesNeverSplitADoubleByteCharacter) {
    // "表" is 0xB1 0xED and "\" can be a trail byte: "螈" is 0xF3 0x5C.
    const std::string trail = "C:\\data\\\xF3\x5C.txt";
    // The 0x5C after 0xF3 is the second half of a character. A search byte by byte would take it
    // for the last separator and return only ".txt".
    EXPECT_EQ(ExtractFileName(trail), "\xF3\x5C.txt");
    EXPECT_EQ(ExtractFilePath(trail), "C:\\data\\");
    // The dot stands before the last backslash and so belongs to a folder, not to the name.
    EXPECT_EQ(ExtractFileExt("C:\\a.b\\name"), "");
    EXPECT_EQ(ExtractFileExt("C:\\a\\name.ini"), ".ini");
    EXPECT_EQ(ChangeFileExt("C:\\a\\name.ini", ".bak"), "C:\\a\\name.bak");
    EXPECT_EQ(ChangeFileExt("C:\\a.b\\name", ".bak"), "C:\\a.b\\name.bak");
    EXPECT_EQ(ExtractFileDir("C:\\a\\b.txt"), "C:\\a");
    // The root keeps its backslash, because "C:" alone means the current folder of that drive.
    EXPECT_EQ(ExtractFileDir("C:\\b.txt"), "C:\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a"), "C:\\a\\");
    // The string already ends in the byte 0x5C, but as a trail byte, so a real backslash is still
    // added.
    EXPECT_EQ(IncludeTrailingBackslash("C:\\\xF3\x5C"), "C:\\\xF3\x5C\\");
    EXPECT_EQ(ExcludeTrailingBackslash("C:\\a\\"), "C:\\a");
}

TEST(SysUtils, DatesAreDaysSince18991230) {
    EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_DOUBLE_EQ(EncodeDate(2024, 2, 29), 45351.0);
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    win::WORD y, m, d;
    DecodeDate(45351.75, y, m, d);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(d, 29);
    win::WORD h, n, s, ms;
    // The fraction .75 is 18:00, to which 1.5 seconds are added. Such a fraction is not exact in
    // binary, so the milliseconds need rounding to come out as 500.
    DecodeTime(45351.75 + EncodeTime(0, 0, 1, 500), h, n, s, ms);
    EXPECT_EQ(h, 18);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(ms, 500);
    // DayOfWeek counts from Sunday as 1, while wDayOfWeek below counts from Sunday as 0, so a
    // Thursday is 5 here and 4 there.
    EXPECT_EQ(DayOfWeek(EncodeDate(2024, 2, 29)), 5);  // Thursday
    win::SYSTEMTIME st{};
    DateTimeToSystemTime(EncodeDate(2026, 12, 17) + EncodeTime(9, 30, 0, 0), st);
    EXPECT_EQ(st.wYear, 2026);
    EXPECT_EQ(st.wDayOfWeek, 4);
    EXPECT_EQ(st.wHour, 9);
    EXPECT_DOUBLE_EQ(SystemTimeToDateTime(st), EncodeDate(2026, 12, 17) + EncodeTime(9, 30, 0, 0));
    EXPECT_EQ(DateTimeToStr(EncodeDate(2026, 1, 2) + EncodeTime(3, 4, 5, 0)), "2026-01-02 03:04:05");
}

}  // namespace
