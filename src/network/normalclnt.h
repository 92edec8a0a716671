// The quote/info server client: one TCP connection, connected and logged in synchronously
// on a worker thread, then event-driven on the main thread, where its replies are framed
// and handed to DispatchReply.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "network/connectpath.h"
#include "network/infoframe.h"
#include "public/esock.h"
#include "win/winapi.h"

// Posted to the main window when the quote/info link is lost (wParam 0, lParam 0).
constexpr win::UINT UM_LINK_LOST = win::WM_USER + 1503;

constexpr size_t kInfoSendSize = 4096;

class TNormalClnt : public ESock {
public:
    TNormalClnt();
    ~TNormalClnt() override;

    // Connects the created socket to host:port by the configured path (Server.ini): 0
    // connected, 2 connection or relay failure or target refused, 3 proxy unreachable, 4
    // authentication failed. The address reached directly goes to outAddress.
    int ConnectServer(const char* host, uint16_t port, win::u_long* outAddress = nullptr);

    // Switches to event-driven mode (FD_READ | FD_WRITE | FD_CLOSE); 1, or 0 after closing.
    int AsyncSelect();

    void OnRead(int error) override;
    void OnWrite(int error) override;
    void OnOOB(int) override {}
    void OnAccept(int) override {}
    void OnConnect(int) override {}
    void OnClose(int error) override;

    // Appends a packet to the send buffer and tries to send; false when it does not fit (the
    // connection is then closed) or the send failed.
    bool Queue(const void* data, size_t length);

    // Receives each reply body of the event-driven mode; a negative result closes the link.
    virtual int DispatchReply(const InfoHead& head, const uint8_t* body, int length);
    // Framing failure texts; discarded.
    virtual void Trace(const char*) {}

    // Reads one reply synchronously (login phase); see ReadReplySync.
    bool ReadReply(InfoHead& head, const uint8_t** body, int* length);

    const char* errorText() const { return errorText_; }
    bool isAsync() const { return async_ != 0; }
    InfoFramer& framer() { return framer_; }
    int sendLength() const { return sendLength_; }

    // The window told of a lost link.
    static void SetMainWindow(win::HWND hwnd);

protected:
    // Posts UM_LINK_LOST (0, 0) to the main window.
    virtual void PostLinkLost();

private:
    friend void InstallInfoClient(TNormalClnt* client);

    uint8_t async_ = 0;
    InfoFramer framer_;
    char sendBuffer_[kInfoSendSize] = {};
    int32_t sendLength_ = 0;
    char errorText_[256] = {};
    bool installed_ = false;
};

// The current quote/info client, null when there is none.
extern std::atomic<TNormalClnt*> InfoClient;

// Makes the client current. Only a client that was current announces a lost link when it
// is deleted; a half-built one that is thrown away closes quietly.
void InstallInfoClient(TNormalClnt* client);
