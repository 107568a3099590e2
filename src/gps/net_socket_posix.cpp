/*
 * POSIX build of the qv::net socket layer. Every socket it creates or accepts is switched to
 * non-blocking mode, so a connect returns at once; the caller then uses Wait to poll for
 * writability and ConnectResult to read the outcome. Receive, ReceiveFrom and the send helpers map
 * errno onto the Io outcomes shared with the Windows build. Error text carries the errno number
 * followed by the C library's message.
 */
#include "gps/net_socket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::net {
namespace {

// Socket keeps its handle as an integer of its own type; here that handle is a file descriptor.
int Fd(const Socket& s) { return static_cast<int>(s.handle()); }

std::string ErrorText(int code) { return std::to_string(code) + " " + std::strerror(code); }

// The current flags are read first so that adding O_NONBLOCK keeps the others. The result is false
// if either fcntl call fails.
bool NonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

}  // namespace

void Socket::Close() {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = kNone;
}

// A linger of zero seconds makes close drop unsent data and reset the connection. A setsockopt
// failure is ignored, and Close runs either way.
void Socket::Abort() {
    if (handle_ == kNone) return;
    linger now{1, 0};
    setsockopt(static_cast<int>(handle_), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    Close();
}

// POSIX needs no process-wide setup, unlike the Windows build.
bool Ready() { return true; }

Socket StartConnect(const Address& to, std::string& error) {
    Socket s(::socket(to.family, SOCK_STREAM, 0));
    if (!s.valid() || !NonBlocking(Fd(s))) {
        error = ErrorText(errno);
        return {};
    }
    // A non-blocking connect normally fails with EINPROGRESS, and that counts as started. The real
    // result comes later through Wait and ConnectResult.
    if (::connect(Fd(s), reinterpret_cast<const sockaddr*>(to.bytes), static_cast<socklen_t>(to.length)) != 0 &&
        errno != EINPROGRESS) {
        error = ErrorText(errno);
        return {};
    }
    return s;
}

Socket Bind(const Address& at, bool datagram, std::string& error) {
    Socket s(::socket(at.family, datagram ? SOCK_DGRAM : SOCK_STREAM, 0));
    if (!s.valid() || !NonBlocking(Fd(s))) {
        error = ErrorText(errno);
        return {};
    }
    int on = 1;
    if (!datagram) setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);  // a restart finds it free
    // A stream socket also listens, with a backlog of 4 pending connections. A datagram socket is
    // only bound.
    if (::bind(Fd(s), reinterpret_cast<const sockaddr*>(at.bytes), static_cast<socklen_t>(at.length)) != 0 ||
        (!datagram && ::listen(Fd(s), 4) != 0)) {
        error = ErrorText(errno);
        return {};
    }
    return s;
}

bool Wait(const std::vector<const Socket*>& sockets, const std::vector<bool>& wantWrite, int ms,
          std::vector<Waited>& out) {
    std::vector<pollfd> fds(sockets.size());
    for (size_t i = 0; i < sockets.size(); ++i) {
        fds[i].fd = Fd(*sockets[i]);
        // Every socket is watched for input. Output is watched only where wantWrite is true at the
        // same index, so sockets past the end of a shorter wantWrite are read-only.
        fds[i].events = static_cast<short>(POLLIN | (i < wantWrite.size() && wantWrite[i] ? POLLOUT : 0));
    }
    // out is reset to all-false first, so a timeout or an interrupted poll reports nothing.
    out.assign(sockets.size(), Waited{});
    int rc = ::poll(fds.data(), fds.size(), ms);
    // A signal during poll counts as a wait that saw nothing. Any other poll error returns false.
    if (rc < 0) return errno == EINTR;
    for (size_t i = 0; i < fds.size(); ++i) {
        // A hang-up counts as readable, so the caller reads and learns of the close from Receive.
        out[i].readable = fds[i].revents & (POLLIN | POLLHUP);
        out[i].writable = fds[i].revents & POLLOUT;
        out[i].failed = fds[i].revents & (POLLERR | POLLNVAL);
    }
    return true;
}

std::string ConnectResult(const Socket& socket) {
    int code = 0;
    socklen_t size = sizeof code;
    // SO_ERROR holds the pending error of a finished non-blocking connect. Zero means it
    // succeeded, and an empty string is returned.
    if (getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &code, &size) != 0) code = errno;
    return code == 0 ? std::string() : ErrorText(code);
}

Socket Accept(const Socket& listener, Address& peer) {
    socklen_t size = sizeof peer.bytes;
    Socket s(::accept(Fd(listener), reinterpret_cast<sockaddr*>(peer.bytes), &size));
    if (!s.valid()) return {};
    peer.length = static_cast<int>(size);
    peer.family = reinterpret_cast<sockaddr*>(peer.bytes)->sa_family;
    if (!NonBlocking(Fd(s))) return {};
    return s;
}

namespace {
// For a recv result, a positive value is the byte count and zero is an orderly close by the peer.
// EAGAIN, EWOULDBLOCK and EINTR mean try later; anything else fails with error text.
Io Outcome(ssize_t n, size_t& got, std::string& error) {
    if (n > 0) {
        got = static_cast<size_t>(n);
        return Io::data;
    }
    got = 0;
    if (n == 0) return Io::closed;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return Io::wouldBlock;
    error = ErrorText(errno);
    return Io::failed;
}
}  // namespace

Io Receive(const Socket& socket, char* buffer, size_t size, size_t& got, std::string& error) {
    return Outcome(::recv(Fd(socket), buffer, size, 0), got, error);
}

Io ReceiveFrom(const Socket& socket, char* buffer, size_t size, size_t& got, Address& from, std::string& error) {
    socklen_t length = sizeof from.bytes;
    ssize_t n = ::recvfrom(Fd(socket), buffer, size, 0, reinterpret_cast<sockaddr*>(from.bytes), &length);
    // from is filled before n is checked, so after a failed call it holds whatever recvfrom left
    // there.
    from.length = static_cast<int>(length);
    from.family = reinterpret_cast<sockaddr*>(from.bytes)->sa_family;
    if (n == 0) {  // an empty datagram is no hang-up
        got = 0;
        return Io::data;
    }
    return Outcome(n, got, error);
}

bool SendTo(const Socket& socket, const Address& to, std::string_view datagram) {
    // Success only when the whole datagram went out in one call. The cast matches the size to
    // sendto's signed return type.
    return ::sendto(Fd(socket), datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(to.bytes), to.length) ==
           static_cast<decltype(::sendto(Fd(socket), nullptr, 0, 0, nullptr, 0))>(datagram.size());
}

bool SendAll(const Socket& socket, std::string_view text) {
    // At most 50 attempts, and each blocked attempt waits up to 100 ms for room. A stalled peer
    // therefore ends the call after about 5 seconds, returning false.
    for (int tries = 0; !text.empty() && tries < 50; ++tries) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the error comes back through
        // errno and ends the loop.
        ssize_t n = ::send(Fd(socket), text.data(), text.size(), MSG_NOSIGNAL);
        if (n > 0) {
            text.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        // A zero return also falls through to the poll and is retried.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd fd{Fd(socket), POLLOUT, 0};
        ::poll(&fd, 1, 100);
    }
    return text.empty();
}

}  // namespace qv::net
