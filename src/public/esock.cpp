/*
 * Wraps Winsock sockets in objects and turns their asynchronous notices into calls on those
 * objects. Create enters an object in a process-wide table, and SelectEvents directs its notices
 * to one shared window. That window queues each notice and drains the queue at once; the drain
 * finds the object by socket handle and calls its handler for the event. CreateSocketWindow must
 * succeed first, since Create refuses to work without the window. Table, queue and window pointer
 * are touched only under one mutex, which is released before handlers run.
 */
#include "public/esock.h"

#include <cstring>
#include <vector>

#include "public/delayedpost.h"
#include "public/locks.h"

using namespace win;

namespace {

// Shared socket state of the process; every item is guarded by g_socketMutex.
MyMutex g_socketMutex;
// The first g_socketCount slots are in use, without gaps; the rest are null.
ESock* g_socketTable[kMaxSockets] = {};
int g_socketCount = 0;
MSG g_eventQueue[kMaxQueuedSocketEvents] = {};
int g_eventCount = 0;
ESockWnd* g_socketWindow = nullptr;

// Kept for callers that still switch it; locking no longer depends on it.
std::atomic<int32_t> g_socketLockSwitch{1};

// The socket mutex is always taken: a worker thread may create or close sockets at any time.
class SocketLock : public MyLock {
public:
    SocketLock() : MyLock(&g_socketMutex, 1) {}
};

// Enters an object in the socket table (the caller holds the socket mutex).
void AppendToTable(ESock* object) {
    if (g_socketCount < kMaxSockets) g_socketTable[g_socketCount++] = object;
}

// Removes the object's first entry; later entries move down one place.
void RemoveFromTable(ESock* object) {
    for (int i = 0; i < g_socketCount; ++i) {
        if (g_socketTable[i] != object) continue;
        // Removing B from A, B, C leaves A, C and a null slot, with the count at 2.
        for (int j = i + 1; j < g_socketCount; ++j) g_socketTable[j - 1] = g_socketTable[j];
        g_socketTable[--g_socketCount] = nullptr;
        return;
    }
}

}  // namespace

// ---- ESock -------------------------------------------------------------------------------

ESock::ESock() : socket(INVALID_SOCKET) {}

ESock::~ESock() {
    if (IsOpen()) ESock::Close();
}

// Returns 1 with the new socket stored in target, or 0 with the Winsock error copied to the
// thread's last error.
int ESock::Accept(ESock* target, sockaddr* address, int* addressLength) {
    if (!target) return 0;
    SOCKET accepted = accept(socket.load(), address, addressLength);
    if (accepted == INVALID_SOCKET) {
        SetLastError(static_cast<DWORD>(WSAGetLastError()));
        return 0;
    }
    target->socket.store(accepted);
    return 1;
}

// Closing twice is harmless: the second call finds INVALID_SOCKET and returns. The lock spans the
// table removal and closesocket, so Create on another thread cannot enter a reused handle value
// while this object is still listed under it.
void ESock::Close() {
    SocketLock lock;
    SOCKET s = socket.load();
    if (s == INVALID_SOCKET) return;
    RemoveFromTable(this);
    closesocket(s);
    socket.store(INVALID_SOCKET);
}

int ESock::Recv(char* buffer, int size, int flags) {
    return recv(socket.load(), buffer, size, flags);
}

int ESock::Send(const char* data, int length, int flags) {
    return send(socket.load(), data, length, flags);
}

int ESock::Create(int type, int protocol, int family) {
    SocketLock lock;
    // Checked under the same lock that covers the append, so the table cannot fill up in between.
    if (!g_socketWindow || g_socketCount >= kMaxSockets) return 0;
    SOCKET s = ::win::socket(family, type, protocol);
    if (s != INVALID_SOCKET) {
        socket.store(s);
        AppendToTable(this);
        return 1;
    }
    // Winsock is started on demand: only a "not initialised" error leads to WSAStartup (version
    // 2.2) and a second try; other errors end here.
    if (WSAGetLastError() != WSANOTINITIALISED) return 0;
    WSADATA data;
    if (WSAStartup(0x0202, &data) != 0) return 0;
    s = ::win::socket(family, type, protocol);
    if (s == INVALID_SOCKET) return 0;
    socket.store(s);
    AppendToTable(this);
    // A close resets the connection at once.
    char dontLinger = 0;
    setsockopt(s, SOL_SOCKET, SO_DONTLINGER, &dontLinger, 1);
    linger lingerOption{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lingerOption),
               sizeof(lingerOption));
    return 1;
}

// Takes a dotted address or a host name. A name is looked up at most three times, with pauses
// after the first two failures, so a failing lookup adds about one second of waiting. The calling
// thread is blocked meanwhile.
int ESock::Connect(const char* host, unsigned short port, win::u_long* outAddress) {
    if (!host) host = "";
    win::u_long address = inet_addr(host);
    if (address == INADDR_NONE) {
        hostent* entry = nullptr;
        for (int attempt = 0; attempt < 3 && IsOpen(); ++attempt) {
            entry = gethostbyname(host);
            if (entry || attempt == 2) break;
            // Pause 500 ms in steps of 50 ms; a close from another thread ends the wait.
            for (int step = 0; step < 10 && IsOpen(); ++step) Sleep(50);
        }
        // Tells a socket closed during the lookup from a name that was not found; only the latter
        // sets WSAEINVAL.
        if (!IsOpen()) return 0;
        if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) {
            WSASetLastError(WSAEINVAL);
            return 0;
        }
        // Only the first address of the host is tried. It is already in network byte order, as is
        // the result of inet_addr.
        memcpy(&address, entry->h_addr_list[0], sizeof(address));
    }
    // Handed out before connecting, so the caller has the address even when the connection fails.
    if (outAddress) *outAddress = address;
    sockaddr_in target;
    memset(&target, 0, sizeof(target));
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = address;
    return ConnectAddr(reinterpret_cast<const sockaddr*>(&target), sizeof(target));
}

// On a non-blocking socket 0 may only mean that connecting is under way; GetLastError then gives
// WSAEWOULDBLOCK and the outcome arrives as FD_CONNECT.
int ESock::ConnectAddr(const sockaddr* address, int length) {
    return connect(socket.load(), address, length) != SOCKET_ERROR ? 1 : 0;
}

int ESock::IOCtl(LONG command, win::u_long* argument) {
    return ioctlsocket(socket.load(), command, argument) != SOCKET_ERROR ? 1 : 0;
}

// WSAAsyncSelect also makes the socket non-blocking, and each call replaces the mask set before.
int ESock::SelectEvents(LONG mask) {
    SocketLock lock;
    HWND target = g_socketWindow ? g_socketWindow->GetHandle() : nullptr;
    return WSAAsyncSelect(socket.load(), target, WM_SOCKET_NOTIFY, mask) != SOCKET_ERROR ? 1 : 0;
}

int ESock::GetLastError() { return WSAGetLastError(); }

// ---- socket window -----------------------------------------------------------------------

LRESULT ESockWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SOCKET_NOTIFY) {
        QueueSocketMessage(WM_SOCKET_NOTIFY, wParam, lParam);
        DrainSocketQueue();
        return 0;
    }
    if (message == WM_SOCKET_RESUME) {
        // Looked up again by handle, because the socket may have been closed since the delayed
        // message was requested.
        if (ESock* object = FindSocketObject(static_cast<SOCKET>(wParam))) object->OnResumeRead();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Returns 1 when the window exists already, so repeated calls are harmless.
int CreateSocketWindow() {
    SocketLock lock;
    if (g_socketWindow) return 1;
    ESockWnd* created = new ESockWnd();
    if (created->Create(0, 0, 0, 0, 0, 0, nullptr)) {
        // The window object stays owned here until DestroySocketWindow deletes it.
        created->SetAutoDelete(false);
        g_socketWindow = created;
        return 1;
    }
    delete created;
    MessageBoxA(nullptr, "网络窗口初始化失败。  ", "错误", MB_TOPMOST | MB_ICONERROR);
    return 0;
}

void DestroySocketWindow() {
    ESockWnd* window = nullptr;
    {
        // The pointer is cleared under the lock and the window deleted after it, so other threads
        // see no window from here on and teardown does not run with the mutex held. Notices still
        // queued are dropped.
        SocketLock lock;
        window = g_socketWindow;
        g_socketWindow = nullptr;
        g_eventCount = 0;
    }
    delete window;
}

ESockWnd* GetSocketWindow() {
    SocketLock lock;
    return g_socketWindow;
}

void EnableSocketLock() { g_socketLockSwitch.store(1); }
void DisableSocketLock() { g_socketLockSwitch.store(0); }
int IsSocketLockOn() { return 1; }

ESock* FindSocketObject(SOCKET s) {
    SocketLock lock;
    for (int i = 0; i < g_socketCount; ++i) {
        if (g_socketTable[i] && g_socketTable[i]->GetSocket() == s) return g_socketTable[i];
    }
    return nullptr;
}

int GetSocketCount() {
    SocketLock lock;
    return g_socketCount;
}

void DispatchSocketEvent(SOCKET s, LPARAM lParam) {
    if (s == 0 && lParam == 0) return;
    ESock* object = FindSocketObject(s);
    if (!object) return;
    // The low word of lParam is the event, the high word its error code, 0 for success.
    WORD event = WSAGETSELECTEVENT(lParam);
    int error = WSAGETSELECTERROR(lParam);
    switch (event) {
        case FD_READ: {
            win::u_long waiting = 0;
            // A failed query replaces the notice's own error, so OnRead is still called and learns
            // of it.
            if (ioctlsocket(s, FIONREAD, &waiting) == SOCKET_ERROR) error = WSAGetLastError();
            // A read notice with nothing to read, nothing held and no error is dropped.
            if (waiting != 0 || error != 0 || object->HoldsUnreadInput()) object->OnRead(error);
            break;
        }
        case FD_WRITE: object->OnWrite(error); break;
        case FD_OOB: object->OnOOB(error); break;
        case FD_ACCEPT: object->OnAccept(error); break;
        case FD_CONNECT: object->OnConnect(error); break;
        case FD_CLOSE: object->OnClose(error); break;
        default: break;
    }
}

// False when there is no socket window or it is already gone; true means the resume message is
// scheduled, not yet delivered.
bool PostSocketResumeAfter(SOCKET s, unsigned delayMs) {
    HWND window = nullptr;
    {
        SocketLock lock;
        window = g_socketWindow ? g_socketWindow->GetHandle() : nullptr;
    }
    return window && PostMessageAfter(window, WM_SOCKET_RESUME, static_cast<WPARAM>(s), 0, delayMs);
}

void QueueSocketMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    SocketLock lock;
    // A notice that finds the queue full is dropped.
    if (g_eventCount >= kMaxQueuedSocketEvents) return;
    MSG& record = g_eventQueue[g_eventCount++];
    memset(&record, 0, sizeof(record));
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
}

void DrainSocketQueue() {
    std::vector<MSG> pending;
    {
        SocketLock lock;
        // The batch is copied and the queue emptied before any handler runs. Handlers can
        // therefore create or close sockets without the mutex being held, and a nested drain does
        // not dispatch the same notices again.
        pending.assign(g_eventQueue, g_eventQueue + g_eventCount);
        g_eventCount = 0;
    }
    for (const MSG& record : pending) {
        if (record.message == WM_SOCKET_NOTIFY)
            DispatchSocketEvent(static_cast<SOCKET>(record.wParam), record.lParam);
    }
}

int GetQueuedSocketMessageCount() {
    SocketLock lock;
    return g_eventCount;
}
