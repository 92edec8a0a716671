// The order entry's dialogs over stored bytes: a position's stop file (.sto) loaded into its
// position, shown by the stop-loss/take-profit dialog's model, edited and saved again; a
// condition order's 128-byte record loaded into the condition-order dialog's model and
// confirmed.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "entries.h"
#include "orderentry/conditiondialog.h"
#include "orderentry/conditionorders.h"
#include "orderpanels/stopdialog.h"
#include "plat/atomic_file.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/stoporders.h"
#include "trade/traderrecords.h"
#include "trade/tradesession.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// A few texts the editors may receive, picked by input bytes.
const char* const kOeEditorTexts[] = {"", "0", "3490", "3510", "-5", "5", "1e308", "nan", "99999999999999999999",
                                      "0.0001", "3500.5", "abc"};

// Returns an empty string both when the file can't be opened and when it holds nothing, so a
// caller can't tell the two apart. The file is read in blocks of 4096 bytes until a read fails or
// yields zero bytes.
std::string OeReadWhole(const std::string& path) {
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                     0, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return std::string();
    std::string bytes;
    char b[4096];
    win::DWORD n = 0;
    while (win::ReadFile(h, b, sizeof b, &n, nullptr) && n > 0) bytes.append(b, n);
    win::CloseHandle(h);
    return bytes;
}

}  // namespace

// The first byte picks the direction and the unit mode, the second the position volume, the
// next eight the editor operations; the rest is the position's .sto file.
void FuzzStopFileDialog(const uint8_t* data, size_t size) {
    // The markets are installed before the inner block and removed after it, so the session and
    // every object built on it are destroyed while the markets still stand.
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        Reader in(data, size);
        const uint8_t mode = in.u8();
        const int volume = in.u8();
        // The eight operation bytes are read before the file's bytes are taken, so the .sto
        // content starts at the eleventh byte of the input.
        uint8_t ops[8];
        for (uint8_t& o : ops) o = in.u8();
        tradetest::FakeLibrary lib;
        tradetest::FakeHooks hooks;
        TradeWindowFacade window;
        TradeSession session{hooks, window};
        session.SetAccountFromLibrary();
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
        // The table is raw memory, so it is zeroed before its fields are filled; contractCount
        // must match the one record allocated.
        std::memset(session.contracts, 0, sizeof(CContractInfo));
        CopyField(session.contracts[0].ExchangeID, "SHFE");
        CopyField(session.contracts[0].InstrumentID, "cu1707");
        session.contracts[0].PriceTick = 10;
        session.contracts[0].Handle = TradeHandle{0, 0, 0};
        session.contractCount = 1;
        InvestorPosition_Lite p{};
        CopyField(p.InstrumentID, "cu1707");
        p.PosiDirection = (mode & 1) ? '3' : '2';
        p.HedgeFlag = '1';
        p.Volume = volume;
        p.Handle = TradeHandle{0, 0, 0};
        session.positions.Add(p);
        const std::string path = session.StopFilePath(session.positions[0]);
        std::string folder = path.substr(0, path.rfind('\\'));
        // Only the last folder level is made here, and the result is ignored because the folder
        // may already exist. It has to precede the write below.
        win::CreateDirectoryA(folder.c_str(), nullptr);
        plat::AtomicWriteFile(path.c_str(), in.rest(), in.left());
        // Loading comes after both the position is in the store and its file is on disk, since the
        // path was derived from that position.
        session.LoadStopOrders(20170615, false);
        if (session.positions[0].Stops && !session.positions[0].Stops->entries.empty()) Reached();

        StopDialogModel model(session);
        // The mode bits overlap on purpose of compactness: 0xD6 gives direction '2' (bit 0 clear),
        // a last price of 3500 (bit 1 set), unit mode 53 % 3 = 2 and 13 % 12 = 1 decimals.
        const double last = (mode & 2) ? 3500 : 0;
        model.lastPrice = [last] { return last; };
        model.tradeDate = [] { return 20170615; };
        model.box = [](const std::string&, const char*, unsigned) { return win::IDYES; };
        model.decimals = (mode >> 4) % 12;
        model.tick = 10;
        // When the dialog does not open, the edits and the save are skipped, but the clean-up
        // below still runs.
        if (model.Open(0)) {
            model.unitMode = (mode >> 2) % 3;
            model.Fill(true);
            for (uint8_t op : ops) {
                (void)model.Rows();
                // The row count is taken anew for every operation because an edit such as
                // DeleteAll can change it. With no rows the editors are still called, with row 0,
                // so they must cope with an empty list.
                const int rows = static_cast<int>(model.work.size());
                const int row = rows ? op % rows : 0;
                // One byte supplies both operation and arguments. For 0x2D the low three bits give
                // 5 (Step), 45 >> 3 = 5 picks the text "5", bit 3 makes the step +1 and bit 4
                // leaves the last argument false.
                const char* text = kOeEditorTexts[(op >> 3) % (sizeof kOeEditorTexts / sizeof *kOeEditorTexts)];
                switch (op & 7) {
                    case 0: model.CommitVolume(row, text); break;
                    case 1: model.CommitStop(row, text); break;
                    case 2: model.CommitTrail(row, text); break;
                    case 3: model.CommitProfit(row, text); break;
                    case 4: model.CommitValidity(row, op >> 7); break;
                    case 5: (void)model.Step(text, (op & 8) ? 1 : -1, op & 16); break;
                    case 6: (void)model.VolumeMax(row); break;
                    default: model.DeleteAll(); break;
                }
            }
            (void)model.Rows();
            if (model.Save()) {
                // What 保存 wrote is a whole stop file: the header and whole entries.
                const std::string bytes = OeReadWhole(path);
                // An unreadable file comes back empty and so traps here as well. Exactly 8 bytes
                // pass: a header with no entries.
                if (bytes.size() < 8 || (bytes.size() - 8) % sizeof(StopOrder) != 0) __builtin_trap();
                // The explicit length 8 keeps the closing NUL in the expected header; without it
                // the string would end after seven characters and the comparison would fail.
                if (bytes.compare(0, 8, std::string("zqstop2\0", 8)) != 0) __builtin_trap();
            }
        }
        win::MSG m;
        // The cap of 256 ends the loop even if handling a message posts another one.
        for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
        // The stop lists are reached through the positions' Stops pointers, so they are released
        // before the positions are removed.
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.EndSession();
        session.FreeContractTable();
    }
    RemoveMarkets();
}

// The first byte picks the edits before 确定 (mode switch, price word, offset, box steps), the
// second the answer of the off-grid questions; the next 128 bytes are the stored record.
void FuzzConditionOrderRecord(const uint8_t* data, size_t size) {
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        Reader in(data, size);
        const uint8_t mode = in.u8();
        const uint8_t answer = in.u8();
        ConditionOrder order;
        std::memset(&order.saved, 0, sizeof order.saved);
        // A short input fills only the front of the record: with 40 bytes left, the other 88 of
        // the 128 stay zero from the memset.
        const size_t n = in.left() < sizeof order.saved ? in.left() : sizeof order.saved;
        std::memcpy(&order.saved, in.rest(), n);
        tradetest::FakeLibrary lib;
        tradetest::FakeHooks hooks;
        TradeWindowFacade window;
        TradeSession session{hooks, window};
        session.SetAccountFromLibrary();
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
        std::memset(session.contracts, 0, sizeof(CContractInfo));
        CopyField(session.contracts[0].ExchangeID, "SHFE");
        CopyField(session.contracts[0].InstrumentID, "cu1707");
        // Bit 7 also feeds the decimals below, so a tick of 0.2 meets 8 to 11 or 0 to 3 decimals,
        // and a tick of 10 meets 0 to 7.
        session.contracts[0].PriceTick = (mode & 0x80) ? 0.2 : 10;
        session.contracts[0].Handle = TradeHandle{0, 0, 0};
        session.contractCount = 1;
        ConditionOrderStore store(session);
        order.Contract = TradeHandle{0, 0, 0};
        order.resolved = true;
        store.orders.push_back(order);
        // The dialog works on this copy, not on the stored order. The serial ties it to entry 0
        // and can be asked for only once the order is in the store.
        ConditionOrder copy = store.orders[0];
        copy.serial = store.SerialOf(0);

        ConditionDialogModel model(session, store);
        model.consignPath = session.AccountConsignPath();
        model.decimals = (mode >> 4) % 12;
        model.tradeDate = [] { return 20170615; };
        model.localTime = [](win::SYSTEMTIME& st) {
            st = win::SYSTEMTIME{};
            st.wYear = 2017, st.wMonth = 6, st.wDay = 15, st.wHour = 10;
        };
        model.hedge = [] { return '1'; };
        // Either side may be 0 while the call still reports success, so the model also meets
        // quotes with a missing bid, ask or both.
        model.quote = [mode](TradeHandle, double& bid, double& ask) {
            bid = (mode & 1) ? 45500 : 0;
            ask = (mode & 2) ? 45510 : 0;
            return true;
        };
        model.box = [answer](const std::string&, const char*, unsigned) {
            return (answer & 1) ? win::IDOK : win::IDCANCEL;
        };
        model.LoadOrder(&session.contracts[0], copy);
        // What the controls receive is in their ranges.
        const ConditionDialogInputs& shown = model.in;
        // These ranges are checked before the edits below, because shown refers to model.in itself
        // and would see the values written there.
        if (shown.trigger < 0 || shown.trigger > 3 || shown.source < 0 || shown.source > 2) __builtin_trap();
        if (shown.hour > 23 || shown.minute > 59 || shown.second > 59 || shown.code.size() > 31) __builtin_trap();
        if (!shown.code.empty()) Reached();  // the record's contract reached the controls
        if (mode & 4) model.XPButton3Click();
        if (mode & 8) {
            // The answer byte is shared too: 0x2D answers the questions with OK, sets offset 22 %
            // 3 = 1 and price word 5, and its bit 5 turns on the box steps, odd boxes up and even
            // ones down.
            model.in.offset = (answer >> 1) % 3;
            model.in.price = kConditionPriceWords[(answer >> 3) % 7];
        }
        for (int which = 1; which <= 5; ++which)
            if ((answer >> 5) & 1) model.Step(which, (which & 1) ? 1 : -1);
        model.PriceExit();
        (void)model.Summary();
        // A refused confirmation leaves nothing to check, and the stored order stays as it was.
        if (model.XPButton1Click(&copy)) {
            const ConditionOrder_Save_14& r = copy.saved;
            if (r.Volume < 1 || r.Volume > 9999 || r.Code[sizeof r.Code - 1] != 0) __builtin_trap();
            if (r.TriggerKind < -1 || r.TriggerKind > 3 || r.PriceSource > 2) __builtin_trap();
            // The count of 1 to 6 is required only for trigger kinds 0 and 1; other kinds may
            // carry any value.
            if ((r.TriggerKind == 0 || r.TriggerKind == 1) && (r.Consecutive < 1 || r.Consecutive > 6)) __builtin_trap();
            // -1 is the one value allowed outside 1 to 32767, so 0 traps.
            if (r.CancelSeconds != -1 && (r.CancelSeconds < 1 || r.CancelSeconds > 32767)) __builtin_trap();
            // Only the saved record goes back, so the stored order keeps its contract handle and
            // resolved flag.
            store.orders[0].saved = r;
            (void)store.Save();
        }
        session.EndSession();
        session.FreeContractTable();
    }
    RemoveMarkets();
}

}  // namespace zqfuzz
