#pragma once
// The few socket calls the network receiver makes, the same on Winsock and on BSD sockets. Every socket is
// non-blocking; waiting is done by Wait, with a time limit, so a thread using them can always be told to stop.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::net {

// One socket, closed when its owner goes.
class Socket {
public:
    Socket() = default;
    explicit Socket(intptr_t handle) : handle_(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Close();
            handle_ = other.handle_;
            other.handle_ = kNone;
        }
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return handle_ != kNone; }
    intptr_t handle() const { return handle_; }
    void Close();
    // Closes a connection at once, with a reset: nothing is left waiting (TIME_WAIT) on our port, so the port can
    // be listened on again straight away, even by a socket that takes it exclusively.
    void Abort();

    static constexpr intptr_t kNone = -1;

private:
    intptr_t handle_ = kNone;
};

// An address as the system gives it, with its length.
struct Address {
    unsigned char bytes[128] = {};
    int length = 0;
    int family = 0;
};

// The sockets library started for this process (Winsock's WSAStartup); false when it cannot be.
bool Ready();
// The addresses of `host` (a name or a numeric address) for a stream or a datagram socket; none when the name
// is not known. Asks the resolver, which may take long: never on a window's thread.
std::vector<Address> Resolve(const std::string& host, uint16_t port, bool datagram, std::string& error);
// "192.168.43.5" (no port).
std::string HostText(const Address& address);
// The port a bound socket got (the system's choice when 0 was asked for); 0 when unknown.
uint16_t LocalPort(const Socket& socket);

// A stream socket whose connection to `to` has begun; invalid (with the system's error) when it failed at once.
Socket StartConnect(const Address& to, std::string& error);
// A socket bound to `at`: listening for connections, or taking datagrams. Invalid when the address is taken.
Socket Bind(const Address& at, bool datagram, std::string& error);

struct Waited {
    bool readable = false;
    bool writable = false;
    bool failed = false;  // an error or a hang-up is pending
};
// Waits up to `ms` for the sockets to become readable (or writable where asked); false on a failed wait.
bool Wait(const std::vector<const Socket*>& sockets, const std::vector<bool>& wantWrite, int ms,
          std::vector<Waited>& out);
// A connect begun by StartConnect, now writable: "" when it is made, else why not.
std::string ConnectResult(const Socket& socket);

Socket Accept(const Socket& listener, Address& peer);

enum class Io { data, wouldBlock, closed, failed };
// Up to `size` bytes; `got` says how many.
Io Receive(const Socket& socket, char* buffer, size_t size, size_t& got, std::string& error);
Io ReceiveFrom(const Socket& socket, char* buffer, size_t size, size_t& got, Address& from, std::string& error);
// One datagram; false when it was not sent.
bool SendTo(const Socket& socket, const Address& to, std::string_view datagram);
// Sends all of a short text, waiting a little if the socket is full; false when it cannot.
bool SendAll(const Socket& socket, std::string_view text);

}  // namespace qv::net
