// Connect and log in: takes a freshly constructed quote/info client to a logged-in session.
// It creates the socket, chooses the server (Server.ini [Server] Address and Port, or the
// "/d" address of the command line), connects by the configured path, logs in following at
// most three redirects, falls back to the cached DirectIP when a named server cannot be
// reached, and after an accepted login publishes the session and caches the addresses.
// Runs synchronously on the login or re-login thread; progress goes to the login window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/base.h"
#include "win/user.h"

class TNormalClnt;
struct LoginSession;

// Progress messages to the login window (lParam 0): trying to connect (wParam 0 the
// configured server, 1 the cached DirectIP), and handshaking after a reconnect or redirect.
constexpr win::UINT UM_LOGIN_TRYING = win::WM_USER + 1704;
constexpr win::UINT UM_LOGIN_HANDSHAKE = win::WM_USER + 1705;

constexpr uint16_t kDefaultInfoPort = 13792;
constexpr int kMaxLoginRedirects = 3;
// "网络初始化失败。"
extern const char kNetInitFailedText[];

// 0 logged in; 1 the socket could not be created; 2 connection failed or the server kept
// redirecting; 3 proxy unreachable; 4 relay/proxy authentication failed or login refused
// with 3, 4 or 7; 7 refused with 1, 5, 6, 11 or 12; other results as the login gives them.
// On every non-zero result the socket is closed and the client's error text says why.
// An accepted login is published (the process-wide rights tables and session number), or,
// with `keep`, only copied there for the main thread to publish (the re-login).
int LoginToServer(TNormalClnt& client, win::HWND loginWindow, LoginSession* keep = nullptr);

// Logs in on the connected client: after a protocol-2 login got no reply, one reconnect and
// a login in protocol 1 for the rest of this call (Server.ini keeps its Protocol; a warning
// is logged once per run); then at most three redirects. The login result, or the
// connection result when a reconnect failed.
int LoginWithRetries(TNormalClnt& client, win::HWND loginWindow, LoginSession& session,
                     const char* host);

// True for a dotted IPv4 address "a.b.c.d" (four decimal parts of 0 to 255).
bool IsDottedIPv4(const char* text);

// The server address the command line names: with at least two arguments after the
// program, the first beginning with "/d" and the second not "0", the second (cut to 253
// characters); otherwise empty. args[0] is the program.
std::string CommandLineServer(const std::vector<std::string>& args);
// The server the login's command line names ("/d"), or empty.
std::string LoginCommandLineServer();
// The command line LoginToServer looks at; null (the default) = the program's own.
void SetLoginCommandLine(const char* commandLine);

