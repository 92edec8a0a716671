#include "network/connect_login.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "network/connectpath.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/protocol.h"
#include "network/serverallow.h"
#include "plat/shell_launcher.h"
#include "public/configure.h"
#include "public/utildata.h"
#include "win/fileapi.h"
#include "win/kernel.h"
#include "win/winsock.h"

const char kNetInitFailedText[] = "网络初始化失败。";

namespace {

constexpr size_t kMaxAddress = 253;
constexpr size_t kMaxDirectIp = 63;

std::mutex g_commandLineLock;
bool g_commandLineSet = false;
std::string g_commandLine;

std::string Cut(std::string text, size_t max) {
    if (text.size() > max) text.resize(max);
    return text;
}

void Post(win::HWND window, win::UINT message, win::WPARAM wParam) {
    if (window) win::PostMessageA(window, message, wParam, 0);
}

uint16_t ConfiguredPort() {
    const int32_t port = ConfigureMgr::GetInstance()->GetInt(kServerIni, "Server", "Port", kDefaultInfoPort);
    return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : kDefaultInfoPort;
}

// Closes the socket and makes a new one: 0, or the result to give up with: 1 when the
// socket cannot be made (text set), 2 when another thread aborted the login (the text of the
// step that failed stays).
int Recreate(TNormalClnt& client) {
    client.Close();
    if (client.loginAborted()) return 2;
    if (client.Create()) {
        // An abort that came while the socket was being made closes the new one too.
        if (!client.loginAborted()) return 0;
        client.Close();
        return 2;
    }
    client.SetErrorText(kNetInitFailedText);
    client.Close();
    return 1;
}

// The new socket of a retry connected to host and logged in with `protocol`: the login
// result, or the connection's failure (the socket then closed).
int ConnectAgainAndLogin(TNormalClnt& client, win::HWND loginWindow, LoginSession& session, const char* host,
                         int protocol) {
    Post(loginWindow, UM_LOGIN_HANDSHAKE, 0);
    const int connected = client.ConnectServer(host, ConfiguredPort());
    if (connected != 0) {
        client.Close();
        return connected;
    }
    client.ResetRequestQueue();
    return client.Login(session, protocol);
}

std::vector<std::string> CommandLineArgs() {
    std::string line;
    {
        std::lock_guard<std::mutex> lock(g_commandLineLock);
        if (g_commandLineSet) line = g_commandLine;
    }
    if (line.empty()) {
        const char* own = win::GetCommandLineA();
        line = own ? own : "";
    }
    return plat::SplitCommandLine(line);
}

// Server.ini [Server] DirectIP and dsAddr after an accepted login.
void CacheAddresses(const std::string& address) {
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    const std::string directIp = config->GetString(kServerIni, "Server", "DirectIP", "");
    if (IsDottedIPv4(address.c_str())) {
        if (directIp != address) config->WriteString(kServerIni, "Server", "DirectIP", "");
        config->WriteString(kServerIni, "Server", "dsAddr", address.c_str());
        return;
    }
    const win::hostent* host = win::gethostbyname(address.c_str());
    if (host && host->h_addr_list && host->h_addr_list[0]) {
        uint32_t networkOrder = 0;
        std::memcpy(&networkOrder, host->h_addr_list[0], sizeof(networkOrder));
        const std::string resolved = DottedAddress(networkOrder);
        config->WriteString(kServerIni, "Server", "DirectIP", resolved.c_str());
        config->WriteString(kServerIni, "Server", "dsAddr", resolved.c_str());
        return;
    }
    // Not resolvable here (a name only the proxy knows): the push client uses the name too.
    if (!directIp.empty()) config->WriteString(kServerIni, "Server", "DirectIP", "");
    config->WriteString(kServerIni, "Server", "dsAddr", address.c_str());
}

void FillServerTime(TNormalClnt& client) {
    win::SYSTEMTIME& t = client.serverTime;
    const PACKED_DATETIME stamp = ServerBaseTime;
    t.wYear = static_cast<win::WORD>(stamp.year);
    t.wMonth = static_cast<win::WORD>(stamp.month);
    t.wDay = static_cast<win::WORD>(stamp.day);
    t.wHour = static_cast<win::WORD>(stamp.hour);
    t.wMinute = static_cast<win::WORD>(stamp.minute);
    t.wSecond = 0;
}

}  // namespace

bool IsDottedIPv4(const char* text) {
    uint8_t bytes[4];
    return text && ParseDottedIPv4(text, bytes);
}

std::string CommandLineServer(const std::vector<std::string>& args) {
    if (args.size() < 3) return std::string();
    if (args[1].compare(0, 2, "/d") != 0 || args[2] == "0") return std::string();
    return Cut(args[2], kMaxAddress);
}

std::string LoginCommandLineServer() { return CommandLineServer(CommandLineArgs()); }

void SetLoginCommandLine(const char* commandLine) {
    std::lock_guard<std::mutex> lock(g_commandLineLock);
    g_commandLineSet = commandLine != nullptr;
    g_commandLine = commandLine ? commandLine : "";
}

int LoginWithRetries(TNormalClnt& client, win::HWND loginWindow, LoginSession& session, const char* host) {
    client.ResetRequestQueue();
    int protocol = 0;  // as Server.ini says
    int result = client.Login(session, protocol);
    if (result == kLoginNoReplyDigest) {
        // No falling back to the older form: it carries the password in clear, and anyone who
        // can break one reply would learn it. The older form is used only when the settings
        // ask for it (Server.ini [Server] Protocol=1); another server may answer this one.
        // (A login closed from another thread keeps the text of the step that failed.)
        if (!client.loginAborted()) client.SetErrorText(kLoginTextNoDigestReply);
        return kLoginFailed;
    }
    for (int redirects = 0; result == kLoginRedirected && redirects < kMaxLoginRedirects; ++redirects) {
        const std::string target = DottedAddress(session.serverAddress);
        // The server we logged in to names the next one: it may be reached too.
        AdmitServerAddress(session.serverAddress);
        if (const int failed = Recreate(client)) return failed;
        result = ConnectAgainAndLogin(client, loginWindow, session, target.c_str(), protocol);
    }
    return result;
}

void TNormalClnt::AbortLogin() {
    loginAborted_.store(true);
    Close();
}

int LoginToServer(TNormalClnt& client, win::HWND loginWindow, LoginSession* keep) {
    if (client.loginAborted()) return 2;
    // The configured servers as they stand now (a fail-over has just chosen the next one).
    PrepareServerAllowList();
    if (!client.Create()) {
        client.SetErrorText(kNetInitFailedText);
        client.Close();
        return 1;
    }
    if (client.loginAborted()) {
        client.Close();
        return 2;
    }
    ConfigureMgr* config = ConfigureMgr::GetInstance();
    std::string address = Cut(config->GetString(kServerIni, "Server", "Address", ""), kMaxAddress);
    const uint16_t port = ConfiguredPort();
    Post(loginWindow, UM_LOGIN_TRYING, 0);
    const std::string fromCommandLine = CommandLineServer(CommandLineArgs());
    if (!fromCommandLine.empty()) address = fromCommandLine;

    LoginSession session;
    std::memset(&session, 0, sizeof(session));
    win::u_long reached = 0;
    int result = client.ConnectServer(address.c_str(), port, &reached);
    session.serverAddress = static_cast<uint32_t>(reached);
    if (result == 0) {
        result = LoginWithRetries(client, loginWindow, session, address.c_str());
    } else if (result == 2) {
        const std::string directIp = Cut(config->GetString(kServerIni, "Server", "DirectIP", ""), kMaxDirectIp);
        if (!directIp.empty() && directIp != address && !IsDottedIPv4(address.c_str())) {
            Post(loginWindow, UM_LOGIN_TRYING, 1);
            if (const int failed = Recreate(client)) return failed;
            reached = 0;
            result = client.ConnectServer(directIp.c_str(), port, &reached);
            if (result != 0) {
                client.Close();
                return result;
            }
            session.serverAddress = static_cast<uint32_t>(reached);
            address = directIp;
            result = LoginWithRetries(client, loginWindow, session, address.c_str());
        }
    }
    if (result == kLoginRedirected) result = 2;
    if (result != 0) {
        client.Close();
        return result;
    }

    if (keep) {
        *keep = session;
    } else {
        PublishLoginSession(session);
    }
    WriteLoginSessionFile(session);  // a file that cannot be written is skipped
    CacheAddresses(address);
    FillServerTime(client);
    return 0;
}
