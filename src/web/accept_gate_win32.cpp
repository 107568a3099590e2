#define QV_ACCEPT_KEEP_NAME
#include "accept_gate_win32.h"

#include <atomic>

// The header is read into every source of CivetWeb's library, this one too, ahead of the line above: here,
// accept() is the system's own.
#undef accept

namespace {
std::atomic<qv_accept_judge> judge{nullptr};
std::atomic<void*> judgeContext{nullptr};
}  // namespace

extern "C" void qv_set_accept_judge(qv_accept_judge j, void* context) {
    judgeContext = context;
    judge = j;
}

extern "C" SOCKET qv_accept(SOCKET listener, struct sockaddr* peer, int* length) {
    SOCKET s = accept(listener, peer, length);
    if (s == INVALID_SOCKET) return s;
    qv_accept_judge j = judge.load();
    if (!j || j(peer, judgeContext.load())) return s;
    // Reset rather than closed gracefully: nothing is left behind for a peer that keeps trying.
    linger reset{1, 0};
    setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    closesocket(s);
    WSASetLastError(WSAECONNREFUSED);
    return INVALID_SOCKET;  // CivetWeb goes on waiting for the next
}
