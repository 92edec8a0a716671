#include "network/replydata.h"

#include <cstring>
#include <string>

#include "marketdata/datafiles.h"
#include "network/barmerge.h"
#include "network/normalclnt.h"
#include "network/reply.h"
#include "network/requestqueue.h"
#include "public/filehelpers.h"
#include "public/utildata.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr int kHistoryHeadSize = 28;
constexpr int kWeightDataOffset = 27;

// A code field of the reply, always terminated.
std::string CodeField(const uint8_t* body, size_t offset, size_t width) {
    const char* p = reinterpret_cast<const char*>(body + offset);
    return std::string(p, strnlen(p, width));
}

TMarketData* MarketOfId(const uint8_t* body, size_t offset, unsigned* index) {
    uint16_t id;
    std::memcpy(&id, body + offset, sizeof id);
    const unsigned m = FindMarketIndex(id);
    if (m >= g_MarketCount || !g_Markets[m]) return nullptr;
    *index = m;
    return g_Markets[m];
}

bool IsLastPart(const InfoHead& head) { return head.partIndex + 1 >= head.partCount; }

void MakeFolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    if (slash != std::string::npos) MakeDirs(path.substr(0, slash).c_str());
}

void PostInfoData(uint32_t wParam, win::LPARAM lParam) {
    win::PostMessageA(TNormalClnt::MainWindow(), UM_INFO_DATA, wParam, lParam);
}

}  // namespace

int ReplyPercent(const InfoHead& head) {
    if (head.partCount == 0) return 100;
    return (head.partIndex * 100 + 100) / head.partCount;
}

win::LPARAM StkptrParam(const STKPTR& stk) {
    uint32_t v;
    std::memcpy(&v, &stk, sizeof v);
    return static_cast<win::LPARAM>(v);
}

int HandleHistoryReply(TNormalClnt& client, const InfoHead& head, const uint8_t* body, int length) {
    if (length < kHistoryHeadSize) return kReplyHandled;
    const uint8_t periodClass = body[0];
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 1, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 3, 21);
    uint32_t asked;
    std::memcpy(&asked, body + 24, sizeof asked);
    const int bars = (length - kHistoryHeadSize) / int(kWireBarSize);
    const int kind = periodClass == 8 ? kBarDay : periodClass == 7 ? kBarMin60 : periodClass < 4 ? kBarMin1 : kBarMin5;
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (bars > 0 && ids) {
        // Only files of a contract the market holds, under a plain code.
        const std::string path = BarFilePath(*m, code.c_str(), kind);
        if (!path.empty()) {
            MakeFolderOf(path);
            MergeBarsIntoFile(&client, path.c_str(), body + kHistoryHeadSize, periodClass, bars, market);
        }
    }
    if (ids) {
        const STKPTR stk(ids);
        PostInfoData((12u << 16) | uint32_t((ReplyPercent(head) * 256 + periodClass) & 0xFFFF), StkptrParam(stk));
        if (IsLastPart(head) && asked == 500) PostInfoData((12u << 16) | (0xFF00u + periodClass), StkptrParam(stk));
    }
    return kReplyHandled;
}

int HandleWeightReply(TNormalClnt&, const InfoHead& head, const uint8_t* body, int length) {
    if (length < kWeightDataOffset) return kReplyHandled;
    unsigned market = 0;
    TMarketData* m = MarketOfId(body, 0, &market);
    if (!m) return kReplyHandled;
    const std::string code = CodeField(body, 6, 21);
    IDS* ids = FindContractByCode(code.c_str(), market);
    if (!ids) return kReplyHandled;
    const std::string path = ContractFilePath(*m, code.c_str(), "weight", "wgt");
    if (path.empty()) return kReplyHandled;
    MakeFolderOf(path);
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return kReplyHandled;
    const win::DWORD bytes = static_cast<win::DWORD>(length - kWeightDataOffset);
    win::DWORD written = 0;
    win::SetFilePointer(h, 0, nullptr, win::FILE_END);
    const bool ok = bytes == 0 || (win::WriteFile(h, body + kWeightDataOffset, bytes, &written, nullptr) &&
                                   written == bytes);
    if (ok && IsLastPart(head)) {
        win::SYSTEMTIME st{};
        st.wYear = static_cast<win::WORD>(ServerBaseTime.year);
        st.wMonth = static_cast<win::WORD>(ServerBaseTime.month);
        st.wDay = static_cast<win::WORD>(ServerBaseTime.day);
        st.wHour = static_cast<win::WORD>(ServerBaseTime.hour);
        st.wMinute = static_cast<win::WORD>(ServerBaseTime.minute);
        win::FILETIME ft{};
        if (win::SystemTimeToFileTime(&st, &ft)) win::SetFileTime(h, nullptr, nullptr, &ft);
    }
    win::CloseHandle(h);
    if (!ok) {
        win::DeleteFileA(path.c_str());
        return kReplyHandled;
    }
    PostInfoData(18u << 16, StkptrParam(STKPTR(ids)));
    return kReplyHandled;
}

void RegisterDataReplyHandlers() {
    RegisterReplyHandler(12, HandleHistoryReply);
    RegisterReplyHandler(18, HandleWeightReply);
}
