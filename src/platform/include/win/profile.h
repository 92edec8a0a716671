// The profile (ini file) functions with Windows' results: section and key names match
// ASCII-case-insensitively (GBK bytes exactly), the first of duplicate sections or keys wins,
// and a write changes only the lines it must, keeping every other byte of the file.
#pragma once

#include "win/base.h"
#include "win/errors.h"

namespace win {

// Copies the value (or the default with its trailing blanks cut; NULL means "") and returns
// its length; a value that does not fit is cut to size-1 bytes and returns size-1.
// section NULL: the section names; key NULL: the key names of the section. Lists are
// NUL-separated with an extra NUL at the end; a list that does not fit returns size-2.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer,
                               DWORD size, LPCSTR fileName);
// The default for a missing key and for an empty value; otherwise the leading decimal
// number (optional sign), 0 when there is none.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// The "key=value" lines of the section, NUL-separated; size-2 when cut.
DWORD GetPrivateProfileSectionA(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName);
DWORD GetPrivateProfileSectionNamesA(LPSTR buffer, DWORD size, LPCSTR fileName);

// value NULL deletes the key; key NULL deletes the section. The file is created when
// missing, its folder is not (FALSE, ERROR_PATH_NOT_FOUND). Writes reach the disk at once
// through a temporary file renamed over the old one.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// Replaces the section's lines with the NUL-separated "key=value" list (an empty list
// empties the section); NULL deletes the section.
BOOL WritePrivateProfileSectionA(LPCSTR section, LPCSTR keysAndValues, LPCSTR fileName);

inline DWORD GetPrivateProfileString(LPCSTR s, LPCSTR k, LPCSTR d, LPSTR b, DWORD n, LPCSTR f) {
    return GetPrivateProfileStringA(s, k, d, b, n, f);
}
inline UINT GetPrivateProfileInt(LPCSTR s, LPCSTR k, INT d, LPCSTR f) {
    return GetPrivateProfileIntA(s, k, d, f);
}
inline DWORD GetPrivateProfileSection(LPCSTR s, LPSTR b, DWORD n, LPCSTR f) {
    return GetPrivateProfileSectionA(s, b, n, f);
}
inline DWORD GetPrivateProfileSectionNames(LPSTR b, DWORD n, LPCSTR f) {
    return GetPrivateProfileSectionNamesA(b, n, f);
}
inline BOOL WritePrivateProfileString(LPCSTR s, LPCSTR k, LPCSTR v, LPCSTR f) {
    return WritePrivateProfileStringA(s, k, v, f);
}
inline BOOL WritePrivateProfileSection(LPCSTR s, LPCSTR d, LPCSTR f) {
    return WritePrivateProfileSectionA(s, d, f);
}

}  // namespace win
