// Names and addresses: the same calls on Winsock and on BSD sockets, only their headers differ.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>

#include "gps/net_socket.h"

namespace qv::net {
namespace {
#ifdef _WIN32
using NativeSocket = SOCKET;
// On Winsock the getaddrinfo failure code is reported as its number.
std::string LookupError(int code) { return std::to_string(code); }
#else
using NativeSocket = int;
// On BSD sockets, the resolver's own text for the code.
std::string LookupError(int code) { return gai_strerror(code); }
#endif
}  // namespace

// AF_UNSPEC asks for IPv4 and IPv6 alike, while the socket type keeps one entry per address. The
// port is passed as decimal service text. On failure `error` is set and the list is empty; on
// success `error` is left untouched.
std::vector<Address> Resolve(const std::string& host, uint16_t port, bool datagram, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = datagram ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo* found = nullptr;
    std::vector<Address> out;
    int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) {
        error = LookupError(rc);
        return out;
    }
    for (addrinfo* a = found; a; a = a->ai_next) {
        // Entries longer than Address::bytes are skipped, so the result can be empty even though
        // the lookup succeeded.
        if (a->ai_addrlen > sizeof(Address::bytes)) continue;
        Address address;
        std::memcpy(address.bytes, a->ai_addr, a->ai_addrlen);
        address.length = static_cast<int>(a->ai_addrlen);
        address.family = a->ai_family;
        out.push_back(address);
    }
    freeaddrinfo(found);
    return out;
}

std::string HostText(const Address& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes);
    // For any other family inet_ntop is not called, and the zero-filled buffer yields "".
    if (sa->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text, sizeof text);
    else if (sa->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text, sizeof text);
    return text;
}

uint16_t LocalPort(const Socket& socket) {
    Address a;
    // getsockname uses the length as a buffer size on entry and writes back the length it filled.
    socklen_t length = sizeof a.bytes;
    if (getsockname(static_cast<NativeSocket>(socket.handle()), reinterpret_cast<sockaddr*>(a.bytes), &length) != 0)
        return 0;
    const auto* sa = reinterpret_cast<const sockaddr*>(a.bytes);
    // The port is stored in network byte order; ntohs turns it into a host number.
    if (sa->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(sa)->sin_port);
    if (sa->sa_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_port);
    return 0;
}

}  // namespace qv::net
