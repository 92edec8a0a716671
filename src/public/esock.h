// Socket wrapper: every TCP connection of the program is an ESock. A socket is first used
// synchronously on a worker thread (blocking connect, send and receive), then its events
// arrive as message 883 at the hidden socket window on the main thread, where the wrapper
// finds the socket's object and calls its event operation.
//
// One socket mutex guards the socket table, the event queue, the creation of the socket
// window and every WSAAsyncSelect call. It is always taken: the lock switch of older callers
// (DisableSocketLock/EnableSocketLock) is kept but no longer turns the locking off.
#pragma once

#include <atomic>
#include <cstdint>

#include "public/ewnd.h"
#include "win/winapi.h"

// WSAAsyncSelect notification of every socket to the socket window (0x373).
constexpr win::UINT WM_SOCKET_NOTIFY = 883;
// A read put off behind input and painting comes back (wParam the socket): OnResumeRead.
constexpr win::UINT WM_SOCKET_RESUME = win::WM_USER + 884;
// Limits of the socket table and of the event queue.
constexpr int kMaxSockets = 64;
constexpr int kMaxQueuedSocketEvents = 64;

class ESock {
public:
    ESock();
    virtual ~ESock();
    ESock(const ESock&) = delete;
    ESock& operator=(const ESock&) = delete;

    // accept() on this socket; the new handle goes into target (which is not entered in the
    // socket table). 1 on success; 0 with the thread's last error set to the socket error.
    virtual int Accept(ESock* target, win::sockaddr* address, int* addressLength);
    // Removes the object from the socket table and closes the socket; nothing when closed.
    virtual void Close();
    virtual int Recv(char* buffer, int size, int flags);
    virtual int Send(const char* data, int length, int flags);

    virtual void OnRead(int error) = 0;
    virtual void OnWrite(int error) = 0;
    virtual void OnOOB(int error) = 0;
    virtual void OnAccept(int error) = 0;
    virtual void OnConnect(int error) = 0;
    virtual void OnClose(int error) = 0;
    // Input the object has taken off its socket and not yet handled: a read notice is then
    // handed to OnRead even when the socket itself has nothing to read.
    virtual bool HoldsUnreadInput() const { return false; }
    // A read the object put off comes back (WM_SOCKET_RESUME).
    virtual void OnResumeRead() {}

    // Creates the socket and enters the object in the socket table; 0 without a socket
    // window, with 64 sockets open, or when socket() fails.
    int Create(int type = win::SOCK_STREAM, int protocol = 0, int family = win::AF_INET);
    // Resolves host (dotted address or name, three tries) and connects; 1 on success. The
    // IPv4 address (network order) goes to outAddress before the connect is tried. Closing
    // the socket from another thread cancels the call.
    int Connect(const char* host, unsigned short port, win::u_long* outAddress = nullptr);
    int ConnectAddr(const win::sockaddr* address, int length);
    int IOCtl(win::LONG command, win::u_long* argument);
    // WSAAsyncSelect(socket, socket window, 883, mask) under the socket mutex.
    int SelectEvents(win::LONG mask);
    static int GetLastError();

    win::SOCKET GetSocket() const { return socket.load(); }
    bool IsOpen() const { return socket.load() != win::INVALID_SOCKET; }

protected:
    std::atomic<win::SOCKET> socket;
};

// The hidden window that receives the notifications of every socket.
class ESockWnd : public EWnd {
public:
    win::LRESULT WindowProc(win::UINT message, win::WPARAM wParam, win::LPARAM lParam) override;
};

// Creates the socket window once (a box "网络窗口初始化失败。  " on failure). 1 when it exists.
int CreateSocketWindow();
// Destroys the socket window (main window close); later ESock::Create calls refuse.
void DestroySocketWindow();
ESockWnd* GetSocketWindow();

// Kept for the clients that switch the lock around their event-driven phase; the socket
// mutex is taken in every case.
void EnableSocketLock();
void DisableSocketLock();
int IsSocketLockOn();

// The object of a socket handle in the socket table, or null.
ESock* FindSocketObject(win::SOCKET s);
int GetSocketCount();
// Calls the event operation of the socket's object for lParam (event low word, error high).
void DispatchSocketEvent(win::SOCKET s, win::LPARAM lParam);
// Posts WM_SOCKET_RESUME for the socket to the socket window once delayMs have passed on the
// host's clock (PostMessageAfter), so that the message comes after what the main thread's
// queue holds and does now: input and painting, which rank below posted messages. False
// without a socket window.
bool PostSocketResumeAfter(win::SOCKET s, unsigned delayMs);
// Appends a notification to the event queue (dropped when 64 wait).
void QueueSocketMessage(win::UINT message, win::WPARAM wParam, win::LPARAM lParam);
// Takes every waiting notification out of the queue, then dispatches them in order; a
// nested drain (a dispatch that runs a modal loop) sees only notifications queued later.
void DrainSocketQueue();
int GetQueuedSocketMessageCount();
