// The hand-over file of a contract dropped on a chart: the bytes as the file of a number in the
// private folder, read back the way a chart's window does on the drop's message (the file is
// deleted whatever it holds; only a known market and code name a contract).
#include <cstring>
#include <string>

#include "entries.h"
#include "marketdata/market.h"
#include "views/reportdrop.h"
#include "win/fileapi.h"

namespace zqfuzz {

// The file's bytes, whole.
void FuzzHandOver(const uint8_t* data, size_t size) {
    InstallMarkets();
    constexpr unsigned kNumber = 3999999999u;
    const std::string path = HandOverPath(kNumber);
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != win::INVALID_HANDLE_VALUE) {
        win::DWORD written = 0;
        if (size) win::WriteFile(h, data, static_cast<win::DWORD>(size), &written, nullptr);
        win::CloseHandle(h);
        STKPTR contract;
        const bool named = ReadHandOverFile(kNumber, contract);
        // Deleted in every case; a contract only when it resolves.
        if (win::GetFileAttributesA(path.c_str()) != win::INVALID_FILE_ATTRIBUTES) __builtin_trap();
        if (named && !GetNameRecord(contract)) __builtin_trap();
    }
    RemoveMarkets();
}

}  // namespace zqfuzz
