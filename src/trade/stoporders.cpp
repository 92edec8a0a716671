// Stop lists, and the stop files of the session's positions.
#include "trade/stoporders.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "marketdata/market.h"
#include "plat/atomic_file.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/gbktext.h"
#include "public/packedtime.h"
#include "trade/tradesession.h"
#include "win/winapi.h"

// Keeps the stop and profit entries of positions in reference-counted lists and stores them in one
// file per contract, direction and hedge flag. Position entries that agree in these three can
// share one list, so the last holder to release it deletes it, and a list is trimmed against their
// summed volume. PositionAddStop merges or appends an entry; SaveStopOrders writes at once, while
// QueueStopOrders hands the bytes to files_. LoadStopOrders rebuilds the lists from disk, then
// sorts, trims and rewrites them. Prices count as equal when their PriceKey values match, and a
// price that is not finite or exceeds kMaxStopPrice in size is refused.
bool IsStopPriceInRange(double price) { return std::isfinite(price) && price <= kMaxStopPrice && price >= -kMaxStopPrice; }

int64_t PriceKey(double price) {
    if (!IsStopPriceInRange(price)) return 0;
    return static_cast<int64_t>(price * 1000 + 0.01);
}

// Negative when a comes first. Entries with a stop precede those with only a profit price, and
// within each group the price the market reaches first leads: for direction '2' the higher stop
// (3500 before 3480) and the lower profit price, for the others the reverse. Between two entries
// with stops the profit price is not looked at.
int CompareStopOrders(char d, const StopOrder& a, const StopOrder& b) {
    const bool lng = d == '2';
    if (HasStop(a)) {
        if (!HasStop(b)) return -1;
        if (a.StopPrice < b.StopPrice) return lng ? 1 : -1;
        if (a.StopPrice > b.StopPrice) return lng ? -1 : 1;
        return 0;
    }
    if (HasStop(b)) return 1;
    if (b.ProfitPrice > a.ProfitPrice) return lng ? -1 : 1;
    if (b.ProfitPrice < a.ProfitPrice) return lng ? 1 : -1;
    return 0;
}

// Does not free the object: true tells the caller that no holder is left and that the delete is
// its task.
bool StopOrderPointer::Release() {
    if (refs > 0) --refs;
    if (refs == 0) {
        entries.clear();
        return true;
    }
    return false;
}

bool StopOrderPointer::AddStop(int volume, double stop, double trailing, double profit, double reference, int dayFlag,
                               double lastPrice, int tradeDay, uint32_t now) {
    const int64_t s = PriceKey(stop);
    // A trailing step means nothing without a stop. It is cleared before its key is taken, so that
    // the comparison below sees the value that would be stored.
    if (s == 0) trailing = 0;
    const int64_t t = PriceKey(trailing), p = PriceKey(profit);
    if (s != 0 || p != 0) {
        for (StopOrder& e : entries) {
            // Merging stops at 100 lots: 60 + 40 joins the entry, 60 + 50 opens a new one. The
            // limit applies to merging alone, so a single call with 150 makes one entry of 150.
            // The sum is widened to 64 bits so that it cannot overflow.
            if (int64_t{e.Volume} + volume > 100 || PriceKey(e.StopPrice) != s || PriceKey(e.TrailingStep) != t ||
                PriceKey(e.ProfitPrice) != p)
                continue;
            // A stop for the day and one that lasts stay apart even at equal prices. A merged
            // entry keeps its own expiry day and reference price; its volume and time change.
            if ((e.ExpiryDay == 0) != (dayFlag == 0)) continue;
            e.Volume += volume;
            e.Time = now;
            return true;
        }
    }
    StopOrder n{};
    n.StopPrice = stop;
    n.TrailingStep = trailing;
    n.ProfitPrice = profit;
    n.ReferencePrice = reference;
    // A trailing stop needs a price to trail from. Without a given reference the last price
    // serves; when that is 0 too, the trailing step is dropped and the plain stop remains.
    if (trailing > 0.0001 && !(reference > 0.0001 || reference < -0.0001)) {
        if (lastPrice != 0) n.ReferencePrice = lastPrice;
        else n.TrailingStep = 0;
    }
    n.Time = now;
    n.Volume = volume;
    if (dayFlag == 1) n.ExpiryDay = tradeDay;
    entries.push_back(n);
    return true;
}

// keep is an index into the list as it stands before the call; that entry survives even when
// inactive, though its index may become smaller. A negative keep spares none.
void StopOrderPointer::Compact(int keep) {
    std::vector<StopOrder> kept;
    for (size_t i = 0; i < entries.size(); ++i)
        if (IsActiveStop(entries[i]) || static_cast<int>(i) == keep) kept.push_back(entries[i]);
    entries.swap(kept);
}

void StopOrderPointer::Sort(char direction) {
    // Equal entries keep their order: the list's order among them is the order they were set in.
    std::stable_sort(entries.begin(), entries.end(), [direction](const StopOrder& a, const StopOrder& b) {
        return CompareStopOrders(direction, a, b) < 0;
    });
}

int64_t StopOrderPointer::StopVolume() const {
    int64_t v = 0;
    for (const auto& e : entries)
        if (HasStop(e)) v += e.Volume;
    return v;
}
int64_t StopOrderPointer::ProfitVolume() const {
    int64_t v = 0;
    for (const auto& e : entries)
        if (HasProfit(e)) v += e.Volume;
    return v;
}
// An entry with both a stop and a profit price counts once here, but in StopVolume and in
// ProfitVolume alike, so those two can add up to more than this.
int64_t StopOrderPointer::ActiveVolume() const {
    int64_t v = 0;
    for (const auto& e : entries)
        if (HasStop(e) || HasProfit(e)) v += e.Volume;
    return v;
}
int64_t StopOrderPointer::TotalVolume() const {
    int64_t v = 0;
    for (const auto& e : entries) v += e.Volume;
    return v;
}

// Cuts from the front of the list, so its order decides which entries lose volume. With stops of 3
// and 4 lots and q = 5, the excess of 2 leaves 1 and 4. True when something was cut.
bool StopOrderPointer::TrimTo(int64_t q) {
    if (entries.empty()) return false;
    bool cut = false;
    auto trim = [&](int64_t excess, bool profitOnly) {
        for (size_t i = 0; i < entries.size() && excess > 0;) {
            StopOrder& e = entries[i];
            const bool take = profitOnly ? (HasProfit(e) && !HasStop(e)) : HasStop(e);
            if (!take) {
                ++i;
                continue;
            }
            const int32_t c = static_cast<int32_t>(std::min<int64_t>(e.Volume, excess));
            e.Volume -= c;
            excess -= c;
            cut = true;
            // After an erase the next entry moves into slot i, so i stays where it is.
            if (e.Volume == 0) entries.erase(entries.begin() + static_cast<long>(i));
            else ++i;
        }
    };
    if (StopVolume() > q) trim(StopVolume() - q, false);
    // The first pass has brought the entries with a stop down to q at most, those with a profit
    // price among them. What is still in excess therefore lies in the profit-only entries, and
    // taking it from them cannot cost a stop.
    if (ProfitVolume() > q) trim(ProfitVolume() - q, true);
    return cut;
}

// Gives the stop and the profit price nearest to the market and the volume set at each. For
// direction '2', stops of 2 and 1 lots at 3500 and 4 lots at 3480 give 3500 with volume 3. The
// volumes need a second pass, since the price is known only after the first.
StopSummaryResult StopSummary(const InvestorPosition_Lite& p) {
    StopSummaryResult r;
    if (!p.Stops) return r;
    const bool lng = p.PosiDirection == '2';
    bool haveStop = false, haveProfit = false;
    for (const auto& e : p.Stops->entries) {
        if (HasStop(e) && (!haveStop || (lng ? e.StopPrice > r.stopPrice : e.StopPrice < r.stopPrice))) {
            r.stopPrice = e.StopPrice;
            haveStop = true;
        }
        if (HasProfit(e) && (!haveProfit || (lng ? e.ProfitPrice < r.profitPrice : e.ProfitPrice > r.profitPrice))) {
            r.profitPrice = e.ProfitPrice;
            haveProfit = true;
        }
    }
    for (const auto& e : p.Stops->entries) {
        if (haveStop && HasStop(e) && PriceKey(e.StopPrice) == PriceKey(r.stopPrice)) r.stopVolume += e.Volume;
        if (haveProfit && HasProfit(e) && PriceKey(e.ProfitPrice) == PriceKey(r.profitPrice)) r.profitVolume += e.Volume;
    }
    return r;
}

// ---- the session's stop files ----------------------------------------------------------------

uint32_t StopEntryTime(TradeHandle contract) {
    CTime32 t;
    const TMarketData* m = FindMarket(contract.market);
    if (m && m->clock.year > 0) {
        // A night past midnight runs on in session hours (24 and up) of the day before.
        const CDateTime c = CDateTime::FromSessionTime(m->clock, 0);
        t.Set(c.year, c.month, c.day, c.hour, c.minute, c.second);
    } else {
        win::SYSTEMTIME st{};
        win::GetLocalTime(&st);
        t.Assign(st);
    }
    return t.Value();
}

namespace {

// Any other direction becomes '1', so a file name carries one of three known digits. Code that
// compares a position with a file name must map its direction the same way.
char DirChar(char d) { return d == '2' || d == '3' ? d : '1'; }

bool SameSide(const InvestorPosition_Lite& a, const InvestorPosition_Lite& b) {
    return a.PosiDirection == b.PosiDirection && a.HedgeFlag == b.HedgeFlag &&
           GbkCompareNoCaseN(a.InstrumentID, b.InstrumentID, 32) == 0;
}

}  // namespace

std::string TradeSession::StopFilePath(const InvestorPosition_Lite& p) const {
    // The code and the hedge flag come from the trader library: together they must make a
    // plain file name, or the position has no stop file.
    const std::string name = FieldText(p.InstrumentID) + DirChar(p.PosiDirection) + p.HedgeFlag + ".sto";
    if (!SafePathComponent(name, 255)) return std::string();
    return ConfigureMgr::GetUserFolder() + account_ + "\\stoporder\\" + name;
}

double TradeSession::LastPriceOf(TradeHandle h) const {
    TMarketData* m = FindMarket(h.market);
    if (!m || h.contract >= m->contractCount) return 0;
    REALDATA* real = m->GetReal(h.contract);
    const IDS& ids = m->contracts[h.contract];
    // The no-value marker of a quote without a trade yet is no price either.
    const int32_t last = real ? calc::ValueOrZero(real->lastPrice) : 0;
    // 0 stands for no price, and AddStop relies on that to drop a trailing step. The scale is
    // tested because it is the divisor: 35000 at scale 10 gives 3500.
    if (last == 0 || ids.priceScale == 0) return 0;
    return static_cast<double>(last) / ids.priceScale;
}

double TradeSession::ReferencePriceOf(TradeHandle h) const {
    TMarketData* m = FindMarket(h.market);
    if (!m || h.contract >= m->contractCount) return 0;
    const REALDATA* real = m->GetReal(h.contract);
    if (!real) return 0;
    const int32_t last = calc::ValueOrZero(real->lastPrice);
    // Before the first trade of the day the previous close stands in; LastPriceOf gives 0 in that
    // case.
    const int32_t raw = last != 0 ? last : calc::ValueOrZero(real->prevClose);
    const int scale = m->contracts[h.contract].priceScale;
    return raw == 0 || scale == 0 ? 0 : static_cast<double>(raw) / scale;
}

bool TradeSession::PositionAddStop(int index, int volume, double stop, double trailing, double profit,
                                   double reference, int dayFlag) {
    if (index < 0 || index >= positions.GetSize()) return false;
    // Nothing to set is not an error: the call returns true and no list is created.
    if (volume <= 0 || !(stop > 0.0001 || profit > 0.0001)) return true;
    InvestorPosition_Lite& p = positions[index];
    if (!p.Stops) {
        p.Stops = new StopOrderPointer();
        // The other entries of the same side map to the same stop file, so those without a list
        // get this one, with a reference counted for each holder.
        for (int i = 0; i < positions.GetSize(); ++i)
            if (i != index && SameSide(positions[i], p) && !positions[i].Stops) {
                positions[i].Stops = p.Stops;
                p.Stops->AddRef();
            }
    }
    char day[64] = {};
    if (dayFlag == 1 && api().GetTradeDate) api().GetTradeDate(day);
    day[63] = 0;
    return p.Stops->AddStop(volume, stop, trailing, profit, reference, dayFlag, LastPriceOf(p.Handle), std::atoi(day),
                            StopEntryTime(p.Handle));
}

// The index is not checked here, so the caller must pass a valid one. The volume is summed over
// the entries of the same contract, direction and hedge flag, because they may share the list:
// parts of 3 and 2 lots allow stops for 5.
bool TradeSession::TrimStops(int index) {
    InvestorPosition_Lite& p = positions[index];
    if (!p.Stops) return false;
    int64_t q = 0;
    for (int i = 0; i < positions.GetSize(); ++i) {
        const InvestorPosition_Lite& o = positions[i];
        if (o.Handle.market == p.Handle.market && o.Handle.contract == p.Handle.contract &&
            o.PosiDirection == p.PosiDirection && o.HedgeFlag == p.HedgeFlag)
            q += o.Volume;
    }
    return p.Stops->TrimTo(q);
}

void TradeSession::ReleaseAllStopOrders() {
    for (int i = 0; i < positions.GetSize(); ++i) {
        StopOrderPointer* s = positions[i].Stops;
        // The pointer is cleared before the release, so no position is left pointing at a deleted
        // list, and a second call finds nothing to do.
        positions[i].Stops = nullptr;
        if (s && s->Release()) delete s;
    }
}

std::string TradeSession::StopFileBytes(const InvestorPosition_Lite& p) const {
    // The length is given because the literal contains a zero byte, which would otherwise end the
    // string early.
    std::string bytes("zqstop2\0", 8);
    if (p.Stops)
        for (StopOrder e : p.Stops->entries) {
            if (!IsActiveStop(e)) continue;
            e.Link = 0;
            bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
        }
    return bytes;
}

// A negative index means all positions. One failed write, or a position without a stop file, makes
// the result 1, but the remaining files are still written.
int TradeSession::SaveStopOrders(int index, bool journal) {
    int result = 0;
    for (int i = index < 0 ? 0 : index; i < (index < 0 ? positions.GetSize() : index + 1); ++i) {
        const InvestorPosition_Lite& p = positions[i];
        // The file is replaced whole, so that a failed write keeps the previous one; a write
        // collected from the replies for it is outdated by this one.
        const std::string path = StopFilePath(p);
        if (!path.empty()) {
            files_.DropFile(path);
            files_.WaitWritten();
        }
        if (path.empty() || !plat::AtomicWriteFile(path.c_str(), StopFileBytes(p))) result = 1;
    }
    if (journal) JournalStopOrders();
    return result;
}

// The bytes are built now, so a list changed after this call has to be queued again. Unlike
// SaveStopOrders, it reports no failure to the caller.
void TradeSession::QueueStopOrders(int index, bool journal) {
    for (int i = index < 0 ? 0 : index; i < (index < 0 ? positions.GetSize() : index + 1); ++i) {
        const std::string path = StopFilePath(positions[i]);
        if (!path.empty()) files_.SetFileBytes(path, StopFileBytes(positions[i]));
    }
    NoteFileChange();
    if (journal) JournalStopOrders();
}

void TradeSession::JournalStopOrders() {
    std::vector<std::string> lines;
    for (int i = 0; i < positions.GetSize(); ++i) {
        const InvestorPosition_Lite& p = positions[i];
        if (!p.Stops) continue;
        // A list shared by the two parts of a split position is written once, with today's part.
        bool shared = false;
        for (int k = 0; k < positions.GetSize(); ++k)
            if (k != i && positions[k].Stops == p.Stops) shared = true;
        if (shared && p.Part != 2) continue;
        for (const auto& e : p.Stops->entries) {
            char b[256];
            std::snprintf(b, sizeof b, "%s|%c|%c|%i|%.3f|%.3f|%.3f|%.3f|%i", FieldText(p.InstrumentID).c_str(),
                          p.PosiDirection, p.HedgeFlag, e.Volume, e.StopPrice, e.TrailingStep, e.ProfitPrice,
                          e.ReferencePrice, e.ExpiryDay);
            lines.push_back(b);
        }
    }
    JournalDump(3006, lines);
}

// Rebuilds the lists in a fixed order: delete the files of positions no longer held, read what
// remains, then sort, trim and write back. tradeDay decides which day stops have expired.
int TradeSession::LoadStopOrders(int tradeDay, bool complete) {
    int result = 0;
    if (account_.empty()) return 0;
    // The files are read as the replies left them.
    FlushSessionFiles(true);
    const std::string folder = ConfigureMgr::GetUserFolder() + account_ + "\\stoporder\\";
    // Files of positions that are gone, only when the positions are known completely.
    if (complete) {
        win::WIN32_FIND_DATAA fd;
        win::HANDLE h = win::FindFirstFileA((folder + "*.sto").c_str(), &fd);
        if (h != win::INVALID_HANDLE_VALUE) {
            std::vector<std::string> doomed;
            do {
                if (fd.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) continue;
                std::string name = fd.cFileName;
                // The fields are cut off the end of the name: 4 characters of extension, hedge
                // flag, direction. A name that leaves fewer than 5 characters for the code is
                // passed over and not deleted.
                if (name.size() < 11) continue;
                std::string stem = name.substr(0, name.size() - 4);
                const char dir = stem[stem.size() - 2], hedge = stem[stem.size() - 1];
                const std::string code = stem.substr(0, stem.size() - 2);
                bool held = false;
                for (int i = 0; i < positions.GetSize() && !held; ++i)
                    held = DirChar(positions[i].PosiDirection) == dir && positions[i].HedgeFlag == hedge &&
                           GbkCompareNoCase(positions[i].InstrumentID, code.c_str()) == 0;
                if (held) continue;
                char b[160];
                std::snprintf(b, sizeof b, "1|由于没有持仓，删除%s%s%s止损设置", code.c_str(), dir == '2' ? "买" : "卖",
                              hedge == '1' ? "投机" : "保值");
                WriteJournal(0, b);
                // Names are collected and deleted only after the search is closed, so the folder
                // does not change while it is being listed.
                doomed.push_back(name);
            } while (win::FindNextFileA(h, &fd));
            win::FindClose(h);
            for (const auto& n : doomed) win::DeleteFileA((folder + n).c_str());
        }
    }
    size_t dropped = 0, beyond = 0;  // entries out of range, entries beyond a file's bound
    const std::string oldIni = ConfigureMgr::GetUserFolder() + account_ + "\\stopordr.ini";
    // While the old ini file exists it is the sole source and the .sto files are not read. It is
    // deleted below, so that the conversion happens once.
    const bool haveOld = AccessPath(oldIni.c_str(), 0) == 0;
    for (int i = 0; i < positions.GetSize(); ++i) {
        InvestorPosition_Lite& p = positions[i];
        if (p.Stops && p.Stops->Release()) delete p.Stops;
        p.Stops = nullptr;
        bool linked = false;
        // Only positions before i already hold their new list; those after it may still point to
        // the old one.
        for (int k = 0; k < i && !linked; ++k)
            if (SameSide(positions[k], p)) {
                p.Stops = positions[k].Stops;
                if (p.Stops) p.Stops->AddRef();
                // Set even when the earlier position has no list: the file they share has been
                // read already and held nothing to load.
                linked = true;
            }
        if (linked) continue;
        std::vector<StopOrder> loaded;
        if (!haveOld) {
            const std::string path = StopFilePath(p);
            int f = path.empty() ? -1 : FileOpen(path.c_str(), "rb");
            if (f >= 0) {
                char magic[8] = {};
                if (FileRead(f, magic, 1, 8) == 8) {
                    const bool v2 = std::memcmp(magic, "zqstop2\0", 8) == 0;
                    const bool v1 = std::memcmp(magic, "zqstop1\0", 8) == 0;
                    // The two formats differ in record size: the older one ends 8 bytes sooner,
                    // before the expiry day. An unknown header loads nothing, and an incomplete
                    // last record ends the loop.
                    const size_t size = v2 ? 56 : 48;
                    StopOrder e{};
                    while ((v1 || v2) && FileRead(f, &e, 1, size) == size) {
                        if (v1) e.ExpiryDay = 0, e.Reserved52 = 0;
                        e.Link = 0;
                        // A stop is still valid on its expiry day: 20240510 loads on trading day
                        // 20240510 and is left out from 20240511 on. An expiry day of 0 does not
                        // expire.
                        const bool expired = v2 && e.ExpiryDay != 0 && e.ExpiryDay < tradeDay;
                        if (!expired && IsActiveStop(e)) {
                            // A volume or price no order could carry is a damaged or foreign entry.
                            if (e.Volume > kMaxStopVolume || !IsStopPriceInRange(e.StopPrice) ||
                                !IsStopPriceInRange(e.TrailingStep) || !IsStopPriceInRange(e.ProfitPrice) ||
                                !IsStopPriceInRange(e.ReferencePrice))
                                ++dropped;
                            else if (loaded.size() >= kMaxStopFileEntries)
                                ++beyond;
                            else
                                loaded.push_back(e);
                        }
                        // Reset so that a short read cannot leave parts of the previous entry
                        // behind.
                        e = StopOrder{};
                    }
                }
                FileClose(f);
            }
        } else {
            char key[48];
            std::snprintf(key, sizeof key, "%s%c%c", FieldText(p.InstrumentID).c_str(), DirChar(p.PosiDirection), p.HedgeFlag);
            char value[64] = {};
            win::GetPrivateProfileStringA("Stop", key, "", value, 63, oldIni.c_str());
            int commas = 0;
            for (const char* c = value; *c; ++c) commas += *c == ',';
            // Four numbers are read, each followed by a comma: "3480,5,3600,3500," gives stop
            // 3480, trailing step 5, profit price 3600 and reference 3500. Numbers that cannot be
            // read stay 0.
            if (commas >= 4) {
                StopOrder e{};
                double f[4] = {};
                std::sscanf(value, "%lf,%lf,%lf,%lf", &f[0], &f[1], &f[2], &f[3]);
                e.StopPrice = f[0];
                e.TrailingStep = f[0] > 0.0001 ? f[1] : 0;
                e.ProfitPrice = f[2];
                e.ReferencePrice = f[3];
                e.Time = StopEntryTime(p.Handle);
                // The four numbers include no volume, so the entry covers the volume of this
                // position.
                e.Volume = p.Volume;
                const bool inRange = IsStopPriceInRange(e.StopPrice) && IsStopPriceInRange(e.TrailingStep) &&
                                     IsStopPriceInRange(e.ProfitPrice) && IsStopPriceInRange(e.ReferencePrice);
                if (!inRange) ++dropped;
                else if (e.Volume >= 1 && (HasStop(e) || HasProfit(e))) loaded.push_back(e);
            }
        }
        // A list is created only when it has entries; otherwise the pointer stays null, which the
        // other methods take as no stops.
        if (!loaded.empty()) {
            p.Stops = new StopOrderPointer();
            p.Stops->entries = std::move(loaded);
        }
    }
    if (dropped || beyond) {
        char b[160];
        std::snprintf(b, sizeof b, "1|止损文件中%zu条记录的数量或价格无效，%zu条超出每个文件%zu条的上限，已忽略", dropped,
                      beyond, kMaxStopFileEntries);
        WriteJournal(0, b);
    }
    win::DeleteFileA(oldIni.c_str());
    for (int i = 0; i < positions.GetSize(); ++i) {
        // Sorting comes before trimming, because TrimTo cuts from the front. A shared list passes
        // here once per holder, which changes nothing further: it is already in order and within
        // the volume.
        if (positions[i].Stops) positions[i].Stops->Sort(positions[i].PosiDirection);
        TrimStops(i);
        // Writes back what was kept, so expired, invalid and surplus entries vanish from the file.
        // The journal is held back here and written once after the loop.
        SaveStopOrders(i, false);
    }
    JournalStopOrders();
    return result;
}
