// Data reply handlers: K-line history merged into the period's bar file and weight data
// appended, their notices to the main window, and replies naming no plain code or no
// contract writing nothing.
#include "network/replydata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "marketdata/market.h"
#include "network/barmerge.h"
#include "network/normalclnt.h"
#include "network/requestqueue.h"
#include "plat/test_files.h"
#include "public/packedtime.h"
#include "public/utildata.h"
#include "support/file_times.h"
#include "win/user.h"

namespace {

std::vector<uint8_t> HistoryBody(uint8_t periodClass, const char* code, uint32_t asked, int bars) {
    std::vector<uint8_t> b(28, 0);
    b[0] = periodClass;
    const uint16_t id = 2300;
    std::memcpy(&b[1], &id, 2);
    std::memcpy(&b[3], code, std::min<size_t>(std::strlen(code), 21));
    std::memcpy(&b[24], &asked, 4);
    for (int i = 0; i < bars; ++i) {
        uint8_t w[kWireBarSize] = {};
        PackedTime48 t(PACKED_DATETIME::Make(2024, 3, 14, 10, i).Value());
        std::memcpy(w, t.bytes, 6);
        const int32_t close = 100 + i;
        std::memcpy(w + 6, &close, 4);
        b.insert(b.end(), w, w + kWireBarSize);
    }
    return b;
}

InfoHead Part(uint8_t code, uint8_t index, uint8_t count) {
    InfoHead h{};
    h.tag = kInfoTag;
    h.code = code;
    h.partIndex = index;
    h.partCount = count;
    return h;
}

class ReplyDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        MARKETINFO& info = g_MarketInfos[0];
        std::memset(&info, 0, sizeof info);
        info.marketId = 2300;
        info.capacity = 4;
        info.categoryCount = 1;
        std::strcpy(info.shortName, "SHFE");
        g_Markets[0] = new TMarketData(0, info);
        g_MarketCount = 1;
        TMarketData& m = *g_Markets[0];
        IDS& ids = m.contracts[0];
        std::memset(&ids, 0, sizeof ids);
        std::strcpy(ids.code, "cu2405");
        IDS& bad = m.contracts[1];
        std::memset(&bad, 0, sizeof bad);
        std::strcpy(bad.code, "..\\x");
        bad.contractIndex = 1;
        m.contractCount = 2;
        m.clock.Set(2024, 3, 15, 10, 7, 0);
        win::WNDCLASSA wc{};
        wc.lpfnWndProc = win::DefWindowProcA;
        wc.lpszClassName = "ReplyDataMain";
        win::RegisterClassA(&wc);
        main = win::CreateWindowExA(0, "ReplyDataMain", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        TNormalClnt::SetMainWindow(main);
    }
    void TearDown() override {
        TNormalClnt::SetMainWindow(nullptr);
        win::DestroyWindow(main);
        win::UnregisterClassA("ReplyDataMain", nullptr);
        DestroyAllMarkets();
    }
    std::vector<win::WPARAM> Notices() {
        std::vector<win::WPARAM> out;
        win::MSG msg{};
        while (win::PeekMessageA(&msg, main, UM_INFO_DATA, UM_INFO_DATA, win::PM_REMOVE)) {
            EXPECT_EQ(msg.lParam, StkptrParam(STKPTR(g_Markets[0]->GetIds(0))));
            out.push_back(msg.wParam);
        }
        return out;
    }
    plat::test::TempInstallTree tree = plat::test::makeInstallTree();
    TNormalClnt client;
    win::HWND main = nullptr;
};

TEST_F(ReplyDataTest, HistoryPartsMergeIntoThePeriodsFile) {
    struct Row {
        uint8_t periodClass;
        const char* rel;
    };
    const Row rows[] = {{8, "data/SHFE/day/cu2405.da2"},
                        {7, "data/SHFE/min60/cu2405.hr2"},
                        {2, "data/SHFE/min1/cu2405.m12"},
                        {5, "data/SHFE/min5/cu2405.mi2"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.rel);
        const auto first = HistoryBody(row.periodClass, "cu2405", 500, 3);
        auto second = HistoryBody(row.periodClass, "cu2405", 500, 0);
        EXPECT_EQ(HandleHistoryReply(client, Part(12, 0, 2), first.data(), int(first.size())), 0);
        EXPECT_EQ(HandleHistoryReply(client, Part(12, 1, 2), second.data(), int(second.size())), 0);
        ASSERT_TRUE(tree.exists(row.rel));
        // Day bars collapse to one per day.
        EXPECT_EQ(tree.readFile(row.rel).size(), (row.periodClass == 8 ? 1u : 3u) * sizeof(KLINE_REC));
        const uint32_t high = 12u << 16;
        EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{high | (50 * 256 + row.periodClass),
                                                       high | (100 * 256 + row.periodClass),
                                                       high | (0xFF00u + row.periodClass)}));
    }
}

TEST_F(ReplyDataTest, UnsafeCodesAndUnknownContractsWriteNothing) {
    for (const char* code : {"..\\x", "nosuch"}) {
        SCOPED_TRACE(code);
        const auto body = HistoryBody(2, code, 10, 2);
        EXPECT_EQ(HandleHistoryReply(client, Part(12, 0, 1), body.data(), int(body.size())), 0);
    }
    EXPECT_FALSE(tree.exists("data/SHFE/min1"));
    EXPECT_FALSE(tree.exists("data/x.m12"));
    // Short bodies and a market id without a market are handled without effect.
    const uint8_t shortBody[10] = {};
    EXPECT_EQ(HandleHistoryReply(client, Part(12, 0, 1), shortBody, sizeof shortBody), 0);
    EXPECT_EQ(HandleWeightReply(client, Part(18, 0, 1), shortBody, sizeof shortBody), 0);
}

TEST_F(ReplyDataTest, WeightPartsAppendAndTakeTheServerTime) {
    ServerBaseTime = PACKED_DATETIME::Make(2024, 3, 15, 2, 30);
    auto body = [](const std::string& data) {
        std::vector<uint8_t> b(27, 0);
        const uint16_t id = 2300;
        std::memcpy(&b[0], &id, 2);
        std::memcpy(&b[6], "cu2405", 6);
        b.insert(b.end(), data.begin(), data.end());
        return b;
    };
    const auto a = body("AAAA");
    const auto b = body("BB");
    HandleWeightReply(client, Part(18, 0, 2), a.data(), int(a.size()));
    HandleWeightReply(client, Part(18, 1, 2), b.data(), int(b.size()));
    EXPECT_EQ(tree.readFile("data/SHFE/weight/cu2405.wgt"), "AAAABB");
    EXPECT_EQ(LastWrite(tree.dos("data\\SHFE\\weight\\cu2405.wgt")), UtcFileTime(20240315, 230));
    EXPECT_EQ(Notices(), (std::vector<win::WPARAM>{18u << 16, 18u << 16}));
}

}  // namespace
