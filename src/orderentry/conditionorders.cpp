#include "orderentry/conditionorders.h"

#include <cstring>

#include "plat/atomic_file.h"
#include "win/winapi.h"

std::string ConditionOrderStore::Path() const {
    std::string consign = s_.AccountConsignPath();
    const size_t cut = consign.find_last_of('\\');
    return (cut == std::string::npos ? std::string() : consign.substr(0, cut + 1)) + "DEALLIST.SET";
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
        Save();
        return;
    }
    const size_t n = (bytes.size() - 6) / sizeof(ConditionOrder_Save_14);
    for (size_t k = 0; k < n; ++k) {
        ConditionOrder o;
        std::memcpy(&o.saved, bytes.data() + 6 + k * sizeof o.saved, sizeof o.saved);
        if (o.saved.ValidDate != 0 && o.saved.ValidDate < tradeDate) continue;  // an expired day order
        char code[32];
        std::memcpy(code, o.saved.Code, sizeof code);
        code[sizeof code - 1] = 0;
        const CContractInfo* c = s_.FindTradeContract(code);
        if (c) {
            o.Contract = c->Handle;
            o.resolved = true;
        }
        orders.push_back(o);
    }
}

bool ConditionOrderStore::Save() {
    if (s_.contractCount <= 0 || !s_.contracts) return true;
    std::string bytes(kMagic, 6);
    for (const ConditionOrder& o : orders) bytes.append(reinterpret_cast<const char*>(&o.saved), sizeof o.saved);
    return plat::AtomicWriteFile(Path().c_str(), bytes);
}
