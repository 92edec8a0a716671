// Winsock and the socket window of a network test for the lifetime of the object; at its end
// the window is destroyed, Winsock cleaned up and the socket lock switched back on.
#pragma once

#include "plat/plat_test.h"
#include "public/esock.h"

class SocketWindowScope {
public:
    SocketWindowScope() : created_(CreateSocketWindow() == 1) {}
    ~SocketWindowScope() {
        DestroySocketWindow();
        EnableSocketLock();
    }
    SocketWindowScope(const SocketWindowScope&) = delete;
    SocketWindowScope& operator=(const SocketWindowScope&) = delete;

    // Whether the socket window was made.
    bool created() const { return created_; }

private:
    plat::test::WinsockScope winsock_;  // first: Winsock is up before the window and down after it
    bool created_;
};
