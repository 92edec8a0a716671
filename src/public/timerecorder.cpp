/*
 * Keeps time stamps per key in memory and writes them out as text, one row for each data item.
 * RecordStamp numbers the items of a key, AttachStamp adds the contract to the newest stamp, and
 * Save starts a new row where the number changes. The stamps hold plain pointers to contracts, so
 * a contract has to stay alive until the last Save that may read it.
 */
#include "public/timerecorder.h"

#include <cstdio>
#include <string>

#include "marketdata/market.h"
#include "public/filehelpers.h"
#include "public/time2.h"
#include "win/fileapi.h"

namespace {

// Written only at the top of the file for key 0.
const char* const kLegend[] = {
    "节点说明:",
    "(S)数据所属品种。",
    "(0)发生时间: 本机收到此笔数据的时间。表现形式为距离上次启动的时间，供参考。",
    "(1)网络层处理: 从能判断出接收到的数据属于实时行情数据开始，将数据放入内存后通知界面开始处理为止。",
    "(2)报价界面显示: 在报价界面上显示出此笔数据的变化。",
    "(3)止损止盈计算: 完成止损止盈的相关判断，不包括触发后的下单时间。",
    "(4)疾风令最新价更新: 更新疾风令中的下单按钮上的价格，以及重新计算持仓的浮动盈亏等等。",
    "(5)预警检测: 遍历所有预警条件，确定是否报警，以及完成报警。",
    "(6)走势/闪电/K线界面显示: 完成个股走势/闪电/K线界面上的所有信息更新操作。",
    "(7)状态栏/报价排刷新: 主界面底部三个指标，以及报价排窗口的所有信息更新操作。",
};

constexpr const char* kLineEnd = "\r\n";

// The code may fill its array without a terminating zero, so the scan is bounded by the array
// size.
std::string ItemCode(const IDS* item) {
    size_t n = 0;
    while (n < sizeof(item->code) && item->code[n]) ++n;
    return std::string(item->code, n);
}

}  // namespace

TimeRecorder* TimeRecorder::GetInstance() {
    static TimeRecorder* instance = new TimeRecorder();
    return instance;
}

void TimeRecorder::Start() {
    // The item numbers are cleared along with the stamps, so that each key begins again at item 0.
    sequences_.clear();
    stamps_.clear();
    recording_ = true;
}

void TimeRecorder::Stop() { recording_ = false; }

void TimeRecorder::RecordStamp(uint32_t key, int newItem, int node) {
    int sequence = 0;
    auto seq = sequences_.find(key);
    if (seq == sequences_.end()) {
        // newItem is ignored for the first stamp of a key: calls with 1, 0, 1 give the sequences
        // 0, 0, 1.
        sequences_.emplace(key, 0);
    } else {
        if (newItem) ++seq->second;
        sequence = seq->second;
    }
    uint64_t now = 0;
    Time2Now(&now, true);
    stamps_[key].push_back(_NodeTimestamp{sequence, node, nullptr, now});
}

void TimeRecorder::AttachStamp(uint32_t key, const IDS* item) {
    auto it = stamps_.find(key);
    if (it == stamps_.end() || it->second.empty()) return;
    it->second.back().item = item;
}

bool TimeRecorder::Save(const char* folder) {
    const std::string base = folder ? folder : "";
    win::CreateDirectoryA(base.c_str(), nullptr);
    for (const auto& [key, list] : stamps_) {
        char path[1024];
        std::snprintf(path, sizeof(path), "%s\\Data_%d.csv", base.c_str(), static_cast<int>(key));
        int file = FileOpen(path, "wb");
        if (file == kNoFile) continue;
        FileTruncate(file, 0);
        std::string out;
        if (key == 0) {
            for (const char* line : kLegend) {
                out += line;
                out += kLineEnd;
            }
            out += kLineEnd;
        }
        int previous = 0;
        uint64_t reference = 0;
        bool first = true;
        for (const auto& stamp : list) {
            // The first flag is needed because previous starts at 0, which is also the number of
            // the first item.
            if (stamp.sequence != previous || first) {
                if (!first) out += kLineEnd;
                if (stamp.item) out += "(S)" + ItemCode(stamp.item) + ", ";
                // A row opens with the full time and goes on with differences in microseconds:
                // stamps 5000000, 5000250 and 5000400 at nodes 0, 1 and 2 give "(0)00:00:05,
                // (1)250, (2)150".
                out += "(" + std::to_string(stamp.node) + ")" + FormatDuration(stamp.time);
            } else {
                out += ", (" + std::to_string(stamp.node) + ")" +
                       std::to_string(static_cast<long long>(stamp.time - reference));
            }
            // Moves on with each stamp, so a difference is measured from the preceding node and
            // not from the start of the row.
            reference = stamp.time;
            previous = stamp.sequence;
            first = false;
        }
        FileWrite(file, out.data(), 1, out.size());
        FileClose(file);
    }
    return false;
}
