// File times for the network tests: a file's last-write time and a UTC date and time, both as
// 64-bit FILETIME values.
#pragma once

#include <cstdint>
#include <string>

#include "win/winapi.h"

// The last-write time of a file (DOS path); 0 when it cannot be opened.
inline uint64_t LastWrite(const std::string& dosPath) {
    win::HANDLE h = win::CreateFileA(dosPath.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                     win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return 0;
    win::FILETIME ft{};
    win::GetFileTime(h, nullptr, nullptr, &ft);
    win::CloseHandle(h);
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// A UTC date (YYYYMMDD) and time (HHMM), seconds 0.
inline uint64_t UtcFileTime(uint32_t ymd, uint32_t hhmm) {
    win::SYSTEMTIME st{};
    st.wYear = static_cast<win::WORD>(ymd / 10000);
    st.wMonth = static_cast<win::WORD>(ymd / 100 % 100);
    st.wDay = static_cast<win::WORD>(ymd % 100);
    st.wHour = static_cast<win::WORD>(hhmm / 100);
    st.wMinute = static_cast<win::WORD>(hhmm % 100);
    win::FILETIME ft{};
    win::SystemTimeToFileTime(&st, &ft);
    return (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}
