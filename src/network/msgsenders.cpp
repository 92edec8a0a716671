// Server-message requests of the quote/info client (the main window's message views, the
// push client's message and slow-network notices).
#include <cstring>

#include "network/normalclnt.h"
#include "network/request.h"
#include "network/requestqueue.h"
#include "public/configure.h"

void TNormalClnt::RequestServerMessages(int16_t kind, uint16_t range) {
    if (ConfigureMgr::GetInstance()->GetInt(4, "Parameter", "EnableWebMsg", 0) <= 0) return;
    InfoRequest request;
    std::memset(&request, 0, sizeof(request));
    request.kind = kReqServerMessages;
    request.mode = kind;
    request.market = range;
    EnqueueRequest(request);
}
