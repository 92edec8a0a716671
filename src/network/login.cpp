/*
 * Carries a login from settings to result: BuildLoginBody composes the request bytes,
 * TNormalClnt::Login sends the request and reads the answer, and ParseLoginReply turns that answer
 * into a result code and a filled LoginSession. Login itself leaves the process-wide tables alone;
 * they take the session's values when PublishLoginSession is called, and HasMarketRight and
 * HasRight then answer from them. Secrets read on the way are wiped from their local buffers after
 * use.
 */
#include "network/login.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "marketdata/market.h"
#include "network/normalclnt.h"
#include "network/protocol.h"
#include "network/request.h"
#include "network/wirebytes.h"
#include "plat/atomic_file.h"
#include "public/calchelpers.h"
#include "public/configure.h"
#include "public/filehelpers.h"
#include "public/savedtext.h"
#include "win/winapi.h"

const char kLoginTextNetwork[] = "网络连接发生错误。";
const char kLoginTextSendFailed[] = "发送登录请求失败。";
const char kLoginTextNoReply[] = "接收登录请求回应失败。";
const char kLoginTextUnknown[] = "未知错误";
const char kLoginTextNoDigestReply[] = "行情服务器未回应加密登录，为保护密码未改用明文登录。";

int32_t ProgramVersion = 0;

MarketRight g_MarketRights[256];
uint8_t g_Rights[16];
uint32_t g_LoginBlock3[50];
uint16_t g_LoginBlock4[50];
uint8_t g_LoginBlock5[100];
uint32_t g_LoginValue3 = 0;
std::atomic<uint32_t> g_LoginSessionNumber{0};

namespace {


// Name and password widths of the login bodies.
constexpr size_t kMaxUserName = 15;
constexpr size_t kMaxPrefix = 4;
constexpr size_t kMaxServicePassword = 11;
constexpr size_t kMaxMacText = 19;

MacAddressSource g_macSource = nullptr;

using wirebytes::Get32;
using wirebytes::Put16;
using wirebytes::Put32;

// A secret setting read in either form: the saved form (64 upper-case hex digits) is
// deciphered, anything else is an older plain value. At most size - 1 characters.
void ReadSecretSetting(const char* section, const char* key, char* out, size_t size) {
    // Clearing first means an absent setting leaves an empty string, which BuildLoginBody takes as
    // the sign to fall back to the next source.
    std::memset(out, 0, size);
    std::string stored = ConfigureMgr::GetInstance()->GetString(kServerIni, section, key, "");
    bool saved = stored.size() == 64;
    for (char c : stored) saved = saved && (std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    if (saved) {
        DecryptSavedTextN(stored.c_str(), out, size);
    } else if (!stored.empty()) {
        AnsiStringToBuf(stored, out, static_cast<int>(size));
    }
    // explicit_bzero is used because the compiler may drop a plain memset on a string that is
    // about to be destroyed.
    explicit_bzero(stored.data(), stored.size());
}

// The width counts the terminator, so a 16-byte field carries at most 15 characters.
void PutField(uint8_t* field, size_t width, const char* text) {
    AnsiStringToBuf(text, reinterpret_cast<char*>(field), static_cast<int>(width));
}

}  // namespace

void SetMacAddressSource(MacAddressSource source) { g_macSource = source; }

// A code outside both groups, such as 2 or 8, gives the general failure.
int LoginResultOfRefusal(int code) {
    switch (code) {
    case 1:
    case 5:
    case 6:
    case 11:
    case 12:
        return kLoginRefusedNext;
    case 3:
    case 4:
    case 7:
        return kLoginRefusedStop;
    default:
        return kLoginFailed;
    }
}

// Code 2 is a refusal; codes 3 and 4 carry either a redirect or an acceptance, told apart by the
// first body byte. The error text is emptied before those two are read, so it stays empty unless
// the body proves too short or inconsistent.
int ParseLoginReply(uint8_t code, const uint8_t* body, int length, LoginSession& session,
                    char* errorText, size_t errorSize) {
    // Takes a length because the server's text need not be terminated inside the body.
    auto setText = [&](const char* text, size_t n) {
        std::memset(errorText, 0, errorSize);
        AnsiStringToBuf(std::string(text, n), errorText, static_cast<int>(errorSize));
    };
    // A negative length becomes 0; cast directly it would turn into a huge size and pass every
    // bounds test below.
    const size_t size = length > 0 ? static_cast<size_t>(length) : 0;
    if (code == 2) {
        if (size < 3) {
            setText(kLoginTextUnknown, std::strlen(kLoginTextUnknown));
            return kLoginFailed;
        }
        const char* text = reinterpret_cast<const char*>(body + 3);
        // With exactly 3 bytes the limit is 0, so the text is empty but the refusal code in byte 2
        // still decides the result.
        setText(text, strnlen(text, std::min<size_t>(size - 3, 255)));
        return LoginResultOfRefusal(body[2]);
    }
    if (code != 3 && code != 4) {
        setText(kLoginTextUnknown, std::strlen(kLoginTextUnknown));
        return kLoginFailed;
    }
    setText("", 0);
    // A non-zero first byte means a redirect: only the four address bytes after it are needed and
    // the rest of the session stays untouched. An empty body skips this branch and fails the
    // 20-byte test below.
    if (size >= 1 && body[0] != 0) {
        if (size < 5) {
            setText(kLoginTextUnknown, std::strlen(kLoginTextUnknown));
            return kLoginFailed;
        }
        session.serverAddress = Get32(body + 1);
        return kLoginRedirected;
    }
    // Every field up to the block flags must be in the body, and every block announced by
    // the flags must fit what remains of it.
    LoginSession s = session;
    bool ok = size >= 20;
    if (ok) {
        s.value1 = Get32(body + 5);
        s.sessionNumber = Get32(body + 9);
        std::memcpy(&s.value2, body + 13, 2);
        s.value3 = Get32(body + 15);
        const uint8_t flags = body[19];
        struct Block {
            void* destination;
            size_t elementSize;
            size_t maximum;
        };
        // The order is the wire order: entry n belongs to flag bit n.
        const Block blocks[5] = {
            {s.marketRights, sizeof(MarketRight), 256},
            {s.rights, 1, sizeof(s.rights)},
            {s.block3, 4, 50},
            {s.block4, 2, 50},
            {s.block5, 1, sizeof(s.block5)},
        };
        // Blocks start at byte 31. They are packed without gaps for absent ones: with flags 0x05,
        // marketRights is read at 31 and block3 directly after it.
        size_t position = 31;
        for (int bit = 0; ok && bit < 5; ++bit) {
            if (!(flags & (1u << bit))) continue;
            const Block& b = blocks[bit];
            // A body of 20 to 30 bytes passes the size test but ends before the blocks. Comparing
            // first keeps size - position from wrapping; such a body is accepted only when no flag
            // is set.
            const int64_t used = position <= size
                                     ? TNormalClnt::CopyCountedBlock(b.destination, body + position, size - position,
                                                                     b.elementSize, b.maximum)
                                     : -1;
            if (used < 0) {
                ok = false;
            } else {
                position += static_cast<size_t>(used);
            }
        }
    }
    if (!ok) {
        setText(kLoginTextUnknown, std::strlen(kLoginTextUnknown));
        return kLoginFailed;
    }
    session = s;
    return kLoginOk;
}

int BuildLoginBody(int protocol, uint8_t* body, size_t capacity) {
    // The larger form's size is demanded for both protocols, so a 46-byte buffer is refused even
    // for protocol 1.
    if (capacity < 114) return -1;
    std::memset(body, 0, capacity);
    ConfigureMgr* cfg = ConfigureMgr::GetInstance();
    char user[kMaxUserName + 1] = {};
    char password[40] = {};
    // GetModuleHandleA only finds a library that is already loaded; it does not load one.
    const bool service = win::GetModuleHandleA(kAccountLibrary) != nullptr;
    if (service) {
        // The build's service account: configuration only, never a literal.
        AnsiStringToBuf(cfg->GetString(kServerIni, "ServiceAccount", "UserName", ""), user, sizeof(user));
        ReadSecretSetting("ServiceAccount", "Password", password, kMaxServicePassword + 1);
    } else {
        if (cfg->GetInt(kServerIni, "Server", "PrivateCloud", 0) != 0) {
            AnsiStringToBuf(cfg->GetString(kServerIni, "Identity", "HiddenUserName", ""), user, sizeof(user));
            ReadSecretSetting("Identity", "HiddenPassword", password, sizeof(password));
        }
        // User and password fall back separately, so an empty hidden name can be replaced while a
        // hidden password is kept.
        if (!user[0]) {
            char prefix[kMaxPrefix + 1] = {};
            AnsiStringToBuf(cfg->GetString(kUserSettingIni, "UserInfo", "fix", ""), prefix, sizeof(prefix));
            // For example, fix "AB" and UserName "1001" give "AB1001". The joined name is cut to
            // 15 characters, so a long prefix costs characters at the end of the name.
            const std::string name = std::string(prefix) + cfg->GetString(kServerIni, "Server", "UserName", "");
            AnsiStringToBuf(name, user, sizeof(user));
        }
        if (!password[0]) {
            std::string saved = cfg->GetString(kServerIni, "Server", "SafePwd", "");
            DecryptSavedText(saved.c_str(), password);
            explicit_bzero(saved.data(), saved.size());
        }
    }
    const uint32_t version = static_cast<uint32_t>(ProgramVersion);
    int length;
    if (protocol == kLoginProtocolClear) {
        PutField(body, 16, user);
        PutField(body + 16, 12, password);
        Put16(body + 28, 1);
        Put32(body + 30, version);
        // Eleven bytes include the terminator and fill 34 to 44; byte 45 stays zero from the
        // memset and completes the 46.
        std::memcpy(body + 34, "ZorqClient", 11);
        length = 46;
    } else {
        Put32(body, static_cast<uint32_t>(cfg->GetInt(kServerIni, "Identity", "BrokerID", 0)));
        char mac[kMaxMacText + 1] = {};
        AnsiStringToBuf(cfg->GetString(kServerIni, "Identity", "MACAddr", ""), mac, sizeof(mac));
        // The source is asked only when the setting is empty. A non-empty answer is written back,
        // so later logins read it from the configuration.
        if (!mac[0] && g_macSource) {
            char supplied[kMaxMacText + 1] = {};
            if (g_macSource(supplied, static_cast<int>(sizeof(supplied))) == 0) {
                // Guarantees a terminator even if the source fills all 20 bytes.
                supplied[kMaxMacText] = 0;
                std::memcpy(mac, supplied, sizeof(mac));
                if (mac[0]) cfg->WriteString(kServerIni, "Identity", "MACAddr", mac);
            }
        }
        PutField(body + 4, 20, mac);
        // The byte goes with the form of the password field: 0 with the service password as
        // configured, 1 with the MD5 text, whose 32 digits and terminator fill the 33 bytes
        // exactly.
        body[24] = service ? 0 : 1;
        PutField(body + 25, 16, user);
        if (service) {
            PutField(body + 41, 33, password);
        } else {
            std::string digest = calc::MD5Hex(password, std::strlen(password));
            PutField(body + 41, 33, digest.c_str());
            explicit_bzero(digest.data(), digest.size());
        }
        Put16(body + 104, 2);
        Put32(body + 106, version);
        Put32(body + 110, 8);
        length = 114;
    }
    explicit_bzero(password, sizeof(password));
    return length;
}

int TNormalClnt::Login(LoginSession& session, int protocol) {
    // Preset so that a failure before any reply still leaves a text to show.
    SetErrorText(kLoginTextNetwork);
    // Protocol 0 means the configured one; any other value overrides it for this call only.
    const int configured = protocol != 0 ? protocol : ConfiguredLoginProtocol();
    loginProtocol_ = LoginProtocolOf(configured);
    InfoRequest request{};
    request.kind = configured == kLoginProtocolClear ? kReqLogin1 : kReqLogin2;
    if (SendRequest(request) < 0) {
        SetErrorText(kLoginTextSendFailed);
        return kLoginFailed;
    }
    if (!RecvHead()) {
        SetErrorText(kLoginTextNoReply);
        // The caller may try the older form on a new connection; the setting stays as it is.
        return configured == kLoginProtocolDigest ? kLoginNoReplyDigest : kLoginFailed;
    }
    if (RecvBody() < 0) {
        SetErrorText(kLoginTextNoReply);
        return kLoginFailed;
    }
    char text[sizeof(errorText_)] = {};
    const int result = ParseLoginReply(recvHead_.code, body_, bodyLength_, session, text, sizeof(text));
    SetErrorText(text);
    // An acceptance does not set serverAddress, so the caller must have stored the address it
    // connected to beforehand. A redirect is not recorded here, because its address has not been
    // logged in at yet.
    if (result == kLoginOk) {
        ConfigureMgr::GetInstance()->WriteString(kServerIni, "Server", "dsActual",
                                                 DottedAddress(session.serverAddress).c_str());
    }
    return result;
}

// ---- process-wide results --------------------------------------------------------------------

void ClearLoginRights() {
    // Zero masks and bits make both rights tests answer false. The other login blocks, value 3 and
    // the session number keep their previous contents, including the byte UserRightsByte reads.
    std::memset(g_MarketRights, 0, sizeof(g_MarketRights));
    std::memset(g_Rights, 0, sizeof(g_Rights));
}

void PublishLoginSession(const LoginSession& session) {
    std::memcpy(g_MarketRights, session.marketRights, sizeof(g_MarketRights));
    std::memcpy(g_Rights, session.rights, sizeof(g_Rights));
    std::memcpy(g_LoginBlock3, session.block3, sizeof(g_LoginBlock3));
    std::memcpy(g_LoginBlock4, session.block4, sizeof(g_LoginBlock4));
    std::memcpy(g_LoginBlock5, session.block5, sizeof(g_LoginBlock5));
    g_LoginValue3 = session.value3;
    // Only this value is atomic; the tables above are plain copies and must not be read while they
    // are being replaced.
    g_LoginSessionNumber.store(session.sessionNumber);
}

bool WriteLoginSessionFile(const LoginSession& session) {
    // The packed struct is written as raw memory, so changing its layout changes the file format.
    return plat::AtomicWriteFile(kLoginSessionFile, &session, sizeof(session));
}

bool HasMarketRight(unsigned marketIndex, unsigned category) {
    // A category of 32 or more would make the shift below undefined.
    if (marketIndex >= 256 || category >= 32 || marketIndex >= GetMarketCount()) return false;
    const uint16_t id = GetMarketId(marketIndex);
    for (const MarketRight& entry : g_MarketRights) {
        const uint16_t entryId = entry.marketId;
        // The first entry with the market's id decides, and later duplicates are ignored. Category
        // 3 tests bit 0x10000000, so mask 0x90000000 grants categories 0 and 3.
        if (entryId == id) {
            const uint32_t mask = entry.mask;
            return (mask & (0x80000000u >> category)) != 0;
        }
    }
    return false;
}

bool HasRight(unsigned n) {
    if (n == 0 || n > 128) return false;
    // Right 10 is byte 1, bit 0x40: (10 - 1) / 8 is 1 and 0x80 >> 1 is 0x40.
    return (g_Rights[(n - 1) / 8] & (0x80u >> ((n - 1) % 8))) != 0;
}

std::string DottedAddress(uint32_t networkOrder) {
    uint8_t b[4];
    std::memcpy(b, &networkOrder, 4);
    char text[16];
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}
