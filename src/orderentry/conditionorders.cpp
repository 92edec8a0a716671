/*
 * Keeps the active condition orders in memory and in their file, logs the fired ones in a second
 * file beside it, and decides from a quote or a clock time whether a trigger is met. Both files
 * are a 6-byte mark followed by 128-byte records, so record k starts at 6 + k * 128. Load replaces
 * the whole set and Save writes it back whole; each append to the log or take-back from it reads
 * that file and rewrites it. The trigger tests are free functions that touch neither the store nor
 * the files.
 */
#include "orderentry/conditionorders.h"

#include <cstring>

#include "plat/atomic_file.h"
#include "public/calchelpers.h"
#include "public/filehelpers.h"
#include "win/winapi.h"

std::string ConditionOrderStore::Path() const {
    // The file lies in the folder of the account's consign file; a path without a backslash gives
    // the bare name.
    std::string consign = s_.AccountConsignPath();
    const size_t cut = consign.find_last_of('\\');
    return (cut == std::string::npos ? std::string() : consign.substr(0, cut + 1)) + "DEALLIST.SET";
}

namespace {
void MoveAside(const std::string& path) {
    const std::string bad = path + ".bad";
    // MoveFileA fails when its target exists, so an earlier .bad has to go first; only the latest
    // one is kept.
    win::DeleteFileA(bad.c_str());
    win::MoveFileA(path.c_str(), bad.c_str());
}
}  // namespace

std::string ConditionOrderStore::LogPath() const {
    const std::string p = Path();
    return p.substr(0, p.size() - std::strlen("DEALLIST.SET")) + "Dealed.dat";
}

bool ConditionOrderStore::AppendFired(const ConditionOrder_Save_14& order, bool byHand, const uint16_t (&firedAt)[8]) {
    ConditionOrder_Save_14 r = order;
    if (byHand) r.Flags |= 2;
    std::memcpy(r.SetTime, firedAt, sizeof r.SetTime);
    const std::string path = LogPath();
    std::string bytes;
    if (ReadWholeFile(path, bytes) && (bytes.size() < 6 || std::memcmp(bytes.data(), kLogMagic, 6) != 0)) {
        MoveAside(path);
        bytes.clear();
    }
    if (bytes.empty()) bytes.assign(kLogMagic, 6);
    // With 300 bytes after the mark the division gives 2 whole records, so 262 bytes stay and the
    // new record starts on a record boundary.
    bytes.resize(6 + (bytes.size() - 6) / sizeof r * sizeof r);  // a partial tail is dropped
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
    return plat::AtomicWriteFile(path.c_str(), bytes);
}

bool ConditionOrderStore::TakeBackFired(const ConditionOrder_Save_14& order, const uint16_t (&firedAt)[8]) {
    const std::string path = LogPath();
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < 6 + sizeof order || std::memcmp(bytes.data(), kLogMagic, 6) != 0)
        return false;
    bytes.resize(6 + (bytes.size() - 6) / sizeof order * sizeof order);
    ConditionOrder_Save_14 last;
    std::memcpy(&last, bytes.data() + bytes.size() - sizeof last, sizeof last);
    // Fired by hand or not, the rest is the order as it was.
    last.Flags = static_cast<uint8_t>(last.Flags & ~2u);
    ConditionOrder_Save_14 was = order;
    was.Flags = static_cast<uint8_t>(was.Flags & ~2u);
    // The logged record holds the firing time in SetTime, so the copy needs it too before all 128
    // bytes are compared.
    std::memcpy(was.SetTime, firedAt, sizeof was.SetTime);
    if (std::memcmp(&last, &was, sizeof last) != 0) return false;
    bytes.resize(bytes.size() - sizeof last);
    return plat::AtomicWriteFile(path.c_str(), bytes);
}

std::vector<ConditionOrder_Save_14> ConditionOrderStore::ReadFiredLog() {
    std::vector<ConditionOrder_Save_14> out;
    const std::string path = LogPath();
    std::string bytes;
    if (!ReadWholeFile(path, bytes) || bytes.size() < 6 || std::memcmp(bytes.data(), kLogMagic, 6) != 0) return out;
    const size_t n = (bytes.size() - 6) / 128;
    const size_t from = n > 100 ? n - 100 : 0;
    for (size_t k = from; k < n; ++k) {
        ConditionOrder_Save_14 r;
        std::memcpy(&r, bytes.data() + 6 + k * 128, 128);
        out.push_back(r);
    }
    // 19328 is 151 * 128. Cutting to 100 leaves room for 50 more firings before a reading has to
    // rewrite the file again.
    if (bytes.size() - 6 >= 19328) {  // more than 150 records: keep the last 100
        std::string cut(kLogMagic, 6);
        for (const auto& r : out) cut.append(reinterpret_cast<const char*>(&r), sizeof r);
        plat::AtomicWriteFile(path.c_str(), cut);
    }
    return out;
}

void ConditionOrderStore::Load(int tradeDate) {
    orders.clear();
    const std::string path = Path();
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return;
    std::string bytes;
    char buf[8192];
    win::DWORD got = 0;
    while (win::ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) bytes.append(buf, got);
    win::CloseHandle(h);
    if (bytes.size() < 6 || std::memcmp(bytes.data(), kMagic, 6) != 0) {
        const std::string bad = path + ".bad";
        win::DeleteFileA(bad.c_str());
        win::MoveFileA(path.c_str(), bad.c_str());
        // The set is empty here, so with a filled contract table this leaves a new file of the
        // mark alone.
        Save();
        return;
    }
    const size_t n = (bytes.size() - 6) / sizeof(ConditionOrder_Save_14);
    for (size_t k = 0; k < n; ++k) {
        ConditionOrder o;
        std::memcpy(&o.saved, bytes.data() + 6 + k * sizeof o.saved, sizeof o.saved);
        // A ValidDate of 0 does not expire, and an order valid for tradeDate itself stays. The
        // file keeps the expired ones until the next Save.
        if (o.saved.ValidDate != 0 && o.saved.ValidDate < tradeDate) continue;  // an expired day order
        char code[32];
        std::memcpy(code, o.saved.Code, sizeof code);
        code[sizeof code - 1] = 0;
        // An order with an unknown code still joins the set: Save writes only what orders holds,
        // so skipping it here would erase its record.
        const CContractInfo* c = s_.FindTradeContract(code);
        if (c) {
            o.Contract = c->Handle;
            o.resolved = true;
        }
        orders.push_back(o);
    }
}

bool ConditionOrderStore::Save() {
    // True here means only that no write failed: neither the file nor the journal is touched.
    if (s_.contractCount <= 0 || !s_.contracts) return true;
    std::string bytes(kMagic, 6);
    std::vector<const void*> stored;
    for (const ConditionOrder& o : orders) {
        bytes.append(reinterpret_cast<const char*>(&o.saved), sizeof o.saved);
        stored.push_back(&o.saved);
    }
    // Written whole into a temporary file and renamed: a failed write keeps the old file,
    // so nothing of the change is saved.
    const bool written = plat::AtomicWriteFile(Path().c_str(), bytes);
    if (!written) {
        const char* text = "写文件失败，条件单无法保存。  ";
        if (box) box(text, "错误", win::MB_ICONWARNING);
        else win::MessageBoxA(nullptr, text, "错误", win::MB_ICONWARNING | win::MB_TOPMOST);
    }
    s_.JournalConditionOrders(stored);
    return written;
}

bool PriceConditionHolds(const ConditionOrder_Save_14& o, const REALDATA& real, const REALDATAEX* history,
                         double scale) {
    if (o.TriggerKind != 0 && o.TriggerKind != 1) return false;
    const int32_t lastRaw = calc::ValueOrZero(real.lastPrice);
    // Without a last price the trigger fails even for an order that watches the bid or ask.
    if (lastRaw == 0 || scale <= 0) return false;
    const double last = lastRaw / scale;
    double current = last;
    const int32_t* row = history ? history->recentPrices : nullptr;
    if (o.PriceSource == 1 || o.PriceSource == 2) {
        const int32_t q = calc::ValueOrZero(o.PriceSource == 1 ? real.bid[0].price : real.ask[0].price);
        if (q != 0) current = q / scale;
        // The earlier quotes stay those of the watched side even when current has fallen back to
        // the last price.
        row = history ? (o.PriceSource == 1 ? history->recentBids : history->recentAsks) : nullptr;
    }
    auto meets = [&](double v) { return o.TriggerKind == 0 ? v >= o.Trigger : v <= o.Trigger; };
    if (!meets(current)) return false;
    // The current quote counts as the first: Consecutive 3 checks 2 earlier quotes, 9 is held to
    // 5, and 0 or 1 checks none.
    const int earlier = o.Consecutive >= 2 ? (o.Consecutive - 1 > 5 ? 5 : o.Consecutive - 1) : 0;
    for (int k = 0; k < earlier; ++k) {
        // With no history each value reads as 0, so an order asking for 2 or more quotes in a row
        // cannot hold.
        const int32_t v = row ? calc::ValueOrZero(row[k]) : 0;
        if (v == 0 || !meets(v / scale)) return false;
    }
    return true;
}

// The start is excluded and the end included: a trigger at 93000 holds at 93000 (e 92900) but no
// longer at 93100 (e 93000).
bool TimeConditionHolds(int g, int d, int e) { return e < g && g <= d; }

// Seconds fill the low 6 bits, minutes the next 6 and hours the 5 above: 38799 is 9, 30 and 15,
// giving 93015.
int Time32Hms(uint32_t t) {
    return static_cast<int>(((t >> 12) & 31u) * 10000 + ((t >> 6) & 63u) * 100 + (t & 63u));
}

void TimeWindow(uint32_t now, int& e, int& d) {
    d = Time32Hms(now);
    const int h = d / 10000, m = d / 100 % 100, s = d % 100;
    // Counted in minutes, since hhmmss numbers cannot be subtracted across an hour: 100015 gives
    // 599 minutes and so e = 95915.
    int before = h * 60 + m - 1;
    if (before < 0) {
        e = -1;  // the minute before lies on the previous day
        return;
    }
    e = (before / 60) * 10000 + (before % 60) * 100 + s;
    // Only a minute field of 61 to 63 gets here: 106100 would give e = 110000, beyond d.
    if (d < e) e = -1;
}

uint32_t ConditionOrderStore::SerialOf(size_t index) {
    if (index >= orders.size()) return 0;
    ConditionOrder& o = orders[index];
    if (o.serial == 0) {
        o.serial = nextSerial_++;
        // 0 means "no serial yet", so the counter skips it when it wraps. Load does not reset the
        // counter, so serials from before a reload do not pass to the newly read orders.
        if (nextSerial_ == 0) nextSerial_ = 1;
    }
    return o.serial;
}

int ConditionOrderStore::IndexOfSerial(uint32_t serial) const {
    // Orders not yet asked for a serial hold 0, so a search for 0 would hit the first of them.
    if (serial == 0) return -1;
    for (size_t i = 0; i < orders.size(); ++i)
        if (orders[i].serial == serial) return static_cast<int>(i);
    return -1;
}
