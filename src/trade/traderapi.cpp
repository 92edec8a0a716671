// Binding of the trader library.
#include "trade/traderapi.h"

#include <cstring>
#include <string>

#include "public/gbktext.h"
#include "trade/traderseatmgr.h"
#include "win/winapi.h"

// Fills one process-wide table of function pointers from a broker's trader library and puts a
// wrapper in front of its order entry. LoadTraderApi drives this: it takes the library named for
// the seat in TradeSeatIndex(), writes each address through SetSlot, checks the result, then swaps
// in SentOrderInsert. Orders sent through the table therefore pass the wrapper, which tells the
// registered observer of those the library took. The seat index has to be set before loading,
// since it picks the library.
void* TraderApi::Slot(int i) const {
    void* p = nullptr;
    std::memcpy(&p, reinterpret_cast<const char*>(this) + i * sizeof(void*), sizeof p);
    return p;
}

void TraderApi::SetSlot(int i, void* address) {
    std::memcpy(reinterpret_cast<char*>(this) + i * sizeof(void*), &address, sizeof address);
}

void TraderApi::Clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

TraderApi& GetTraderApi() {
    static TraderApi api{};
    return api;
}

int& TradeSeatIndex() {
    static int index = -1;
    return index;
}

namespace {

// The library's own OrderInsert behind the table's, which tells the observer of each order
// the library took.
ZqOrderInsert g_libraryOrderInsert = nullptr;
OrderSentObserver g_orderSentObserver = nullptr;
void* g_orderSentContext = nullptr;

int SentOrderInsert(const char* code, const void* exchangeRecord, double price, int volume, char direction,
                    char offset, char hedge, char priceType, char* orderRef, char* message) {
    // Null until a LoadTraderApi call has passed all its checks.
    if (!g_libraryOrderInsert) return -1;
    const int r = g_libraryOrderInsert(code, exchangeRecord, price, volume, direction, offset, hedge, priceType,
                                       orderRef, message);
    if (r == 0 && orderRef && g_orderSentObserver) {
        // Copies 15 bytes wherever the text ends, so the caller's buffer must be that long; the
        // zeroed last byte keeps the copy terminated.
        char ref[16] = {};
        std::memcpy(ref, orderRef, sizeof ref - 1);
        if (ref[0])
            g_orderSentObserver(g_orderSentContext, SentOrderCall{code, exchangeRecord, price, volume, direction, offset,
                                                                  hedge, priceType, ref});
    }
    return r;
}

// The program folder in DOS form, with its trailing backslash.
std::string ProgramFolder() {
    char path[1024] = {};
    win::DWORD n = win::GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that does not fit makes n equal to the buffer size, and the result is then empty
    // rather than a cut path.
    std::string p(path, n < sizeof path ? n : 0);
    size_t slash = p.find_last_of('\\');
    return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// The module of the library `name` (a plain file name) in the program folder, loading it
// when it is not loaded yet.
win::HMODULE TakeModule(const std::string& name) {
    if (!SafePathComponent(name, 255)) return nullptr;
    std::string path = ProgramFolder() + name;
    win::HMODULE m = win::GetModuleHandleA(path.c_str());
    // GetModuleHandleA adds no reference, so binding again does not raise the load count of a
    // library already in the process.
    if (!m) m = win::LoadLibraryA(path.c_str());
    return m;
}

}  // namespace

bool InTraderLibraryFolder(const char* path) {
    if (!path || !*path) return false;
    const std::string folder = ProgramFolder();
    char full[1024] = {};
    // Resolving the path first removes any "..": with the folder C:\T\, C:\T\..\a.txt becomes
    // C:\a.txt and fails the prefix test.
    const win::DWORD n = win::GetFullPathNameA(path, sizeof full, full, nullptr);
    if (folder.empty() || n == 0 || n >= sizeof full) return false;
    // The folder ends in a backslash, so C:\T2\a.txt does not match C:\T\; the length test
    // excludes the folder itself.
    return std::strlen(full) > folder.size() && StartsWithNoCase(full, folder);
}

namespace {

void ShowBindingError(const char* text) {
    win::MessageBoxA(nullptr, text, "错误", win::MB_TOPMOST | win::MB_ICONERROR);
}

}  // namespace

bool LoadTraderApi() {
    if (!TakeModule("ZaVidezo.dll")) return false;
    std::string name = TraderSeatMgr::GetInstance()->GetTraderDll(TradeSeatIndex());
    win::HMODULE lib = TakeModule(name);
    if (!lib) return false;
    TraderApi& api = GetTraderApi();
    for (int i = 0; i < ZQ_TRADER_SLOT_COUNT; ++i) {
        void* p = reinterpret_cast<void*>(win::GetProcAddress(lib, ZQ_TRADER_EXPORTS[i]));
        if (!p && ZQ_TRADER_ALTERNATIVES[i])
            p = reinterpret_cast<void*>(win::GetProcAddress(lib, ZQ_TRADER_ALTERNATIVES[i]));
        api.SetSlot(i, p);
    }
    for (int i = 0; i < ZQ_TRADER_REQUIRED_SLOTS; ++i) {
        if (!api.Slot(i)) {
            api.Clear();
            ShowBindingError("交易初始化失败，请重新安装本软件。  ");
            return false;
        }
    }
    // Called only after the loop above has shown that the required slots are filled.
    if (api.GetTraderDllVersion() != ZQ_TRADER_API_VERSION) {
        api.Clear();
        ShowBindingError("交易接口不匹配，交易初始化失败。  ");
        return false;
    }
    // The slot loop has just overwritten any wrapper left by an earlier bind, so this saves the
    // library's own function; saving the wrapper would make it call itself.
    g_libraryOrderInsert = api.OrderInsert;
    api.OrderInsert = &SentOrderInsert;
    return true;
}

void SetOrderSentObserver(OrderSentObserver observer, void* context) {
    g_orderSentObserver = observer;
    g_orderSentContext = observer ? context : nullptr;
}

void* OrderSentObserverContext() { return g_orderSentContext; }
