/*
 * Runs PendingOrders against a fake trading library, a recorded journal and a real file on disk.
 * An order is created with status 'p', written to the file, and later sent through the library,
 * after which it leaves both the store and the file. The tests read the raw file bytes as well as
 * the store, since the file is what the next login starts from. Submission depends on
 * session.autoOrdersArmed, and at a login the broker's orders must be in the store before the file
 * is loaded and interrupted sends are resolved.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "orderentry/pendingorders.h"
#include "public/guardedheap.h"
#include "support/journal_sink.h"
#include "support/session_fixture.h"
#include "win/winapi.h"

namespace {

using tradetest::SessionFixture;

// Returns a marker text when the file can't be opened, so that a missing file and an empty one
// compare differently. The size is passed to append, so zero bytes inside the records are kept.
std::string ReadAll(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return "<missing>";
    std::string out;
    char buf[4096];
    win::DWORD got = 0;
    while (win::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
    win::CloseHandle(h);
    return out;
}

// CREATE_ALWAYS replaces what was there, so no tail of a longer earlier file remains. The ASSERT
// leaves this helper only; the calling test goes on.
void WriteAll(const std::string& path, const std::string& bytes) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, win::INVALID_HANDLE_VALUE);
    win::DWORD put = 0;
    win::WriteFile(h, bytes.data(), static_cast<win::DWORD>(bytes.size()), &put, nullptr);
    win::CloseHandle(h);
}

class PendingOrdersTest : public ::testing::Test, public SessionFixture {
protected:
    void SetUp() override {
        Account();
        tradetest::SetContracts(session, {{"SHFE", "rb2505", {}, 0, 0}, {"DCE", "m2509", {}, 0, 0}});
        // Takes the place of the message box: the text is kept for the test to compare, and IDOK
        // is returned at once so that nothing waits for a user.
        pending.box = [this](const std::string& text, const char*, unsigned) {
            boxes.push_back(text);
            return win::IDOK;
        };
    }
    void TearDown() override {
        session.orders.RemoveAll();
        session.FreeContractTable();
    }
    // Rb and M rely on the order of the contracts given in SetUp.
    const CContractInfo& Rb() { return session.contracts[0]; }
    const CContractInfo& M() { return session.contracts[1]; }
    // Counts the orders still waiting. Broker orders share the same store but carry other
    // statuses, so GetSize alone would not tell.
    int PendingCount() {
        int n = 0;
        for (int i = 0; i < session.orders.GetSize(); ++i) n += session.orders[i].OrderStatus == 'p';
        return n;
    }

    oetest::JournalSink journal;
    PendingOrders pending{session, hooks};
    std::vector<std::string> boxes;
};

// Pins the file layout byte by byte: six bytes of magic, then 240 bytes for each record. A shift
// of a field would make files already on disk unreadable, so the offsets are written out here
// rather than taken from the struct.
TEST_F(PendingOrdersTest, FirstOrderOfAnAccountAndItsFileBytes) {
    ASSERT_TRUE(pending.CreatePendingOrder(Rb(), '0', '0', '1', 3500, 2, true));
    char next[16] = {};
    win::GetPrivateProfileStringA("Config", "Pending", "", next, sizeof next, session.AccountConsignPath().c_str());
    // The settings hold the next reference to hand out, one above the 10000001 that this order
    // got.
    EXPECT_STREQ(next, "10000002");
    const std::string bytes = ReadAll(pending.PendingPath());
    ASSERT_EQ(bytes.size(), 6u + 240u);
    EXPECT_EQ(bytes.substr(0, 6), "ZQPO03");
    const char* r = bytes.data() + 6;
    EXPECT_STREQ(r + 0, "SHFE");
    EXPECT_STREQ(r + 8, "rb2505");
    EXPECT_STREQ(r + 64, "开盘后自动申报");
    EXPECT_STREQ(r + 128, "10000001");
    EXPECT_EQ(r[141], '0');
    EXPECT_EQ(r[142], '0');
    EXPECT_EQ(r[143], '1');
    EXPECT_EQ(r[165], '0');
    EXPECT_EQ(r[166], 'p');
    EXPECT_EQ(r[167], '2');
    double price = 0;
    int32_t volume = 0;
    // Copied with memcpy because the record starts 6 bytes into the string, so a double at offset
    // 168 need not be aligned.
    std::memcpy(&price, r + 168, 8);
    std::memcpy(&volume, r + 176, 4);
    EXPECT_EQ(price, 3500);
    EXPECT_EQ(volume, 2);
    EXPECT_EQ(std::strlen(r + 196), 8u);  // hh:mm:ss
    // Every other byte is zero.
    for (int k : {40, 100, 144, 180, 205, 214, 239}) EXPECT_EQ(r[k], 0) << k;
    EXPECT_EQ(journal.Of(3008).at(0), "0|手动|10000001|rb2505|3500.000|0|0|1|2");
    EXPECT_EQ(journal.Of(3005), (std::vector<std::string>{"rb2505|3500.000|0|0|2", ""}));
    EXPECT_EQ(hooks.count("OnOrderRadioClick"), 1);

    // A market-price order of a task: price type '1'.
    ASSERT_TRUE(pending.CreatePendingOrder(M(), '1', '1', '1', 0, 1, false));
    EXPECT_EQ(session.orders[1].PriceType, '1');
    EXPECT_STREQ(session.orders[1].OrderRef, "10000002");
    EXPECT_EQ(journal.Of(3008).at(1), "0|自动|10000002|m2509|0.000|1|1|1|1");

    // A fresh store reads the same records back.
    session.orders.RemoveAll();
    pending.LoadPendingOrders();
    ASSERT_EQ(session.orders.GetSize(), 2);
    EXPECT_STREQ(session.orders[0].OrderRef, "10000001");
    EXPECT_EQ(session.orders[0].OrderStatus, 'p');
    // The bytes were read before the second order was created, so they hold the first record only.
    // Its 240 bytes must come back from the file unchanged.
    EXPECT_EQ(std::memcmp(&session.orders[0], bytes.data() + 6, 240), 0);
}

// The file holds three whole records. The one with a listed contract goes to the store, the one
// with an unlisted code is held apart, and the one with status '0' is dropped.
TEST_F(PendingOrdersTest, LoadKeepsUnknownContractsAndDropsOtherStatuses) {
    CZorqOrderField known{}, unknown{}, done{};
    CopyField(known.InstrumentID, "rb2505");
    CopyField(known.OrderRef, "10000005");
    known.OrderStatus = 'p';
    unknown = known;
    CopyField(unknown.InstrumentID, "zz9999");
    CopyField(unknown.OrderRef, "10000003");
    std::memset(unknown.Remark, 'x', sizeof unknown.Remark);  // unterminated text, kept raw
    done = known;
    done.OrderStatus = '0';
    std::string file = "ZQPO03";
    for (const auto* r : {&known, &unknown, &done}) file.append(reinterpret_cast<const char*>(r), 240);
    file += "tail";  // a partial record is ignored
    WriteAll(pending.PendingPath(), file);
    // A broker order with a low reference stays ahead of the loaded one.
    CZorqOrderField broker{};
    CopyField(broker.OrderRef, "12");
    broker.OrderStatus = '3';
    session.orders.Add(broker);
    pending.LoadPendingOrders();
    ASSERT_EQ(session.orders.GetSize(), 2);
    EXPECT_STREQ(session.orders[0].OrderRef, "12");
    EXPECT_STREQ(session.orders[1].OrderRef, "10000005");
    // The held record isn't in the store, yet it must survive the next save, or an order would be
    // lost merely because its contract was not listed at this login.
    ASSERT_EQ(pending.HeldRecords().size(), 1u);
    pending.SavePendingOrders();
    const std::string saved = ReadAll(pending.PendingPath());
    // The two records are the loaded order and then the held one, at 6 + 240 = 246. The broker's
    // order is in the store too but is not written.
    ASSERT_EQ(saved.size(), 6u + 2 * 240u);
    EXPECT_EQ(std::memcmp(saved.data() + 6 + 240, &unknown, 240), 0);
}

// Loading must not create a file where there was none. A file with another magic is kept whole
// under the name with .bad, and one holding just the current magic takes its place, so none of its
// content is read as orders.
TEST_F(PendingOrdersTest, WrongMagicIsMovedAsideAndMissingFileStaysMissing) {
    pending.LoadPendingOrders();
    EXPECT_EQ(ReadAll(pending.PendingPath()), "<missing>");
    WriteAll(pending.PendingPath(), std::string("ZQPO02") + std::string(240, 'a'));
    pending.LoadPendingOrders();
    EXPECT_EQ(ReadAll(pending.PendingPath()), "ZQPO03");
    EXPECT_EQ(ReadAll(pending.PendingPath() + ".bad"), std::string("ZQPO02") + std::string(240, 'a'));
    EXPECT_EQ(session.orders.GetSize(), 0);
}

TEST_F(PendingOrdersTest, SubmissionByExchangeAndRefusals) {
    pending.CreatePendingOrder(Rb(), '0', '0', '1', 3500, 2, true);
    pending.CreatePendingOrder(M(), '1', '0', '1', 0, 1, true);
    pending.CreatePendingOrder(M(), '1', '0', '1', 2800, 3, true);
    session.autoOrdersArmed = false;
    pending.SubmitPendingOrders("SHFE");
    EXPECT_TRUE(lib.inserts.empty());  // not armed yet

    session.autoOrdersArmed = true;
    // The exchange is matched without regard to case, and only the rb2505 order goes. The two DCE
    // orders stay pending.
    pending.SubmitPendingOrders("shfe");
    ASSERT_EQ(lib.inserts.size(), 1u);
    EXPECT_EQ(lib.inserts[0].code, "rb2505");
    EXPECT_EQ(lib.inserts[0].priceType, '2');
    EXPECT_EQ(lib.inserts[0].volume, 2);
    EXPECT_EQ(PendingCount(), 2);
    EXPECT_EQ(journal.Of(3012).back(), "0|77");
    EXPECT_EQ(journal.Of(3011).back(), "rb2505|0|0|1|3500.000|2|自动");
    EXPECT_EQ(journal.Of(3008).back(), "7|自动|10000001|rb2505|3500.000|0|0|1|2");

    // This refusal says that it is not trading time, so it is treated as too early: the orders
    // stay pending for another try and no box is shown. The journal keeps the text up to "Server
    // message:".
    lib.orderInsertResult = -1;
    lib.orderInsertMessage = "CTP:不是交易时间Server message: more";
    const std::string before = ReadAll(pending.PendingPath());
    // A null exchange submits for all of them. Both remaining orders are tried, which makes 1 + 2
    // = 3 inserts.
    pending.SubmitPendingOrders(nullptr);
    EXPECT_EQ(ReadAll(pending.PendingPath()), before);  // kept as they were, nothing left marked
    EXPECT_EQ(lib.inserts.size(), 3u);
    EXPECT_EQ(lib.inserts[1].priceType, '1');
    EXPECT_EQ(PendingCount(), 2);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(journal.Of(3012).back(), "1||CTP:不是交易时间");
    EXPECT_EQ(journal.Of(0).back(), "0|开盘触发单下单出错，席位仍未开盘");

    // Any other refusal, here insufficient funds, is final: both orders leave the store and the
    // file. One box covers the two failures.
    lib.orderInsertMessage = "资金不足";
    pending.SubmitPendingOrders(nullptr);
    EXPECT_EQ(PendingCount(), 0);
    EXPECT_EQ(boxes, std::vector<std::string>{"开盘触发执行完毕但有错误发生，请至“事件日志”中查看原因。  "});
    EXPECT_EQ(ReadAll(pending.PendingPath()), "ZQPO03");
}

TEST_F(PendingOrdersTest, CancelledOnesAreRemovedWithoutASend) {
    pending.CreatePendingOrder(Rb(), '0', '0', '1', 3500, 2, true);
    pending.CreatePendingOrder(M(), '1', '0', '1', 2800, 3, true);
    const int clicks = hooks.count("OnOrderRadioClick");
    pending.RemoveCancelledPendingOrders();
    EXPECT_EQ(hooks.count("OnOrderRadioClick"), clicks);  // nothing flagged, nothing done
    // SubmitStatus '1' flags an order for removal. It then leaves the store and the file without
    // reaching the library, and the journal gets a line that starts with 2.
    session.orders[0].SubmitStatus = '1';
    pending.RemoveCancelledPendingOrders();
    EXPECT_EQ(PendingCount(), 1);
    EXPECT_TRUE(lib.inserts.empty());
    EXPECT_EQ(journal.Of(3008).back(), "2||10000001|rb2505|3500.000|0|0|1|2");
    EXPECT_EQ(ReadAll(pending.PendingPath()).size(), 6u + 240u);
    EXPECT_TRUE(pending.HasPendingOrders());
}

// The program stops while an opening-trigger order is being sent, or right after the library
// took it and before Pending.dat was saved again: the next login reads the file as it was
// during the send, with the broker's orders of the day, and must neither send it twice nor
// drop it unseen.
TEST_F(PendingOrdersTest, AStopDuringTheSendNeitherSendsTwiceNorDropsUnseen) {
    // The first two match the pending order in contract, direction, offset, volume and price and
    // differ only in reference. The third has 1 lot instead of 2, so it must not be taken for the
    // order that was sent.
    const CZorqOrderField earlier = tradetest::MakeOrder("12", "rb2505", '0', '0', 2, 0, '3', '3', 3500);
    const CZorqOrderField took = tradetest::MakeOrder("77", "rb2505", '0', '0', 2, 0, '3', '3', 3500);
    const CZorqOrderField other = tradetest::MakeOrder("13", "rb2505", '0', '0', 1, 0, '3', '3', 3500);
    struct Case {
        const char* name;
        std::vector<CZorqOrderField> beforeSend;  // the day's orders when it was sent
        std::vector<CZorqOrderField> atLogin;     // the day's orders of the next login
        bool nextDay;
        bool sentAgain;
        bool told;  // the submission's error box, the reason in the journal
    };
    // An alike order at login proves nothing if it was already there before the send. The third
    // and fourth cases differ only in whether a new alike order has joined the earlier one.
    const Case cases[] = {
        {"the broker took it", {other}, {other, took}, false, false, false},
        {"the broker never had it", {other}, {other}, false, true, false},
        {"an alike order of before, and it", {earlier}, {earlier, took}, false, false, false},
        {"only the alike order of before", {earlier}, {earlier}, false, true, false},
        {"another trading day", {}, {}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.orders.RemoveAll();
        lib.inserts.clear();
        lib.tradeDate = "20261217";
        boxes.clear();
        for (const CZorqOrderField& o : c.beforeSend) session.orders.Add(o);
        ASSERT_TRUE(pending.CreatePendingOrder(Rb(), '0', '0', '1', 3500, 2, true));
        session.autoOrdersArmed = true;
        std::string duringSend;
        // Copies the file while the library call is still running, which is the state a stop at
        // that moment would leave behind. Once the call returns, the file is saved again without
        // the order.
        lib.duringInsert = [&] { duringSend = ReadAll(pending.PendingPath()); };
        pending.SubmitPendingOrders(nullptr);
        // Cleared before the second submission, which would otherwise overwrite the copy. The
        // callback also refers to a local of this pass.
        lib.duringInsert = nullptr;
        ASSERT_EQ(lib.inserts.size(), 1u);
        EXPECT_EQ(ReadAll(pending.PendingPath()), "ZQPO03");

        // The next login: the store rebuilt from the broker, then the file of the stop.
        session.orders.RemoveAll();
        session.autoOrdersArmed = false;
        if (c.nextDay) lib.tradeDate = "20261218";
        WriteAll(pending.PendingPath(), duringSend);
        // The broker's orders go in before loading and resolving, because the interrupted order is
        // judged against them.
        for (const CZorqOrderField& o : c.atLogin) session.orders.Add(o);
        pending.LoadPendingOrders();
        pending.ResolveInterruptedSends();
        // An order that the broker has is settled here and no longer waits. In the two other
        // outcomes it is still pending, and the submission below either sends it or gives it up
        // with an error.
        EXPECT_EQ(PendingCount(), c.sentAgain || c.told ? 1 : 0);
        session.autoOrdersArmed = true;
        pending.SubmitPendingOrders(nullptr);
        // The first send counts as one, so 2 means that the order went out again.
        EXPECT_EQ(lib.inserts.size(), c.sentAgain ? 2u : 1u);
        EXPECT_EQ(PendingCount(), 0);
        EXPECT_EQ(ReadAll(pending.PendingPath()), "ZQPO03");
        if (c.told) {
            EXPECT_EQ(boxes, std::vector<std::string>{"开盘触发执行完毕但有错误发生，请至“事件日志”中查看原因。  "});
            EXPECT_EQ(journal.Of(3012).back(), "1||上次发出时程序中止，未能确认是否已申报，为免重复未再发出");
        } else {
            EXPECT_TRUE(boxes.empty());
            if (!c.sentAgain) EXPECT_EQ(journal.Of(3012).back(), "0|77");
        }
    }
}

// A send is marked on disk before it goes: when the file cannot be written, nothing is sent
// and the order waits, told once.
TEST_F(PendingOrdersTest, AnOrderThatCannotBeMarkedOnDiskIsNotSent) {
    ASSERT_TRUE(pending.CreatePendingOrder(Rb(), '0', '0', '1', 3500, 2, true));
    ASSERT_TRUE(pending.CreatePendingOrder(M(), '1', '0', '1', 2800, 3, true));
    // The file has to go first, since a directory can't be created under a name that a file holds.
    win::DeleteFileA(pending.PendingPath().c_str());
    ASSERT_TRUE(win::CreateDirectoryA(pending.PendingPath().c_str(), nullptr));  // no file can take its place
    session.autoOrdersArmed = true;
    pending.SubmitPendingOrders(nullptr);
    win::RemoveDirectoryA(pending.PendingPath().c_str());
    EXPECT_TRUE(lib.inserts.empty());
    EXPECT_EQ(PendingCount(), 2);
    // Two orders were waiting, but the write failure is reported once.
    EXPECT_EQ(boxes, std::vector<std::string>{"写文件失败，开盘触发单无法保存。  "});
    pending.SubmitPendingOrders(nullptr);  // writable again: both go, nothing left marked
    EXPECT_EQ(lib.inserts.size(), 2u);
    EXPECT_EQ(ReadAll(pending.PendingPath()), "ZQPO03");
}

}  // namespace
