// CivetWeb waits on its sockets with poll(). Without one, it stands in select() for it, putting every
// socket in the read set and again in the error set; Wine turns that into one wait listing the socket
// twice, which its server cannot always answer (it aborts, taking every socket and window with it).
// WSAPoll lists each socket once. It refuses any flag in `events` but these (errors and hang-ups are
// reported whatever is asked; POLLPRI, though documented, Microsoft's provider does not take), so the others
// CivetWeb asks for are set aside for the call.
#include <winsock2.h>

#include <array>
#include <vector>

namespace {
thread_local ULONGLONG deadline = 0;  // GetTickCount64's, or 0
}  // namespace

extern "C" void qv_set_wait_deadline(unsigned int ms) { deadline = ms ? GetTickCount64() + ms : 0; }

extern "C" int qv_wsa_poll(WSAPOLLFD* fds, unsigned int count, int timeoutMs) {
    if (deadline) {
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            WSASetLastError(WSAETIMEDOUT);
            return SOCKET_ERROR;
        }
        int left = static_cast<int>(deadline - now);
        if (timeoutMs < 0 || timeoutMs > left) timeoutMs = left;
    }
    constexpr SHORT kAskable = POLLRDNORM | POLLRDBAND | POLLWRNORM;
    std::array<SHORT, 16> few{};
    std::vector<SHORT> many;
    SHORT* asked = few.data();
    if (count > few.size()) {
        try {
            many.resize(count);
        } catch (...) {
            WSASetLastError(WSAENOBUFS);
            return SOCKET_ERROR;
        }
        asked = many.data();
    }
    for (unsigned int i = 0; i < count; ++i) {
        asked[i] = fds[i].events;
        fds[i].events = static_cast<SHORT>(fds[i].events & kAskable);
    }
    int result = WSAPoll(fds, count, timeoutMs);
    for (unsigned int i = 0; i < count; ++i) fds[i].events = asked[i];
    return result;
}
