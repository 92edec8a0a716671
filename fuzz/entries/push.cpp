// The push client's decoders: a byte stream from the push server through the framing, the
// unpacking, the item walk and every item handler, against a small market table.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "entries.h"
#include "marketdata/market.h"
#include "network/login.h"
#include "network/normalclnt.h"
#include "network/noticerecords.h"
#include "network/pushclient.h"
#include "network/reply.h"
#include "public/guardedheap.h"
#include "support/testmarkets.h"
#include "win/user.h"

namespace zqfuzz {

// The first byte gives the size of each receive (0: everything at once); the rest is the
// stream. Contracts the items can name: cu2405 and IDX1 (a price-only category) in market
// 2300, GOTZ in market 7000; session number 7.
void FuzzPushFrames(const uint8_t* data, size_t size) {
    Prepare();
    using namespace testmarkets;
    Install({Info(2300, 1, "SHFE", 8, {Category(100), Category(10)}), Info(7000, 4, "TEST", 4, {Category(150)})});
    AddContract(0, "cu2405");
    AddContract(0, "IDX1", 1);
    AddContract(1, "GOTZ");
    g_LoginSessionNumber.store(7);
    std::vector<std::pair<const REALDATA*, REALDATA>> quotes;
    for (unsigned mk = 0; mk < g_MarketCount; ++mk)
        for (unsigned c = 0; c < g_Markets[mk]->contractCount; ++c)
            if (const REALDATA* real = g_Markets[mk]->GetReal(c)) quotes.emplace_back(real, *real);
    Reader in(data, size);
    const size_t chunk = in.u8();
    {
        TRealDataClnt client;
        const uint8_t* p = in.rest();
        size_t left = in.left();
        while (left > 0) {
            const size_t n = chunk ? std::min(chunk, left) : left;
            if (!client.Received(p, n)) break;
            p += n;
            left -= n;
        }
    }
    // What was posted for the main window (the account-notice copy is the receiver's).
    win::MSG m;
    bool got = false;
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) {
        ReleaseNoticeRecord(m);
        got = true;
    }
    // Reached when a notice was posted or an item changed a contract's quote record.
    for (size_t k = 0; k < quotes.size() && !got; ++k)
        got = std::memcmp(quotes[k].first, &quotes[k].second, sizeof(REALDATA)) != 0;
    if (got) Reached();
    g_LoginSessionNumber.store(0);
    ResetPushUnpackMethod();
    DestroyAllMarkets();
}

}  // namespace zqfuzz
