/*
 * Rebuilds three in-memory maps from the bond files, the conversion factor table and the market
 * tables, then publishes blocks of deliverable bonds. Every bond or notional futures record passes
 * through one store step, which resolves the contract, asks the bonds calculator for the schedule
 * and files the result under the contract handle. Values are then attached to records already
 * present, so the order of the load steps matters. The factor table fills two maps side by side,
 * one from futures to bonds and one from bond to futures to factor. The blocks are built last,
 * from the first of these. Schedules are fixed at load time and do not advance until the next
 * load.
 */
#include "analytics/bondsdatacenter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "analytics/calccenter.h"
#include "analytics/optionsdatacenter.h"
#include "marketdata/blocks.h"
#include "marketdata/codemap.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "win/kernel.h"
#include "win/user.h"

namespace {

constexpr uint8_t kBondFuturesType = 0x66;
// Larger files are not reference data; their records beyond this size are not read.
constexpr uint32_t kMaxBondFileBytes = 16u << 20;

// Reads at most width - 1 characters, so a field that fills its whole width without a terminator
// still gives a bounded string.
std::string FieldText(const char* field, size_t width) { return std::string(field, strnlen(field, width - 1)); }

// The id is signed in the file records but unsigned in the market table, hence the cast. Null
// means that either the market or the code is unknown, and callers skip the record.
IDS* FindBondContract(int16_t marketId, const char* code) {
    const TMarketData* market = FindMarketById(static_cast<uint16_t>(marketId));
    if (!market) return nullptr;
    return FindContractByCode(code, market->marketIndex);
}

std::vector<int32_t> FinancialFuturesMarkets() {
    return ConfigureMgr::GetInstance()->GetCachedIntList(kSettingIni, "MarketCollect", "ZJS", "2300,2390,21004", ",");
}

// Text that does not start with a number gives 0, and so do "inf", "nan" and overflowing values.
// Characters after a leading number are ignored, so "0.98x" reads as 0.98.
double ReadFactor(const std::string& text) {
    const double v = std::strtod(text.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0;
}

}  // namespace

BondsDataCenter* GetBondsDataCenter() {
    return dynamic_cast<BondsDataCenter*>(DataCenter::GetInstance()->GetCenter(kBondsCenter));
}

BondsDataCenter::~BondsDataCenter() { Clear(); }

void BondsDataCenter::Clear() {
    deliverableBonds.clear();
    conversionFactors.clear();
    bonds.clear();
}

// Clearing first makes every load a full rebuild, so entries dropped from the files disappear as
// well. It also ends the life of pointers handed out by GetBondData. The progress message is only
// posted, so loading does not wait for the window to handle it.
void BondsDataCenter::Load(win::HWND window) {
    if (window) win::PostMessageA(window, kDataInitProgressMsg, kBondsCenter, 0);
    Clear();
    LoadBondsInfo();
    LoadCurrentFutures();
    LoadBondValues();
    LoadConversionFactors();
    BuildDeliverableBlocks();
}

// The pointer refers to the map's own element. Adding other bonds leaves it valid, but Clear or a
// new Load does not.
const BondData* BondsDataCenter::GetBondData(const STKPTR& stk) const {
    auto it = bonds.find(stk);
    return it == bonds.end() ? nullptr : &it->second;
}

// The bond is the outer key here, the reverse of deliverableBonds. A result of 0 can also come
// from a listed pair whose factor text was empty or not numeric.
double BondsDataCenter::GetConversionFactor(const STKPTR& bond, const STKPTR& futures) const {
    auto outer = conversionFactors.find(bond);
    if (outer == conversionFactors.end()) return 0;
    auto inner = outer->second.find(futures);
    return inner == outer->second.end() ? 0 : inner->second;
}

// ---- bond reference files --------------------------------------------------------------------

void BondsDataCenter::StoreRecord(const BondInfoRecord& record, bool bondFlag, const PACKED_DATETIME& today,
                                  int hour, int minute) {
    BondsCalculator* calc = CalcCenter::GetInstance()->GetBonds();
    char code[sizeof record.code];
    // The code may fill its field without a terminator, so it is terminated in a local copy before
    // the lookup; the source record is const.
    std::memcpy(code, record.code, sizeof code);
    code[sizeof code - 1] = 0;
    const IDS* ids = FindBondContract(record.marketId, code);
    if (!ids) return;
    BondData data;
    data.stk = STKPTR(ids);
    std::memcpy(data.name, record.name, sizeof data.name);
    data.name[sizeof data.name - 1] = 0;
    data.issueDate = record.issueDate;
    data.valueDate = record.valueDate;
    data.maturityDate = record.maturityDate;
    data.termYears = record.termYears;
    data.issuePrice = record.issuePrice;
    data.faceValue = record.faceValue;
    data.couponRate = record.couponRate;
    data.interestMethod = record.interestMethod;
    data.couponsPerYear = record.couponsPerYear;
    // Without a calculator the record is still stored, with its schedule fields left at zero.
    if (calc) calc->FillCouponSchedule(data, today.year, today.month, today.day, hour, minute, bondFlag);
    // A later record for the same contract replaces the earlier one whole, including any bond
    // values already attached.
    bonds[data.stk] = data;
}

void BondsDataCenter::LoadBondsInfo() {
    std::string bytes;
    if (!ReadWholeFile(kBondsInfoFile, bytes, kMaxBondFileBytes)) return;
    // Integer division drops an incomplete record at the end: 250 bytes hold two records of 117,
    // and the last 16 bytes are ignored.
    const size_t count = bytes.size() / sizeof(BondInfoRecord);
    if (count == 0) return;
    win::SYSTEMTIME now{};
    // The clock is read once, so all records of this file get their schedules as of the same
    // moment, even if the load runs past midnight.
    win::GetLocalTime(&now);
    const PACKED_DATETIME today = PACKED_DATETIME::Make(now.wYear, now.wMonth, now.wDay);
    for (size_t i = 0; i < count; ++i) {
        BondInfoRecord record;
        std::memcpy(&record, bytes.data() + i * sizeof record, sizeof record);
        StoreRecord(record, true, today, now.wHour, now.wMinute);
    }
}

// Builds a synthetic record for each product and quarter month that has a contract, at most 3 x 4
// = 12, and sends it through the same store step as the file records.
void BondsDataCenter::LoadCurrentFutures() {
    const BondsCalculator* calc = CalcCenter::GetInstance()->GetBonds();
    if (!calc) return;
    win::SYSTEMTIME now{};
    win::GetLocalTime(&now);
    const PACKED_DATETIME today = PACKED_DATETIME::Make(now.wYear, now.wMonth, now.wDay);
    static const char* const kProducts[] = {"TF", "T", "TT"};
    static const double kTerms[] = {5, 10, 3};
    static const char* const kMonths[] = {"03", "06", "09", "12"};
    for (size_t p = 0; p < 3; ++p) {
        for (const char* month : kMonths) {
            const STKPTR stk = FindFuturesContract(kProducts[p], month);
            const EXTNAME* ext = GetExtNameRecord(stk);
            if (!ext) continue;
            BondInfoRecord record;
            // Fields not set below, such as the name, issue date, value date and issue price, stay
            // zero.
            std::memset(&record, 0, sizeof record);
            record.marketId = static_cast<int16_t>(GetMarketId(stk.marketIndex));
            std::memcpy(record.code, ext->code, sizeof record.code);
            record.code[sizeof record.code - 1] = 0;
            const PACKED_DATETIME last = calc->GetLastTradingDay(GetMarketId(stk.marketIndex), record.code, false);
            record.maturityDate = PackedToYmd(last);
            record.termYears = static_cast<float>(kTerms[p]);
            // The notional bond has a face of 100 and pays 3 percent once a year, a coupon of 3.
            // Only the term differs between the products.
            record.faceValue = 100;
            record.couponRate = 3;
            record.interestMethod = 2;
            record.couponsPerYear = 1;
            // With the bond flag off, no coupon schedule is worked out although the interest
            // method says periodic coupons; only the days to the last trading day are filled.
            StoreRecord(record, false, today, now.wHour, now.wMinute);
        }
    }
}

void BondsDataCenter::LoadBondValues() {
    std::string bytes;
    if (!ReadWholeFile(kBondValueFile, bytes, kMaxBondFileBytes)) return;
    const size_t count = bytes.size() / sizeof(BondValueRecord);
    for (size_t i = 0; i < count; ++i) {
        BondValueRecord record;
        std::memcpy(&record, bytes.data() + i * sizeof record, sizeof record);
        record.code[sizeof record.code - 1] = 0;
        const IDS* ids = FindBondContract(record.marketId, record.code);
        if (!ids) continue;
        auto it = bonds.find(STKPTR(ids));
        // Values never create a bond. A record for a contract that neither earlier step stored is
        // dropped, which is why this step follows both of them.
        if (it == bonds.end()) continue;
        for (int k = 0; k < 4; ++k) it->second.bondValue[k] = record.values[k];
    }
}

// ---- conversion factor file ------------------------------------------------------------------

void BondsDataCenter::LoadConversionFactors() {
    std::string text;
    if (!ReadWholeFile(kChangeFactorFile, text, kMaxBondFileBytes)) return;
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= together with start = end + 1 handles a last line without a newline. For "a\nb" (size
    // 3), start goes 0, 2, 4, giving "a" and "b" before the loop stops. A final newline only
    // yields an empty line, which is dropped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // The file is split at '\n' alone, so the '\r' of a Windows line end has to go, or it
        // would stick to the last field and the last header name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.empty()) return;
    const CommonCalculator* calc = CalcCenter::GetInstance()->GetCommon();
    std::vector<std::string> header;
    calc->SplitString(lines[0].c_str(), ",", header);
    // Finds columns by header name, so their order in the file is free. The match is exact, byte
    // for byte, and the first of two equal names wins; -1 means absent.
    auto column = [&](const char* name) -> int {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == name) return static_cast<int>(i);
        return -1;
    };
    const int futuresColumn = column("合约代码");
    const int factorColumn = column("转换因子");
    // One row can name a bond in up to three markets, one column each. Every listing is a contract
    // of its own and is stored separately with the row's single factor.
    const struct {
        int column;
        uint16_t marketId;
    } bondColumns[] = {{column("银行间"), 14000}, {column("上海"), 1000}, {column("深圳"), 1001}};
    // Only the futures column is indispensable. An absent bond column reads as empty and is passed
    // over; an absent factor column still links the bonds, with factor 0.
    if (futuresColumn < 0) return;

    std::vector<std::string> fields;
    for (size_t l = 1; l < lines.size(); ++l) {
        calc->SplitString(lines[l].c_str(), ",", fields);
        // Missing fields at the end of a short line read as empty; extra fields are ignored.
        auto field = [&](int c) -> std::string {
            return c >= 0 && static_cast<size_t>(c) < fields.size() ? fields[static_cast<size_t>(c)] : std::string();
        };
        const std::string futuresCode = field(futuresColumn);
        if (futuresCode.empty()) continue;
        const IDS* futures = FindFuturesByCode(futuresCode.c_str());
        if (!futures) continue;
        const STKPTR futuresStk(futures);
        const double factor = ReadFactor(field(factorColumn));
        for (const auto& bc : bondColumns) {
            const std::string code = field(bc.column);
            if (code.empty()) continue;
            const uint8_t mi = FindMarketIndex(bc.marketId);
            // 255 is the index that stands for no such market.
            if (mi == 255) continue;
            const IDS* bond = FindContractByCode(code.c_str(), mi);
            if (!bond) continue;
            const STKPTR bondStk(bond);
            // Both maps are written together, so each deliverable pair also has a factor entry. A
            // repeated pair stays single in the set, and the last factor read wins.
            deliverableBonds[futuresStk].insert(bondStk);
            conversionFactors[bondStk][futuresStk] = factor;
        }
    }
}

// ---- futures lookup and blocks ---------------------------------------------------------------

std::vector<STKPTR> BondsDataCenter::ListBondFutures() {
    std::vector<STKPTR> out;
    for (int32_t id : FinancialFuturesMarkets()) {
        const TMarketData* market = FindMarketById(static_cast<uint16_t>(id & 0xFFFF));
        if (!market || !market->contracts) continue;
        for (unsigned c = 0; c < market->contractCount; ++c) {
            const IDS* ids = &market->contracts[c];
            const CATEGORYINFO* category = ContractCategory(ids);
            if (category && category->typeCode == kBondFuturesType) out.push_back(STKPTR(ids));
        }
    }
    return out;
}

STKPTR BondsDataCenter::FindFuturesContract(const char* product, const char* month) {
    if (!product || !month) return STKPTR(static_cast<const IDS*>(nullptr));
    const CommonCalculator* calc = CalcCenter::GetInstance()->GetCommon();
    const std::string pattern = std::string(product) + "??" + month;
    // As yyyymmdd integers, dates compare in calendar order with plain < and >=.
    const uint32_t today = PackedToYmd(BondsCalculator::Today());
    bool haveFirst = false, haveCurrent = false;
    STKPTR first(static_cast<const IDS*>(nullptr));
    STKPTR current(static_cast<const IDS*>(nullptr));
    uint32_t currentLast = 0;
    for (const STKPTR& stk : ListBondFutures()) {
        const EXTNAME* ext = GetExtNameRecord(stk);
        if (!ext) continue;
        const std::string name = FieldText(ext->code, sizeof ext->code);
        if (name.empty() || !calc->WildcardMatch(name.c_str(), pattern.c_str())) continue;
        if (!haveFirst) {
            first = stk;
            haveFirst = true;
        }
        // An expired contract of the same product and month may still be in the table.
        const uint32_t last = PackedToYmd(calc->GetLastTradingDay(GetMarketId(stk.marketIndex), name.c_str(), false));
        // With today 20160115, a contract that last traded on 20150911 is passed over and one
        // ending on 20160909 is taken. A contract still counts on its last trading day, and on
        // equal dates the one listed first stays.
        if (last >= today && (!haveCurrent || last < currentLast)) {
            current = stk;
            currentLast = last;
            haveCurrent = true;
        }
    }
    return haveCurrent ? current : first;
}

IDS* BondsDataCenter::FindFuturesByCode(const char* code) {
    if (!code || !*code) return nullptr;
    for (int32_t id : FinancialFuturesMarkets()) {
        const TMarketData* market = FindMarketById(static_cast<uint16_t>(id & 0xFFFF));
        if (!market) continue;
        const uint8_t mi = FindMarketIndex(market->marketId);
        // Both lookups are tried in one market before moving to the next, so a mapped code in an
        // earlier market wins over a direct match in a later one.
        IDS* ids = FindContractByCode(code, mi);
        if (!ids) ids = FindContractByMappedCode(code, mi);
        if (ids) return ids;
    }
    return nullptr;
}

std::string BondsDataCenter::BlockKey(const std::string& extName) {
    // The length check also keeps the unsigned size() - 4 below from wrapping round. Only the two
    // characters before the last two are removed, so "T1509" gives "T09".
    if (extName.size() < 4) return std::string();
    return extName.substr(0, extName.size() - 4) + extName.substr(extName.size() - 2);
}

void BondsDataCenter::BuildDeliverableBlocks() const {
    // Contracts of one block key (TF1509 beside TF1609) share a block: it takes the bonds of
    // the contract that the futures lookup gives for the key, else of the last one.
    std::map<std::string, std::vector<STKPTR>> byKey;
    // Keeps the keys in the order in which their first contract is met, so blocks are published in
    // contract order rather than in the alphabetical order of the map.
    std::vector<std::string> order;
    for (const auto& [futures, set] : deliverableBonds) {
        if (set.empty()) continue;
        const std::string name = GetExtName(futures);
        if (name.empty()) continue;
        const std::string key = BlockKey(name);
        if (key.empty()) continue;
        if (!byKey.count(key)) order.push_back(key);
        byKey[key].push_back(futures);
    }
    for (const std::string& key : order) {
        const std::vector<STKPTR>& contracts = byKey[key];
        // The last contract in handle order is the fallback. It stays when the lookup gives a
        // contract that is not in this group, for example one for which the factor file listed no
        // bonds.
        STKPTR chosen = contracts.back();
        if (contracts.size() > 1) {
            const std::string product = key.substr(0, key.size() - 2);
            const STKPTR found = FindFuturesContract(product.c_str(), key.substr(key.size() - 2).c_str());
            for (const STKPTR& stk : contracts)
                if (stk == found) chosen = stk;
        }
        // at() finds its entry here, because every contract in the groups was taken from the keys
        // of this same map.
        const std::set<STKPTR>& set = deliverableBonds.at(chosen);
        const std::vector<STKPTR> members(set.begin(), set.end());
        const std::string title = key + "可交割券";
        // The identity holds the key without the year, such as "BuildIn_Bond_TF09", so it stays
        // the same when the block moves on to the next year's contract.
        AddOrUpdateBlock(kDeliverableBlockPrefix + key, title, {}, title, 14, members.data(),
                         static_cast<int>(members.size()), 6);
    }
}
