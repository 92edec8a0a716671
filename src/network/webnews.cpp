#include "network/webnews.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plat/atomic_file.h"
#include "network/serverallow.h"
#include "public/configure.h"
#include "public/gbktext.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/winsock.h"

namespace {

constexpr const char kWebnewsListFile[] = "..\\cfg\\webnews.ini";
constexpr const char kListPath[] = "webnews.html";
constexpr int kListTimeoutMs = 10000;
// A body beyond this is not a file this client fetches: refused before anything is kept.
constexpr long long kMaxBody = 32LL << 20;

// The browser proxy of the Internet Settings, when one is enabled with a host and a port.
bool BrowserProxy(std::string& host, unsigned short& port) {
    win::HKEY key = nullptr;
    if (win::RegOpenKeyExA(win::HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                           win::KEY_READ, &key) != win::ERROR_SUCCESS)
        return false;
    win::DWORD enable = 0, size = sizeof enable, type = 0;
    bool on = win::RegQueryValueExA(key, "ProxyEnable", nullptr, &type, reinterpret_cast<win::BYTE*>(&enable), &size) ==
                  win::ERROR_SUCCESS &&
              size == 4 && enable == 1;
    char server[257] = {};
    size = 256;
    if (on && win::RegQueryValueExA(key, "ProxyServer", nullptr, &type, reinterpret_cast<win::BYTE*>(server), &size) !=
                  win::ERROR_SUCCESS)
        on = false;
    win::RegCloseKey(key);
    if (!on) return false;
    server[256] = 0;
    const char* colon = std::strchr(server, ':');
    if (!colon) return false;
    const long p = std::strtol(colon + 1, nullptr, 10);
    if (p <= 0 || p > 65535) return false;
    host.assign(server, static_cast<size_t>(colon - server));
    port = static_cast<unsigned short>(p);
    return !host.empty();
}

// The IPv4 address of a dotted text or a name (three tries, 500 ms apart); 0 when none.
win::u_long WebnewsResolve(const std::string& name) {
    win::u_long a = win::inet_addr(name.c_str());
    if (a != win::INADDR_NONE) return a;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt) win::Sleep(500);
        win::hostent* h = win::gethostbyname(name.c_str());
        if (h && h->h_addr_list && h->h_addr_list[0] && h->h_length == 4) {
            std::memcpy(&a, h->h_addr_list[0], 4);
            return a;
        }
    }
    return 0;
}

struct Socket {
    win::SOCKET s = win::INVALID_SOCKET;
    ~Socket() {
        if (s != win::INVALID_SOCKET) win::closesocket(s);
    }
};

// A private temporary file of this call, removed when the scope ends.
struct TempFile {
    char path[win::MAX_PATH] = {};
    bool made = false;
    TempFile() {
        char folder[win::MAX_PATH] = {};
        const win::DWORD n = win::GetTempPathA(sizeof folder, folder);
        made = n > 0 && n < sizeof folder && win::GetTempFileNameA(folder, "web", 0, path) != 0;
    }
    ~TempFile() {
        if (made) win::DeleteFileA(path);
    }
    bool Write(const std::string& bytes) const {
        win::HANDLE h = win::CreateFileA(path, win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                         win::FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == win::INVALID_HANDLE_VALUE) return false;
        win::DWORD put = 0;
        const bool ok = win::WriteFile(h, bytes.data(), static_cast<win::DWORD>(bytes.size()), &put, nullptr) &&
                        put == bytes.size();
        win::CloseHandle(h);
        return ok;
    }
};

// A complete dotted IPv4 address: inet_addr takes it and refuses it with ".1" appended.
bool IsDottedAddress(const char* text) {
    if (!text || !*text || win::inet_addr(text) == win::INADDR_NONE) return false;
    const std::string longer = std::string(text) + ".1";
    return win::inet_addr(longer.c_str()) == win::INADDR_NONE;
}

// Hosts a list's group may name; entries beyond are not read.
constexpr int kMaxListHosts = 1024;

// The values of s1, s2, ... of a section of a list file, up to the first missing or empty one
// and at most kMaxListHosts: read as GetPrivateProfileString reads each key (the first of
// duplicate keys, names without case, one pair of quotes removed, cut to valueBytes - 1
// bytes), from one read of the section parsed in one pass.
std::vector<std::string> WebNewsListValues(const char* section, const char* file, size_t valueBytes) {
    std::vector<char> buffer(64u << 10);
    win::DWORD n = 0;
    for (;;) {
        n = win::GetPrivateProfileSectionA(section, buffer.data(), static_cast<win::DWORD>(buffer.size()), file);
        if (n + 2 < buffer.size() || buffer.size() >= (8u << 20)) break;
        buffer.resize(buffer.size() * 2);  // the section was cut
    }
    std::vector<std::string> byNumber(kMaxListHosts + 1);
    std::vector<bool> seen(kMaxListHosts + 1, false);
    for (size_t at = 0; at < n && buffer[at];) {
        const std::string line(buffer.data() + at);
        at += line.size() + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq < 2 || (line[0] != 's' && line[0] != 'S') || line[1] == '0') continue;
        int number = 0;
        size_t k = 1;
        while (k < eq && line[k] >= '0' && line[k] <= '9' && number <= kMaxListHosts) number = number * 10 + (line[k++] - '0');
        if (k != eq || number < 1 || number > kMaxListHosts || seen[static_cast<size_t>(number)]) continue;
        seen[static_cast<size_t>(number)] = true;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        if (value.size() > valueBytes - 1) value.resize(valueBytes - 1);
        byNumber[static_cast<size_t>(number)] = std::move(value);
    }
    std::vector<std::string> out;
    for (int i = 1; i <= kMaxListHosts && !byNumber[static_cast<size_t>(i)].empty(); ++i)
        out.push_back(std::move(byNumber[static_cast<size_t>(i)]));
    return out;
}

// The hosts of one group of the list file, s1 on, up to the first missing or empty key.
std::vector<std::string> GroupHosts(int group) {
    char section[16];
    std::snprintf(section, sizeof section, "Group%d", group);
    return WebNewsListValues(section, kWebnewsListFile, 256);
}

// The host of a list entry: lower-cased, without "http://", cut at the first '/'.
std::string HostOf(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (s.compare(0, 7, "http://") == 0) s.erase(0, 7);
    const size_t slash = s.find('/');
    if (slash != std::string::npos) s.resize(slash);
    return s;
}

// Tries the group's servers from a random start; true when one was recorded.
bool TryGroup(const std::vector<std::string>& hosts) {
    const int n = static_cast<int>(hosts.size());
    const int start = std::rand() % n;
    for (int k = 0; k < n; ++k) {
        const std::string host = HostOf(hosts[static_cast<size_t>((start + k) % n)]);
        if (host.empty()) continue;
        if (HttpGetFile(host.c_str(), kListPath, kWebnewsListFile, kListTimeoutMs, 1) == 1) {
            ConfigureMgr::GetInstance()->WriteString(kSettingIni, "News", "URL", host.c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

int HttpGetFile(const char* host, const char* path, const char* target, int timeoutMs, int validate) {
    if (!host || !*host || !path || !target) return 0;
    std::string connectHost = host;
    unsigned short port = 80;
    std::string proxyHost;
    unsigned short proxyPort = 0;
    const bool viaProxy = BrowserProxy(proxyHost, proxyPort);
    if (viaProxy) connectHost = proxyHost, port = proxyPort;

    Socket sock;
    sock.s = win::socket(win::AF_INET, win::SOCK_STREAM, win::IPPROTO_TCP);
    if (sock.s == win::INVALID_SOCKET) return 0;
    const win::DWORD limit = static_cast<win::DWORD>(timeoutMs > 0 ? timeoutMs : 0);
    win::setsockopt(sock.s, win::SOL_SOCKET, win::SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    win::setsockopt(sock.s, win::SOL_SOCKET, win::SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    const win::u_long address = WebnewsResolve(connectHost);
    if (address == 0) return 0;
    win::sockaddr_in sa{};
    sa.sin_family = win::AF_INET;
    sa.sin_port = win::htons(port);
    sa.sin_addr.s_addr = address;
    if (win::connect(sock.s, reinterpret_cast<const win::sockaddr*>(&sa), sizeof sa) != 0) return 0;

    char request[2048];
    int len = viaProxy ? std::snprintf(request, sizeof request,
                                       "GET http://%s/%s HTTP/1.0\r\nHost: %s\r\nUser-Agent: Mozilla/4.0 (compatible; "
                                       "MSIE 6.0; Windows NT 5.0)\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"
                                       "Proxy-Connection: Keep-Alive\r\n\r\n",
                                       host, path, host)
                       : std::snprintf(request, sizeof request,
                                       "GET /%s HTTP/1.0\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: "
                                       "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nHost: %s\r\n"
                                       "Connection: Keep-Alive\r\n\r\n",
                                       path, host);
    if (len <= 0 || len >= static_cast<int>(sizeof request)) return 0;  // a host or path too long for a request
    for (int sent = 0; sent < len;) {
        const int n = win::send(sock.s, request + sent, len - sent, 0);
        if (n <= 0) return 0;
        sent += n;
    }

    // The head (up to its blank line), then exactly Content-Length bytes of body.
    std::string head, body;
    bool headDone = false;
    long long length = 0;
    char buffer[4096];
    for (;;) {
        const int n = win::recv(sock.s, buffer, sizeof buffer - 1, 0);
        if (n < 0) return 0;
        if (n == 0) return 0;  // closed before the whole body: nothing is kept
        if (!headDone) {
            head.append(buffer, static_cast<size_t>(n));
            const size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (head.size() > 65536) return 0;  // no head end in sight
                continue;
            }
            headDone = true;
            body = head.substr(end + 4);
            head.resize(end + 4);
            if (head.find(" 200 OK") == std::string::npos) return 0;
            const size_t at = head.find("Content-Length: ");
            length = at == std::string::npos ? 0 : std::strtoll(head.c_str() + at + 16, nullptr, 10);
            if (length <= 0 || length > kMaxBody) return 0;
        } else {
            body.append(buffer, static_cast<size_t>(n));
        }
        if (static_cast<long long>(body.size()) >= length) break;
    }
    body.resize(static_cast<size_t>(length));
    if (validate) {
        TempFile temp;
        if (!temp.made || !temp.Write(body)) return 0;
        // The server answered: it is the news server even when the list it gives is not one
        // to keep (a host reached by name is never in a list of addresses); the list stays.
        if (!CheckWebNewsList(temp.path, host)) return 1;
    }
    return plat::AtomicWriteFile(target, body) ? 1 : 0;
}

bool CheckWebNewsList(const char* fileName, const char* host) {
    if (!fileName || !*fileName || !host) return false;
    std::string path = fileName;
    if (path.find('\\') == std::string::npos && path.find('/') == std::string::npos) {
        char dir[win::MAX_PATH] = {};
        const win::DWORD n = win::GetCurrentDirectoryA(sizeof dir, dir);
        if (n == 0 || n >= sizeof dir) return false;
        path = std::string(dir) + "\\" + fileName;
    }
    win::HANDLE h = win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win::INVALID_HANDLE_VALUE) return false;
    std::string text;
    char buffer[4096];
    win::DWORD got = 0;
    while (text.size() <= (1u << 20) && win::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    win::CloseHandle(h);
    if (text.size() <= 9) return false;
    std::vector<win::u_long> addresses;
    for (int group = 1; group <= 2; ++group) {
        char section[16];
        std::snprintf(section, sizeof section, "[Group%d]", group);
        if (text.find(section) == std::string::npos) continue;
        std::snprintf(section, sizeof section, "Group%d", group);
        const std::vector<std::string> values = WebNewsListValues(section, path.c_str(), 100);
        if (values.empty()) return false;  // a present group without s1
        for (const std::string& value : values) {
            if (!IsDottedAddress(value.c_str())) return false;
            addresses.push_back(win::inet_addr(value.c_str()));
        }
    }
    const win::u_long self = win::inet_addr(host);
    if (self == win::INADDR_NONE) return false;
    for (win::u_long a : addresses)
        if (a == self) return true;
    return false;
}

void DownloadWebNewsList() {
    PrepareServerAllowList();  // the list file may be new since the login
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    cfg->WriteString(kSettingIni, "News", "URL", "");
    const int group = cfg->GetInt(kServerIni, "Server", "ISP", 1);
    const std::vector<std::string> first = GroupHosts(group);
    if (first.empty()) return;
    std::srand(static_cast<unsigned>(win::GetTickCount()));
    if (TryGroup(first)) return;
    const std::vector<std::string> other = GroupHosts(group == 1 ? 2 : 1);
    if (!other.empty()) TryGroup(other);
}

unsigned WebNewsThread(void*) {
    DownloadWebNewsList();
    return 0;
}

std::string NewsBaseAddress() {
    std::string base = ConfigureMgr::GetInstance()->GetString(kSettingIni, "News", "URL", "");
    if (base.size() > 255) base.resize(GbkCutLength(base, 255));
    if (base.empty()) return base;
    if (!StartsWithNoCase(base, "http:")) base = "http://" + base;
    return base;
}
