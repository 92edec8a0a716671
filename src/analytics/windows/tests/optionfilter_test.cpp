// The option screener over the simulator's option world: its edge cases with recorded
// requests and replies written as the quote client writes them, the block it stores into, the
// failures (no quote client, no reply in time, a reply of another request), and the window's
// checks of its inputs and its run through the progress window.
#include "analytics/windows/optionfilterform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "analytics/optionscalculator.h"
#include "marketdata/blocks.h"
#include "plat/test_gdi.h"
#include "plat/test_input.h"
#include "plat/test_msgbox.h"
#include "plat/test_pump.h"
#include "plat/test_vcl.h"
#include "support/tstlworld.h"

namespace {

// The world's copper options are the product 沪铜.
const char* const kCu = "沪铜";

OptionsCalculator* Calc() { return CalcCenter::GetInstance()->GetOptions(); }

// One captured requestSortData call. The window handle is left out because these tests hand the
// reply to OnReply themselves instead of posting it to a window.
struct Sent {
    uint32_t id;
    int kind;
    std::vector<STKPTR> items;
};

// Drives an OptionScreener without a window. The services record what it asks for, and a test then
// plays the quote client by writing a numbered reply file and calling OnReply with that number and
// the request id. A run whose criteria need no quotes finishes inside Run; otherwise it stands
// waiting after Run until the test delivers the reply or lets the ticks run out.
class ScreenerTest : public ::testing::Test {
protected:
    tstlworld::World w;
    std::vector<Sent> sent;
    bool client = true;
    std::vector<std::string> messages;
    int closes = 0;
    // Declared after the world, so it is built once the world exists and destroyed before the
    // world goes.
    OptionScreener s;

    void SetUp() override {
        ReloadAllBlocks();
        OptionScreenerServices& sv = ScreenerServices();
        // The services are one global object, so it is reset first and no callback set elsewhere
        // carries over into this test.
        sv = OptionScreenerServices{};
        // Reads the member at the time of the call, so a test can take the client away or bring it
        // back between two runs.
        sv.quoteClientExists = [this] { return client; };
        sv.requestSortData = [this](uint32_t id, int kind, const std::vector<STKPTR>& items, win::HWND) {
            sent.push_back({id, kind, items});
        };
        s.message = [this](const char* text, const char* title) { messages.push_back(std::string(title) + ":" + text); };
        s.closeProgress = [this] { ++closes; };
    }
    // The callbacks installed in SetUp capture this fixture; left in the global services they
    // would point at a destroyed object once the test ends.
    void TearDown() override {
        ScreenerServices() = OptionScreenerServices{};
    }
    bool Exists(unsigned n) { return w.ReplyExists(n); }
    // A reply file of kind-10 records for the items at a price each.
    void WriteKind10(unsigned n, const std::vector<STKPTR>& items, const std::function<int32_t(const STKPTR&)>& price) {
        // Each record is 12 bytes without padding: market id (2), contract index (2), last price
        // (4), reference price (4). A batch of 500 items therefore makes a file of 6000 bytes.
        std::string bytes;
        for (const STKPTR& k : items) {
            // The file carries the market's id, not the local market index held in the STKPTR, so
            // the index is translated here.
            uint16_t id = GetMarketId(k.marketIndex), c = k.contractIndex;
            // The reference equals the last price, which is why a test sees the same figure in
            // both fields after the reply is applied.
            int32_t last = price(k), ref = last;
            bytes.append(reinterpret_cast<const char*>(&id), 2).append(reinterpret_cast<const char*>(&c), 2);
            bytes.append(reinterpret_cast<const char*>(&last), 4).append(reinterpret_cast<const char*>(&ref), 4);
        }
        w.WriteReply(n, bytes);
    }
    // Computes the expected selection apart from the screener: options count only if their month
    // has an underlying and they have a quote record themselves. A product named twice yields its
    // options twice.
    std::vector<STKPTR> AllOptions(const std::vector<std::string>& products) {
        std::vector<STKPTR> out;
        for (const std::string& p : products)
            for (const std::string& m : Calc()->GetMonthsOfProduct(p))
                if (Calc()->GetUnderlyingOfMonth(p, m))
                    for (const STKPTR& o : Calc()->GetOptionsOfMonth(p, m))
                        if (GetRealRecord(o)) out.push_back(o);
        return out;
    }
    std::vector<std::string> AllProducts() {
        std::vector<std::string> out;
        for (int t : {112, 110, 111})
            for (const std::string& p : Calc()->GetProductsOfCategory(t)) out.push_back(p);
        return out;
    }
    // What Begin returns is passed on in the place of a reply number. With no request outstanding
    // this one call carries the run to its end; with one outstanding the run keeps waiting, and
    // the test must call OnReply again with a real file number.
    void Run() { s.OnReply(s.Begin(), s.requestId); }
};

TEST_F(ScreenerTest, DefaultsSendNothingAndStoreEveryOptionWithAQuoteRecordInANewBlock) {
    s.products = AllProducts();
    ASSERT_FALSE(s.products.empty());
    s.blockName = "期权筛选";
    ASSERT_NE(FindUserBlockGroup(), nullptr);
    Run();
    EXPECT_TRUE(sent.empty());
    EXPECT_TRUE(s.completed);
    // 0 means no wait was left running; the tag is 1 while a reply is awaited and 2 after the wait
    // has timed out.
    EXPECT_EQ(s.timerTag, 0);
    EXPECT_EQ(s.resultList.size(), AllOptions(s.products).size());
    EXPECT_EQ(closes, 1);
    BLOCK* b = FindBlockByName("期权筛选");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->type, kBlockUser);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(std::string(b->identity).rfind("CustomBlk_", 0), 0u);
    EXPECT_EQ(int(b->memberCount), int(s.resultList.size()));
    // Starts as the opposite of the expected answer, so the check below proves that Outcome sets
    // it.
    bool close = false;
    EXPECT_NE(s.Outcome(close).find("并成功存储到期权筛选板块"), std::string::npos);
    EXPECT_TRUE(close);
}

TEST_F(ScreenerTest, OneLevelKeepsTheFirstStrikeAboveAndBelowThePriceAndAnyStrikeAtIt) {
    s.products = {kCu};
    s.criteria.atmLevels = 1;
    s.blockName = "平值";
    Run();
    // An assertion that ends the test, since the lines below index sent[0].
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 10);
    EXPECT_EQ(sent[0].id, uint32_t(s.requestId));
    // Every underlying at 46000 exactly: strikes 45000, 46000 and 47000 remain.
    WriteKind10(7, sent[0].items, [](const STKPTR&) { return 46000; });
    // A copy, not a reference: the reply is written into the live record, and the old previous
    // close is needed for the comparison afterwards.
    const REALDATA before = *GetRealRecord(sent[0].items[0]);
    s.OnReply(7, s.requestId);
    EXPECT_FALSE(Exists(7));
    // Applied: the last price, and the reference where a futures contract keeps it (the
    // previous settlement), the previous close untouched.
    const REALDATA after = *GetRealRecord(sent[0].items[0]);
    EXPECT_EQ(int(after.lastPrice), 46000);
    EXPECT_EQ(int(after.prevSettlement), 46000);
    EXPECT_EQ(int(after.prevClose), int(before.prevClose));
    ASSERT_FALSE(s.resultList.empty());
    // A set, because the same strike comes back for calls and puts and for several months. At
    // 46000 the first strike above is 47000 and the first below is 45000; 46000 itself stays
    // without using up the one level.
    std::set<int> strikes;
    for (const STKPTR& o : s.resultList) strikes.insert(Calc()->GetStrikeRaw(o));
    EXPECT_EQ(strikes, (std::set<int>{45000, 46000, 47000}));
}

TEST_F(ScreenerTest, NeitherCallsNorPutsSelectsNothing) {
    s.products = {kCu};
    s.criteria.callPutMode = 3;
    s.blockName = "空";
    Run();
    EXPECT_TRUE(s.resultList.empty());
    // Starts true here, so the false below must come from Outcome: an empty result leaves the
    // window open for other criteria.
    bool close = true;
    EXPECT_EQ(s.Outcome(close), kScreenerNoneText);
    EXPECT_FALSE(close);
}

TEST_F(ScreenerTest, AVolumeOfZeroPercentKeepsTheOptionsThatTraded) {
    s.products = {kCu};
    s.criteria.volumeRatio = 0;
    s.blockName = "成交";
    const std::vector<STKPTR> all = AllOptions({kCu});
    // Options 0, 3, 6 and so on get a volume of 5 and the others 0, so of seven options three
    // would have traded.
    for (size_t i = 0; i < all.size(); ++i) GetRealRecord(all[i])->volume = i % 3 == 0 ? 5 : 0;
    Run();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, 7);
    // Nothing new in the reply: an empty file.
    w.WriteReply(3, "");
    s.OnReply(3, s.requestId);
    size_t traded = 0;
    for (const STKPTR& o : all) traded += GetRealRecord(o)->volume > 0;
    EXPECT_EQ(s.resultList.size(), traded);
    // Strictly above zero: a ratio of 0 percent must still drop an option with no volume, although
    // 0 would satisfy a plain "at least 0 percent".
    for (const STKPTR& o : s.resultList) EXPECT_GT(double(GetRealRecord(o)->volume), 0.0);
}

TEST_F(ScreenerTest, AnExistingBlockKeepsItsMembersAndTakesOnlyNewOnes) {
    BLOCK* b = AllocBlock();
    ASSERT_NE(b, nullptr);
    BLOCKGROUP* g = FindUserBlockGroup();
    std::strcpy(b->title, "自选");
    b->inUse = 1, b->type = kBlockUser;
    // The block is entered in the user group by its id as well as being marked as a user block.
    g->blockIds[g->blockCount++] = b->id;
    const std::vector<STKPTR> all = AllOptions({kCu});
    // Room for the members has to exist before the two entries are written by index below.
    ASSERT_TRUE(ReserveBlockMembers(*b, 2));
    const STKPTR keep = tstlworld::World::Stk(2000, "cu1707");
    b->members[0] = BLKSTKPTR{keep.marketIndex, keep.categoryIndex, keep.contractIndex, 0, 0, 0};
    // The first option of the coming result is already a member, which makes it the duplicate that
    // must not be added again.
    b->members[1] = BLKSTKPTR{all[0].marketIndex, all[0].categoryIndex, all[0].contractIndex, 1, 0, 0};
    b->memberCount = 2;
    s.products = {kCu};
    s.blockName = "自选";
    s.blockItems = {{"自选", b->id}};
    Run();
    // Two members before the run plus all options but the one already there: 2 + (all - 1) = 1 +
    // all.
    EXPECT_EQ(int(b->memberCount), 1 + int(all.size()));
    EXPECT_EQ(int(b->members[0].contractIndex), int(keep.contractIndex));
    // The first added member continues the numbering after the existing orders 0 and 1.
    EXPECT_EQ(int(b->members[2].order), 2);
}

TEST_F(ScreenerTest, AReplyOfAnotherRequestIsDroppedAndItsFileDeleted) {
    s.products = {kCu};
    s.criteria.valueMode = 1;
    s.blockName = "实值";
    Run();
    ASSERT_EQ(sent.size(), 1u);
    WriteKind10(4, sent[0].items, [](const STKPTR&) { return 46000; });
    // 取消 ends the modal wait and the window moves the request number on: the reply of the
    // request sent comes too late.
    const int asked = s.requestId;
    // The number is moved on before the reply arrives, so the id it carries no longer matches. The
    // file must go all the same, while the step stays at 1 and the run is not completed.
    s.requestId = asked + 1;
    s.OnReply(4, asked);
    // Put back so that the next reply passes the check of the request number and its deletion is
    // down to the file's length: 5 bytes are no whole number of 12-byte records.
    s.requestId = asked;
    EXPECT_FALSE(Exists(4));
    EXPECT_EQ(s.step, 1);
    EXPECT_FALSE(s.completed);
    // A file of the wrong length is deleted unread.
    w.WriteReply(5, "12345");
    s.OnReply(5, s.requestId);
    EXPECT_FALSE(Exists(5));
}

TEST_F(ScreenerTest, TwelveHundredUnderlyingsAreFetchedInBatchesOf500And200) {
    // The product is repeated on purpose and the screener does not merge the copies: each adds its
    // 4 underlyings, so 300 x 4 = 1200.
    for (int i = 0; i < 300; ++i) s.products.push_back(kCu);
    s.criteria.atmLevels = 2;
    s.blockName = "批次";
    Run();
    ASSERT_EQ(s.underlyingList.size(), 1200u);
    // Goes on only while the last reply has brought a further request. Replies 1 and 2 each raise
    // the count by one; reply 3 leaves it at 3, so n = 4 ends the loop. The bound of 3 stops it if
    // requests kept coming.
    for (unsigned n = 1; sent.size() == n && n <= 3; ++n) {
        WriteKind10(n, sent.back().items, [](const STKPTR&) { return 46000; });
        s.OnReply(n, s.requestId);
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].items.size(), 500u);
    EXPECT_EQ(sent[1].items.size(), 500u);
    EXPECT_EQ(sent[2].items.size(), 200u);
    EXPECT_TRUE(s.completed);
}

TEST_F(ScreenerTest, NoQuoteClientAndNoReplyInTime) {
    s.products = {kCu};
    s.criteria.atmLevels = 1;
    client = false;
    Run();
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], std::string("错误:") + kScreenerNoClientText);
    EXPECT_EQ(closes, 1);
    // The error has already been shown through the message callback, so Outcome has no text left
    // to give.
    bool close = false;
    EXPECT_EQ(s.Outcome(close), "");
    client = true;
    Run();
    ASSERT_EQ(sent.size(), 1u);
    // Kept before the ticks because the timeout changes requestId.
    const int id = s.requestId;
    // The wait lasts 1000 ticks: 999 leave it running, and the next one ends it, closes the
    // progress a second time and moves the request number on, so that a late reply no longer
    // matches.
    for (int i = 0; i < 999; ++i) s.Tick();
    EXPECT_EQ(s.timerTag, 1);
    s.Tick();
    EXPECT_EQ(s.timerTag, 2);
    EXPECT_EQ(s.requestId, id + 1);
    EXPECT_EQ(closes, 2);
    EXPECT_EQ(s.Outcome(close), kScreenerTimeoutText);
}

TEST_F(ScreenerTest, TheWindowRefusesNamesAbove15BytesAndRunsThroughItsProgressWindow) {
    auto* f = new TOptionFilterForm(nullptr);
    EXPECT_EQ(f->created, 1);
    EXPECT_FALSE(f->productList.empty());
    EXPECT_EQ(f->XPCheckListBox1->Items()->Count(), int(f->productList.size()));
    EXPECT_FALSE(f->XPEdit1->Enabled());
    // The handler is called by hand after the box is set, as it is what enables or disables the
    // edit. The box is cleared again below, so this criterion does not take part in the run.
    f->XPCheckBox5->SetChecked(true);
    f->XPCheckBox5Click(nullptr);
    EXPECT_TRUE(f->XPEdit1->Enabled());
    f->XPCheckBox5->SetChecked(false);
    f->XPCheckBox5Click(nullptr);
    f->Show();
    plat::test::vclPump();
    // The limit counts bytes, not characters: eight characters of two bytes make 16, while seven
    // and one letter make 15 and pass.
    f->XPComboBox1->SetText("期权期权期权期权");  // 16 bytes
    // Expected before the click, because the box opens and is answered inside the handler.
    plat::test::expectMessageBox(plat::test::Match(kScreenerNameText, "提示"), win::IDOK);
    f->XPButton1Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    f->XPComboBox1->SetText("期权期权期权期A");  // 15 bytes
    // The empty action leaves the progress window alone; the run has to finish and close it by
    // itself.
    plat::test::expectModal<TZQProgressForm>([](TZQProgressForm&) {});
    plat::test::expectMessageBox(plat::test::Match("并成功存储到期权期权期权期A板块", "提示"), win::IDOK);
    f->XPButton1Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_NE(FindBlockByName("期权期权期权期A"), nullptr);
    EXPECT_EQ(f->Progress->completed, 1);
    delete f;
}

}  // namespace

namespace {

TEST_F(ScreenerTest, TheWindowsRunFetchesTheUnderlyingsThroughItsProgressWindow) {
    auto* f = new TOptionFilterForm(nullptr);
    f->Show();
    plat::test::vclPump();
    f->XPCheckBox7->SetChecked(true);
    f->XPCheckBox7Click(nullptr);
    f->XPEdit3->SetText("1");
    f->XPComboBox1->SetText("平值一档");
    bool shown = false;
    // Replaces the fixture's recorder for this test and captures locals by reference. That holds
    // because it is called during the button click below, while they are still alive, and TearDown
    // clears it afterwards.
    ScreenerServices().requestSortData = [&](uint32_t id, int kind, const std::vector<STKPTR>& items, win::HWND window) {
        // Noted at the moment of the request, since the progress window is already closed again
        // when the click returns.
        shown = f->Progress && f->Progress->Visible();
        win::RECT r{};
        win::GetWindowRect(f->Progress->Handle(), &r);
        std::printf("progress %d %d %d %d top %p\n", r.left, r.top, r.right, r.bottom, (void*)win::GetForegroundWindow());
        EXPECT_EQ(kind, 10);
        WriteKind10(11, items, [](const STKPTR&) { return 46000; });
        // Posted, not sent, so the request call returns first and the reply is taken up later by
        // the message loop of the modal progress window. The file number travels in wParam and the
        // request id in lParam.
        win::PostMessageA(window, kScreenerReplyMessage, 11, win::LPARAM(id));
    };
    plat::test::expectModal<TZQProgressForm>([](TZQProgressForm&) {});
    plat::test::expectMessageBox(plat::test::Match("并成功存储到平值一档板块", "提示"), win::IDOK);
    f->XPButton1Click(nullptr);
    EXPECT_TRUE(plat::test::unmetMessageBoxes().empty());
    EXPECT_TRUE(shown);
    // The file being gone shows that the posted message reached the screener and its reply was
    // read.
    EXPECT_FALSE(Exists(11));
    delete f;
}

}  // namespace

namespace {

// The products stand in the list's four columns, filled from the left, each row wholly shown:
// the list is as high as the rows the products need across the columns, has no vertical bar, and
// every product is drawn in its own column; fewer kinds give fewer rows.
TEST_F(ScreenerTest, TheProductListShowsItsProductsInFourColumns) {
    auto* f = new TOptionFilterForm(nullptr);
    f->Show();
    plat::test::vclPump();
    zqctl::TXPCheckListBox* list = f->XPCheckListBox1;
    // An ASSERT in here leaves only this lambda, not the test around it.
    auto check = [&](const char* when) {
        const int n = list->Items()->Count();
        ASSERT_GT(n, 0) << when;
        // Products divided by four columns, rounded up, and at most 5 rows: 6 products give (6 +
        // 3) / 4 = 2, and 21 would give 6, cut to 5.
        const int rows = std::min((n + 3) / 4, 5);
        win::RECT client{};
        win::GetClientRect(list->Handle(), &client);
        EXPECT_EQ(client.right, list->Width() - 2) << when << ": a vertical bar takes room";
        EXPECT_EQ(client.bottom, rows * list->ItemHeight()) << when;
        plat::test::GdiLog log;
        // RDW_UPDATENOW makes the list paint before the call returns, while the log is recording.
        win::RedrawWindow(list->Handle(), nullptr, nullptr, win::RDW_INVALIDATE | win::RDW_ERASE | win::RDW_UPDATENOW);
        plat::test::vclPump();
        log.stop();
        const int columnWidth = list->Width() / 4;
        for (int i = 0; i < n; ++i) {
            const vcl::TRect r = list->ItemRect(i);
            // Evaluated from left to right with whole numbers: the division picks the column, the
            // remainder below picks the row. With 2 rows, item 5 stands in column 2, row 1.
            EXPECT_EQ(r.Left, i / rows * columnWidth) << when << " item " << i;
            EXPECT_EQ(r.Top, i % rows * list->ItemHeight()) << when << " item " << i;
            EXPECT_LE(r.Bottom, client.bottom) << when << " item " << i;
            bool drawn = false;
            // The text has to begin inside the item's own rectangle, so a name painted in a
            // neighbouring column does not count.
            for (const plat::gdi::GdiRecord& rec : log.records())
                if (rec.op == plat::gdi::GdiRecord::Text && rec.text == list->Items()->Strings(i) &&
                    rec.rect.left >= r.Left && rec.rect.left < r.Right && rec.rect.top >= r.Top && rec.rect.top < r.Bottom)
                    drawn = true;
            EXPECT_TRUE(drawn) << when << " item " << i << " " << list->Items()->Strings(i);
        }
    };
    ASSERT_GT(list->Items()->Count(), 4);  // more products than one row holds
    check("every kind");
    // A click on the box of a product in a later column unticks that product; beside the box
    // it only selects.
    const int last = list->Items()->Count() - 1;
    const vcl::TRect box = list->ItemRect(last);
    // Makes sure that the last product really lies beyond the first column; otherwise the click
    // would not test the column arithmetic.
    ASSERT_GT(box.Left, 0);
    plat::test::click(list->Handle(), box.Left + 4, box.Top + 4);
    plat::test::vclPump();
    EXPECT_FALSE(list->Checked(last));
    EXPECT_TRUE(list->Checked(0));
    // One item height plus 20 to the right is past the box, so the tick must stay as it was and
    // only the selection moves.
    plat::test::click(list->Handle(), box.Left + list->ItemHeight() + 20, box.Top + 4);
    plat::test::vclPump();
    EXPECT_FALSE(list->Checked(last));
    EXPECT_EQ(list->ItemIndex(), last);
    f->XPCheckBox2->SetChecked(false);  // no futures options
    // The handler of the first box also serves this one: it gets no sender and refills the list
    // from the state of the boxes. The layout is then checked again with the new count.
    f->XPCheckBox1Click(nullptr);
    check("no futures");
    delete f;
}

}  // namespace
