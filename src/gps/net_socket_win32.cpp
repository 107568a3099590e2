/*
 * Winsock build of the same qv::net interface. Ready starts Winsock once per process, and that
 * must happen before any socket is made. Sockets are non-blocking, as on POSIX, and Wait uses
 * WSAPoll. Error text is only the bare Winsock code. Receive errors go through the same Io
 * outcomes, with one addition: a datagram larger than the buffer is also reported as wouldBlock.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "gps/net_socket.h"


namespace qv::net {
namespace {

SOCKET Handle(const Socket& s) { return static_cast<SOCKET>(s.handle()); }

// Only the number; no system message is looked up.
std::string ErrorText(int code) { return std::to_string(code); }

bool NonBlocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

// socket and accept return INVALID_SOCKET on failure; mapping it to a default Socket makes valid()
// false.
Socket Own(SOCKET s) { return s == INVALID_SOCKET ? Socket() : Socket(static_cast<intptr_t>(s)); }

// These codes mean try later. A non-blocking connect starts by reporting WSAEWOULDBLOCK, which is
// why StartConnect uses this test.
bool WouldBlock(int code) { return code == WSAEWOULDBLOCK || code == WSAEINPROGRESS || code == WSAEINTR; }

}  // namespace

void Socket::Close() {
    // Winsock handles must be released with closesocket, not close.
    if (handle_ != kNone) closesocket(static_cast<SOCKET>(handle_));
    handle_ = kNone;
}

void Socket::Abort() {
    if (handle_ == kNone) return;
    linger now{1, 0};
    setsockopt(static_cast<SOCKET>(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&now), sizeof now);
    Close();
}

// The static lambda runs WSAStartup requesting version 2.2 exactly once, with thread-safe
// initialisation. A failed start stays false for the life of the process.
bool Ready() {
    // Once for the process, never undone: other parts (the map page's server) start it too, and the count is
    // Winsock's.
    static const bool ready = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

Socket StartConnect(const Address& to, std::string& error) {
    Socket s = Own(::socket(to.family, SOCK_STREAM, IPPROTO_TCP));
    if (!s.valid() || !NonBlocking(Handle(s))) {
        error = ErrorText(WSAGetLastError());
        return {};
    }
    if (::connect(Handle(s), reinterpret_cast<const sockaddr*>(to.bytes), to.length) != 0 &&
        !WouldBlock(WSAGetLastError())) {
        // Nothing runs between the two WSAGetLastError calls, so both read the same code.
        error = ErrorText(WSAGetLastError());
        return {};
    }
    return s;
}

Socket Bind(const Address& at, bool datagram, std::string& error) {
    Socket s = Own(::socket(at.family, datagram ? SOCK_DGRAM : SOCK_STREAM, datagram ? IPPROTO_UDP : IPPROTO_TCP));
    if (!s.valid() || !NonBlocking(Handle(s))) {
        error = ErrorText(WSAGetLastError());
        return {};
    }
    // No other program may take the port from under us (Windows would let it with SO_REUSEADDR).
    BOOL on = TRUE;
    // SO_EXCLUSIVEADDRUSE only takes effect when set before bind. A failure here is ignored and
    // the bind still proceeds.
    setsockopt(Handle(s), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (::bind(Handle(s), reinterpret_cast<const sockaddr*>(at.bytes), at.length) != 0 ||
        (!datagram && ::listen(Handle(s), 4) != 0)) {
        error = ErrorText(WSAGetLastError());
        return {};
    }
    if (datagram) {
        // A datagram that finds no listener on the sender's side must not end our reads (WSAECONNRESET).
        BOOL off = FALSE;
        DWORD got = 0;
        // The result is ignored; the socket is returned whether or not the option was applied.
        WSAIoctl(Handle(s), _WSAIOW(IOC_VENDOR, 12), &off, sizeof off, nullptr, 0, &got, nullptr, nullptr);
    }
    return s;
}

bool Wait(const std::vector<const Socket*>& sockets, const std::vector<bool>& wantWrite, int ms,
          std::vector<Waited>& out) {
    // WSAPoll lists each socket once: select() with a socket in two sets becomes one wait naming it twice, which
    // Wine's server cannot always answer (it aborts). A connect that failed is not reported by WSAPoll on every
    // Windows: the connect's own time limit covers that.
    std::vector<WSAPOLLFD> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = Handle(*sockets[i]);
        fds[i].events = static_cast<SHORT>(POLLRDNORM | (i < wantWrite.size() && wantWrite[i] ? POLLWRNORM : 0));
    }
    out.assign(sockets.size(), Waited{});
    // Unlike POSIX, any WSAPoll error, interruption included, returns false. out is already
    // all-false at that point.
    if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) == SOCKET_ERROR) return false;
    for (size_t i = 0; i < fds.size(); ++i) {
        // A hang-up counts as readable so that the next Receive reports the close.
        out[i].readable = fds[i].revents & (POLLRDNORM | POLLHUP);
        out[i].writable = fds[i].revents & POLLWRNORM;
        out[i].failed = fds[i].revents & (POLLERR | POLLNVAL);
    }
    return true;
}

std::string ConnectResult(const Socket& socket) {
    int code = 0;
    // Winsock takes the option length as int rather than socklen_t.
    int size = sizeof code;
    if (getsockopt(Handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size) != 0)
        code = WSAGetLastError();
    return code == 0 ? std::string() : ErrorText(code);
}

Socket Accept(const Socket& listener, Address& peer) {
    int size = sizeof peer.bytes;
    Socket s = Own(::accept(Handle(listener), reinterpret_cast<sockaddr*>(peer.bytes), &size));
    if (!s.valid()) return {};
    peer.length = size;
    peer.family = reinterpret_cast<sockaddr*>(peer.bytes)->sa_family;
    if (!NonBlocking(Handle(s))) return {};
    return s;
}

namespace {
// Same mapping as the POSIX build: positive is a byte count and zero is an orderly close.
// WouldBlock codes mean try later, and other codes fail with the numeric text.
Io Outcome(int n, size_t& got, std::string& error) {
    if (n > 0) {
        got = static_cast<size_t>(n);
        return Io::data;
    }
    got = 0;
    if (n == 0) return Io::closed;
    int code = WSAGetLastError();
    if (WouldBlock(code)) return Io::wouldBlock;
    if (code == WSAEMSGSIZE) return Io::wouldBlock;  // a datagram larger than the buffer: dropped
    error = ErrorText(code);
    return Io::failed;
}
}  // namespace

Io Receive(const Socket& socket, char* buffer, size_t size, size_t& got, std::string& error) {
    // Winsock lengths are int, so size is narrowed here.
    return Outcome(::recv(Handle(socket), buffer, static_cast<int>(size), 0), got, error);
}

Io ReceiveFrom(const Socket& socket, char* buffer, size_t size, size_t& got, Address& from, std::string& error) {
    int length = sizeof from.bytes;
    int n = ::recvfrom(Handle(socket), buffer, static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(from.bytes),
                       &length);
    from.length = length;
    from.family = reinterpret_cast<sockaddr*>(from.bytes)->sa_family;
    // A zero-length datagram is data with no bytes, not a hang-up, as in the POSIX build.
    if (n == 0) {
        got = 0;
        return Io::data;
    }
    return Outcome(n, got, error);
}

bool SendTo(const Socket& socket, const Address& to, std::string_view datagram) {
    return ::sendto(Handle(socket), datagram.data(), static_cast<int>(datagram.size()), 0, reinterpret_cast<const sockaddr*>(to.bytes), to.length) ==
           static_cast<decltype(::sendto(Handle(socket), nullptr, 0, 0, nullptr, 0))>(datagram.size());
}

bool SendAll(const Socket& socket, std::string_view text) {
    for (int tries = 0; !text.empty() && tries < 50; ++tries) {
        // No MSG_NOSIGNAL flag here: Winsock raises no signal when the peer has closed.
        int n = ::send(Handle(socket), text.data(), static_cast<int>(text.size()), 0);
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n == SOCKET_ERROR && !WouldBlock(WSAGetLastError())) return false;
        std::vector<Waited> waited;
        // Waits up to 100 ms for the socket to become writable, using this file's own Wait. Its
        // result is ignored, and the loop simply tries again, up to 50 times.
        Wait({&socket}, {true}, 100, waited);
    }
    return text.empty();
}

}  // namespace qv::net
