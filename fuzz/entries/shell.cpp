// The main window's keyboard wizard: the second-level pinyin letters of Setting.ini and the
// typed input; the one-line local listener of the password change.
#include <cstdlib>
#include <cstring>
#include <string>

#include <atomic>
#include <cstddef>
#include <thread>

#include "entries.h"
#include "public/configure.h"
#include "shell/mainutils.h"
#include "win/winsock.h"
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
            if (kb.RowTotal > 0) Reached();
            for (int r = 0; r < kb.RowTotal; ++r) {
                char c0[64], c1[160];
                kb.RowTexts(r, c0, sizeof c0, c1, sizeof c1, nullptr);
            }
        }
    }
    WriteTreeFile("user/Setting.ini", nullptr, 0);
    RemoveMarkets();
}

// What the account library sends to the password change's local listener: the first byte
// sets the size of the pieces the rest is sent in (the listener reads one line of at most 126
// bytes). The line always ends inside its field.
void FuzzLocalLine(const uint8_t* data, size_t size) {
    PrepareNetwork();
    Reader in(data, size);
    const size_t piece = 1 + in.u8() % 64;
    LocalLineRecord record{};
    std::thread listener([&record] { LocalLineListenerProc(&record); });
    // The listener's port, once bound (it may also fail before that).
    int port = 0;
    for (int spins = 0; spins < 2000000; ++spins) {
        // The packed fields are copied out (the yield, a call, keeps each copy fresh).
        int32_t error = 0;
        std::atomic_thread_fence(std::memory_order_acquire);
        std::memcpy(&port, reinterpret_cast<const char*>(&record) + offsetof(LocalLineRecord, port), sizeof port);
        std::memcpy(&error, reinterpret_cast<const char*>(&record) + offsetof(LocalLineRecord, error), sizeof error);
        if (port != 0 || error != 0) break;
        std::this_thread::yield();
    }
    if (port != 0) {
        win::SOCKET s = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
        win::sockaddr_in at{};
        at.sin_family = win::AF_INET;
        at.sin_addr.s_addr = win::inet_addr("127.0.0.1");
        at.sin_port = win::htons(static_cast<win::u_short>(port));
        if (s != win::INVALID_SOCKET && win::connect(s, reinterpret_cast<const win::sockaddr*>(&at), sizeof at) == 0) {
            while (in.left() > 0) {
                const uint8_t* p = nullptr;
                const size_t n = in.take(piece, &p);
                if (win::send(s, reinterpret_cast<const char*>(p), static_cast<int>(n), 0) <= 0) break;
            }
            // The listener takes a line only from a socket of this process that is still
            // there: the sending side is shut and the socket kept until the listener ended.
            win::shutdown(s, win::SD_SEND);
            for (int spins = 0; spins < 2000000; ++spins) {
                uint8_t done = 0;
                int32_t error = 0;
                std::atomic_thread_fence(std::memory_order_acquire);
                std::memcpy(&done, reinterpret_cast<const char*>(&record) + offsetof(LocalLineRecord, done), sizeof done);
                std::memcpy(&error, reinterpret_cast<const char*>(&record) + offsetof(LocalLineRecord, error), sizeof error);
                if (done != 0 || error != 0) break;
                std::this_thread::yield();
            }
        }
        if (s != win::INVALID_SOCKET) win::closesocket(s);
    }
    listener.join();
    if (std::memchr(record.line, 0, sizeof record.line) == nullptr) __builtin_trap();
    if (record.done && record.line[0]) Reached();  // a line was taken
}

}  // namespace zqfuzz
