// The network policy, the host override table and the BSD address parser.
#include "plat/net_policy.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "net/core.h"

namespace plat::net {

namespace {

// Stands in whenever no other policy is installed, so g_policy is never null and Policy() can
// dereference it without a check.
LoopbackOnlyPolicy g_loopback;
std::atomic<INetPolicy*> g_policy{&g_loopback};
std::atomic<uint64_t> g_refused{0};
std::atomic<uint32_t> g_lastRefused{0};

// Changes only A to Z and ignores the locale. Add, remove and lookup all fold the name here, so an
// override for "Host" is also found as "HOST".
std::string FoldAscii(const char* s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

struct Overrides {
    std::mutex mu;
    std::map<std::string, uint32_t> byName;
};

Overrides& Table() {
    // Never deleted, so the table stays usable for calls made while static objects are being
    // destroyed.
    static auto* t = new Overrides();
    return *t;
}

uint32_t ToHostOrder(uint32_t net) { return __builtin_bswap32(net); }

}  // namespace

bool IsLoopbackAddress(uint32_t addrNet) { return (ToHostOrder(addrNet) >> 24) == 127; }

// Prefix lengths outside 0 to 32 are clamped, and length 0 matches every address.
void AllowListPolicy::allow(uint32_t addrNet, int prefixLen) {
    prefixLen = std::clamp(prefixLen, 0, 32);
    // Length 8 gives 0xFF000000. Length 0 needs its own case because shifting a 32-bit value by 32
    // is undefined.
    uint32_t mask = prefixLen == 0 ? 0u : ~0u << (32 - prefixLen);
    std::lock_guard<std::mutex> lk(mu_);
    ranges_.push_back({ToHostOrder(addrNet) & mask, mask});
}

bool AllowListPolicy::allowAddress(uint32_t addrNet) const {
    if (IsLoopbackAddress(addrNet)) return true;
    const uint32_t a = ToHostOrder(addrNet);
    std::lock_guard<std::mutex> lk(mu_);
    for (const Range& r : ranges_)
        if ((a & r.mask) == r.base) return true;
    return false;
}

// Keeps only the pointer, so the caller's object must outlive its installation and any call still
// using it. Null restores the loopback policy.
void SetPolicy(INetPolicy* policy) { g_policy.store(policy ? policy : &g_loopback); }

INetPolicy& Policy() { return *g_policy.load(); }

bool CheckOutbound(uint32_t addrNet) {
    if (Policy().allowAddress(addrNet)) return true;
    // Stored before the count goes up, so a thread that sees the new count finds an address
    // already recorded.
    g_lastRefused.store(addrNet);
    g_refused.fetch_add(1);
    return false;
}

uint64_t RefusedCount() { return g_refused.load(); }
uint32_t LastRefusedAddress() { return g_lastRefused.load(); }
void ResetRefusedCount() {
    g_refused.store(0);
    g_lastRefused.store(0);
}

bool AddHostOverride(const char* name, const char* ip) {
    uint32_t a;
    // The address is parsed before the table is touched, so a bad one leaves an existing override
    // as it was.
    if (!name || !*name || !ip || !ParseInetAddr(ip, &a)) return false;
    Overrides& t = Table();
    std::lock_guard<std::mutex> lk(t.mu);
    t.byName[FoldAscii(name)] = a;
    return true;
}

void RemoveHostOverride(const char* name) {
    if (!name) return;
    Overrides& t = Table();
    std::lock_guard<std::mutex> lk(t.mu);
    t.byName.erase(FoldAscii(name));
}

void ClearHostOverrides() {
    Overrides& t = Table();
    std::lock_guard<std::mutex> lk(t.mu);
    t.byName.clear();
}

bool LookupHostOverride(const char* name, uint32_t* addrNet) {
    if (!name) return false;
    Overrides& t = Table();
    std::lock_guard<std::mutex> lk(t.mu);
    auto it = t.byName.find(FoldAscii(name));
    if (it == t.byName.end()) return false;
    if (addrNet) *addrNet = it->second;
    return true;
}

// Takes one to four parts, each decimal, octal (leading 0) or hex (leading 0x), and writes the
// result in network order. On failure *addrNet is left alone.
bool ParseInetAddr(const char* text, uint32_t* addrNet) {
    if (!text) return false;
    uint64_t parts[4];
    int count = 0;
    const char* p = text;
    for (;;) {
        // Each part must start with a digit, which refuses empty text, "1..2" and a trailing dot.
        if (*p < '0' || *p > '9') return false;
        uint64_t v = 0;
        int base = 10;
        if (*p == '0') {
            // A lone "0" ends the digit loop at once and yields 0.
            ++p;
            base = 8;
            if (*p == 'x' || *p == 'X') {
                ++p;
                base = 16;
                if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
            }
        }
        for (;; ++p) {
            int d;
            if (*p >= '0' && *p <= '9') d = *p - '0';
            else if (base == 16 && *p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
            else if (base == 16 && *p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
            else break;
            // Refuses 8 and 9 in an octal part, such as "08".
            if (d >= base) return false;
            v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
            // Checked after every digit, so the 64-bit value cannot wrap however long the text is.
            if (v > 0xFFFFFFFFu) return false;
        }
        if (count == 4) return false;
        parts[count++] = v;
        if (*p == '.') {
            ++p;
            continue;
        }
        break;
    }
    // Trailing blanks end the text, as in the BSD parser; anything else is refused.
    if (*p != '\0' && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    uint32_t host;
    // The last part fills all the bytes left over: "127.1" has parts 127 and 1 and becomes
    // 0x7F000001, which is 127.0.0.1.
    switch (count) {
        case 1:
            host = static_cast<uint32_t>(parts[0]);
            break;
        case 2:
            if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return false;
            host = static_cast<uint32_t>(parts[0] << 24 | parts[1]);
            break;
        case 3:
            if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return false;
            host = static_cast<uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2]);
            break;
        default:
            if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFF || parts[3] > 0xFF) return false;
            host = static_cast<uint32_t>(parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3]);
            break;
    }
    if (addrNet) *addrNet = __builtin_bswap32(host);
    return true;
}

}  // namespace plat::net
