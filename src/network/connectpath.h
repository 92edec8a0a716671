// Connection paths shared by the quote/info client and the push client: a direct connect,
// the "ZevorUde" relay, or a SOCKS5, SOCKS4 or HTTP CONNECT proxy (Server.ini).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "public/esock.h"
#include "win/winapi.h"

// Where and how to connect, as read from Server.ini [ProxyServer] and [Server].
struct ConnectSettings {
    bool relay = false;           // [ProxyServer] ZevorUde
    std::string relayHost;        // [Server] GC
    uint16_t relayPort = 443;     // [Server] GCPort
    int proxyKind = 0;            // [ProxyServer] UseProxy: 0 none, 1 SOCKS5, 2 SOCKS4, else HTTP
    std::string proxyHost;        // [ProxyServer] Address
    uint16_t proxyPort = 0;       // [ProxyServer] Port
    std::string proxyUser;        // [ProxyServer] UserName (at most 31 characters)
    std::string proxyPassword;    // [ProxyServer] Password, clear (at most 31 characters)
    bool certUser = false;        // [ProxyServer] CertUser
};

// Longest proxy user name and password.
constexpr size_t kMaxProxyCredential = 31;
// Longest host name used.
constexpr size_t kMaxHostName = 253;

// Reads the settings from Server.ini through the configuration store.
ConnectSettings ReadConnectSettings();

// The one reader and writer of [ProxyServer] Password. The value is stored in the saved
// form; an older plain value is still read. Both cut the password to 31 characters.
std::string ReadProxyPassword();
void WriteProxyPassword(const char* password);

// How the two clients differ: the result of a failed direct connection, and whether the
// IPv4 address reached directly is handed back.
struct ConnectFlavor {
    int directFailure;
    bool reportAddress;
};
constexpr ConnectFlavor kQuoteClientFlavor{2, true};
constexpr ConnectFlavor kPushClientFlavor{1, false};

// Results of ConnectByPaths.
enum ConnectResult : int {
    kConnectOk = 0,
    kConnectFailed = 2,          // relay exchange failed, proxy refused the target
    kProxyUnreachable = 3,       // proxy unreachable or its exchange cut short
    kConnectAuthFailed = 4,      // relay or proxy authentication
};

// Connects the (already created) socket to host:port by the configured path. `scratch` is
// the client's receive buffer, used for the exchanges and left empty (*scratchLength 0).
// Every failure but a failed direct connection writes its text into `error` (GBK). Every
// failure closes the socket, except a failed direct connection and the two relay answer
// failures, which leave the closing to the caller.
int ConnectByPaths(ESock& sock, const char* host, uint16_t port, const ConnectSettings& settings,
                   const ConnectFlavor& flavor, char* scratch, size_t scratchSize,
                   int* scratchLength, std::string& error, win::u_long* outAddress = nullptr);

// Four decimal parts 0..255 (one to three digits each) separated by dots, nothing else; the
// bytes in network order into out.
bool ParseDottedIPv4(const std::string& host, uint8_t out[4]);

// Standard base64 (RFC 4648 alphabet, '=' pad) on one line.
std::string EncodeBase64(const std::string& text);
