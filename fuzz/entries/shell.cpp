// The main window's keyboard wizard: the second-level pinyin letters of Setting.ini and the
// typed input.
#include <cstdlib>
#include <cstring>
#include <string>

#include "entries.h"
#include "public/configure.h"
#include "shell/wizard.h"

namespace zqfuzz {

// The bytes up to the first NUL are the user's Setting.ini, the rest the text typed into the
// wizard. The letters are read, the text searched as typed (each prefix), and every row's texts
// formed.
void FuzzSmartKB(const uint8_t* data, size_t size) {
    InstallMarkets();
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t iniSize = nul ? static_cast<size_t>(nul - data) : size;
    WriteTreeFile("user/Setting.ini", data, iniSize);
    ConfigureMgr::GetInstance()->ClearCache();
    std::string typed;
    if (nul) typed.assign(reinterpret_cast<const char*>(nul + 1), size - iniSize - 1);
    if (typed.size() > 64) typed.resize(64);
    {
        TSmartKB kb(nullptr);
        for (size_t n = 1; n <= typed.size(); ++n) {
            const std::string prefix = typed.substr(0, n);
            if (prefix.find('\0') != std::string::npos) break;
            kb.Search(prefix.c_str());
            if (kb.RowTotal < 0 || kb.RowTotal > TSmartKB::kMaxRows) std::abort();
            if (kb.ContractTotal < 0 || kb.ContractTotal > TSmartKB::kMaxContracts) std::abort();
            for (int r = 0; r < kb.RowTotal; ++r) {
                char c0[64], c1[160];
                kb.RowTexts(r, c0, sizeof c0, c1, sizeof c1, nullptr);
            }
        }
    }
    WriteTreeFile("user/Setting.ini", nullptr, 0);
    RemoveMarkets();
}

}  // namespace zqfuzz
