// The push client's decoders: a byte stream from the push server through the framing, the
// unpacking, the item walk and every item handler, against a small market table.
#include <algorithm>
#include <cstring>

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
    while (win::PeekMessageA(&m, nullptr, 0, 0, win::PM_REMOVE)) ReleaseNoticeRecord(m);
    g_LoginSessionNumber.store(0);
    ResetPushUnpackMethod();
    DestroyAllMarkets();
}

}  // namespace zqfuzz
