// Name resolution: the host override table first, dotted text next, and the host resolver
// only when the policy allows it (under the loopback-only policy no DNS traffic is made).
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "net/core.h"
#include "plat/net_policy.h"
#include "win/errors.h"

namespace plat::net {

// Returns 0 or a Winsock code without calling SetError. The addresses are in network order, and
// addrs is emptied before any lookup.
int Resolve(const char* name, std::string* canonical, std::vector<uint32_t>* addrs) {
    if (!Started()) return win::WSANOTINITIALISED;
    if (!name) return win::WSAEFAULT;
    addrs->clear();
    uint32_t a;
    // Neither step makes traffic, so both come before the policy check and work even when
    // resolving is forbidden. An override wins over the name's own dotted meaning.
    if (LookupHostOverride(name, &a) || ParseInetAddr(name, &a)) {
        *canonical = name;
        addrs->push_back(a);
        return 0;
    }
    if (!*name || !Policy().allowResolve()) return win::WSAHOST_NOT_FOUND;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from repeating each address for every type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* res = nullptr;
    int r = ::getaddrinfo(name, nullptr, &hints, &res);
    if (r != 0) {
        switch (r) {
            case EAI_AGAIN: return win::WSATRY_AGAIN;
            case EAI_NONAME:
#ifdef EAI_NODATA
            case EAI_NODATA:
#endif
                return win::WSAHOST_NOT_FOUND;
            default: return win::WSANO_RECOVERY;
        }
    }
    *canonical = (res && res->ai_canonname) ? res->ai_canonname : name;
    for (addrinfo* p = res; p; p = p->ai_next) {
        if (p->ai_family != AF_INET || !p->ai_addr) continue;
        uint32_t v = reinterpret_cast<const sockaddr_in*>(p->ai_addr)->sin_addr.s_addr;
        // Drops repeats while keeping the resolver's order.
        if (std::find(addrs->begin(), addrs->end(), v) == addrs->end()) addrs->push_back(v);
    }
    ::freeaddrinfo(res);
    // The name exists but gave no IPv4 address.
    return addrs->empty() ? win::WSANO_DATA : 0;
}

int HostName(char* buf, int len) {
    if (!Started()) return win::WSANOTINITIALISED;
    if (!buf || len <= 0) return win::WSAEFAULT;
    // The zero fill and the size less one keep the name terminated even if the host cuts it short.
    char tmp[256] = {};
    if (::gethostname(tmp, sizeof(tmp) - 1) < 0) return win::WSAENETDOWN;
    size_t l = std::strlen(tmp);
    // The terminator must fit too: "host" needs a len of 5.
    if (l + 1 > static_cast<size_t>(len)) return win::WSAEFAULT;
    std::memcpy(buf, tmp, l + 1);
    return 0;
}

}  // namespace plat::net
