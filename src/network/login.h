// The quote-server login: the login record (LoginSession, kept as ..\cfg\dsinfo.dat), the
// result codes of TNormalClnt::Login, the reply parse, and the process-wide rights tables
// and session values that an accepted login publishes.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// One entry of the market right table: bit b of the mask (0x80000000 >> b) grants category b.
struct MarketRight {
    uint16_t marketId;
    uint32_t mask;
};
static_assert(sizeof(MarketRight) == 6);

// The login record, 1,970 bytes, written whole to ..\cfg\dsinfo.dat.
struct LoginSession {
    uint32_t value1;
    MarketRight marketRights[256];
    uint8_t rights[16];        // right n (1-128): bit 0x80 >> ((n-1) % 8) of byte (n-1) / 8
    uint32_t block3[50];
    uint16_t block4[50];
    uint8_t block5[100];
    uint32_t serverAddress;    // IPv4, network byte order: the server reached or the redirect
    uint32_t sessionNumber;
    uint16_t value2;
    uint32_t value3;           // a date, yyyymmdd
};
#pragma pack(pop)
static_assert(sizeof(LoginSession) == 1970);
static_assert(offsetof(LoginSession, marketRights) == 4 && offsetof(LoginSession, rights) == 1540);
static_assert(offsetof(LoginSession, block3) == 1556 && offsetof(LoginSession, block4) == 1756);
static_assert(offsetof(LoginSession, block5) == 1856 && offsetof(LoginSession, serverAddress) == 1956);
static_assert(offsetof(LoginSession, sessionNumber) == 1960 && offsetof(LoginSession, value2) == 1964);
static_assert(offsetof(LoginSession, value3) == 1966);

constexpr const char* kLoginSessionFile = "..\\cfg\\dsinfo.dat";

// Results of TNormalClnt::Login.
enum LoginResult : int {
    kLoginOk = 0,
    kLoginFailed = 2,          // not sent, unreadable reply, unknown code or refusal
    kLoginRefusedStop = 4,     // refusal 3, 4 or 7: do not try another server
    kLoginRedirected = 5,      // session.serverAddress holds the server to log in at
    kLoginRefusedNext = 7,     // refusal 1, 5, 6, 11 or 12: another server may accept
    kLoginNoReplyDigest = 8,   // protocol 2 got no reply: the caller may retry in protocol 1
};

// Texts the login leaves in the client.
extern const char kLoginTextNetwork[];      // "网络连接发生错误。"
extern const char kLoginTextSendFailed[];   // "发送登录请求失败。"
extern const char kLoginTextNoReply[];      // "接收登录请求回应失败。"
extern const char kLoginTextUnknown[];      // "未知错误"
// A server that did not answer the protocol-2 login: the login fails (result 2) rather than
// send the password in clear ("行情服务器未回应加密登录，为保护密码未改用明文登录。").
extern const char kLoginTextNoDigestReply[];

// The result of a refusal code (reply code 2).
int LoginResultOfRefusal(int refusalCode);

// Turns a login reply into a result. Refusal: the server's text (at most 255 bytes, within
// the body) goes to errorText. Acceptance: the session values and the optional blocks are
// copied into `session` only when every block's count and count x size fit the body; a
// block that does not fit (or a body too short for its fields) fails the login with
// result 2 and "未知错误", leaving `session` as it was. Redirect: session.serverAddress.
int ParseLoginReply(uint8_t code, const uint8_t* body, int length, LoginSession& session,
                    char* errorText, size_t errorSize);

// Builds the login body for protocol 1 (46 bytes) or 2 (114 bytes) from the configuration:
// the service account when the account library is loaded in the process, else the
// PrivateCloud identity, else [UserInfo] fix + [Server] UserName with [Server] SafePwd.
// Returns the length, or -1 when the capacity is too small.
int BuildLoginBody(int protocol, uint8_t* body, size_t capacity);

// The program's version number (major x 10,000,000 + minor x 10,000 + build), set by the
// program entry from the version resource and sent in the login.
extern int32_t ProgramVersion;

// Where the login gets a network address when [Identity] MACAddr is empty: the server
// manager's SMI_GetMacAddress (buffer, size 20) once it is bound; 0 = the buffer holds it.
using MacAddressSource = int (*)(char* buffer, int size);
void SetMacAddressSource(MacAddressSource source);

// The account library whose presence selects the service account.
constexpr const char* kAccountLibrary = "VIRuzezavIva.dll";

// ---- process-wide login results (written by the login thread before the client is handed
// to the main thread, read by everyone afterwards) ----
extern MarketRight g_MarketRights[256];
extern uint8_t g_Rights[16];
extern uint32_t g_LoginBlock3[50];
extern uint16_t g_LoginBlock4[50];
extern uint8_t g_LoginBlock5[100];
// The user's rights byte: bit 4 stops, bit 8 condition orders (byte 0 of login block 5).
inline uint8_t UserRightsByte() { return g_LoginBlock5[0]; }
extern uint32_t g_LoginValue3;
// The session number the push client sends and account notices are compared with.
extern std::atomic<uint32_t> g_LoginSessionNumber;

// Clears the market right table and the rights set (every new client does).
void ClearLoginRights();
// Copies the record's tables, blocks, session number and value 3 into their homes above.
void PublishLoginSession(const LoginSession& session);
// Writes the record whole to ..\cfg\dsinfo.dat; false when it cannot be written.
bool WriteLoginSessionFile(const LoginSession& session);

// Rights tests on the published tables: market index m (below the market count and 256),
// category b below 32; right n from 1 to 128.
bool HasMarketRight(unsigned marketIndex, unsigned category);
bool HasRight(unsigned n);

// "a.b.c.d" of an IPv4 address in network byte order.
std::string DottedAddress(uint32_t networkOrder);
