// The network policy seam: which addresses the socket layer may send to, and a host-name
// override table consulted before any resolver. The default policy is loopback only, so
// nothing leaves 127.0.0.0/8 unless the program installs an allow-list.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace plat::net {

// Addresses are IPv4 in network byte order, as in sockaddr_in.
class INetPolicy {
public:
    virtual ~INetPolicy() = default;
    // True when a connect or datagram to addr may be attempted.
    virtual bool allowAddress(uint32_t addrNet) const = 0;
    // True when names missing from the override table may be looked up by the host
    // resolver (which may send DNS traffic).
    virtual bool allowResolve() const = 0;
};

bool IsLoopbackAddress(uint32_t addrNet);

// Permits 127.0.0.0/8 only; names resolve only through the override table.
class LoopbackOnlyPolicy final : public INetPolicy {
public:
    bool allowAddress(uint32_t addrNet) const override { return IsLoopbackAddress(addrNet); }
    bool allowResolve() const override { return false; }
};

// Permits loopback plus the listed ranges; names may use the host resolver.
class AllowListPolicy final : public INetPolicy {
public:
    // addrNet/prefixLen, e.g. (inet_addr("192.0.2.0"), 24). prefixLen is clamped to 0..32.
    void allow(uint32_t addrNet, int prefixLen);
    bool allowAddress(uint32_t addrNet) const override;
    bool allowResolve() const override { return true; }

private:
    struct Range {
        uint32_t base;  // host order
        uint32_t mask;  // host order
    };
    mutable std::mutex mu_;
    std::vector<Range> ranges_;
};

// Installs a policy (the caller keeps ownership); nullptr restores loopback only.
void SetPolicy(INetPolicy* policy);
INetPolicy& Policy();

// Asks the policy about an outbound address. A refusal is counted and nothing is sent.
bool CheckOutbound(uint32_t addrNet);
uint64_t RefusedCount();
uint32_t LastRefusedAddress();  // network order; 0 before any refusal
void ResetRefusedCount();

// Socket notifications (WSAAsyncSelect) a full message queue refused so far; each stays armed
// and is posted again once the queue has room.
uint64_t RefusedNotices();

// Host overrides: name (ASCII case-insensitive) -> dotted IPv4 address. Returns false when
// ip is not a dotted address or name is empty.
bool AddHostOverride(const char* name, const char* ip);
void RemoveHostOverride(const char* name);
void ClearHostOverrides();
bool LookupHostOverride(const char* name, uint32_t* addrNet);

}  // namespace plat::net
