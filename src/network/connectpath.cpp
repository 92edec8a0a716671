/*
 * Brings a socket to the point where the server's own protocol can start: directly or through a
 * SOCKS5, SOCKS4 or HTTP proxy, with a relay handshake on top when one is configured.
 * ReadConnectSettings collects the choices, and ConnectByPaths picks the address to reach and runs
 * the layers in order over the one socket. Each layer must read exactly its own answer, since the
 * next byte already belongs to the layer above. Results are 0 for success, 2 for refused or
 * failed, 3 for an unreachable proxy and 4 for failed authentication; a failed direct connect
 * returns the caller's own code.
 */
#include "network/connectpath.h"

#include <cctype>
#include <cstring>

#include "public/configure.h"
#include "public/savedtext.h"

namespace {


// The target named here is fixed, so the relay is not told which server the caller wanted.
constexpr const char* kRelayRequest =
    "CONNECT 127.0.0.1:80 HTTP/1.0\r\nUser-Agent: Zorq/1.0\r\n\r\n";
constexpr const char* kRelaySendFailed = "发送数据失败，无法通过绿色通道中转。";
constexpr const char* kRelayRecvFailed = "接收数据失败，无法通过绿色通道中转。";
constexpr const char* kRelayAuthFailed = "认证失败，无法通过绿色通道中转。";
constexpr const char* kProxyUnreachable = "无法连接代理服务器。";
constexpr const char* kProxyAuthFailed = "代理服务器认证失败。";
constexpr const char* kProxyNeedsAuth = "代理服务器需要身份验证。";
constexpr const char* kSocks4NoNames = "SOCKS4 代理不支持域名。";
constexpr const char* kProxyRefused = "通过代理连接服务器失败。";

// Largest HTTP proxy answer looked at.
constexpr size_t kMaxHttpAnswer = 8201;

// The limit counts bytes. The SOCKS5 fields rely on it, as their lengths travel in a single byte.
std::string Clip(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// Out of range gives 0 instead of wrapping (70000 would become 4464), and a relay port of 0
// switches the relay off in ConnectByPaths.
uint16_t ClipPort(int32_t value) {
    return (value < 0 || value > 65535) ? 0 : static_cast<uint16_t>(value);
}

// A partly accepted send counts as a failure; the remainder is not sent again.
bool SendAll(ESock& sock, const char* data, size_t length) {
    return sock.Send(data, static_cast<int>(length), 0) == static_cast<int>(length);
}

// Receives exactly `want` bytes into buffer; returns how many came before a close or error.
size_t RecvExact(ESock& sock, char* buffer, size_t want) {
    size_t got = 0;
    while (got < want) {
        // The stream may deliver an answer in pieces, so each call asks only for what is still
        // missing.
        int n = sock.Recv(buffer + got, static_cast<int>(want - got), 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

// Common exit of the proxy steps: a dialogue broken off halfway cannot be resumed, so the socket
// is closed before the result goes up.
int Fail(ESock& sock, std::string& error, const char* text, int result) {
    sock.Close();
    error = text;
    return result;
}

int Socks5(ESock& sock, const std::string& host, uint16_t port, const ConnectSettings& s,
           char* buf, std::string& error) {
    const bool cert = s.certUser;
    // Version 5 and a single offered method: 2 for user name and password, 0 for none.
    const char greeting[3] = {5, 1, static_cast<char>(cert ? 2 : 0)};
    if (!SendAll(sock, greeting, 3)) return Fail(sock, error, kProxyUnreachable, 3);
    // 0xFF, no acceptable method, fails here just like a short answer. A proxy that picks 0
    // although 2 was offered is accepted and the login is skipped.
    if (RecvExact(sock, buf, 2) < 2 || buf[0] != 5 || (buf[1] != 0 && buf[1] != 2))
        return Fail(sock, error, kProxyAuthFailed, 4);
    if (buf[1] == 2) {
        // The proxy insists on a login that was not offered, so the user is told that credentials
        // are needed, not that they were wrong.
        if (!cert) return Fail(sock, error, kProxyNeedsAuth, 4);
        const std::string user = Clip(s.proxyUser, kMaxProxyCredential);
        const std::string pass = Clip(s.proxyPassword, kMaxProxyCredential);
        std::string auth;
        // The login has its own version number, 1, which the answer repeats. User "bob" with
        // password "pw" makes 8 bytes: 1, 3, "bob", 2, "pw".
        auth += '\x01';
        auth += static_cast<char>(user.size());
        auth += user;
        auth += static_cast<char>(pass.size());
        auth += pass;
        if (!SendAll(sock, auth.data(), auth.size())) return Fail(sock, error, kProxyUnreachable, 3);
        if (RecvExact(sock, buf, 2) < 2 || buf[0] != 1 || buf[1] != 0)
            return Fail(sock, error, kProxyAuthFailed, 4);
    }
    // The explicit length is needed because the third byte is a NUL, at which a plain string
    // constructor would stop.
    std::string request("\x05\x01\x00", 3);
    uint8_t ip[4];
    if (ParseDottedIPv4(host, ip)) {
        request += '\x01';
        request.append(reinterpret_cast<const char*>(ip), 4);
    } else {
        // A name goes out unresolved, so the proxy looks it up and it need not be known on this
        // machine.
        const std::string name = Clip(host, 255);
        request += '\x03';
        request += static_cast<char>(name.size());
        request += name;
    }
    // High byte first: port 443 is sent as 01 BB.
    request += static_cast<char>(port >> 8);
    request += static_cast<char>(port & 0xFF);
    if (!SendAll(sock, request.data(), request.size())) return Fail(sock, error, kProxyUnreachable, 3);
    // The answer: a 4-byte head, the bound address by its type, then 2 port bytes. Reading
    // it whole keeps its tail out of the first reply of the server.
    if (RecvExact(sock, buf, 4) < 4 || buf[1] != 0) return Fail(sock, error, kProxyRefused, 2);
    size_t rest = 0;
    switch (static_cast<uint8_t>(buf[3])) {
        case 1: rest = 4 + 2; break;
        case 4: rest = 16 + 2; break;
        case 3:
            if (RecvExact(sock, buf + 4, 1) < 1) return Fail(sock, error, kProxyRefused, 2);
            // The cast keeps name lengths above 127 positive. A 10-byte name leaves 12 bytes to
            // read, the port included.
            rest = static_cast<uint8_t>(buf[4]) + 2u;
            break;
        default: return Fail(sock, error, kProxyRefused, 2);
    }
    // The content is not used, but buf must have room for it: up to 5 + 255 + 2 = 262 bytes.
    if (RecvExact(sock, buf + 5, rest) < rest) return Fail(sock, error, kProxyRefused, 2);
    return 0;
}

int Socks4(ESock& sock, const std::string& host, uint16_t port, char* buf, std::string& error) {
    uint8_t ip[4];
    // The request has only a 4-byte address field, so a name is turned down before anything is
    // sent to the proxy.
    if (!ParseDottedIPv4(host, ip)) return Fail(sock, error, kSocks4NoNames, 2);
    // Version 4, command connect, port, address, and a final 0 that ends an empty user id.
    const char request[9] = {4, 1, static_cast<char>(port >> 8), static_cast<char>(port & 0xFF),
                             static_cast<char>(ip[0]), static_cast<char>(ip[1]),
                             static_cast<char>(ip[2]), static_cast<char>(ip[3]), 0};
    if (!SendAll(sock, request, 9)) return Fail(sock, error, kProxyUnreachable, 3);
    // 90 in the second byte means granted; any other code is a refusal.
    if (RecvExact(sock, buf, 8) < 8 || static_cast<uint8_t>(buf[1]) != 90)
        return Fail(sock, error, kProxyRefused, 2);
    return 0;
}

int HttpConnect(ESock& sock, const std::string& host, uint16_t port, const ConnectSettings& s,
                char* buf, size_t bufSize, std::string& error) {
    std::string request = "CONNECT " + host + ":" + std::to_string(port) + " HTTP/1.0\r\n";
    // Credentials go with the first request because a 407 answer ends the attempt; there is no
    // second try.
    if (s.certUser) {
        request += "Proxy-Authorization:Basic " +
                   EncodeBase64(Clip(s.proxyUser, kMaxProxyCredential) + ":" +
                                Clip(s.proxyPassword, kMaxProxyCredential)) +
                   "\r\n";
    }
    request += "\r\n";
    if (!SendAll(sock, request.data(), request.size())) return Fail(sock, error, kProxyUnreachable, 3);
    // Read the answer head one byte at a time so that nothing behind its blank line (the
    // server's first bytes) is taken from the socket.
    const size_t limit = bufSize - 1 < kMaxHttpAnswer ? bufSize - 1 : kMaxHttpAnswer;
    size_t held = 0;
    bool ended = false;
    while (held < limit) {
        if (sock.Recv(buf + held, 1, 0) != 1) break;
        ++held;
        if (held >= 4 && std::memcmp(buf + held - 4, "\r\n\r\n", 4) == 0) {
            ended = true;
            break;
        }
    }
    // 12 is the length of "HTTP/1.0 200". A head cut off by a close or longer than the limit
    // counts as an unreachable proxy.
    if (held < 12 || !ended) return Fail(sock, error, kProxyUnreachable, 3);
    buf[held] = 0;
    // Upper case lets the searches below match whatever case the proxy writes "HTTP" in.
    for (size_t i = 0; i < held; ++i) buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[i])));
    const std::string answer(buf, held);
    if (answer.find("HTTP/1.0 407") != std::string::npos || answer.find("HTTP/1.1 407") != std::string::npos)
        return Fail(sock, error, s.certUser ? kProxyAuthFailed : kProxyNeedsAuth, 4);
    if (answer.find("HTTP/1.0 200") != std::string::npos || answer.find("HTTP/1.1 200") != std::string::npos)
        return 0;
    return Fail(sock, error, kProxyRefused, 2);
}

int ConnectThroughProxy(ESock& sock, const std::string& host, uint16_t port,
                        const ConnectSettings& s, char* buf, size_t bufSize, std::string& error) {
    // The socket connects to the proxy itself; the wanted host and port travel only inside the
    // request that follows. Any kind other than 1 and 2 is treated as HTTP.
    if (!sock.Connect(Clip(s.proxyHost, kMaxHostName).c_str(), s.proxyPort))
        return Fail(sock, error, kProxyUnreachable, 3);
    if (s.proxyKind == 1) return Socks5(sock, host, port, s, buf, error);
    if (s.proxyKind == 2) return Socks4(sock, host, port, buf, error);
    return HttpConnect(sock, host, port, s, buf, bufSize, error);
}

// The relay exchange over the open socket. The answer head is read one byte at a time, so
// nothing after its blank line is consumed.
int RelayHandshake(ESock& sock, char* buf, size_t bufSize, int* held, std::string& error) {
    const size_t requestLength = std::strlen(kRelayRequest);
    // Only a failed send closes the socket here. The later failures return with it open and leave
    // closing to the caller.
    if (!SendAll(sock, kRelayRequest, requestLength)) return Fail(sock, error, kRelaySendFailed, 2);
    size_t n = 0;
    while (true) {
        if (n >= bufSize) {  // no end within the buffer
            *held = 0;
            error = kRelayRecvFailed;
            return 2;
        }
        if (sock.Recv(buf + n, 1, 0) <= 0) {
            *held = 0;
            error = kRelayRecvFailed;
            return 2;
        }
        ++n;
        *held = static_cast<int>(n);
        // Tested once, as soon as the 13 bytes of the status are there, so a refusal is known
        // without waiting for the rest. An HTTP/1.1 answer is refused too.
        if (n == 13 && std::memcmp(buf, "HTTP/1.0 200 ", 13) != 0) {
            *held = 0;
            error = kRelayAuthFailed;
            return 4;
        }
        if (n >= 13 && std::memcmp(buf + n - 4, "\r\n\r\n", 4) == 0) {
            *held = 0;
            return 0;
        }
    }
}

}  // namespace

// Strict form, without blanks, missing parts or trailing text. On false, out may already hold some
// of the parts.
bool ParseDottedIPv4(const std::string& host, uint8_t out[4]) {
    int part = 0;
    size_t i = 0;
    for (; part < 4; ++part) {
        if (i >= host.size() || !std::isdigit(static_cast<unsigned char>(host[i]))) return false;
        int value = 0;
        size_t digits = 0;
        while (i < host.size() && std::isdigit(static_cast<unsigned char>(host[i]))) {
            value = value * 10 + (host[i] - '0');
            // Checked after each digit, so value cannot grow past 2559 before it is rejected.
            // "256" fails on its value and "0001" on its length, while "010" is read as decimal
            // 10.
            if (++digits > 3 || value > 255) return false;
            ++i;
        }
        out[part] = static_cast<uint8_t>(value);
        if (part < 3) {
            if (i >= host.size() || host[i] != '.') return false;
            ++i;
        }
    }
    // "1.2.3.4.5" stops at index 7 of 9 and is rejected.
    return i == host.size();
}

std::string ReadProxyPassword() {
    const std::string stored =
        ConfigureMgr::GetInstance()->GetString(kServerIni, "ProxyServer", "Password", "");
    if (stored.empty()) return stored;
    // The saved form is 64 upper-case hex digits; a password of at most 31 characters can
    // never look like it, so anything else is an older plain value.
    bool saved = stored.size() == 64;
    // One other character, a lower-case hex digit included, makes the whole text a plain password.
    for (char c : stored) saved = saved && (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    if (!saved) return Clip(stored, kMaxProxyCredential);
    char clear[kMaxProxyCredential + 1] = {};
    // Text that looks saved but cannot be decrypted gives an empty password, not the hex digits.
    if (!DecryptSavedTextN(stored.c_str(), clear, sizeof(clear))) return std::string();
    std::string result(clear);
    std::memset(clear, 0, sizeof(clear));
    return result;
}

void WriteProxyPassword(const char* password) {
    // Null counts as empty. Cutting before encryption keeps the text within the buffer
    // ReadProxyPassword decrypts into.
    const std::string clear = Clip(password ? password : "", kMaxProxyCredential);
    // An empty password is stored as empty text, which the reader returns without decrypting.
    const std::string saved = clear.empty() ? std::string() : EncryptSavedText(clear.c_str());
    ConfigureMgr::GetInstance()->WriteString(kServerIni, "ProxyServer", "Password", saved.c_str());
}

ConnectSettings ReadConnectSettings() {
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    ConnectSettings s;
    s.relay = cfg->GetInt(kServerIni, "ProxyServer", "ZevorUde", 0) != 0;
    // Relay and proxy are independent and may both be on. The settings of one that is off are not
    // read.
    if (s.relay) {
        s.relayHost = Clip(cfg->GetString(kServerIni, "Server", "GC", ""), kMaxHostName);
        s.relayPort = ClipPort(cfg->GetInt(kServerIni, "Server", "GCPort", 443));
    }
    s.proxyKind = cfg->GetInt(kServerIni, "ProxyServer", "UseProxy", 0);
    if (s.proxyKind != 0) {
        s.proxyHost = Clip(cfg->GetString(kServerIni, "ProxyServer", "Address", ""), kMaxHostName);
        s.proxyPort = ClipPort(cfg->GetInt(kServerIni, "ProxyServer", "Port", 0));
        s.proxyUser = Clip(cfg->GetString(kServerIni, "ProxyServer", "UserName", ""), kMaxProxyCredential);
        s.proxyPassword = ReadProxyPassword();
        s.certUser = cfg->GetInt(kServerIni, "ProxyServer", "CertUser", 0) != 0;
    }
    return s;
}

int ConnectByPaths(ESock& sock, const char* host, uint16_t port, const ConnectSettings& settings,
                   const ConnectFlavor& flavor, char* scratch, size_t scratchSize,
                   int* scratchLength, std::string& error, win::u_long* outAddress) {
    // A relay without a host or port is passed over and the server is reached without it.
    // Otherwise the relay takes the server's place as target, also for a proxy, and the caller's
    // host and port are not used.
    const bool viaRelay = settings.relay && !settings.relayHost.empty() && settings.relayPort != 0;
    const std::string target = viaRelay ? settings.relayHost : Clip(host ? host : "", kMaxHostName);
    const uint16_t targetPort = viaRelay ? settings.relayPort : port;
    *scratchLength = 0;
    int result;
    if (settings.proxyKind != 0) {
        result = ConnectThroughProxy(sock, target, targetPort, settings, scratch, scratchSize, error);
    } else {
        win::u_long address = 0;
        const bool ok = sock.Connect(target.c_str(), targetPort, flavor.reportAddress ? &address : nullptr) != 0;
        // Written only after a direct connect; with a proxy or on failure the caller's value
        // stays, so it should be set beforehand. With a relay it is the relay's address.
        if (ok && flavor.reportAddress && outAddress) *outAddress = address;
        result = ok ? 0 : flavor.directFailure;
    }
    // The handshake runs through whatever was opened above, a proxy tunnel included.
    if (result == 0 && viaRelay) result = RelayHandshake(sock, scratch, scratchSize, scratchLength, error);
    return result;
}

std::string EncodeBase64(const std::string& text) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Four characters for each started group of three bytes: 4 bytes reserve (4 + 2) / 3 * 4 = 8.
    out.reserve((text.size() + 2) / 3 * 4);
    size_t i = 0;
    // Adding to i instead of subtracting from the size keeps texts shorter than two bytes from
    // wrapping around. "Man" gives "TWFu".
    for (; i + 2 < text.size(); i += 3) {
        const uint32_t v = (static_cast<uint8_t>(text[i]) << 16) | (static_cast<uint8_t>(text[i + 1]) << 8) |
                           static_cast<uint8_t>(text[i + 2]);
        for (int k = 3; k >= 0; --k) out += alphabet[(v >> (6 * k)) & 63];
    }
    const size_t left = text.size() - i;
    if (left > 0) {
        // The missing bytes count as zero and "=" fills the group: "M" gives "TQ==" and "Ma" gives
        // "TWE=".
        uint32_t v = static_cast<uint8_t>(text[i]) << 16;
        if (left == 2) v |= static_cast<uint8_t>(text[i + 1]) << 8;
        out += alphabet[v >> 18];
        out += alphabet[(v >> 12) & 63];
        out += left == 2 ? alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}
