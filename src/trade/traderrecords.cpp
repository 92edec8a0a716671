// Code texts and tests of the trader records.
#include "trade/traderrecords.h"

#include <cstring>

// Turns the raw bytes and code characters of trader records into display texts, prices, keys and
// yes/no tests. The functions keep no state and depend only on their arguments. Fixed-width fields
// may lack a NUL, so the reference readers stop at the field width as well. Code characters
// without a text of their own fall to a default, either an empty string or a general text.
void CopyField(char* field, size_t width, const char* text) {
    if (!field || width == 0) return;
    size_t len = text ? strnlen(text, width - 1) : 0;
    // The cut falls after the last whole GBK character.
    size_t n = 0;
    while (n < len) {
        // A byte from 0x81 up leads a two-byte character. With width 4 and two such characters,
        // len is 3; the second would end at 4, so only the first is copied and the NUL goes to
        // index 2.
        size_t step = static_cast<unsigned char>(text[n]) >= 0x81 ? 2 : 1;
        if (n + step > len) break;
        n += step;
    }
    // A null text leaves n at 0, so memcpy is never given it; bytes behind the NUL keep their old
    // contents.
    if (n) std::memcpy(field, text, n);
    field[n] = 0;
}

const char* DirectionText(char direction) {
    switch (direction) {
        case '0': return "买　";
        case '1': return "　卖";
        default: return "";
    }
}

const char* OffsetText(char offset) {
    switch (offset) {
        case '0': return "开　";
        case '1': return "　平";
        case '2': return "强平";
        case '3': return "平今";
        case '4': return "平昨";
        default: return "";
    }
}

const char* HedgeFlagShortName(char hedge) {
    switch (hedge) {
        case '1': return "投";
        case '2': return "  套";
        case '3': return "  保";
        default: return "";
    }
}

std::string OrderStatusText(const CZorqOrderField& o) {
    const char s = o.SubmitStatus;
    switch (o.OrderStatus) {
        case '0': return "已成交";
        case '1':
            switch (s) {
                case '1': return "部分成交，申请撤单";
                case '2': return "部分成交，申请修改";
                case '5': return "部分成交，拒绝撤单";
                case '6': return "部分成交，拒绝修改";
                default: return "部分成交";
            }
        case '2': return "部分成交 (NQ)";
        case '3':
            switch (s) {
                case '0': return "正在申报";
                case '1': return "未成交，申请撤单";
                case '2': return "未成交，申请修改";
                case '3': return "已申报，未成交";
                case '5': return "未成交，拒绝撤单";
                case '6': return "未成交，拒绝修改";
                default: return "未成交 (Q)";
            }
        // Status '4' means a refusal only together with submit status '4'; IsOrderWorking draws
        // the same line.
        case '4': return s == '4' ? "拒绝申报" : "未成交 (NQ)";
        // A cancelled order may have traded in part before, and only VolumeTraded tells the two
        // cases apart.
        case '5': return o.VolumeTraded <= 0 ? "未成交，已撤单" : "部分成交，已撤单";
        case 'a': return "正在申报";
        case 'p': return "等待申报";
        default: return "未知";
    }
}

bool IsOrderWorking(const CZorqOrderField& o) {
    if (o.OrderStatus == '0' || o.OrderStatus == '5') return false;
    // Codes not named here, unknown ones included, count as working.
    return !(o.OrderStatus == '4' && o.SubmitStatus == '4');
}

const char* ExecResultText(char result) {
    switch (result) {
        case 'n': return "没有执行";
        case 'c': return "已经取消";
        case '0': return "执行成功";
        case '1': return "期权持仓不够";
        case '2': return "资金不够";
        case '3': return "会员不存在";
        case '4': return "客户不存在";
        case '6': return "合约不存在";
        case '7': return "没有执行权限";
        case '8': return "不合理的数量";
        case '9': return "没有足够的历史成交";
        default: return "未知";
    }
}

bool IsExecOrderPending(const CZorqExecOrderField& e) {
    return e.Result == 0 || e.Result == '0' || e.Result == 'a' || e.Result == 'n';
}

std::string MaskBankAccount(const char* account) {
    std::string a = account ? account : "";
    if (a.size() <= 4) return a;
    // Adding 4 to i avoids subtracting from an unsigned size. "12345678" becomes "****5678"; four
    // characters or fewer were returned unmasked above.
    for (size_t i = 0; i + 4 < a.size(); ++i) a[i] = '*';
    return a;
}

bool IsFundsFileReply(const void* record) {
    const auto* p = static_cast<const uint8_t*>(record);
    for (int i = 0; i < 136; ++i)
        if (p[i]) return false;
    return true;
}

void PositionPrices(const CZorqInvestorPositionField& rec, int32_t multiplier, bool inTable,
                    double& openPrice, double& holdingPrice) {
    const double v = rec.Volume;
    const double m = multiplier;
    switch (rec.PriceMode) {
        case 1:
            // Guards the divisions below: a contract outside the table has no multiplier, so its
            // prices become 0.
            if (!inTable || v <= 0 || m == 0) {
                openPrice = holdingPrice = 0;
            } else {
                // In this mode the record carries total values: 60000 for volume 2 and multiplier
                // 10 gives a price of 3000.
                openPrice = rec.OpenValue / v / m;
                holdingPrice = rec.HoldingValue / v / m;
            }
            break;
        case 2:
            openPrice = rec.OpenValue;
            if (!inTable || v <= 0 || m == 0) {
                holdingPrice = 0;
            } else {
                const double d = rec.HoldingValue / v / m;
                // Here HoldingValue is a total difference from the reference price. With 1000,
                // volume 2 and multiplier 10, d is 50, so a reference of 3000 gives 3050 for
                // direction '3' and 2950 otherwise.
                holdingPrice = rec.PosiDirection == '3' ? rec.ReferencePrice + d : rec.ReferencePrice - d;
            }
            break;
        default:
            openPrice = rec.OpenValue;
            holdingPrice = rec.HoldingValue;
            break;
    }
}

long long OrderRefValue(const char* ref) {
    long long v = 0;
    size_t i = 0;
    while (i < 13 && ref[i] == ' ') ++i;
    // Stops at the first non-digit or after 13 bytes, so an unterminated field is read no further;
    // "  120" gives 120, and a field without digits gives 0.
    for (; i < 13 && ref[i] >= '0' && ref[i] <= '9'; ++i) {
        if (v < 100000000000000LL) v = v * 10 + (ref[i] - '0');
    }
    return v;
}

std::string RefKey(const char* ref, size_t width) {
    std::string out;
    // Blanks are dropped wherever they stand, but leading zeros stay, unlike in OrderRefValue: "
    // 007" gives the key "007" and the value 7.
    for (size_t i = 0; i < width && ref[i]; ++i)
        if (ref[i] != ' ') out += ref[i];
    return out;
}

std::string CancelRefusalText(const char* buffer, char (&ref)[14]) {
    std::memset(ref, 0, sizeof ref);
    if (!buffer) return std::string();
    // A k of 13 means no NUL within the field, which marks the buffer as text alone.
    const size_t k = strnlen(buffer, 13);
    bool isRef = k > 0 && k < 13;
    for (size_t i = 0; isRef && i < k; ++i) isRef = (buffer[i] >= '0' && buffer[i] <= '9') || buffer[i] == ' ';
    // One limit covers the whole buffer here, as the text starts at byte 0; ref stays empty.
    if (!isRef) return std::string(buffer, strnlen(buffer, 13 + kCancelRefusalTextMax));
    // k is at most 12, so the zeros set above terminate ref.
    std::memcpy(ref, buffer, k);
    // The text starts at the fixed offset 13, not behind the reference's NUL: for "120" the bytes
    // 4 to 12 are skipped.
    return std::string(buffer + 13, strnlen(buffer + 13, kCancelRefusalTextMax));
}
