// The order entry's dialogs over stored bytes: a position's stop file (.sto) loaded into its
// position, shown by the stop-loss/take-profit dialog's model, edited and saved again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "entries.h"
#include "orderpanels/stopdialog.h"
#include "plat/atomic_file.h"
#include "public/guardedheap.h"
#include "support/fake_hooks.h"
#include "trade/stoporders.h"
#include "trade/traderrecords.h"
#include "trade/tradesession.h"
#include "win/fileapi.h"
#include "win/user.h"

namespace zqfuzz {

namespace {

// A few texts the editors may receive, picked by input bytes.
const char* const kOeEditorTexts[] = {"", "0", "3490", "3510", "-5", "5", "1e308", "nan", "99999999999999999999",
                                      "0.0001", "3500.5", "abc"};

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
    InstallMarkets();
    ClearTreeFolder("user/00001234");
    {
        Reader in(data, size);
        const uint8_t mode = in.u8();
        const int volume = in.u8();
        uint8_t ops[8];
        for (uint8_t& o : ops) o = in.u8();
        tradetest::FakeLibrary lib;
        tradetest::FakeHooks hooks;
        TradeWindowFacade window;
        TradeSession session{hooks, window};
        session.SetAccountFromLibrary();
        session.contracts = static_cast<CContractInfo*>(GuardedAllocBytes(sizeof(CContractInfo)));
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
        win::CreateDirectoryA(folder.c_str(), nullptr);
        plat::AtomicWriteFile(path.c_str(), in.rest(), in.left());
        session.LoadStopOrders(20170615, false);

        StopDialogModel model(session);
        const double last = (mode & 2) ? 3500 : 0;
        model.lastPrice = [last] { return last; };
        model.tradeDate = [] { return 20170615; };
        model.now = [] { return 1497493800u; };
        model.box = [](const std::string&, const char*, unsigned) { return win::IDYES; };
        model.decimals = (mode >> 4) % 12;
        model.tick = 10;
        if (model.Open(0)) {
            model.unitMode = (mode >> 2) % 3;
            model.Fill(true);
            for (uint8_t op : ops) {
                (void)model.Rows();
                const int rows = static_cast<int>(model.work.size());
                const int row = rows ? op % rows : 0;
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
                if (bytes.size() < 8 || (bytes.size() - 8) % sizeof(StopOrder) != 0) __builtin_trap();
                if (bytes.compare(0, 8, std::string("zqstop2\0", 8)) != 0) __builtin_trap();
            }
        }
        win::MSG m;
        for (int n = 0; n < 256 && win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE); ++n) win::DispatchMessageA(&m);
        session.ReleaseAllStopOrders();
        session.positions.RemoveAll();
        session.EndSession();
        session.FreeContractTable();
    }
    RemoveMarkets();
}

}  // namespace zqfuzz
